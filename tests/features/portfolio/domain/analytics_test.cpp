/*
 * Checks the reports derived from a finished kernel result: the portfolio summary and its memo,
 * performance, allocation, net worth, income and the benchmark comparison. Some tests enter
 * activities, quotes and rates in a KernelRun and let the kernel compute the result; others
 * assemble KernelResult::Parts by hand, to set series, states and snapshots directly. The result
 * is complete before a report function reads it, and the allocation takes a portfolio summary
 * besides. Most expected figures are exact decimals, so where a quotient is cut is part of what is
 * checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "features/portfolio/domain/allocation.h"
#include "features/portfolio/domain/benchmark_comparison.h"
#include "features/portfolio/domain/income_pnl.h"
#include "features/portfolio/domain/net_worth.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/portfolio/domain/portfolio_summary_cache.h"
#include "measure_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;

// Returns the first match, or null when the asset is not listed, which the tests use to check
// absence. The pointer leads into the list and is good only as long as the list is.
const HoldingResult* holding(const std::vector<HoldingResult>& list, std::string_view assetId) {
  for (const HoldingResult& h : list) {
    if (h.assetId == assetId) return &h;
  }
  return nullptr;
}

// ----------------------------------------------------------------- summary

class SummaryTest : public ::testing::Test {
 protected:
  // One ledger for all the summary tests: three accounts that count and three that do not, with
  // assets that differ in which days they are quoted. Activities fall on the first day and the run
  // ends on the second, so a day change has exactly one earlier day to compare with.
  void SetUp() override {
    const KernelDate d1 = day(2024, 3, 4);
    const KernelDate d2 = d1.next();
    KernelRun k(d2);
    k.account("main");
    k.account("short");
    k.account("eur", "EUR");  // no EUR rate: unavailable in base
    k.account("old").isArchived = true;
    k.account("card", "USD", KernelAccountKind::creditCard);
    k.account("odd").accountingIssue = "unsupported";
    for (const char* id : {"x", "y", "z", "w"}) k.asset(id);
    k.add("main", "DEPOSIT", d1, {.amount = "1000"});
    k.add("main", "BUY", d1, {.amount = "30", .quantity = "1", .price = "30"}, "x");
    k.add("main", "BUY", d1, {.amount = "20", .quantity = "2", .price = "10"}, "y");  // never quoted
    k.add("main", "BUY", d1, {.amount = "5", .quantity = "1", .price = "5"}, "z");    // quoted once
    // Two w are sold without being held; the subtype is set on the returned activity before the
    // run, and the position ends at -2.
    k.add("short", "SELL", d1, {.amount = "20", .quantity = "2", .price = "10"}, "w").subtype = "POSITION_OPEN";
    k.add("eur", "DEPOSIT", d1, {.amount = "100"}, std::nullopt, "EUR");
    k.add("old", "DEPOSIT", d1, {.amount = "7"});
    k.add("card", "FEE", d1, {.amount = "9"});
    k.add("odd", "DEPOSIT", d1, {.amount = "11"});
    k.quote("x", d1, "30");
    k.quote("x", d2, "40");
    k.quote("z", d2, "6");
    k.quote("w", d1, "10");
    k.quote("w", d2, "9");
    result = k.run();
  }
  SharedKernelResult result;
};

TEST_F(SummaryTest, HoldingsAndTotals) {
  const PortfolioSummary s = buildPortfolioSummary(*result);
  ASSERT_EQ(s.accounts.size(), 3u);  // archived, card and the accounting issue left out
  EXPECT_EQ(s.accounts[0].accountId, "main");
  // The euro account sets both flags: it needs a conversion and has no rate for it. With dollar
  // accounts alone both stay false, as SelectedAccounts shows.
  EXPECT_TRUE(s.fxConverted);
  EXPECT_TRUE(s.fxMissing);

  const AccountPortfolioResult& main = s.accounts[0];
  ASSERT_EQ(main.holdings.size(), 3u);
  EXPECT_EQ(main.holdings[0].assetId, "x");  // largest market value first
  EXPECT_EQ(main.holdings[2].assetId, "y");  // no value counts as 0
  const HoldingResult& x = main.holdings[0];
  EXPECT_EQ(x.marketValue, D("40"));
  EXPECT_EQ(x.unrealizedGain, D("10"));
  // 10 / 30, cut after 8 places.
  EXPECT_EQ(x.unrealizedGainPct, D("0.33333333"));
  EXPECT_EQ(x.previousPrice, D("30"));
  EXPECT_EQ(x.dayChange, D("10"));
  // The same ratio as the unrealized gain, but kept to 12 places: the two percentages do not share
  // a scale.
  EXPECT_EQ(x.dayChangePct, D("0.333333333333"));
  EXPECT_EQ(x.averageCost(), D("30"));
  EXPECT_EQ(x.symbol, "S-x");
  const HoldingResult& y = main.holdings[2];
  // Without a quote these are absent, not 0, while the cost of 20 is still known.
  EXPECT_FALSE(y.marketValue || y.price || y.unrealizedGain);
  EXPECT_EQ(y.costBasis, D("20"));
  const HoldingResult* z = holding(main.holdings, "z");
  ASSERT_TRUE(z);
  // A single quote gives z a price but no earlier one, so the day change has nothing to start
  // from.
  EXPECT_FALSE(z->previousPrice || z->dayChange || z->dayChangePct);
  // The account's market value comes from its last valuation (y unpriced).
  EXPECT_EQ(main.marketValue, D("46"));
  // 1000 less the purchases of 30, 20 and 5. With x at 40 and z at 6 the account totals 46 + 945 =
  // 991.
  EXPECT_EQ(main.cash, D("945"));
  EXPECT_EQ(main.totalValue(), D("991"));

  // A short is listed with its account, not among the portfolio's holdings.
  const HoldingResult* w = holding(s.accounts[1].holdings, "w");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->quantity, D("-2"));
  // w is quoted on both days, 10 and then 9, yet a short gets no day percentage, and its average
  // cost reads 0.
  EXPECT_FALSE(w->dayChangePct);
  EXPECT_EQ(w->averageCost(), D("0"));
  EXPECT_FALSE(holding(s.holdings, "w"));

  ASSERT_EQ(s.holdings.size(), 3u);
  EXPECT_EQ(s.marketValue, D("28"));  // 46 and the short's -18
  // 40 / 28 = 1.428571428..., where rounding would end in 3. A weight can exceed 1 because the
  // short lowers the total it is measured against.
  EXPECT_EQ(holding(s.holdings, "x")->weight, D("1.42857142"));  // cut after 8 places
  EXPECT_FALSE(holding(s.holdings, "y")->weight);
  EXPECT_FALSE(x.weight);  // only on the portfolio's list
  // 30 + 20 + 5 in the main account, less the 20 received for the short.
  EXPECT_EQ(s.costBasis, D("35"));
  // x gains 10, z 1 and the short 2 (sold for 20, now worth 18); y has no price and adds nothing.
  // The percentage is 13 / 35.
  EXPECT_EQ(s.unrealizedGain, D("13"));
  EXPECT_EQ(s.totalGainPct(), D("0.37142857"));
}

TEST_F(SummaryTest, SelectedAccounts) {
  // Naming an account does not bring it in: the card stays excluded, so only the main account is
  // covered.
  const PortfolioSummary s = buildPortfolioSummary(*result, std::vector<std::string>{"main", "card"});
  ASSERT_EQ(s.accounts.size(), 1u);
  EXPECT_FALSE(s.fxConverted || s.fxMissing);
  EXPECT_EQ(s.cash, D("945"));
  const PortfolioSummary none = buildPortfolioSummary(*result, std::vector<std::string>{"card"});
  EXPECT_TRUE(none.accounts.empty());
  // With no accounts there is no cost to divide by, and the percentage is absent instead of 0.
  EXPECT_FALSE(none.totalGainPct());
}

// The memo keys on the accounts a summary covers: any list naming them (in
// any order, with excluded or unknown ids) shares one build with "all".
TEST_F(SummaryTest, CacheBuildsEachCoveredAccountSetOnce) {
  // The covered accounts come in the order they were added, not in the order of a request.
  EXPECT_EQ(portfolioSummaryAccounts(*result, std::nullopt), (std::vector<std::string>{"main", "short", "eur"}));
  const PortfolioSummaryCache cache(result);
  // The counter is not reset between builds, so the checks count from its value here.
  const std::uint64_t before = portfolioSummaryBuildCount();
  const auto all = cache.summary(std::nullopt);
  // This compares pointers: equal means the very same summary object, not just equal contents.
  EXPECT_EQ(cache.summary(std::vector<std::string>{"eur", "card", "short", "ghost", "main", "old"}), all);
  EXPECT_EQ(portfolioSummaryOf(*result, std::nullopt, &cache), all);
  EXPECT_EQ(portfolioSummaryBuildCount(), before + 1);

  // The card is dropped before the lookup, so this list and "main" alone lead to one entry and one
  // build.
  const auto main = cache.summary(std::vector<std::string>{"main", "card"});
  EXPECT_NE(main, all);
  EXPECT_EQ(cache.summary(std::vector<std::string>{"main"}), main);
  EXPECT_EQ(portfolioSummaryBuildCount(), before + 2);

  // The shared summaries are the ones built directly.
  for (const auto& [shared, ids] :
       {std::pair{all, std::optional<std::vector<std::string>>()},
        std::pair{main, std::optional<std::vector<std::string>>(std::vector<std::string>{"main", "card"})}}) {
    const PortfolioSummary direct = buildPortfolioSummary(*result, ids);
    ASSERT_EQ(shared->accounts.size(), direct.accounts.size());
    for (std::size_t i = 0; i < direct.accounts.size(); ++i) {
      EXPECT_EQ(shared->accounts[i].accountId, direct.accounts[i].accountId);
      EXPECT_EQ(shared->accounts[i].holdings.size(), direct.accounts[i].holdings.size());
      EXPECT_EQ(shared->accounts[i].totalValue(), direct.accounts[i].totalValue());
    }
    ASSERT_EQ(shared->holdings.size(), direct.holdings.size());
    for (std::size_t i = 0; i < direct.holdings.size(); ++i) {
      EXPECT_EQ(shared->holdings[i].assetId, direct.holdings[i].assetId);
      EXPECT_EQ(shared->holdings[i].weight, direct.holdings[i].weight);
    }
    EXPECT_EQ(shared->totalValue(), direct.totalValue());
    EXPECT_EQ(shared->totalGain(), direct.totalGain());
    EXPECT_EQ(shared->fxMissing, direct.fxMissing);
  }

  // A cache of another result is not used for this one.
  const PortfolioSummaryCache other(KernelRun(day(2024, 3, 5)).run());
  // The other cache holds a different result, so it is passed over and the summary built directly.
  EXPECT_EQ(portfolioSummaryOf(*result, std::nullopt, &other)->accounts.size(), all->accounts.size());
  EXPECT_EQ(portfolioSummaryBuildCount(), before + 5);  // one direct build per loop pass, then this one
}

// One asset held by several accounts is priced once per cost currency: a
// position costed in EUR gets its EUR unit price, not the USD one of its
// neighbours; equal values keep the accounts' order.
TEST(Summary, OneAssetAcrossAccountsAndCostCurrencies) {
  const KernelDate d1 = day(2024, 3, 4);
  const KernelDate d2 = d1.next();
  KernelRun k(d2);
  // Only "eu" keeps its books in euros; the other three are dollar accounts.
  for (const char* id : {"us", "eu", "us2", "us3"}) k.account(id, std::strcmp(id, "eu") == 0 ? "EUR" : "USD");
  k.asset("x");
  k.add("us", "BUY", d1, {.amount = "30", .quantity = "1", .price = "30"}, "x");
  k.add("eu", "BUY", d1, {.amount = "50", .quantity = "2", .price = "25"}, "x", "EUR");
  k.add("us2", "BUY", d1, {.amount = "90", .quantity = "3", .price = "30"}, "x");
  k.add("us3", "BUY", d1, {.amount = "30", .quantity = "1", .price = "30"}, "x");
  k.quote("x", d1, "30");
  k.quote("x", d2, "40");
  // The rate is the same on both days, so no currency gain mixes with the price gain.
  for (const KernelDate d : {d1, d2}) k.fx("EUR", "USD", d, "1.25");
  const SharedKernelResult result = k.run();

  const PortfolioSummary s = buildPortfolioSummary(*result);
  ASSERT_EQ(s.holdings.size(), 4u);
  // One tuple for each row, so that a mismatch shows the whole row.
  const auto row = [&](std::size_t i) {
    const HoldingResult& h = s.holdings[i];
    return std::tuple(h.accountId, h.price, h.marketValue, h.costBasis, h.previousPrice);
  };
  using Row = std::tuple<std::string, std::optional<Decimal>, std::optional<Decimal>, Decimal, std::optional<Decimal>>;
  EXPECT_EQ(row(0), (Row{"us2", D("40"), D("120"), D("90"), D("30")}));
  // Two at 40 dollars make 80. The cost is 50 euros x 1.25 = 62.5 dollars, and the price is shown
  // in dollars although the position is costed in euros.
  EXPECT_EQ(row(1), (Row{"eu", D("40"), D("80"), D("62.5"), D("30")}));
  // "us" and "us3" tie at 40 and stay in the order their accounts were added.
  EXPECT_EQ(row(2), (Row{"us", D("40"), D("40"), D("30"), D("30")}));
  EXPECT_EQ(row(3), (Row{"us3", D("40"), D("40"), D("30"), D("30")}));
  EXPECT_EQ(s.marketValue, D("280"));
}

// The summary's quotient is exact when the expansion ends, else cut after
// 8 places: for every pair of a grid of signs, scales, factors of 2, 3, 5
// and 7 and coefficients past 64 bits, the same value and scale as the
// rule spelled out.
TEST(Summary, QuotientIsExactWhenTheExpansionEndsElseCutAfterEightPlaces) {
  // The rule in its plain form: 3 / 3072 is 1 / 1024 and stays exact at 0.0009765625, past 8
  // places, while 1 / 3 is cut to 0.33333333. Cutting toward zero gives -1 / 3 the same digits.
  auto reference = [](const Decimal& n, const Decimal& d) {
    if (const auto exact = Decimal::exactQuotient(n, d)) return *exact;
    return Decimal::divide(n, d, 8, DecimalRounding::TowardZero);
  };
  // Whether an expansion ends depends on the pair, as 3072 = 1024 x 3 ends only if the 3 cancels.
  // The values 92233720368547758.07 and -92233720368547758.08 have coefficients at the two ends of
  // the signed 64-bit range, and 184467440737095516.16 has one just past the unsigned range.
  std::vector<Decimal> values;
  for (const char* text : {"1", "-1", "3", "7", "10", "21", "0.5", "-0.25", "12.5", "1.05", "99931.760838177736",
                           "-9980.369985898127", "0.000001", "6", "14", "35", "640", "0.0049", "123456789012.3456789",
                           "92233720368547758.07", "-92233720368547758.08", "184467440737095516.16",
                           "3.000000000000000000003", "3072", "7168", "0.0000512"}) {
    values.push_back(Decimal::parse(text));
  }
  // Zero takes part as a numerator only; the loop skips it as a divisor.
  values.push_back(Decimal());
  for (const Decimal& n : values) {
    for (const Decimal& d : values) {
      if (d.isZero()) continue;
      const Decimal q = summary_rules::quotient(n, d);
      const Decimal r = reference(n, d);
      EXPECT_EQ(q.toString(), r.toString()) << n.toString() << " / " << d.toString();
    }
  }
}

TEST_F(SummaryTest, PerformanceMetrics) {
  const PerformanceMetrics m = buildPerformanceMetrics(*result, std::string("main"), std::nullopt, std::nullopt, {},
                                                       MeasureProfile::full, std::nullopt);
  // Two measured points span one day.
  EXPECT_EQ(m.days, 1);
  EXPECT_TRUE(m.hasIncompleteValuation);  // y has no quote
  // Each measured day that lacks it is listed, for the points that rest on it.
  EXPECT_EQ(m.incompleteDays.size(), m.points.size());
  EXPECT_EQ(m.currency, "USD");
  ASSERT_TRUE(m.summaryStatus);
  // A drawdown is given as a size, not as a negative return.
  EXPECT_TRUE(m.maxDrawdown && *m.maxDrawdown >= 0);
  EXPECT_EQ(m.points.size(), 2u);
  const LegacyValuationSeries legacy =
      buildLegacyValuationSeries(*result, std::string("main"), std::nullopt, nullptr, day(2024, 3, 5));
  // One point here, where the metrics for the same account and run have two.
  EXPECT_EQ(legacy.points.size(), 1u);
}

// -------------------------------------------------------------- allocation

std::shared_ptr<KernelResult> resultOf(CanonicalFacts facts, OrderedIdMap<AccountState> states = {},
                                       std::optional<AccountSnapshots> snapshots = std::nullopt) {
  // Fills just what a test passes in. The portfolio series gets its scope but no valuations, so
  // this serves reports that read facts or a summary handed to them.
  KernelResult::Parts p;
  p.facts = std::move(facts);
  p.accountStates = std::move(states);
  p.accountSnapshots = std::move(snapshots);
  p.portfolioSeries.scope = kPortfolioScope;
  return std::make_shared<KernelResult>(std::move(p));
}

// A holding with nothing but an asset, a quantity of 1 and a value; price and cost stay unset.
HoldingResult held(std::string assetId, const char* marketValue) {
  HoldingResult h;
  h.assetId = std::move(assetId);
  h.quantity = D("1");
  h.marketValue = D(marketValue);
  return h;
}

TEST(Allocation, LabelsWeightsAndCash) {
  CanonicalFacts facts = factsWith({});
  KernelAsset a;
  a.id = "a";
  a.kind = "equity";
  a.assetClass = "Equity";
  // Spaces only: this has to count as blank, not as a label of its own.
  a.sector = "   ";
  a.country = "US";
  facts.assets.put("a", a);
  // b copies a, so the two differ in id and in the case of the class, and share sector, country
  // and kind.
  KernelAsset b = a;
  b.id = "b";
  b.assetClass = "equity";  // labels keep their case
  facts.assets.put("b", b);
  const auto result = resultOf(facts);

  PortfolioSummary s;
  // "missing" has no asset in the facts and "neg" has a negative value, the two cases the total
  // treats differently.
  s.holdings = {held("a", "100"), held("missing", "40"), held("b", "60"), held("neg", "-5")};
  s.cash = D("100");
  const AllocationReport r = buildAllocation(*result, s);
  // Total 300: the holding without an asset counts, the negative one not.
  ASSERT_EQ(r.byClass.size(), 3u);
  EXPECT_EQ(r.byClass.at(0).first, "Equity");
  // 100 / 300. The 40 of the holding without an asset is in the total but in no slice, so the
  // weights need not add up to 1.
  EXPECT_EQ(r.byClass.at(0).second, (AllocationSlice{D("100"), D("0.33333333")}));
  EXPECT_EQ(r.byClass.at(1).first, "equity");
  // Cash with 100 comes after "equity" with 60: slices keep the order in which they were added,
  // holdings first, and are not sorted by size.
  EXPECT_EQ(r.byClass.at(2).first, "cash");
  EXPECT_EQ(r.byClass.at(2).second.weight, D("0.33333333"));
  // Blank sectors and cash share "unknown".
  ASSERT_EQ(r.bySector.size(), 1u);
  EXPECT_EQ(r.bySector.at(0).first, "unknown");
  // 100 and 60 from the two blank sectors plus 100 in cash.
  EXPECT_EQ(r.bySector.at(0).second.value, D("260"));
  EXPECT_EQ(r.byRisk.at(0).first, "unknown");
  EXPECT_EQ(r.byRisk.at(1).first, "cash");
  EXPECT_EQ(r.byType.at(0).first, "equity");

  PortfolioSummary tiny;
  tiny.holdings = {held("a", "1")};
  tiny.cash = D("1023");
  // 1 / 1024 ends after 10 places, so it is not cut to 8.
  EXPECT_EQ(buildAllocation(*result, tiny).byCountry.at(0).second.weight, D("0.0009765625"));  // exact

  // With a total of 0 there are no slices at all, hence no division by zero.
  const AllocationReport empty = buildAllocation(*result, PortfolioSummary{});
  EXPECT_TRUE(empty.byClass.empty() && empty.bySector.empty() && empty.byCountry.empty() && empty.byType.empty() &&
              empty.byRisk.empty() && empty.byCustom.empty());
}

TEST(Allocation, AlternativesAtTheirLatestQuote) {
  const KernelDate d1 = day(2024, 3, 4);
  KernelRun k(d1.plusDays(2));
  k.account("acc");
  KernelAsset& house = k.asset("house", "GBp", "property");
  // Each asset is filled in through the returned reference before the next one is added, so
  // nothing rests on that reference staying good afterwards.
  house.isAlternative = true;
  house.assetClass = "RealEstate";
  house.country = "GB";
  KernelAsset& boat = k.asset("boat", "EUR", "vehicle");
  boat.isAlternative = true;
  KernelAsset& art = k.asset("art", "USD", "collectible");
  art.isAlternative = true;
  art.country = "FR";
  k.add("acc", "DEPOSIT", d1, {.amount = "100"});
  k.add("acc", "BUY", d1, {.amount = "10", .quantity = "2", .price = "5"}, "house");
  k.add("acc", "BUY", d1, {.amount = "10", .quantity = "1", .price = "10"}, "boat");
  // Bought and sold again: the closed position is valued at 0.
  k.add("acc", "BUY", d1, {.amount = "30", .quantity = "1", .price = "30"}, "art");
  k.add("acc", "SELL", d1.plusDays(1), {.amount = "30", .quantity = "1", .price = "30"}, "art");
  k.quote("house", d1, "25000", "GBp");  // 250 GBP each
  k.quote("boat", d1.plusDays(5), "12", "EUR");  // after the as-of day: no value
  k.quote("art", d1, "30");
  k.fx("GBP", "USD", d1, "1.2");
  const SharedKernelResult result = k.run();

  const OrderedIdMap<Decimal> alternatives = allocationAlternatives(*result);
  // The boat is missing altogether because its only quote lies after the as-of day, while the
  // closed art position stays, at 0.
  ASSERT_EQ(alternatives.size(), 2u);
  // 25000 pence are 250 pounds, at 1.2 that is 300 dollars, and two are held.
  EXPECT_EQ(*alternatives.find("house"), D("600"));
  EXPECT_EQ(*alternatives.find("art"), D("0"));
  const AllocationReport r = buildAllocation(*result, buildPortfolioSummary(*result));
  EXPECT_EQ(r.byClass.find("alternative")->value, D("600"));
  // An alternative is filed under "alternative" in place of its own asset class; its country and
  // kind are used as they are.
  EXPECT_FALSE(r.byClass.find("RealEstate"));
  EXPECT_EQ(r.byCountry.find("GB")->value, D("600"));
  EXPECT_EQ(r.byType.find("property")->value, D("600"));
  // 100 - 10 - 10 - 30 + 30.
  EXPECT_EQ(r.byClass.find("cash")->value, D("80"));
  // A closed position still gets a slice, with value and weight 0, so find() must not return null
  // here.
  EXPECT_EQ(*r.byCountry.find("FR"), (AllocationSlice{D("0"), D("0")}));
  EXPECT_EQ(*r.byType.find("collectible"), (AllocationSlice{D("0"), D("0")}));
}

// --------------------------------------------------------------- net worth

DailyValuation accountDay(std::string scope, KernelDate d, const char* total, const char* liability = "0") {
  // The total is net of the liability: the loan's 300 with 100 owed stands for 400 in assets.
  // Account and base amounts are set alike, as if no conversion applied.
  DailyValuation v = valuation(d, total);
  v.scope = std::move(scope);
  v.liabilityBalanceBase = D(liability);
  v.liabilityBalance = v.liabilityBalanceBase;
  return v;
}

TEST(NetWorth, BreakdownAndHistory) {
  const KernelDate d1 = day(2024, 6, 1);
  CanonicalFacts facts = factsWith({account("card+", KernelTrackingMode::transactions, KernelAccountKind::creditCard),
                                    account("card-", KernelTrackingMode::transactions, KernelAccountKind::creditCard),
                                    account("loan"), account("neg"), account("empty"), account("late")});
  facts.policy.asOf = d1.plusDays(2);
  KernelResult::Parts p;
  p.facts = facts;
  p.accountSeries.put("card+", seriesOf("card+", {accountDay("card+", d1, "50")}));
  p.accountSeries.put("card-", seriesOf("card-", {accountDay("card-", d1, "-30")}));
  // No valuation on the second day, so the history has to carry the first one forward.
  p.accountSeries.put("loan", seriesOf("loan", {accountDay("loan", d1, "300", "100"),
                                                accountDay("loan", d1.plusDays(2), "310", "100")}));
  p.accountSeries.put("neg", seriesOf("neg", {accountDay("neg", d1, "-20")}));
  p.accountSeries.put("empty", seriesOf("empty", {}));
  p.accountSeries.put("late", seriesOf("late", {accountDay("late", d1.plusDays(1), "1"),
                                                accountDay("late", d1.plusDays(2), "5")}));
  p.portfolioSeries = seriesOf(kPortfolioScope, {valuation(d1, "0"), valuation(d1.plusDays(1), "0"),
                                                valuation(d1.plusDays(2), "0")});
  // The portfolio series has totals of 0 and this contribution, which separates the sources:
  // values must come from the accounts, the contribution from here.
  p.portfolioSeries.valuations[1].netContributionBase = D("77");
  const KernelResult result(std::move(p));

  const NetWorthBreakdown b = buildNetWorth(result);
  // A card in credit is an asset; a negative account is a liability.
  EXPECT_EQ(b.assets, D("50") + D("410") + D("5"));
  // What the card owes, the loan's debt and the negative account. The loan's asset side is 310 +
  // 100 = 410.
  EXPECT_EQ(b.liabilities, D("30") + D("100") + D("20"));
  ASSERT_EQ(b.lines.size(), 5u);  // no line for the empty series
  // The loan is third among the accounts but first here, with the largest value.
  EXPECT_EQ(b.lines[0].name, "Name loan");
  EXPECT_EQ(b.lines[0].value, D("310"));
  // Its net value is positive; the 100 owed is what marks the line as a liability.
  EXPECT_TRUE(b.lines[0].isLiability);
  for (const NetWorthLine& l : b.lines) {
    if (l.name == "Name card+") {
      EXPECT_FALSE(l.isLiability);
    }
    if (l.name == "Name card-" || l.name == "Name neg") {
      EXPECT_TRUE(l.isLiability);
    }
  }
  // Assets of 465 less liabilities of 150.
  EXPECT_EQ(b.netWorth(), D("315"));
  // An empty list selects no account, unlike leaving the list out, which selects them all.
  const NetWorthBreakdown none = buildNetWorth(result, std::vector<std::string>{});
  EXPECT_TRUE(none.lines.empty());
  EXPECT_EQ(none.assets, D("0"));

  const NetWorthHistory h = buildNetWorthHistory(result);
  ASSERT_EQ(h.points.size(), 3u);
  // Day 1: card+ 50, loan 300 + 100, neg -20; card- owes 30 and the loan 100.
  EXPECT_EQ(h.points[0].portfolioValue, D("430"));
  EXPECT_EQ(h.points[0].liabilities, D("130"));
  // Day 2: earlier valuations carry over; the late account starts.
  EXPECT_EQ(h.points[1].portfolioValue, D("431"));
  // Taken from the portfolio's own valuation of that day.
  EXPECT_EQ(h.points[1].netContribution, D("77"));
  // 50 + 410 - 20 + 5. The negative account lowers this value instead of counting as a liability,
  // so the debts are 130 and not 150; net worth is 315 either way.
  EXPECT_EQ(h.points[2].portfolioValue, D("445"));
  // The breakdown and the last point agree on net worth.
  EXPECT_EQ(h.points[2].netWorth(), b.netWorth());
  // Both ends of the range are included, so a range of one day gives one point.
  EXPECT_EQ(buildNetWorthHistory(result, d1.plusDays(1), d1.plusDays(1)).points.size(), 1u);

  // Dust after summing shows as 0 in the history only.
  KernelResult::Parts dust;
  dust.facts = factsWith({account("a"), account("b")});
  dust.accountSeries.put("a", seriesOf("a", {accountDay("a", d1, "0.000000004")}));
  dust.accountSeries.put("b", seriesOf("b", {accountDay("b", d1, "0.000000005")}));
  dust.portfolioSeries = seriesOf(kPortfolioScope, {valuation(d1, "0")});
  const KernelResult tiny(std::move(dust));
  // The sum is 0.000000009, less than one unit in the eighth place.
  EXPECT_EQ(buildNetWorthHistory(tiny).points[0].portfolioValue, D("0"));
  EXPECT_EQ(buildNetWorth(tiny).assets, D("0.000000009"));
}

TEST(NetWorth, HistoryValuesAlternativesOfThatDay) {
  const KernelDate d1 = day(2024, 6, 1);
  CanonicalFacts facts = factsWith({account("acc")});
  facts.policy.asOf = d1.plusDays(2);
  KernelAsset art;
  art.id = "art";
  art.quoteCurrency = "USD";
  art.kind = "art";
  art.isAlternative = true;
  facts.assets.put("art", art);
  // There is no quote on the second day, so the 100 of the first has to serve for it.
  facts.quotes = QuoteStore({QuoteObservation{"art", d1, D("100"), "USD", "p"},
                              QuoteObservation{"art", d1.plusDays(2), D("120"), "USD", "p"}});
  // Bought before the first day, sold on the third.
  CanonicalActivity sale;
  // The sale carries no quantity or amount; how much is held on a day comes from the snapshots.
  sale.id = "s1";
  sale.accountId = "acc";
  sale.assetId = "art";
  sale.type = ActivityType::sell;
  sale.date = d1.plusDays(2);
  facts.activities = {sale};
  // Two pieces held on the first two days; the snapshot of the third day has no positions.
  PositionSnapshot held{"art", "USD", D("2"), D("150"), D("150"), D("150"), true};
  AccountSnapshots snapshots;
  snapshots.put("acc", {DailyAccountSnapshot::make(d1, {}, {}, {held}, {}),
                        DailyAccountSnapshot::make(d1.plusDays(1), {}, {}, {held}, {}),
                        DailyAccountSnapshot::make(d1.plusDays(2), {}, {}, {}, {})});
  KernelResult::Parts p;
  p.facts = facts;
  // Today's state holds no art. A history that valued today's positions would show 0 on all three
  // days.
  p.accountStates.put("acc", AccountState("acc", "USD"));  // sold by today
  p.accountSeries.put("acc", seriesOf("acc", {valuation(d1, "10"), valuation(d1.plusDays(1), "10"),
                                              valuation(d1.plusDays(2), "250")}));
  p.portfolioSeries = seriesOf(kPortfolioScope, {valuation(d1, "10"), valuation(d1.plusDays(1), "10"),
                                                valuation(d1.plusDays(2), "250")});
  p.accountSnapshots = std::move(snapshots);
  const KernelResult result(std::move(p));

  const NetWorthHistory h = buildNetWorthHistory(result);
  ASSERT_EQ(h.points.size(), 3u);
  EXPECT_EQ(h.points[0].alternativeValue, D("200"));
  EXPECT_EQ(h.points[1].alternativeValue, D("200"));
  // The third day has a quote of 120, but nothing is held any more.
  EXPECT_EQ(h.points[2].alternativeValue, D("0"));
  // The account's 10 plus 2 x 100 in alternatives.
  EXPECT_EQ(h.points[0].totalAssets(), D("210"));
}

// ------------------------------------------------------------------ income

TEST(Income, SummaryByMonthCurrencyAndYear) {
  KernelRun k(day(2024, 6, 30));
  k.account("acc");
  k.account("card", "USD", KernelAccountKind::creditCard);
  k.asset("x");
  // Converted at the rate of its day: 50 x 1.1 = 55.
  k.add("acc", "DIVIDEND", day(2023, 11, 10), {.amount = "50"}, "x", "EUR");
  k.add("acc", "DIVIDEND", day(2024, 2, 5), {.amount = "100"}, "x");
  k.add("acc", "INTEREST", day(2024, 3, 1), {.amount = "20"}, std::nullopt, "CHF");  // no CHF rate
  // A credit on a card is not income, and its 9 appears in no figure below.
  k.add("card", "CREDIT", day(2024, 3, 1), {.amount = "9"});
  k.fx("EUR", "USD", day(2023, 11, 10), "1.1");
  const SharedKernelResult result = k.run();

  const IncomeSummary s = buildIncomeSummary(*result);
  // 55 + 100. The interest in francs cannot be converted and is left out, not counted as 0 under
  // its currency.
  EXPECT_EQ(s.total, D("155"));
  EXPECT_EQ(s.yearToDate, D("100"));
  // The dividend of 10 November falls after 30 June, so last year is taken whole and not just up
  // to the same day of the year.
  EXPECT_EQ(s.lastYear, D("55"));
  EXPECT_EQ(s.twoYearsAgo, D("0"));
  // November 2023 to June 2024, both included: 155 / 8.
  EXPECT_EQ(s.monthlyAverage, D("19.375"));  // over 8 months
  EXPECT_EQ(s.dividends, D("155"));
  ASSERT_TRUE(s.yearOverYear);
  // (100 - 55) / 55, cut after 12 places.
  EXPECT_DOUBLE_EQ(*s.yearOverYear, 0.818181818181);
  // A month's key is year x 12 + month, with January as 1. Months without counted income have no
  // entry.
  EXPECT_EQ(s.byMonth, (std::vector<std::pair<int, Decimal>>{{2023 * 12 + 11, D("55")}, {2024 * 12 + 2, D("100")}}));
  ASSERT_EQ(s.byCurrency.size(), 2u);
  // Keyed by the currency of the payment but valued in the base currency: 55 dollars for the 50
  // euros.
  EXPECT_EQ(*s.byCurrency.find("EUR"), D("55"));
  EXPECT_EQ(*s.byCurrency.find("USD"), D("100"));
}

TEST(Income, NoIncomeAndLongHistories) {
  KernelRun none(day(2024, 6, 30));
  none.account("acc");
  // A deposit is money paid in, not income, so the summary stays empty.
  none.add("acc", "DEPOSIT", day(2024, 1, 2), {.amount = "10"});
  const IncomeSummary empty = buildIncomeSummary(*none.run());
  EXPECT_EQ(empty.total, D("0"));
  EXPECT_EQ(empty.monthlyAverage, D("0"));
  EXPECT_TRUE(empty.byMonth.empty() && empty.byCurrency.empty());
  // With no income last year there is nothing to compare with, and the change is absent.
  EXPECT_FALSE(empty.yearOverYear);

  KernelRun old(day(2024, 6, 30));
  old.account("acc");
  // January 1874 to June 2024 is 1806 months, which would average about 0.66; the limit of 1200
  // gives 1.
  old.add("acc", "INTEREST", day(1874, 1, 2), {.amount = "1200"});
  EXPECT_EQ(buildIncomeSummary(*old.run()).monthlyAverage, D("1"));  // averaged over 1200 months
}

// --------------------------------------------------------------- benchmark

std::shared_ptr<KernelResult> benchmarkResult(std::string base, std::vector<QuoteObservation> quotes,
                                              std::vector<FxObservation> rates = {}) {
  // A result with a single asset, "idx"; the quotes are kept in the order given, which matters
  // when two fall on one day.
  CanonicalFacts f = factsWith({});
  f.policy.baseCurrency = std::move(base);
  KernelAsset b;
  b.id = "idx";
  f.assets.put("idx", b);
  f.quotes = QuoteStore(quotes);
  f.fxRates = std::move(rates);
  return resultOf(std::move(f));
}

TEST(Benchmark, DifferenceOfCumulativeReturns) {
  const KernelDate d1 = day(2024, 1, 1);
  // Quotes are in pence unless a currency is named, so a base in pounds needs them scaled.
  auto q = [](KernelDate d, const char* close, const char* currency = "GBp") {
    return QuoteObservation{"idx", d, D(close), currency, "p"};
  };
  const auto result = benchmarkResult("GBP", {q(d1, "250"), q(d1.plusDays(1), "1"), q(d1.plusDays(1), "275"),
                                              q(d1.plusDays(2), "300"), q(d1.plusDays(3), "100", "EUR")});
  // The curve starts a day before the first quote, skips the third quoted day and names the last
  // day twice. Only the first two quoted days are left to compare.
  const std::vector<BenchmarkPortfolioPoint> curve = {
      {d1.plusDays(-1), 0.0}, {d1, 0.10}, {d1.plusDays(1), 0.21}, {d1.plusDays(3), 0.5}, {d1.plusDays(3), 0.3}};
  const auto c = buildBenchmarkComparison("idx", curve, *result);
  ASSERT_TRUE(c);
  // The EUR quote has no rate: its day is dropped.
  ASSERT_EQ(c->points.size(), 2u);
  // Both sides start from 0 on the first day they share, whatever the curve had gained by then.
  EXPECT_EQ(c->points[0], (BenchmarkComparisonPoint{0.0, 0.0}));
  // A plain difference, 0.21 - 0.10 = 0.11; compounding, 1.21 / 1.10 - 1, would give 0.10.
  EXPECT_NEAR(c->points[1].portfolioReturn, 0.11, 1e-12);
  EXPECT_NEAR(c->points[1].benchmarkReturn, 0.1, 1e-12);  // the later quote of the day counts
  EXPECT_EQ(c->portfolioReturn, c->points[1].portfolioReturn);

  EXPECT_FALSE(buildBenchmarkComparison("nope", curve, *result));
  // One point has no later one to be compared with.
  EXPECT_FALSE(buildBenchmarkComparison("idx", {curve[1]}, *result));
  EXPECT_FALSE(buildBenchmarkComparison("idx", {{d1.plusDays(9), 0}, {d1.plusDays(10), 0}}, *result));
  // Two quotes on one day still make a single day, and a quote is not carried forward to the
  // curve's later days, so one point is left.
  EXPECT_FALSE(buildBenchmarkComparison("idx", curve, *benchmarkResult("GBP", {q(d1, "250"), q(d1, "260")})));
  // Without a rate on the base day there is nothing to compare.
  const auto foreign = benchmarkResult("USD", {q(d1, "100", "EUR"), q(d1.plusDays(1), "110", "EUR")},
                                       {FxObservation{"EUR", "USD", d1.plusDays(1), D("2"), "t"}});
  // The only rate is dated the day after the base day, and the comparison still succeeds: the
  // later rate serves the base day too. Without it only one point would remain.
  EXPECT_TRUE(buildBenchmarkComparison("idx", curve, *foreign));
  const auto noRate = benchmarkResult("USD", {q(d1, "100", "CHF"), q(d1.plusDays(1), "110", "CHF")});
  // Here no rate for francs exists on any day, so neither quote can be converted.
  EXPECT_FALSE(buildBenchmarkComparison("idx", curve, *noRate));
}

}  // namespace
}  // namespace cindral::kernel
