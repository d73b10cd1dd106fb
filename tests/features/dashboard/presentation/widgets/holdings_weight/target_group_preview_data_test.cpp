// Target group preview data: the stable seed, invented holdings that fit
// their targets, and weight previews per grouping.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/dashboard/presentation/widgets/holdings_weight/target_group_preview_data.h"

namespace cindral::dashboard {
namespace {

// The logical id is the same "g" for every record and does not match the id that previewGroup
// encodes. The previews are built from the target list of the group, not by comparing ids.
db::WidgetTargetRecord previewTarget(std::string subject, std::string key, const char* value) {
  db::WidgetTargetRecord r;
  r.logicalId = "g";
  r.subjectKey = std::move(subject);
  r.targetKey = std::move(key);
  r.targetValue = Decimal::parse(value);
  return r;
}

DashboardTargetGroup previewGroup(std::string kind, std::optional<HoldingsWeightGrouping> grouping,
                                  std::vector<db::WidgetTargetRecord> targets) {
  DashboardTargetGroup g;
  g.spec = {std::move(kind), "u", grouping};
  // The id is encoded from the spec, so the spec has to be filled in first.
  g.id = g.spec.encode();
  g.targets = std::move(targets);
  return g;
}

TEST(TargetGroupPreviewData, StableSeed) {
  EXPECT_EQ(targetGroupStableSeed(std::string_view("")), 0u);
  EXPECT_EQ(targetGroupStableSeed(std::string_view("a")), 97u);
  // Each step multiplies by 31 and adds the next unit: "a" gives 97, then "ab" gives 97 * 31 + 98
  // = 3105.
  EXPECT_EQ(targetGroupStableSeed(std::string_view("ab")), 3105u);
  // Long texts stay in 31 bits, and each step is masked (not only the end).
  std::uint64_t h = 0;
  const std::string longText(200, 'z');
  // The remainder by 2^31 keeps the low 31 bits. As h stays below 2^31, h * 31 plus one character
  // stays below 2^36 and cannot overflow the 64-bit variable.
  for (char c : longText) h = (h * 31 + static_cast<unsigned char>(c)) % (1ull << 31);
  EXPECT_EQ(targetGroupStableSeed(std::string_view(longText)), h);
  // UTF-16 code units, not bytes.
  EXPECT_EQ(targetGroupStableSeed(std::string_view("\xE4\xB8\xAD")), 0x4E2Du);
}

TEST(TargetGroupPreviewData, HoldingsFitTheirTargets) {
  const auto g = previewGroup("holdings_detail", std::nullopt,
                              {previewTarget("AAA", "stop_loss", "100"), previewTarget("AAA", "take_profit", "200"),
                               previewTarget("BBB", "build", "5000"), previewTarget("CCC", "other_key", "1"),
                               previewTarget(" ", "build", "1")});
  db::AssetRecord asset;
  asset.id = "AAA";
  asset.symbol = "AAA.X";
  asset.name = "Alpha";
  // Only AAA has an asset record, so it takes its symbol and name from there, while BBB falls back
  // to its subject key as the symbol.
  const auto data = buildTargetGroupPreviewData({}, {asset}, g);
  ASSERT_TRUE(data.holdings);
  ASSERT_EQ(data.holdings->items.size(), 2u);  // CCC and the blank subject are skipped
  const auto& a = data.holdings->items[0];
  EXPECT_EQ(a.symbol, "AAA.X");
  EXPECT_EQ(a.name, "Alpha");
  const double price = a.price->toDouble();
  // With a stop loss of 100 and a take profit of 200, the invented price lies 50 to 74 percent of
  // the way between them, so neither target has been reached.
  EXPECT_GE(price, 150);
  EXPECT_LE(price, 174);
  // The holding stores its total cost, so the cost of one unit has to be derived. It lies just
  // above the stop loss and below the lowest possible price of 150, which means the sample shows a
  // gain.
  const double unitCost = a.costBasis.toDouble() / a.quantity.toDouble();
  EXPECT_GE(unitCost, 100.9);
  EXPECT_LE(unitCost, 109.1);
  const auto& b = data.holdings->items[1];
  EXPECT_EQ(b.symbol, "BBB");
  // The value lies between 90 and 100 percent of the build target of 5000, so the position looks
  // nearly complete but never above its target.
  EXPECT_GE(b.marketValue->toDouble(), 4500);
  EXPECT_LE(b.marketValue->toDouble(), 5000);
  const std::uint32_t s = targetGroupStableSeed(std::string_view("BBB"));
  // Without a stop loss or take profit the price comes from the seed of the subject. For BBB the
  // seed is 65538, the remainder by 300 is 138, and the price is 158. The tolerance allows for
  // rounding to cents.
  EXPECT_NEAR(b.price->toDouble(), 20.0 + s % 300, 0.005);
  EXPECT_EQ(data.holdings->targets.at("AAA").at(HoldingTargetKind::takeProfit), Decimal(200));
  // The same group gives identical numbers.
  const auto again = buildTargetGroupPreviewData({}, {asset}, g);
  EXPECT_EQ(again.holdings->items, data.holdings->items);
  // No usable target: the fixed sample.
  const auto fixed = buildTargetGroupPreviewData({}, {}, previewGroup("holdings_pnl", std::nullopt, {}));
  EXPECT_EQ(fixed.holdings->items, holdingsPreviewData().items);
  // A kind that shows no holdings gets none, not even the fixed sample.
  EXPECT_FALSE(buildTargetGroupPreviewData({}, {}, previewGroup("data_overview", std::nullopt, {})).holdings);
}

TEST(TargetGroupPreviewData, WeightPreviewsPerGrouping) {
  using G = HoldingsWeightGrouping;
  // Account grouping with only cash: one cash-only account.
  auto data = buildTargetGroupPreviewData({}, {}, previewGroup("holdings_weight", G::account, {previewTarget("cash", "weight", "0.3")}));
  ASSERT_TRUE(data.holdingsWeight);
  // m refers into data, which the next case assigns anew, so it must not be read after this block.
  const auto& m = data.holdingsWeight->metrics;
  EXPECT_EQ(m.displayCurrency, "HKD");
  EXPECT_EQ(m.accountCount, 1u);
  ASSERT_EQ(m.slices.size(), 1u);
  EXPECT_EQ(m.slices[0].id, "cash");
  EXPECT_EQ(m.slices[0].amount, Decimal::parse("100000.00"));
  // Risk: low and high slices summing to about 100000; cash is dropped.
  data = buildTargetGroupPreviewData({}, {}, previewGroup("holdings_weight", G::risk,
                                                          {previewTarget("risk:low", "weight", "0.6"),
                                                           previewTarget("risk:high", "weight", "0.4"),
                                                           previewTarget("cash", "weight", "0.1"),
                                                           previewTarget("asset:x", "weight", "0.1")}));
  const auto& r = data.holdingsWeight->metrics.slices;
  ASSERT_EQ(r.size(), 2u);
  // The weights 0.6 and 0.4 share out 100000. The tolerance leaves 0.01 of rounding for each of
  // the two slices.
  EXPECT_NEAR((r[0].amount + r[1].amount).toDouble(), 100000, 0.02);
  // Cash and asset:x are missing from the target weights too, not only from the slices.
  EXPECT_EQ(data.holdingsWeight->targetWeights.size(), 2u);
  // Asset grouping with a cash target: cash becomes its own slice.
  db::AccountRecord account;
  // A weight group without a grouping is treated as an asset group.
  data = buildTargetGroupPreviewData({}, {}, previewGroup("holdings_weight", std::nullopt,
                                                          {previewTarget("asset:x", "weight", "0.7"),
                                                           previewTarget("cash", "weight", "0.3")}));
  const auto& s = data.holdingsWeight->metrics.slices;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].id, "cash");
  // Only other keys: the fixed sample with the fixed targets.
  data = buildTargetGroupPreviewData({}, {}, previewGroup("holdings_weight", G::account, {previewTarget("account:a", "build", "1")}));
  // The subject fits the grouping, but the key is "build" and not "weight", so no target is
  // usable.
  EXPECT_EQ(data.holdingsWeight->targetWeights, holdingsWeightPreviewTargets(G::account));
}

TEST(TargetGroupPreviewData, SeparateCashCountsAsIncludedForAssets) {
  const auto snap = holdingsWeightPreviewSnapshot("HKD");
  const HoldingRiskThresholds t;
  const auto sep = buildHoldingsWeightSlices(HoldingsWeightCashMode::separate, HoldingsWeightGrouping::asset, snap, t);
  const auto inc = buildHoldingsWeightSlices(HoldingsWeightCashMode::include, HoldingsWeightGrouping::asset, snap, t);
  // Assets have no separate cash view: both modes give the same number of slices, and cash is
  // still the last of them.
  ASSERT_EQ(sep.size(), inc.size());
  EXPECT_EQ(sep.back().id, "cash");
  // And the config reads a stored "separate" for assets as include.
  const auto cfg = HoldingsWeightConfig::fromProps(nlohmann::ordered_json{{"assetCashMode", "separate"}});
  EXPECT_EQ(cfg.assetCashMode, HoldingsWeightCashMode::include);
}

}  // namespace
}  // namespace cindral::dashboard
