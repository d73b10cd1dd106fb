#pragma once
// The account detail page: the facts chips, the negative-cash warning, the
// performance and limits cards, and the holdings, activities and (with the
// advanced fields) snapshots tabs; archiving and the cash adjustment.

#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/platform_records.h"
#include "core/providers/providers.h"
#include "features/accounts/presentation/detail/account_detail_page.h"
#include "features/accounts/presentation/detail/account_detail_providers.h"
#include "features/limits/domain/contribution_limit_usage.h"
#include "core/widgets/page_services.h"
#include "features/portfolio/domain/cash_audit.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/measure_models.h"
#include "features/portfolio/domain/portfolio_summary.h"

namespace cindral::accounts {

class CashAdjustViewModel;
class RowListModel;

// "—" for none, else the percentage with two decimals, "+" above zero.
QString detailPercent(std::optional<double> fraction);

// The performance card's figures ({label, value}) of an account's summary
// entry and its measured performance; a holdings-only measure shows the
// book return alone.
QVariantList accountPerformanceMetrics(const kernel::AccountPortfolioResult& entry, const std::string& baseCurrency,
                                       const kernel::PerformanceResult& performance, const QString& periodLabel);

class AccountDetailViewModel final : public QObject {
  Q_OBJECT
  // Returned to QML: moc needs the complete type.
  Q_MOC_INCLUDE("features/accounts/presentation/detail/cash_adjustment.h")
  Q_PROPERTY(QString status READ status NOTIFY changed)  // "loading", "error" or "data"
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool found READ found NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool archived READ archived NOTIFY changed)
  Q_PROPERTY(bool canAdjustCash READ canAdjustCash NOTIFY changed)
  Q_PROPERTY(bool advanced READ advanced NOTIFY changed)
  Q_PROPERTY(int tabCount READ tabCount NOTIFY changed)
  Q_PROPERTY(QStringList chips READ chips NOTIFY changed)
  Q_PROPERTY(bool warningVisible READ warningVisible NOTIFY changed)
  Q_PROPERTY(QString warningSubtitle READ warningSubtitle NOTIFY changed)
  // {label, value} per figure; empty while the card takes no space.
  Q_PROPERTY(QVariantList metrics READ metrics NOTIFY changed)
  Q_PROPERTY(QString performanceNote READ performanceNote NOTIFY changed)
  // {title, subtitle, progress} per limit.
  Q_PROPERTY(QVariantList limits READ limits NOTIFY changed)
  Q_PROPERTY(QString holdingsStatus READ holdingsStatus NOTIFY changed)
  Q_PROPERTY(QString holdingsError READ holdingsError NOTIFY changed)
  Q_PROPERTY(QVariantList holdings READ holdings NOTIFY changed)  // HoldingTile maps
  Q_PROPERTY(QString cashRowText READ cashRowText NOTIFY changed)  // empty: no cash row
  Q_PROPERTY(QString activitiesStatus READ activitiesStatus NOTIFY changed)
  Q_PROPERTY(QString activitiesError READ activitiesError NOTIFY changed)
  // Rows: activityId, icon, title, subtitle, amount.
  Q_PROPERTY(QAbstractItemModel* activities READ activities CONSTANT)
  Q_PROPERTY(bool activitiesEmpty READ activitiesEmpty NOTIFY changed)
  Q_PROPERTY(bool snapshotsEmpty READ snapshotsEmpty NOTIFY changed)
  Q_PROPERTY(QString snapshotsStatus READ snapshotsStatus NOTIFY changed)
  Q_PROPERTY(QString snapshotsError READ snapshotsError NOTIFY changed)
  // Rows: title, subtitle, entries (a list of {title, trailing}).
  Q_PROPERTY(QAbstractItemModel* snapshots READ snapshots CONSTANT)
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  AccountDetailViewModel(ProviderContainer& scope, std::string accountId, PageServices services,
                         AccountDetailLocations locations, QObject* bridge = nullptr, QObject* parent = nullptr);
  ~AccountDetailViewModel() override;

  QString status() const { return status_; }
  QString errorText() const { return error_; }
  bool found() const { return account_.has_value(); }
  QString title() const;
  bool archived() const { return account_ && account_->isArchived; }
  bool canAdjustCash() const;
  bool advanced() const { return advanced_; }
  int tabCount() const { return advanced_ ? 3 : 2; }
  QStringList chips() const { return chips_; }
  bool warningVisible() const { return warning_.has_value(); }
  QString warningSubtitle() const;
  QVariantList metrics() const { return metrics_; }
  // Under the performance figures: some day of their range is not a
  // complete valuation (a holding without a price); empty otherwise.
  QString performanceNote() const { return performanceNote_; }
  QVariantList limits() const { return limits_; }
  QString holdingsStatus() const { return holdingsStatus_; }
  QString holdingsError() const { return holdingsError_; }
  QVariantList holdings() const { return holdings_; }
  QString cashRowText() const { return cashRow_; }
  QString activitiesStatus() const { return activitiesStatus_; }
  QString activitiesError() const { return activitiesError_; }
  QAbstractItemModel* activities() const;
  const RowListModel& activityRows() const { return *activityRows_; }
  bool activitiesEmpty() const;
  bool snapshotsEmpty() const;
  QString snapshotsStatus() const { return snapshotsStatus_; }
  QString snapshotsError() const { return snapshotsError_; }
  QAbstractItemModel* snapshots() const;
  const RowListModel& snapshotRows() const { return *snapshotRows_; }
  QObject* bridge() const { return bridge_; }

  // Builds the stored lines again in the current language.
  Q_INVOKABLE void retranslate() { rebuild(); }
  Q_INVOKABLE void retry();
  Q_INVOKABLE void retryHoldings();
  Q_INVOKABLE void retryActivities();
  Q_INVOKABLE void retrySnapshots();
  Q_INVOKABLE void toggleArchive();
  // The dialog's model, owned by the page until it finishes; nothing when
  // the account has no cash adjustment or the kernel result is not there.
  Q_INVOKABLE CashAdjustViewModel* adjustCash();
  Q_INVOKABLE void openActivity(int row);
  Q_INVOKABLE void openAsset(const QString& assetId);
  Q_INVOKABLE void openCashAudit();
  // The page is shown again (after a page pushed over it closed).
  Q_INVOKABLE void pageActivated();

 signals:
  void changed();

 private:
  void rebuild();
  void rebuildHeader();
  void rebuildPerformance();
  void rebuildHoldings();
  void rebuildLimits();
  void rebuildActivities();
  void rebuildSnapshots();
  const kernel::AccountPortfolioResult* entry() const;

  ProviderContainer& scope_;
  std::string accountId_;
  PageServices services_;
  AccountDetailLocations locations_;
  QObject* bridge_;
  RowListModel* activityRows_;
  RowListModel* snapshotRows_;
  std::vector<ProviderSubscription> subscriptions_;

  QString status_ = QStringLiteral("loading");
  QString error_;
  std::optional<db::AccountRecord> account_;
  bool advanced_ = false;
  std::vector<db::PlatformRecord> platforms_;
  std::optional<kernel::NegativeCashInterval> warning_;
  kernel::SharedKernelResult result_;
  std::optional<kernel::PortfolioSummary> summary_;
  QString holdingsStatus_ = QStringLiteral("loading");
  QString holdingsError_;
  std::vector<limits::ContributionLimitUsage> usages_;
  QString activitiesStatus_ = QStringLiteral("loading");
  QString activitiesError_;
  std::vector<db::ActivityRecord> activityList_;
  QString snapshotsStatus_ = QStringLiteral("loading");
  QString snapshotsError_;

  QStringList chips_;
  QVariantList metrics_;
  QString performanceNote_;
  QVariantList limits_;
  QVariantList holdings_;
  QString cashRow_;
  bool activityOpened_ = false;
};

}  // namespace cindral::accounts
