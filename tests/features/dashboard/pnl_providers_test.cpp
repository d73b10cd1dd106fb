// The profit-and-loss providers on a real ledger file: the calendar equals
// the stored daily valuations, and every widget's provider loads from the
// one kernel result.
#include <gtest/gtest.h>

#include <QDate>

#include "core/database/daos/daily_account_valuation_dao.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/window/window_handle.h"
#include "features/dashboard/data/current_day_provider.h"
#include "features/dashboard/data/pnl_providers.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_benchmark_sync.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::dashboard {
namespace {

using db::testing::pumpUntil;
using projection::testing::LedgerDatabase;
using projection::testing::waitTask;

// Runs the providers against a ledger filled in a temporary directory and compares their output
// with figures worked out by hand or from the stored rows. Each test writes activities, marks them
// posted, then builds a container whose day clock, database and logger are overridden. Results
// arrive asynchronously, so loaded() pumps until a provider settles before its value is read. The
// clock hands out timers that park their callback in a MonthEndClock, which lets a test cross into
// the next month with fire(). Dates hang on the real current day, so expected figures must hold
// whatever day the tests run.
QDate daysBack(int n) { return QDate::currentDate().addDays(-n); }
db::UnixTime at(const QDate& d) { return projection::testing::at(d.year(), d.month(), d.day()); }

// A clock at the last minute of this month, with one timer fired by hand.
struct MonthEndClock {
  // The providers' view of the present. It moves when fire() adds the delay, never by itself.
  QDateTime now;
  // One slot shared by the timers made for this clock: a later start() replaces what is parked
  // here, and a cancel() empties it.
  std::function<void()> pending;
  std::chrono::milliseconds delay{0};
  void fire() {
    // Time moves before the callback runs, so that code asking the clock from inside it already
    // sees the new month.
    now = now.addMSecs(delay.count());
    // The slot is emptied before the call. The callback may start the next timer, and clearing
    // afterwards would throw that one away.
    auto f = std::exchange(pending, nullptr);
    ASSERT_TRUE(f);
    f();
  }
};

// Stores the request in the clock instead of waiting. It holds a reference, so the clock has to
// outlive the timers; the tests declare it before the container for that reason.
class MonthEndTimer final : public SingleShotTimer {
 public:
  explicit MonthEndTimer(MonthEndClock& c) : c_(c) {}
  void start(std::chrono::milliseconds delay, std::function<void()> callback) override {
    c_.delay = delay;
    c_.pending = std::move(callback);
  }
  void cancel() override { c_.pending = nullptr; }

 private:
  MonthEndClock& c_;
};

// Waits for a provider to leave its loading state, up to the limit of 20000, and returns its
// value. The checks are EXPECT because gtest's ASSERT macros need a function returning void; after
// a failed wait the code still goes on to value().
template <class P>
auto loaded(ProviderContainer& scope, const P& provider) {
  EXPECT_TRUE(pumpUntil([&] { return !scope.read(provider).isLoading(); }, 20000));
  EXPECT_TRUE(scope.read(provider).hasValue());
  return scope.read(provider).value();
}

TEST(PnlProvidersTest, CalendarEqualsTheStoredValuationsDayByDay) {
  // Declared first and so destroyed last: the container and the store are gone before the
  // directory is removed.
  QTemporaryDir dir;
  auto store = std::make_unique<LedgerDatabase>(dir.path());
  store->account("acc");
  store->asset("X");
  // Cash runs 1000 - 100 + 500 - 200 - 11 = 1189, and 11 shares at the last price of 11 are worth
  // 121. That gives the net worth of 1310 checked below, against contributions of 1000 + 500 - 200
  // = 1300.
  store->activity("dep", "acc", "deposit", at(daysBack(10)), std::nullopt, {.amount = "1000"});
  store->activity("buy", "acc", "buy", at(daysBack(8)), "X", {.quantity = "10", .price = "10", .amount = "100"});
  store->activity("dep2", "acc", "deposit", at(daysBack(4)), std::nullopt, {.amount = "500"});
  store->activity("wd", "acc", "withdrawal", at(daysBack(3)), std::nullopt, {.amount = "200"});
  store->activity("buy2", "acc", "buy", at(daysBack(0)), "X", {.quantity = "1", .price = "11", .amount = "11"});
  store->quote("X", at(daysBack(8)), "10");
  store->quote("X", at(daysBack(5)), "12");
  store->quote("X", at(daysBack(2)), "11");
  // Has to follow the inserts, since the update reaches only rows that already exist.
  store->exec("UPDATE activity_records SET status = 'posted'");  // as the app writes it

  const QDate today = QDate::currentDate();
  MonthEndClock clock;
  // The real month's last day, so today's buy still belongs to the clock's current month and the
  // next month is one timer away.
  clock.now = QDateTime(QDate(today.year(), today.month(), today.daysInMonth()), QTime(23, 59, 30));
  ProviderContainer scope{std::vector<Override>{
      currentDayClockProvider.overrideWithValue(std::make_shared<const CurrentDayClock>(CurrentDayClock{
          [&clock] { return clock.now; }, [&clock] { return std::make_unique<MonthEndTimer>(clock); }})),
      db::databaseStateProvider.overrideWith([database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))}};

  const auto calendarProvider = dailyPnlCalendarDataProvider(DailyPnlCalendarRequest{});
  auto calendarSub = scope.listen(calendarProvider, [](const auto&) {});
  const DailyPnlCalendarData calendar = loaded(scope, calendarProvider);
  // The expected figures come from the table and not from the provider, so the stored rows are
  // waited for in their own right.
  ASSERT_TRUE(pumpUntil([&] { return store->count("daily_account_valuation_records") > 0; }, 20000));
  const auto rows = waitTask(db::dailyAccountValuationDao(store->db).getAll());
  ASSERT_GE(rows.size(), 10u);
  // The first row has no day before it and gives no point. This must be an ASSERT: the loop
  // indexes points by i - 1.
  ASSERT_EQ(calendar.points.size(), rows.size() - 1);
  Decimal total;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& before = rows[i - 1];
    const auto& now = rows[i];
    // The change in value with liabilities added back on both days, less money that came in, plus
    // money that went out. The deposit of 500 lifts the value by 500 and is taken off again,
    // leaving 0. The price moves remain: 10 shares from 10 to 12 give +20, then from 12 to 11 give
    // -10, hence the total of 10.
    const Decimal expected = (now.totalValueBase + now.liabilityBalanceBase) -
                             (before.totalValueBase + before.liabilityBalanceBase) - now.inflowBase + now.outflowBase;
    const DailyPnlCalendarPoint& p = calendar.points[i - 1];
    EXPECT_EQ(p.date, QDateTime::fromSecsSinceEpoch(now.date.seconds()).date()) << i;
    EXPECT_EQ(p.amount, std::optional(expected)) << i;
    total += expected;
  }
  EXPECT_EQ(total, Decimal(10));  // 10 shares up from 10 to 11; the one bought today at 11 made nothing
  EXPECT_EQ(calendar.accountCount, 1u);

  // The statistics share the calendar's aggregated series.
  const auto cache = loaded(scope, pnlSeriesCacheProvider);
  ASSERT_TRUE(cache);
  const auto statsProvider = pnlStatisticsDataProvider(PnlStatisticsRequest{});
  auto statsSub = scope.listen(statsProvider, [](const auto&) {});
  const PnlStatisticsData stats = loaded(scope, statsProvider);
  ASSERT_FALSE(stats.cumulative.empty());
  EXPECT_EQ(stats.cumulative.back().amount, std::optional(Decimal(10)));
  // Still equal to the cache read before the statistics were loaded, so loading them did not
  // replace it.
  EXPECT_EQ(scope.read(pnlSeriesCacheProvider).value(), cache);

  CumulativePnlRequest byAsset;
  auto cumulativeSub = scope.listen(cumulativePnlMetricsProvider(byAsset), [](const auto&) {});
  const CumulativePnlMetrics cumulative = loaded(scope, cumulativePnlMetricsProvider(byAsset));
  ASSERT_EQ(cumulative.groups.size(), 1u);
  EXPECT_EQ(cumulative.groups[0].key, "asset:X");
  // 11 shares at 11 are worth 121 and cost 100 + 11 = 111.
  EXPECT_EQ(cumulative.groups[0].unrealized, Decimal(10));

  auto overviewSub = scope.listen(dataOverviewMetricsProvider(DataOverviewRequest{}), [](const auto&) {});
  const DataOverviewMetrics overview = loaded(scope, dataOverviewMetricsProvider(DataOverviewRequest{}));
  EXPECT_EQ(overview.netWorth, Decimal(1310));
  EXPECT_EQ(overview.netContributions, Decimal(1300));

  // This month's buys: today's, and the first one when it fell in this month.
  const MonthlyFlowRequest flowRequest;
  auto flowSub = scope.listen(monthlyFlowMetricsProvider(flowRequest), [](const auto&) {});
  const MonthlyFlowMetrics flow = loaded(scope, monthlyFlowMetricsProvider(flowRequest));
  // Comparing month numbers is enough, because eight days cannot span a whole year.
  const bool firstBuyThisMonth = daysBack(8).month() == QDate::currentDate().month();
  EXPECT_EQ(flow.flowAmount, Decimal(firstBuyThisMonth ? 111 : 11));
  EXPECT_EQ(flow.netWorth, Decimal(1310));
  EXPECT_EQ(flow.accountCount, 1u);
  // From the first of the next month its volume starts again at zero.
  clock.fire();
  // The old month's figure may still be there on the first read, so the value is polled until it
  // turns zero.
  EXPECT_TRUE(pumpUntil([&] { return loaded(scope, monthlyFlowMetricsProvider(flowRequest)).flowAmount.isZero(); }));

  EXPECT_TRUE(static_cast<bool>(scope.read(pnlBenchmarkAssetSyncProvider)));
}

// The monthly flow reads this month's rows alone: a trade a second before
// the month's first instant stays out, one at that instant counts, and a
// trade recorded later is counted once it is written.
TEST(PnlProvidersTest, MonthlyFlowCountsTheMonthsTradesAndFollowsNewOnes) {
  QTemporaryDir dir;
  auto store = std::make_unique<LedgerDatabase>(dir.path());
  const QDateTime now = QDateTime::currentDateTime();
  // The bounds come from the same instant the clock is given below, so the two agree on the month
  // even if the real one turns during the test.
  const auto [monthStart, monthEnd] = localMonthBounds(now);
  const db::UnixTime first(monthStart.toSecsSinceEpoch());
  store->account("acc");
  store->asset("X");
  // Forty days before the month starts: it funds the buys without coming near the boundary under
  // test.
  store->activity("dep", "acc", "deposit", db::UnixTime(first.seconds() - 40 * 86400), std::nullopt, {.amount = "5000"});
  // Were this row counted, the first figure would be 107 instead of 100.
  store->activity("before", "acc", "buy", db::UnixTime(first.seconds() - 1), "X",
                  {.quantity = "1", .price = "7", .amount = "7"});
  store->activity("first", "acc", "buy", first, "X", {.quantity = "10", .price = "10", .amount = "100"});
  store->exec("UPDATE activity_records SET status = 'posted'");

  MonthEndClock clock;
  clock.now = now;
  ProviderContainer scope{std::vector<Override>{
      currentDayClockProvider.overrideWithValue(std::make_shared<const CurrentDayClock>(CurrentDayClock{
          [&clock] { return clock.now; }, [&clock] { return std::make_unique<MonthEndTimer>(clock); }})),
      db::databaseStateProvider.overrideWith([database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))}};
  const MonthlyFlowRequest request;
  auto sub = scope.listen(monthlyFlowMetricsProvider(request), [](const auto&) {});
  EXPECT_EQ(loaded(scope, monthlyFlowMetricsProvider(request)).flowAmount, Decimal(100));

  // The volume adds buys and sells: 100 + 24 = 124, where a net figure would be 76.
  store->activity("later", "acc", "sell", first, "X", {.quantity = "2", .price = "12", .amount = "24"});
  store->exec("UPDATE activity_records SET status = 'posted'");
  EXPECT_TRUE(pumpUntil(
      [&] {
        // Read directly and not through loaded(): the old value of 100 can be seen first, and a
        // read without a value just means another round.
        const auto flow = scope.read(monthlyFlowMetricsProvider(request));
        return flow.hasValue() && flow.value().flowAmount == Decimal(124);
      },
      20000));
}

}  // namespace
}  // namespace cindral::dashboard
