// Holding targets: which records count, conversion into the display
// currency, and the value/percent arithmetic of the detail dialog.
#include <gtest/gtest.h>

#include "features/dashboard/domain/holding_targets.h"

namespace cindral::dashboard {
namespace {

using K = HoldingTargetKind;
using Opt = std::optional<Decimal>;

// Values go in as text, so an expected amount such as 333.333333333333 is compared exactly and
// takes no detour through double.
Decimal D(const char* t) { return Decimal::parse(t); }

// A missing kind and a missing currency stay nullopt, which differs from a present but unfitting
// text; the tests below rely on that difference.
db::WidgetTargetRecord record(std::string subject, std::string key, const char* value,
                              std::optional<std::string> kind = std::nullopt,
                              std::optional<std::string> currency = std::nullopt) {
  db::WidgetTargetRecord r;
  // Built before the moves below, which would leave subject and key with unspecified content.
  r.id = subject + "/" + key;
  r.logicalId = "holdings_detail|g";
  r.subjectKey = std::move(subject);
  r.targetKey = std::move(key);
  r.targetValue = D(value);
  r.valueKind = std::move(kind);
  r.currency = std::move(currency);
  return r;
}

// The one day with a rate; resolving for the day after must lose the USD targets.
const QDate kDay(2024, 5, 31);

// USD to EUR at 0.9 on kDay only.
std::optional<Decimal> rates(std::string_view from, std::string_view to, QDate day) {
  // The match is exact, so a currency written " usd " or "eur" finds this rate only if the code
  // under test trims and upper-cases it before the lookup.
  if (from == "USD" && to == "EUR" && day == kDay) return D("0.9");
  return std::nullopt;
}

TEST(HoldingTargetsTest, ReadsOnlyRecordsThatFitTheirKind) {
  // Subject a keeps three targets, b loses its four because kind or key does not fit, the blank
  // subject goes, and c keeps only stop_loss because "Build" differs in case from "build".
  const std::vector<db::WidgetTargetRecord> records{
      record("a", "build", "5000"),
      record("a", " take_profit ", "1000", std::string("amount")),
      record("a", "stop_loss", "80", std::string("price")),
      record("b", "build", "90", std::string("price")),  // a build target is never a price
      record("b", "take_profit", "0.5", std::string("ratio")),
      record("b", "stop_loss", "3", std::string("count")),
      record("b", "weight", "0.2"),
      record(" ", "build", "1"),
      record("c", "Build", "1"),
      record("c", "stop_loss", "7", std::string("Price")),  // unknown kind: none, read as an amount
  };
  const HoldingTargets t = readHoldingTargets(records);
  // Only a and c remain: a subject whose records were all refused gets no empty entry. The
  // assertion stops the test before at() could throw on a missing subject.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t.at("a").size(), 3u);
  // The key was stored as " take_profit ", so keys are trimmed before they are matched.
  EXPECT_EQ(t.at("a").at(K::takeProfit).targetValue, D("1000"));
  EXPECT_EQ(t.at("c").size(), 1u);
  EXPECT_TRUE(t.at("c").count(K::stopLoss));
}

TEST(HoldingTargetsTest, ResolvesIntoTheDisplayCurrencyAndPricesPerUnit) {
  HoldingTargets t = readHoldingTargets({
      record("a", "take_profit", "1000", std::string("amount"), std::string("EUR")),
      record("a", "build", "2000", std::nullopt, std::string(" usd ")),
      record("a", "stop_loss", "50", std::string("price"), std::string("GBP")),  // no GBP rate
      record("z", "take_profit", "1000"),                                        // base (EUR), no quantity
      record("n", "stop_loss", "1000", std::string("amount"), std::string("EUR")),
      record("p", "stop_loss", "20", std::string("price"), std::string("USD")),
  });
  // z is missing here while n and p hold zero, which separates "no quantity known" from "quantity
  // is zero".
  const std::unordered_map<std::string, Decimal> quantities{{"a", D("8")}, {"n", D("0")}, {"p", D("0")}};
  // Both currency arguments are spelled loosely on purpose. The lookup has no EUR to EUR rate, so
  // equal currencies must be recognised without asking it.
  const ResolvedHoldingTargets r = resolveHoldingTargetValues(t, kDay, "eur", " EUR", &rates, quantities);
  // An amount is the value of the whole position, so it is divided by the quantity: 1000 / 8 =
  // 125.
  EXPECT_EQ(r.at("a").at(K::takeProfit), D("125"));
  // A build target stays a total: 2000 * 0.9 = 1800, not divided by the 8 units.
  EXPECT_EQ(r.at("a").at(K::build), D("1800"));
  // A target that cannot be converted is dropped rather than shown in its own currency; the other
  // targets of a stay.
  EXPECT_FALSE(r.at("a").count(K::stopLoss));
  EXPECT_FALSE(r.count("z"));
  // Quantity 0 leaves nothing to divide 1000 by, so the target is dropped, and with it the
  // subject.
  EXPECT_FALSE(r.count("n"));
  EXPECT_EQ(r.at("p").at(K::stopLoss), D("18"));  // a price needs no quantity

  // On another day there is no USD rate; without a lookup nothing converts.
  const auto other = resolveHoldingTargetValues(t, kDay.addDays(1), "EUR", "EUR", &rates, quantities);
  // Subject a is still present through its EUR take profit, so at() does not throw here.
  EXPECT_FALSE(other.at("a").count(K::build));
  // The only target of p was in USD, so the whole subject disappears.
  EXPECT_FALSE(other.count("p"));
  const auto none = resolveHoldingTargetValues(t, kDay, "EUR", "EUR", RateLookup(), quantities);
  // Targets already in the display currency resolve even with an empty lookup: 1000 / 8 again.
  EXPECT_EQ(none.at("a").at(K::takeProfit), D("125"));
  EXPECT_FALSE(none.at("a").count(K::build));
  // Quantities that do not divide evenly are cut at 12 places.
  const auto thirds = resolveHoldingTargetValues(t, kDay, "EUR", "EUR", &rates, {{"a", D("3")}});
  // 1000 / 3 keeps twelve decimals, and the map passed here knows a quantity for a only.
  EXPECT_EQ(thirds.at("a").at(K::takeProfit), D("333.333333333333"));
}

TEST(HoldingTargetsTest, ArithmeticAnswersNoneInsteadOfImpossibleValues) {
  // The same twelve places as above: 10 / 3 is cut, while 10 / 4 comes out exactly.
  EXPECT_EQ(costPerUnitFor(D("10"), D("3")), Opt(D("3.333333333333")));
  EXPECT_EQ(costPerUnitFor(D("10"), D("4")), Opt(D("2.5")));
  // Zero and negative quantities give no cost per unit, so callers have to handle an empty answer.
  EXPECT_EQ(costPerUnitFor(D("10"), D("0")), std::nullopt);
  EXPECT_EQ(costPerUnitFor(D("10"), D("-1")), std::nullopt);

  const Decimal cost = D("10");
  // The flag turns the direction round. Without it (12 - 10) / 10 is 20 percent; with it (10 - 9)
  // / 10 is 10 percent, a drop counted as positive.
  EXPECT_EQ(percentFromTargetPrice(cost, false, D("12")), Opt(D("20")));
  EXPECT_EQ(percentFromTargetPrice(cost, true, D("9")), Opt(D("10")));
  // A price on the wrong side of the cost is not refused but reported as a negative percentage.
  EXPECT_EQ(percentFromTargetPrice(cost, true, D("12")), Opt(D("-20")));
  // Percentages carry six places: 1 / 3 * 100 becomes 33.333333.
  EXPECT_EQ(percentFromTargetPrice(D("3"), false, D("4")), Opt(D("33.333333")));
  EXPECT_EQ(percentFromTargetPrice(D("0"), false, D("4")), std::nullopt);

  // 100 percent below cost would be a price of 0, and -150 percent without the flag a price of -5;
  // neither is a possible target.
  EXPECT_EQ(targetPriceFromPercent(cost, true, D("100")), std::nullopt);
  EXPECT_EQ(targetPriceFromPercent(cost, false, D("-150")), std::nullopt);
  // 10 * 1.025 = 10.25, and with the flag 10 * (1 - 0.125) = 8.75.
  EXPECT_EQ(targetPriceFromPercent(cost, false, D("2.5")), Opt(D("10.25")));
  EXPECT_EQ(targetPriceFromPercent(cost, true, D("12.5")), Opt(D("8.75")));
  // The product is 3.6666666666663. Six places give 3.666667, so prices are rounded here, not cut
  // like the cost per unit.
  EXPECT_EQ(targetPriceFromPercent(D("3.333333333333"), false, D("10")), Opt(D("3.666667")));
  EXPECT_EQ(targetPriceFromPercent(D("-1"), false, D("10")), std::nullopt);

  // 250 of 1000 is 25 percent; a market value of 0 has no share to express and answers none.
  EXPECT_EQ(marketValuePercentFromTargetAmount(D("1000"), D("250")), Opt(D("25")));
  EXPECT_EQ(marketValuePercentFromTargetAmount(D("3"), D("1")), Opt(D("33.333333")));
  EXPECT_EQ(marketValuePercentFromTargetAmount(D("0"), D("1")), std::nullopt);

  EXPECT_EQ(targetAmountFromMarketValuePercent(D("0"), D("10")), std::nullopt);
  // 1000 * 12.3456789 / 100 = 123.456789, which just fits six places.
  EXPECT_EQ(targetAmountFromMarketValuePercent(D("1000"), D("12.3456789")), Opt(D("123.456789")));
  // A target amount must be above zero, so -5 and 0 percent are both refused although the
  // arithmetic would work.
  EXPECT_EQ(targetAmountFromMarketValuePercent(D("1000"), D("-5")), std::nullopt);
  EXPECT_EQ(targetAmountFromMarketValuePercent(D("1000"), D("0")), std::nullopt);
}

}  // namespace
}  // namespace cindral::dashboard
