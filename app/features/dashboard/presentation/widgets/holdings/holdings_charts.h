#pragma once
// The render models of the two holdings charts: the columns of the
// holdings detail widget (market value, with the dashed entry-target line)
// and the bubbles of the holdings profit-and-loss widget (ratio and size of
// the unrealised result, with take-profit and stop-loss lines), and their
// tooltip cards and accessibility labels. The value axis follows the
// entries in view, so a scrolled chart is rebuilt only when the first or
// last index in view changes.

#include <QLocale>
#include <QString>

#include <set>
#include <utility>
#include <vector>

#include "features/dashboard/presentation/charts/chart_render_model.h"
#include "features/dashboard/presentation/charts/dashboard_chart_tooltip.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_toolkit.h"

namespace cindral::dashboard {

struct HoldingsChartLayout {
  HoldingsChartSlots geometry;
  int start = 0;  // entries in view, [start, end)
  int end = 0;
  int wholeStart = 0;  // entries wholly in view, [wholeStart, wholeEnd)
  int wholeEnd = 0;
  bool valid = false;  // a positive, finite size and at least one entry
};

// A holding without a market value (no quote, or no rate to convert it):
// its value and gain show "No price", and the widget is marked incomplete.
bool holdingIsUnpriced(const HoldingChartEntry& entry);
bool anyHoldingUnpriced(const std::vector<HoldingChartEntry>& entries);

// ---- Holdings detail (columns) ----

inline constexpr double kDetailAxisLabelArea = 24;
inline constexpr double kDetailTopMargin = 10;

HoldingsChartLayout layoutHoldingsDetailChart(int count, double width, double height, HoldingsViewMode mode,
                                              double scrollOffset);
double holdingsDetailColumnWidth(HoldingsViewMode mode, double extent);
// 1.18 times the largest market value or entry target in [start, end);
// 1 when that is not above 0.
double holdingsDetailAxisMax(const std::vector<HoldingChartEntry>& entries, int start, int end);

struct HoldingsDetailChartInput {
  const std::vector<HoldingChartEntry>* entries = nullptr;
  HoldingsViewMode viewMode = HoldingsViewMode::detail;
  bool showTitle = true;  // captions on the labels in the detail view
  bool showBuildTargetLine = true;
  double width = 0;
  double height = 0;
  HoldingsChartTheme theme;
  QLocale locale;
  QString valueCaption, pnlCaption, costCaption;
  QString noPriceText;  // where an unpriced holding's value would stand
};
// The whole content (layout.geometry.content wide); hits carry entry indices.
charts::ChartRenderModel buildHoldingsDetailChart(const HoldingsDetailChartInput& input,
                                                  const HoldingsChartLayout& layout);

charts::DashboardChartTooltipCard holdingsDetailTooltipCard(const AppLocalizations& texts, const QLocale& locale,
                                                            const MarketColors& market,
                                                            const HoldingChartEntry& entry);
// The total leaves unpriced holdings out; the label then says it is incomplete.
QString holdingsDetailSemanticsLabel(const AppLocalizations& texts, const QLocale& locale,
                                     const std::vector<HoldingChartEntry>& entries, const QString& currency);

// ---- Holdings profit and loss (bubbles) ----

inline constexpr double kPnlValueColumn = 38;
inline constexpr double kPnlTopMargin = 8;

struct PnlRange {
  double min = 0;
  double max = 0;
  friend bool operator==(const PnlRange&, const PnlRange&) = default;
};

// The viewport is the width left of the value-label column.
HoldingsChartLayout layoutHoldingsPnlChart(int count, double width, double height, HoldingsViewMode mode,
                                           double scrollOffset);
PnlRange holdingsPnlRange(const std::vector<HoldingChartEntry>& entries, const std::set<HoldingTargetKind>& lines,
                          int start, int end);
double holdingsPnlMaxAbsGain(const std::vector<HoldingChartEntry>& entries);
// The five value labels: v × 100 with no decimals when whole, else one.
QString holdingsPnlAxisLabel(double value);

struct HoldingsPnlChartInput {
  const std::vector<HoldingChartEntry>* entries = nullptr;
  HoldingsViewMode viewMode = HoldingsViewMode::detail;
  std::set<HoldingTargetKind> targetLines;
  double width = 0;   // the whole chart, value column included
  double height = 0;
  HoldingsChartTheme theme;
  QLocale locale;
  QString noPriceText;  // on the bubble of an unpriced holding
};
struct HoldingsPnlChartModels {
  charts::ChartRenderModel axis;     // the fixed value column, kPnlValueColumn wide
  charts::ChartRenderModel content;  // scrolled, layout.geometry.content wide
  PnlRange range;
};
HoldingsPnlChartModels buildHoldingsPnlChart(const HoldingsPnlChartInput& input, const HoldingsChartLayout& layout);

charts::DashboardChartTooltipCard holdingsPnlTooltipCard(const AppLocalizations& texts, const QLocale& locale,
                                                         const MarketColors& market, const HoldingChartEntry& entry,
                                                         const std::set<HoldingTargetKind>& lines);
QString holdingsPnlSemanticsLabel(const AppLocalizations& texts, const std::vector<HoldingChartEntry>& entries,
                                  const QString& currency);

}  // namespace cindral::dashboard
