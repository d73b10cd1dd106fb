// Random one-currency ledgers of buys and sells in FIFO, LIFO, HIFO and
// average-cost accounts, stored in a real database file and run through the
// projection driver: the realised-gains CSV rows match a reference written
// here from the methods' plain rules, per disposal and in total.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/database/database_providers.h"
#include "core/database/daos/dao_fixture.h"
#include "core/logging/logging_providers.h"
#include "features/portfolio/data/health_service.h"
#include "features/portfolio/domain/cash_audit.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/reports/data/realized_gains_providers.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::reports {
namespace {

using cindral::testing::waitTask;
using db::testing::pumpUntil;
using projection::testing::at;

// Twenty places: far finer than the cent the comparison cares about.
Decimal over(const Decimal& num, const Decimal& den) { return Decimal::divide(num, den, 20); }

// The reference keeps its own lots, one per buy. `cost` falls along with `quantity`, so cost
// divided by quantity is the unit cost of what is still held, buying fee included.
struct RefLot {
  int order = 0;  // acquisition order
  Decimal quantity;
  Decimal cost;  // what is left of the lot's cost
};

// `account` holds the display name and `dayIndex` counts days from 3 January 2022. The two
// together identify a disposal, because an account makes one trade a day.
struct RefDisposal {
  std::string account;
  int dayIndex = 0;
  Decimal quantity, costBasis, proceeds, realized;
};

// The cost a sell of `q` takes out, by the method's rule; the lots shrink.
Decimal releaseByMethod(const std::string& method, std::vector<RefLot>& lots, const Decimal& q) {
  // With lots of 10 for 100 and then 10 for 200, a sell of 15 releases 300 * 15 / 20 = 225 here.
  // In the branch below, FIFO gives 100 + 100 = 200, while LIFO and HIFO both give 200 + 50 = 250.
  // The lots must hold at least `q`, and the holding must not be zero because it is the divisor.
  if (method == "wac") {
    Decimal held, cost;
    for (const RefLot& l : lots) {
      held += l.quantity;
      cost += l.cost;
    }
    const Decimal taken = over(cost * q, held);
    // One pooled lot remains.
    lots.assign(1, RefLot{0, held - q, cost - taken});
    return taken;
  }
  // Sorting pointers leaves `lots` in place, so the cuts below reach the real lots. The pointers
  // are good only until the erase at the end, which moves elements.
  std::vector<RefLot*> order;
  for (RefLot& l : lots) order.push_back(&l);
  std::stable_sort(order.begin(), order.end(), [&](const RefLot* a, const RefLot* b) {
    if (method == "fifo") return a->order < b->order;
    if (method == "lifo") return a->order > b->order;
    // HIFO: the dearest unit first, then the oldest.
    const Decimal ua = over(a->cost, a->quantity);
    // The quantity is a divisor here, which is why emptied lots are erased at the end of every
    // sell.
    const Decimal ub = over(b->cost, b->quantity);
    if (ua != ub) return ua > ub;
    return a->order < b->order;
  });
  Decimal left = q, taken;
  for (RefLot* l : order) {
    if (left.isZero()) break;
    const Decimal part = std::min(left, l->quantity);
    // A lot that is used up gives its whole remaining cost without a division, so no rounding
    // remainder stays behind. Only a partial take is divided.
    const Decimal partCost = part == l->quantity ? l->cost : over(l->cost * part, l->quantity);
    taken += partCost;
    l->cost -= partCost;
    l->quantity -= part;
    left -= part;
  }
  lots.erase(std::remove_if(lots.begin(), lots.end(), [](const RefLot& l) { return l.quantity.isZero(); }),
             lots.end());
  return taken;
}

// Draws whole cents and prints them with two decimals: 1205 becomes "12.05", the zero being added
// because 5 is below 10. The bounds must not be negative.
std::string cents(std::mt19937& rng, int lowCents, int highCents) {
  const int v = std::uniform_int_distribution<int>(lowCents, highCents)(rng);
  return std::to_string(v / 100) + "." + (v % 100 < 10 ? "0" : "") + std::to_string(v % 100);
}

// Seeds the ledger and computes the reference disposals.
std::vector<RefDisposal> seedRandomLedger(projection::testing::LedgerDatabase& store, unsigned seed, int days) {
  // One generator serves all four accounts, so the order of the draws is part of the ledger: an
  // extra draw anywhere shifts every later one for the same seed.
  std::mt19937 rng(seed);
  const std::vector<std::pair<std::string, std::string>> accounts = {
      {"fifo", "fifo"}, {"lifo", "lifo"}, {"hifo", "hifo"}, {"avg", "wac"}};
  store.asset("X");
  std::vector<RefDisposal> reference;
  int activityNo = 0;
  for (const auto& [id, method] : accounts) {
    store.account(id, "USD", method);
    // The deposit covers the worst case: 90 buys of 60.5 units at 200.00 with a 9.99 fee cost
    // about 1.09 million, so the health check finds no negative cash.
    store.activity(id + "-dep", id, "deposit", at(2022, 1, 3), std::nullopt, {.amount = "10000000"});
    std::vector<RefLot> lots;
    Decimal held;
    int order = 0;
    // One trade a day per account: the order within a day plays no part.
    for (int d = 1; d <= days; ++d) {
      const db::UnixTime when = projection::storedDay(projection::testing::day(2022, 1, 3).plusDays(d));
      // The holding is tested first, so an empty account buys without making this draw. Otherwise
      // 0 to 39 out of 0 to 99 means a sell, a chance of 40%.
      const bool sell = held.isPositive() && std::uniform_int_distribution<int>(0, 99)(rng) < 40;
      const std::string price = cents(rng, 500, 20000);
      const std::string fee = cents(rng, 0, 999);
      const std::string actId = id + "-" + std::to_string(++activityNo);
      if (!sell) {
        const std::string qty = std::to_string(std::uniform_int_distribution<int>(1, 60)(rng)) +
                                (std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? ".5" : "");
        const Decimal q = Decimal::parse(qty);
        // The fee raises the cost of a buy and, further down, lowers the proceeds of a sell: ten
        // units at 12.05 with a fee of 1.50 cost 122.00 or bring in 119.00.
        const Decimal cost = q * Decimal::parse(price) + Decimal::parse(fee);
        const std::string amount = cost.toString();
        store.activity(actId, id, "buy", when, "X",
                       {.quantity = qty.c_str(), .price = price.c_str(), .amount = amount.c_str(), .fee = fee.c_str()});
        lots.push_back(RefLot{order++, q, cost});
        held += q;
        continue;
      }
      // Part of the holding, sometimes all of it.
      Decimal q = held;
      if (std::uniform_int_distribution<int>(0, 4)(rng) != 0) {
        // Takes 1 to 100 percent, cut down to whole units but at least one: 37% of 60.5 is 22.385,
        // so 22. With only 0.5 held, one unit would be too much, hence the cap on the next line.
        const int whole = std::max(1, static_cast<int>(std::uniform_int_distribution<int>(1, 100)(rng) *
                                                       std::stod(held.toString()) / 100));
        q = std::min(held, Decimal(whole));
      }
      const Decimal proceeds = q * Decimal::parse(price) - Decimal::parse(fee);
      const std::string qty = q.toString();
      const std::string amount = proceeds.toString();
      store.activity(actId, id, "sell", when, "X",
                     {.quantity = qty.c_str(), .price = price.c_str(), .amount = amount.c_str(), .fee = fee.c_str()});
      const Decimal costBasis = releaseByMethod(method, lots, q);
      held -= q;
      // The CSV rows are looked up by this account text, so it has to equal the name the store
      // gives the account, not its id.
      reference.push_back(RefDisposal{"Account " + id, d, q, costBasis, proceeds, proceeds - costBasis});
    }
  }
  store.quote("X", at(2022, 1, 3), "100");
  return reference;
}

// A millionth absorbs the rounding of divided costs. Quantities and proceeds need no division, so
// the test compares those exactly.
bool near(const Decimal& a, const Decimal& b) { return (a - b).abs() <= Decimal::parse("0.000001"); }

TEST(RealizedGainsRandomLedgerTest, CsvRowsMatchTheMethodsRulesPerDisposalAndInTotal) {
  for (unsigned seed : {7u, 20240229u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    QTemporaryDir dir;
    auto store = std::make_unique<projection::testing::LedgerDatabase>(dir.path());
    // Hundreds of one-row writes: no waiting for the disk after each.
    store->exec("PRAGMA synchronous = OFF");
    const std::vector<RefDisposal> reference = seedRandomLedger(*store, seed, 90);
    ASSERT_GT(reference.size(), 40u);

    ProviderContainer scope{{db::databaseStateProvider.overrideWith(
                                 [database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
                             appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))}};
    auto sub = scope.listen(realizedGainsProvider, [](const auto&) {});
    ASSERT_TRUE(pumpUntil([&] { return scope.read(realizedGainsProvider).hasValue(); }, 30000));
    const RealizedGainsReport report = scope.read(realizedGainsProvider).value();
    const std::vector<CsvTextRow> rows = realizedGainsCsvRows(report);
    ASSERT_EQ(rows.size(), reference.size() + 1);

    // The report lists newest first; the reference by account and day.
    std::map<std::pair<std::string, std::string>, const RefDisposal*> byKey;
    for (const RefDisposal& r : reference) {
      const QDate date = QDate(2022, 1, 3).addDays(r.dayIndex);
      // One trade a day per account keeps the keys unique; a second one would overwrite the first.
      // The pointers stay good because `reference` is not changed any more.
      byKey[{r.account, date.toString(Qt::ISODate).toStdString()}] = &r;
    }
    Decimal total, referenceTotal;
    for (const RefDisposal& r : reference) referenceTotal += r.realized;
    // Starts at 1 to pass over the header. The first ten characters of the date cell are the ISO
    // day that the map uses as its key.
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const CsvTextRow& row = rows[i];
      ASSERT_EQ(row.size(), 13u);
      const auto hit = byKey.find({row[3], row[0].substr(0, 10)});
      ASSERT_NE(hit, byKey.end()) << "no reference disposal for " << row[3] << " on " << row[0];
      const RefDisposal& r = *hit->second;
      SCOPED_TRACE(row[3] + " " + row[0]);
      EXPECT_EQ(row[1], "X");
      EXPECT_EQ(Decimal::parse(row[4]), r.quantity);
      EXPECT_TRUE(near(Decimal::parse(row[5]), r.costBasis)) << row[5] << " vs " << r.costBasis.toString();
      EXPECT_EQ(Decimal::parse(row[6]), r.proceeds);
      EXPECT_TRUE(near(Decimal::parse(row[7]), r.realized)) << row[7] << " vs " << r.realized.toString();
      EXPECT_EQ(row[8], "USD");
      // One currency: the base columns repeat the trade's.
      EXPECT_EQ(row[10], row[6]);
      EXPECT_TRUE(near(Decimal::parse(row[11]), Decimal::parse(row[7])));
      EXPECT_EQ(row[12], "USD");
      total += Decimal::parse(row[7]);
    }
    EXPECT_TRUE(near(total, referenceTotal)) << total.toString() << " vs " << referenceTotal.toString();
    EXPECT_TRUE(near(report.totalRealizedBase, referenceTotal));
    EXPECT_FALSE(report.missingFx);
    // ISO date text sorts in time order. The strict comparison lets disposals of different
    // accounts on the same day stand in any order.
    EXPECT_TRUE(std::is_sorted(rows.begin() + 1, rows.end(),
                               [](const CsvTextRow& a, const CsvTextRow& b) { return a[0] > b[0]; }));

    // The portfolio summary books the same gains, account by account.
    auto summarySub = scope.listen(portfolio::portfolioSummaryProvider, [](const auto&) {});
    ASSERT_TRUE(pumpUntil([&] { return scope.read(portfolio::portfolioSummaryProvider).hasValue(); }, 30000));
    const kernel::PortfolioSummary summary = scope.read(portfolio::portfolioSummaryProvider).value();
    EXPECT_TRUE(near(summary.realizedGain, referenceTotal))
        << summary.realizedGain.toString() << " vs " << referenceTotal.toString();
    ASSERT_EQ(summary.accounts.size(), 4u);
    for (const kernel::AccountPortfolioResult& account : summary.accounts) {
      Decimal expected;
      for (const RefDisposal& r : reference) {
        if (r.account == account.name) expected += r.realized;
      }
      EXPECT_TRUE(near(account.realizedGain, expected)) << account.name << ": " << account.realizedGain.toString()
                                                        << " vs " << expected.toString();
    }

    // The health check finds nothing wrong with what the driver stored.
    const kernel::HealthReport health =
        waitTask(portfolio::HealthService(store->db).check("USD", {}, {}));
    for (const kernel::HealthIssue& issue : health.issues) {
      using K = kernel::HealthIssueKind;
      // Only these kinds fail the test; an issue of another kind may appear.
      for (K wrong : {K::lotVsSnapshotMismatch, K::precisionAnomaly, K::projectionStale, K::unsupportedAccounting,
                      K::duplicateActivity, K::negativeCash, K::futureActivity, K::valuationGap}) {
        EXPECT_NE(issue.kind, wrong) << kernel::healthIssueKindName(issue.kind) << ": " << issue.message;
      }
    }
  }
}

}  // namespace
}  // namespace cindral::reports
