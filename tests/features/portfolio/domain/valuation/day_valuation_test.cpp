// Day valuation of accounts: the foreign-currency hand figures through the
// whole kernel, and single days of hand-made snapshots.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "valuation_fixtures.h"

namespace cindral::kernel::testing {
namespace {

// Checks the daily valuation of accounts at two levels: whole kernel runs over small ledgers, and
// direct valueAccountDay calls on snapshots built by hand. The run-based tests compare a series
// either with figures worked out by hand or with each day valued again alone from the same
// snapshot, facts and surfaces. The OneDay fixture skips the run: it prepares facts and surfaces
// once, on the first value() call, and then values one snapshot per call. Its diagnostics list is
// shared by the calls within a test and keeps growing, so loops clear it before each case.
KernelDate jan(int d) { return day(2024, 1, d); }

// An EUR account in a USD portfolio: deposit, then a USD buy booked at 0.8.
Ledger euroAccount(bool withRates = true) {
  // Cash drops by 500 USD × 0.8 = 400 EUR, leaving 600 of the 1000 deposited. The booked 0.8
  // settles the cash, while the position is valued through the dated EUR/USD rates. Without those
  // rates the account still has its EUR cash but nothing can be carried to USD.
  Ledger l(jan(31));
  l.addAccount("eur", "EUR");
  l.addAsset("Y", "USD");
  if (withRates) {
    l.fx("EUR", "USD", jan(2), "1.10");
    l.fx("EUR", "USD", jan(3), "1.25");
    l.fx("EUR", "USD", jan(31), "1.60");
  }
  l.quote("Y", jan(3), "50");
  l.quote("Y", jan(31), "60");
  l.add("dep", "eur", "DEPOSIT", jan(2), "1000", "EUR");
  l.trade("buy", "eur", "BUY", jan(3), "Y", "10", "50", "500", "USD").fxRate = D("0.8");
  return l;
}

TEST(DayValuation, ForeignCurrencyAccountMatchesTheHandFigures) {
  const SharedKernelResult r = euroAccount().run();
  const ValuationSeries* s = r->accountSeries().find("eur");
  ASSERT_NE(s, nullptr);
  struct Row {
    int day;
    const char *cash, *invest, *total, *cost, *book, *fx, *totalBase, *contributionBase;
  };
  // Cash stays as booked, but market value and cost are both converted from USD at the rate of the
  // day. On the 18th the quote is still 50, so 10 × 50 / 1.6 = 312.5, and the cost of 500 USD
  // gives the same 312.5; the total of 912.5 × 1.6 is 1460. On the 31st the quote of 60 gives 600
  // / 1.6 = 375 while the cost stays at 312.5. Book basis is cash plus cost, and the contribution
  // keeps the deposit day's rate: 1000 × 1.10 = 1100.
  const Row rows[] = {
      {2, "1000", "0", "1000", "0", "1000", "1.1", "1100", "1100"},
      {3, "600", "400", "1000", "400", "1000", "1.25", "1250", "1100"},
      {17, "600", "400", "1000", "400", "1000", "1.25", "1250", "1100"},  // equal distances: the earlier rate
      {18, "600", "312.5", "912.5", "312.5", "912.5", "1.6", "1460", "1100"},
      {31, "600", "375", "975", "312.5", "912.5", "1.6", "1560", "1100"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.day);
    // The 17th lies 14 days from both the rate of the 3rd and that of the 31st, and the 18th is 15
    // days from one and 13 from the other. The two rows therefore pin the exact day on which the
    // nearest rate changes.
    const DailyValuation* v = valuationOn(*s, jan(row.day));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->currency, "EUR");
    EXPECT_EQ(str(v->cashBalance), row.cash);
    EXPECT_EQ(str(v->investmentMarketValue), row.invest);
    EXPECT_EQ(str(v->totalValue), row.total);
    EXPECT_EQ(str(v->costBasis), row.cost);
    EXPECT_EQ(str(v->bookBasis), row.book);
    EXPECT_EQ(str(v->fxRateToBase), row.fx);
    EXPECT_EQ(str(v->totalValueBase), row.totalBase);
    EXPECT_EQ(str(v->netContributionBase), row.contributionBase);
    EXPECT_EQ(str(v->cashBalanceBase), str(normalizeKernelDecimal(v->cashBalance * v->fxRateToBase)));
    // On the 2nd the account holds just cash, so there is no position whose cost could be known or
    // unknown.
    EXPECT_EQ(v->basisStatus, row.day == 2 ? BasisStatus::notApplicable : BasisStatus::complete);
    EXPECT_EQ(v->valueStatus, ValueStatus::complete);
  }
  // The one account is the whole portfolio.
  const DailyValuation* scope = valuationOn(r->portfolioSeries(), jan(31));
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->scope, "@scope");
  EXPECT_EQ(scope->currency, "USD");
  // The scope is kept in the base currency, so its own total and its base total are the same
  // figure and its rate is 1: 975 EUR × 1.6 = 1560 USD.
  EXPECT_EQ(str(scope->totalValue), "1560");
  EXPECT_EQ(str(scope->totalValueBase), "1560");
  EXPECT_EQ(str(scope->fxRateToBase), "1");
  // The deposit is the only external flow.
  EXPECT_EQ(str(valuationOn(r->portfolioSeries(), jan(2))->flow.inflowBase()), "1100");
  // The purchase on the 3rd moves money from cash into a position inside the account, so nothing
  // crosses the boundary of the portfolio.
  EXPECT_EQ(valuationOn(r->portfolioSeries(), jan(3))->flow.source, FlowSource::noFlow);
}

// A series is valued day after day by one valuer that carries each asset's
// price forward; every day must equal valuing that day's snapshot alone.
// The split asset's quotes (already adjusted) skip days, so days keep the
// same quote within one split stretch, keep it across the split day, and
// take a new one; the other asset has a multiplier.
TEST(DayValuation, SeriesDaysEqualEachDayValuedAlone) {
  // The stretches to cover for S are the 2nd to the 4th on one quote, the 5th to the 8th with the
  // split falling inside it, and then new quotes on the 9th and the 15th. Moving a quote onto the
  // 8th would remove the case in which a carried price has to change its split factor without a
  // new quote.
  Ledger l(jan(20));
  l.addAccount("acc");
  l.addAsset("S");
  l.addAsset("M").contractMultiplier = D("100");
  l.quote("S", jan(2), "100");
  l.quote("S", jan(5), "101");
  l.quote("S", jan(9), "102");
  l.quote("S", jan(15), "103");
  l.quote("M", jan(2), "1.5");
  l.quote("M", jan(10), "1.75");
  l.add("dep", "acc", "DEPOSIT", jan(2), "10000");
  l.trade("buy", "acc", "BUY", jan(2), "S", "10", "100", "1000");
  l.trade("buyM", "acc", "BUY", jan(3), "M", "2", "1.5", "300");
  KernelActivity& split = l.add("split", "acc", "SPLIT", jan(8), nullptr);
  split.assetId = "S";
  split.splitRatio = D("2");
  const SharedKernelResult r = l.run();
  // Without an adjusted split in the surfaces the price would need no factor, and the comparison
  // below would no longer exercise the carrying of a price across the split day.
  ASSERT_EQ(r->surfaces().adjustedSplits.size(), 1u);
  const ValuationSeries* series = r->accountSeries().find("acc");
  const auto* snapshots = r->accountSnapshots().find("acc");
  ASSERT_TRUE(series && snapshots);
  // Valuations and snapshots are matched by index, so the two lists must be equally long before
  // the loop reads both.
  ASSERT_EQ(series->valuations.size(), snapshots->size());
  const KernelAccount& account = *r->facts().accounts.find("acc");
  for (std::size_t i = 0; i < snapshots->size(); ++i) {
    const DailyValuation& v = series->valuations[i];
    ValueDiagnostics ignored;
    // The day's flow is handed over from the series itself, so this comparison covers the
    // valuation of positions and cash but not how flows are found.
    const DailyValuation alone =
        valueAccountDay(account, ignored, r->facts(), v.flow, (*snapshots)[i], r->surfaces());
    EXPECT_EQ(v, alone) << v.date.dayKey();
    EXPECT_EQ(str(v.investmentMarketValue), str(alone.investmentMarketValue)) << v.date.dayKey();
  }
  // 10 units at twice the adjusted close before the split, 20 at the close after.
  EXPECT_EQ(str(valuationOn(*series, jan(4))->investmentMarketValue), "2300");  // 2000 + 2 x 1.5 x 100
  EXPECT_EQ(str(valuationOn(*series, jan(7))->investmentMarketValue), "2320");  // 2020 + 300
  EXPECT_EQ(str(valuationOn(*series, jan(8))->investmentMarketValue), "2320");
  EXPECT_EQ(str(valuationOn(*series, jan(9))->investmentMarketValue), "2340");
  EXPECT_EQ(str(valuationOn(*series, jan(10))->investmentMarketValue), "2390");  // 2040 + 350
}

// A few months of a busy ledger with every kind of gap: quotes missing for
// weeks and stale, a currency without any rate (an account and an asset),
// minor-unit quotes and cash, a multiplier, splits, an alternative asset
// and a cash placeholder, trades on most days. Each day of each series,
// valued day after day by one valuer, must equal that day valued alone,
// diagnostics included and in their order.
TEST(DayValuation, BusyLedgerDaysEqualEachDayValuedAlone) {
  // The fixed starting value repeats the same ledger from run to run. The multiplication wraps in
  // unsigned 64-bit arithmetic, which is well defined, and the upper 31 bits are reduced to 0 up
  // to n - 1, so n must be positive. Each call advances the shared state: adding, removing or
  // moving one shifts the draws after it and so changes the rest of the ledger.
  std::uint64_t seed = 20240607;
  auto below = [&](int n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(n));
  };
  const KernelDate first = day(2024, 1, 1);
  Ledger l(day(2024, 4, 30));
  const std::vector<std::pair<std::string, std::string>> accounts = {
      {"usd", "USD"}, {"eur", "EUR"}, {"gbp", "GBP"}, {"chf", "CHF"}};
  for (const auto& [id, currency] : accounts) l.addAccount(id, currency);
  struct AssetRow {
    const char* id;
    const char* currency;
  };
  const std::vector<AssetRow> assets = {{"A", "USD"}, {"B", "USD"}, {"C", "EUR"}, {"L", "GBp"},  {"S", "SEK"},
                                        {"M", "USD"}, {"G", "USD"}, {"V", "USD"}, {"$CASH-EUR", "EUR"}};
  for (const AssetRow& a : assets) l.addAsset(a.id, a.currency);
  // These indexes follow the order of the list above: 5 is M and 7 is V. Reordering the list would
  // silently give the multiplier or the alternative flag to another asset, as would happen to the
  // quote gaps of 1 (B) and 6 (G) below.
  l.in.assets[5].contractMultiplier = D("100");
  l.in.assets[7].isAlternative = true;
  for (int d = 0; d <= 120; ++d) {
    const KernelDate date = first.plusDays(d);
    // With day 0 on 1970-01-01, a Thursday, adding 3 makes Monday 0 and Friday 4, so 5 and 6 are
    // the weekend.
    const bool weekday = (date.epochDay() + 3) % 7 < 5;
    // EUR rates come on even days except from day 31 to day 44, so days in that gap must use a
    // rate from either side of it. Drawing from 10 to 89 keeps two digits after the prefix, which
    // gives rates from 1.010 to 1.089. CHF and SEK get no rate at all.
    if (d % 2 == 0 && !(d > 30 && d < 45)) l.fx("EUR", "USD", date, ("1.0" + std::to_string(10 + below(80))).c_str());
    if (d % 3 == 0) l.fx("GBP", "USD", date, ("1.2" + std::to_string(10 + below(80))).c_str());
    // Rates are written before this check and therefore also exist on weekends, while quotes do
    // not; prices are carried over each weekend.
    if (!weekday) continue;
    for (std::size_t i = 0; i < assets.size(); ++i) {
      if (i == 1 && d > 20 && d < 50) continue;  // stale, then missing for weeks
      if (i == 6 && d < 60) continue;             // no quote before its first
      // G's quotes already reflect its split on day 80: no jump there.
      const int base = 10 + 7 * static_cast<int>(i);
      const std::string close = std::to_string(base + below(9)) + "." + std::to_string(below(100));
      l.quote(assets[i].id, date, close.c_str(), assets[i].currency);
    }
  }
  int serial = 0;
  for (const auto& [id, currency] : accounts) {
    l.add("dep-" + id, id, "DEPOSIT", first, "100000", currency);
  }
  // 12345 pence is 123.45 GBP, so this account holds cash booked in both the minor and the major
  // unit.
  l.add("dep-pence", "gbp", "DEPOSIT", first.plusDays(3), "12345", "GBp");
  for (int d = 1; d <= 120; ++d) {
    const KernelDate date = first.plusDays(d);
    // Zero, one or two trades a day, weekends included, each with an account and an asset drawn
    // independently. This is how accounts come to hold assets in foreign currencies, including
    // SEK, which has no rate.
    for (int k = below(3); k > 0; --k) {
      const auto& [accountId, accountCurrency] = accounts[static_cast<std::size_t>(below(4))];
      const AssetRow& a = assets[static_cast<std::size_t>(below(static_cast<int>(assets.size())))];
      const std::string quantity = std::to_string(1 + below(20));
      const std::string price = std::to_string(5 + below(50));
      const std::string amount = std::to_string(std::stoi(quantity) * std::stoi(price));
      KernelActivity& t = l.trade("t" + std::to_string(++serial), accountId, below(4) == 0 ? "SELL" : "BUY", date,
                                  a.id, quantity.c_str(), price.c_str(), amount.c_str(), a.currency);
      if (std::string(a.currency) != accountCurrency) t.fxRate = D("1.1");
    }
  }
  // The split is booked in the usd account alone, on day 80, well after the first quote of G on
  // day 60, so quotes exist on both sides of it.
  KernelActivity& split = l.add("split", "usd", "SPLIT", first.plusDays(80), nullptr);
  split.assetId = "G";
  split.splitRatio = D("2");

  const SharedKernelResult r = l.run();
  ASSERT_EQ(r->surfaces().adjustedSplits.size(), 1u);
  const ValueDiagnostics& all = r->valueDiagnostics();
  std::vector<std::string> alone;
  std::size_t valued = 0;
  for (const auto& [id, series] : r->accountSeries()) {
    const auto* snapshots = r->accountSnapshots().find(id);
    ASSERT_TRUE(snapshots);
    ASSERT_EQ(series.valuations.size(), snapshots->size());
    const KernelAccount& account = *r->facts().accounts.find(id);
    for (std::size_t i = 0; i < snapshots->size(); ++i) {
      const DailyValuation& v = series.valuations[i];
      ValueDiagnostics diagnostics;
      const DailyValuation one = valueAccountDay(account, diagnostics, r->facts(), v.flow, (*snapshots)[i], r->surfaces());
      EXPECT_EQ(v, one) << id << " " << v.date.dayKey();
      // Messages are gathered in the order of accounts and then days, the same order in which the
      // run must have written them; sorting or grouping them here would hide a difference in
      // order.
      for (std::size_t j = 0; j < diagnostics.size(); ++j) alone.push_back(diagnostics.at(j).message);
      ++valued;
    }
  }
  // Four accounts over 121 days give at most 484 valuations. The bound keeps the test from passing
  // on a few short series.
  EXPECT_GT(valued, 400u);
  // The bundle's list: the flows' entries, then the days' in account order.
  ASSERT_GE(all.size(), alone.size());
  // The number of flow entries is not known beforehand, so the day entries are aligned from the
  // end of the list. The check before this keeps the unsigned subtraction from wrapping.
  const std::size_t flows = all.size() - alone.size();
  std::set<DiagnosticCode> codes;
  for (std::size_t j = 0; j < alone.size(); ++j) {
    EXPECT_EQ(all.at(flows + j).message, alone[j]) << j;
    codes.insert(all.code(flows + j));
  }
  // These show that the generated ledger really reached each kind of gap; equal lists alone would
  // also pass if no gap had occurred.
  EXPECT_TRUE(codes.count(DiagnosticCode::staleQuote));
  EXPECT_TRUE(codes.count(DiagnosticCode::missingQuote));
  EXPECT_TRUE(codes.count(DiagnosticCode::missingFx));
}

TEST(DayValuation, MissingRateToBaseLeavesOnlyTheProjectedContribution) {
  Ledger l(jan(5));
  l.addAccount("eur", "EUR");
  l.add("dep", "eur", "DEPOSIT", jan(2), "1000", "EUR");
  const SharedKernelResult r = l.run();
  const DailyValuation* v = valuationOn(*r->accountSeries().find("eur"), jan(4));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(str(v->cashBalance), "1000");
  // A rate of 0 stands for a missing one. The account's own currency figures remain, and the base
  // figures below become zero instead of being taken over at 1:1.
  EXPECT_EQ(str(v->fxRateToBase), "0");
  for (const Decimal* base : {&v->cashBalanceBase, &v->investmentMarketValueBase, &v->totalValueBase,
                              &v->costBasisBase, &v->bookBasisBase, &v->performanceEligibleValueBase}) {
    EXPECT_TRUE(base->isZero());
  }
  // Snapshots start on the day of the deposit, so index 0 is the 2nd and index 2 is the 4th, the
  // day valued above.
  const DailyAccountSnapshot& snapshot = r->accountSnapshots().find("eur")->at(2);
  // The contribution was carried to the base currency during projection and is copied from the
  // snapshot, so it does not pass through the day's missing rate.
  EXPECT_EQ(v->netContributionBase, normalizeKernelDecimal(snapshot.netContributionBase()));
  EXPECT_EQ(v->valueStatus, ValueStatus::unavailable);
  // The entry is searched for by its message because the list also holds entries for the other
  // days and for the deposit's flow.
  bool found = false;
  for (std::size_t i = 0; i < r->valueDiagnostics().size(); ++i) {
    const KernelDiagnostic d = r->valueDiagnostics().at(i);
    if (d.message == "账户 eur 在 2024-01-04 缺少 EUR→USD 汇率") {
      found = true;
      EXPECT_EQ(d.code, DiagnosticCode::missingFx);
      EXPECT_EQ(d.accountId, "eur");
      EXPECT_FALSE(d.assetId);
      EXPECT_EQ(d.date, jan(4));
    }
  }
  EXPECT_TRUE(found);
}

// Single days of hand-made snapshots.
class OneDay : public ::testing::Test {
 protected:
  OneDay() : ledger(jan(31)) {
    ledger.addAccount("acc", "USD");
    ledger.addAccount("gbp", "GBP");
    ledger.addAccount("eur", "EUR");
    ledger.addAsset("X");
    ledger.addAsset("Y");
    ledger.addAsset("Q");  // never quoted
    ledger.addAsset("VIP").isAlternative = true;
    ledger.addAsset("$CASH-EUR", "EUR");
    ledger.addAsset("LSE", "GBp");
    ledger.quote("X", jan(10), "10");
    ledger.quote("Y", jan(10), "20");
    ledger.quote("VIP", jan(10), "1000");
    // The quote of 7 is a decoy: a placeholder must count as cash at 1 per unit, so 100 units are
    // 100 and not 700.
    ledger.quote("$CASH-EUR", jan(10), "7");
    ledger.quote("LSE", jan(10), "250", "GBp");
    ledger.fx("GBP", "USD", jan(10), "1.25");
  }

  void prepare() {
    facts = normalizeKernelFacts(ledger.in);
    surfaces = resolveSurfaces(facts.activities, facts.policy.asOf, facts.fxRates, facts.quotes);
  }

  static PositionSnapshot position(std::string asset, const char* quantity, const char* cost, bool known = true,
                                   std::string currency = "USD") {
    PositionSnapshot p;
    p.assetId = std::move(asset);
    p.currency = std::move(currency);
    p.quantity = D(quantity);
    p.costBasis = D(cost);
    p.bookCostKnown = known;
    return p;
  }

  DailyValuation value(std::string_view accountId, KernelDate d, CurrencyAmounts cash,
                       std::vector<PositionSnapshot> positions, CurrencyAmounts liabilities = {}) {
    // Empty accounts mean that nothing has been prepared yet; the constructor adds several, so
    // this runs once for each test. The account id must be one of those added there, because the
    // lookup result is used directly.
    if (facts.accounts.empty()) prepare();
    const DailyAccountSnapshot s = DailyAccountSnapshot::make(d, std::move(cash), std::move(liabilities),
                                                              std::move(positions), AccountTotals{});
    return valueAccountDay(*facts.accounts.find(accountId), diagnostics, facts, DailyFlow::empty(), s, surfaces);
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < diagnostics.size(); ++i) out.push_back(diagnostics.at(i).message);
    return out;
  }

  Ledger ledger;
  CanonicalFacts facts;
  ResolvedSurfaces surfaces;
  ValueDiagnostics diagnostics;
};

TEST_F(OneDay, MinorUnitCashNeedsNoRate) {
  // 1234 pence are 12.34 GBP, plus 1 GBP gives 13.34, and at 1.25 that is 16.675 USD. The minor
  // unit is converted by its fixed factor, so no GBp rate is looked up and no diagnostic appears.
  const DailyValuation v = value("gbp", jan(10), {{"GBp", D("1234")}, {"GBP", D("1")}}, {});
  EXPECT_EQ(str(v.cashBalance), "13.34");
  EXPECT_EQ(str(v.cashBalanceBase), "16.675");
  EXPECT_TRUE(diagnostics.empty());
  EXPECT_EQ(v.basisStatus, BasisStatus::notApplicable);
  EXPECT_TRUE(v.costBasis.isZero());
}

TEST_F(OneDay, StaleQuotesAfterSevenDays) {
  // The limit is inclusive: on the 17th the quote is 7 days old and passes silently, on the 18th
  // it is reported. In both cases the price is still used, 3 × 10 = 30, and the day stays
  // complete, as age alone is just information.
  for (int age : {7, 8}) {
    diagnostics = {};
    SCOPED_TRACE(age);
    const DailyValuation v = value("acc", jan(10 + age), {}, {position("X", "3", "20")});
    EXPECT_EQ(str(v.investmentMarketValue), "30");
    EXPECT_EQ(v.valueStatus, ValueStatus::complete);
    if (age == 7) {
      EXPECT_TRUE(diagnostics.empty());
    } else {
      ASSERT_EQ(diagnostics.size(), 1u);
      const KernelDiagnostic d = diagnostics.at(0);
      EXPECT_EQ(d.code, DiagnosticCode::staleQuote);
      EXPECT_EQ(d.severity, DiagnosticSeverity::info);
      EXPECT_EQ(d.assetId, "X");
      EXPECT_EQ(d.message, "账户 acc 的 X 使用 2024-01-10 的报价 （已 8 天）");
    }
  }
}

TEST_F(OneDay, PositionsThatAreNotPricedOrNotInvestments) {
  const DailyValuation v =
      value("eur", jan(10), {{"EUR", D("5")}},
            {position("Q", "1", "9"), position("VIP", "2", "2000"), position("$CASH-EUR", "100", "0", true, "EUR"),
             position("GHOST", "1", "1")});
  // The placeholder is cash at 1 per unit; the alternative counts nowhere;
  // the unquoted and unknown assets make the day partial.
  EXPECT_EQ(str(v.cashBalance), "105");
  EXPECT_TRUE(v.investmentMarketValue.isZero());
  EXPECT_TRUE(v.costBasis.isZero());
  EXPECT_EQ(v.valueStatus, ValueStatus::unavailable);  // EUR has no rate to USD
  // Positions report in the order they are held, and the missing base rate follows them. VIP
  // leaves no entry, since an alternative asset is left out on purpose and is not a gap. The
  // missing rate also outranks the unpriced positions in the status.
  const std::vector<std::string> expected = {"账户 eur 的 Q 在 2024-01-10 缺少报价", "持仓引用了未知资产 GHOST",
                                             "账户 eur 在 2024-01-10 缺少 EUR→USD 汇率"};
  EXPECT_EQ(messages(), expected);
  EXPECT_EQ(diagnostics.at(1).code, DiagnosticCode::orphanAsset);
}

TEST_F(OneDay, UnquotedPositionMakesTheDayPartial) {
  const DailyValuation v = value("acc", jan(10), {}, {position("X", "1", "8"), position("Q", "1", "9")});
  EXPECT_EQ(str(v.investmentMarketValue), "10");
  // Q's cost of 9 is left out together with its missing value. Counting it would set a cost of 17
  // against a market value of 10 and show a loss that is not there.
  EXPECT_EQ(str(v.costBasis), "8");
  EXPECT_EQ(v.valueStatus, ValueStatus::partialUnpriced);
  EXPECT_EQ(diagnostics.code(0), DiagnosticCode::missingQuote);
}

TEST_F(OneDay, MinorUnitQuotesAndCosts) {
  const DailyValuation v = value("gbp", jan(10), {}, {position("LSE", "4", "800", true, "GBp")});
  EXPECT_EQ(str(v.investmentMarketValue), "10");  // 4 × 250 pence
  // The cost of 800 pence is scaled like the quote, giving 8 GBP.
  EXPECT_EQ(str(v.costBasis), "8");
}

// Each position is judged on its own book cost, whatever the order.
TEST_F(OneDay, EligibleValueIsJudgedPerPosition) {
  const PositionSnapshot unknown = position("X", "1", "8", false);
  const PositionSnapshot known = position("Y", "1", "15");
  // Both orders are tried so that a mark left by the unknown position cannot leak into the next
  // one. Market value (10 + 20) and cost (8 + 15) include both positions; just the eligible value
  // drops X, leaving 20 + 100 = 120.
  for (bool unknownFirst : {true, false}) {
    SCOPED_TRACE(unknownFirst);
    diagnostics = {};
    const DailyValuation v = value("acc", jan(10), {{"USD", D("100")}},
                                   unknownFirst ? std::vector{unknown, known} : std::vector{known, unknown});
    EXPECT_EQ(str(v.investmentMarketValue), "30");
    EXPECT_EQ(str(v.costBasis), "23");
    EXPECT_EQ(str(v.performanceEligibleValueBase), "120");  // Y's 20 and the cash
    EXPECT_EQ(v.basisStatus, BasisStatus::partialUnknown);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics.at(0).message, "账户 acc 的 X 在 2024-01-10 缺少 book basis，book basis 收益不可用");
  }
}

TEST_F(OneDay, LiabilitiesReduceTheTotal) {
  const DailyValuation v = value("acc", jan(10), {{"USD", D("100")}}, {position("X", "1", "8")},
                                 {{"USD", D("30")}, {"ZZZ", D("0")}});
  // Assets are 100 + 10 and the debt is 30, so the total is 80 and the book basis 100 + 8 - 30 =
  // 78. The performance figures add the liability back, giving 110 and 108, so borrowing does not
  // change the base on which returns are measured.
  EXPECT_EQ(str(v.liabilityBalance), "30");
  EXPECT_EQ(str(v.totalValue), "80");
  EXPECT_EQ(str(v.bookBasis), "78");
  EXPECT_EQ(str(v.performanceValueBase()), "110");
  EXPECT_EQ(str(v.performanceBookBasisBase()), "108");
  EXPECT_TRUE(diagnostics.empty());  // a zero entry needs no rate

  // A nonzero debt without a rate cannot be subtracted, so the whole day becomes unavailable
  // instead of showing a total that is too high.
  const DailyValuation w = value("acc", jan(10), {}, {}, {{"ZZZ", D("5")}});
  EXPECT_EQ(w.valueStatus, ValueStatus::unavailable);
  EXPECT_EQ(messages().back(), "账户 acc 在 2024-01-10 缺少负债 ZZZ→USD 汇率");
}

}  // namespace
}  // namespace cindral::kernel::testing
