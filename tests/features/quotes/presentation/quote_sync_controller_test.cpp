// End to end, offscreen: assets and a position in a real database file, a
// loopback server serving Yahoo history, runs of the quote sync controller,
// then the stored quotes, state rows, report and projection markers read
// back, the markers planned through the projection's quote-only path.

#include <gtest/gtest.h>

#include "core/database/daos/dao_fixture.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/quote_dao.h"
#include "core/database/daos/quote_sync_state_dao.h"
#include "core/database/database_providers.h"
#include "core/database/tables/projection_state_records.h"
#include "core/market_data/market_data_providers.h"
#include "core/market_data/market_data_test_support.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "portfolio/domain/projection/projection_plan.h"

namespace cindral::quotes {
namespace {

using cindral::testing::ScriptedReply;
using cindral::testing::TestHttpServer;
using db::testing::DaoTest;
using db::testing::pumpUntil;
using db::testing::waitTask;

// A Yahoo chart answer with closes on the three days before today.
QByteArray chart(const char* symbol) {
  // The dates are relative to the current UTC day, so the answer always falls inside the window of
  // a fresh run.
  const QDate today = QDateTime::currentDateTimeUtc().date();
  QStringList stamps, closes;
  // Runs from the oldest day to the newest, giving closes of 103, 102 and 101.
  for (int back = 3; back >= 1; --back) {
    stamps << QString::number(QDateTime(today.addDays(-back), QTime(14, 30), Qt::UTC).toSecsSinceEpoch());
    closes << QString::number(100 + back);
  }
  return QStringLiteral(R"({"chart":{"error":null,"result":[{"meta":{"currency":"USD","symbol":"%1"},)"
                        R"("timestamp":[%2],"indicators":{"quote":[{"close":[%3]}]}}]}})")
      .arg(QLatin1String(symbol), stamps.join(u','), closes.join(u','))
      .toUtf8();
}

class QuoteSyncControllerTest : public DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    // Every other path answers 404. That is still an answer from a server, unlike the closed
    // connections the launch test switches to.
    server.handleOthers([](const cindral::testing::RecordedRequest&) { return ScriptedReply::json(404, "{}"); });
    server.handle(QStringLiteral("/v8/finance/chart/AAPL"),
                  [](const cindral::testing::RecordedRequest&) { return ScriptedReply::json(200, chart("AAPL")); });
    // The callbacks hold their own share of the log, so it stays alive for as long as they do,
    // independent of the fixture.
    auto events = events_;
    ProjectionPause pause{[events] { events->push_back("suspend"); }, [events] { events->push_back("resume"); }};
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::databaseStateProvider.overrideWith([database = db] { return std::make_shared<db::DatabaseState>(database); }),
        market_data::marketDataEndpointsProvider.overrideWithValue(market_data::testing::loopbackEndpoints(server)),
        quoteSyncProjectionPauseProvider.overrideWithValue(pause)});

    auto aapl = asset("a1", "AAPL");
    // Only this asset asks for market prices; the one below keeps the fixture's default mode and
    // ends up skipped.
    aapl.quoteMode = "market";
    auto manual = asset("m1", "PRIVATE");
    // A posted buy of 10 two days ago gives the account an open position in the asset, which makes
    // it the holder used when the markers are planned.
    auto buy = activity("b1", "acct", QDateTime::currentDateTimeUtc().addDays(-2).toSecsSinceEpoch());
    buy.type = "buy";
    buy.status = "posted";
    buy.assetId = "a1";
    buy.quantity = Decimal::parse("10");
    run([aapl, manual, buy](db::DatabaseSession& s) {
      s.insert(db::AccountRecordsTable(), account("acct"));
      s.insert(db::AssetRecordsTable(), aapl);
      s.insert(db::AssetRecordsTable(), manual);
      s.insert(db::ActivityRecordsTable(), buy);
      // Only what the sync writes is to be planned.
      s.connection().exec("DELETE FROM projection_state_records");
    });
  }
  // The container goes first, because its providers hold the database that the base class takes
  // down next.
  void TearDown() override {
    scope.reset();
    DaoTest::TearDown();
  }
  std::shared_ptr<QuoteSyncController> controller() { return scope->read(quoteSyncControllerProvider); }
  std::vector<std::string> events() const { return *events_; }

  TestHttpServer server;
  std::unique_ptr<ProviderContainer> scope;

 private:
  std::shared_ptr<std::vector<std::string>> events_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(QuoteSyncControllerTest, OneRunStoresQuotesStateAndReportAndThePortfolioRevaluesFromQuotesOnly) {
  std::vector<QuoteSyncProgress> progress;
  // The subscription is kept in a variable so that it lasts through the run. The empty value,
  // which means no progress yet, is left out of the record.
  auto sub = scope->listen(syncProgressProvider, [&](const std::optional<QuoteSyncProgress>& p) {
    if (p) progress.push_back(*p);
  });
  std::vector<bool> inProgress;
  auto busy = scope->listen(syncInProgressProvider, [&](bool v) { inProgress.push_back(v); });

  const SyncSummary summary = waitTask(controller()->sync());
  ASSERT_EQ(summary.results.size(), 2u);
  // On a mismatch the provider's own error is printed, which tells a network or parsing problem
  // from a counting one.
  EXPECT_EQ(summary.synced(), 1) << (summary.failures().empty() ? std::string()
                                                                  : summary.failures()[0].error->toStdString());
  EXPECT_EQ(summary.skipped(), 1);
  EXPECT_EQ(summary.quotesSynced, 3);

  // Quotes and state row.
  const auto quotes = waitTask(db::quoteDao(db).getForAsset("a1"));
  ASSERT_EQ(quotes.size(), 3u);
  // The oldest of the three served days; its close is 100 + 3 = 103.
  const QDate first = QDateTime::currentDateTimeUtc().date().addDays(-3);
  // The id is built from asset, day and provider, so fetching the same day again leads to the same
  // id.
  EXPECT_EQ(quotes[0].id, "a1_" + first.toString(QStringLiteral("yyyyMMdd")).toStdString() + "_YAHOO");
  EXPECT_EQ(quotes[0].close, Decimal::parse("103"));
  const auto state = waitTask(db::quoteSyncStateDao(db).getByAssetId("a1"));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->dataSource, "YAHOO");
  EXPECT_TRUE(state->lastSyncedAt);

  // Report, stored and readable through its provider.
  const auto text = waitTask(db::appKvDao(db).read(kQuoteLastReportKey));
  ASSERT_TRUE(text);
  // Read back with the same lenient reader the application uses, so this covers the stored text as
  // well as the counters.
  const auto report = SyncReport::fromJson(*text);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->synced, 1);
  EXPECT_EQ(report->skipped, 1);
  EXPECT_EQ(report->quotesSynced, 3);
  ASSERT_EQ(report->items.size(), 2u);
  // The provider must deliver the stored report too, not just the summary kept in memory from this
  // run.
  const auto fromProvider = waitTask(scope->future(lastSyncReportProvider));
  ASSERT_TRUE(fromProvider);
  EXPECT_EQ(fromProvider->quotesSynced, 3);
  EXPECT_EQ(scope->read(lastSyncSummaryProvider), summary);
  EXPECT_EQ(scope->read(providerHealthProvider).size(), 4u);

  // Phases, flags and the projection pause around the run.
  ASSERT_GE(progress.size(), 3u);
  // A run opens with the probing phase and closes with completed; at least one syncing step has to
  // lie between.
  EXPECT_EQ(progress.front().phase, SyncPhase::probing);
  EXPECT_EQ(progress.back().phase, SyncPhase::completed);
  // The total counts the skipped asset as well, so one success out of two is a finished run.
  EXPECT_EQ(progress.back().total, 2);
  EXPECT_EQ(progress.back().succeeded, 1);
  EXPECT_FALSE(progress.back().currentSymbol);
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](const auto& p) { return p.phase == SyncPhase::syncing; }));
  // Only changes are recorded: the flag goes up once and comes down once, without flickering
  // between assets.
  EXPECT_EQ(inProgress, (std::vector<bool>{true, false}));
  EXPECT_EQ(events(), (std::vector<std::string>{"suspend", "resume"}));

  // The quote writes left quote markers only: with a cached projection the
  // holder's portfolio is revalued, not refolded.
  const auto rows = run([](db::DatabaseSession& s) { return s.select(db::ProjectionStateRecordsTable()); });
  // Turns the stored rows into the planner's own marker type, whose start is a calendar date while
  // the row holds seconds.
  std::vector<projection::ProjectionMarker> markers;
  for (const auto& r : rows) {
    const QDate d = QDateTime::fromSecsSinceEpoch(r.dirtyFrom.value_or(db::UnixTime()).seconds()).date();
    markers.push_back({r.scope, kernel::KernelDate::fromCivil(d.year(), d.month(), d.day()), r.version});
  }
  ASSERT_FALSE(markers.empty());
  // The map says that acct holds a1; it links a marker on the asset's quotes to the portfolio that
  // has to be revalued.
  const auto plan = projection::planProjectionFromMarkers({"acct"}, true, true, {{"a1", {"acct"}}}, markers);
  EXPECT_EQ(plan.work, projection::ProjectionWork::revalue) << plan.reason;
  EXPECT_EQ(plan.assets, std::vector<std::string>{"a1"});
}

// Both runs are started from one thread without waiting for the first, as when a user asks for a
// sync while another is under way.
TEST_F(QuoteSyncControllerTest, OverlappingRunsTakeTurnsSoTheProjectionResumesOnceBothAreDone) {
  auto c = controller();
  std::optional<SyncSummary> firstRun, secondRun;
  // The lambdas need names: a coroutine reads its captures from the lambda object, which must
  // therefore outlive the run. The list of ids is captured by reference and has to live as long.
  auto one = [&]() -> QCoro::Task<void> { firstRun = co_await c->sync(); };
  const std::vector<std::string> ids{"a1"};
  auto two = [&]() -> QCoro::Task<void> { secondRun = co_await c->sync(ids); };
  // A QCoro task starts running when it is called, so the first run is already under way when the
  // second is requested.
  auto t1 = one();
  auto t2 = two();
  ASSERT_TRUE(pumpUntil([&] { return firstRun && secondRun; }, 10'000));
  // Strict pairs show the runs did not overlap; two nested runs would log suspend twice in a row.
  EXPECT_EQ(events(), (std::vector<std::string>{"suspend", "resume", "suspend", "resume"}));
  // The second did not meet the first's asset in flight: it ran after it.
  ASSERT_EQ(secondRun->results.size(), 1u);
  EXPECT_TRUE(secondRun->results[0].isSynced());
  EXPECT_FALSE(scope->read(syncInProgressProvider));
}

TEST_F(QuoteSyncControllerTest, AFailedRunPublishesFailedAndStillResumes) {
  // A database that is gone fails the service's first read.
  waitTask(db->close());
  // The error must reach the caller and not just the progress state, so both are checked.
  EXPECT_ANY_THROW(waitTask(controller()->sync()));
  const auto p = scope->read(syncProgressProvider);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->phase, SyncPhase::failed);
  EXPECT_TRUE(p->error);
  EXPECT_TRUE(p->finishedAt);
  // The pause has to end on the error path as well, or the projection would stay suspended after a
  // failed run.
  EXPECT_EQ(events(), (std::vector<std::string>{"suspend", "resume"}));
  EXPECT_FALSE(scope->read(syncInProgressProvider));
  db.reset();
}

TEST_F(QuoteSyncControllerTest, ALaunchRunGivesUpWhenNoProviderIsReachable) {
  // Connections are dropped without any reply, so the probes find no provider reachable. Both
  // handlers are replaced, because the one for AAPL would still answer.
  server.handleOthers([](const cindral::testing::RecordedRequest&) { return ScriptedReply::closeWithoutStatus(); });
  server.handle(QStringLiteral("/v8/finance/chart/AAPL"),
                [](const cindral::testing::RecordedRequest&) { return ScriptedReply::closeWithoutStatus(); });
  // Caught by hand so that the error type can be checked; a run that ends without throwing is
  // reported as a failure in the body.
  try {
    // No list of ids means all assets. The trigger is what makes this run give up early, as the
    // manual run further down shows.
    waitTask(controller()->sync(std::nullopt, SyncMode::incremental, QuoteSyncTrigger::launch));
    ADD_FAILURE() << "the launch run did not give up";
  } catch (const market_data::MarketDataException& e) {
    EXPECT_EQ(e.type(), market_data::MarketDataErrorType::noProvidersAvailable);
  }
  const auto p = scope->read(syncProgressProvider);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->phase, SyncPhase::failed);
  ASSERT_TRUE(p->error);
  // Only a part of the message is compared, so the text around it may change.
  EXPECT_TRUE(p->error->contains(u"no quote provider is reachable")) << p->error->toStdString();
  EXPECT_EQ(events(), (std::vector<std::string>{"suspend", "resume"}));
  EXPECT_FALSE(scope->read(syncInProgressProvider));
  // No asset was tried: no bookkeeping row counts a failure.
  EXPECT_TRUE(waitTask(db::quoteSyncStateDao(db).getAll()).empty());

  // Asked for by the user, the same run still tries every asset.
  const SyncSummary summary = waitTask(controller()->sync());
  ASSERT_EQ(summary.results.size(), 2u);
  // The market asset fails against the dead server, while the manual one is again skipped and not
  // counted as a failure.
  EXPECT_EQ(summary.failed(), 1);
}

TEST(QuoteSyncPending, CountsMarketAssetsAwaitingTheirFirstSync) {
  // Sets only the three fields chosen per asset: id, symbol and quote mode.
  auto a = [](const char* id, const char* symbol, const char* mode) {
    db::AssetRecord r;
    r.id = id;
    r.symbol = symbol;
    r.quoteMode = mode;
    return r;
  };
  auto st = [](const char* id, bool synced, std::int64_t errors) {
    db::QuoteSyncStateRecord r;
    r.assetId = id;
    // The time itself does not matter here; what counts is whether one is set.
    if (synced) r.lastSyncedAt = db::UnixTime(5);
    r.errorCount = errors;
    return r;
  };
  // Four of the six drop out: the first is already synced, the second has failed once and so was
  // tried, the third is a cash symbol despite its market mode, and the fourth is priced by hand.
  const std::vector<db::AssetRecord> assets{a("1", "AAPL", "market"), a("2", "MSFT", "market"),
                                            a("3", "$CASH-USD", "market"), a("4", "FUND", "manual"),
                                            a("5", "TSLA", "market"), a("6", "NEW", "market")};
  const std::vector<db::QuoteSyncStateRecord> states{st("1", true, 0), st("2", false, 1), st("5", false, 0)};
  EXPECT_EQ(countPendingQuoteSyncs(assets, states).count, 2);  // TSLA (row, never tried) and NEW (no row)
}

}  // namespace
}  // namespace cindral::quotes
