#pragma once
// The holdings weight widget's pure parts: slice labels and texts, the merge
// of small slices into "other" on the small size, the targets of the slices
// on screen, the target bands around the pie (and the cut of the pie where
// a slice should shrink), slice colours and the pie's render model.
// Angles of the bands are screen radians: from the x axis, clockwise, so
// -pi/2 is twelve o'clock.

#include <QLocale>
#include <QPainterPath>
#include <QPointF>
#include <QRgb>
#include <QSizeF>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/money/decimal.h"
#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/holdings_weight.h"
#include "features/dashboard/presentation/charts/chart_render_model.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_toolkit.h"

namespace cindral {
class AppLocalizations;
}

namespace cindral::dashboard {

// Slice id to a target fraction (0.25 is 25 %).
using HoldingsWeightTargets = std::map<std::string, Decimal>;

QString holdingsWeightGroupingLabel(const AppLocalizations& texts, HoldingsWeightGrouping grouping);
// One fraction digit in the locale's percent pattern ("25.0%").
QString formatHoldingsWeightPercent(const QLocale& locale, double fraction);
QString holdingsWeightSliceLabel(const AppLocalizations& texts, const HoldingsWeightSlice& slice);
// The asset or account id of the slice; none for risk, cash and other.
std::optional<std::string> holdingsWeightSliceSubjectId(const HoldingsWeightSlice& slice);
QString holdingsWeightMemberLabel(const AppLocalizations& texts, const HoldingsWeightSliceMember& member);
QString holdingsWeightCashModeLabel(const AppLocalizations& texts, HoldingsWeightGrouping grouping,
                                    HoldingsWeightCashMode mode);
QString holdingsWeightCashHint(const AppLocalizations& texts, HoldingsWeightGrouping grouping);

// More than 6 slices, more than 4 of them not cash.
bool shouldCollapseHoldingsWeightSlices(const std::vector<HoldingsWeightSlice>& slices);
// The first 4 non-cash slices, one "other" slice of the rest, then cash.
std::vector<HoldingsWeightSlice> collapseHoldingsWeightSlices(const std::vector<HoldingsWeightSlice>& slices);
// The targets of the slices on screen; "other" gets the sum of the targets
// of the non-cash slices it hides, when any of them has one.
HoldingsWeightTargets holdingsWeightVisibleTargets(const std::vector<HoldingsWeightSlice>& all,
                                                   const HoldingsWeightTargets& targets,
                                                   const std::vector<HoldingsWeightSlice>& onScreen);

enum class HoldingsWeightTargetArcKind { reduce, increase, equal };
enum class HoldingsWeightTargetLayer { inside, outside };

struct HoldingsWeightTargetArc {
  std::string sliceId;
  HoldingsWeightTargetArcKind kind = HoldingsWeightTargetArcKind::equal;
  double startAngle = 0;  // screen radians
  double sweepAngle = 0;
  double innerRadius = 0;
  double outerRadius = 0;
};

std::vector<HoldingsWeightTargetArc> buildHoldingsWeightTargetArcs(const std::vector<HoldingsWeightSlice>& slices,
                                                                   const HoldingsWeightTargets& targets,
                                                                   double outerRadius);
// The area of `size` less the rim of every reduce arc; the pie is drawn
// inside it. The pie is centred in the area.
QPainterPath holdingsWeightPieClip(const std::vector<HoldingsWeightTargetArc>& arcs, double outerRadius, QSizeF size);
// The shapes one layer of bands paints (centred in the area).
void appendHoldingsWeightTargetShapes(std::vector<charts::ChartShape>& out,
                                      const std::vector<HoldingsWeightTargetArc>& arcs,
                                      const std::map<std::string, QRgb>& sliceColors, QRgb contrast,
                                      HoldingsWeightTargetLayer layer, QPointF center);

struct HoldingsWeightChartTheme {
  HoldingsChartTheme base;
  std::vector<QRgb> palette;  // series palette of the chart colours
  static HoldingsWeightChartTheme of(const AppThemeData& theme, QRgb accent);
};

// One colour per slice, in order: risk tiers by tier, cash outline, other
// outline-variant; assets and accounts walk the palette and, after each
// full round, blend 18 % further toward the surface colour (at most 60 %).
std::vector<QRgb> holdingsWeightSliceColors(const std::vector<HoldingsWeightSlice>& slices,
                                            const HoldingsWeightChartTheme& theme);

struct HoldingsWeightPieInput {
  std::vector<HoldingsWeightSlice> slices;  // on screen
  DashboardWidgetSize size = DashboardWidgetSize::small;
  HoldingsWeightTargets visibleTargets;
  HoldingsWeightChartTheme theme;
  QLocale locale;
};

struct HoldingsWeightPie {
  charts::ChartRenderModel model;
  std::vector<double> shares;  // per slice
  std::vector<QRgb> colors;
  std::vector<HoldingsWeightTargetArc> arcs;
  QPainterPath clip;  // empty without reduce arcs
  QPointF center;
  double radius = 0;
  bool valid() const { return radius > 0; }
  // Only a pie without bands animates in.
  bool animates() const { return arcs.empty(); }
};

// Nothing drawn (radius 0) for no slices, a non-positive total or size.
HoldingsWeightPie buildHoldingsWeightPie(const AppLocalizations& texts, const HoldingsWeightPieInput& input,
                                         double width, double height);
// The slice under a point of the pie (clip respected), or -1.
int holdingsWeightSliceAt(const HoldingsWeightPie& pie, QPointF point);
QString holdingsWeightSemanticsLabel(const AppLocalizations& texts, const QLocale& locale,
                                     HoldingsWeightGrouping grouping, const std::vector<HoldingsWeightSlice>& slices);

}  // namespace cindral::dashboard
