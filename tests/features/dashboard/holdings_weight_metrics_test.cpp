// Weight metrics of a kernel run: conversion into the display currency,
// the request's accounts, and a missing rate.
#include <gtest/gtest.h>

#include <unordered_set>

#include "features/dashboard/domain/holdings_weight_metrics.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/measure_fixtures.h"

namespace cindral::dashboard {
namespace {

using namespace kernel::testing;

std::optional<Decimal> usdEur(std::string_view from, std::string_view to, QDate) {
  if (from == "USD" && to == "EUR") return D("0.5");
  return std::nullopt;
}

class HoldingsWeightMetricsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const kernel::KernelDate d1 = day(2024, 3, 4);
    KernelRun k(d1.next());
    k.account("main");
    k.account("side");
    k.asset("x");
    k.asset("y");
    k.add("main", "DEPOSIT", d1, {.amount = "1000"});
    k.add("main", "BUY", d1, {.amount = "300", .quantity = "10", .price = "30"}, "x");
    k.add("side", "DEPOSIT", d1, {.amount = "500"});
    k.add("side", "BUY", d1, {.amount = "100", .quantity = "5", .price = "20"}, "y");
    k.quote("x", d1.next(), "40");
    k.quote("y", d1.next(), "20");
    result = k.run();
  }
  kernel::SharedKernelResult result;
};

TEST_F(HoldingsWeightMetricsTest, ConvertsLastAndKeepsTheRequestedAccounts) {
  HoldingsWeightRequest request;
  request.cashMode = HoldingsWeightCashMode::include;
  const auto base = buildHoldingsWeightMetrics(&usdEur, request, *result, VolatilityIndex());
  EXPECT_EQ(base.displayCurrency, "USD");
  EXPECT_EQ(base.accountCount, 2u);
  ASSERT_EQ(base.slices.size(), 3u);
  EXPECT_EQ(base.slices[0].id, "asset:x");
  EXPECT_EQ(base.slices[0].amount, D("400"));
  EXPECT_EQ(base.slices[2].id, "cash");
  EXPECT_EQ(base.slices[2].amount, D("1100"));
  EXPECT_EQ(base.total(), D("1600"));

  request.displayCurrency = "eur";
  const auto eur = buildHoldingsWeightMetrics(&usdEur, request, *result, VolatilityIndex());
  EXPECT_EQ(eur.displayCurrency, "EUR");
  EXPECT_EQ(eur.total(), D("800"));
  EXPECT_EQ(eur.slices[0].unitPrice, std::optional<Decimal>(D("20")));

  request.accountIds = std::vector<std::string>{"side", "ghost"};
  request.grouping = HoldingsWeightGrouping::account;
  const auto side = buildHoldingsWeightMetrics(&usdEur, request, *result, VolatilityIndex());
  EXPECT_EQ(side.accountCount, 1u);
  ASSERT_EQ(side.slices.size(), 1u);
  EXPECT_EQ(side.slices[0].amount, D("250"));  // investments 50 and cash 200, included

  request.displayCurrency = "CHF";
  const auto none = buildHoldingsWeightMetrics(&usdEur, request, *result, VolatilityIndex());
  EXPECT_TRUE(none.fxMissing);
  EXPECT_TRUE(none.slices.empty());
  EXPECT_EQ(none.total(), Decimal());
  EXPECT_EQ(none.accountCount, 1u);
}

TEST(HoldingsWeightRequestTest, ComparesAndHashesByContent) {
  HoldingsWeightRequest a;
  a.accountIds = std::vector<std::string>{"a", "b"};
  a.displayCurrency = "EUR";
  HoldingsWeightRequest b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  b.accountIds = std::vector<std::string>{"b", "a"};
  EXPECT_NE(a, b);
  HoldingsWeightRequest all;
  HoldingsWeightRequest noAccount;
  noAccount.accountIds = std::vector<std::string>{};
  EXPECT_NE(all, noAccount);
  EXPECT_NE(all.hash(), noAccount.hash());
  std::unordered_set<HoldingsWeightRequest> set{a, a, all};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace cindral::dashboard
