// The chart kit: hit testing, dash spans, angle conventions and painting
// (pixels of a painted model), and the tooltip overlay's placement.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "features/dashboard/presentation/charts/chart_canvas.h"
#include "features/dashboard/presentation/charts/chart_render_model.h"
#include "features/dashboard/presentation/charts/dashboard_chart_tooltip.h"

namespace cindral::charts {
namespace {

// Checks the chart kit without a window: models are filled by hand, then hit tested or painted
// into an image whose pixels are read back, and the tooltip's position and state are asked for
// directly. Regions and shapes are kept in the order they are pushed, and that order matters: a
// later hit region wins over an earlier one, and clip begin and end markers enclose the shapes
// between them. Expected positions are small hand-worked numbers in model coordinates, with y
// growing downwards as in Qt.
TEST(ChartKitTest, HitTestPrefersTheLastRegionAndColumnsSpanTheHeight) {
  ChartRenderModel m;
  m.width = 200;
  m.height = 100;
  m.hits.push_back({ChartHitRegion::Kind::column, QRectF(0, 0, 50, 0), {}, 0, 0, QPointF(25, 40)});
  m.hits.push_back({ChartHitRegion::Kind::circle, {}, QPointF(40, 50), 10, 1, QPointF(40, 50)});
  m.hits.push_back({ChartHitRegion::Kind::rect, QRectF(100, 10, 20, 20), {}, 0, 2, QPointF(110, 10)});
  EXPECT_EQ(m.hitTest({10, 99})->index, 0);
  EXPECT_EQ(m.hitTest({42, 52})->index, 1);  // the circle over the column
  EXPECT_EQ(m.hitTest({110, 20})->index, 2);
  EXPECT_EQ(m.hitTest({110, 20})->anchor, QPointF(110, 10));
  EXPECT_FALSE(m.hitTest({150, 50}));
  EXPECT_FALSE(m.hitTest({10, 101}));
}

TEST(ChartKitTest, DashSpansAndLineSamples) {
  using Spans = std::vector<std::pair<double, double>>;
  // Three on and two off make a step of 5, so dashes start at 0, 5 and 10.
  EXPECT_EQ(lineSampleSegments(14, true), (Spans{{0, 3}, {5, 8}, {10, 13}}));
  // The third dash would start at 10, right on the edge, and is left out instead of becoming an
  // empty span.
  EXPECT_EQ(lineSampleSegments(10, true), (Spans{{0, 3}, {5, 8}}));
  EXPECT_EQ(lineSampleSegments(12, true), (Spans{{0, 3}, {5, 8}, {10, 12}}));  // cut at the edge
  EXPECT_EQ(lineSampleSegments(14, false), (Spans{{0, 14}}));
  // A line of no length has no dashes.
  EXPECT_TRUE(dashSpans(0, 3, 2).empty());
}

TEST(ChartKitTest, AnglesAreClockwiseFromTwelve) {
  // Screen angles start at three o'clock, kit angles at twelve, so the conversion adds 90. Both
  // run clockwise because y points down.
  EXPECT_DOUBLE_EQ(kitDegreesFromScreenDegrees(-90), 0);
  EXPECT_DOUBLE_EQ(kitDegreesFromScreenDegrees(0), 90);
  EXPECT_NEAR(kitDegreesFromScreenRadians(3.14159265358979 / 2), 180, 1e-9);
  const QPointF right = pointAtKitAngle({0, 0}, 10, 90);
  EXPECT_NEAR(right.x(), 10, 1e-9);
  EXPECT_NEAR(right.y(), 0, 1e-9);
  const QPointF bottom = pointAtKitAngle({0, 0}, 10, 180);
  EXPECT_NEAR(bottom.y(), 10, 1e-9);
}

// Paints a model, or the strip of it starting at viewLeft, into an image of the same size. A
// negative viewWidth stands for the whole model. The image starts transparent, so an alpha of 0
// proves that nothing was painted at a pixel.
QImage paint(const ChartRenderModel& m, double viewLeft = 0, double viewWidth = -1) {
  QImage img(static_cast<int>(viewWidth > 0 ? viewWidth : m.width), static_cast<int>(m.height),
             QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  paintChartModel(p, m, viewLeft, viewWidth);
  return img;
}

TEST(ChartKitTest, PaintsShapesWithGapsClipsAndAWindow) {
  ChartRenderModel m;
  m.width = 100;
  m.height = 40;
  m.shapes.push_back(ChartRoundedRect{QRectF(0, 0, 20, 20), ChartCorners::top(3), 0xFFFF0000, {}});
  ChartPolyline line;
  // The empty entry breaks the line: nothing is drawn between x 50 and x 70.
  line.points = {QPointF(30, 30), QPointF(50, 30), std::nullopt, QPointF(70, 30), QPointF(90, 30)};
  line.color = 0xFF0000FF;
  line.width = 2;
  m.shapes.push_back(line);
  // The circle below spans x 62 to 78, and this clip ends at 70. So x 65 is painted and x 75 is
  // not, though both lie inside the circle.
  m.shapes.push_back(ChartClipBegin{QRectF(60, 0, 10, 10), 0, std::nullopt});
  m.shapes.push_back(ChartCircle{QPointF(70, 5), 8, 0xFF00FF00, {}});
  m.shapes.push_back(ChartClipEnd{});
  const QImage img = paint(m);
  EXPECT_EQ(img.pixel(10, 15), 0xFFFF0000u);
  // A bound instead of 0, since a smoothed edge may leave a faint trace in the corner pixel.
  EXPECT_LT(qAlpha(img.pixel(0, 0)), 64);  // rounded corner left open
  EXPECT_EQ(img.pixel(40, 30), 0xFF0000FFu);
  EXPECT_EQ(qAlpha(img.pixel(60, 30)), 0);  // the gap
  EXPECT_EQ(img.pixel(80, 30), 0xFF0000FFu);
  EXPECT_EQ(img.pixel(65, 5), 0xFF00FF00u);
  EXPECT_EQ(qAlpha(img.pixel(75, 5)), 0);  // clipped away
  // A pixel's x is now the model's x less 30: pixel 10 shows the line at 40. Pixel 5 at height 15
  // is blank, while without the shift the red rectangle would be there.
  const QImage window = paint(m, 30, 40);  // x 30..70
  EXPECT_EQ(window.pixel(10, 30), 0xFF0000FFu);
  EXPECT_EQ(qAlpha(window.pixel(5, 15)), 0);
}

TEST(ChartKitTest, DashedLinesLeaveTheOffLengthsBlank) {
  ChartRenderModel m;
  m.width = 40;
  m.height = 10;
  ChartPolyline line;
  line.points = {QPointF(0, 5), QPointF(20, 5), QPointF(40, 5)};
  line.color = 0xFF000000;
  line.width = 2;
  // Four on and three off repeat every 7 along the line: on from 0, 7, 14, 21 and 28. The middle
  // point at 20 falls in the blank stretch from 18 to 21.
  line.dashes = {4, 3};
  m.shapes.push_back(line);
  const QImage img = paint(m);
  EXPECT_GT(qAlpha(img.pixel(2, 5)), 200);
  EXPECT_EQ(qAlpha(img.pixel(5, 5)), 0);    // 4..7 off
  EXPECT_GT(qAlpha(img.pixel(9, 5)), 200);  // 7..11 on
  EXPECT_GT(qAlpha(img.pixel(22, 5)), 200);  // 21..25 on, across the joint
  EXPECT_EQ(qAlpha(img.pixel(26, 5)), 0);    // 25..28 off
}

TEST(ChartTooltipTest, PlacementFlipsAndClamps) {
  // The rules below use a distance of 12 from the pointer and a margin of 8 to the overlay's edge.
  // At x 350 the card would end at 350 + 12 + 100 = 462, past 400, so it flips to the left; at y
  // 280 it would end at 342, past 300, and goes above.
  const QSizeF overlay(400, 300), card(100, 50);
  // Below right by default.
  EXPECT_EQ(tooltipCardPosition({100, 100}, false, overlay, card), QPointF(112, 112));
  // Near the right edge: right edge 12 left of the pointer.
  const QPointF right = tooltipCardPosition({350, 100}, false, overlay, card);
  EXPECT_DOUBLE_EQ(right.x() + card.width(), 350 - 12);
  // Near the bottom: above the pointer.
  EXPECT_DOUBLE_EQ(tooltipCardPosition({100, 280}, false, overlay, card).y(), 280 - 12 - 50);
  // Centred above; near the top y is 8, near the left x is 8.
  EXPECT_EQ(tooltipCardPosition({200, 200}, true, overlay, card), QPointF(150, 138));
  // Unclamped, the top would be 20 - 12 - 50 = -42.
  EXPECT_DOUBLE_EQ(tooltipCardPosition({200, 20}, true, overlay, card).y(), 8);
  EXPECT_DOUBLE_EQ(tooltipCardPosition({10, 200}, true, overlay, card).x(), 8);
  // An overlay narrower than the card plus both margins.
  EXPECT_DOUBLE_EQ(tooltipCardPosition({50, 100}, false, QSizeF(110, 300), card).x(), 8);
}

TEST(ChartTooltipTest, OverlayKeepsOneCardAndHidesSafely) {
  DashboardChartTooltipOverlay overlay;
  // Hiding with nothing shown, even twice, has to be harmless.
  overlay.hide();
  overlay.hide();
  EXPECT_FALSE(overlay.isShown());
  overlay.show({QStringLiteral("A"), {}}, {10, 10});
  EXPECT_FALSE(overlay.isShown());  // no layer in a window yet
  // Showing takes effect only once a layer is attached; the earlier request was dropped, so it is
  // made again.
  overlay.setAttached(true);
  overlay.show({QStringLiteral("A"), {}}, {10, 10});
  overlay.show({QStringLiteral("B"), {{QStringLiteral("P/L"), QStringLiteral("+1")}}}, {20, 10});
  EXPECT_TRUE(overlay.isShown());
  ASSERT_TRUE(overlay.card());
  // The second show replaces the first card; the two do not stack up.
  EXPECT_EQ(overlay.card()->title, QStringLiteral("B"));
  EXPECT_EQ(overlay.position(), QPointF(20, 10));
  // The count is compared before and after an identical request, so the check does not depend on
  // how many shows came earlier.
  const int shows = overlay.showCount();
  overlay.show({QStringLiteral("B"), {{QStringLiteral("P/L"), QStringLiteral("+1")}}}, {20, 10});
  EXPECT_EQ(overlay.showCount(), shows);  // nothing changed, nothing rebuilt
  overlay.hide();
  EXPECT_FALSE(overlay.isShown());
  // Hiding also clears the card's data, so the old content cannot be read afterwards.
  EXPECT_EQ(overlay.cardVariant(), QVariantMap{});
  overlay.setAttached(false);
}

TEST(ChartTooltipTest, BehaviourOnlyWithHoverAndEnabled) {
  // Either flag alone gives no behaviour at all, so callers have to test the result before using
  // it.
  EXPECT_FALSE(dashboardChartTooltipBehavior(true, false));
  EXPECT_FALSE(dashboardChartTooltipBehavior(false, true));
  const auto b = dashboardChartTooltipBehavior(true, true);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->appearMs, 150);
  EXPECT_EQ(b->displayMs, 2200);
  EXPECT_TRUE(dashboardChartHoverEnabled());  // this build runs on Linux
}

}  // namespace
}  // namespace cindral::charts
