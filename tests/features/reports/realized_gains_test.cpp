/*
 * Checks how a projection result becomes a realised-gains report and then CSV rows, using
 * hand-made disposals and no database. The helpers below build disposals, wrap them in a result
 * and hand it to `buildRealizedGains` with small account and asset lists; `realizedGainsCsvRows`
 * turns the report into text. The cases cover date bounds, missing base-currency amounts, grouping
 * and sorting, names for unknown ids, and number formatting. The last case checks that a copied
 * report outlives everything it was built from.
 */
#include "features/reports/domain/realized_gains.h"

#include <gtest/gtest.h>

#include "features/portfolio/domain/kernel/kernel_result.h"

namespace cindral::reports {
namespace {

using kernel::KernelDate;
using kernel::KernelResult;
using kernel::KernelTime;
using kernel::LotDisposal;

Decimal D(const char* s) { return Decimal::parse(s); }

// Cost is fixed at 100, or 90 in the base currency, and proceeds are derived, so proceeds minus
// cost equals the realised gain in both. Gains of "5" and "4" give proceeds of 105 and 94. The
// flags for known base amounts keep their defaults, and tests clear them where an amount should
// count as missing.
LotDisposal disposal(std::string account, std::string asset, KernelDate date, const char* realized,
                     const char* realizedBase, std::string currency = "USD") {
  LotDisposal d;
  // The id must be built before `asset` is moved from below. Two disposals of one asset on one day
  // get the same id.
  d.id = asset + ":" + date.dayKey();
  d.accountId = std::move(account);
  d.assetId = std::move(asset);
  d.date = date;
  d.quantity = D("2");
  d.costBasis = D("100");
  d.proceeds = D("100") + D(realized);
  d.realized = D(realized);
  d.costBasisBase = D("90");
  d.proceedsBase = D("90") + D(realizedBase);
  d.realizedBase = D(realizedBase);
  d.currency = std::move(currency);
  d.baseCurrency = "EUR";
  return d;
}

std::unique_ptr<KernelResult> resultOf(std::vector<LotDisposal> disposals) {
  KernelResult::Parts parts;
  parts.disposals = std::move(disposals);
  // An empty result has no disposal to name a base currency, so the report can take it only from
  // here.
  parts.facts.policy.baseCurrency = "EUR";
  return std::make_unique<KernelResult>(std::move(parts));
}

db::AccountRecord account(std::string id, std::string name) {
  db::AccountRecord a;
  a.id = std::move(id);
  a.name = std::move(name);
  return a;
}

db::AssetRecord asset(std::string id, std::string symbol, std::string name) {
  db::AssetRecord a;
  a.id = std::move(id);
  a.symbol = std::move(symbol);
  a.name = std::move(name);
  return a;
}

const std::vector<db::AccountRecord> kAccounts{account("acc1", "Broker"), account("acc2", "Bank")};
// a1 and a3 share a symbol on purpose: grouping by symbol has to merge two different assets.
const std::vector<db::AssetRecord> kAssets{asset("a1", "AAPL", "Apple"), asset("a2", "MSFT", "Microsoft"),
                                           asset("a3", "AAPL", "Apple (other listing)")};

TEST(RealizedGainsTest, EmptyResultGivesEmptyReportAndHeaderOnly) {
  const auto result = resultOf({});
  const auto report = buildRealizedGains(kAccounts, kAssets, *result);
  EXPECT_TRUE(report.rows.empty());
  EXPECT_TRUE(report.groups.empty());
  EXPECT_TRUE(report.totalRealizedBase.isZero());
  EXPECT_TRUE(report.totalProceedsBase.isZero());
  EXPECT_TRUE(report.totalCostBasisBase.isZero());
  EXPECT_FALSE(report.missingFx);
  EXPECT_TRUE(report.realizedByCurrency.empty());
  EXPECT_EQ(report.baseCurrency, "EUR");
  const auto rows = realizedGainsCsvRows(report);
  ASSERT_EQ(rows.size(), 1u);
  // Other tests address cells by position, such as 9 to 11 for the base amounts, so a change in
  // this order must be carried over to them.
  EXPECT_EQ(rows[0], (CsvTextRow{"disposed_at", "asset_symbol", "asset_name", "account", "quantity", "cost_basis",
                                 "proceeds", "realized", "currency", "cost_basis_base", "proceeds_base",
                                 "realized_base", "base_currency"}));
}

TEST(RealizedGainsTest, YearBoundsAreInclusiveWholeSeconds) {
  // The pair holds the first and the last whole second of the year in local time. Both ends belong
  // to the range.
  const auto [from, to] = realizedYearBounds(2024);
  EXPECT_EQ(from, KernelTime::localWall(2024, 1, 1));
  EXPECT_EQ(to, KernelTime::localWall(2024, 12, 31, 23, 59, 59));
  // The end is a whole second: half a second later is outside.
  EXPECT_GT(KernelTime::localWall(2024, 12, 31, 23, 59, 59, 500'000).instantMicros(), to.instantMicros());

  // Two disposals lie just outside 2024 and two on its first and last day, so a bound that is off
  // by one day changes the row count.
  const auto result = resultOf({disposal("acc1", "a1", KernelDate::fromCivil(2023, 12, 31), "1", "1"),
                                disposal("acc1", "a1", KernelDate::fromCivil(2024, 1, 1), "2", "2"),
                                disposal("acc1", "a1", KernelDate::fromCivil(2024, 12, 31), "3", "3"),
                                disposal("acc1", "a1", KernelDate::fromCivil(2025, 1, 1), "4", "4")});
  const auto report = buildRealizedGains(kAccounts, kAssets, *result, from, to);
  ASSERT_EQ(report.rows.size(), 2u);
  EXPECT_EQ(report.rows[0].disposal->date, KernelDate::fromCivil(2024, 12, 31));
  EXPECT_EQ(report.rows[1].disposal->date, KernelDate::fromCivil(2024, 1, 1));

  // A bound exactly at a disposal's instant keeps it; a bound half a second
  // before its local midnight drops it.
  const auto atMidnight = KernelTime::localWall(2024, 1, 1);
  // The same instant as both bounds leaves exactly the disposal of 1 January 2024.
  EXPECT_EQ(buildRealizedGains(kAccounts, kAssets, *result, atMidnight, atMidnight).rows.size(), 1u);
  const auto justBefore = KernelTime::localWall(2023, 12, 31, 23, 59, 59, 500'000);
  // With no lower bound, an end half a second before midnight still takes in 31 December 2023 but
  // not the day after.
  EXPECT_EQ(buildRealizedGains(kAccounts, kAssets, *result, std::nullopt, justBefore).rows.size(), 1u);
}

// Bounds are instants, disposals local midnights: bounds between midnights,
// on the days the clocks change (the test runs in Europe/Berlin) and in UTC
// keep exactly the days whose midnight lies inside, newest first.
TEST(RealizedGainsTest, InstantBoundsAroundClockChanges) {
  std::vector<LotDisposal> all;
  // The days surround 31 March and 27 October 2024, when Berlin's clocks change, so a fixed offset
  // from UTC would misplace some of the midnights.
  for (const auto& [m, d] : {std::pair{3, 30}, {3, 31}, {4, 1}, {10, 26}, {10, 27}, {10, 28}})
    all.push_back(disposal("acc1", "a1", KernelDate::fromCivil(2024, m, d), "1", "1"));
  // Stored out of day order, two on one day.
  std::swap(all[0], all[4]);
  // Shares 31 March with an acc1 disposal. The expected lists put acc1 first, which is also the
  // order in which the two are stored.
  all.push_back(disposal("acc2", "a2", KernelDate::fromCivil(2024, 3, 31), "1", "1"));
  const auto result = resultOf(all);
  using Bound = std::optional<KernelTime>;
  // In the UTC cases, 30 March 23:00 is 31 March 00:00 in Berlin, so that day is kept, while 31
  // March 00:00 is already 01:00 there and drops it. At the other end, 26 October 22:00 is
  // midnight of the 27th, and 21:00 is still an hour short of it.
  const auto utcAt = [](int m, int d, int h) { return KernelTime::utcFields(2024, m, d, h); };
  const struct {
    // An absent bound leaves that side open. A `from` later than `to`, as in the last case, gives
    // an empty list and no error.
    Bound from, to;
    std::vector<std::string> expected;  // day and account, newest first
  } cases[] = {
      {KernelTime::localWall(2024, 3, 31), KernelTime::localWall(2024, 10, 27),
       {"2024-10-27 acc1", "2024-10-26 acc1", "2024-04-01 acc1", "2024-03-31 acc1", "2024-03-31 acc2"}},
      {KernelTime::localWall(2024, 3, 30, 0, 0, 1), KernelTime::localWall(2024, 10, 26, 23, 59, 59),
       {"2024-10-26 acc1", "2024-04-01 acc1", "2024-03-31 acc1", "2024-03-31 acc2"}},
      // 23:00 UTC is local midnight of the next day in winter, 22:00 in summer.
      {utcAt(3, 30, 23), utcAt(10, 26, 22), {"2024-10-27 acc1", "2024-10-26 acc1", "2024-04-01 acc1",
                                             "2024-03-31 acc1", "2024-03-31 acc2"}},
      {utcAt(3, 31, 0), utcAt(10, 26, 21), {"2024-10-26 acc1", "2024-04-01 acc1"}},
      {KernelTime::localWall(2024, 10, 28, 0, 0, 1), std::nullopt, {}},
      {std::nullopt, KernelTime::localWall(2024, 3, 29, 23, 59, 59), {}},
      {KernelTime::localWall(2024, 10, 28), std::nullopt, {"2024-10-28 acc1"}},
      {std::nullopt, KernelTime::localWall(2024, 3, 30), {"2024-03-30 acc1"}},
      {KernelTime::localWall(2025, 1, 1), KernelTime::localWall(2023, 1, 1), {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> days;
    // The loop binds to a member of the temporary report, which keeps the whole report alive until
    // the loop ends.
    for (const auto& r : buildRealizedGains(kAccounts, kAssets, *result, c.from, c.to).rows)
      days.push_back(r.disposal->date.dayKey() + " " + r.disposal->accountId);
    EXPECT_EQ(days, c.expected) << (c.from ? c.from->isoText() : "-") << " .. " << (c.to ? c.to->isoText() : "-");
  }
}

TEST(RealizedGainsTest, BaseAmountsCountOnlyWithTheirFlags) {
  auto partial = disposal("acc1", "a1", KernelDate::fromCivil(2024, 5, 1), "10", "8");
  // The realised base amount needs both sides, so this disposal's 8 is left out of the total
  // although the helper filled it in. Its proceeds of 98 still count, giving 98 + 94 = 192 against
  // a cost of only 90.
  partial.costBasisBaseKnown = false;  // proceeds known, cost not
  const auto result = resultOf({partial, disposal("acc2", "a2", KernelDate::fromCivil(2024, 4, 1), "5", "4")});
  const auto report = buildRealizedGains(kAccounts, kAssets, *result);
  EXPECT_EQ(report.totalRealizedBase, D("4"));
  EXPECT_EQ(report.totalProceedsBase, D("98") + D("94"));
  EXPECT_EQ(report.totalCostBasisBase, D("90"));
  EXPECT_TRUE(report.missingFx);

  const auto rows = realizedGainsCsvRows(report);
  ASSERT_EQ(rows.size(), 3u);
  // An unknown base amount is written as an empty cell, not as zero, so a reader of the CSV can
  // tell the two apart.
  EXPECT_EQ(rows[1][9], "");
  EXPECT_EQ(rows[1][10], "98");
  EXPECT_EQ(rows[1][11], "");
  EXPECT_EQ(rows[2][9], "90");
  EXPECT_EQ(rows[2][11], "4");

  // The incomplete AAPL group (realised base 0) sorts below MSFT (4).
  ASSERT_EQ(report.groups.size(), 2u);
  // The values after the key are the realised gain and the cost basis in the base currency, then
  // whether all base amounts of the group were known.
  EXPECT_EQ(report.groups[0], (RealizedGainGroup{"MSFT", D("4"), D("90"), true}));
  EXPECT_EQ(report.groups[1], (RealizedGainGroup{"AAPL", D("0"), D("0"), false}));
}

TEST(RealizedGainsTest, GroupsSortByRealizedBaseThenKeyAndMergeSymbols) {
  // The only MSFT disposal, with its proceeds unknown in the base currency: the group still
  // appears, with a gain of zero and marked incomplete.
  auto incomplete = disposal("acc1", "a2", KernelDate::fromCivil(2024, 1, 3), "50", "50");
  incomplete.proceedsBaseKnown = false;
  auto bigIncomplete = disposal("acc2", "zz", KernelDate::fromCivil(2024, 1, 4), "70", "70");
  auto bigIncomplete2 = disposal("acc2", "zz", KernelDate::fromCivil(2024, 1, 5), "1", "1");
  // One incomplete disposal marks the whole "zz" group incomplete, yet the 70 from the complete
  // one still counts and puts the group first.
  bigIncomplete2.costBasisBaseKnown = false;
  const auto result = resultOf({disposal("acc1", "a1", KernelDate::fromCivil(2024, 1, 1), "5", "5"),
                                disposal("acc1", "a3", KernelDate::fromCivil(2024, 1, 2), "5", "5"), incomplete,
                                bigIncomplete, bigIncomplete2,
                                disposal("acc2", "b1", KernelDate::fromCivil(2024, 1, 6), "10", "10")});
  const auto report = buildRealizedGains(kAccounts, kAssets, *result);
  // "zz" and "b1" are unknown assets, named by their ids; a1 and a3 share AAPL.
  ASSERT_EQ(report.groups.size(), 4u);
  EXPECT_EQ(report.groups[0].key, "zz");
  EXPECT_EQ(report.groups[0].realizedBase, D("70"));
  EXPECT_FALSE(report.groups[0].complete);
  EXPECT_EQ(report.groups[1].key, "AAPL");
  EXPECT_EQ(report.groups[1].realizedBase, D("10"));
  EXPECT_TRUE(report.groups[1].complete);
  EXPECT_EQ(report.groups[2].key, "b1");  // equal to AAPL's 10, after it by key
  EXPECT_EQ(report.groups[3].key, "MSFT");
  EXPECT_TRUE(report.groups[3].realizedBase.isZero());
  EXPECT_FALSE(report.groups[3].complete);

  // Bank gets 70 + 10 = 80 and Broker 5 + 5 = 10; the two disposals with an unknown base amount
  // add nothing.
  const auto byAccount = buildRealizedGains(kAccounts, kAssets, *result, {}, {}, {}, RealizedGrouping::account);
  ASSERT_EQ(byAccount.groups.size(), 2u);
  EXPECT_EQ(byAccount.groups[0].key, "Bank");
  EXPECT_EQ(byAccount.groups[1].key, "Broker");

  // The account filter takes an id, not a name. The incomplete disposal is among the three rows,
  // since a missing base amount does not remove a row.
  const auto oneAccount = buildRealizedGains(kAccounts, kAssets, *result, {}, {}, std::string("acc1"));
  EXPECT_EQ(oneAccount.rows.size(), 3u);
}

TEST(RealizedGainsTest, MonthKeysNamesAndCurrencyOrder) {
  const auto result = resultOf({disposal("acc1", "a1", KernelDate::fromCivil(2024, 3, 5), "1.5", "1", "USD"),
                                disposal("ghost", "a2", KernelDate::fromCivil(2024, 11, 20), "2", "1", "HKD"),
                                disposal("acc1", "a1", KernelDate::fromCivil(2024, 3, 1), "-0.5", "1", "USD"),
                                disposal("acc1", "a1", KernelDate::fromCivil(2023, 3, 1), "7", "1", "HKD")});
  const auto report = buildRealizedGains(kAccounts, kAssets, *result, {}, {}, {}, RealizedGrouping::month);
  ASSERT_EQ(report.rows.size(), 4u);
  // No account has the id "ghost", so the id stands in for the name.
  EXPECT_EQ(report.rows[0].accountName, "ghost");
  EXPECT_EQ(report.rows[0].symbol, "MSFT");
  ASSERT_EQ(report.realizedByCurrency.size(), 2u);
  // These sums are in the trade currency: HKD 2 + 7 = 9 and USD 1.5 - 0.5 = 1. They run across
  // years and accounts.
  EXPECT_EQ(report.realizedByCurrency[0], (std::pair<std::string, Decimal>{"HKD", D("9")}));
  EXPECT_EQ(report.realizedByCurrency[1], (std::pair<std::string, Decimal>{"USD", D("1")}));
  std::vector<std::string> keys;
  for (const auto& g : report.groups) keys.push_back(g.key);
  // March 2024 has two disposals with a base gain of 1 each and leads with 2. The other two months
  // tie at 1, so the earlier key comes first.
  EXPECT_EQ(keys, (std::vector<std::string>{"2024-03", "2023-03", "2024-11"}));
}

TEST(RealizedGainsTest, CsvRowsUsePlainDecimalsAndLocalDates) {
  auto d = disposal("acc1", "a1", KernelDate::fromCivil(2024, 3, 5), "12.5", "-3");
  // These fields are replaced after the helper derived the rest, so they no longer add up. The row
  // has to print each field as stored, without trailing zeros, exponents or a negative zero, and
  // must not work out the gain again.
  d.quantity = D("100.000");
  d.costBasis = D("0.0001");
  d.proceeds = D("0");
  d.costBasisBase = D("-0.00");
  const auto result = resultOf({d});
  const auto rows = realizedGainsCsvRows(buildRealizedGains(kAccounts, kAssets, *result));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (CsvTextRow{"2024-03-05T00:00:00.000", "AAPL", "Apple", "Broker", "100", "0.0001", "0", "12.5",
                                 "USD", "0", "87", "-3", "EUR"}));
}

TEST(RealizedGainsTest, ExportRowsTakeDatabaseInstants) {
  const auto result = resultOf({disposal("acc1", "a1", KernelDate::fromCivil(2024, 3, 5), "1", "1"),
                                disposal("acc1", "a1", KernelDate::fromCivil(2024, 3, 6), "1", "1")});
  // Database instants count whole seconds. A local midnight has no fraction, so the division loses
  // nothing and the disposal of 6 March falls exactly on the bound.
  const auto start = db::UnixTime(KernelTime::localWall(2024, 3, 6).instantMicros() / KernelTime::kMicrosPerSecond);
  const auto rows = realizedGainsCsvRowsFor(kAccounts, kAssets, *result, start, std::nullopt);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], "2024-03-06T00:00:00.000");
  EXPECT_EQ(realizedGainsCsvRowsFor(kAccounts, kAssets, *result, std::nullopt, std::nullopt).size(), 3u);
}


// Rows point into the report's storage: a copy built from a shared result
// reads the same rows after the result, the inputs and the original are gone.
TEST(RealizedGainsTest, ReportKeepsWhatItsRowsPointInto) {
  std::optional<RealizedGainsReport> copy;
  {
    // The shared pointer itself is passed to `buildRealizedGains` below, not a reference to the
    // result, so the report can share ownership of the disposals.
    std::shared_ptr<const KernelResult> result =
        resultOf({disposal("acc1", "a1", KernelDate::fromCivil(2024, 3, 5), "1", "1"),
                  disposal("gone", "unknown-asset-with-a-long-id", KernelDate::fromCivil(2024, 3, 6), "2", "2")});
    std::vector<db::AccountRecord> accounts{account("acc1", "An account with a long name")};
    // The long names do not fit a string's inline buffer, so their text lives on the heap and is
    // freed with the lists. A row still pointing there would dangle.
    std::vector<db::AssetRecord> assets{asset("a1", "SYMBOL-LONGER-THAN-SSO", "An asset with a long name")};
    const RealizedGainsReport report = buildRealizedGains(accounts, assets, result, {}, {}, {}, RealizedGrouping::account);
    // The sources go before the copy is made, and the original report goes at the closing brace.
    // The copy therefore has to rely on storage it keeps alive itself.
    result.reset();
    accounts.clear();
    assets.clear();
    copy = report;
  }
  ASSERT_EQ(copy->rows.size(), 2u);
  EXPECT_EQ(copy->rows[0].symbol, "unknown-asset-with-a-long-id");
  EXPECT_EQ(copy->rows[0].accountName, "gone");
  EXPECT_EQ(copy->rows[0].disposal->realized, D("2"));
  EXPECT_EQ(copy->rows[1].symbol, "SYMBOL-LONGER-THAN-SSO");
  EXPECT_EQ(copy->rows[1].name, "An asset with a long name");
  EXPECT_EQ(copy->rows[1].accountName, "An account with a long name");
  std::vector<std::string> keys;
  for (const auto& g : copy->groups) keys.push_back(g.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"gone", "An account with a long name"}));
  EXPECT_EQ(realizedGainsCsvRows(*copy)[2][1], "SYMBOL-LONGER-THAN-SSO");
}

}  // namespace
}  // namespace cindral::reports
