/*
 * Lets a view list platforms, switch them on or off, delete them and edit them in a form. The page
 * creates a form object for each add or edit, is its parent and disposes of it after finished; the
 * form does its own writing through the repository. Within each class the changeable properties
 * share a single changed signal, so one emission refreshes all bindings to them.
 */
#pragma once
// The platforms page with its account counts and the platform form dialog.

#include <QAbstractItemModel>
#include <QObject>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/platform_records.h"
#include "core/widgets/page_services.h"



namespace cindral {
class ProviderContainer;
class ProviderSubscription;
}  // namespace cindral

namespace cindral::accounts {

class PlatformRepository;
class RowListModel;

// "bank" and "manual" have their own label and icon; every other kind is a broker.
QString platformKindLabel(const QString& kind);
QString platformKindIcon(const QString& kind);

// The text fields and the active flag are bound directly to members, so the view's input is stored
// unchecked; the name is checked and the sort order parsed only in save().
class PlatformFormViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString name MEMBER name_ NOTIFY changed)
  Q_PROPERTY(QStringList kindLabels READ kindLabels CONSTANT)
  Q_PROPERTY(int kindIndex READ kindIndex WRITE setKindIndex NOTIFY changed)
  Q_PROPERTY(QString provider MEMBER provider_ NOTIFY changed)
  Q_PROPERTY(QString website MEMBER website_ NOTIFY changed)
  Q_PROPERTY(QString sortOrder MEMBER sortOrder_ NOTIFY changed)
  Q_PROPERTY(bool active MEMBER active_ NOTIFY changed)
  Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  // Without a platform the form adds a new one. The notifier may be null, in which case a failed
  // save only unlocks the form.
  PlatformFormViewModel(std::shared_ptr<PlatformRepository> repository, std::shared_ptr<PageNotifier> notifier,
                        std::optional<db::PlatformRecord> platform, QObject* parent = nullptr);

  // The integer of the trimmed text; 0 when it is no integer.
  static std::int64_t parseSortOrder(const QString& text);

  QString title() const;
  QStringList kindLabels() const;
  int kindIndex() const;
  void setKindIndex(int index);
  QString kind() const { return kind_; }
  QString nameError() const { return nameError_; }
  bool busy() const { return busy_; }

  Q_INVOKABLE void save();
  Q_INVOKABLE void cancel();
  // Public because the saving coroutine is a free function in the source file.
  void saveFailed();

 signals:
  void changed();
  void finished(bool saved);

 private:
  std::shared_ptr<PlatformRepository> repository_;
  std::shared_ptr<PageNotifier> notifier_;
  // The record as it was when the form opened; it supplies the title and the id, while edits go to
  // the separate fields below.
  std::optional<db::PlatformRecord> platform_;
  QString name_, provider_, website_, sortOrder_;
  QString kind_ = QStringLiteral("broker");
  bool active_ = true;
  QString nameError_;
  bool busy_ = false;
};

class PlatformsPageViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  PlatformsPageViewModel(ProviderContainer& scope, PageServices services, QObject* bridge = nullptr,
                         QObject* parent = nullptr);
  // Defined in the source file, since destroying the unique_ptr members needs the complete
  // ProviderSubscription type.
  ~PlatformsPageViewModel() override;

  bool loading() const { return loading_; }
  QString errorText() const { return error_; }
  // False during loading and after an error, so an absent list is not mistaken for a list with no
  // platforms.
  bool empty() const { return !loading_ && error_.isEmpty() && platforms_.empty(); }
  QAbstractItemModel* rows() const;
  const RowListModel& rowsModel() const { return *rows_; }
  QObject* bridge() const { return bridge_; }

  Q_INVOKABLE void retry();
  Q_INVOKABLE PlatformFormViewModel* addPlatform();
  // Returns null when the row is out of range.
  Q_INVOKABLE PlatformFormViewModel* editPlatform(int row);
  Q_INVOKABLE void toggleActive(int row);
  Q_INVOKABLE void remove(int row);

 signals:
  void changed();

 private:
  void rebuild();
  const db::PlatformRecord* platformAt(int row) const;
  PlatformFormViewModel* openForm(std::optional<db::PlatformRecord> platform);

  ProviderContainer& scope_;
  PageServices services_;
  QObject* bridge_;
  // A child of this object, so Qt's parent ownership deletes it.
  RowListModel* rows_;
  std::unique_ptr<ProviderSubscription> platformsSub_;
  std::unique_ptr<ProviderSubscription> accountsSub_;
  std::vector<db::PlatformRecord> platforms_;  // in shown order
  std::vector<db::AccountRecord> accounts_;
  // Starts true so that the page does not appear empty before the first delivery.
  bool loading_ = true;
  QString error_;
};

}  // namespace cindral::accounts
