/*
 * Checks the numbers and texts behind the dashboard's overview page without any user interface.
 * Free functions turn histories, sync progress and allocation reports into display values, and the
 * view model is fed through its setters and read back. Most setters take a data pointer together
 * with a failure flag, so null with true stands for a failed load. The last test replaces the sync
 * and reload services with coroutines that record their order.
 */
#include "features/dashboard/presentation/overview/dashboard_overview_page.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "features/portfolio/domain/allocation.h"
#include "features/portfolio/domain/net_worth.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

// Fills in the portfolio value of each point and leaves the other fields at their defaults, so the
// return can be worked out from these values alone.
kernel::NetWorthHistory historyOf(std::vector<int> worths) {
  kernel::NetWorthHistory h;
  for (int w : worths) {
    kernel::NetWorthHistoryPoint p;
    p.portfolioValue = Decimal(w);
    h.points.push_back(p);
  }
  return h;
}

TEST(DashboardOverviewTest, PeriodReturn) {
  QLocale::setDefault(QLocale(QStringLiteral("en")));
  // A return needs two points and a first value other than zero to divide by. With 200 and 250 it
  // is 50 / 200 = 0.25, shown as +25.00%. Without a return the formatter gives a dash.
  EXPECT_FALSE(overviewPeriodReturn(historyOf({100})).has_value());
  EXPECT_FALSE(overviewPeriodReturn(historyOf({0, 100})).has_value());
  EXPECT_EQ(formatOverviewPercent(overviewPeriodReturn(historyOf({0, 100}))), "—");
  EXPECT_EQ(formatOverviewPercent(overviewPeriodReturn(historyOf({200, 250}))), "+25.00%");
  EXPECT_EQ(formatOverviewPercent(overviewPeriodReturn(historyOf({200, 150}))), "-25.00%");

  DashboardOverviewViewModel vm({});
  // Kept in a named variable because the view model is handed its address, and a temporary would
  // be gone by the time the return is read.
  const kernel::NetWorthHistory flat = historyOf({200, 200});
  vm.setHistory(&flat, false);
  EXPECT_EQ(vm.periodReturn(), "0.00%");
  EXPECT_FALSE(vm.periodReturnUp());  // zero takes the down colour
  vm.setHistory(nullptr, true);
  EXPECT_EQ(vm.chartState(), "error");
}

TEST(DashboardOverviewTest, PerformanceOfARangeWithIncompleteDaysSaysSo) {
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  DashboardOverviewViewModel vm({});
  kernel::PerformanceMetrics metrics;
  metrics.currency = "USD";
  vm.setPerformance(&metrics, false);
  EXPECT_EQ(vm.performanceNote(), QString());
  // Changing the struct is followed by a second setPerformance, so the note is checked on freshly
  // passed data. A failed load has no metrics and therefore no note.
  metrics.hasIncompleteValuation = true;
  vm.setPerformance(&metrics, false);
  EXPECT_EQ(vm.performanceNote(), QStringLiteral("Some days have no quotes; values are carried forward."));
  vm.setPerformance(nullptr, true);
  EXPECT_EQ(vm.performanceNote(), QString());
}

TEST(DashboardOverviewTest, SyncBannerOnlyWhileProbingOrSyncing) {
  using quotes::SyncPhase;
  quotes::QuoteSyncProgress p;
  p.total = 4;
  p.completed = 1;
  p.currentSymbol = QStringLiteral("AAPL");
  // A finished or failed run hides the banner even though the counts and the symbol are still
  // filled in: the phase decides.
  for (SyncPhase phase : {SyncPhase::completed, SyncPhase::failed}) {
    p.phase = phase;
    EXPECT_FALSE(overviewSyncBanner(p).value("visible").toBool());
  }
  p.phase = SyncPhase::syncing;
  const QVariantMap banner = overviewSyncBanner(p);
  EXPECT_TRUE(banner.value("visible").toBool());
  EXPECT_DOUBLE_EQ(banner.value("value").toDouble(), 0.25);
  EXPECT_EQ(banner.value("status").toString(), "AAPL · 1/4");
  // One of four gives 0.25 above. With a total of zero there is nothing to divide by, so a
  // negative value marks the progress as unknown.
  p.total = 0;
  EXPECT_LT(overviewSyncBanner(p).value("value").toDouble(), 0);  // indeterminate
  EXPECT_FALSE(overviewSyncBanner(std::nullopt).value("visible").toBool());
}

TEST(DashboardOverviewTest, SixLargestClassesAndFiveHoldings) {
  kernel::AllocationReport report;
  const char* keys[] = {"a", "b", "c", "d", "e", "f", "g"};
  // The values run from 10 for "a" to 16 for "g". Sorted from the largest, the first row is "g"
  // and the sixth is "b" with 11, so "a" is the one cut off.
  for (int i = 0; i < 7; ++i) report.byClass.put(keys[i], kernel::AllocationSlice{Decimal(10 + i), Decimal(0)});
  const QVariantList rows = overviewAllocationRows(report, QStringLiteral("USD"));
  ASSERT_EQ(rows.size(), 6);
  EXPECT_EQ(rows[0].toMap().value("key").toString(), "g");
  EXPECT_EQ(rows[5].toMap().value("key").toString(), "b");

  auto summary = std::make_shared<kernel::PortfolioSummary>();
  summary->baseCurrency = "USD";
  kernel::AccountPortfolioResult account;
  account.accountId = "a";
  account.name = "Broker";
  account.currency = "USD";
  summary->accounts.push_back(account);
  for (int i = 0; i < 7; ++i) {
    kernel::HoldingResult h;
    h.assetId = "asset" + std::to_string(i);
    h.symbol = "S" + std::to_string(i);
    h.quantity = Decimal(1);
    summary->holdings.push_back(h);
  }
  DashboardOverviewViewModel vm({});
  vm.setSummary(summary, false);
  EXPECT_EQ(vm.topHoldings().size(), 5);
  EXPECT_EQ(vm.accounts()[0].toMap().value("tone").toString(), "neutral");  // a zero gain
  EXPECT_FALSE(vm.noAccounts());
  vm.setActiveAccounts({{"a", "Broker"}}, std::nullopt);
  EXPECT_TRUE(vm.accountLabels().isEmpty());  // one account: no choice
}

TEST(DashboardOverviewTest, PullToRefreshSyncsThenReadsTheSummaryAgain) {
  std::vector<std::string> calls;
  DashboardOverviewViewModel::Services s;
  s.syncQuotes = [&calls]() -> QCoro::Task<void> {
    calls.push_back("sync");
    co_return;
  };
  s.reloadSummary = [&calls]() -> QCoro::Task<void> {
    calls.push_back("summary");
    co_return;
  };
  DashboardOverviewViewModel vm(std::move(s));
  // Waits for the whole refresh, so both steps have been recorded and the refreshing flag is down
  // again when the checks run. Reading the summary first would show figures from before the sync.
  cindral::testing::waitTask(vm.refreshTask());
  EXPECT_EQ(calls, (std::vector<std::string>{"sync", "summary"}));
  EXPECT_FALSE(vm.refreshing());
}

}  // namespace
}  // namespace cindral::dashboard
