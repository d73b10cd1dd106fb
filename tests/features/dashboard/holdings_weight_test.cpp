// Holdings weight: configuration, slice rules and target weights.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/dashboard/domain/holdings_weight.h"

namespace cindral::dashboard {
namespace {

using json = nlohmann::ordered_json;
using Mode = HoldingsWeightCashMode;
using G = HoldingsWeightGrouping;

Decimal D(const char* t) { return Decimal::parse(t); }

// The name is empty unless given, so that the label has to fall back to the symbol, for example
// "S-y". A missing volatility stands for unknown risk.
HoldingsWeightHolding holding(std::string id, const char* mv, std::optional<double> vol = std::nullopt,
                              std::string name = "") {
  HoldingsWeightHolding h;
  h.id = id;
  h.symbol = "S-" + id;
  h.name = std::move(name);
  h.marketValue = D(mv);
  h.volatility = vol;
  h.price = D("2");
  return h;
}

// investments is passed in and not summed from the holdings, so a changed holding value needs the
// matching total changed by hand.
HoldingsWeightAccount account(std::string id, const char* investments, const char* cash,
                              std::vector<HoldingsWeightHolding> holdings) {
  return HoldingsWeightAccount{id, "Acc " + id, D(investments), D(cash), std::move(holdings)};
}

// Puts id, amount and position of a slice into one comparable text such as "asset:x=500".
std::vector<std::string> ids(const std::vector<HoldingsWeightSlice>& slices) {
  std::vector<std::string> out;
  for (const auto& s : slices) out.push_back(s.id + "=" + s.amount.toString());
  return out;
}

TEST(HoldingsWeightConfigTest, ReadsLenientlyAndWritesTheSevenKeys) {
  // Valid, padded, unknown and unfitting values are mixed in one object, so one bad key must not
  // spoil its neighbours.
  const auto c = HoldingsWeightConfig::fromProps(json::parse(
      R"({"showTitle":"false","grouping":" risk ","assetCashMode":"separate","riskCashMode":"bogus",)"
      R"("accountCashMode":"separate","riskThresholds":{"lowMax":"0.1","mediumMax":0.2,"highMax":0.3},)"
      R"("displayCurrency":" eur "})"));
  EXPECT_TRUE(c.showTitle);
  EXPECT_EQ(c.grouping, G::risk);
  // A separate cash slice is no choice of its own for the asset grouping; "separate" is read as
  // include. The risk mode behaves the same below.
  EXPECT_EQ(c.assetCashMode, Mode::include);
  // An unknown word falls back to the default of this key, exclude.
  EXPECT_EQ(c.riskCashMode, Mode::exclude);
  EXPECT_EQ(c.accountCashMode, Mode::separate);
  // lowMax came as the text "0.1": thresholds accept numeric text, while showTitle does not accept
  // a bool as text.
  EXPECT_EQ(c.riskThresholds, (HoldingRiskThresholds{0.1, 0.2, 0.3}));
  EXPECT_EQ(c.displayCurrency, std::optional<std::string>("EUR"));
  // The mode follows the current grouping, here risk, so the separate mode stored for accounts
  // plays no part.
  EXPECT_EQ(c.cashModeOfGrouping(), Mode::exclude);
  EXPECT_EQ(HoldingsWeightConfig::fromProps(json::parse(R"({"riskCashMode":"separate"})")).riskCashMode, Mode::include);
  // Only showTitle differs from the defaults; the bad account mode went back to separate.
  EXPECT_EQ(HoldingsWeightConfig::fromProps(json::parse(R"({"accountCashMode":"x","showTitle":false})")),
            (HoldingsWeightConfig{false}));
  // Props that are not an object give the plain defaults.
  EXPECT_EQ(HoldingsWeightConfig::fromProps(json(3)), HoldingsWeightConfig());
  EXPECT_EQ(defaultHoldingsWeightProps().dump(),
            R"({"showTitle":true,"grouping":"asset","assetCashMode":"exclude","accountCashMode":"separate",)"
            R"("riskCashMode":"exclude","riskThresholds":{"lowMax":0.15,"mediumMax":0.25,"highMax":0.4},)"
            R"("displayCurrency":null})");
  EXPECT_EQ(HoldingsWeightConfig::fromProps(c.toProps()), c);
}

class HoldingsWeightSlicesTest : public ::testing::Test {
 protected:
  // x sits in two accounts, y has neither name nor volatility, q is worth 0, b has negative cash
  // and c has cash only. The numbers below depend on these edge cases.
  HoldingsWeightSnapshot snapshot{
      "EUR",
      {account("a", "600", "400", {holding("x", "400", 0.1, "Xeno"), holding("y", "200", std::nullopt)}),
       account("b", "300", "-5", {holding("x", "100", 0.1, "Xeno"), holding("z", "200", 0.5), holding("q", "0")}),
       account("c", "0", "50", {})}};
  // Reads the snapshot at the time of the call, so a test may change it between two calls.
  std::vector<HoldingsWeightSlice> slices(Mode m, G g) {
    return buildHoldingsWeightSlices(m, g, snapshot, HoldingRiskThresholds::defaults());
  }
};

TEST_F(HoldingsWeightSlicesTest, ByAsset) {
  const auto s = slices(Mode::include, G::asset);
  // x is 400 + 100. Cash is 400 + 50 = 450, because the -5 of b is left out and not subtracted.
  EXPECT_EQ(ids(s), (std::vector<std::string>{"asset:x=500", "asset:y=200", "asset:z=200", "cash=450"}));
  EXPECT_EQ(s[0].label, "Xeno");
  EXPECT_EQ(s[0].members, (std::vector<HoldingsWeightSliceMember>{{"Acc a", D("400"), false}, {"Acc b", D("100"), false}}));
  EXPECT_EQ(s[0].unitPrice, std::optional<Decimal>(D("2")));
  EXPECT_EQ(s[1].label, "S-y");  // equal amounts by label
  // Account b is missing among the cash members for the same reason.
  EXPECT_EQ(s[3].members, (std::vector<HoldingsWeightSliceMember>{{"Acc a", D("400"), true}, {"Acc c", D("50"), true}}));
  EXPECT_EQ(ids(slices(Mode::exclude, G::asset)).size(), 3u);
}

TEST_F(HoldingsWeightSlicesTest, ByAccount) {
  const auto inc = slices(Mode::include, G::account);
  // Account a is 600 + 400, b stays at 300 in spite of its negative cash, and c gets a slice from
  // cash alone.
  EXPECT_EQ(ids(inc), (std::vector<std::string>{"account:a=1000", "account:b=300", "account:c=50"}));
  // A cash member has an empty name; the flag is what identifies it.
  EXPECT_EQ(inc[0].members.back(), (HoldingsWeightSliceMember{"", D("400"), true}));
  EXPECT_EQ(inc[1].members.size(), 2u);  // the holding of value 0 is no member
  // Cash moves out into one common slice, so c, which has no investments, loses its own.
  EXPECT_EQ(ids(slices(Mode::separate, G::account)),
            (std::vector<std::string>{"account:a=600", "account:b=300", "cash=450"}));
  EXPECT_EQ(ids(slices(Mode::exclude, G::account)), (std::vector<std::string>{"account:a=600", "account:b=300"}));
}

TEST_F(HoldingsWeightSlicesTest, ByRiskTierInFixedOrder) {
  // Included cash counts as low risk: 500 of x plus 450 is 950. z with 0.5 lies above the highest
  // default bound 0.4, and y without a volatility is unknown.
  EXPECT_EQ(ids(slices(Mode::include, G::risk)),
            (std::vector<std::string>{"risk:low=950", "risk:extreme=200", "risk:unknown=200"}));
  EXPECT_EQ(ids(slices(Mode::exclude, G::risk)),
            (std::vector<std::string>{"risk:low=500", "risk:extreme=200", "risk:unknown=200"}));
  // Cash creates the low slice when no holding is of low risk.
  snapshot.accounts[0].holdings[0].volatility = 0.3;
  // Both holdings of x must change, since together they make up the low tier. 0.3 lies between the
  // default bounds 0.25 and 0.4, so the 500 move to high.
  snapshot.accounts[1].holdings[0].volatility = 0.3;
  const auto s = slices(Mode::include, G::risk);
  // low with 450 stays ahead of high with 500: tiers keep their order whatever the amounts.
  EXPECT_EQ(ids(s), (std::vector<std::string>{"risk:low=450", "risk:high=500", "risk:extreme=200", "risk:unknown=200"}));
  EXPECT_EQ(s[0].riskTier, HoldingRiskTier::low);
  // Tier slices carry no label; riskTier is what tells them apart.
  EXPECT_EQ(s[0].label, "");
  EXPECT_TRUE(s[0].members.front().isCash);
}

TEST(HoldingsWeightTargetsTest, AcceptsRatiosFromZeroToOne) {
  auto r = [](std::string subject, std::string key, const char* v, std::optional<std::string> kind) {
    db::WidgetTargetRecord rec;
    rec.subjectKey = std::move(subject);
    rec.targetKey = std::move(key);
    rec.targetValue = D(v);
    rec.valueKind = std::move(kind);
    return rec;
  };
  // Both ends of the range count, so 0 and 1 are kept while 1.2 and -0.1 are refused. A missing
  // kind is read as a ratio, but an explicit amount is not.
  const auto map = buildHoldingsWeightTargetMap({
      r(" asset:x ", "weight", "0.25", std::string("ratio")),
      r("asset:y", "weight", "0", std::nullopt),
      r("cash", "weight", "1", std::string("ratio")),
      r("asset:z", "weight", "1.2", std::string("ratio")),
      r("asset:w", "weight", "0.5", std::string("amount")),
      r("asset:v", "weight", "-0.1", std::nullopt),
      r("asset:u", "build", "0.5", std::nullopt),
      r(" ", "weight", "0.5", std::nullopt),
  });
  // Comparing the whole map shows that no refused record slipped in, and that " asset:x " was
  // trimmed.
  EXPECT_EQ(map, (std::map<std::string, Decimal>{{"asset:x", D("0.25")}, {"asset:y", D("0")}, {"cash", D("1")}}));
}

}  // namespace
}  // namespace cindral::dashboard
