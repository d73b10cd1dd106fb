// Props of the holdings detail and profit-and-loss widgets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/dashboard/domain/holdings_config.h"

namespace cindral::dashboard {
namespace {

using json = nlohmann::ordered_json;
using K = HoldingTargetKind;

TEST(HoldingsConfigTest, ReadsLenientlyAndWritesEveryKey) {
  // Each odd value tests one reading rule: a bool given as text, padded words, a mode in the wrong
  // case and an incomplete threshold set.
  const auto d = HoldingsDetailConfig::fromProps(json::parse(
      R"({"showTitle":"false","defaultGrouping":" pnl ","showBuildTargetLine":false,"displayCurrency":"  usd ",)"
      R"("defaultViewMode":"Global","riskThresholds":{"lowMax":0}})"));
  // The text "false" is no bool, so the default true stays.
  EXPECT_TRUE(d.showTitle);
  EXPECT_EQ(d.defaultGrouping, HoldingsWidgetGrouping::pnl);
  EXPECT_FALSE(d.showBuildTargetLine);
  EXPECT_EQ(d.displayCurrency, std::optional<std::string>("USD"));
  // A view mode that does not match falls back to detail; the read does not fail.
  EXPECT_EQ(d.defaultViewMode, HoldingsViewMode::detail);
  // The single bound lowMax 0 is not mixed with default values for the other two: the whole
  // default set is used.
  EXPECT_EQ(d.riskThresholds, HoldingRiskThresholds::defaults());
  EXPECT_EQ(HoldingsDetailConfig::fromProps(d.toProps()), d);
  // A blank currency means none chosen, the same as null, and is not kept as an empty code.
  EXPECT_EQ(HoldingsDetailConfig::fromProps(json::parse(R"({"displayCurrency":"  "})")).displayCurrency, std::nullopt);
  // Comparing the dumped text pins key order too, since ordered_json keeps insertion order. An
  // unset currency is written as null, not left out.
  EXPECT_EQ(defaultHoldingsDetailProps().dump(),
            R"({"showTitle":true,"defaultGrouping":"risk","riskThresholds":{"lowMax":0.15,"mediumMax":0.25,)"
            R"("highMax":0.4},"showBuildTargetLine":true,"displayCurrency":null,"defaultViewMode":"detail"})");
}

TEST(HoldingsConfigTest, TargetLinesAreTakeProfitAndStopLossOnly) {
  // Entries that are no target line are dropped first. If nothing is left, both lines are used, so
  // the widget is never read without a line; only the last case keeps a single one.
  const std::pair<const char*, std::set<K>> cases[] = {
      {R"({"targetLines":["build"]})", {K::takeProfit, K::stopLoss}},
      {R"({"targetLines":[]})", {K::takeProfit, K::stopLoss}},
      {R"({"targetLines":"stop_loss"})", {K::takeProfit, K::stopLoss}},
      {R"({"targetLines":["stop_loss","take_profit","stop_loss"]})", {K::takeProfit, K::stopLoss}},
      {R"({"targetLines":[" stop_loss ","build",3]})", {K::stopLoss}},
  };
  // The lines form a set, so the order and the repeated stop_loss in the props make no difference.
  for (const auto& [props, lines] : cases) {
    EXPECT_EQ(HoldingsPnlConfig::fromProps(json::parse(props)).targetLines, lines) << props;
  }
  HoldingsPnlConfig c;
  // One line only, so a writer that fell back to the default pair would fail the round trip.
  c.targetLines = {K::stopLoss};
  EXPECT_EQ(HoldingsPnlConfig::fromProps(c.toProps()), c);
  // take_profit is written first, whichever order the props had.
  EXPECT_EQ(defaultHoldingsPnlProps()["targetLines"].dump(), R"(["take_profit","stop_loss"])");
  EXPECT_EQ(defaultHoldingsPnlProps().size(), 7u);
}

}  // namespace
}  // namespace cindral::dashboard
