// The quote sync service over a real database file and scripted providers:
// skips, written rows and their ids, the bookkeeping rows and error counts.

#include <gtest/gtest.h>

#include "core/database/daos/dao_fixture.h"
#include "core/database/daos/quote_dao.h"
#include "core/database/daos/quote_sync_state_dao.h"
#include "core/market_data/market_data_test_support.h"
#include "features/quotes/data/quote_sync_service.h"

namespace cindral::quotes {
namespace {

using db::testing::DaoTest;
using market_data::MarketDataErrorType;
using market_data::MarketDataException;
using market_data::MarketQuote;
using market_data::testing::FakeProvider;
using market_data::testing::waitTask;

// Runs whole syncs against a test database, with four fake providers behind a real market data
// client, and reads back the summary, the quote rows and the state rows. A test adds assets, sets
// earlier error counts where they matter, scripts what a provider's history returns or throws, and
// then calls sync(). The state row carries the error count and the source from one run to the
// next, so the order of the runs within a test matters. The last test needs no database: it checks
// how activities decide whether a position is still open.
const QDateTime kNow(QDate(2024, 3, 20), QTime(12, 0), Qt::UTC);

// The default hour is 16, so a stored day at midnight shows that the time was cut off.
MarketQuote q(const char* provider, QDate day, const char* close, int hour = 16) {
  MarketQuote m = market_data::testing::quote(QString::fromLatin1(provider), close, QStringLiteral("USD"),
                                              QDateTime(day, QTime(hour, 0), Qt::UTC));
  return m;
}

// The fakes are held here and by the client alike, so a script assigned to one after SetUp still
// takes effect in the next sync.
class QuoteSyncServiceTest : public DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    yahoo = std::make_shared<FakeProvider>(market_data::yahooTraits());
    tencent = std::make_shared<FakeProvider>(market_data::tencentTraits());
    sina = std::make_shared<FakeProvider>(market_data::sinaTraits());
    feed = std::make_shared<FakeProvider>(market_data::currencyApiTraits());
    client = std::make_shared<market_data::MarketDataClient>(
        market_data::ProviderPriorities{}, std::nullopt,
        std::vector<market_data::MarketDataProviderPtr>{yahoo, tencent, sina, feed});
    // A fixed clock makes the timestamps written by a sync comparable to kNow.
    service = std::make_unique<QuoteSyncService>(db, client, AppLogger::named(QStringLiteral("Cindral.行情")),
                                                 [] { return kNow; });
  }

  void addAsset(const std::string& id, const std::string& symbol, const std::string& mode = "market") {
    auto a = asset(id, symbol);
    a.quoteMode = mode;
    run([a](db::DatabaseSession& s) { s.insert(db::AssetRecordsTable(), a); });
  }
  // Inserts or replaces the state row, so it can prepare an asset that has never been synced. The
  // source is written too: leaving it out stores an empty one.
  void setErrors(const std::string& id, std::int64_t count, const std::string& source = "") {
    auto st = db::QuoteSyncStateRecordsCompanion::insert(id, db::UnixTime(1), db::UnixTime(1));
    st.errorCount = count;
    st.dataSource = source;
    run([st](db::DatabaseSession& s) { s.insertOrUpdate(db::QuoteSyncStateRecordsTable(), st); });
  }
  std::optional<db::QuoteSyncStateRecord> state(const std::string& id) {
    return waitTask(db::quoteSyncStateDao(db).getByAssetId(id));
  }
  SyncSummary sync(std::optional<std::vector<std::string>> ids = std::nullopt, SyncCallbacks callbacks = {}) {
    return waitTask(service->sync(std::move(ids), SyncMode::incremental, std::move(callbacks)));
  }
  // Returns a reference into the summary, so the summary must be kept in a variable for as long as
  // the result is used.
  const AssetSyncResult& resultOf(const SyncSummary& s, const char* symbol) {
    for (const auto& r : s.results) {
      if (r.symbol == QLatin1String(symbol)) return r;
    }
    // ADD_FAILURE does not end the test, so something that outlives the call has to be returned;
    // the static empty result serves for that.
    static AssetSyncResult none;
    ADD_FAILURE() << "no result for " << symbol;
    return none;
  }

  std::shared_ptr<FakeProvider> yahoo, tencent, sina, feed;
  std::shared_ptr<market_data::MarketDataClient> client;
  std::unique_ptr<QuoteSyncService> service;
};

TEST_F(QuoteSyncServiceTest, WritesQuotesAndStateRowsAndSkipsWhatItMust) {
  addAsset("a1", "AAPL");
  addAsset("c1", " $cash-usd ");
  addAsset("m1", "FUND1", "manual");
  addAsset("e10", "BROKE");
  addAsset("e9", "SHAKY");
  setErrors("e10", 10);
  setErrors("e9", 9);
  // Two quotes of 1 March: the later one in the answer wins.
  yahoo->history = [](const market_data::ResolvedInstrument&) {
    return std::vector<MarketQuote>{q("YAHOO", QDate(2024, 3, 1), "10.5"), q("YAHOO", QDate(2024, 3, 1), "10.75", 20),
                                    q("YAHOO", QDate(2024, 3, 4), "11")};
  };
  std::vector<int> totals;
  std::vector<std::pair<QString, QString>> starts;
  std::vector<int> finished;
  SyncCallbacks cb;
  cb.onTotal = [&](int n) { totals.push_back(n); };
  cb.onAssetStart = [&](const QString& s, const QString& p) { starts.emplace_back(s, p); };
  cb.onResult = [&](const AssetSyncResult&, int done, int n) {
    finished.push_back(done);
    // The total includes assets that will be skipped, and each skip is reported as a result too,
    // so the done count reaches 5.
    EXPECT_EQ(n, 5);
  };
  const SyncSummary summary = sync(std::nullopt, cb);

  EXPECT_EQ(totals, std::vector<int>{5});
  EXPECT_EQ(finished, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(summary.synced(), 2);
  EXPECT_EQ(summary.skipped(), 3);
  // AAPL and SHAKY each receive three quotes for two days, so 2 × 2 = 4 rows are written.
  EXPECT_EQ(summary.quotesSynced, 4);  // rows written, not quotes received
  EXPECT_EQ(resultOf(summary, " $cash-usd ").skipReason, SyncSkipReason::cashPlaceholder);
  EXPECT_EQ(resultOf(summary, "FUND1").skipReason, SyncSkipReason::manualPricing);
  EXPECT_EQ(resultOf(summary, "BROKE").skipReason, SyncSkipReason::tooManyErrors);
  const AssetSyncResult& aapl = resultOf(summary, "AAPL");
  EXPECT_EQ(aapl.quotes, 2);
  EXPECT_EQ(aapl.provider, "YAHOO");
  EXPECT_EQ(aapl.firstDay, QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(aapl.lastDay, QDateTime(QDate(2024, 3, 4), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(aapl.lastClose, Decimal::parse("11"));
  EXPECT_EQ(aapl.currency, "USD");
  // Only the two assets that are really fetched announce a start; the three skipped ones go
  // straight to their result.
  EXPECT_EQ(starts.size(), 2u);

  const auto rows = waitTask(db::quoteDao(db).getForAsset("a1"));
  ASSERT_EQ(rows.size(), 2u);
  // The id is made of asset, day and source, so the same three give the same id again.
  EXPECT_EQ(rows[0].id, "a1_20240301_YAHOO");
  EXPECT_EQ(rows[0].close, Decimal::parse("10.75"));
  // The quotes came at 16:00 and 20:00, but the row is stored under midnight UTC of their day.
  EXPECT_EQ(rows[0].day, db::UnixTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch()));
  EXPECT_EQ(rows[0].source, "YAHOO");
  EXPECT_EQ(rows[0].createdAt, db::UnixTime(kNow.toSecsSinceEpoch()));
  EXPECT_EQ(rows[1].id, "a1_20240304_YAHOO");

  const auto st = state("a1");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->dataSource, "YAHOO");
  EXPECT_EQ(st->errorCount, 0);
  EXPECT_EQ(st->syncPriority, 80);
  EXPECT_TRUE(st->lastSyncedAt);
  EXPECT_EQ(state("e9")->errorCount, 0);  // nine failures: still tried, and the success resets it
  // A skip leaves the count as it was, so automatic runs keep passing this asset over until an
  // explicit one succeeds.
  EXPECT_EQ(state("e10")->errorCount, 10);
  // Cash and manually priced assets are skipped without a state row being created.
  EXPECT_FALSE(state("c1"));
  EXPECT_FALSE(state("m1"));
  // The in-flight mark has to be gone after the run.
  EXPECT_FALSE(service->isInFlight("a1"));
}

// Three runs on one asset, each building on the state the last one left: skipped at 10 errors,
// tried on request and failed, then healed.
TEST_F(QuoteSyncServiceTest, FailuresCountAndAnExplicitRunTriesOnceMore) {
  addAsset("a1", "AAPL");
  setErrors("a1", 10, "YAHOO");
  // Every provider fails.
  SyncSummary automatic = sync();
  EXPECT_EQ(resultOf(automatic, "AAPL").skipReason, SyncSkipReason::tooManyErrors);
  // The skip happens before any request, so the provider was never asked for this symbol.
  EXPECT_TRUE(yahoo->historySymbols.empty());

  SyncSummary explicitRun = sync(std::vector<std::string>{"a1"});
  const AssetSyncResult& r = resultOf(explicitRun, "AAPL");
  ASSERT_TRUE(r.isFailed());
  EXPECT_TRUE(r.error->startsWith(QStringLiteral("MarketDataException(")));
  auto st = state("a1");
  // Naming the asset gets past the limit of 10, but the failure still counts: 10 + 1 = 11. The
  // source on record is kept.
  EXPECT_EQ(st->errorCount, 11);
  EXPECT_EQ(QString::fromStdString(st->lastError.value_or("")), *r.error);
  EXPECT_EQ(st->dataSource, "YAHOO");

  yahoo->history = [](const market_data::ResolvedInstrument&) {
    return std::vector<MarketQuote>{q("YAHOO", QDate(2024, 3, 18), "12")};
  };
  // An unknown id is dropped without a result and a repeated one is synced once, so three ids give
  // one result. Success then clears both the count and the last error.
  SyncSummary healed = sync(std::vector<std::string>{"a1", "missing", "a1"});
  ASSERT_EQ(healed.results.size(), 1u);
  EXPECT_TRUE(healed.results[0].isSynced());
  EXPECT_EQ(state("a1")->errorCount, 0);
  EXPECT_FALSE(state("a1")->lastError);
}

// YAHOO is on record but throws, and SINA answers in its place. The state row must follow the
// source that delivered, not the one it held before.
TEST_F(QuoteSyncServiceTest, TheFirstQuotesSourceBecomesTheAssetsSource) {
  addAsset("a1", "AAPL");
  setErrors("a1", 0, "YAHOO");
  // Quotes of YAHOO and of SINA stored; the bounds follow the source in use.
  run([](db::DatabaseSession& s) {
    s.insert(db::QuoteRecordsTable(), quote("y", "a1", 1'600'000'000, "1", "YAHOO"));
  });
  yahoo->history = [](const market_data::ResolvedInstrument&) -> std::vector<MarketQuote> {
    throw MarketDataException(MarketDataErrorType::providerError, QStringLiteral("YAHOO"), QStringLiteral("down"));
  };
  sina->history = [](const market_data::ResolvedInstrument&) {
    return std::vector<MarketQuote>{q("SINA", QDate(2024, 3, 18), "12")};
  };
  const SyncSummary s = sync();
  ASSERT_TRUE(s.results[0].isSynced()) << s.results[0].error.value_or(QString()).toStdString();
  EXPECT_EQ(s.results[0].provider, "SINA");
  EXPECT_EQ(state("a1")->dataSource, "SINA");
  EXPECT_TRUE(waitTask(db::quoteDao(db).findByAssetDaySource(
      "a1", db::UnixTime(QDateTime(QDate(2024, 3, 18), QTime(0, 0), Qt::UTC).toSecsSinceEpoch()), "SINA")));
}

TEST_F(QuoteSyncServiceTest, AnEmptyListSyncsNothingAndAnEmptyAnswerIsASkip) {
  addAsset("a1", "AAPL");
  std::vector<int> totals;
  SyncCallbacks cb;
  cb.onTotal = [&](int n) { totals.push_back(n); };
  // An empty list means no assets, while leaving the list out means all of them. The total is
  // still reported, as 0.
  EXPECT_TRUE(sync(std::vector<std::string>{}, cb).results.empty());
  EXPECT_EQ(totals, std::vector<int>{0});

  yahoo->history = [](const market_data::ResolvedInstrument&) { return std::vector<MarketQuote>{}; };
  const SyncSummary s = sync();
  ASSERT_EQ(s.results.size(), 1u);
  // An empty answer from the registry either skips or fails, never writes.
  EXPECT_FALSE(s.results[0].isSynced());
  EXPECT_EQ(count("quote_records"), 0);
}

// The result pairs whether the position is open with the date it closed, if it did. With no
// activities it counts as open, so an asset without any is not taken for sold. Buying 10 and
// selling 10 leaves 0 and closes it at the sale's date, 200.
TEST(QuoteSyncPosition, PostedQuantitiesSplitsAndTheClosingDate) {
  // A null quantity leaves the field unset, as for the split, which works through its ratio, and
  // the dividend, which moves no units.
  auto act = [](const char* type, const char* qty, std::int64_t date, const char* status = "posted") {
    db::ActivityRecord a;
    a.type = type;
    a.status = status;
    if (qty) a.quantity = Decimal::parse(qty);
    a.activityDate = db::UnixTime(date);
    return a;
  };
  EXPECT_EQ(QuoteSyncService::positionState({}), (PositionState{true, std::nullopt}));
  EXPECT_EQ(QuoteSyncService::positionState({act("buy", "10", 100), act("sell", "10", 200)}),
            (PositionState{false, QDateTime::fromSecsSinceEpoch(200)}));
  // The split doubles the 5 left, so selling 10 closes the position; the
  // pending sale does not count but neither does it move the date.
  auto split = act("split", nullptr, 150);
  split.splitRatio = Decimal::parse("2");
  EXPECT_EQ(QuoteSyncService::positionState({act("buy", "10", 100), act("sell", "5", 120), split,
                                             act("transfer_out", "10", 300), act("sell", "1", 400, "pending")}),
            (PositionState{false, QDateTime::fromSecsSinceEpoch(300)}));
  // Transfers count like trades: the 3 units received stay held, and the dividend at 500 changes
  // neither the quantity nor the date.
  EXPECT_EQ(QuoteSyncService::positionState({act("transfer_in", "3", 100), act("dividend", nullptr, 500)}),
            (PositionState{true, std::nullopt}));
}

}  // namespace
}  // namespace cindral::quotes
