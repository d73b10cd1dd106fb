#pragma once
// The contribution limits page (every limit with its usage) and the limit
// dialog that adds or edits one.

#include <QAbstractItemModel>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/contribution_limit_records.h"
#include "core/widgets/page_services.h"



namespace cindral {
class ProviderContainer;
class ProviderSubscription;
}  // namespace cindral

namespace cindral::accounts {
class RowListModel;
}

namespace cindral::limits {

class ContributionLimitRepository;
struct ContributionLimitUsage;

class LimitDialogViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QStringList accountLabels READ accountLabels CONSTANT)
  Q_PROPERTY(int accountIndex READ accountIndex WRITE setAccountIndex NOTIFY changed)
  Q_PROPERTY(QString name MEMBER name_ NOTIFY changed)
  Q_PROPERTY(QString amount MEMBER amount_ NOTIFY changed)
  Q_PROPERTY(QStringList yearLabels READ yearLabels CONSTANT)
  Q_PROPERTY(int yearIndex READ yearIndex WRITE setYearIndex NOTIFY changed)
  Q_PROPERTY(QString currency READ currency WRITE setCurrency NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  // `accounts` is not empty.
  LimitDialogViewModel(std::shared_ptr<ContributionLimitRepository> repository,
                       std::shared_ptr<PageNotifier> notifier, std::vector<db::AccountRecord> accounts,
                       std::optional<db::ContributionLimitRecord> limit, QDate today, QObject* parent = nullptr);

  QString title() const;
  QStringList accountLabels() const;
  int accountIndex() const;
  void setAccountIndex(int index);
  // Next year down to ten years ago, newest first.
  const std::vector<int>& years() const { return years_; }
  QStringList yearLabels() const;
  int yearIndex() const;
  void setYearIndex(int index);
  int year() const { return year_; }
  QString currency() const { return currency_; }
  void setCurrency(const QString& text);
  QString accountId() const { return accountId_; }
  bool busy() const { return busy_; }

  Q_INVOKABLE void save();
  Q_INVOKABLE void cancel();
  void saveFailed();

 signals:
  void changed();
  void finished(bool saved);

 private:
  std::shared_ptr<ContributionLimitRepository> repository_;
  std::shared_ptr<PageNotifier> notifier_;
  std::vector<db::AccountRecord> accounts_;
  std::optional<db::ContributionLimitRecord> limit_;
  std::vector<int> years_;
  QString accountId_, name_, amount_, currency_;
  int year_ = 0;
  bool busy_ = false;
};

class LimitsPageViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  LimitsPageViewModel(ProviderContainer& scope, PageServices services, QObject* bridge = nullptr,
                      QObject* parent = nullptr);
  ~LimitsPageViewModel() override;

  bool loading() const { return loading_; }
  QString errorText() const { return error_; }
  bool empty() const { return !loading_ && error_.isEmpty() && limits_.empty(); }
  QAbstractItemModel* rows() const;
  const accounts::RowListModel& rowsModel() const { return *rows_; }
  QObject* bridge() const { return bridge_; }

  Q_INVOKABLE void retry();
  // None while there is no account.
  Q_INVOKABLE LimitDialogViewModel* addLimit();
  Q_INVOKABLE LimitDialogViewModel* editLimit(int row);
  Q_INVOKABLE void remove(int row);
  // A usage computed for a row of a build; null when it failed.
  void applyUsage(int generation, std::size_t row, const ContributionLimitUsage* usage);

 signals:
  void changed();
  // Every usage of the current rows has arrived or failed.
  void usagesSettled();

 private:
  void rebuild();
  LimitDialogViewModel* openDialog(std::optional<db::ContributionLimitRecord> limit);

  ProviderContainer& scope_;
  PageServices services_;
  QObject* bridge_;
  accounts::RowListModel* rows_;
  std::unique_ptr<ProviderSubscription> limitsSub_;
  std::unique_ptr<ProviderSubscription> accountsSub_;
  std::vector<db::ContributionLimitRecord> limits_;
  std::vector<db::AccountRecord> accounts_;
  int generation_ = 0;
  int pendingUsages_ = 0;
  bool loading_ = true;
  QString error_;
};

}  // namespace cindral::limits
