// The driver's dispatch on a database file: what each state of the cache
// and the markers plans, which path runs, what it writes and logs.
#include <gtest/gtest.h>

#include <future>
#include <string_view>
#include <unordered_set>

#include "features/portfolio/data/facts_patch_service.h"
#include "features/portfolio/data/holdings_service.h"
#include "features/portfolio/data/kernel_input_mapper.h"
#include "features/portfolio/data/projection_driver.h"
#include "features/portfolio/domain/kernel_result_diff.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "platform/compute/kernel_executor.h"
#include "platform/compute/projection_coordinator.h"
#include "portfolio/data/projection_repository.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::portfolio {
namespace {

using projection::testing::at;
using projection::testing::day;
using projection::testing::LedgerDatabase;
using projection::testing::waitTask;

class ProjectionDriverTest : public ::testing::Test {
 public:
  void SetUp() override {
    store = std::make_unique<LedgerDatabase>(dir.path());
    projection::testing::fillSmallLedger(*store);
  }

  // One computation as of the day; the log lines go to `lines`.
  DriverOutcome drive(kernel::KernelDate asOf, std::function<bool()> alive = {}) {
    projection::ProjectionRepository own(store->db);
    projection::ProjectionRepository& repository = kept ? *kept : own;
    projection::ProjectionCoordinator coordinator(std::make_unique<compute::WorkerKernelExecutor>(), {});
    DriverOptions options;
    options.asOf = asOf;
    options.zoneId = "Europe/Berlin";
    options.log = [this](const std::string& l) { lines.push_back(l); };
    options.alive = std::move(alive);
    options.factsCache = withFactsCache ? &facts : nullptr;
    options.holdings = waitTask(HoldingsService(store->db).load());
    options.reader = reader;
    std::vector<QCoro::Task<void>> handed;
    if (writeBehind) options.writeBehind = [&handed](QCoro::Task<void> write) { handed.push_back(std::move(write)); };
    auto database = store->db;
    auto inputs = [database]() { return readLedgerInputs(database); };
    std::exception_ptr failure;
    DriverOutcome outcome;
    try {
      outcome = waitTask(refreshProjection(repository, coordinator, inputs, options));
    } catch (...) {
      failure = std::current_exception();
    }
    // A write handed over ends before the repository goes.
    for (QCoro::Task<void>& write : handed) waitTask(std::move(write));
    lastWrite = writeText(repository);
    lastProgress = coordinator.progress();
    waitTask(coordinator.dispose());
    if (failure) std::rethrow_exception(failure);
    return outcome;
  }
  // "hold": holdings-mode, one snapshot of 2 X on 1 February.
  void addHoldingsAccount() {
    store->account("hold");
    store->exec("UPDATE account_records SET tracking_mode = 'holdings' WHERE id = 'hold';"
                "INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, created_at) VALUES "
                "('s1', 'hold', " + std::to_string(at(2024, 2, 1).seconds()) + ", 1);"
                "INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency) VALUES "
                "('p1', 's1', 'X', '2', 'USD');");
  }
  std::string impact() const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (it->starts_with("[投影影响] ")) return *it;
    }
    return {};
  }

  QTemporaryDir dir;
  std::unique_ptr<LedgerDatabase> store;
  FactsCache facts;
  // Without, as a one-shot tool runs (the snapshot rows stay in the store
  // until a path reads them).
  bool withFactsCache = true;
  // Where the parts of the ledger come from; the whole ledger when none.
  std::shared_ptr<LedgerReader> reader;
  std::vector<std::string> lines;
  std::string lastWrite;
  // Whether a full run hands its write over (as the application does).
  bool writeBehind = false;
  // One repository for every computation (as the application keeps it);
  // a new one for each when none.
  std::shared_ptr<projection::ProjectionRepository> kept;
  projection::ProjectionProgress lastProgress;
  bool loggedLine(std::string_view prefix) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }
};

TEST_F(ProjectionDriverTest, DispatchOnTheCacheAndItsDay) {
  EXPECT_EQ(drive(day(2024, 6, 30)).path, "full");
  EXPECT_TRUE(impact().starts_with("[投影影响] work=full reason=all-or-no-cache markers=")) << impact();
  EXPECT_TRUE(lastWrite.starts_with("full:1a/")) << lastWrite;

  // Nothing changed: a cache hit that writes nothing, its facts from the cache.
  const auto valuations = store->valuations();
  DriverOutcome hit = drive(day(2024, 6, 30));
  EXPECT_EQ(hit.path, "cache-hit");
  EXPECT_EQ(lastWrite, "-");
  EXPECT_TRUE(hit.timingLine.starts_with("[投影耗时] cache-hit | cacheLoad=")) << hit.timingLine;
  EXPECT_EQ(store->valuations(), valuations);
  EXPECT_EQ(impact(), "[投影影响] work=none reason=no-markers markers=0 accounts=0");

  // A later day refolds every account from the cached day.
  EXPECT_EQ(drive(day(2024, 7, 2)).path, "incremental");
  EXPECT_TRUE(impact().starts_with("[投影影响] work=refoldAccounts reason=new-day markers=0 accounts=1")) << impact();
  // An earlier day than the cached one, or an unreadable one, runs in full.
  EXPECT_EQ(drive(day(2024, 7, 1)).path, "full");
  EXPECT_TRUE(impact().starts_with("[投影影响] work=full reason=clock-backwards")) << impact();
  store->exec(
      "UPDATE projection_state_records SET snapshot_json = json_set(snapshot_json, '$.asOfKey', 'junk') "
      "WHERE scope = '@cache'");
  EXPECT_EQ(drive(day(2024, 7, 1)).path, "full");
  EXPECT_TRUE(impact().starts_with("[投影影响] work=full reason=as-of-unreadable")) << impact();
}

// The full write is one job on the database's worker, submitted before
// persist returns: a read asked for after it, even before the write has
// started, sees what it wrote.
TEST_F(ProjectionDriverTest, AReadAskedForAfterAFullWriteSeesIt) {
  const DriverOutcome full = drive(day(2024, 6, 30));
  projection::ProjectionRepository repository(store->db);
  waitTask(repository.clear());
  ASSERT_EQ(waitTask(repository.load()), nullptr);
  // The worker held busy until both are asked for.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  auto busy = [opened](db::DatabaseSession&) { opened.wait(); };
  QCoro::Task<void> held = store->db->run(std::move(busy));
  QCoro::Task<void> write = repository.persist("2024-06-30", "USD", std::nullopt, "", 7, full.result);
  QCoro::Task<projection::SharedCachedProjection> loaded = repository.load();
  gate.set_value();
  waitTask(std::move(held));
  waitTask(std::move(write));
  const projection::SharedCachedProjection cache = waitTask(std::move(loaded));
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->generation, 7);
}

// A full run's result comes back while its write goes on; the write ends
// as the awaited one does, or fails visibly with the numbers already out.
TEST_F(ProjectionDriverTest, AFullRunsWriteBehindItsResultEndsOrFailsVisibly) {
  writeBehind = true;
  store->exec("INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) "
              "VALUES ('acc', 1, 3, 1) ON CONFLICT (scope) DO UPDATE SET dirty_from = 1, version = 3");
  store->exec("CREATE TRIGGER boom BEFORE INSERT ON lot_records BEGIN SELECT RAISE(ABORT, 'boom'); END;");
  const std::vector<std::string> pending = store->markers();
  const DriverOutcome failed = drive(day(2024, 6, 30));
  EXPECT_EQ(failed.path, "full");
  ASSERT_TRUE(failed.result);
  EXPECT_NE(failed.timingLine.find(" write=behind "), std::string::npos) << failed.timingLine;
  EXPECT_TRUE(loggedLine("[投影] 写入失败 | generation=1 | ")) << lines.back();
  EXPECT_EQ(store->count("lot_records"), 0);
  EXPECT_EQ(store->count("daily_account_valuation_records"), 0);
  EXPECT_EQ(store->count("projection_state_records", "scope = '@cache' AND last_error LIKE '%boom%'"), 1);
  // The markers stay, marked failed, for the next computation.
  EXPECT_EQ(store->markers(), pending);
  EXPECT_EQ(store->count("projection_state_records", "scope = 'acc' AND failed_version = 3"), 1);
  EXPECT_EQ(lastProgress.phase, projection::ProjectionPhase::failed);
  ASSERT_TRUE(lastProgress.failure);
  EXPECT_NE(lastProgress.failure->message.find("boom"), std::string::npos);

  store->exec("DROP TRIGGER boom");
  lines.clear();
  const DriverOutcome written = drive(day(2024, 6, 30));
  EXPECT_EQ(written.path, "full");
  EXPECT_TRUE(loggedLine("[投影] 写入完成 | generation=1 write=full:1a/")) << lines.back();
  EXPECT_TRUE(lastWrite.starts_with("full:1a/")) << lastWrite;
  EXPECT_TRUE(store->markers().empty());
  EXPECT_EQ(store->count("projection_state_records", "scope = '@cache' AND last_error IS NULL"), 1);
  EXPECT_EQ(lastProgress.phase, projection::ProjectionPhase::completed);
  EXPECT_GT(store->count("lot_records"), 0);
  // What it wrote serves the next start.
  EXPECT_EQ(drive(day(2024, 6, 30)).path, "cache-hit");
}

// Readers on the UI thread find the ledger compiled and the surfaces
// resolved on every path, equal to compiling the facts.
void expectEveryPathPrepared(ProjectionDriverTest& t) {
  auto expectPrepared = [](const DriverOutcome& outcome, const std::string& path) {
    SCOPED_TRACE(path);
    EXPECT_EQ(outcome.path, path);
    ASSERT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.result->hasLedger());
    EXPECT_TRUE(outcome.result->hasSurfaces());
    EXPECT_EQ(outcome.result->ledger(), kernel::compileLedger(outcome.result->facts()));
  };
  expectPrepared(t.drive(day(2024, 6, 30)), "full");
  expectPrepared(t.drive(day(2024, 6, 30)), "cache-hit");
  t.facts = FactsCache();  // a restart: the facts from the store
  expectPrepared(t.drive(day(2024, 6, 30)), "cache-hit");
  t.store->quote("X", at(2024, 5, 2), "14");
  expectPrepared(t.drive(day(2024, 6, 30)), "revalue");
  t.store->quote("Z", at(2024, 5, 2), "3");
  expectPrepared(t.drive(day(2024, 6, 30)), "facts-only");
  t.store->activity("div", "acc", "dividend", at(2024, 5, 15), "X", {.amount = "7"});
  expectPrepared(t.drive(day(2024, 6, 30)), "incremental");
}

TEST_F(ProjectionDriverTest, EveryPathPublishesItsResultWithTheLedgerCompiled) { expectEveryPathPrepared(*this); }

// The series of a cache as loaded, one line per account and day (and the
// portfolio's as "@scope"), so that two loads compare with one EXPECT_EQ.
std::vector<std::string> seriesLines(const kernel::OrderedIdMap<kernel::ValuationSeries>& accounts,
                                     const kernel::ValuationSeries& portfolio) {
  std::vector<std::string> out;
  auto add = [&out](const std::string& id, const kernel::ValuationSeries& series) {
    out.push_back(id + " " + series.scope + " " + series.currency + " " + std::to_string(series.valuations.size()));
    for (const kernel::DailyValuation& v : series.valuations) {
      const std::string line = id + " " + v.date.dayKey() + " " + std::string(v.scope.view()) + " " +
                               std::string(v.currency.view()) + " " + v.fxRateToBase.toString() + " " +
                               v.cashBalance.toString() + " " + v.liabilityBalance.toString() + " " +
                               v.investmentMarketValue.toString() + " " + v.totalValue.toString() + " " +
                               v.costBasis.toString() + " " + v.bookBasis.toString() + " " +
                               v.netContribution.toString() + " " + v.totalValueBase.toString() + " " +
                               v.performanceEligibleValueBase.toString() + " " + v.flow.inflowBase().toString() +
                               " " + v.flow.outflowBase().toString() + " " + std::string(enumName(v.valueStatus)) +
                               " " + std::string(enumName(v.basisStatus)) + " " + std::string(enumName(v.flow.source));
      out.push_back(line);
    }
  };
  for (const auto& [id, series] : accounts) add(id, series);
  add("@scope", portfolio);
  return out;
}
std::vector<std::string> seriesLines(const projection::CachedProjection& cache) {
  return seriesLines(cache.accountSeries, cache.portfolioSeries);
}

// A write behind its published result reads back the series it leaves, and
// the next load takes them instead of reading them: exactly the series a
// load from the store gives, and only while the store is as that write
// left it.
TEST_F(ProjectionDriverTest, TheNextLoadTakesTheSeriesTheLastWriteReadBack) {
  writeBehind = true;
  kept = std::make_shared<projection::ProjectionRepository>(store->db);
  store->account("two");
  store->activity("dep2", "two", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "500"});
  store->activity("buy2", "two", "buy", at(2024, 2, 1), "Z", {.quantity = "3", .price = "7", .amount = "21"});
  store->quote("Z", at(2024, 2, 1), "7.125");
  auto fromStore = [&] { return waitTask(projection::ProjectionRepository(store->db).loadOwned({.readAll = true})); };
  auto readBackTaken = [&] {
    auto line = std::find_if(lines.rbegin(), lines.rend(),
                             [](const std::string& l) { return l.starts_with("[投影] 读取账本 | "); });
    return line != lines.rend() && line->ends_with(" series=kept");
  };
  ASSERT_EQ(drive(day(2024, 6, 30)).path, "full");
  struct Change {
    const char* name;
    std::function<void()> apply;
    const char* path;
  };
  const Change changes[] = {
      {"a fee", [&] { store->activity("fee1", "acc", "fee", at(2024, 5, 10), std::nullopt, {.amount = "3.333"}); },
       "incremental"},
      {"a close", [&] { store->quote("X", at(2024, 5, 2), "14.0625"); }, "revalue"},
      {"a sale in the other account",
       [&] {
         store->activity("sell2", "two", "sell", at(2024, 6, 3), "Z", {.quantity = "1", .price = "9", .amount = "9"});
       },
       "incremental"},
      {"a deposit", [&] { store->activity("dep3", "acc", "deposit", at(2024, 6, 20), std::nullopt, {.amount = "7"}); },
       "incremental"},
  };
  // A full write's series are the run's: the first change reads them.
  bool first = true;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply();
    lines.clear();
    const DriverOutcome outcome = drive(day(2024, 6, 30));
    EXPECT_EQ(outcome.path, change.path);
    EXPECT_EQ(readBackTaken(), !first);
    first = false;
    // The portfolio's days the change left are kept, the others summed again.
    const kernel::KernelResult& r = *outcome.result;
    EXPECT_EQ(seriesLines(r.accountSeries(), r.portfolioSeries()),
              seriesLines(r.accountSeries(), projection::aggregateProjectionSeries(r.accountSeries(), "USD")));
  }
  // Nothing pending: a hit, and the cache is not read beside the markers
  // (what the last write read back stays for the load below).
  EXPECT_EQ(drive(day(2024, 6, 30)).path, "cache-hit");
  // What the last write read back is what the store gives, taken once.
  const auto stored = fromStore();
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->seriesReadBack);
  const auto taken = waitTask(kept->loadOwned({.readAll = true}));
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->seriesReadBack);
  EXPECT_EQ(seriesLines(*taken), seriesLines(*stored));
  EXPECT_FALSE(waitTask(kept->loadOwned({.readAll = true}))->seriesReadBack);

  // Rows changed behind the repository's back are read again, as is a
  // store another write replaced.
  store->activity("fee2", "acc", "fee", at(2024, 6, 25), std::nullopt, {.amount = "1"});
  lines.clear();
  EXPECT_EQ(drive(day(2024, 6, 30)).path, "incremental");
  store->exec("DELETE FROM daily_account_valuation_records WHERE account_id = 'two' AND date = " +
              std::to_string(at(2024, 6, 30).seconds()));
  EXPECT_FALSE(waitTask(kept->loadOwned({.readAll = true}))->seriesReadBack);
  store->activity("fee3", "acc", "fee", at(2024, 6, 26), std::nullopt, {.amount = "1"});
  EXPECT_EQ(drive(day(2024, 6, 30)).path, "incremental");
  {
    std::shared_ptr<projection::ProjectionRepository> mine = std::move(kept);
    EXPECT_EQ(drive(day(2024, 7, 1)).path, "incremental");
    kept = std::move(mine);
  }
  const auto replaced = waitTask(kept->loadOwned({.readAll = true}));
  EXPECT_FALSE(replaced->seriesReadBack);
  EXPECT_EQ(seriesLines(*replaced), seriesLines(*fromStore()));

  // Rows changed behind its back that leave every series' first and last
  // day as they were are seen too.
  struct Behind {
    const char* name;
    std::string sql;
  };
  const Behind behind[] = {
      {"a day from the middle of a series gone",
       "DELETE FROM daily_account_valuation_records WHERE account_id = 'acc' AND date = (SELECT date FROM "
       "daily_account_valuation_records WHERE account_id = 'acc' ORDER BY date LIMIT 1 OFFSET 5)"},
      {"a row of an account without a series",
       "CREATE TEMP TABLE extra AS SELECT * FROM daily_account_valuation_records WHERE account_id = 'acc' LIMIT 1;"
       "UPDATE extra SET id = 'extra', account_id = 'elsewhere';"
       "INSERT INTO daily_account_valuation_records SELECT * FROM extra; DROP TABLE extra;"},
  };
  int fee = 4;
  for (const Behind& change : behind) {
    SCOPED_TRACE(change.name);
    store->activity("fee" + std::to_string(fee), "acc", "fee", at(2024, 6, 20 + fee), std::nullopt, {.amount = "1"});
    ++fee;
    ASSERT_EQ(drive(day(2024, 7, 1)).path, "incremental");
    store->exec(change.sql);
    EXPECT_FALSE(waitTask(kept->loadOwned({.readAll = true}))->seriesReadBack);
  }
}

// A hit of the stored projection whose result is at hand serves that
// result; one read back after a restart has the same numbers, and renamed
// rows or a holdings-mode account make a new one.
TEST_F(ProjectionDriverTest, AHitOfTheStoredProjectionAtHandServesItsResult) {
  EXPECT_EQ(drive(day(2024, 6, 30)).path, "full");
  const DriverOutcome hit = drive(day(2024, 6, 30));
  const DriverOutcome again = drive(day(2024, 6, 30));
  ASSERT_EQ(again.path, "cache-hit");
  EXPECT_EQ(again.result, hit.result);
  EXPECT_NE(again.timingLine.find(" reused=1 "), std::string::npos) << again.timingLine;

  facts = FactsCache();  // a restart
  const DriverOutcome read = drive(day(2024, 6, 30));
  ASSERT_EQ(read.path, "cache-hit");
  EXPECT_NE(read.result, hit.result);
  const kernel::PortfolioSummary before = kernel::buildPortfolioSummary(*hit.result);
  const kernel::PortfolioSummary after = kernel::buildPortfolioSummary(*read.result);
  EXPECT_EQ(after.totalValue(), before.totalValue());
  EXPECT_EQ(after.costBasis, before.costBasis);
  EXPECT_EQ(read.result->accountSeries().size(), hit.result->accountSeries().size());

  store->exec("UPDATE account_records SET name = 'Renamed' WHERE id = 'acc'");
  const DriverOutcome renamed = drive(day(2024, 6, 30));
  EXPECT_NE(renamed.result, read.result);
  EXPECT_EQ(renamed.result->facts().accounts.find("acc")->name, "Renamed");

  addHoldingsAccount();
  drive(day(2024, 6, 30));
  const DriverOutcome first = drive(day(2024, 6, 30));
  const DriverOutcome second = drive(day(2024, 6, 30));
  ASSERT_EQ(second.path, "cache-hit");
  EXPECT_NE(second.result, first.result);
}

// A restart whose stored facts do not read (a part cut short, a part of
// another form behind a CRC that fits, a damaged head) has no cache: it
// runs in full and writes the facts anew, never a hit without its facts.
TEST_F(ProjectionDriverTest, ARestartWhoseStoredFactsDoNotReadRunsInFull) {
  const DriverOutcome first = drive(day(2024, 6, 30));
  ASSERT_EQ(first.path, "full");
  const std::vector<kernel::CanonicalActivity> activities = first.result->facts().activities;
  const std::size_t quotes = first.result->facts().quotes.size();
  ASSERT_EQ(quotes, 2u);
  const std::string facts = std::string(projection::kFactsScope);
  for (const std::string& damage :
       {"UPDATE projection_state_records SET snapshot_json = substr(snapshot_json, 1, length(snapshot_json) - 1) "
        "WHERE scope LIKE '" + facts + ":a:%'",
        "UPDATE projection_state_records SET snapshot_json = X'0046710100000000' WHERE scope LIKE '" + facts +
            ":q:%'",
        "UPDATE projection_state_records SET snapshot_json = '{\"policy\":7' WHERE scope = '" + facts + "'"}) {
    SCOPED_TRACE(damage);
    store->exec(damage);
    this->facts = FactsCache();  // a restart
    const DriverOutcome outcome = drive(day(2024, 6, 30));
    EXPECT_EQ(outcome.path, "full");
    EXPECT_TRUE(impact().starts_with("[投影影响] work=full")) << impact();
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->facts().activities, activities);
    EXPECT_EQ(outcome.result->facts().quotes.size(), quotes);
    // The facts written anew read again.
    this->facts = FactsCache();
    const DriverOutcome hit = drive(day(2024, 6, 30));
    EXPECT_EQ(hit.path, "cache-hit");
    EXPECT_EQ(hit.result->facts().activities, activities);
    EXPECT_EQ(hit.result->facts().quotes.size(), quotes);
  }
}

// The augmentation with a holdings-mode account makes each result anew.
TEST_F(ProjectionDriverTest, EveryAugmentedResultIsPublishedWithTheLedgerCompiled) {
  addHoldingsAccount();
  expectEveryPathPrepared(*this);
}

TEST_F(ProjectionDriverTest, QuoteMarkersRevalueHoldersAndLeaveUnheldAssetsToTheFacts) {
  drive(day(2024, 6, 30));
  store->quote("X", at(2024, 5, 2), "14");
  store->quote("X", at(2024, 4, 20), "13");
  DriverOutcome revalued = drive(day(2024, 6, 30));
  EXPECT_EQ(revalued.path, "revalue");
  // From the earliest changed quote's business day (a local day may be the day before).
  EXPECT_NE(revalued.timingLine.find(" from=2024-04-19 "), std::string::npos) << revalued.timingLine;
  EXPECT_NE(revalued.timingLine.find(" assets=1 "), std::string::npos) << revalued.timingLine;
  EXPECT_TRUE(store->markers().empty());

  const auto valuations = store->valuations();
  store->quote("Z", at(2024, 5, 2), "3");
  DriverOutcome factsOnly = drive(day(2024, 6, 30));
  EXPECT_EQ(factsOnly.path, "facts-only");
  EXPECT_TRUE(impact().starts_with("[投影影响] work=factsOnly reason=unheld-quotes")) << impact();
  EXPECT_EQ(store->valuations(), valuations);
  EXPECT_EQ(factsOnly.result->facts().quotes.size(), 5u);
}

// A revaluation or a facts-only update takes the compiled ledger of the
// result its cached facts belong to only while the ledger's inputs (the
// activities, the accounts, the assets the activities name) stay as they
// were: the published ledger is always that of its own facts.
TEST_F(ProjectionDriverTest, APatchedResultsLedgerIsThatOfItsOwnFacts) {
  drive(day(2024, 6, 30));
  struct Case {
    const char* name;
    bool quote;              // a new quote of the held asset
    const char* alsoChange;  // a statement run with it
    const char* path;
  };
  const Case cases[] = {
      {"quotes alone", true, "", "revalue"},
      {"quotes and an account's name", true, "UPDATE account_records SET name = 'Renamed' WHERE id = 'acc'",
       "revalue"},
      {"quotes and a held asset's name", true, "UPDATE asset_records SET name = 'Ex' WHERE id = 'X'", "revalue"},
      {"an unheld asset's symbol", false, "UPDATE asset_records SET symbol = 'ZZ' WHERE id = 'Z'", "facts-only"},
      {"a held asset's name", false, "UPDATE asset_records SET name = 'Ex 2' WHERE id = 'X'", "facts-only"},
  };
  int close = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.quote) store->quote("X", at(2024, 5, 2), std::to_string(++close));
    if (*c.alsoChange) store->exec(c.alsoChange);
    DriverOutcome patched = drive(day(2024, 6, 30));
    ASSERT_EQ(patched.path, c.path);
    ASSERT_TRUE(patched.result->hasLedger());
    EXPECT_EQ(patched.result->ledger(), kernel::compileLedger(patched.result->facts()));
  }
  const DriverOutcome hit = drive(day(2024, 6, 30));
  EXPECT_EQ(hit.result->facts().accounts.find("acc")->name, "Renamed");
  EXPECT_EQ(hit.result->facts().assets.find("X")->name, "Ex 2");
}

// A quote change reads the marked assets' recent rows only when the cached
// facts hold their quotes: what it plans and gives equals a full run, also
// where a split before the change has no quote between it and the change.
TEST_F(ProjectionDriverTest, AQuoteChangeFromRecentRowsEqualsAFullRun) {
  store->quote("X", at(2024, 4, 1), "11");
  store->activity("sp1", "acc", "split", at(2024, 2, 1), "X", {.split = "2"});
  drive(day(2024, 6, 30));
  struct Case {
    const char* name;
    const char* splitId;  // a split added (and projected) before the change, or none
    int splitMonth;
    int splitDay;
    std::vector<std::string> paths;  // the change's path, any of
  };
  const Case cases[] = {
      {"quotes between the splits and the change", nullptr, 0, 0, {"revalue"}},
      {"a split with no quote before the change", "sp2", 4, 20, {"incremental", "full"}},
  };
  int close = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.splitId) {
      store->activity(c.splitId, "acc", "split", at(2024, c.splitMonth, c.splitDay), "X", {.split = "3"});
      drive(day(2024, 6, 30));
    }
    store->quote("X", at(2024, 5, 2), std::to_string(++close));
    const DriverOutcome changed = drive(day(2024, 6, 30));
    EXPECT_NE(std::find(c.paths.begin(), c.paths.end(), changed.path), c.paths.end()) << changed.path;
    const auto valuations = store->valuations();
    store->exec("INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) VALUES ('@all', 0, 1, 0)");
    const DriverOutcome full = drive(day(2024, 6, 30));
    ASSERT_EQ(full.path, "full");
    EXPECT_EQ(store->valuations(), valuations);
    EXPECT_EQ(changed.result->facts().quotes, full.result->facts().quotes);
    EXPECT_EQ(changed.result->facts().diagnostics, full.result->facts().diagnostics);
  }
}

// One changed close where a revaluation's shortcuts (the days from the
// change on, the accounts holding the asset, the portfolio series patched,
// the rates kept) could go wrong: each equals a full run of the same rows,
// in the store and in the result. A close saved again as it stood serves
// the result it leaves as it was.
TEST_F(ProjectionDriverTest, AChangedCloseEqualsAFullRunWhereAShortcutCouldGoWrong) {
  // X: bought on 3 January, sold on 15 May. E: quoted in euros. S: split 2:1
  // on 10 April. "other" holds Z alone.
  store->asset("E", "EUR");
  store->asset("S");
  store->fxAsset("EURUSD", "EUR", "USD");
  store->account("other");
  store->quote("EURUSD", at(2024, 1, 2), "1.1");
  store->quote("EURUSD", at(2024, 3, 1), "1.08");
  store->quote("E", at(2024, 2, 1), "40", "EUR");
  store->quote("S", at(2024, 2, 1), "30");
  store->quote("S", at(2024, 4, 9), "31");
  store->quote("S", at(2024, 4, 10), "15.5");
  store->quote("Z", at(2024, 2, 1), "3");
  store->activity("dep2", "other", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "500"});
  store->activity("buyz", "other", "buy", at(2024, 2, 1), "Z", {.quantity = "20", .price = "3", .amount = "60"});
  store->activity("buye", "acc", "buy", at(2024, 2, 1), "E", {.quantity = "5", .price = "40", .amount = "200",
                                                              .currency = "EUR", .fxRate = "1.1"});
  store->activity("buys", "acc", "buy", at(2024, 2, 1), "S", {.quantity = "4", .price = "30", .amount = "120"});
  store->activity("sps", "acc", "split", at(2024, 4, 10), "S", {.split = "2"});
  store->activity("sellx", "acc", "sell", at(2024, 5, 15), "X", {.quantity = "10", .price = "13", .amount = "130"});
  ASSERT_EQ(drive(day(2024, 6, 30)).path, "full");

  struct Case {
    const char* name;
    const char* asset;
    db::UnixTime on;
    const char* close;
    const char* currency;
    const char* path;  // a change before an account's start or next to a split refolds
    bool unchanged = false;  // the facts come out as they were
  };
  const Case cases[] = {
      {"before the first holding", "X", at(2023, 12, 20), "9", "USD", "incremental"},
      {"after the last sale", "X", at(2024, 6, 3), "14", "USD", "revalue"},
      {"on a Saturday", "X", at(2024, 3, 16), "12.5", "USD", "revalue"},
      {"of an asset quoted in another currency", "E", at(2024, 4, 2), "42", "EUR", "revalue"},
      {"on a split day", "S", at(2024, 4, 10), "16", "USD", "incremental"},
      {"the day before a split", "S", at(2024, 4, 9), "33", "USD", "incremental"},
      {"of an asset held by another account", "Z", at(2024, 5, 2), "3.5", "USD", "revalue"},
      {"the same close written with a trailing zero", "Z", at(2024, 5, 2), "3.50", "USD", "revalue", true},
      {"saved again as it stood", "X", at(2024, 3, 1), "12", "USD", "revalue", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kernel::SharedKernelResult before = facts.ownerOf(factsCacheKey(
        waitTask(projection::ProjectionRepository(store->db).load())->generation));
    const auto valuationsBefore = store->valuations();
    store->quote(c.asset, c.on, c.close, c.currency);
    ASSERT_FALSE(store->markers().empty());
    const DriverOutcome changed = drive(day(2024, 6, 30));
    EXPECT_EQ(changed.path, c.path) << changed.timingLine;
    EXPECT_TRUE(store->markers().empty());
    const bool unchanged = changed.timingLine.find(" unchanged=1 ") != std::string::npos;
    EXPECT_EQ(unchanged, c.unchanged) << changed.timingLine;
    if (unchanged) {
      EXPECT_EQ(changed.result, before);
      EXPECT_EQ(store->valuations(), valuationsBefore);
    }
    const auto valuations = store->valuations();
    store->exec("INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) VALUES ('@all', 0, 1, 0)");
    const DriverOutcome full = drive(day(2024, 6, 30));
    ASSERT_EQ(full.path, "full");
    EXPECT_EQ(store->valuations(), valuations);
    EXPECT_EQ(kernel::result_diff::firstDifference(*changed.result, *full.result, kernel::result_diff::storedParts()),
              "");
  }
}

// A quote change reads the snapshot tail of an account instead of its whole
// payload when the change lies inside it and the tail was made of the row as
// it stands (and no write since kept none); otherwise the whole row is read,
// and a tail missing or stale is written once after. Every case equals a
// full run.
TEST_F(ProjectionDriverTest, AQuoteChangeReadsTheSnapshotTailsMadeOfTheRowsAsTheyStand) {
  withFactsCache = false;
  // The tail starts at the deposit, the latest change a year before the last day.
  store->activity("dep2", "acc", "deposit", at(2025, 6, 2), std::nullopt, {.amount = "5"});
  const kernel::KernelDate asOf = day(2026, 6, 30);
  drive(asOf);
  const std::string tails = "SELECT scope, snapshot_json FROM projection_state_records WHERE scope LIKE '@snaptail:%'";
  ASSERT_EQ(store->lines("SELECT scope || substr(fingerprint, instr(fingerprint, '|')) FROM projection_state_records "
                         "WHERE scope LIKE '@snaptail:1:%'"),
            (std::vector<std::string>{"'@snaptail:1:acc|2025-06-02'"}));
  // (The same length: the row's stamp stays.)
  const std::string wrongPayload =
      "UPDATE projection_snapshot_records SET payload_json = replace(payload_json, '\"quantity\":\"10\"', "
      "'\"quantity\":\"90\"')";
  const std::string wrongTail =
      "UPDATE projection_state_records SET snapshot_json = replace(snapshot_json, '\"quantity\":\"10\"', "
      "'\"quantity\":\"90\"') WHERE scope LIKE '@snaptail:%'";
  struct Case {
    const char* name;
    std::vector<std::string> before;
    int year, month, dayOfMonth;  // of the changed quote
    bool tailAsFull;              // the tail rows after it are a full run's
  };
  const Case cases[] = {
      {"the tail is read, not the row", {wrongPayload}, 2026, 3, 2, true},
      {"a tail of another row is not read, and is written again",
       {wrongTail, "UPDATE projection_snapshot_records SET rowid = rowid + 100"}, 2026, 3, 3, true},
      {"tails behind a write that kept none are not read",
       {wrongTail, "DELETE FROM projection_state_records WHERE scope = '@snaptail:1'"}, 2026, 3, 5, true},
      {"a change before the tail reads the row", {wrongTail}, 2025, 3, 3, false},
      {"a missing tail is written again", {"DELETE FROM projection_state_records WHERE scope LIKE '@snaptail:%'"},
       2026, 3, 4, true},
  };
  int close = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& sql : c.before) store->exec(sql);
    store->quote("X", at(c.year, c.month, c.dayOfMonth), std::to_string(++close));
    const DriverOutcome changed = drive(asOf);
    ASSERT_EQ(changed.path, "revalue");
    const auto valuations = store->valuations();
    const auto tailRows = store->lines(tails);
    store->exec("INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) VALUES ('@all', 0, 1, 0)");
    ASSERT_EQ(drive(asOf).path, "full");
    EXPECT_EQ(store->valuations(), valuations);
    if (c.tailAsFull) EXPECT_EQ(store->lines(tails), tailRows);
  }
}

TEST_F(ProjectionDriverTest, ARevaluationWhoseFactsCannotBePatchedPlansAgain) {
  drive(day(2024, 6, 30));
  // An asset row gone without its marker: the cached facts cannot be patched.
  store->exec("DELETE FROM asset_records WHERE id = 'Z'; DELETE FROM projection_state_records WHERE scope <> '@cache' AND dirty_from IS NOT NULL");
  store->quote("X", at(2024, 5, 2), "14");
  DriverOutcome outcome = drive(day(2024, 6, 30));
  EXPECT_EQ(outcome.path, "incremental");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("[投影] 需要重算 | work=refoldAccounts reason=quotes-refold");
  }));
  EXPECT_FALSE(outcome.result->facts().assets.contains("Z"));
  EXPECT_TRUE(store->markers().empty());
}

TEST_F(ProjectionDriverTest, AStaleComputationStopsWithoutRecording) {
  drive(day(2024, 6, 30));
  store->activity("div", "acc", "dividend", at(2024, 5, 15), "X", {.amount = "7"});
  const auto markers = store->markers();
  // The input changes while the kernel runs: the next alive test fails.
  int tests = 0;
  bool stale = false;
  auto alive = [&]() {
    ++tests;
    if (std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("[投影] 需要重算"); })) {
      stale = true;
    }
    return !stale;
  };
  EXPECT_THROW(drive(day(2024, 6, 30), alive), ProjectionAborted);
  EXPECT_GT(tests, 0);
  EXPECT_EQ(store->markers(), markers);
  EXPECT_EQ(store->count("projection_state_records", "failed_version <> 0"), 0);
  EXPECT_EQ(store->count("projection_state_records", "scope = '@cache' AND last_error IS NOT NULL"), 0);
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("[投影] 失败"); }));
}

TEST_F(ProjectionDriverTest, FieldsNoMarkerWatchesRefreshTheFactsWithoutARefold) {
  drive(day(2024, 6, 30));
  const auto valuations = store->valuations();
  // Names of a held and an unheld asset and of the account: no trigger marks them.
  store->exec("UPDATE asset_records SET name = 'Ex Corp' WHERE id = 'X'; UPDATE asset_records SET name = 'Zed' "
              "WHERE id = 'Z'; UPDATE account_records SET name = 'Main' WHERE id = 'acc'");
  ASSERT_TRUE(store->markers().empty());

  DriverOutcome outcome = drive(day(2024, 6, 30));
  EXPECT_EQ(outcome.path, "facts-only");
  EXPECT_TRUE(impact().starts_with("[投影影响] work=factsOnly reason=unmarked-fields markers=0")) << impact();
  EXPECT_TRUE(lastWrite.starts_with("dirty:0a/0r/")) << lastWrite;
  EXPECT_EQ(store->valuations(), valuations);
  const auto& f = outcome.result->facts();
  EXPECT_EQ(f.assets.find("X")->name, "Ex Corp");
  EXPECT_EQ(f.assets.find("Z")->name, "Zed");
  EXPECT_EQ(f.accounts.find("acc")->name, "Main");

  // Stored with the projection: the next computation, also after a restart, is a hit with the new names.
  EXPECT_EQ(drive(day(2024, 6, 30)).path, "cache-hit");
  facts = FactsCache();
  DriverOutcome restarted = drive(day(2024, 6, 30));
  EXPECT_EQ(restarted.path, "cache-hit");
  EXPECT_EQ(restarted.result->facts().assets.find("X")->name, "Ex Corp");
  EXPECT_EQ(restarted.result->facts().accounts.find("acc")->name, "Main");

  // A marked change and a name change together: the patch takes both.
  store->exec("UPDATE asset_records SET name = 'Zed 2', symbol = 'ZZ' WHERE id = 'Z'; "
              "UPDATE account_records SET name = 'Main 2' WHERE id = 'acc'");
  DriverOutcome both = drive(day(2024, 6, 30));
  EXPECT_EQ(both.path, "facts-only");
  EXPECT_EQ(both.result->facts().assets.find("Z")->name, "Zed 2");
  EXPECT_EQ(both.result->facts().assets.find("Z")->symbol, "ZZ");
  EXPECT_EQ(both.result->facts().accounts.find("acc")->name, "Main 2");
  EXPECT_TRUE(store->markers().empty());
}

TEST_F(ProjectionDriverTest, AQuoteOfAHoldingsSnapshotAssetRevaluesAndEqualsAFullRun) {
  // "hold" keeps snapshots only: H is held by nobody else, X also by "acc".
  // "other" holds K alone, which no quote change reaches (its cached series
  // is kept).
  store->account("hold");
  store->account("other");
  store->asset("H");
  store->asset("K");
  store->quote("H", at(2024, 2, 1), "50");
  store->quote("K", at(2024, 2, 1), "8");
  store->exec("UPDATE account_records SET tracking_mode = 'holdings' WHERE id IN ('hold', 'other');"
              "INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, created_at) VALUES "
              "('s1', 'hold', " + std::to_string(at(2024, 2, 1).seconds()) + ", 1), ('s2', 'hold', " +
              std::to_string(at(2024, 4, 1).seconds()) + ", 1), ('s3', 'other', " +
              std::to_string(at(2024, 3, 1).seconds()) + ", 1);"
              "INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency) VALUES "
              "('p1', 's1', 'H', '2', 'USD'), ('p2', 's2', 'H', '3', 'USD'), ('p3', 's2', 'X', '1', 'USD'),"
              "('p4', 's3', 'K', '5', 'USD');");
  drive(day(2024, 6, 30));

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> quotes;  // asset, close on 2024-05-02
  };
  const Case cases[] = {
      {"held only by the snapshots", {{"H", "55"}}},
      {"held by both kinds of account", {{"H", "56"}, {"X", "15"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [asset, close] : c.quotes) store->quote(asset, at(2024, 5, 2), close);
    DriverOutcome revalued = drive(day(2024, 6, 30));
    EXPECT_EQ(revalued.path, "revalue");
    EXPECT_TRUE(store->markers().empty());
    const auto valuations = store->valuations();
    const auto* series = revalued.result->accountSeries().find("hold");
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->valuations.back().investmentMarketValue,
              Decimal::parse(c.quotes.front().second) * Decimal(3) + (c.quotes.size() > 1 ? Decimal(15) : Decimal(12)));

    store->exec("INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) VALUES ('@all', 0, 1, 0)");
    DriverOutcome full = drive(day(2024, 6, 30));
    ASSERT_EQ(full.path, "full");
    EXPECT_EQ(store->valuations(), valuations);
    EXPECT_EQ(kernel::result_diff::firstDifference(*revalued.result, *full.result, kernel::result_diff::storedParts()),
              "");
  }
}

TEST_F(ProjectionDriverTest, ACacheHitAndAFactsOnlyUpdateWithAHoldingsAccountEqualAFullRun) {
  addHoldingsAccount();
  const DriverOutcome full = drive(day(2024, 6, 30));
  ASSERT_EQ(full.path, "full");
  auto expectSame = [&](const DriverOutcome& o) {
    const kernel::KernelResult& r = *o.result;
    // (The asset renamed by the facts-only update aside.)
    kernel::result_diff::Parts parts = kernel::result_diff::storedParts();
    parts.facts = false;
    EXPECT_EQ(kernel::result_diff::firstDifference(r, *full.result, parts), "");
    EXPECT_EQ(r.facts().activities, full.result->facts().activities);
    EXPECT_EQ(r.facts().quotes, full.result->facts().quotes);
    EXPECT_EQ(r.facts().fxRates, full.result->facts().fxRates);
    EXPECT_EQ(r.facts().diagnostics, full.result->facts().diagnostics);
    // Made ready for the readers, and the facts cache points into it.
    EXPECT_TRUE(r.hasLedger());
    EXPECT_TRUE(r.hasSurfaces());
    EXPECT_EQ(facts.get(factsCacheKey(0)).get() == &r.facts() || facts.get(factsCacheKey(1)).get() == &r.facts(),
              true);
  };
  // A restart: the stored facts are decoded into the result.
  facts = FactsCache();
  const DriverOutcome hit = drive(day(2024, 6, 30));
  ASSERT_EQ(hit.path, "cache-hit");
  expectSame(hit);
  // A rename of an asset nobody holds only refreshes the facts.
  store->exec("UPDATE asset_records SET symbol = 'ZZ' WHERE id = 'Z'");
  const DriverOutcome renamed = drive(day(2024, 6, 30));
  ASSERT_EQ(renamed.path, "facts-only");
  expectSame(renamed);
  EXPECT_EQ(renamed.result->facts().assets.find("Z")->symbol, "ZZ");
}

// The file's parts, counting the reads of marked assets' histories.
class CountingReader : public LedgerReader {
 public:
  explicit CountingReader(std::shared_ptr<LedgerReader> inner) : inner_(std::move(inner)) {}
  QCoro::Task<SharedLedgerInputs> basics() override { return inner_->basics(); }
  QCoro::Task<Activities> activitiesOfAccounts(Ids ids) override { return inner_->activitiesOfAccounts(std::move(ids)); }
  QCoro::Task<Activities> activitiesOfAssets(Ids ids) override { return inner_->activitiesOfAssets(std::move(ids)); }
  QCoro::Task<Activities> groupedActivities() override { return inner_->groupedActivities(); }
  QCoro::Task<Activities> activityWindow(Ids accounts, Ids assets, kernel::KernelDate from) override {
    return inner_->activityWindow(std::move(accounts), std::move(assets), from);
  }
  QCoro::Task<Quotes> quotesOfAssets(Ids ids) override {
    ++historyReads;
    return inner_->quotesOfAssets(std::move(ids));
  }
  QCoro::Task<Quotes> recentQuotesOfAssets(Ids ids, kernel::KernelDate from) override {
    ++historyReads;
    return inner_->recentQuotesOfAssets(std::move(ids), from);
  }
  QCoro::Task<Activities> holdingActivitiesOfAssets(Ids ids) override {
    ++historyReads;
    return inner_->holdingActivitiesOfAssets(std::move(ids));
  }
  QCoro::Task<SharedLedgerInputs> all() override { return inner_->all(); }
  QCoro::Task<std::shared_ptr<compute::KernelRequest>> wholeRequest(kernel::KernelTime now) override {
    return inner_->wholeRequest(now);
  }

  int historyReads = 0;

 private:
  std::shared_ptr<LedgerReader> inner_;
};

// A ledger never computed runs in full whatever its markers name: the
// histories of the marked assets, read to plan around a cache, are not
// read before it (on a large ledger, seconds before the first numbers).
TEST_F(ProjectionDriverTest, ANeverComputedLedgerReadsNoMarkedHistoryBeforeItsFullRun) {
  auto counting = std::make_shared<CountingReader>(databaseLedgerReader(store->db));
  reader = counting;
  EXPECT_EQ(drive(day(2024, 6, 30)).path, "full");
  EXPECT_TRUE(impact().starts_with("[投影影响] work=full reason=all-or-no-cache markers=")) << impact();
  EXPECT_FALSE(impact().starts_with("[投影影响] work=full reason=all-or-no-cache markers=0 ")) << impact();
  EXPECT_EQ(counting->historyReads, 0);
  // With the cache, a changed quote is planned from those histories.
  store->quote("X", at(2024, 5, 2), "14");
  EXPECT_EQ(drive(day(2024, 6, 30)).path, "revalue");
  EXPECT_GT(counting->historyReads, 0);
}

// The live activities of the listed accounts, read straight into the
// kernel's form, are those rows mapped as the mapper maps them, in stored
// order: a deleted row, another account's and a row of a decimal too long
// for the plain read (read by the row reader) included, with room kept for
// the rows a caller appends.
TEST_F(ProjectionDriverTest, KernelActivitiesOfListedAccountsAreTheirLiveRowsMapped) {
  store->account("other");
  store->account("third");
  store->activity("o1", "other", "deposit", at(2024, 1, 4), std::nullopt, {.amount = "5"});
  store->activity("t1", "third", "buy", at(2024, 1, 5), "X",
                  {.quantity = "0.1234567890123456789", .price = "3", .amount = "1", .group = "g", .subtype = "DRIP"});
  store->activity("gone", "acc", "deposit", at(2024, 1, 6), std::nullopt, {.amount = "7"});
  store->exec("UPDATE activity_records SET deleted_at = 5 WHERE id = 'gone'");
  store->activity("late", "acc", "sell", at(2024, 1, 7), "X", {.quantity = "1", .price = "11", .amount = "11"});

  const std::unordered_set<std::string_view> listed{"acc", "third", "nobody"};
  auto read = [&listed](db::DatabaseSession& s) {
    std::pair<std::vector<kernel::KernelActivity>, std::vector<kernel::KernelActivity>> out;
    out.first = readKernelActivities(s, &listed, 3);
    std::vector<db::ActivityRecord> rows;
    for (db::ActivityRecord& row : s.select(db::ActivityRecordsTable(), "WHERE deleted_at IS NULL ORDER BY rowid")) {
      if (listed.contains(row.accountId)) rows.push_back(std::move(row));
    }
    out.second = mapKernelActivities(rows);
    return out;
  };
  const auto [direct, mapped] = store->run(read);
  std::vector<std::string> ids;
  for (const auto& a : direct) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"dep", "buy", "t1", "late"}));
  EXPECT_EQ(direct, mapped);
  EXPECT_GE(direct.capacity(), direct.size() + 3);

  auto all = [](db::DatabaseSession& s) { return readKernelActivities(s).size(); };
  EXPECT_EQ(store->run(all), 5u);
}

}  // namespace
}  // namespace cindral::portfolio
