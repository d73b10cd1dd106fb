// The chart as numbers: the visible range and the scale it gives, the bar
// geometry and its labels, hit testing, and the chart model's rebuild,
// tooltip and tap rules.
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_chart.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/formatting/number_format.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::dashboard {
namespace {

CumulativePnlGroup chartGroup(std::string key, int profit, int loss) {
  CumulativePnlGroup g;
  g.key = "asset:" + key;
  g.kind = CumulativePnlGroupKind::asset;
  g.label = key;
  g.profit = Decimal(profit);
  g.loss = Decimal(loss);
  g.net = g.profit + g.loss;
  g.realizedProfit = g.profit;
  g.realizedLoss = g.loss;
  return g;
}

const CumulativePnlScale& medium() { return CumulativePnlScale::forSize(DashboardWidgetSize::medium); }

TEST(CumulativePnlChartTest, ScalesBySize) {
  const auto& large = CumulativePnlScale::forSize(DashboardWidgetSize::large);
  EXPECT_EQ(large.rowExtent, 52);
  EXPECT_EQ(large.valueLabelWidth, 82);
  EXPECT_EQ(medium().rowExtent, 38);
  EXPECT_EQ(&CumulativePnlScale::forSize(DashboardWidgetSize::small), &medium());
}

TEST(CumulativePnlChartTest, VisibleRangeWidensByOneRow) {
  struct Case {
    int count;
    double offset, extent, viewport;
    std::pair<int, int> range;
  };
  const Case cases[] = {
      {0, 0, 38, 100, {0, 0}},          // no rows
      {10, 0, 38, 0, {0, 10}},          // not measured: every row
      {10, 0, 0, 100, {0, 10}},         // no extent
      {10, 0, 38, 100, {0, 4}},         // rows 0..2 in view, one more below
      {10, 76, 38, 100, {1, 6}},        // rows 2..4 in view, one each side
      {10, 300, 38, 100, {6, 10}},      // the end clamps
      {2000, 38 * 1000, 38, 152, {999, 1005}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cumulativePnlVisibleRange(c.count, c.offset, c.extent, c.viewport), c.range)
        << c.count << " " << c.offset << " " << c.viewport;
  }
}

TEST(CumulativePnlChartTest, HitTestingByOffset) {
  EXPECT_EQ(cumulativePnlIndexAt(5, 0, 0, 38), std::optional<int>(0));
  EXPECT_EQ(cumulativePnlIndexAt(5, 0, 37.9, 38), std::optional<int>(0));
  EXPECT_EQ(cumulativePnlIndexAt(5, 40, 0, 38), std::optional<int>(1));
  EXPECT_EQ(cumulativePnlIndexAt(5, 0, 38 * 5, 38), std::nullopt);  // below the last row
  EXPECT_EQ(cumulativePnlIndexAt(5, 0, -1, 38), std::nullopt);      // above the first
  EXPECT_EQ(cumulativePnlIndexAt(5, 0, 10, 0), std::nullopt);
}

TEST(CumulativePnlChartTest, ScaleFollowsTheRowsInViewElseEveryGroup) {
  std::vector<CumulativePnlGroup> groups{chartGroup("a", 100, -50), chartGroup("b", 10, -400), chartGroup("c", 0, 0)};
  EXPECT_DOUBLE_EQ(cumulativePnlBarScale(groups, 0, 1), 118);
  EXPECT_DOUBLE_EQ(cumulativePnlBarScale(groups, 0, 2), 400 * 1.18);
  // Only zero components in view: the whole list sets the scale.
  EXPECT_DOUBLE_EQ(cumulativePnlBarScale(groups, 2, 3), 400 * 1.18);
  EXPECT_EQ(cumulativePnlBarScale({chartGroup("z", 0, 0)}, 0, 1), 0);
  EXPECT_EQ(cumulativePnlBarScale({}, 0, 0), 0);
}

TEST(CumulativePnlChartTest, LongestBarStopsShortOfTheEdge) {
  const std::vector<CumulativePnlGroup> groups{chartGroup("a", 500, -100), chartGroup("b", 50, -300)};
  const double W = 200;
  const double S = cumulativePnlBarScale(groups, 0, 2);
  const auto a = cumulativePnlBarGeometry(groups[0], S, W, medium());
  EXPECT_DOUBLE_EQ(a.centre, 100);
  EXPECT_DOUBLE_EQ(a.half, 98);
  EXPECT_NEAR(a.gain, (W / 2 - 2) / 1.18, 1e-9);
  EXPECT_LT(a.centre + a.gain, W - 2);
  EXPECT_NEAR(a.net, 400 * 98 / S, 1e-9);  // the net bar lies inside the gain bar
  EXPECT_TRUE(a.netPositive);
  const auto b = cumulativePnlBarGeometry(groups[1], S, W, medium());
  EXPECT_NEAR(b.loss, 300 * 98 / S, 1e-9);
  EXPECT_FALSE(b.netPositive);
  EXPECT_NEAR(b.net, 250 * 98 / S, 1e-9);
}

TEST(CumulativePnlChartTest, EqualGainAndLossHaveNoNetBarAndACentredNetLabel) {
  const auto g = chartGroup("even", 100, -100);
  const charts::ChartRenderModel m =
      buildCumulativePnlBar(g, 118, 200, medium(), {0xFF00FF00, 0xFFFF0000, 0xFF0000FF, 0x80808080}, QLocale::c());
  const auto geo = cumulativePnlBarGeometry(g, 118, 200, medium());
  EXPECT_DOUBLE_EQ(geo.gain, geo.loss);
  EXPECT_EQ(geo.net, 0);
  EXPECT_FALSE(geo.netBar.has_value());
  EXPECT_DOUBLE_EQ(geo.netLabel.center().x(), geo.centre);
  std::vector<QRgb> fills;
  std::vector<QString> texts;
  for (const auto& s : m.shapes) {
    if (const auto* r = std::get_if<charts::ChartRoundedRect>(&s)) fills.push_back(r->fill);
    if (const auto* l = std::get_if<charts::ChartLabel>(&s)) texts.push_back(l->text);
  }
  // Loss then gain, no accent bar.
  EXPECT_EQ(fills, (std::vector<QRgb>{0xFFFF0000, 0xFF00FF00}));
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "+100");
  EXPECT_EQ(texts[1], "-100");
  EXPECT_EQ(texts[2], "0");
}

TEST(CumulativePnlChartTest, BarCornersAndNetInset) {
  const auto g = chartGroup("a", 1000, -10);
  const charts::ChartRenderModel m =
      buildCumulativePnlBar(g, 1180, 200, medium(), {0xFF00FF00, 0xFFFF0000, 0xFF0000FF, 0x80808080}, QLocale::c());
  std::vector<charts::ChartRoundedRect> rects;
  for (const auto& s : m.shapes)
    if (const auto* r = std::get_if<charts::ChartRoundedRect>(&s)) rects.push_back(*r);
  ASSERT_EQ(rects.size(), 3u);
  // A loss of 10 is under a pixel long: its corner radius is half of it.
  EXPECT_NEAR(rects[0].corners.topLeft, rects[0].rect.width() / 2, 1e-9);
  EXPECT_EQ(rects[0].corners.topRight, 0);
  EXPECT_EQ(rects[1].corners.topRight, 6);  // the cap
  EXPECT_EQ(rects[1].corners.topLeft, 0);
  // The net bar is inset by 2.5 on both ends and centred in the bar.
  EXPECT_NEAR(rects[2].rect.left(), 100 + 2.5, 1e-9);
  EXPECT_NEAR(rects[2].rect.right(), 100 + 990 * 98.0 / 1180 - 2.5, 1e-9);
  EXPECT_DOUBLE_EQ(rects[2].rect.height(), 7);
  EXPECT_DOUBLE_EQ(rects[2].rect.center().y(), rects[1].rect.center().y());
}

TEST(CumulativePnlChartTest, LabelsNearAnEdgeArePushedInward) {
  // Full-length bars on a narrow area: both labels would leave it.
  const auto g = chartGroup("a", 100, -100);
  const double W = 100;
  const auto geo = cumulativePnlBarGeometry(g, 100, W, medium());
  ASSERT_TRUE(geo.gainLabel && geo.lossLabel);
  EXPECT_DOUBLE_EQ(geo.gainLabel->right(), W);
  EXPECT_DOUBLE_EQ(geo.lossLabel->left(), 0);
  // A net label of a bar reaching the right edge stays inside too.
  const auto net = cumulativePnlBarGeometry(chartGroup("b", 100, 0), 100, W, medium());
  EXPECT_LE(net.netLabel.right(), W);
  EXPECT_GE(net.netLabel.left(), 0);
  // Labels stay inside the row.
  EXPECT_GE(geo.netLabel.top(), 0);
  EXPECT_LE(geo.gainLabel->bottom(), medium().rowExtent);
}

TEST(CumulativePnlChartTest, ZeroGroupsDrawNothing) {
  const auto m = buildCumulativePnlBar(chartGroup("z", 0, 0), 0, 200, medium(), {}, QLocale::c());
  EXPECT_TRUE(m.shapes.empty());
}

// ---- the chart model ----

std::vector<CumulativePnlGroup> longList(int n, int bigAt) {
  std::vector<CumulativePnlGroup> out;
  for (int i = 0; i < n; ++i) out.push_back(chartGroup("g" + std::to_string(i), i == bigAt ? 10000 : 100, -50));
  return out;
}

CumulativePnlChartModel::Input chartInput(std::vector<CumulativePnlGroup> groups, bool interactive = true) {
  CumulativePnlChartModel::Input in;
  in.groups = std::move(groups);
  in.interactive = interactive;
  in.currency = "USD";
  in.locale = QLocale::c();
  return in;
}

TEST(CumulativePnlChartModelTest, ScrollingABigGroupIntoViewShrinksEveryBar) {
  CumulativePnlChartModel chart;
  chart.setInput(chartInput(longList(40, 10)));
  // Unmeasured: the whole list (with the big group) sets the scale.
  EXPECT_DOUBLE_EQ(chart.scale(), 10000 * 1.18);
  chart.setViewport(38 * 4 - 10);
  EXPECT_EQ(chart.visibleRange(), (std::pair<int, int>{0, 5}));
  EXPECT_DOUBLE_EQ(chart.scale(), 100 * 1.18);
  const double before = cumulativePnlBarGeometry(chart.groups()[0], chart.scale(), 200, chart.sizes()).gain;

  QSignalSpy rescaled(&chart, &CumulativePnlChartModel::scaleChanged);
  chart.setScrollOffset(5);  // the same first and end: no rebuild
  EXPECT_EQ(rescaled.count(), 0);
  // Rows 5..8 in view, row 9 is the margin below; row 10 not yet.
  chart.setScrollOffset(38 * 5);
  EXPECT_EQ(chart.visibleRange(), (std::pair<int, int>{4, 10}));
  EXPECT_DOUBLE_EQ(chart.scale(), 100 * 1.18);
  // One more row: the big group is within one row of the edge.
  chart.setScrollOffset(38 * 6);
  EXPECT_EQ(chart.visibleRange(), (std::pair<int, int>{5, 11}));
  EXPECT_DOUBLE_EQ(chart.scale(), 10000 * 1.18);
  const double after = cumulativePnlBarGeometry(chart.groups()[6], chart.scale(), 200, chart.sizes()).gain;
  EXPECT_LT(after, before / 50);
}

TEST(CumulativePnlChartModelTest, HoverShowsOneCardPerGroupAndOutsideHidesIt) {
  L10n::instance()->setLocale(QLocale(QLocale::English));
  CumulativePnlChartModel chart;
  chart.setHoverPlatform(true);
  chart.tooltip()->setAttached(true);
  chart.setInput(chartInput({chartGroup("a", 2400, -800), chartGroup("b", 100, 0)}));
  chart.setViewport(200);
  chart.hover(10, 50, 60);
  ASSERT_TRUE(chart.tooltip()->isShown());
  const auto& card = *chart.tooltip()->card();
  EXPECT_EQ(card.title, "a · USD");
  ASSERT_EQ(card.rows.size(), 5u);
  EXPECT_EQ(card.rows[0].label, "Realized gains");
  EXPECT_EQ(card.rows[3].value, "+1.6K");
  EXPECT_EQ(card.rows[4].label, "Contribution weight");
  EXPECT_EQ(card.rows[4].value, "94.1%");  // 1600 of 1700
  EXPECT_FALSE(card.rows[4].color.has_value());
  const int shows = chart.tooltip()->showCount();
  chart.hover(20, 50, 70);  // the same row: the card stays
  EXPECT_EQ(chart.tooltip()->showCount(), shows);
  chart.hover(38 * 2 + 1, 50, 90);  // below the last row
  EXPECT_FALSE(chart.tooltip()->isShown());
  chart.hover(40, 50, 90);
  EXPECT_TRUE(chart.tooltip()->isShown());
  chart.setScrollOffset(1);  // scrolling hides it
  EXPECT_FALSE(chart.tooltip()->isShown());
}

TEST(CumulativePnlChartModelTest, NotInteractiveIgnoresPointerAndNewCountResets) {
  CumulativePnlChartModel chart;
  chart.setHoverPlatform(true);
  chart.tooltip()->setAttached(true);
  chart.setInput(chartInput(longList(3, -1), false));
  chart.setViewport(200);
  QSignalSpy taps(&chart, &CumulativePnlChartModel::groupTapped);
  EXPECT_EQ(chart.tap(5), -1);
  chart.hover(5, 0, 0);
  EXPECT_FALSE(chart.tooltip()->isShown());
  EXPECT_EQ(taps.count(), 0);

  chart.setInput(chartInput(longList(3, -1), true));
  EXPECT_EQ(chart.tap(40), 1);
  EXPECT_EQ(chart.tap(38 * 3), -1);
  ASSERT_EQ(taps.count(), 1);
  EXPECT_EQ(taps[0][0].toInt(), 1);

  chart.hover(5, 0, 0);
  ASSERT_TRUE(chart.tooltip()->isShown());
  // The same list again keeps the card; a list without its group hides it.
  chart.setInput(chartInput(longList(3, -1), true));
  EXPECT_TRUE(chart.tooltip()->isShown());
  auto other = longList(3, -1);
  other[0].key = "asset:gone";
  chart.setInput(chartInput(other, true));
  EXPECT_FALSE(chart.tooltip()->isShown());

  QSignalSpy resets(&chart, &CumulativePnlChartModel::resetScroll);
  chart.setScrollOffset(38);
  chart.setInput(chartInput(longList(5, -1), true));
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(chart.visibleRange(), (std::pair<int, int>{0, 5}));  // measured again from the top
}

TEST(CumulativePnlChartModelTest, PrivacyMasksAmountsButNotTheWeight) {
  L10n::instance()->setLocale(QLocale(QLocale::English));
  setPrivacyMaskEnabled(true);
  const auto g = chartGroup("a", 100, -40);
  const auto card = cumulativePnlTooltipCard(AppLocalizations::of(), QLocale::c(), {}, {}, g, {g}, "USD");
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(card.rows[i].value, "••••");
  EXPECT_EQ(card.rows[4].value, "100.0%");
  const auto m = buildCumulativePnlBar(g, 118, 200, medium(), {}, QLocale::c());
  for (const auto& s : m.shapes) {
    if (const auto* l = std::get_if<charts::ChartLabel>(&s)) {
      EXPECT_EQ(l->text, "••••");
    }
  }
  EXPECT_TRUE(cumulativePnlRowSemantics(AppLocalizations::of(), QLocale::c(), g).contains("••••"));
  setPrivacyMaskEnabled(false);
}

}  // namespace
}  // namespace cindral::dashboard
