#pragma once
// View models of the ledger pages: the transactions list (filters, search,
// day headers, load-more, the projection-issue banner), duplicate groups
// (merge, keep the oldest, delete one), the needs-review list (confirm all)
// and the transfer review (link a suggested pair, mark a leg external). Each
// is fed by its route factory from the providers and tested without a
// window; their QML only lays out and binds.

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantHash>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/activities/data/activity_repository.h"
#include "features/activities/presentation/ledger_page_logic.h"
#include "features/activities/presentation/transfer_suggestion_source.h"

namespace cindral::kernel {
struct ActivityIssue;
}

namespace cindral::activities {

class SameAccountFxViewModel;
struct DuplicateActivityGroup;

// Rows of named values; the role names are fixed per model.
class LedgerListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  explicit LedgerListModel(QStringList roles, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(rows_.size()); }

  void reset(std::vector<QVariantHash> rows);
  void append(std::vector<QVariantHash> rows);
  const std::vector<QVariantHash>& rows() const { return rows_; }
  QVariant value(int row, const QString& role) const;

 signals:
  void countChanged();

 private:
  QStringList roles_;
  std::vector<QVariantHash> rows_;
};

// Base of the four pages: the repository, the alive guard of coroutines and
// the snack-bar signal.
class LedgerPageViewModel : public QObject {
  Q_OBJECT
 public:
  explicit LedgerPageViewModel(std::shared_ptr<ActivityRepository> repository, QObject* parent = nullptr);
  ~LedgerPageViewModel() override;

 signals:
  void message(const QString& text, bool isError);
  // The page asks its data source to load again.
  void retryRequested();

 protected:
  // Runs a write; the text shows on success, the error text on failure.
  QCoro::Task<void> runWrite(QCoro::Task<void> write, QString done);
  const std::shared_ptr<ActivityRepository>& repository() const { return repository_; }
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 private:
  std::shared_ptr<ActivityRepository> repository_;
};

class TransactionsViewModel : public LedgerPageViewModel {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool noAccounts READ noAccounts NOTIFY changed)
  Q_PROPERTY(bool showList READ showList NOTIFY changed)
  Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
  Q_PROPERTY(bool emptyOffersAdd READ emptyOffersAdd NOTIFY changed)
  Q_PROPERTY(bool filterBarShown READ filterBarShown NOTIFY changed)
  Q_PROPERTY(bool extraTypes READ extraTypes NOTIFY changed)
  Q_PROPERTY(QStringList accountOptions READ accountOptions NOTIFY changed)
  Q_PROPERTY(int accountIndex READ accountIndex NOTIFY changed)
  Q_PROPERTY(QStringList typeOptions READ typeOptions NOTIFY changed)
  Q_PROPERTY(int typeIndex READ typeIndex NOTIFY changed)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
  Q_PROPERTY(int shownCount READ shownCount NOTIFY changed)
  Q_PROPERTY(int matchCount READ matchCount NOTIFY changed)
  // The issues banner binds these four.
  Q_PROPERTY(bool issuesVisible READ issuesVisible NOTIFY changed)
  Q_PROPERTY(QString issuesTitle READ issuesTitle NOTIFY changed)
  Q_PROPERTY(int issuesCount READ issuesCount NOTIFY changed)
  Q_PROPERTY(QStringList issuesMessages READ issuesMessages NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)

 public:
  static constexpr int kStep = 50;

  TransactionsViewModel(std::shared_ptr<ActivityRepository> repository, QObject* parent = nullptr);
  ~TransactionsViewModel() override;

  // The whole list; after a head, the rows shown stay and the rest follow.
  void setViewData(ActivityViewData data);
  // The newest activities, shown until the whole list is there; ignored
  // once it is.
  void setViewHead(ActivityViewData head);
  void setViewDataFailed(const QString& error);
  void setExtraTypes(bool extraTypes);
  // Nothing while the projection has no result (the banner hides).
  void setProjectionIssues(std::optional<std::vector<kernel::ActivityIssue>> issues);
  // The active accounts the exchange dialog offers.
  void setActiveAccounts(std::vector<db::AccountRecord> accounts);

  bool loading() const { return loading_ || waitingForAll(); }
  QString errorText() const { return error_; }
  bool noAccounts() const;
  bool showList() const;
  bool showEmpty() const;
  QString emptyTitle() const;
  QString emptyMessage() const;
  bool emptyOffersAdd() const;
  bool filterBarShown() const { return filterBarShown_; }
  bool extraTypes() const { return extraTypes_; }
  QStringList accountOptions() const;
  int accountIndex() const;
  QStringList typeOptions() const;
  int typeIndex() const;
  QString searchText() const { return search_; }
  void setSearchText(const QString& text);
  int shownCount() const { return static_cast<int>(shown_); }
  int matchCount() const { return static_cast<int>(matches_.size()); }
  bool issuesVisible() const { return issueCount_ > 0; }
  QString issuesTitle() const;
  int issuesCount() const { return issueCount_; }
  QStringList issuesMessages() const { return {}; }
  QAbstractItemModel* rows() const { return rows_; }
  const LedgerListModel& rowsModel() const { return *rows_; }
  QVariantMap texts() const;
  bool loadMorePending() const { return pending_; }

  Q_INVOKABLE void toggleFilterBar();
  Q_INVOKABLE void selectAccount(int index);
  Q_INVOKABLE void selectType(int index);
  // The list is within 200 px of its end.
  Q_INVOKABLE void nearEnd();
  Q_INVOKABLE QString editPath(const QString& activityId) const;
  Q_INVOKABLE void deleteActivity(const QString& activityId);
  // The exchange dialog's model; none without active accounts.
  Q_INVOKABLE QObject* makeFxDialog();
  Q_INVOKABLE void retry() { emit retryRequested(); }
  // The rows keep texts made when the data came: made again in the new
  // language (the router calls this on a language change).
  Q_INVOKABLE void retranslate() { rebuildRows(false); }

 signals:
  void changed();

 private:
  void refilter();
  void rebuildRows(bool grow);
  TransactionFilter currentFilter() const;
  // A filter is set while only the newest activities are there.
  bool waitingForAll() const;
  QVariantHash rowValues(const TransactionRow& row) const;

  ActivityViewData data_;
  bool hasData_ = false;
  bool headOnly_ = false;  // data_ is a head, the whole list is to come
  bool loading_ = true;
  QString error_;
  bool extraTypes_ = false;
  bool filterBarShown_ = false;
  std::string accountId_;
  std::string typeKey_;
  QString search_;
  std::size_t shown_ = kStep;
  bool pending_ = false;
  std::vector<std::size_t> matches_;
  std::vector<TransactionRow> builtRows_;
  std::unordered_map<std::string, QString> problems_;
  int issueCount_ = 0;
  std::vector<db::AccountRecord> activeAccounts_;
  LedgerListModel* rows_;
};

class DuplicateActivitiesViewModel : public LedgerPageViewModel {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* groups READ groups CONSTANT)
  Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)

 public:
  explicit DuplicateActivitiesViewModel(std::shared_ptr<ActivityRepository> repository, QObject* parent = nullptr);
  ~DuplicateActivitiesViewModel() override;

  void setActivities(ActivityList activities);
  void setActivitiesFailed(const QString& error);
  void setAccounts(std::vector<db::AccountRecord> accounts);
  void setAssets(std::vector<db::AssetRecord> assets);

  bool loading() const { return loading_; }
  QString errorText() const { return error_; }
  bool empty() const { return !loading_ && error_.isEmpty() && groups_->count() == 0; }
  QAbstractItemModel* groups() const { return groups_; }
  const LedgerListModel& groupsModel() const { return *groups_; }
  QVariantMap texts() const;

  Q_INVOKABLE void deleteMember(int group, int member);
  Q_INVOKABLE void keepOldest(int group);
  Q_INVOKABLE void merge(int group);
  Q_INVOKABLE void retry() { emit retryRequested(); }
  Q_INVOKABLE void retranslate() { rebuild(); }

 signals:
  void changed();

 private:
  void rebuild();
  QCoro::Task<void> runKeepOldest(std::vector<std::string> ids);
  std::vector<std::string> groupIds(int group) const;

  ActivityList activities_;
  std::vector<db::AccountRecord> accounts_;
  std::vector<db::AssetRecord> assets_;
  std::vector<std::vector<std::string>> groupMemberIds_;
  bool loading_ = true;
  QString error_;
  LedgerListModel* groups_;
};

class NeedsReviewViewModel : public LedgerPageViewModel {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QString countText READ countText NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)

 public:
  explicit NeedsReviewViewModel(std::shared_ptr<ActivityRepository> repository, QObject* parent = nullptr);
  ~NeedsReviewViewModel() override;

  void setActivities(ActivityList activities);
  void setActivitiesFailed(const QString& error);
  void setAccounts(std::vector<db::AccountRecord> accounts);
  void setAssets(std::vector<db::AssetRecord> assets);

  bool loading() const { return loading_; }
  QString errorText() const { return error_; }
  bool empty() const { return !loading_ && error_.isEmpty() && flagged_.empty(); }
  QString countText() const { return QString::number(flagged_.size()); }
  QAbstractItemModel* rows() const { return rows_; }
  const LedgerListModel& rowsModel() const { return *rows_; }
  QVariantMap texts() const;

  Q_INVOKABLE void confirmAll();
  Q_INVOKABLE void deleteAt(int row);
  Q_INVOKABLE QString editPath(int row) const;
  Q_INVOKABLE void retry() { emit retryRequested(); }
  Q_INVOKABLE void retranslate() { rebuild(); }

 signals:
  void changed();

 private:
  void rebuild();

  ActivityList activities_;
  std::vector<db::AccountRecord> accounts_;
  std::vector<db::AssetRecord> assets_;
  std::vector<db::ActivityRecord> flagged_;
  bool loading_ = true;
  QString error_;
  LedgerListModel* rows_;
};

class TransferReviewViewModel : public LedgerPageViewModel {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool suggestionsLoading READ suggestionsLoading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)

 public:
  // Loads the suggestions once at once.
  TransferReviewViewModel(std::shared_ptr<ActivityRepository> repository,
                          std::shared_ptr<TransferSuggestionSource> suggestions, QObject* parent = nullptr);
  ~TransferReviewViewModel() override;

  void setActivities(ActivityList activities);
  void setActivitiesFailed(const QString& error);
  void setAccounts(std::vector<db::AccountRecord> accounts);
  void setAssets(std::vector<db::AssetRecord> assets);

  bool loading() const { return loading_; }
  bool suggestionsLoading() const { return suggestionsLoading_; }
  QString errorText() const { return error_; }
  bool empty() const { return !loading_ && error_.isEmpty() && legs_.empty() && links_.empty(); }
  QAbstractItemModel* rows() const { return rows_; }
  const LedgerListModel& rowsModel() const { return *rows_; }
  const std::vector<TransferLink>& suggestions() const { return links_; }
  QVariantMap texts() const;

  // Row of a suggestion card, of a leg card.
  Q_INVOKABLE void link(int row);
  Q_INVOKABLE void markExternal(int row);
  Q_INVOKABLE QString editPath(int row) const;
  Q_INVOKABLE void retry() { emit retryRequested(); }
  Q_INVOKABLE void retranslate() { rebuild(); }

 signals:
  void changed();

 private:
  QCoro::Task<void> loadSuggestions();
  QCoro::Task<void> runLink(TransferLink link);
  void rebuild();

  std::shared_ptr<TransferSuggestionSource> source_;
  ActivityList activities_;
  std::vector<db::AccountRecord> accounts_;
  std::vector<db::AssetRecord> assets_;
  std::vector<db::ActivityRecord> legs_;
  std::vector<TransferLink> links_;
  bool loading_ = true;
  bool suggestionsLoading_ = true;
  QString error_;
  LedgerListModel* rows_;
};

}  // namespace cindral::activities
