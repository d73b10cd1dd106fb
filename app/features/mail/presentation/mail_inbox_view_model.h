#pragma once
// The forwarding mailbox page: the mailbox card (cached in app_kv so it shows
// before the server answers), the mails page by page under three filters,
// selection and mark-read in batches, and the mailbox actions.

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/widgets/page_services.h"
#include "features/mail/data/mail_records.h"
#include "features/mail/presentation/mail_inbox_logic.h"

namespace cindral {
class MailApi;
class ProviderContainer;
namespace db {
class AppDatabase;
}
namespace router {
struct RouteMatch;
}
}  // namespace cindral

namespace cindral::mail {

inline constexpr const char* kMailInboxPageUrl = "qrc:/cindral/features/mail/presentation/MailInboxPage.qml";
inline constexpr const char* kCachedMailboxKey = "mail.cached_mailbox";

// The rows of the inbox; appended page by page so the view keeps its place.
class MailItemsModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { MailIdRole = Qt::UserRole + 1, TitleRole, UnreadRole, SubtitleRole, DayRole, TimeRole, SelectedRole };
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void reset(QList<MailItem> items);
  void append(const QList<MailItem>& items);
  const QList<MailItem>& items() const { return items_; }
  void setSelectedIds(const QStringList* ids) { selected_ = ids; }
  void selectionChanged();

 private:
  QList<MailItem> items_;
  const QStringList* selected_ = nullptr;
};

struct MailInboxDeps {
  std::shared_ptr<MailApi> api;
  // The cache of the last mailbox; none: no cache.
  std::shared_ptr<db::AppDatabase> database;
  // The application-wide unread state.
  std::function<void(const std::optional<MailboxInfo>&)> updateUnread;
  std::function<void(const QString&)> copyText;
  // The location of one mail's review page.
  std::function<QString(const QString& mailId)> mailLocation;
  PageServices services;
};

class MailInboxViewModel final : public QObject {
  Q_OBJECT
  // "loading", "noMailbox", "mailboxLoading", "empty", "items".
  Q_PROPERTY(QString bodyState READ bodyState NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QString address READ address NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(bool statusActive READ statusActive NOTIFY changed)
  Q_PROPERTY(QString toggleLabel READ toggleLabel NOTIFY changed)
  Q_PROPERTY(bool canRotate READ canRotate NOTIFY changed)
  Q_PROPERTY(QString filter READ filter NOTIFY changed)
  Q_PROPERTY(QStringList filterLabels READ filterLabels NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* items READ items CONSTANT)
  // "loadingMore", "gap" or "text" (footerText).
  Q_PROPERTY(QString footer READ footer NOTIFY changed)
  Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
  Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY changed)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
  Q_PROPERTY(QString selectedText READ selectedText NOTIFY changed)
  Q_PROPERTY(QStringList limitLines READ limitLines NOTIFY changed)
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  MailInboxViewModel(MailInboxDeps deps, QObject* bridge = nullptr, QObject* parent = nullptr);
  ~MailInboxViewModel() override;

  QString bodyState() const;
  QString errorText() const { return error_.value_or(QString()); }
  const std::optional<MailboxInfo>& mailbox() const { return mailbox_; }
  QString address() const { return mailbox_ ? mailbox_->address : QString(); }
  QString statusText() const;
  bool statusActive() const { return mailbox_ && mailbox_->isActive(); }
  QString toggleLabel() const;
  bool canRotate() const { return canRotate_; }
  void setCanRotate(bool visible);
  QString filter() const { return filter_; }
  QStringList filterLabels() const;
  QAbstractItemModel* items() const;
  const MailItemsModel& itemsModel() const { return *items_; }
  QString footer() const;
  QString footerText() const;
  bool selectionMode() const { return selectionMode_; }
  int selectedCount() const { return static_cast<int>(selected_.size()); }
  const QStringList& selectedIds() const { return selected_; }
  QString selectedText() const;
  bool loading() const { return loading_; }
  bool loadingMore() const { return loadingMore_; }
  bool hasMore() const { return hasMore_; }
  QStringList limitLines() const;
  QObject* bridge() const { return bridge_; }

  // Restores the cache, then the full refresh.
  QCoro::Task<void> start();
  Q_INVOKABLE void open();
  Q_INVOKABLE void refresh();
  // Pull-to-refresh: the first page again, selection kept.
  Q_INVOKABLE void reloadList();
  Q_INVOKABLE void setFilter(const QString& filter);
  // The list scrolled: the next page within 240 px of the end.
  Q_INVOKABLE void scrolled(double offset, double maxExtent);
  Q_INVOKABLE void loadMore();
  Q_INVOKABLE void tap(int row);
  Q_INVOKABLE void longPress(int row);
  Q_INVOKABLE void toggleSelection();
  Q_INVOKABLE void markSelected();
  Q_INVOKABLE void applyMailbox();
  // "toggle", "rotate"; the two information dialogs are the page's own.
  Q_INVOKABLE void menuAction(const QString& value);
  Q_INVOKABLE void copyAddress();
  // The page is shown again after an opened mail closed.
  Q_INVOKABLE void pageActivated();

  // The awaitable forms, for tests and the invokables above.
  QCoro::Task<void> runRefresh();
  QCoro::Task<void> runReloadList();
  QCoro::Task<void> runLoadMore();
  QCoro::Task<void> runMarkSelected();
  QCoro::Task<void> runApplyMailbox();
  QCoro::Task<void> runToggleEnabled();
  QCoro::Task<void> runRotate();

 signals:
  void changed();

 private:
  QCoro::Task<void> restoreCachedMailbox();
  QCoro::Task<void> cacheMailbox(std::optional<MailboxInfo> mailbox);
  void handToUnread();
  void leaveSelection();
  void toggleSelected(const QString& id);
  void showError(const QString& message);

  MailInboxDeps deps_;
  QObject* bridge_;
  MailItemsModel* items_;
  std::optional<MailboxInfo> mailbox_;
  QString filter_ = QStringLiteral("unread");
  std::optional<QString> nextCursor_;
  bool hasMore_ = false;
  bool loading_ = true;
  bool loadingMore_ = false;
  std::optional<QString> error_;
  bool selectionMode_ = false;
  QStringList selected_;
  bool canRotate_ = false;
  bool mailOpened_ = false;
  MailListGeneration generation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

QObject* makeMailInboxViewModel(ProviderContainer& scope, const router::RouteMatch& match,
                                QString (*mailLocation)(const QString& mailId));

}  // namespace cindral::mail
