// A result rebuilt from the store (a restart's cache hit) against the run
// that wrote it, field by field: the reader builds exactly what the kernel
// built, on small ledgers that hold one kind of event each.
#include <gtest/gtest.h>

#include <functional>

#include "features/portfolio/data/facts_patch_service.h"
#include "features/portfolio/data/holdings_service.h"
#include "features/portfolio/data/projection_driver.h"
#include "features/portfolio/domain/income_pnl.h"
#include "features/portfolio/domain/kernel_result_diff.h"
#include "platform/compute/kernel_executor.h"
#include "platform/compute/projection_coordinator.h"
#include "portfolio/data/projection_repository.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::portfolio {
namespace {

using kernel::result_diff::firstDifference;
using projection::testing::at;
using projection::testing::day;
using projection::testing::LedgerDatabase;
using projection::testing::waitTask;

// A fixture around one ledger store. Calling drive() twice on the same store plays a run and the
// restart after it: the first call computes and writes, the second finds the stored result.
class StoredResultTest : public ::testing::Test {
 public:
  void SetUp() override { store = std::make_unique<LedgerDatabase>(dir.path()); }

  // One computation as of the day; with `cache`, the facts kept between
  // computations (as the application keeps them), else none (a tool).
  DriverOutcome drive(kernel::KernelDate asOf, FactsCache* cache) {
    // Repository and coordinator live for one call, so only the database and the facts cache
    // passed in can carry anything over to the next one.
    projection::ProjectionRepository repository(store->db);
    projection::ProjectionCoordinator coordinator(std::make_unique<compute::WorkerKernelExecutor>(), {});
    DriverOptions options;
    options.asOf = asOf;
    options.zoneId = "Europe/Berlin";
    options.factsCache = cache;
    options.holdings = waitTask(HoldingsService(store->db).load());
    // The reader lambda captures its own copy of the handle, so it does not reach through the
    // fixture while the refresh runs.
    auto database = store->db;
    DriverOutcome outcome = waitTask(refreshProjection(
        repository, coordinator, [database]() { return readLedgerInputs(database); }, options));
    // The disposal is awaited before the coordinator goes out of scope, so its shutdown is not
    // still pending when it is destroyed.
    waitTask(coordinator.dispose());
    return outcome;
  }

  // Declared before the store on purpose: members are destroyed in reverse order, so the database
  // goes before its directory is removed.
  QTemporaryDir dir;
  std::unique_ptr<LedgerDatabase> store;
};

// The name labels the trace and, with underscores for spaces, names the store, so no two ledgers
// may share one. `fill` runs after the common account, asset, quotes and deposit exist.
struct Ledger {
  const char* name;
  std::function<void(LedgerDatabase&)> fill;
};

// Ten X at 10 cost 100 of the 1000 deposited, which leaves 900 in cash.
void buyTen(LedgerDatabase& db) {
  db.activity("buy", "acc", "buy", at(2024, 1, 3), "X", {.quantity = "10", .price = "10", .amount = "100"});
}

// "acc" in dollars with a deposit; each ledger adds what it is named after.
const Ledger kLedgers[] = {
    {"a deposit", [](LedgerDatabase&) {}},
    {"a buy", buyTen},
    {"a sale",
     [](LedgerDatabase& db) {
       // Six of the ten stay open; the four sold gain 4 x (12 - 10) = 8.
       buyTen(db);
       db.activity("sell", "acc", "sell", at(2024, 2, 5), "X", {.quantity = "4", .price = "12", .amount = "48"});
     }},
    {"a sale of everything",
     [](LedgerDatabase& db) {
       // Nothing of X is left at the end, so the stored result has to carry a closed position and
       // its gain of 20.
       buyTen(db);
       db.activity("sell", "acc", "sell", at(2024, 2, 5), "X", {.quantity = "10", .price = "12", .amount = "120"});
     }},
    {"a transfer",
     [](LedgerDatabase& db) {
       // Both legs share the day, the amount and the group "g1": 1000 in one account becomes 700
       // and 300 in two.
       db.account("two");
       db.activity("out", "acc", "transfer_out", at(2024, 1, 10), std::nullopt, {.amount = "300", .group = "g1"});
       db.activity("in", "two", "transfer_in", at(2024, 1, 10), std::nullopt, {.amount = "300", .group = "g1"});
     }},
    {"a transfer to a currency account",
     [](LedgerDatabase& db) {
       // The legs differ in dollars (110 out, 100 euros at 1.08 in): the
       // day's profit shows the 2 lost on the way.
       db.account("eur", "EUR");
       // The rate is the quote of a currency pair asset: one euro is 1.08 dollars.
       db.fxAsset("EURUSD", "EUR", "USD");
       db.quote("EURUSD", at(2024, 1, 2), "1.08");
       db.activity("out", "acc", "transfer_out", at(2024, 2, 5), std::nullopt, {.amount = "110", .group = "g2"});
       db.activity("in", "eur", "transfer_in", at(2024, 2, 5), std::nullopt,
                   {.amount = "100", .group = "g2", .currency = "EUR"});
     }},
    {"an oversold sale",
     [](LedgerDatabase& db) {
       // Five are sold where two are held, three more than the position covers.
       db.activity("buy", "acc", "buy", at(2024, 1, 3), "X", {.quantity = "2", .price = "10", .amount = "20"});
       db.activity("sell", "acc", "sell", at(2024, 2, 5), "X", {.quantity = "5", .price = "12", .amount = "60"});
     }},
    {"a split",
     [](LedgerDatabase& db) {
       buyTen(db);
       db.activity("split", "acc", "split", at(2024, 2, 1), "X", {.split = "2"});
       // The quote halves on the split's day: twenty at 5 are worth the same 100 as ten at 10.
       db.quote("X", at(2024, 2, 1), "5");
     }},
    {"a dividend",
     [](LedgerDatabase& db) {
       buyTen(db);
       db.activity("div", "acc", "dividend", at(2024, 2, 15), "X", {.amount = "7", .tax = "1"});
     }},
    {"a currency account",
     [](LedgerDatabase& db) {
       db.account("eur", "EUR");
       db.asset("E", "EUR");
       db.fxAsset("EURUSD", "EUR", "USD");
       db.quote("EURUSD", at(2024, 1, 2), "1.1");
       // The 200 in E and the 300 left in cash stay 500 euros, so the dollar value moves with the
       // rate alone: 550 at 1.1, 540 at 1.08.
       db.quote("EURUSD", at(2024, 2, 1), "1.08");
       db.quote("E", at(2024, 1, 3), "40", "EUR");
       db.activity("depe", "eur", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "500", .currency = "EUR"});
       db.activity("buy", "eur", "buy", at(2024, 1, 3), "E", {.quantity = "5", .price = "40", .amount = "200",
                                                              .currency = "EUR"});
     }},
};

// The daily profit report's days, as text.
std::vector<std::string> dailyProfit(const kernel::KernelResult& r) {
  // Text keeps a failed comparison readable, as it prints the days themselves. The range runs from
  // the day of the deposit to the as-of day.
  std::vector<std::string> out;
  for (const kernel::DailyPnlPoint& p : kernel::buildDailyPnl(r, day(2024, 1, 2), day(2024, 3, 10))) {
    out.push_back(p.date.dayKey() + " " + p.pnl.toString() + (p.incomplete ? " incomplete" : ""));
  }
  return out;
}

TEST_F(StoredResultTest, ARestartsCacheHitIsTheRunThatWroteIt) {
  for (const Ledger& ledger : kLedgers) {
    SCOPED_TRACE(ledger.name);
    // Each ledger gets a store of its own; on one already filled the first run could not be a full
    // one.
    store = std::make_unique<LedgerDatabase>(dir.path(), QString::fromUtf8(ledger.name).replace(' ', '_'));
    store->account("acc");
    store->asset("X");
    store->quote("X", at(2024, 1, 3), "10");
    store->quote("X", at(2024, 3, 1), "12");
    store->activity("dep", "acc", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "1000"});
    ledger.fill(*store);
    FactsCache running;
    const DriverOutcome full = drive(day(2024, 3, 10), &running);
    ASSERT_EQ(full.path, "full");
    for (bool withCache : {true, false}) {
      SCOPED_TRACE(withCache ? "with a facts cache" : "without one");
      // A new, empty cache for each pass: the facts in `running` must not help, so that the result
      // has to come from the store.
      FactsCache restarted;
      const DriverOutcome hit = drive(day(2024, 3, 10), withCache ? &restarted : nullptr);
      // The path is asserted first, because after a second full computation the comparison below
      // would say nothing about the reader.
      ASSERT_EQ(hit.path, "cache-hit");
      // firstDifference returns text, empty when the results agree; it is limited here to the
      // parts the store keeps.
      EXPECT_EQ(firstDifference(*hit.result, *full.result, kernel::result_diff::storedParts()), "");
      // What the daily profit report shows of it.
      EXPECT_EQ(dailyProfit(*hit.result), dailyProfit(*full.result));
    }
  }
}

}  // namespace
}  // namespace cindral::portfolio
