// Cumulative groups, the daily calendar with its day detail, monthly flow
// and the data overview metrics, on hand-made and kernel-run results.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "core/database/tables/activity_records.h"
#include "features/accounts/domain/account_meta.h"
#include "features/dashboard/domain/cumulative_pnl.h"
#include "features/dashboard/domain/daily_pnl_calendar.h"
#include "features/dashboard/domain/data_overview.h"
#include "features/dashboard/domain/monthly_flow.h"
#include "features/dashboard/domain/pnl_series_scope.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/measure_fixtures.h"

namespace cindral::dashboard {
namespace {

using namespace kernel::testing;
using kernel::KernelAccountKind;

// Knows one pair of currencies in both directions, USD to EUR at 0.5 and EUR to USD at 2, whatever
// the date. It also answers nullopt for USD to USD, so the USD tests pass only if the code under
// test leaves amounts already in the target currency alone and never treats that answer as a
// missing rate.
std::optional<Decimal> usdEurOnly(std::string_view from, std::string_view to, QDate) {
  if (from == "USD" && to == "EUR") return D("0.5");
  if (from == "EUR" && to == "USD") return D("2");
  return std::nullopt;
}

// One day of a series for handMade. The contribution goes in twice, in account and in base
// currency, so these days behave as if both currencies were the same. It is a running total up to
// that day, unlike the inflow and outflow, which belong to the day alone.
kernel::DailyValuation dayWith(kernel::KernelDate d, const char* value, const char* inflow = "0",
                               const char* outflow = "0", const char* netContribution = "0") {
  kernel::DailyValuation v = valuation(d, value, inflow, outflow);
  v.netContributionBase = D(netContribution);
  v.netContribution = v.netContributionBase;
  return v;
}

// Builds a result straight from facts, series and disposals without running the kernel, so a test
// can hold states that a run might not produce, such as a disposal of an unknown asset. Nothing
// here checks that the parts agree with one another.
kernel::SharedKernelResult handMade(kernel::CanonicalFacts facts, std::vector<kernel::ValuationSeries> series,
                                    std::vector<kernel::LotDisposal> disposals = {}) {
  kernel::KernelResult::Parts parts;
  parts.facts = std::move(facts);
  for (auto& s : series) {
    // Copied out before the call below, because that call moves the series, and the order in which
    // arguments are evaluated is unspecified.
    std::string id = s.scope;
    parts.accountSeries.put(std::move(id), std::move(s));
  }
  parts.disposals = std::move(disposals);
  return std::make_shared<const kernel::KernelResult>(std::move(parts));
}

// The quote currency is fixed at USD, the base of these tests, so an asset made here needs no rate
// of its own.
kernel::KernelAsset assetNamed(std::string id, std::string symbol, std::string name, bool alternative = false) {
  kernel::KernelAsset a;
  a.id = std::move(id);
  a.symbol = std::move(symbol);
  a.name = std::move(name);
  a.quoteCurrency = "USD";
  a.isAlternative = alternative;
  return a;
}

// With known set to false the disposal still carries an amount, but one whose proceeds in base
// currency are not established. The metrics are expected to leave such a row out, not to count it
// at face value.
kernel::LotDisposal disposal(std::string accountId, std::string assetId, const char* realized, bool known = true) {
  kernel::LotDisposal d;
  d.accountId = std::move(accountId);
  d.assetId = std::move(assetId);
  d.realizedBase = D(realized);
  d.proceedsBaseKnown = known;
  return d;
}

// The names are derived from the ids ("Name a", "S-x", "Asset x"), so an expected label shows
// which field it came from. Tests that need blank or conflicting names overwrite the fields
// afterwards.
CumulativePnlEvent event(std::string accountId, std::string assetId, const char* amount,
                         CumulativePnlEventKind kind = CumulativePnlEventKind::unrealized,
                         std::optional<double> volatility = std::nullopt) {
  return CumulativePnlEvent{accountId, "Name " + accountId, assetId, "S-" + assetId, "Asset " + assetId, D(amount),
                            kind, volatility};
}

// ------------------------------------------------------------ cumulative

TEST(CumulativePnlTest, OnlyEligibleDisposalsCount) {
  // One ordinary account and three whose disposals must not count: a credit card, an archived
  // account and one with an accounting issue. Each has a disposal of the same good asset, so the
  // account alone decides.
  auto facts = factsWith({account("a"), account("cc", kernel::KernelTrackingMode::transactions, KernelAccountKind::creditCard),
                          account("old"), account("bad")});
  facts.accounts.find("old")->isArchived = true;
  facts.accounts.find("bad")->accountingIssue = "fifo impossible";
  // The cash symbol has a leading space and is in lower case; it must still be recognised as cash,
  // or its disposal of 5 would form a second group.
  for (auto a : {assetNamed("x", "X", "Xeno"), assetNamed("alt", "ALT", "Art", true),
                 assetNamed("cash", " $cash-usd", "Cash")}) {
    facts.assets.put(a.id, a);
  }
  // Only the first row survives. The others fail one condition each: unknown proceeds, card,
  // archived, accounting issue, alternative asset, cash, zero amount, unknown asset, unknown
  // account. The amounts are not zero except where zero is the point, so a row let in by mistake
  // shows up in the total.
  const auto result = handMade(std::move(facts), {},
                               {disposal("a", "x", "100"), disposal("a", "x", "-30", false), disposal("cc", "x", "50"),
                                disposal("old", "x", "20"), disposal("bad", "x", "20"), disposal("a", "alt", "70"),
                                disposal("a", "cash", "5"), disposal("a", "x", "0"), disposal("a", "ghost", "9"),
                                disposal("ghost", "x", "9")});
  CumulativePnlRequest request;
  const auto m = buildCumulativePnlMetrics(&usdEurOnly, {}, request, *result, VolatilityIndex());
  // Counts the accounts in the selection, not those that contributed: the card, the archived
  // account and the one with an issue are all in the 4.
  EXPECT_EQ(m.accountCount, 4u);
  EXPECT_FALSE(m.missingFxRate);
  ASSERT_EQ(m.groups.size(), 1u);
  EXPECT_EQ(m.groups[0].key, "asset:x");
  EXPECT_EQ(m.groups[0].label, "Xeno");
  EXPECT_EQ(m.groups[0].realizedProfit, D("100"));
  EXPECT_EQ(m.totalNet(), D("100"));

  // The currency code is trimmed and upper-cased before use, so " eur" gives EUR and 100 × 0.5 =
  // 50. The unknown id "nobody" does not add to the account count.
  request.displayCurrency = " eur";
  request.accountIds = std::vector<std::string>{"a", "cc", "nobody"};
  const auto eur = buildCumulativePnlMetrics(&usdEurOnly, {}, request, *result, VolatilityIndex());
  EXPECT_EQ(eur.displayCurrency, "EUR");
  EXPECT_EQ(eur.accountCount, 2u);
  ASSERT_EQ(eur.groups.size(), 1u);
  EXPECT_EQ(eur.groups[0].profit, D("50"));

  // There is no rate into CHF. The groups come back empty with the flag set, so a caller can tell
  // this from a selection without gains; the account count does not depend on the rate.
  request.displayCurrency = "CHF";
  const auto chf = buildCumulativePnlMetrics(&usdEurOnly, {}, request, *result, VolatilityIndex());
  EXPECT_TRUE(chf.missingFxRate);
  EXPECT_TRUE(chf.groups.empty());
  EXPECT_EQ(chf.accountCount, 2u);
}

TEST(CumulativePnlTest, PreHistoryOnlyWithAccountGroupingAndTheFlag) {
  auto facts = factsWith({account("a"), account("e")});
  facts.accounts.find("e")->currency = "EUR";
  facts.assets.put("x", assetNamed("x", "X", "Xeno"));
  const auto result = handMade(std::move(facts), {}, {disposal("a", "x", "10")});
  HistoricalPnlByAccount historical;
  // Profit and loss are both entered as positive numbers here; the loss of 40 turns up as -40 in
  // the group.
  historical["a"] = accounts::AccountHistoricalPnl{D("100"), D("40")};
  CumulativePnlRequest request;
  request.includeHistoricalPnl = true;
  // The flag alone is not enough: a pre-history amount belongs to an account and to no asset, so
  // grouping by asset leaves it out even when it is asked for.
  auto m = buildCumulativePnlMetrics(&usdEurOnly, historical, request, *result, VolatilityIndex());
  ASSERT_EQ(m.groups.size(), 1u);  // asset grouping: no pre-history
  EXPECT_EQ(m.groups[0].net, D("10"));

  request.grouping = CumulativePnlGrouping::account;
  m = buildCumulativePnlMetrics(&usdEurOnly, historical, request, *result, VolatilityIndex());
  ASSERT_EQ(m.groups.size(), 1u);
  // The pre-history is merged into the realised side of the account's own group: profit 10 + 100 =
  // 110, loss -40, net 70. There is no separate group for it.
  const CumulativePnlGroup& g = m.groups[0];
  EXPECT_EQ(g.key, "account:a");
  EXPECT_EQ(g.label, "Name a");
  EXPECT_EQ(g.profit, D("110"));
  EXPECT_EQ(g.loss, D("-40"));
  EXPECT_EQ(g.net, D("70"));
  EXPECT_EQ(g.realizedProfit, D("110"));
  EXPECT_EQ(g.realizedLoss, D("-40"));

  // Same grouping, flag off: only the disposal of 10 is left, although the historical map is still
  // passed in.
  request.includeHistoricalPnl = false;
  EXPECT_EQ(buildCumulativePnlMetrics(&usdEurOnly, historical, request, *result, VolatilityIndex()).totalNet(), D("10"));

  // A pre-history amount in EUR converts at EUR→USD; one without a rate
  // ends in the FX-missing state.
  request.includeHistoricalPnl = true;
  // Account e has no disposals, so the pre-history alone creates its group. The absent loss counts
  // as none, and the profit of 5 EUR becomes 10 USD.
  historical["e"] = accounts::AccountHistoricalPnl{D("5"), std::nullopt};
  m = buildCumulativePnlMetrics(&usdEurOnly, historical, request, *result, VolatilityIndex());
  ASSERT_EQ(m.groups.size(), 2u);
  EXPECT_EQ(m.groups[1].key, "account:e");
  EXPECT_EQ(m.groups[1].profit, D("10"));
  request.displayCurrency = "EUR";
  // Takes away every rate out of EUR but keeps USD to EUR. The same data can then be shown in EUR,
  // where a's amounts convert and e's need no rate, but not in USD.
  const auto noRate = [](std::string_view from, std::string_view to, QDate d) -> std::optional<Decimal> {
    if (from == "EUR") return std::nullopt;
    return usdEurOnly(from, to, d);
  };
  m = buildCumulativePnlMetrics(noRate, historical, request, *result, VolatilityIndex());
  EXPECT_EQ(m.groups.size(), 2u);  // EUR needs no rate into EUR
  // Without a display currency the amounts go to the base, USD, and e's 5 EUR has no rate. One
  // amount that can't be converted empties all groups, including a's, which needs no conversion: a
  // partial total would look like a full one.
  request.displayCurrency = std::nullopt;
  m = buildCumulativePnlMetrics(noRate, historical, request, *result, VolatilityIndex());
  EXPECT_TRUE(m.missingFxRate);
  EXPECT_TRUE(m.groups.empty());
}

TEST(CumulativePnlTest, GroupOrderAndLabels) {
  CumulativePnlSnapshot s{"USD", QDate(2024, 1, 1), {}};
  // Groups are ordered by span, profit plus the size of the loss: x has 100 + 20 = 120, y has 80,
  // p and q have 30 each. The event of 0 for z forms no group, which leaves four.
  s.events = {event("a", "x", "100"), event("b", "x", "-20"), event("a", "y", "80"), event("a", "z", "0"),
              event("a", "p", "30"),  event("a", "q", "-30")};
  // Both events belong to asset x. The label is taken from the first one, so this later name must
  // not show.
  s.events[1].assetName = "Other name";
  s.events[4].assetName = "  ";  // falls back to the symbol
  auto groups = buildCumulativePnlGroups(CumulativePnlGrouping::asset, s, {});
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].key, "asset:x");
  EXPECT_EQ(groups[0].label, "Asset x");  // from the first event
  EXPECT_EQ(groups[0].totalSpan(), D("120"));
  EXPECT_EQ(groups[0].unrealized, D("80"));
  EXPECT_EQ(groups[1].key, "asset:y");
  // Equal span and |net|: by label.
  EXPECT_EQ(groups[2].label, "Asset q");
  EXPECT_EQ(groups[3].label, "S-p");

  // The amounts are chosen against the tiers. By size the order would be 500, 9, 7, 5, which puts
  // the unknown tier before the extreme one; the expected order follows the tiers instead, with
  // unknown last.
  s.events = {event("a", "x", "5", CumulativePnlEventKind::unrealized, 0.5),
              event("a", "y", "500", CumulativePnlEventKind::unrealized, 0.01),
              event("a", "n", "7"), event("a", "m", "-9", CumulativePnlEventKind::realized, 0.2)};
  groups = buildCumulativePnlGroups(CumulativePnlGrouping::risk, s, {});
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].key, "risk:low");
  EXPECT_EQ(groups[1].key, "risk:medium");
  EXPECT_EQ(groups[1].realizedLoss, D("-9"));
  EXPECT_EQ(groups[2].key, "risk:extreme");
  EXPECT_EQ(groups[3].key, "risk:unknown");
  EXPECT_EQ(groups[3].riskTier, HoldingRiskTier::unknown);
  // The unknown tier has no text of its own in the group, so whoever shows it must go by riskTier
  // or the key.
  EXPECT_TRUE(groups[3].label.empty());

  // The second event has a blank account id as well as a blank name. The fallback to the id is
  // used as it is, without a further check, so the label is a single space. Its group comes first
  // because 2 is larger than 1.
  s.events = {event("a", "x", "1"), event(" ", "y", "2")};
  s.events[0].accountName = "  Main ";
  s.events[1].accountName = " ";
  groups = buildCumulativePnlGroups(CumulativePnlGrouping::account, s, {});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].label, " ");  // the id when the name is blank
  EXPECT_EQ(groups[1].label, "Main");
}

TEST(CumulativePnlTest, BarScaleHelpers) {
  // The loss is given as a negative number, as in real groups, so the net is a plain sum.
  const auto group = [](const char* profit, const char* loss) {
    CumulativePnlGroup g;
    g.profit = D(profit);
    g.loss = D(loss);
    g.net = g.profit + g.loss;
    return g;
  };
  std::vector<CumulativePnlGroup> ten;
  // Only two bars stand out: the loss of 95 at index 1 and the profit of 90 at index 7. Each
  // expected maximum below therefore tells which of these two indices the range took in.
  for (int i = 0; i < 10; ++i) ten.push_back(group(i == 7 ? "90" : "10", i == 1 ? "-95" : "0"));
  EXPECT_EQ(cumulativePnlMaxComponent({}), Decimal());
  // The largest component is measured by size, so a loss of 95 beats a profit of 90.
  EXPECT_EQ(cumulativePnlMaxComponent(ten), D("95"));
  // The first index is past the last, so no bar is visible, and the scale falls back to the
  // maximum of all groups.
  EXPECT_EQ(cumulativePnlVisibleMaxComponent(ten, 5, 2), D("95"));
  // The end is exclusive and out-of-range indices are clamped. 2 to 8 reaches index 7 but not 1,
  // so 90; -3 to 1 is index 0 alone, so 10; 8 to 40 stops at the last bar, so 10. With an
  // inclusive end, the range -3 to 1 would give 95.
  EXPECT_EQ(cumulativePnlVisibleMaxComponent(ten, 2, 8), D("90"));
  EXPECT_EQ(cumulativePnlVisibleMaxComponent(ten, -3, 1), D("10"));
  EXPECT_EQ(cumulativePnlVisibleMaxComponent(ten, 8, 40), D("10"));
  EXPECT_EQ(cumulativePnlVisibleMaxComponent({}, 0, 3), Decimal());

  const std::vector<CumulativePnlGroup> three{group("50", "0"), group("0", "-25"), group("25", "0")};
  // The weight is the size of the group's net over the sum of all sizes: 25 / (50 + 25 + 25) =
  // 0.25. Losses count by size, so weights are not negative and do not cancel out.
  EXPECT_EQ(cumulativePnlContributionWeight(three[1], three), D("0.25"));
  const std::vector<CumulativePnlGroup> thirds{group("1", "0"), group("1", "0"), group("1", "0")};
  // A quotient that does not end is cut to 8 decimals, so three equal weights add up to 0.99999999
  // and not to 1.
  EXPECT_EQ(cumulativePnlContributionWeight(thirds[0], thirds), D("0.33333333"));
  const std::vector<CumulativePnlGroup> flat{group("5", "-5")};
  // 5 and -5 net to zero, so the sum to divide by is zero. The answer is "no weight" instead of a
  // division by zero.
  EXPECT_EQ(cumulativePnlContributionWeight(flat[0], flat), std::nullopt);
}

// Both accounts buy 10 at 10, and the first sells 5 at 12. The realised gain is 5 × 2 = 10, and at
// the last quote of 12 the open lots are up by 10 and 20. Grouped by asset, these must meet in one
// group across accounts.
TEST(CumulativePnlTest, UnrealisedGainsOfOneAssetInTwoAccountsFormOneGroup) {
  const kernel::KernelDate d1 = day(2024, 3, 4);
  KernelRun k(d1.next());
  k.account("first");
  k.account("second");
  k.asset("x");
  for (const char* acc : {"first", "second"}) {
    k.add(acc, "DEPOSIT", d1, {.amount = "1000"});
    k.add(acc, "BUY", d1, {.amount = "100", .quantity = "10", .price = "10"}, "x");
  }
  k.add("first", "SELL", d1.next(), {.amount = "60", .quantity = "5", .price = "12"}, "x");
  k.quote("x", d1, "10");
  k.quote("x", d1.next(), "12");
  const auto result = k.run();
  const auto m = buildCumulativePnlMetrics(&usdEurOnly, {}, CumulativePnlRequest{}, *result, VolatilityIndex());
  ASSERT_EQ(m.groups.size(), 1u);
  EXPECT_EQ(m.groups[0].realizedProfit, D("10"));
  EXPECT_EQ(m.groups[0].unrealized, D("30"));  // 5 × 2 and 10 × 2
  EXPECT_EQ(m.groups[0].profit, D("40"));

  CumulativePnlRequest byAccount;
  byAccount.grouping = CumulativePnlGrouping::account;
  const auto accounts = buildCumulativePnlMetrics(&usdEurOnly, {}, byAccount, *result, VolatilityIndex());
  ASSERT_EQ(accounts.groups.size(), 2u);
  // Here the same gains are split by owner: the first account has 10 realised and 10 open, the
  // second 20 open. Both have the same span and net, so their order rests on the label and not on
  // size.
  EXPECT_EQ(accounts.groups[0].key, "account:first");
  EXPECT_EQ(accounts.groups[0].net, D("20"));
  EXPECT_EQ(accounts.groups[1].net, D("20"));
}

// A holding without a quote has no unrealised gain: the groups leave it
// out and say so, per selection of accounts.
TEST(CumulativePnlTest, AHoldingWithoutAPriceMarksTheMetricsIncomplete) {
  const kernel::KernelDate d1 = day(2024, 3, 4);
  KernelRun k(d1.next());
  k.account("priced");
  k.account("mixed");
  k.asset("x");
  k.asset("n");  // never quoted
  k.add("priced", "DEPOSIT", d1, {.amount = "1000"});
  k.add("priced", "BUY", d1, {.amount = "100", .quantity = "10", .price = "10"}, "x");
  k.add("mixed", "DEPOSIT", d1, {.amount = "1000"});
  k.add("mixed", "BUY", d1, {.amount = "100", .quantity = "10", .price = "10"}, "x");
  // The 500 paid for n must not show up as a loss of 500. The holding is left out of the net
  // altogether, and only the flag tells of it.
  k.add("mixed", "BUY", d1, {.amount = "500", .quantity = "5", .price = "100"}, "n");
  k.quote("x", d1.next(), "12");
  const auto result = k.run();
  // One selection of accounts and what it should report; without a list all accounts are taken. In
  // each selected account x adds 10 × (12 - 10) = 20, so the net shows how many accounts counted
  // and the flag shows whether "mixed" was among them.
  struct Case {
    std::optional<std::vector<std::string>> accounts;
    bool incomplete;
    const char* net;
  };
  const Case cases[] = {
      {std::nullopt, true, "40"},
      {std::vector<std::string>{"mixed"}, true, "20"},
      {std::vector<std::string>{"priced"}, false, "20"},
  };
  for (const Case& c : cases) {
    CumulativePnlRequest request;
    request.accountIds = c.accounts;
    const auto m = buildCumulativePnlMetrics(&usdEurOnly, {}, request, *result, VolatilityIndex());
    // Names the case in a failure message. front() needs a list that is not empty, which holds for
    // the cases above.
    const std::string which = c.accounts ? c.accounts->front() : "all";
    EXPECT_EQ(m.unpricedHoldings, c.incomplete) << which;
    EXPECT_EQ(m.totalNet(), D(c.net)) << which;
  }
}

// ---------------------------------------------------------- daily calendar

TEST(DailyPnlCalendarTest, DayAmountsLeaveFlowsOut) {
  // A day's amount is its value less the day before, less inflow, plus outflow. The fourth day of
  // a gives 1004 - 4 - 1000 = 0, the fifth 504 - 1004 + 500 = 0. The ratio divides that amount by
  // the value of the day before.
  const kernel::KernelDate d = day(2024, 3, 17);
  auto facts = factsWith({account("a"), account("cc", kernel::KernelTrackingMode::transactions, KernelAccountKind::creditCard),
                          account("old")});
  // An archived account stays out of the calendar, unlike the credit card. Its value of 7 would
  // otherwise be the opening value and give the second day a base to divide by.
  facts.accounts.find("old")->isArchived = true;
  const auto result = handMade(std::move(facts),
                               {seriesOf("a", {dayWith(d, "0"), dayWith(d.plusDays(1), "3", "3"),
                                               dayWith(d.plusDays(2), "4"), dayWith(d.plusDays(3), "1004", "1000"),
                                               dayWith(d.plusDays(4), "504", "0", "500"),
                                               dayWith(d.plusDays(5), "503.5")}),
                                seriesOf("cc", {dayWith(d.plusDays(5), "-10")}), seriesOf("old", {dayWith(d, "7")})});
  const DailyPnlCalendarData data = buildDailyPnlCalendarData(DailyPnlCalendarRequest{}, *result);
  EXPECT_EQ(data.accountCount, 2u);  // credit cards take part here
  EXPECT_EQ(data.availableAccountCount, 2u);
  // The as-of date comes from the facts, not from the last valued day, which is 22 March here.
  EXPECT_EQ(data.asOf, QDate(2024, 12, 31));
  // Six valued days give five points, because the first day has nothing to be measured against.
  ASSERT_EQ(data.points.size(), 5u);
  // A ratio of nullopt is not the same as "0": on the first point the day before was worth 0, so
  // there is no base. On the last point a loses 0.5 and the card appears at -10 without a flow, so
  // -10.5 / 504 = -0.02083333.
  const std::vector<std::pair<const char*, std::optional<const char*>>> expected{
      {"0", std::nullopt},       // the day the portfolio is first funded
      {"1", "0.33333333"},       // 1 on 3
      {"0", "0"},                // a deposit of 1000 that adds 1000
      {"0", "0"},                // a withdrawal of 500 that takes 500
      {"-10.5", "-0.02083333"},  // with the card's -10
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(data.points[i].date, QDate(2024, 3, 18).addDays(static_cast<int>(i)));
    EXPECT_EQ(data.points[i].amount, std::optional(D(expected[i].first))) << i;
    EXPECT_EQ(data.points[i].returnRatio,
              expected[i].second ? std::optional(D(*expected[i].second)) : std::nullopt) << i;
  }
  EXPECT_EQ(data.firstMonth(), QDate(2024, 3, 1));
  const auto byDate = data.pointsByDate();
  // The key is the date written as one number, year × 10000 + month × 100 + day, so the map's
  // order is also the order of days.
  EXPECT_EQ(byDate.begin()->first, 20240318);
  EXPECT_EQ(dailyPnlDateKey(QDate(2024, 3, 1)), 20240301);
  EXPECT_FALSE(data.missingFxRate);

  // The display currency needs rates from the facts, and there are none. The points stay in place
  // but lose their amounts, even those that would be 0. The ratio is a relation of two values in
  // the same currency, so it is kept.
  const auto eur = buildDailyPnlCalendarData(DailyPnlCalendarRequest{std::vector<std::string>{"a"}, "EUR"}, *result);
  EXPECT_TRUE(eur.missingFxRate);  // the facts hold no rates at all
  EXPECT_EQ(eur.accountCount, 1u);
  EXPECT_EQ(eur.points[0].amount, std::nullopt);
  EXPECT_EQ(eur.points[1].amount, std::nullopt);
  EXPECT_EQ(eur.points[1].returnRatio, std::optional(D("0.33333333")));

  // A single valued day has no day before it, so there is no point at all, and with no points
  // there is no first month either.
  const auto one = handMade(factsWith({account("a")}), {seriesOf("a", {dayWith(d, "5")})});
  const auto none = buildDailyPnlCalendarData(DailyPnlCalendarRequest{}, *one);
  EXPECT_FALSE(none.hasData());
  EXPECT_EQ(none.firstMonth(), std::nullopt);
}

// A day whose valuation, or the one before it, lacks a price is marked.
TEST(DailyPnlCalendarTest, ADayThatIsNotACompleteValuationIsMarked) {
  const kernel::KernelDate d = day(2024, 3, 17);
  std::vector<kernel::DailyValuation> days = {dayWith(d, "100"), dayWith(d.plusDays(1), "90"),
                                              dayWith(d.plusDays(2), "95"), dayWith(d.plusDays(3), "97")};
  // The first day gets no point, so days[1] becomes points[0]. The gap affects two points, since
  // the same valuation is the end of one day's change and the start of the next.
  days[1].valueStatus = kernel::ValueStatus::partialUnpriced;
  const auto result = handMade(factsWith({account("a")}), {seriesOf("a", days)});
  const DailyPnlCalendarData data = buildDailyPnlCalendarData(DailyPnlCalendarRequest{}, *result);
  ASSERT_EQ(data.points.size(), 3u);
  EXPECT_TRUE(data.points[0].incomplete);   // the day itself
  EXPECT_TRUE(data.points[1].incomplete);   // the day after, measured from it
  EXPECT_FALSE(data.points[2].incomplete);
}

TEST(DailyPnlCalendarTest, CacheGivesTheSameSeriesOnce) {
  const kernel::KernelDate d = day(2024, 3, 17);
  const auto result = handMade(factsWith({account("a"), account("b")}),
                               {seriesOf("a", {dayWith(d, "1"), dayWith(d.next(), "2")}),
                                seriesOf("b", {dayWith(d, "1"), dayWith(d.next(), "5")})});
  const PnlSeriesCache cache(result);
  // The ids are a set as far as the cache is concerned: "b", "a" and "a", "b" give the same
  // series, while a smaller selection must give its own.
  const auto first = cache.aggregate({"b", "a"});
  EXPECT_EQ(cache.aggregate({"a", "b"}), first);
  EXPECT_NE(cache.aggregate({"a"}), first);
  // The cache is optional and must not change the outcome: with it or without it the points are
  // equal. a rises by 1 and b by 4, hence 5.
  const auto data = buildDailyPnlCalendarData(DailyPnlCalendarRequest{}, *result, &cache);
  ASSERT_EQ(data.points.size(), 1u);
  EXPECT_EQ(data.points[0].amount, std::optional(D("5")));
  EXPECT_EQ(buildDailyPnlCalendarData(DailyPnlCalendarRequest{}, *result).points, data.points);
}

// One scenario for the day detail, with two accounts holding x and one of them also y. A test
// varies only the price and quantity of the second-day purchase in a, which is what produces the
// part of the day's gain that no overnight holding explains.
class DayDetailTest : public ::testing::Test {
 protected:
  // 100 shares held overnight, 50 more bought on the second day; the price
  // rises 2 on the second day.
  kernel::SharedKernelResult run(const char* secondBuyPrice, const char* secondBuyQuantity = "50") {
    // The run goes on one day past the last quotes. On that day the prices are carried over, so
    // its gain is 0, which the neighbour test relies on.
    KernelRun k(d1.plusDays(2));
    k.account("a");
    k.account("b");
    k.asset("x");
    k.asset("y");
    k.add("a", "DEPOSIT", d1, {.amount = "5000"});
    k.add("a", "BUY", d1, {.amount = "1000", .quantity = "100", .price = "10"}, "x");
    k.add("b", "DEPOSIT", d1, {.amount = "100"});
    k.add("b", "BUY", d1, {.amount = "50", .quantity = "5", .price = "10"}, "x");
    k.add("b", "BUY", d1, {.amount = "50", .quantity = "10", .price = "5"}, "y");
    // The cash paid follows from price and quantity, 11 × 50 = 550 for example, so the amount and
    // the trade agree and the residual comes only from the gap between buying price and close.
    const Decimal amount = D(secondBuyPrice) * D(secondBuyQuantity);
    // Kept in a variable because the record takes a pointer into this text; it has to live until
    // add has been called.
    const std::string text = amount.toString();
    k.add("a", "BUY", d1.next(), {.amount = text.c_str(), .quantity = secondBuyQuantity, .price = secondBuyPrice}, "x");
    k.quote("x", d1, "10");
    k.quote("x", d1.next(), "12");
    k.quote("y", d1, "5");
    k.quote("y", d1.next(), "4");
    return k.run();
  }
  // The day after this one is 31 March, when clocks go forward in Europe, so the second day of the
  // scenario is also a test of stepping by calendar day.
  const kernel::KernelDate d1 = day(2024, 3, 30);
};

TEST_F(DayDetailTest, RowsFromTheDayBeforeAndAResidual) {
  const auto result = run("11");
  const DailyPnlCalendarRequest all;
  const auto detail = buildDailyPnlDayDetail(QDate(2024, 3, 31), all, *result);
  ASSERT_TRUE(detail);
  // Value 5000 + 100 → 5000 - 550 + 1800 + ... : 200 + 10 on x, -10 on y,
  // and 50 from the new shares bought below the close.
  EXPECT_EQ(detail->amount, std::optional(D("250")));
  // Rows are ordered by size regardless of sign: 210, 50, 10. The row for x merges both accounts,
  // (100 + 5) × 2, using only the quantity held overnight. The 50 shares bought that day at 11 and
  // closing at 12 go to the residual, which has an empty label and the flag set.
  ASSERT_EQ(detail->contributions.size(), 3u);
  EXPECT_EQ(detail->contributions[0], (DailyPnlContribution{"Asset x", D("210"), false}));
  EXPECT_EQ(detail->contributions[1], (DailyPnlContribution{"", D("50"), true}));
  EXPECT_EQ(detail->contributions[2], (DailyPnlContribution{"Asset y", D("-10"), false}));
  // The gross figure adds the sizes, 210 + 50 + 10 = 270, where the net amount is 250. Taking the
  // net would let gains and losses cancel in the base for shares.
  EXPECT_EQ(detail->grossContribution(), D("270"));
  EXPECT_TRUE(detail->returnRatio);

  const auto onlyA = buildDailyPnlDayDetail(QDate(2024, 3, 31), DailyPnlCalendarRequest{std::vector<std::string>{"a"}, {}}, *result);
  ASSERT_TRUE(onlyA);
  EXPECT_EQ(onlyA->contributions[0].amount, D("200"));  // 100 shares from the day before

  // Both cases give no detail rather than one of zeros: on the first day there is no day before,
  // and 1 May lies outside the series.
  EXPECT_FALSE(buildDailyPnlDayDetail(QDate(2024, 3, 30), all, *result));  // first day
  EXPECT_FALSE(buildDailyPnlDayDetail(QDate(2024, 5, 1), all, *result));   // not in the series

  // Neighbours by calendar day (the last day of March 2024 has 23 hours
  // in Europe).
  const auto three = buildDailyPnlDayDetails(QDate(2024, 3, 31), all, *result);
  // The three slots are the day before, the day itself and the day after. The first is empty
  // because 30 March is the first day of the series and has nothing to compare with.
  EXPECT_FALSE(three[0]);
  ASSERT_TRUE(three[1]);
  ASSERT_TRUE(three[2]);
  EXPECT_EQ(three[1]->amount, detail->amount);
  EXPECT_EQ(three[2]->amount, std::optional(Decimal()));
  // The day before 1 April is 31 March, though 1 April 00:00 less 24 hours
  // is still 30 March here.
  const auto after = buildDailyPnlDayDetails(QDate(2024, 4, 1), all, *result);
  ASSERT_TRUE(after[0]);
  EXPECT_EQ(after[0]->amount, detail->amount);
  // 2 April lies past the last day of the run, so the slot after it is empty.
  EXPECT_FALSE(after[2]);
}

TEST_F(DayDetailTest, ResidualRowOnlyAboveOneCent) {
  // One share bought at close - 0.01: residual 0.01, no row.
  auto detail = buildDailyPnlDayDetail(QDate(2024, 3, 31), DailyPnlCalendarRequest{std::vector<std::string>{"a"}, {}},
                                       *run("11.99", "1"));
  ASSERT_TRUE(detail);
  ASSERT_EQ(detail->contributions.size(), 1u);
  // The cent left without a row is still in the day's amount, so the rows may differ from the
  // total by up to 0.01.
  EXPECT_EQ(detail->amount, std::optional(D("200.01")));
  // Bought 0.02 above the close: residual -0.02, a row.
  detail = buildDailyPnlDayDetail(QDate(2024, 3, 31), DailyPnlCalendarRequest{std::vector<std::string>{"a"}, {}},
                                  *run("12.02", "1"));
  ASSERT_TRUE(detail);
  ASSERT_EQ(detail->contributions.size(), 2u);
  // The limit applies to the size of the residual, so a negative one gets a row too. The total of
  // the day is then 200 - 0.02.
  EXPECT_EQ(detail->contributions[1], (DailyPnlContribution{"", D("-0.02"), true}));
}

// ------------------------------------------------------------ monthly flow

db::ActivityRecord trade(std::string account, std::string type, QDateTime at, std::optional<const char*> amount,
                         std::optional<const char*> quantity = std::nullopt,
                         std::optional<const char*> price = std::nullopt, std::string currency = "USD",
                         std::string status = "posted") {
  // Builds a stored activity with the optional numbers left unset when not given. The flow treats
  // "no amount" and "amount 0" alike, but a missing price or quantity leaves it nothing to
  // multiply, so the difference matters to the tests.
  db::ActivityRecord r;
  r.accountId = std::move(account);
  r.type = std::move(type);
  // Stored as seconds since the epoch. The date passed in is local time, so the month bounds it is
  // compared with have to be local as well.
  r.activityDate = db::UnixTime(at.toSecsSinceEpoch());
  if (amount) r.amount = D(*amount);
  if (quantity) r.quantity = D(*quantity);
  if (price) r.unitPrice = D(*price);
  r.currency = std::move(currency);
  r.status = std::move(status);
  return r;
}

TEST(MonthlyFlowTest, PostedTradesOfTheMonthOnly) {
  const QDateTime start(QDate(2024, 3, 1), QTime(0, 0));
  const QDateTime end(QDate(2024, 4, 1), QTime(0, 0));
  const QDateTime mid(QDate(2024, 3, 10), QTime(12, 0));
  // The amounts of 1000 belong to records that must be ignored, so one let in by mistake is plain
  // in the sum. Income, deposits and transfers are not volume. The status is compared exactly, so
  // "POSTED" does not count, while currency codes are accepted in either case.
  const std::vector<db::ActivityRecord> records{
      trade("a", "buy", start, std::nullopt, "10", "20"),           // 200
      trade("a", "sell", mid, "-350"),                              // 350
      trade("a", "dividend", mid, "40"),
      trade("a", "deposit", mid, "40"),
      trade("a", "transfer_in", mid, "40"),
      trade("a", "buy", end, "1000"),                                // next month
      trade("a", "buy", start.addSecs(-1), "1000"),                  // last month
      trade("a", "buy", mid, "1000", std::nullopt, std::nullopt, "USD", "POSTED"),
      trade("a", "buy", mid, "1000", std::nullopt, std::nullopt, "USD", "pending"),
      trade("b", "buy", mid, "7"),
      trade("a", "buy", mid, "0", "2", "3"),                         // amount 0: quantity × price
      trade("a", "buy", mid, std::nullopt, "2"),                     // no volume
      trade("a", "sell", mid, "10", std::nullopt, std::nullopt, "EUR"),
      trade("a", "buy", mid, "10", std::nullopt, std::nullopt, "GBp"),
  };
  const std::unordered_set<std::string> onlyA{"a"};
  // The end of the month is passed before the start. Both have the same type, so swapping them
  // would compile. The start is inclusive, as the buy at exactly midnight on 1 March counts, and
  // the end exclusive.
  MonthlyFlowSum sum = calculateMonthlyFlow(onlyA, records, &usdEurOnly, end, start, "usd");
  EXPECT_EQ(sum.amount, D("576"));  // 200 + 350 + 6 + 10 EUR at 2
  // The 10 in GBp has no rate, so it is left out of the sum and its currency is reported in upper
  // case. The rest is still added up, unlike the cumulative groups, which empty as a whole.
  EXPECT_EQ(sum.unconvertedCurrencies, std::set<std::string>{"GBP"});
  // Without a set of ids every account counts, which brings in b's 7.
  sum = calculateMonthlyFlow(std::nullopt, records, &usdEurOnly, end, start, "EUR");
  EXPECT_EQ(sum.amount, D("291.5"));  // (200 + 350 + 6 + 7) × 0.5 + 10
  EXPECT_EQ(sum.unconvertedCurrencies, std::set<std::string>{"GBP"});
  sum = calculateMonthlyFlow(std::nullopt, records, &usdEurOnly, end, start, "CNY");
  // With no rate at all the sum is 0, and only the list of currencies tells this apart from a
  // month without trades. USD is in it too, as it is just one more currency to convert from.
  EXPECT_EQ(sum.amount, Decimal());
  EXPECT_EQ(sum.unconvertedCurrencies, (std::set<std::string>{"EUR", "GBP", "USD"}));
}

TEST(MonthlyFlowTest, MetricsCountAccountsAndConvertNetWorth) {
  const kernel::KernelDate d1 = day(2024, 3, 4);
  KernelRun k(d1.next());
  k.account("a");
  k.account("old").isArchived = true;
  k.add("a", "DEPOSIT", d1, {.amount = "800"});
  const auto result = k.run();
  const QDateTime now(QDate(2024, 3, 20), QTime(10, 0));
  // The trade exists only in these records and not in the kernel run. The flow reads the records
  // and the net worth reads the result, so the 100 changes the first and not the 800.
  const std::vector<db::ActivityRecord> records{trade("a", "buy", now.addDays(-2), "100")};
  MonthlyFlowRequest request;
  auto m = buildMonthlyFlowMetrics(request, records, &usdEurOnly, *result, now);
  EXPECT_EQ(m.accountCount, 2u);  // archived accounts too
  EXPECT_EQ(m.flowAmount, D("100"));
  EXPECT_EQ(m.netWorth, D("800"));
  // The request sets no limit, so this is the default that the metrics hand back.
  EXPECT_EQ(m.limitAmount, D("250000"));
  // An unknown id is dropped from the count. Neither the net worth nor the trade converts to CNY:
  // the net worth is then 0 with its own flag, so the 0 must not be read as an amount.
  request.accountIds = std::vector<std::string>{"ghost", "a"};
  request.displayCurrency = "CNY";
  m = buildMonthlyFlowMetrics(request, records, &usdEurOnly, *result, now);
  EXPECT_EQ(m.accountCount, 1u);
  EXPECT_TRUE(m.netWorthUnavailable);
  EXPECT_EQ(m.netWorth, Decimal());
  EXPECT_EQ(m.unconvertedCurrencies, std::set<std::string>{"USD"});
  // From the first of the next month the volume starts again.
  m = buildMonthlyFlowMetrics(MonthlyFlowRequest{}, records, &usdEurOnly, *result, QDateTime(QDate(2024, 4, 1), QTime(0, 0, 1)));
  // One second into April the trade of 18 March no longer counts. The month is taken from the time
  // passed in, not from the as-of day of the result.
  EXPECT_EQ(m.flowAmount, Decimal());
  // In December the end has to roll over into January of the next year. The bounds are local
  // midnights, the second of them already outside the month.
  const auto [from, to] = localMonthBounds(QDateTime(QDate(2024, 12, 31), QTime(23, 0)));
  EXPECT_EQ(from, QDateTime(QDate(2024, 12, 1), QTime(0, 0)));
  EXPECT_EQ(to, QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
}

// The net worth beside the flow says when an account in scope has a holding
// without a price on the as-of day; an account outside the scope does not.
TEST(MonthlyFlowTest, NetWorthOfAnIncompleteValuationIsMarked) {
  const kernel::KernelDate d1 = day(2024, 3, 4);
  struct Case {
    const char* name;
    std::optional<kernel::KernelDate> quoted;  // y's one quote
    std::optional<std::vector<std::string>> accounts;
    bool incomplete;
  };
  // In the third case y has a price by the as-of day, 20 March, so the days before 18 March don't
  // matter to the net worth. In the last one the gap is in account a, outside the selection.
  const Case cases[] = {
      {"priced", d1, std::nullopt, false},
      {"never priced", std::nullopt, std::nullopt, true},
      {"priced after the buy", day(2024, 3, 18), std::nullopt, false},
      {"unpriced account not chosen", std::nullopt, std::vector<std::string>{"b"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KernelRun k(day(2024, 3, 20));
    k.account("a");
    k.account("b");
    k.asset("y");
    k.add("a", "DEPOSIT", d1, {.amount = "5000"});
    k.add("a", "BUY", d1, {.amount = "1600", .quantity = "10", .price = "160"}, "y");
    k.add("b", "DEPOSIT", d1, {.amount = "300"});
    if (c.quoted) k.quote("y", *c.quoted, "170");
    MonthlyFlowRequest request;
    request.accountIds = c.accounts;
    // The result lives only until the end of this statement, so the metrics must hold their own
    // values and not refer back to it.
    const auto m = buildMonthlyFlowMetrics(request, {}, &usdEurOnly, *k.run(), QDateTime(QDate(2024, 3, 20), QTime(10, 0)));
    // Incomplete and unavailable are different states: a holding without a price still leaves a
    // figure to show, whereas a missing rate leaves none.
    EXPECT_FALSE(m.netWorthUnavailable);
    EXPECT_EQ(m.netWorthIncomplete, c.incomplete);
  }
}

// ----------------------------------------------------------- data overview

class DataOverviewTest : public ::testing::Test {
 protected:
  // A fresh run for each test. Account a is left with 40 of x, bought at 10 and last quoted at 11:
  // market value 440, open gain 40, and 20 realised from the sale of 10 at 12. The euro account,
  // the card and the archived account each test one rule on what is included.
  void SetUp() override {
    const kernel::KernelDate d1 = day(2024, 3, 4);
    KernelRun k(day(2024, 3, 20));
    k.account("a");
    k.account("e", "EUR");
    k.account("cc", "USD", KernelAccountKind::creditCard);
    k.account("old").isArchived = true;
    k.asset("x");
    // The kernel converts with this rate of its own. It equals the one in usdEurOnly, which the
    // metrics use for the display currency and the pre-history, so the two sources agree.
    k.fx("EUR", "USD", d1, "2");
    k.add("a", "DEPOSIT", d1, {.amount = "1000"});
    k.add("a", "BUY", d1, {.amount = "500", .quantity = "50", .price = "10"}, "x");
    k.add("a", "SELL", day(2024, 3, 10), {.amount = "120", .quantity = "10", .price = "12"}, "x");
    k.add("e", "DEPOSIT", d1, {.amount = "100"}, std::nullopt, "EUR");
    k.add("cc", "WITHDRAWAL", d1, {.amount = "300"});
    // An amount large enough that it can't go unnoticed if the archived account slips into a
    // total.
    k.add("old", "DEPOSIT", d1, {.amount = "9999"});
    k.quote("x", d1, "10");
    k.quote("x", day(2024, 3, 15), "11");
    result = k.run();
  }
  kernel::SharedKernelResult result;
};

TEST_F(DataOverviewTest, AmountsCountsAndTheHistoricalAdjustment) {
  HistoricalPnlByAccount historical;
  historical["a"] = accounts::AccountHistoricalPnl{D("600"), D("100")};
  // The card's pre-history must be ignored, or the 500 expected below, 600 - 100, would be 570.
  historical["cc"] = accounts::AccountHistoricalPnl{D("70"), std::nullopt};
  DataOverviewRequest request;
  auto m = buildDataOverviewMetrics(&usdEurOnly, historical, request, *result);
  EXPECT_EQ(m.eligibleAccountCount, 3u);
  EXPECT_EQ(m.selectedAccountCount, 3u);
  EXPECT_EQ(m.baseCurrency, "USD");
  EXPECT_EQ(m.historicalPnl, std::optional(D("500")));
  // The 300 withdrawn on the card is not a contribution, though it does count as a liability.
  EXPECT_EQ(m.netContributions, D("1200"));  // 1000 + 100 EUR, no card
  EXPECT_EQ(m.totalLiabilities, D("300"));   // the card is in net worth
  EXPECT_EQ(m.netWorth, m.totalAssets - D("300"));
  EXPECT_EQ(m.marketValue, D("440"));
  EXPECT_EQ(m.realizedGain, D("20"));
  EXPECT_EQ(m.unrealizedGain, D("40"));
  EXPECT_EQ(m.amountFor(DataOverviewMetric::realizedPlusUnrealized), std::optional(D("60")));
  // A metric is either an amount or a percentage, and asking for the wrong sort gives nullopt. The
  // percentage here is 40 gained on the 400 that the remaining 40 shares cost.
  EXPECT_EQ(m.percentFor(DataOverviewMetric::holdingGainPct), std::optional(D("0.1")));
  EXPECT_EQ(m.amountFor(DataOverviewMetric::holdingGainPct), std::nullopt);
  EXPECT_EQ(m.percentFor(DataOverviewMetric::cash), std::nullopt);
  ASSERT_TRUE(m.monthPnl);
  // The sale on 10 March falls in the month of the as-of day, 20 March, so the month's realised
  // gain equals the overall one.
  EXPECT_EQ(m.monthRealizedGain, std::optional(D("20")));
  EXPECT_TRUE(m.monthTwr);
  EXPECT_TRUE(m.cumulativeTwr);
  const Decimal totalGain = m.totalGain;

  // The pre-history moves 500 from contributions to gains: 1200 - 500 = 700 and 20 + 500 = 520.
  // Contributions plus total gain stay the same, so the net worth is unaffected, but the
  // contributed return is now measured on 700.
  request.includeHistoricalPnl = true;
  const auto on = buildDataOverviewMetrics(&usdEurOnly, historical, request, *result);
  EXPECT_EQ(on.netContributions, D("700"));
  EXPECT_EQ(on.realizedGain, D("520"));
  EXPECT_EQ(on.totalGain, totalGain + D("500"));
  EXPECT_EQ(on.percentFor(DataOverviewMetric::contributedReturn),
            Decimal::divideExactOrTruncate(on.totalGain, D("700"), 8));

  // One pre-history amount without a rate switches the adjustment off.
  historical["e"] = accounts::AccountHistoricalPnl{D("10"), std::nullopt};
  const auto noRate = [](std::string_view from, std::string_view to, QDate d) -> std::optional<Decimal> {
    if (from == "EUR") return std::nullopt;
    return usdEurOnly(from, to, d);
  };
  // The flag is still on, and a's 500 could be converted by itself. The adjustment applies in full
  // or not at all, since a part of it would shift contributions and gains by an arbitrary amount.
  const auto off = buildDataOverviewMetrics(noRate, historical, request, *result);
  EXPECT_EQ(off.historicalPnl, std::nullopt);
  EXPECT_EQ(off.netContributions, D("1200"));
  EXPECT_EQ(off.realizedGain, D("20"));
}

// A holding without a price has no unrealised gain, and its cost stays out
// of what the gain is a return on (as in the holding's own return).
TEST(DataOverview, TheUnrealizedReturnLeavesUnpricedHoldingsOutOfBothSides) {
  const kernel::KernelDate d1 = day(2024, 3, 4);
  KernelRun k(day(2024, 3, 20));
  k.account("a");
  k.asset("x");
  k.asset("y");  // no quote
  k.add("a", "DEPOSIT", d1, {.amount = "5000"});
  k.add("a", "BUY", d1, {.amount = "400", .quantity = "40", .price = "10"}, "x");
  k.add("a", "BUY", d1, {.amount = "1600", .quantity = "10", .price = "160"}, "y");
  k.quote("x", d1, "11");
  const auto result = k.run();
  const auto m = buildDataOverviewMetrics(&usdEurOnly, {}, DataOverviewRequest{}, *result);
  // y adds neither a gain nor a loss of its 1600. The cost basis still includes it, 400 + 1600, so
  // dividing the two published figures gives 0.02 and not the return below.
  EXPECT_EQ(m.unrealizedGain, D("40"));
  EXPECT_EQ(m.costBasis, D("2000"));
  EXPECT_EQ(m.percentFor(DataOverviewMetric::holdingGainPct), std::optional(D("0.1")));  // 40 of 400, not of 2000
}

// Figures that rest on a day without a price say so: those of the as-of
// day, of this month's measure and of the whole history, each on its own.
TEST(DataOverview, FiguresRestingOnAnIncompleteDayAreMarked) {
  const kernel::KernelDate d1 = day(2024, 3, 4);
  // Where y has its quote decides which of the three periods contain a day without a price. A
  // quote on 18 March covers the as-of day, 20 March, but not the days from 4 March on, so the
  // month and the whole history stay marked.
  struct Case {
    const char* name;
    std::optional<kernel::KernelDate> quoted;  // y's one quote
    bool asOf, month, whole;
  };
  for (const Case& c : {Case{"priced throughout", d1, false, false, false},
                        Case{"never priced", std::nullopt, true, true, true},
                        Case{"priced later", day(2024, 3, 18), false, true, true}}) {
    KernelRun k(day(2024, 3, 20));
    k.account("a");
    k.asset("y");
    k.add("a", "DEPOSIT", d1, {.amount = "5000"});
    k.add("a", "BUY", d1, {.amount = "1600", .quantity = "10", .price = "160"}, "y");
    if (c.quoted) k.quote("y", *c.quoted, "170");
    const auto m = buildDataOverviewMetrics(&usdEurOnly, {}, DataOverviewRequest{}, *k.run());
    EXPECT_EQ(m.asOfIncomplete, c.asOf) << c.name;
    EXPECT_EQ(m.monthIncomplete, c.month) << c.name;
    EXPECT_EQ(m.wholeIncomplete, c.whole) << c.name;
    // Each metric answers with the flag of the period it rests on: market value with the as-of
    // day, the month's gain with the month, the cumulative return with the whole history.
    EXPECT_EQ(m.incompleteFor(DataOverviewMetric::marketValue), c.asOf) << c.name;
    EXPECT_EQ(m.incompleteFor(DataOverviewMetric::monthPnl), c.month) << c.name;
    EXPECT_EQ(m.incompleteFor(DataOverviewMetric::cumulativeTwr), c.whole) << c.name;
    EXPECT_FALSE(m.incompleteFor(DataOverviewMetric::cash)) << c.name;  // no price in it
  }
}

TEST_F(DataOverviewTest, DisplayRateAndSelection) {
  // The archived account is dropped even when named, and a repeated id counts once, so one account
  // is left. Counting it twice would double the market value of 440.
  DataOverviewRequest request{std::vector<std::string>{"old", "a", "a"}, "EUR", false};
  auto m = buildDataOverviewMetrics(&usdEurOnly, {}, request, *result);
  EXPECT_EQ(m.selectedAccountCount, 1u);
  EXPECT_EQ(m.displayRate, std::optional(D("0.5")));
  // Amounts are scaled by the rate, 440 × 0.5 = 220. Percentages are not: the holding gain stays
  // 0.1 when asked for through valueFor.
  EXPECT_EQ(m.displayAmountFor(DataOverviewMetric::marketValue), std::optional(D("220")));
  EXPECT_EQ(m.valueFor(DataOverviewMetric::holdingGainPct, true), std::optional(D("0.1")));

  // Without a rate the display amounts are absent instead of falling back to base currency, where
  // a number would be shown under the wrong code. The percentages need no rate and remain.
  request.displayCurrency = "CHF";
  m = buildDataOverviewMetrics(&usdEurOnly, {}, request, *result);
  EXPECT_FALSE(m.hasDisplayRate());
  EXPECT_EQ(m.displayAmountFor(DataOverviewMetric::netWorth), std::nullopt);
  EXPECT_EQ(m.percentFor(DataOverviewMetric::holdingGainPct), std::optional(D("0.1")));

  // A selection that holds only an archived account ends up empty, and that must not be taken as
  // "all accounts". The amounts are 0, and the contributed return is absent because there is
  // nothing to divide by.
  request.accountIds = std::vector<std::string>{"old"};
  m = buildDataOverviewMetrics(&usdEurOnly, {}, request, *result);
  EXPECT_EQ(m.selectedAccountCount, 0u);
  EXPECT_EQ(m.netWorth, Decimal());
  EXPECT_EQ(m.cash, Decimal());
  EXPECT_EQ(m.netContributions, Decimal());
  EXPECT_EQ(m.percentFor(DataOverviewMetric::contributedReturn), std::nullopt);
}

TEST(DataOverviewMonthTest, NoMonthMetricsWithoutDataThisMonth) {
  const kernel::KernelDate d = day(2024, 11, 3);
  auto facts = factsWith({account("a")});
  // The as-of day is in December while the series ends on 4 November, so this month has no valued
  // day.
  facts.policy.asOf = day(2024, 12, 31);
  // The last number is the contribution to date: 10 on both days, although the second day has no
  // inflow.
  const auto result = handMade(std::move(facts), {seriesOf("a", {dayWith(d, "10", "10", "0", "10"),
                                                               dayWith(d.next(), "11", "0", "0", "10")})});
  const auto m = buildDataOverviewMetrics(&usdEurOnly, {}, DataOverviewRequest{}, *result);
  // The month's figures are absent and not 0, which would claim a month without gain. The
  // contributions still come from the last valued day, however old it is.
  EXPECT_EQ(m.monthPnl, std::nullopt);
  EXPECT_EQ(m.monthTwr, std::nullopt);
  EXPECT_EQ(m.monthIncome, std::nullopt);
  EXPECT_EQ(m.monthRealizedGain, std::nullopt);
  EXPECT_EQ(m.netContributions, D("10"));
}

}  // namespace
}  // namespace cindral::dashboard
