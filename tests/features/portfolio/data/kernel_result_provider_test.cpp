// The kernel result provider end to end through a real SQLCipher file and
// a provider container: how many computations an edit causes, which path
// each takes, what a failure records, the quote synchronisation, and the
// holdings-mode accounts in the published result.
#include <gtest/gtest.h>

#include <QDate>

#include "core/database/database_providers.h"
#include "core/database/daos/dao_fixture.h"
#include "core/fx/fx_service.h"
#include "core/logging/logging_providers.h"
#include "core/logging/root_logger.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "platform/compute/projection_coordinator.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::portfolio {
namespace {

using db::testing::pumpUntil;
using kernel::SharedKernelResult;
using projection::testing::at;
using projection::testing::LedgerDatabase;
using projection::testing::waitTask;

db::UnixTime daysAgo(int n) {
  const QDate d = QDate::currentDate().addDays(-n);
  return projection::testing::at(d.year(), d.month(), d.day());
}

class KernelResultProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RootLogger::setLevel(LogLevel::all);
    logs = RootLogger::subscribe([this](const LogRecord& r) {
      if (r.loggerName.contains(QStringLiteral("投影"))) lines.push_back(r.message.toStdString());
    });
    store = std::make_unique<LedgerDatabase>(dir.path());
    store->account("acc");
    store->asset("X");
    store->activity("dep", "acc", "deposit", daysAgo(40), std::nullopt, {.amount = "1000"});
    store->activity("buy", "acc", "buy", daysAgo(30), "X", {.quantity = "10", .price = "10", .amount = "100"});
    store->quote("X", daysAgo(30), "10");
    store->quote("X", daysAgo(5), "12");
  }
  void TearDown() override {
    subscription.close();
    scope.reset();
    store.reset();
    logs.cancel();
  }

  void open() {
    subscription.close();
    scope.reset();
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::databaseStateProvider.overrideWith(
            [database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))});
    subscription = scope->listen(kernelResultProvider, [this](const AsyncValue<SharedKernelResult>& v) {
      if (!v.isLoading()) ++published;
    });
  }
  // The timing lines logged so far.
  std::vector<std::string> timings() const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.starts_with("[投影耗时] ")) out.push_back(l);
    }
    return out;
  }
  bool logged(std::string_view prefix) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }
  // Waits for the next published value and a quiet moment after it.
  AsyncValue<SharedKernelResult> settle(std::size_t timingsBefore) {
    EXPECT_TRUE(pumpUntil([&] { return timings().size() > timingsBefore || current().hasError(); }, 20000));
    pumpUntil([] { return false; }, 300);
    EXPECT_TRUE(pumpUntil([&] { return !current().isLoading(); }, 20000));
    return current();
  }
  AsyncValue<SharedKernelResult> current() { return scope->read(kernelResultProvider); }

  QTemporaryDir dir;
  std::unique_ptr<LedgerDatabase> store;
  std::unique_ptr<ProviderContainer> scope;
  ProviderSubscription subscription;
  RootLogger::Subscription logs;
  std::vector<std::string> lines;
  int published = 0;
};

TEST_F(KernelResultProviderTest, AnEditCausesOneComputationAndARestartIsACacheHit) {
  store->exec("DELETE FROM projection_state_records");
  open();
  auto first = settle(0);
  ASSERT_TRUE(first.hasValue());
  ASSERT_GE(timings().size(), 1u);
  EXPECT_TRUE(timings()[0].starts_with("[投影耗时] full | cacheLoad=0ms execute=")) << timings()[0];
  EXPECT_TRUE(logged("[投影影响] work=full reason=no-cache markers=0"));
  EXPECT_TRUE(store->markers().empty());
  EXPECT_EQ(first.value()->accountStates().size(), 1u);

  const std::size_t before = timings().size();
  store->activity("div", "acc", "dividend", daysAgo(3), "X", {.amount = "7"});
  auto second = settle(before);
  ASSERT_TRUE(second.hasValue());
  ASSERT_EQ(timings().size(), before + 1) << timings().back();
  EXPECT_TRUE(timings().back().starts_with("[投影耗时] incremental | ")) << timings().back();
  // Shown while its write of one account goes on, which ends all the same.
  EXPECT_NE(timings().back().find(" write=behind "), std::string::npos) << timings().back();
  EXPECT_TRUE(pumpUntil([&] { return logged("[投影] 写入完成 | generation=2 write=dirty:1a/"); }, 20000));
  EXPECT_TRUE(store->markers().empty());

  // A new container on the same file: a cache hit that writes nothing.
  const auto valuations = store->valuations();
  open();
  const std::size_t restart = timings().size();
  auto third = settle(restart);
  ASSERT_TRUE(third.hasValue());
  ASSERT_EQ(timings().size(), restart + 1);
  EXPECT_TRUE(timings().back().starts_with("[投影耗时] cache-hit | cacheLoad=")) << timings().back();
  EXPECT_EQ(store->valuations(), valuations);
  EXPECT_EQ(third.value()->facts().activities.size(), 3u);
}

// The result watches a count of the activity and quote writes, not their
// lists: a quote written alone still revalues once, with the new close, and
// the computation is not started over when the FX service reloads the rates.
TEST_F(KernelResultProviderTest, AQuoteWrittenAloneRevaluesOnce) {
  open();
  ASSERT_TRUE(settle(0).hasValue());
  const std::size_t before = timings().size();
  const auto startsBefore = std::count(lines.begin(), lines.end(), "[投影] 计算开始");
  store->quote("X", daysAgo(1), "15");
  auto revalued = settle(before);
  ASSERT_TRUE(revalued.hasValue());
  ASSERT_EQ(timings().size(), before + 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[投影] 计算开始") - startsBefore, 1);
  EXPECT_TRUE(timings().back().starts_with("[投影耗时] revalue | ")) << timings().back();
  EXPECT_TRUE(store->markers().empty());
  const auto* series = revalued.value()->accountSeries().find("acc");
  ASSERT_NE(series, nullptr);
  ASSERT_FALSE(series->valuations.empty());
  // 10 units at 15 and the 900 left of the deposit.
  EXPECT_EQ(series->valuations.back().totalValueBase, Decimal(1050));
}

// A close saved again as it stood (a synchronisation fetching what it has)
// changes no number: the result shown stays the very same, nothing of the
// projection is written and the markers are consumed.
TEST_F(KernelResultProviderTest, AQuoteSavedAgainAsItStoodKeepsTheResultShown) {
  open();
  ASSERT_TRUE(settle(0).hasValue());
  const SharedKernelResult shown = current().value();
  const auto valuations = store->valuations();
  const std::size_t before = timings().size();
  store->quote("X", daysAgo(5), "12");
  ASSERT_FALSE(store->markers().empty());
  auto again = settle(before);
  ASSERT_TRUE(again.hasValue());
  ASSERT_EQ(timings().size(), before + 1);
  EXPECT_NE(timings().back().find(" unchanged=1 "), std::string::npos) << timings().back();
  EXPECT_EQ(again.value(), shown);
  EXPECT_TRUE(store->markers().empty());
  EXPECT_EQ(store->valuations(), valuations);
}

// A refold's numbers come out ahead of its write; a write that then fails
// is recorded as a failed computation is, the markers stay for the next
// one, and the next edit computes and writes again.
TEST_F(KernelResultProviderTest, ARefoldsWriteThatFailsAfterItsNumbersIsRecorded) {
  open();
  ASSERT_TRUE(settle(0).hasValue());
  store->exec("CREATE TRIGGER boom BEFORE INSERT ON lot_records BEGIN SELECT RAISE(ABORT, 'boom'); END;");
  const std::size_t before = timings().size();
  store->activity("buy2", "acc", "buy", daysAgo(2), "X", {.quantity = "1", .price = "12", .amount = "12"});
  auto shown = settle(before);
  ASSERT_TRUE(shown.hasValue());
  EXPECT_TRUE(timings().back().starts_with("[投影耗时] incremental | ")) << timings().back();
  ASSERT_TRUE(pumpUntil([&] { return logged("[投影] 写入失败 | generation="); }, 20000));
  const auto coordinator = scope->read(projectionCoordinatorProvider);
  ASSERT_TRUE(pumpUntil([&] { return coordinator->progress().phase == projection::ProjectionPhase::failed; }, 5000));
  EXPECT_NE(coordinator->progress().failure->message.find("boom"), std::string::npos);
  EXPECT_FALSE(store->markers().empty());
  EXPECT_EQ(store->count("projection_state_records", "scope = 'acc' AND failed_version = version"), 1);
  EXPECT_EQ(store->count("projection_state_records", "scope = '@cache' AND last_error LIKE '%boom%'"), 1);
  // The numbers stay on screen, and they are the edit's.
  EXPECT_EQ(current().value(), shown.value());
  EXPECT_EQ(coordinator->lastResult(), shown.value());
  EXPECT_EQ(shown.value()->facts().activities.size(), 3u);

  store->exec("DROP TRIGGER boom");
  const std::size_t again = timings().size();
  store->activity("div", "acc", "dividend", daysAgo(1), "X", {.amount = "7"});
  ASSERT_TRUE(settle(again).hasValue());
  ASSERT_TRUE(pumpUntil([&] { return logged("[投影] 写入完成 | generation="); }, 20000));
  EXPECT_TRUE(store->markers().empty());
  EXPECT_EQ(store->count("projection_state_records", "scope = '@cache' AND last_error IS NULL"), 1);
  EXPECT_EQ(store->count("lot_records", "account_id = 'acc'"), 2);
}

TEST_F(KernelResultProviderTest, AFailureOutsideTheProtectedScopeLeavesTheMarkersPending) {
  open();
  ASSERT_TRUE(settle(0).hasValue());
  // Facts only (an asset nobody holds), whose write of the "@cache" row fails.
  store->exec(
      "CREATE TRIGGER boom BEFORE UPDATE ON projection_state_records WHEN NEW.scope = '@cache' "
      "BEGIN SELECT RAISE(ABORT, 'boom'); END;"
      "CREATE TRIGGER boom2 BEFORE INSERT ON projection_state_records WHEN NEW.scope = '@cache' "
      "BEGIN SELECT RAISE(ABORT, 'boom'); END;");
  store->asset("Y");
  ASSERT_TRUE(pumpUntil([&] { return current().hasError(); }, 20000));
  EXPECT_TRUE(logged("[投影影响] work=factsOnly"));
  EXPECT_FALSE(logged("[投影] 失败"));
  EXPECT_FALSE(store->markers().empty());
  EXPECT_EQ(store->count("projection_state_records", "scope <> '@cache' AND failed_version <> 0"), 0);
}

// A never-computed ledger's numbers come out before its write ends; a
// write that then fails says so and leaves the next start to compute again.
TEST_F(KernelResultProviderTest, AFullRunsNumbersComeOutAheadOfAWriteThatFails) {
  store->exec("DELETE FROM projection_state_records;"
              "CREATE TRIGGER boom BEFORE INSERT ON lot_records BEGIN SELECT RAISE(ABORT, 'boom'); END;");
  open();
  auto first = settle(0);
  ASSERT_TRUE(first.hasValue());
  EXPECT_NE(first.value()->accountStates().find("acc"), nullptr);
  EXPECT_NE(timings().back().find(" write=behind "), std::string::npos) << timings().back();
  ASSERT_TRUE(pumpUntil([&] { return logged("[投影] 写入失败 | generation="); }, 20000));
  const auto coordinator = scope->read(projectionCoordinatorProvider);
  ASSERT_TRUE(pumpUntil([&] { return coordinator->progress().phase == projection::ProjectionPhase::failed; }, 5000));
  EXPECT_NE(coordinator->progress().failure->message.find("boom"), std::string::npos);
  EXPECT_EQ(store->count("projection_state_records", "scope = '@cache' AND last_error LIKE '%boom%'"), 1);
  EXPECT_EQ(store->count("daily_account_valuation_records"), 0);
  // The numbers stay on screen.
  EXPECT_EQ(current().value(), first.value());

  store->exec("DROP TRIGGER boom");
  open();
  const std::size_t restart = timings().size();
  ASSERT_TRUE(settle(restart).hasValue());
  EXPECT_TRUE(timings().back().starts_with("[投影耗时] full | ")) << timings().back();
  ASSERT_TRUE(pumpUntil([&] { return logged("[投影] 写入完成 | generation="); }, 20000));
  EXPECT_GT(store->count("daily_account_valuation_records"), 0);
  EXPECT_EQ(store->count("projection_state_records", "scope = '@cache' AND last_error IS NULL"), 1);
}

// The start-up step writes the ledger's pairs (an account's and an asset's
// currency, once each; not the base) before the first computation, which
// then writes no asset row and runs once.
TEST_F(KernelResultProviderTest, PairsWrittenAtStartLeaveTheFirstComputationNothingToWrite) {
  store->exec("DELETE FROM projection_state_records");
  store->account("eur", "EUR");
  store->asset("J", "JPY");
  store->asset("E", "EUR");
  waitTask(ensureLedgerFxPairs(store->db, AppLogger::named(QStringLiteral("Cindral.投影"))));
  EXPECT_EQ(store->lines("SELECT symbol FROM asset_records WHERE instrument_type = 'fx' AND deleted_at IS NULL"),
            (std::vector<std::string>{"'EUR/USD'", "'JPY/USD'"}));
  std::vector<std::set<std::string>> writes;
  auto updates = store->db->tableUpdates().listen([&](const std::set<std::string>& t) { writes.push_back(t); });
  open();
  ASSERT_TRUE(settle(0).hasValue());
  ASSERT_EQ(timings().size(), 1u);
  EXPECT_TRUE(timings()[0].starts_with("[投影耗时] full | ")) << timings()[0];
  for (const auto& tables : writes) EXPECT_FALSE(tables.contains("asset_records"));
  // Nothing more to write a second time.
  writes.clear();
  waitTask(ensureLedgerFxPairs(store->db, AppLogger::named(QStringLiteral("Cindral.投影"))));
  pumpUntil([] { return false; }, 200);
  for (const auto& tables : writes) EXPECT_FALSE(tables.contains("asset_records"));
}

// As the start-up does it: the pairs' write queued, not awaited, and the
// scope opened at once. Its readers are queued behind it: the computation
// starts once, writes no pair and is not started over by the pairs' write.
TEST_F(KernelResultProviderTest, PairsQueuedAheadOfTheFirstComputationAreNotWaitedFor) {
  store->exec("DELETE FROM projection_state_records");
  store->account("eur", "EUR");
  store->asset("J", "JPY");
  // The set-up's own writes are announced before a later job's completion.
  waitTask(store->db->run([](db::DatabaseSession&) {}));
  std::vector<std::set<std::string>> writes;
  auto updates = store->db->tableUpdates().listen([&](const std::set<std::string>& t) { writes.push_back(t); });
  std::optional<QCoro::Task<void>> pairs(ensureLedgerFxPairs(store->db, AppLogger::named(QStringLiteral("Cindral.投影"))));
  open();
  ASSERT_TRUE(settle(0).hasValue());
  waitTask(std::move(*pairs));
  ASSERT_EQ(timings().size(), 1u);
  EXPECT_TRUE(timings()[0].starts_with("[投影耗时] full | ")) << timings()[0];
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("[投影] 计算开始")), 1);
  EXPECT_EQ(std::count_if(writes.begin(), writes.end(), [](const auto& t) { return t.contains("asset_records"); }), 1);
  EXPECT_EQ(store->lines("SELECT symbol FROM asset_records WHERE instrument_type = 'fx' AND deleted_at IS NULL"),
            (std::vector<std::string>{"'EUR/USD'", "'JPY/USD'"}));
}

TEST_F(KernelResultProviderTest, WhileQuotesSyncTheLastResultOrTheCacheServes) {
  open();
  auto first = settle(0);
  ASSERT_TRUE(first.hasValue());
  scope->notifier(quotes::syncInProgressProvider)->setState(true);
  ASSERT_TRUE(pumpUntil([&] { return logged("[投影] 行情同步中，复用上一次投影结果"); }, 5000));
  ASSERT_TRUE(pumpUntil([&] { return current().hasValue() && !current().isLoading(); }, 5000));
  EXPECT_EQ(current().value(), first.value());

  // A new container during the synchronisation: the persisted projection,
  // nothing written, the markers untouched.
  store->quote("X", daysAgo(1), "13");
  const auto markers = store->markers();
  ASSERT_FALSE(markers.empty());
  open();
  scope->notifier(quotes::syncInProgressProvider)->setState(true);
  ASSERT_TRUE(pumpUntil([&] { return logged("[投影] 行情同步中，已从持久化缓存恢复投影"); }, 5000));
  ASSERT_TRUE(pumpUntil([&] { return current().hasValue(); }, 5000));
  EXPECT_EQ(store->markers(), markers);
  // When it ends, the quote markers lead to a revaluation.
  const std::size_t before = timings().size();
  scope->notifier(quotes::syncInProgressProvider)->setState(false);
  ASSERT_TRUE(settle(before).hasValue());
  EXPECT_TRUE(timings().back().starts_with("[投影耗时] revalue | ")) << timings().back();
  EXPECT_TRUE(store->markers().empty());
}

TEST_F(KernelResultProviderTest, WithoutAnyProjectionASyncIsWaitedFor) {
  scope = std::make_unique<ProviderContainer>(std::vector<Override>{
      db::databaseStateProvider.overrideWith(
          [database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))});
  scope->notifier(quotes::syncInProgressProvider)->setState(true);
  subscription = scope->listen(kernelResultProvider, [](const AsyncValue<SharedKernelResult>&) {});
  ASSERT_TRUE(pumpUntil([&] { return logged("[投影] 行情同步中，无可用投影缓存，等待同步结束"); }, 5000));
  pumpUntil([] { return false; }, 200);
  EXPECT_TRUE(timings().empty());
  scope->notifier(quotes::syncInProgressProvider)->setState(false);
  ASSERT_TRUE(settle(0).hasValue());
  EXPECT_TRUE(timings().back().starts_with("[投影耗时] full | ")) << timings().back();
}

TEST_F(KernelResultProviderTest, AHoldingsModeAccountAppearsWithItsFlows) {
  store->account("hold");
  store->exec(
      "UPDATE account_records SET tracking_mode = 'holdings' WHERE id = 'hold';"
      "INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, created_at) VALUES "
      "('s1', 'hold', " + std::to_string(daysAgo(20).seconds()) + ", 1), ('s2', 'hold', " +
      std::to_string(daysAgo(4).seconds()) + ", 1);"
      "INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency) VALUES "
      "('p1', 's1', 'X', '2', 'USD'), ('p2', 's2', 'X', '5', 'USD');");
  open();
  auto result = settle(0);
  ASSERT_TRUE(result.hasValue());
  EXPECT_TRUE(logged("[投影影响] work=full reason=all-or-no-cache"));
  const auto* series = result.value()->accountSeries().find("hold");
  ASSERT_NE(series, nullptr);
  bool inflow = false;
  for (const auto& v : series->valuations) {
    if (v.flow.source == kernel::FlowSource::netContributionFallback && v.flow.inflowBase() == Decimal(36)) inflow = true;
  }
  EXPECT_TRUE(inflow);
  EXPECT_NE(result.value()->accountStates().find("hold"), nullptr);
  EXPECT_NE(result.value()->accountStates().find("acc"), nullptr);
}

TEST(QuoteSyncProjectionPause, SuspendsAndResumesTheCoordinator) {
  ProviderContainer scope{{quoteSyncProjectionPauseOverride(),
                           appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))}};
  const quotes::ProjectionPause pause = scope.read(quotes::quoteSyncProjectionPauseProvider);
  const auto coordinator = scope.read(projectionCoordinatorProvider);
  pause.suspend();
  EXPECT_TRUE(coordinator->isSuspended());
  pause.resume();
  EXPECT_FALSE(coordinator->isSuspended());
}

TEST(FxEnsurePair, ALivePairWritesNothing) {
  QTemporaryDir dir;
  LedgerDatabase store(dir.path());
  std::vector<std::set<std::string>> writes;
  auto updates = store.db->tableUpdates().listen([&](const std::set<std::string>& t) { writes.push_back(t); });
  auto first = std::make_shared<FxService>(store.db, std::vector<ExchangeRate>{});
  ASSERT_TRUE(waitTask(first->ensurePair("EUR", "USD")).has_value());
  pumpUntil([&] { return !writes.empty(); }, 2000);
  const std::size_t before = writes.size();
  auto second = std::make_shared<FxService>(store.db, std::vector<ExchangeRate>{});
  ASSERT_TRUE(waitTask(second->ensurePair("EUR", "USD")).has_value());
  pumpUntil([] { return false; }, 200);
  for (std::size_t i = before; i < writes.size(); ++i) EXPECT_FALSE(writes[i].contains("asset_records"));
}

}  // namespace
}  // namespace cindral::portfolio
