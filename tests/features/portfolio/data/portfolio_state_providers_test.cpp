// The portfolio's account set, the summary's log line, the range start,
// and the summary, issues, projection-state and valuation providers on a
// real database file.
#include <gtest/gtest.h>

#include <QDate>

#include "core/database/database_providers.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/dao_fixture.h"
#include "core/logging/logging_providers.h"
#include "core/logging/root_logger.h"
#include "features/accounts/data/portfolio_repository.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/data/valuation_providers.h"
#include "platform/compute/projection_coordinator.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::portfolio {
namespace {

using db::testing::pumpUntil;
using kernel::SharedKernelResult;
using projection::testing::waitTask;

db::PortfolioRecord portfolio(std::string id, bool isDefault) {
  db::PortfolioRecord p;
  p.id = std::move(id);
  p.isDefault = isDefault;
  return p;
}

// Passing std::nullopt makes an account that belongs to no portfolio.
db::AccountRecord account(std::string id, std::optional<std::string> portfolioId) {
  db::AccountRecord a;
  a.id = std::move(id);
  a.portfolioId = std::move(portfolioId);
  return a;
}

// Accounts without a portfolio count towards the default one alone. No selection gives
// std::nullopt, meaning no filter, which differs from the empty list an unknown portfolio gives.
TEST(PortfolioAccountIdsTest, SelectionDefaultAndUnassignedAccounts) {
  const std::vector<db::AccountRecord> accounts{account("a1", "p1"), account("a2", std::nullopt),
                                                account("a3", "p2"), account("a4", "p1")};
  using Ids = std::optional<std::vector<std::string>>;
  struct Case {
    const char* what;
    std::optional<std::string> selected;
    std::vector<db::PortfolioRecord> portfolios;
    Ids expected;
  };
  // Here a2 is the unassigned account. Selecting p1 as the default gives a1, a2 and a4; with no
  // portfolio flagged, the same selection loses a2. When both are flagged the first in the list is
  // the default, so selecting p2 gives a3 without a2.
  const std::vector<Case> cases{
      {"nothing selected", std::nullopt, {portfolio("p1", true)}, std::nullopt},
      {"the default", "p1", {portfolio("p2", false), portfolio("p1", true)}, Ids({"a1", "a2", "a4"})},
      {"not the default", "p2", {portfolio("p1", true), portfolio("p2", false)}, Ids({"a3"})},
      {"no default at all", "p1", {portfolio("p1", false), portfolio("p2", false)}, Ids({"a1", "a4"})},
      {"the second flagged is not the default", "p2", {portfolio("p1", true), portfolio("p2", true)}, Ids({"a3"})},
      {"unknown portfolio", "gone", {portfolio("p1", true)}, Ids(std::vector<std::string>{})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portfolioAccountIds(c.selected, c.portfolios, accounts), c.expected) << c.what;
  }
}

TEST(PortfolioSummaryLogLineTest, HugeAmountsCutAfter32Characters) {
  kernel::PortfolioSummary summary;
  summary.baseCurrency = "EUR";
  summary.asOf = kernel::KernelDate::fromCivil(2024, 3, 5);
  // The integer part has 31 digits, so with the decimal point the cut comes after 32 characters.
  // The total adds the cash of 1.5 and ends in 902.62…, which prints as 902.… because the digits
  // are cut and not rounded.
  summary.marketValue = Decimal::parse("1234567890123456789012345678901.123456789");
  summary.cash = Decimal::parse("1.5");
  summary.costBasis = Decimal::parse("-2");
  summary.accounts.resize(2);
  summary.holdings.resize(3);
  EXPECT_EQ(portfolioSummaryLogLine(summary),
            "[组合] asOf=2024-03-05 total=1234567890123456789012345678902.… EUR"
            " market=1234567890123456789012345678901.… cash=1.5 cost=-2"
            " unrealized=0 realized=0 income=0 accounts=2 holdings=3");
}

// Runs the real providers in a container over a temporary ledger file and collects the portfolio
// logger's messages in `lines`. The ledger has one account and one asset, with a sale larger than
// the position so that the projection has an issue to report.
class PortfolioStateProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // All levels are let through, so the summary's line reaches the subscription whatever level it
    // is logged at.
    RootLogger::setLevel(LogLevel::all);
    logs = RootLogger::subscribe([this](const LogRecord& r) {
      // Filtering by logger name keeps other loggers' output out of `lines`, which a test expects
      // to hold exactly one entry.
      if (r.loggerName.contains(QStringLiteral("组合"))) lines.push_back(r.message.toStdString());
    });
    store = std::make_unique<projection::testing::LedgerDatabase>(dir.path());
    // The dates are relative to today, so the account's history spans about ten days whenever the
    // test runs.
    const QDate d = QDate::currentDate().addDays(-10);
    const auto when = projection::testing::at(d.year(), d.month(), d.day());
    store->account("acc");
    store->asset("X");
    store->activity("dep", "acc", "deposit", when, std::nullopt, {.amount = "1000"});
    store->activity("buy", "acc", "buy", when, "X", {.quantity = "10", .price = "10", .amount = "100"});
    // Sells 50 units when 10 were bought at the same moment; the issues test looks for this
    // activity's id.
    store->activity("sell", "acc", "sell", when, "X", {.quantity = "50", .price = "10", .amount = "500"});
    store->quote("X", when, "10");
    // The override hands the providers the store's own database, so rows a test adds through
    // `store` are in the file they read.
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::databaseStateProvider.overrideWith(
            [database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))});
  }
  // The container goes before the store, since its providers use the store's database. The log
  // subscription is cancelled last, but still ahead of the members' destruction: `lines` is
  // declared after `logs`, so it would be destroyed while the callback could still push into it.
  void TearDown() override {
    scope.reset();
    store.reset();
    logs.cancel();
  }

  // Declared first and therefore destroyed last, so the directory outlives the database file
  // opened inside it.
  QTemporaryDir dir;
  std::unique_ptr<projection::testing::LedgerDatabase> store;
  std::unique_ptr<ProviderContainer> scope;
  RootLogger::Subscription logs;
  std::vector<std::string> lines;
};

TEST_F(PortfolioStateProvidersTest, SummaryIssuesAndStateFollowTheResult) {
  // The three subscriptions are held to the end of the test, so the providers have a listener
  // while pumpUntil waits for their values.
  auto summarySub = scope->listen(portfolioSummaryProvider, [](const auto&) {});
  auto issuesSub = scope->listen(projectionIssuesProvider, [](const auto&) {});
  auto stateSub = scope->listen(projectionStateProvider, [](const auto&) {});
  ASSERT_TRUE(pumpUntil([&] { return scope->read(portfolioSummaryProvider).hasValue(); }, 20000));
  ASSERT_TRUE(pumpUntil([&] { return scope->read(projectionIssuesProvider).hasValue(); }, 20000));

  const auto summary = scope->read(portfolioSummaryProvider).value();
  EXPECT_EQ(summary.accounts.size(), 1u);
  // One result logs one line, even though the summary has been read repeatedly by now. It is an
  // ASSERT because the checks below index lines[0].
  ASSERT_EQ(lines.size(), 1u);
  // The expected day comes from the summary and not from the clock, so a run that crosses midnight
  // still compares equal.
  EXPECT_TRUE(lines[0].starts_with("[组合] asOf=" + summary.asOf.dayKey() + " total=")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" accounts=1 holdings=" + std::to_string(summary.holdings.size()))) << lines[0];

  // Selling 50 of 10 units is an issue of the result.
  const auto issues = scope->read(projectionIssuesProvider).value();
  ASSERT_FALSE(issues.empty());
  EXPECT_EQ(issues[0].activityId, "sell");

  // The first run writes the state row after its last progress event; the
  // next run's events read it again.
  pumpUntil([] { return false; }, 300);
  // A new activity makes the projection run again, which gives the state provider its cue to read
  // the row the first run wrote.
  store->activity("div", "acc", "dividend", projection::testing::at(2020, 1, 1), "X", {.amount = "7"});
  ASSERT_TRUE(pumpUntil(
      [&] {
        const auto s = scope->read(projectionStateProvider);
        // Two levels are tested: the provider has delivered, and what it delivered is a row. An
        // empty optional means the read found none.
        return s.hasValue() && s.value().has_value();
      },
      20000));
  EXPECT_TRUE(scope->read(projectionStateProvider).value()->fingerprint.has_value());

  // Selecting a portfolio that holds no account empties the summary.
  scope->notifier(accounts::selectedPortfolioProvider)->setState(std::string("none"));
  ASSERT_TRUE(pumpUntil(
      [&] {
        const auto s = scope->read(portfolioSummaryProvider);
        // The earlier summary can still be there as a value just after the selection changes, so
        // the wait asks for the empty account list and not merely for a value.
        return s.hasValue() && s.value().accounts.empty();
      },
      20000));
}

}  // namespace
}  // namespace cindral::portfolio

namespace cindral::portfolio {
namespace {

using kernel::KernelDate;

// Fixed ranges go back 30, 90, 180 or 365 times 86,400 seconds and ignore the earliest day. The
// full range starts the day before the earliest day, but never after today.
TEST(ValuationRangeStartTest, ExactSecondsBeforeLocalMidnight) {
  const auto day = [](int y, int m, int d) { return KernelDate::fromCivil(y, m, d); };
  struct Case {
    ValuationRange range;
    KernelDate today;
    std::optional<KernelDate> earliest;
    KernelDate expected;
  };
  // Thirty days before 20 February is 21 January, and 365 days before 31 December 2024 is 1
  // January, since that year has 366 days. For the full range, an earliest day of 10 March 2021
  // gives 9 March; one equal to today or later gives today, and none at all falls back to 365
  // days.
  const std::vector<Case> cases{
      {ValuationRange::oneMonth, day(2024, 2, 20), std::nullopt, day(2024, 1, 21)},
      // Across the spring clock change in Europe/Berlin 30 × 86,400 s from
      // midnight lands at 23:00 of the day before the calendar answer.
      {ValuationRange::oneMonth, day(2024, 4, 15), std::nullopt, day(2024, 3, 15)},
      {ValuationRange::threeMonths, day(2024, 1, 31), std::nullopt, day(2023, 11, 2)},
      {ValuationRange::sixMonths, day(2024, 1, 31), std::nullopt, day(2023, 8, 4)},
      {ValuationRange::oneYear, day(2024, 12, 31), std::nullopt, day(2024, 1, 1)},
      {ValuationRange::oneYear, day(2024, 1, 15), day(2020, 1, 1), day(2023, 1, 15)},
      {ValuationRange::all, day(2024, 6, 1), day(2021, 3, 10), day(2021, 3, 9)},
      {ValuationRange::all, day(2024, 6, 1), day(2024, 6, 1), day(2024, 6, 1)},
      {ValuationRange::all, day(2024, 6, 1), day(2024, 6, 2), day(2024, 6, 1)},
      {ValuationRange::all, day(2024, 6, 1), day(2025, 1, 1), day(2024, 6, 1)},
      {ValuationRange::all, day(2024, 6, 1), std::nullopt, day(2023, 6, 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valuationRangeStart(c.range, c.today, c.earliest), c.expected)
        << static_cast<int>(c.range) << " " << c.today.dayKey();
  }
}

// Checks which selections each provider obeys: the series follows the portfolio until an account
// is chosen, then the account alone, while net worth ignores both.
TEST_F(PortfolioStateProvidersTest, AccountSelectionDropsThePortfolioFilterButNotFromNetWorth) {
  store->account("other");
  // This deposit is far older than anything in "acc", so net worth over both accounts has more
  // points than "acc" alone. Without that gap the size comparison at the end could pass even if
  // the account filter were applied.
  store->activity("dep2", "other", "deposit", projection::testing::at(2024, 1, 2), std::nullopt, {.amount = "50"});
  auto metricsSub = scope->listen(performanceMetricsProvider, [](const auto&) {});
  auto seriesSub = scope->listen(valuationSeriesProvider, [](const auto&) {});
  auto netWorthSub = scope->listen(netWorthHistoryProvider, [](const auto&) {});
  scope->notifier(valuationRangeProvider)->setState(ValuationRange::all);
  // A portfolio holding no account: the summed series is empty.
  scope->notifier(accounts::selectedPortfolioProvider)->setState(std::string("none"));
  ASSERT_TRUE(pumpUntil([&] { return scope->read(valuationSeriesProvider).hasValue(); }, 20000));
  EXPECT_TRUE(scope->read(valuationSeriesProvider).value().points.empty());
  ASSERT_TRUE(pumpUntil([&] { return scope->read(netWorthHistoryProvider).hasValue(); }, 20000));
  // Taken while the empty portfolio is selected; being above zero already shows that the portfolio
  // filter does not reach net worth.
  const auto wholeNetWorth = scope->read(netWorthHistoryProvider).value().points.size();
  EXPECT_GT(wholeNetWorth, 0u);

  // The portfolio "none" stays selected, so points can appear only if choosing an account
  // overrides the portfolio filter.
  scope->notifier(selectedPortfolioAccountProvider)->setState(std::string("acc"));
  ASSERT_TRUE(pumpUntil(
      [&] {
        const auto s = scope->read(valuationSeriesProvider);
        // The empty series from before still counts as a value, so the wait needs points as well.
        return s.hasValue() && !s.value().points.empty();
      },
      20000));
  ASSERT_TRUE(pumpUntil([&] { return scope->read(performanceMetricsProvider).hasValue(); }, 20000));
  EXPECT_GT(scope->read(performanceMetricsProvider).value().days, 0);
  ASSERT_TRUE(pumpUntil([&] { return scope->read(netWorthHistoryProvider).hasValue(); }, 20000));
  EXPECT_EQ(scope->read(netWorthHistoryProvider).value().points.size(), wholeNetWorth);
}

TEST_F(PortfolioStateProvidersTest, BenchmarkSettingIsTrimmedAndBlankGivesNone) {
  auto sub = scope->listen(benchmarkAssetIdProvider, [](const auto&) {});
  ASSERT_TRUE(pumpUntil([&] { return scope->read(benchmarkAssetIdProvider).hasValue(); }, 5000));
  // With nothing stored the provider does deliver a value, and that value is an empty optional;
  // hasValue alone does not mean a benchmark is set.
  EXPECT_EQ(scope->read(benchmarkAssetIdProvider).value(), std::nullopt);
  const auto kv = db::appKvDao(store->db);
  waitTask(kv.write(QStringLiteral("performance.benchmark_asset_id"), QStringLiteral("  SPY ")));
  // The test does not refresh the provider after the write, so this also checks that it follows
  // changes to the stored setting. The spaces around "  SPY " must be gone.
  ASSERT_TRUE(pumpUntil([&] { return scope->read(benchmarkAssetIdProvider).value() == "SPY"; }, 5000));
  // Three spaces trim to nothing, which must clear the earlier benchmark and not leave an asset id
  // of blanks.
  waitTask(kv.write(QStringLiteral("performance.benchmark_asset_id"), QStringLiteral("   ")));
  ASSERT_TRUE(pumpUntil([&] { return !scope->read(benchmarkAssetIdProvider).value().has_value(); }, 5000));
}

}  // namespace
}  // namespace cindral::portfolio
