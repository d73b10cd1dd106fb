#pragma once
// The fixed overview page at "/legacy/overview": quote-sync progress, the
// portfolio summary, the net-worth chart with its range and account choice,
// the accounts, three performance figures, the six largest asset classes,
// two shortcuts and the first five holdings. Pull to refresh runs a quote
// sync and then reads the summary again.

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/money/decimal.h"

namespace cindral {
class ProviderContainer;
class AppLocalizations;
}  // namespace cindral
namespace cindral::router {
struct RouteMatch;
}
namespace cindral::kernel {
struct NetWorthHistory;
struct PortfolioSummary;
struct PerformanceMetrics;
struct AllocationReport;
}  // namespace cindral::kernel
namespace cindral::quotes {
struct QuoteSyncProgress;
}

namespace cindral::dashboard {

inline constexpr const char* kDashboardOverviewPageUrl =
    "qrc:/cindral/features/dashboard/presentation/overview/DashboardOverviewPage.qml";

// None with fewer than two points or a first net worth at or below zero.
std::optional<Decimal> overviewPeriodReturn(const kernel::NetWorthHistory& history);
// "+" above zero, two decimals and "%"; "—" for none; zero unsigned.
QString formatOverviewPercent(const std::optional<Decimal>& ratio);
// {visible, value (0..1, -1 indeterminate), status}
QVariantMap overviewSyncBanner(const std::optional<quotes::QuoteSyncProgress>& progress);
// The six largest asset classes by value, descending: {key, share, value}.
QVariantList overviewAllocationRows(const kernel::AllocationReport& report, const QString& currency);

class DashboardOverviewViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(bool noAccounts READ noAccounts NOTIFY changed)
  Q_PROPERTY(bool privacy READ privacy NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  Q_PROPERTY(QVariantMap syncBanner READ syncBanner NOTIFY changed)
  Q_PROPERTY(QVariantMap summaryCard READ summaryCard NOTIFY changed)
  Q_PROPERTY(QStringList accountLabels READ accountLabels NOTIFY changed)
  Q_PROPERTY(int accountIndex READ accountIndex NOTIFY changed)
  Q_PROPERTY(QStringList rangeLabels READ rangeLabels NOTIFY changed)
  Q_PROPERTY(int rangeIndex READ rangeIndex NOTIFY changed)
  Q_PROPERTY(QString chartState READ chartState NOTIFY changed)
  Q_PROPERTY(QVariantMap chart READ chart NOTIFY changed)
  Q_PROPERTY(QString periodReturn READ periodReturn NOTIFY changed)
  Q_PROPERTY(bool periodReturnUp READ periodReturnUp NOTIFY changed)
  Q_PROPERTY(QVariantList accounts READ accounts NOTIFY changed)
  Q_PROPERTY(QString performanceState READ performanceState NOTIFY changed)
  Q_PROPERTY(QVariantList performance READ performance NOTIFY changed)
  Q_PROPERTY(QString performanceNote READ performanceNote NOTIFY changed)
  Q_PROPERTY(QVariantList allocation READ allocation NOTIFY changed)
  Q_PROPERTY(QVariantList topHoldings READ topHoldings NOTIFY changed)
  // The portfolio selector and the projection status banner's models.
  Q_PROPERTY(QObject* selector READ selector CONSTANT)
  Q_PROPERTY(QObject* status READ status CONSTANT)
 public:
  struct Services {
    std::function<QCoro::Task<void>()> syncQuotes;
    std::function<QCoro::Task<void>()> reloadSummary;
    std::function<void()> retrySummary;
    std::function<void(bool current)> togglePrivacy;
    std::function<void(std::optional<std::string> accountId)> selectAccount;
    std::function<void(int range)> selectRange;
    QString (*assetLocation)(const QString& assetId) = nullptr;
  };
  explicit DashboardOverviewViewModel(Services services, QObject* parent = nullptr);

  // The live inputs; none while loading, and the error flag when failed.
  void setSummary(std::shared_ptr<const kernel::PortfolioSummary> summary, bool failed);
  void setAllocation(std::optional<QVariantList> rows);
  void setPrivacy(bool on);
  void setSyncProgress(const std::optional<quotes::QuoteSyncProgress>& progress);
  void setActiveAccounts(std::vector<std::pair<std::string, QString>> accounts,
                         std::optional<std::string> selected);
  void setRange(int range);
  void setHistory(const kernel::NetWorthHistory* history, bool failed);
  void setPerformance(const kernel::PerformanceMetrics* metrics, bool failed);

  bool loading() const { return !summary_ && !failed_; }
  bool failed() const { return failed_; }
  bool noAccounts() const;
  bool privacy() const { return privacy_; }
  bool refreshing() const { return refreshing_; }
  QVariantMap syncBanner() const { return syncBanner_; }
  QVariantMap summaryCard() const { return summaryCard_; }
  QStringList accountLabels() const;
  int accountIndex() const { return accountIndex_; }
  QStringList rangeLabels() const;
  int rangeIndex() const { return range_; }
  QString chartState() const { return chartState_; }
  QVariantMap chart() const { return chart_; }
  QString periodReturn() const { return periodReturn_; }
  bool periodReturnUp() const { return periodReturnUp_; }
  QVariantList accounts() const { return accounts_; }
  QString performanceState() const { return performanceState_; }
  QVariantList performance() const { return performance_; }
  // Some valuation day of the range is not complete; empty otherwise.
  QString performanceNote() const { return performanceNote_; }
  QVariantList allocation() const { return allocation_; }
  QVariantList topHoldings() const { return topHoldings_; }
  QObject* selector() const { return selector_; }
  QObject* status() const { return status_; }
  // Adopts both.
  void setParts(QObject* selector, QObject* status);

  Q_INVOKABLE void togglePrivacy();
  Q_INVOKABLE void selectAccount(int index);
  Q_INVOKABLE void selectRange(int index);
  Q_INVOKABLE void retry();
  Q_INVOKABLE void refresh();
  QCoro::Task<void> refreshTask();
  Q_INVOKABLE QString holdingLocation(int index) const;

 signals:
  void changed();

 private:
  void rebuildSummary();

  Services services_;
  std::shared_ptr<const kernel::PortfolioSummary> summary_;
  bool failed_ = false;
  bool privacy_ = false;
  bool refreshing_ = false;
  QVariantMap syncBanner_;
  QVariantMap summaryCard_;
  std::vector<std::pair<std::string, QString>> activeAccounts_;
  int accountIndex_ = 0;
  int range_ = 1;
  QString chartState_ = QStringLiteral("loading");
  QVariantMap chart_;
  QString periodReturn_;
  bool periodReturnUp_ = false;
  QVariantList accounts_;
  QString performanceState_ = QStringLiteral("loading");
  QVariantList performance_;
  QString performanceNote_;
  QVariantList allocation_;
  QVariantList topHoldings_;
  std::vector<std::string> topHoldingAssets_;
  QObject* selector_ = nullptr;
  QObject* status_ = nullptr;
};

using AssetLocation = QString (*)(const QString& assetId);
QObject* makeDashboardOverviewViewModel(ProviderContainer& scope, AssetLocation assetLocation);

}  // namespace cindral::dashboard
