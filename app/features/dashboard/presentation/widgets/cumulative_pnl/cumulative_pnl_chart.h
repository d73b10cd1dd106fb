#pragma once
// The cumulative profit-and-loss chart: one row per group, a diverging bar
// around a centre axis (losses left, gains right, an inset accent bar for
// the net result) with its value labels. The bar scale follows the rows in
// view (one row of margin each side), so a scrolled list is rebuilt only
// when the first or end index in view changes. Pure functions here; the
// chart's view model (CumulativePnlChartModel) holds the scroll state.

#include <QLocale>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/dashboard/domain/cumulative_pnl.h"
#include "features/dashboard/domain/dashboard_widget.h"
#include "features/dashboard/presentation/charts/chart_render_model.h"
#include "features/dashboard/presentation/charts/dashboard_chart_tooltip.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_toolkit.h"

namespace cindral::dashboard {

// Sizes of the rows; large widgets use the first set, all others the second.
struct CumulativePnlScale {
  double rowExtent;
  double nameWidth;
  double barThickness;
  double netLabelHeight;  // kept free above the bar
  double nameFontSize;
  double valueFontSize;
  double netFontSize;
  double valueLabelWidth;
  double radiusCap;
  double netThickness;
  double netInsetCap;
  static const CumulativePnlScale& forSize(DashboardWidgetSize size);
};

inline constexpr double kCumulativePnlScaleHeadroom = 1.18;

// [first, end) of the rows in view, widened by one row each side; every row
// while nothing is measured.
std::pair<int, int> cumulativePnlVisibleRange(int count, double offset, double rowExtent, double viewport);
// The row under a y in the viewport; none above the first or below the last.
std::optional<int> cumulativePnlIndexAt(int count, double offset, double y, double rowExtent);
// 1.18 times the largest component over the range, else over every group;
// 0 when every component is zero (the chart draws nothing).
double cumulativePnlBarScale(const std::vector<CumulativePnlGroup>& groups, int first, int end);

// Where a bar and its labels sit in a bar area `width` wide and a row tall.
struct CumulativePnlBarGeometry {
  double centre = 0;
  double half = 0;
  double gain = 0;  // lengths from the centre
  double loss = 0;
  double net = 0;
  bool netPositive = false;
  double barTop = 0;
  double netInset = 0;
  std::optional<QRectF> gainLabel;  // when profit > 0
  std::optional<QRectF> lossLabel;  // when loss < 0
  QRectF netLabel;
  std::optional<QRectF> netBar;  // the inset bar, when it has an extent
};
CumulativePnlBarGeometry cumulativePnlBarGeometry(const CumulativePnlGroup& group, double scale, double width,
                                                  const CumulativePnlScale& sizes);

struct CumulativePnlColors {
  QRgb gain = 0;
  QRgb loss = 0;
  QRgb accent = 0;
  QRgb axis = 0;  // outline-variant at 70 %
  static CumulativePnlColors of(const HoldingsChartTheme& theme);
};

// The painted bar area of one row: loss, gain, net bar, axis, then labels.
charts::ChartRenderModel buildCumulativePnlBar(const CumulativePnlGroup& group, double scale, double width,
                                               const CumulativePnlScale& sizes, const CumulativePnlColors& colors,
                                               const QLocale& locale);

// A risk group's tier label (unknown without a tier), else the label.
QString cumulativePnlGroupLabel(const AppLocalizations& texts, const CumulativePnlGroup& group);
QString cumulativePnlRowSemantics(const AppLocalizations& texts, const QLocale& locale,
                                  const CumulativePnlGroup& group);
charts::DashboardChartTooltipCard cumulativePnlTooltipCard(const AppLocalizations& texts, const QLocale& locale,
                                                           const CumulativePnlColors& colors,
                                                           const MarketColors& market, const CumulativePnlGroup& group,
                                                           const std::vector<CumulativePnlGroup>& groups,
                                                           const QString& currency);
// One decimal, "—" without a weight; never masked.
QString cumulativePnlWeightText(const QLocale& locale, const std::optional<Decimal>& weight);

// The list's state: groups, the measured viewport and scroll offset, the
// visible range and the scale it gives, hover tooltips and taps.
class CumulativePnlChartModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY groupsChanged)
  Q_PROPERTY(double rowExtent READ rowExtent NOTIFY groupsChanged)
  Q_PROPERTY(double nameWidth READ nameWidth NOTIFY groupsChanged)
  Q_PROPERTY(double nameFontSize READ nameFontSize NOTIFY groupsChanged)
  Q_PROPERTY(int revision READ revision NOTIFY scaleChanged)
  Q_PROPERTY(bool interactive READ interactive NOTIFY groupsChanged)
  Q_PROPERTY(bool hoverEnabled READ hoverEnabled NOTIFY groupsChanged)
  Q_PROPERTY(cindral::charts::DashboardChartTooltipOverlay* tooltip READ tooltip CONSTANT)

 public:
  explicit CumulativePnlChartModel(QObject* parent = nullptr);
  ~CumulativePnlChartModel() override;

  struct Input {
    std::vector<CumulativePnlGroup> groups;
    DashboardWidgetSize size = DashboardWidgetSize::medium;
    QString currency;
    bool interactive = false;
    HoldingsChartTheme theme;
    QLocale locale;
  };
  void setInput(Input input);
  void setHoverPlatform(bool hover);

  int count() const { return static_cast<int>(input_.groups.size()); }
  const std::vector<CumulativePnlGroup>& groups() const { return input_.groups; }
  const CumulativePnlScale& sizes() const { return CumulativePnlScale::forSize(input_.size); }
  double rowExtent() const { return sizes().rowExtent; }
  double nameWidth() const { return sizes().nameWidth; }
  double nameFontSize() const { return sizes().nameFontSize; }
  int revision() const { return revision_; }
  bool interactive() const { return input_.interactive; }
  bool hoverEnabled() const { return input_.interactive && hoverPlatform_; }
  charts::DashboardChartTooltipOverlay* tooltip() const { return tooltip_; }
  double scale() const { return scale_; }
  std::pair<int, int> visibleRange() const { return {first_, end_}; }
  const QString& shownKey() const { return shownKey_; }

  // {key, name, semantics, hasDot, dotColor}; empty out of range.
  Q_INVOKABLE QVariantMap row(int index, int revision = 0) const;
  // The painted bar area of a row `width` wide (a SharedChartRenderModel);
  // `revision` only makes QML ask again when the scale changes.
  Q_INVOKABLE QVariant barModel(int index, double width, int revision = 0) const;
  charts::ChartRenderModel bar(int index, double width) const;

  Q_INVOKABLE void setViewport(double height);
  // The list's content offset; hides the tooltip.
  Q_INVOKABLE void setScrollOffset(double offset);
  // A y in the viewport; the index tapped, or -1.
  Q_INVOKABLE int tap(double y);
  Q_INVOKABLE void hover(double y, double windowX, double windowY);
  Q_INVOKABLE void hoverExit();

 signals:
  void groupsChanged();
  void scaleChanged();
  // The list jumps back to the top (new group count or size).
  void resetScroll();
  void groupTapped(int index);

 private:
  void updateVisibleRange();
  void rescale();

  Input input_;
  bool hoverPlatform_ = charts::dashboardChartHoverEnabled();
  double viewport_ = 0;
  double offset_ = 0;
  int first_ = 0;
  int end_ = -1;  // not measured yet
  double scale_ = 0;
  int revision_ = 0;
  QString shownKey_;
  charts::DashboardChartTooltipOverlay* tooltip_;
};

}  // namespace cindral::dashboard
