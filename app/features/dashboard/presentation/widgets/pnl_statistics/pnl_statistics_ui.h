#pragma once
// The labels, colours and number texts of the profit-and-loss statistics
// widget, shared by the widget, its chart, its editor and the line dialog;
// the legend items and the fixed preview data of the widget. Privacy mode
// masks amounts and percentages alike here (the TWR of a portfolio tells
// its size as much as an amount does over time).

#include <QRgb>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/pnl_configs.h"
#include "features/dashboard/domain/pnl_statistics.h"

namespace cindral {
class AppLocalizations;
class DashboardFormatter;
}  // namespace cindral

namespace cindral::dashboard {

// The theme colours the statistics widget reads; tertiary 0 for a theme
// without one.
struct PnlStatisticsTheme {
  QRgb secondary = 0xff5856d6;
  QRgb tertiary = 0xffff9500;
  QRgb onSurfaceVariant = 0xff6b6b70;
  QRgb outlineVariant = 0xffc6c6c8;
  bool dark = false;
  QRgb surface = 0xffffffff;  // inside a hollow point
};

QString pnlLineLabel(const AppLocalizations& t, PnlStatisticsLine line, PnlStatisticsPeriod period);
QString pnlPercentLineLabel(const AppLocalizations& t, PnlStatisticsLine line, PnlStatisticsPeriod period);
QString pnlSeriesLabel(const AppLocalizations& t, const std::optional<std::string>& benchmarkName,
                       PnlStatisticsLine line, bool percent, PnlStatisticsPeriod period);
QRgb pnlLineColor(const PnlStatisticsTheme& theme, PnlStatisticsLine line, QRgb accent);
QRgb pnlSoftLineColor(QRgb color, bool dark);
QString pnlPeriodLabel(const AppLocalizations& t, PnlStatisticsPeriod period);
QString pnlRangeLabel(const AppLocalizations& t, PnlStatisticsRange range);
// The cumulative and period lines with their modes, for the editor.
QString pnlLineSummary(const AppLocalizations& t, const PnlStatisticsConfig& config);
QString pnlLineSummary(const AppLocalizations& t, const std::array<std::optional<PnlLineOptions>, 3>& lines,
                       PnlStatisticsPeriod period);
// A drawn point of a configured line rests on an incomplete day.
bool pnlShowsIncompletePoint(const PnlStatisticsConfig& config, const PnlStatisticsData& data);
// Ends with the incomplete-day text when such a point is drawn.
QString pnlSemanticsLabel(const DashboardFormatter& f, const AppLocalizations& t, const PnlStatisticsConfig& config,
                          const PnlStatisticsData& data, PnlStatisticsRange range);
// A value already in percent: one fraction digit below 10 in magnitude,
// none from there, "+" above zero (9.96 gives "+10.0%", 10 gives "+10%").
QString pnlAxisPercent(const DashboardFormatter& f, double percent);
// The locale's compact number, "+" above zero.
QString pnlCompactAmount(const DashboardFormatter& f, const Decimal& amount);
bool pnlBenchmarkNameFitsInline(const QString& name, const QString& label);

// Whether the series of `line` shows something in the configured modes.
const std::vector<PnlStatisticsPoint>& pnlSeriesOf(const PnlStatisticsData& data, PnlStatisticsLine line);
bool pnlLineHasData(const PnlStatisticsConfig& config, const PnlStatisticsData& data, PnlStatisticsLine line);

struct PnlLegendItem {
  PnlStatisticsLine line = PnlStatisticsLine::cumulative;
  QRgb color = 0;
  QString label;
  bool percent = false;
  bool soft = false;
  friend bool operator==(const PnlLegendItem&, const PnlLegendItem&) = default;
};
std::vector<PnlLegendItem> buildPnlLegendItems(const AppLocalizations& t, const PnlStatisticsTheme& theme, QRgb accent,
                                               const PnlStatisticsConfig& config, const PnlStatisticsData& data,
                                               DashboardWidgetSize size);

// The fixed sample of previews: from 1 January 2026, daily or at month
// ends, as many points as the range holds.
PnlStatisticsData previewPnlStatisticsData(const PnlStatisticsConfig& config, const std::string& baseCurrency,
                                           PnlStatisticsRange range);

// What the data view shows besides the chart.
struct PnlStatisticsMessages {
  QString body;  // replaces the chart when set
  QString bodyIcon;  // "query_stats" or "show_chart"
  QString note;
};
PnlStatisticsMessages pnlStatisticsMessages(const AppLocalizations& t, const PnlStatisticsConfig& config,
                                            const PnlStatisticsData& data);

}  // namespace cindral::dashboard
