// Weight metrics of a kernel run: conversion into the display currency,
// the request's accounts, and a missing rate.
#include <gtest/gtest.h>

#include <unordered_set>

#include "features/dashboard/domain/holdings_metrics.h"
#include "features/dashboard/domain/holdings_weight_metrics.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/measure_fixtures.h"

namespace cindral::dashboard {
namespace {

using namespace kernel::testing;

// Halves amounts whatever the day. It knows no USD to USD rate, so results in the base currency
// must come about without it.
std::optional<Decimal> usdEur(std::string_view from, std::string_view to, QDate) {
  if (from == "USD" && to == "EUR") return D("0.5");
  return std::nullopt;
}

// Runs a small two-account ledger before each test. Asset x is held in both accounts, n has no
// quote and zero has no cost. Cash ends at 1000 - 300 = 700 in main and 500 - 100 - 30 - 10 = 360
// in side.
class HoldingsWeightMetricsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const kernel::KernelDate d1 = day(2024, 3, 4);
    // The run reaches one day past the trades, the day on which the quotes below are set.
    KernelRun k(d1.next());
    k.account("main");
    k.account("side");
    k.asset("x");
    k.asset("y");
    k.asset("n");
    k.asset("zero");
    k.add("main", "DEPOSIT", d1, {.amount = "1000"});
    // 10 units here and 3 in side give x a quantity of 13 at a cost of 330.
    k.add("main", "BUY", d1, {.amount = "300", .quantity = "10", .price = "30"}, "x");
    k.add("side", "DEPOSIT", d1, {.amount = "500"});
    k.add("side", "BUY", d1, {.amount = "100", .quantity = "5", .price = "20"}, "y");
    k.add("side", "BUY", d1, {.amount = "30", .quantity = "3", .price = "10"}, "x");
    k.add("side", "BUY", d1, {.amount = "10", .quantity = "1", .price = "10"}, "n");  // never quoted
    // Bought for nothing, so it has a gain but no cost to measure the gain against.
    k.add("side", "BUY", d1, {.amount = "0", .quantity = "1", .price = "0"}, "zero");
    k.quote("zero", d1.next(), "20");
    // The quote differs from both purchase prices, 30 and 10, so a value taken from a trade price
    // would show up.
    k.quote("x", d1.next(), "40");
    k.quote("y", d1.next(), "20");
    result = k.run();
  }
  kernel::SharedKernelResult result;
};

TEST_F(HoldingsWeightMetricsTest, ConvertsLastAndKeepsTheRequestedAccounts) {
  // With accountIds left unset the request covers all accounts; an empty list would mean none.
  HoldingsWeightRequest request;
  request.cashMode = HoldingsWeightCashMode::include;
  const auto base = buildHoldingsWeightMetrics(&usdEur, request, *result, VolatilityIndex());
  // No display currency was requested, so the base currency of the run is used.
  EXPECT_EQ(base.displayCurrency, "USD");
  EXPECT_EQ(base.accountCount, 2u);
  // The slices are x, y, zero and cash; n is missing. The assertion protects the indexing below.
  ASSERT_EQ(base.slices.size(), 4u);  // the asset without a value has no slice
  EXPECT_EQ(base.slices[0].id, "asset:x");
  // 13 units at 40 across two accounts make one slice of 520, with one member per account.
  EXPECT_EQ(base.slices[0].amount, D("520"));
  EXPECT_EQ(base.slices[0].members.size(), 2u);
  // Cash comes last even though its 1060 is the largest amount.
  EXPECT_EQ(base.slices[3].id, "cash");
  EXPECT_EQ(base.slices[3].amount, D("1060"));
  // 520 + 100 + 20 + 1060 = 1700.
  EXPECT_EQ(base.total(), D("1700"));

  request.displayCurrency = "eur";
  const auto eur = buildHoldingsWeightMetrics(&usdEur, request, *result, VolatilityIndex());
  EXPECT_EQ(eur.displayCurrency, "EUR");
  // Half of 1700; the same result object serves both currencies, as conversion happens after the
  // run.
  EXPECT_EQ(eur.total(), D("850"));
  // The unit price is converted along with the amounts: 40 * 0.5 = 20.
  EXPECT_EQ(eur.slices[0].unitPrice, std::optional<Decimal>(D("20")));

  // "ghost" does not exist in the run; it is skipped and not counted.
  request.accountIds = std::vector<std::string>{"side", "ghost"};
  request.grouping = HoldingsWeightGrouping::account;
  const auto side = buildHoldingsWeightMetrics(&usdEur, request, *result, VolatilityIndex());
  EXPECT_EQ(side.accountCount, 1u);
  ASSERT_EQ(side.slices.size(), 1u);
  // In USD side holds 3 * 40 + 5 * 20 + 20 = 240 and 360 in cash, halved to 120 and 180.
  EXPECT_EQ(side.slices[0].amount, D("300"));  // investments 120 and cash 180, included

  request.displayCurrency = "CHF";
  const auto none = buildHoldingsWeightMetrics(&usdEur, request, *result, VolatilityIndex());
  // Without a USD to CHF rate there are no slices at all, and the flag tells this apart from an
  // empty portfolio. The account count is still filled in.
  EXPECT_TRUE(none.fxMissing);
  EXPECT_TRUE(none.slices.empty());
  EXPECT_EQ(none.total(), Decimal());
  EXPECT_EQ(none.accountCount, 1u);
}

TEST_F(HoldingsWeightMetricsTest, HoldingsRowsPerAssetOverAllAccounts) {
  // The first argument selects accounts and the second the display currency; nullopt means all
  // accounts and the base currency.
  const HoldingsMetrics m = buildHoldingsMetrics(std::nullopt, std::nullopt, &usdEur, *result);
  EXPECT_EQ(m.baseCurrency, "USD");
  EXPECT_EQ(m.displayCurrency, "USD");
  EXPECT_EQ(m.asOf, QDate(2024, 3, 5));
  EXPECT_EQ(m.accountCount, 2u);
  // Unlike the weight slices, the rows include n without a price, and cash has no row.
  ASSERT_EQ(m.items.size(), 4u);
  // Ascending by market value (none as 0), equal values by name.
  EXPECT_EQ(m.items[0].id, "n");
  // A missing quote leaves these fields empty; a 0 would look like a total loss.
  EXPECT_FALSE(m.items[0].marketValue || m.items[0].unrealizedPnl || m.items[0].unrealizedPnlRatio);
  EXPECT_EQ(m.items[1].id, "zero");
  // Value 20 minus cost 0.
  EXPECT_EQ(m.items[1].unrealizedPnl, std::optional<Decimal>(D("20")));
  EXPECT_EQ(m.items[1].unrealizedPnlRatio, std::nullopt);  // no cost
  EXPECT_EQ(m.items[2].id, "y");
  const HoldingDetailItem& x = m.items[3];
  EXPECT_EQ(x.quantity, D("13"));
  EXPECT_EQ(x.costBasis, D("330"));
  EXPECT_EQ(x.marketValue, std::optional<Decimal>(D("520")));
  EXPECT_EQ(x.unrealizedPnl, std::optional<Decimal>(D("190")));
  // 190 / 330 = 0.575757575..., cut after eight places; rounding would end in 58.
  EXPECT_EQ(x.unrealizedPnlRatio, std::optional<Decimal>(D("0.57575757")));
  EXPECT_EQ(x.price, std::optional<Decimal>(D("40")));

  const HoldingsMetrics eur = buildHoldingsMetrics(std::nullopt, std::string(" eur "), &usdEur, *result);
  EXPECT_EQ(eur.displayCurrency, "EUR");
  // The value halves from 520 to 260 and the gain from 190 to 95, so the ratio has to stay the
  // same.
  EXPECT_EQ(eur.items[3].marketValue, std::optional<Decimal>(D("260")));
  EXPECT_EQ(eur.items[3].unrealizedPnl, std::optional<Decimal>(D("95")));
  EXPECT_EQ(eur.items[3].unrealizedPnlRatio, x.unrealizedPnlRatio);

  const HoldingsMetrics chf = buildHoldingsMetrics(std::vector<std::string>{"main"}, std::string("CHF"), &usdEur, *result);
  EXPECT_TRUE(chf.fxMissing);
  // As with the weights, a missing rate empties the rows but keeps the account count.
  EXPECT_TRUE(chf.items.empty());
  EXPECT_EQ(chf.accountCount, 1u);
  // An empty list selects no account, in contrast to nullopt above.
  const HoldingsMetrics noAccount = buildHoldingsMetrics(std::vector<std::string>{}, std::nullopt, &usdEur, *result);
  EXPECT_TRUE(noAccount.items.empty());
  EXPECT_EQ(noAccount.accountCount, 0u);
}

// The asset without a quote has no slice: the metrics name it once, in
// every grouping, and only where it is held.
TEST_F(HoldingsWeightMetricsTest, HoldingsWithoutAPriceAreNamedBesideTheSlices) {
  struct Case {
    HoldingsWeightGrouping grouping;
    std::optional<std::vector<std::string>> accounts;
    std::vector<std::string> unpriced;
  };
  // n was bought in side only, so restricting the request to main must give an empty list.
  const Case cases[] = {
      {HoldingsWeightGrouping::asset, std::nullopt, {"Asset n"}},
      {HoldingsWeightGrouping::account, std::nullopt, {"Asset n"}},
      {HoldingsWeightGrouping::risk, std::vector<std::string>{"side"}, {"Asset n"}},
      {HoldingsWeightGrouping::asset, std::vector<std::string>{"main"}, {}},
  };
  for (const Case& c : cases) {
    HoldingsWeightRequest request;
    request.grouping = c.grouping;
    request.accountIds = c.accounts;
    const auto m = buildHoldingsWeightMetrics(&usdEur, request, *result, VolatilityIndex());
    // Comparing the whole vector also catches a name listed twice.
    EXPECT_EQ(m.unpriced, c.unpriced) << static_cast<int>(c.grouping);
  }
}

TEST(HoldingsWeightRequestTest, ComparesAndHashesByContent) {
  HoldingsWeightRequest a;
  a.accountIds = std::vector<std::string>{"a", "b"};
  a.displayCurrency = "EUR";
  HoldingsWeightRequest b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  // The same accounts in another order make a different request.
  b.accountIds = std::vector<std::string>{"b", "a"};
  EXPECT_NE(a, b);
  HoldingsWeightRequest all;
  HoldingsWeightRequest noAccount;
  noAccount.accountIds = std::vector<std::string>{};
  // Unset means all accounts and empty means none, so the two must not share a cached or stored
  // entry.
  EXPECT_NE(all, noAccount);
  // Hashes may collide by contract; this pins that the presence of the list goes into the hash.
  EXPECT_NE(all.hash(), noAccount.hash());
  std::unordered_set<HoldingsWeightRequest> set{a, a, all};
  // The repeated a collapses, leaving a and all.
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace cindral::dashboard
