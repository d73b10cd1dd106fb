// Each refresh executor run on its own over a ledger in a database file:
// the plan that calls for it, what it returns and what it leaves in the
// store, against what a full run from scratch stores for the same ledger.
#include <gtest/gtest.h>

#include <variant>

#include "features/portfolio/data/cache_hit_ahead.h"
#include "features/portfolio/data/holdings_service.h"
#include "features/portfolio/data/projection_driver.h"
#include "features/portfolio/data/refresh/refresh.h"
#include "features/portfolio/domain/kernel_result_diff.h"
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

constexpr const char* kEverything =
    "INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) VALUES ('@all', 0, 1, 0)";
constexpr const char* kEverythingAgain =
    "INSERT OR REPLACE INTO projection_state_records (scope, dirty_from, version, updated_at) VALUES ('@all', 0, 1, 0)";

class RefreshExecutorTest : public ::testing::Test {
 public:
  void SetUp() override {
    store = std::make_unique<LedgerDatabase>(dir.path());
    projection::testing::fillSmallLedger(*store);
  }

  // One refresh as of the day, loaded and planned; its executor is run by
  // the test. The coordinator's workers end with it.
  struct Session {
    Session(RefreshExecutorTest& t, kernel::KernelDate asOf)
        : repository(t.store->db),
          coordinator(std::make_unique<compute::WorkerKernelExecutor>(), {}),
          refresh(repository, coordinator, inputsOf(t.store->db), optionsOf(t, asOf)) {}
    ~Session() { waitTask(coordinator.dispose()); }

    static std::function<QCoro::Task<SharedLedgerInputs>()> inputsOf(std::shared_ptr<db::AppDatabase> database) {
      return [database]() { return readLedgerInputs(database); };
    }
    static DriverOptions optionsOf(RefreshExecutorTest& t, kernel::KernelDate asOf) {
      DriverOptions options;
      options.asOf = asOf;
      options.zoneId = "Europe/Berlin";
      options.factsCache = &t.facts;
      options.holdings = waitTask(HoldingsService(t.store->db).load());
      return options;
    }
    projection::RefreshPlan plan() {
      std::variant<DriverOutcome, projection::RefreshPlan> prepared = waitTask(refresh.prepare());
      if (!std::holds_alternative<projection::RefreshPlan>(prepared)) {
        ADD_FAILURE() << "the load served a cache hit before any plan";
        return {};
      }
      return std::get<projection::RefreshPlan>(std::move(prepared));
    }
    // The executor of the plan's kind (the revaluation's none when it is
    // not possible).
    std::optional<DriverOutcome> execute(const projection::RefreshPlan& p) {
      return std::visit(
          [this](const auto& work) -> std::optional<DriverOutcome> {
            using Work = std::decay_t<decltype(work)>;
            if constexpr (std::is_same_v<Work, projection::CacheHit>) return waitTask(refresh.executeCacheHit());
            if constexpr (std::is_same_v<Work, projection::FactsOnly>) return waitTask(refresh.executeFactsOnly());
            if constexpr (std::is_same_v<Work, projection::Revalue>) return waitTask(refresh.executeRevalue(work));
            if constexpr (std::is_same_v<Work, projection::Incremental>) {
              return waitTask(refresh.executeIncremental(work));
            }
            if constexpr (std::is_same_v<Work, projection::Full>) return waitTask(refresh.executeFull(work));
          },
          p.work);
    }

    projection::ProjectionRepository repository;
    projection::ProjectionCoordinator coordinator;
    projection_refresh::Refresh refresh;
  };

  // What the projection store holds of the ledger's derived rows.
  struct Stored {
    std::vector<std::string> valuations;
    std::vector<std::string> lots;
    std::vector<std::string> disposals;
    bool operator==(const Stored&) const = default;
  };
  Stored stored() { return {store->valuations(), store->lots(), store->disposals()}; }

  // A whole refresh through the driver, as the program runs one.
  DriverOutcome drive(kernel::KernelDate asOf) {
    projection::ProjectionRepository repository(store->db);
    projection::ProjectionCoordinator coordinator(std::make_unique<compute::WorkerKernelExecutor>(), {});
    DriverOutcome outcome = waitTask(
        refreshProjection(repository, coordinator, Session::inputsOf(store->db), Session::optionsOf(*this, asOf)));
    waitTask(coordinator.dispose());
    return outcome;
  }
  // A refresh of a new start (no facts at hand), given what was made
  // ahead; `lines` collects its log.
  DriverOutcome driveStart(kernel::KernelDate asOf, std::shared_ptr<CacheHitAhead> ahead,
                           std::vector<std::string>& lines) {
    facts = FactsCache();
    projection::ProjectionRepository repository(store->db);
    projection::ProjectionCoordinator coordinator(std::make_unique<compute::WorkerKernelExecutor>(), {});
    DriverOptions options = Session::optionsOf(*this, asOf);
    options.ahead = std::move(ahead);
    options.log = [&lines](const std::string& line) { lines.push_back(line); };
    DriverOutcome outcome = waitTask(refreshProjection(repository, coordinator, Session::inputsOf(store->db), options));
    waitTask(coordinator.dispose());
    return outcome;
  }
  std::shared_ptr<CacheHitAhead> aheadOf(kernel::KernelDate asOf) {
    std::shared_ptr<CacheHitAhead> ahead = CacheHitAhead::create(store->db, {}, asOf, "Europe/Berlin");
    ahead->start();
    return ahead;
  }
  // What a full run from scratch stores for the ledger as it is now; its
  // result to `result` when given.
  Stored storedByFullRun(kernel::KernelDate asOf, kernel::SharedKernelResult* result = nullptr) {
    store->exec(kEverything);
    facts = FactsCache();
    const DriverOutcome full = drive(asOf);
    EXPECT_EQ(full.path, "full");
    if (result) *result = full.result;
    return stored();
  }

  QTemporaryDir dir;
  std::unique_ptr<LedgerDatabase> store;
  FactsCache facts;
};

TEST_F(RefreshExecutorTest, TheFullRunOfANewLedgerStoresWhatItReturnsAndConsumesTheMarkers) {
  ASSERT_FALSE(store->markers().empty());
  Session s(*this, day(2024, 6, 30));
  const projection::RefreshPlan plan = s.plan();
  ASSERT_TRUE(std::holds_alternative<projection::Full>(plan.work));
  const DriverOutcome outcome = *s.execute(plan);
  EXPECT_EQ(outcome.path, "full");
  ASSERT_TRUE(outcome.result);

  // A row per day from the deposit to the as-of day, the last one the cash
  // left and ten X at the latest close.
  const kernel::ValuationSeries* series = outcome.result->accountSeries().find("acc");
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(store->count("daily_account_valuation_records", "account_id = 'acc'"),
            static_cast<std::int64_t>(series->valuations.size()));
  EXPECT_EQ(series->valuations.front().date, day(2024, 1, 2));
  EXPECT_EQ(series->valuations.back().date, day(2024, 6, 30));
  EXPECT_EQ(store->lines("SELECT cash_balance, investment_market_value, total_value FROM "
                         "daily_account_valuation_records WHERE account_id = 'acc' ORDER BY date DESC LIMIT 1"),
            std::vector<std::string>{"'900' | '120' | '1020'"});
  EXPECT_EQ(store->lines("SELECT asset_id, remaining_quantity FROM lot_records"),
            std::vector<std::string>{"'X' | '10'"});
  EXPECT_TRUE(store->markers().empty());
  const auto state = waitTask(s.repository.stateRows().state());
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(state->lastError.has_value());
}

// A cache hit with markers (here one of a reserved scope, which names no
// account) serves the cached projection and writes nothing: consuming the
// markers is the dispatch's.
TEST_F(RefreshExecutorTest, ACacheHitServesTheCacheAndWritesNothing) {
  const DriverOutcome full = drive(day(2024, 6, 30));
  ASSERT_EQ(full.path, "full");
  store->exec("INSERT INTO projection_state_records (scope, dirty_from, version, updated_at) VALUES ('@note', 0, 1, 0)");
  const Stored before = stored();
  const auto markers = store->markers();
  const auto cacheRow = store->lines("SELECT version, updated_at FROM projection_state_records WHERE scope = '@cache'");

  Session s(*this, day(2024, 6, 30));
  const projection::RefreshPlan plan = s.plan();
  ASSERT_TRUE(std::holds_alternative<projection::CacheHit>(plan.work)) << plan.planned.reason;
  const DriverOutcome hit = *s.execute(plan);
  EXPECT_EQ(hit.path, "cache-hit");
  ASSERT_TRUE(hit.result);
  EXPECT_EQ(kernel::result_diff::firstDifference(*hit.result, *full.result, kernel::result_diff::storedParts()), "");
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(store->markers(), markers);
  EXPECT_EQ(store->lines("SELECT version, updated_at FROM projection_state_records WHERE scope = '@cache'"), cacheRow);
  EXPECT_EQ(writeText(s.repository), "-");
}

// Each change after a full run plans one executor; run on its own it
// consumes the markers and leaves the rows a full run from scratch leaves.
TEST_F(RefreshExecutorTest, EachExecutorStoresWhatAFullRunStores) {
  struct Case {
    const char* name;
    std::function<void(LedgerDatabase&)> change;
    std::size_t work;  // the alternative of RefreshWork planned
    const char* path;
    bool valuationsKept;  // the stored valuations stay as they were
  };
  const Case cases[] = {
      {"an unheld asset's quote", [](LedgerDatabase& db) { db.quote("Z", at(2024, 5, 2), "3"); }, 1, "facts-only",
       true},
      {"a held asset's quote", [](LedgerDatabase& db) { db.quote("X", at(2024, 5, 2), "14"); }, 2, "revalue", false},
      {"an activity", [](LedgerDatabase& db) {
         db.activity("div", "acc", "dividend", at(2024, 5, 15), "X", {.amount = "7"});
       }, 3, "incremental", false},
      {"a sale", [](LedgerDatabase& db) {
         db.activity("sell", "acc", "sell", at(2024, 6, 3), "X", {.quantity = "4", .price = "13", .amount = "52"});
       }, 3, "incremental", false},
      // (Refolded from a day after the sale: its disposal stays the cache's.)
      {"an activity after a sale", [](LedgerDatabase& db) {
         db.activity("div2", "acc", "dividend", at(2024, 6, 24), "X", {.amount = "3"});
       }, 3, "incremental", false},
  };
  ASSERT_EQ(drive(day(2024, 6, 30)).path, "full");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Stored before = stored();
    c.change(*store);
    ASSERT_FALSE(store->markers().empty());
    std::optional<DriverOutcome> outcome;
    {
      Session s(*this, day(2024, 6, 30));
      const projection::RefreshPlan plan = s.plan();
      ASSERT_EQ(plan.work.index(), c.work) << plan.planned.reason;
      outcome = s.execute(plan);
    }
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->path, c.path);
    ASSERT_TRUE(outcome->result);
    EXPECT_TRUE(store->markers().empty());
    const Stored after = stored();
    if (c.valuationsKept) {
      EXPECT_EQ(after.valuations, before.valuations);
    }
    // The result the executor returned is the one the store now holds, and
    // the run's from scratch.
    EXPECT_EQ(outcome->result->accountSeries().find("acc")->valuations,
              waitTask(projection::ProjectionRepository(store->db).load())->accountSeries.find("acc")->valuations);
    kernel::result_diff::readAll(*outcome->result);
    kernel::SharedKernelResult full;
    EXPECT_EQ(after, storedByFullRun(day(2024, 6, 30), &full));
    ASSERT_TRUE(full);
    EXPECT_EQ(kernel::result_diff::firstDifference(*outcome->result, *full, kernel::result_diff::storedParts()), "");
  }
}

// A revaluation whose cached facts cannot be patched (an asset row gone
// without its marker) is not possible: the executor returns none and
// leaves the store and the markers for the plan made without it.
TEST_F(RefreshExecutorTest, ARevaluationThatIsNotPossibleWritesNothing) {
  ASSERT_EQ(drive(day(2024, 6, 30)).path, "full");
  store->exec(
      "DELETE FROM asset_records WHERE id = 'Z'; "
      "DELETE FROM projection_state_records WHERE scope <> '@cache' AND dirty_from IS NOT NULL");
  store->quote("X", at(2024, 5, 2), "14");
  const Stored before = stored();
  const auto markers = store->markers();

  Session s(*this, day(2024, 6, 30));
  const projection::RefreshPlan plan = s.plan();
  ASSERT_TRUE(std::holds_alternative<projection::Revalue>(plan.work)) << plan.planned.reason;
  EXPECT_FALSE(s.execute(plan).has_value());
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(store->markers(), markers);
}

bool usedAhead(const std::vector<std::string>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find(" ahead=") != l.npos; });
}

// A start's hit made from what was read ahead of it serves what the hit
// without it serves, and it is taken once.
TEST_F(RefreshExecutorTest, AHitMadeAheadServesWhatTheHitServes) {
  const kernel::KernelDate asOf = day(2024, 6, 30);
  ASSERT_EQ(drive(asOf).path, "full");
  std::vector<std::string> plain;
  const DriverOutcome without = driveStart(asOf, nullptr, plain);
  ASSERT_EQ(without.path, "cache-hit");

  std::shared_ptr<CacheHitAhead> ahead = aheadOf(asOf);
  std::vector<std::string> lines;
  const DriverOutcome with = driveStart(asOf, ahead, lines);
  ASSERT_EQ(with.path, "cache-hit");
  EXPECT_TRUE(usedAhead(lines));
  ASSERT_TRUE(with.result && without.result);
  EXPECT_TRUE(with.result->hasSurfaces());
  EXPECT_EQ(kernel::result_diff::firstDifference(*with.result, *without.result), "");

  std::vector<std::string> again;
  EXPECT_EQ(driveStart(asOf, ahead, again).path, "cache-hit");
  EXPECT_FALSE(usedAhead(again));
}

// What changed between the read ahead and the computation that would take
// it: the computation does what it does without it.
TEST_F(RefreshExecutorTest, AReadAheadOfAChangedStoreIsNotTaken) {
  struct Case {
    const char* name;
    std::function<void(RefreshExecutorTest&)> change;
    const char* path;
    const char* accountName = "Account acc";
  };
  const kernel::KernelDate asOf = day(2024, 6, 30);
  const Case cases[] = {
      {"an activity recorded",
       [](RefreshExecutorTest& t) { t.store->activity("div", "acc", "dividend", at(2024, 5, 15), "X", {.amount = "7"}); },
       "incremental"},
      {"the projection written again",
       [asOf](RefreshExecutorTest& t) {
         t.store->exec(kEverythingAgain);
         ASSERT_EQ(t.drive(asOf).path, "full");
       },
       "cache-hit"},
      {"an account renamed where no marker sees it",
       [](RefreshExecutorTest& t) {
         t.store->exec("UPDATE account_records SET name = 'Renamed' WHERE id = 'acc'; "
                       "DELETE FROM projection_state_records WHERE scope <> '@cache' AND dirty_from IS NOT NULL");
       },
       "facts-only", "Renamed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store->exec(kEverythingAgain);
    ASSERT_EQ(drive(asOf).path, "full");
    std::shared_ptr<CacheHitAhead> ahead = aheadOf(asOf);
    // Made before the change (a computation gone by then leaves it).
    projection::ProjectionRepository probe(store->db);
    EXPECT_FALSE(waitTask(ahead->take(probe, [] { return false; })).has_value());
    c.change(*this);
    std::vector<std::string> lines;
    const DriverOutcome outcome = driveStart(asOf, ahead, lines);
    EXPECT_EQ(outcome.path, c.path);
    EXPECT_FALSE(usedAhead(lines));
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->accountSeries().find("acc")->valuations,
              waitTask(projection::ProjectionRepository(store->db).load())->accountSeries.find("acc")->valuations);
    EXPECT_EQ(outcome.result->facts().accounts.find("acc")->name, c.accountName);
  }
}

}  // namespace
}  // namespace cindral::portfolio
