#pragma once
// The statistics chart as numbers: the line series (amounts on one hidden
// value axis, TWR percents on another), the date axis, the render model the
// chart kit paints, and the crosshair: the nearest date under the pointer,
// its x, where the tooltip points and the tooltip rows. Pure functions of
// value types; PnlStatisticsChartModel keeps the last layout for QML.

#include <QDate>
#include <QObject>
#include <QPointF>
#include <QRgb>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

#include "core/formatting/dashboard_formatter.h"
#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/pnl_configs.h"
#include "features/dashboard/domain/pnl_statistics.h"
#include "features/dashboard/presentation/charts/chart_render_model.h"
#include "features/dashboard/presentation/charts/dashboard_chart_tooltip.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_ui.h"

namespace cindral::dashboard {

struct PnlChartSeries {
  PnlStatisticsLine line = PnlStatisticsLine::cumulative;
  QString lineLabel;
  QString seriesLabel;
  QRgb color = 0;
  bool percent = false;  // a TWR series, values in percent
  bool soft = false;     // dashed and paler
  std::vector<QDate> dates;                  // in source order
  std::vector<std::optional<double>> values;
  std::vector<bool> incomplete;  // per point: drawn hollow, named in the tooltip
  // The source points (amount series: their exact amounts for the
  // tooltip); they outlive the series (the chart keeps its data).
  const std::vector<PnlStatisticsPoint>* source = nullptr;
  double minValue = 0;  // over the present values
  double maxValue = 0;
};

std::vector<PnlChartSeries> buildPnlChartSeries(const AppLocalizations& t, const PnlStatisticsTheme& theme, QRgb accent,
                                                const PnlStatisticsConfig& config, const PnlStatisticsData& data);
// Distinct dates of every point of every series, ascending.
std::vector<QDate> collectPnlChartDates(const std::vector<PnlChartSeries>& series);

struct PnlXAxisSpec {
  DateSkeleton pattern = DateSkeleton::MMM;
  int days = 0;    // interval in days, or
  int months = 0;  // in months
  friend bool operator==(const PnlXAxisSpec&, const PnlXAxisSpec&) = default;
};
PnlXAxisSpec pnlXAxisSpec(PnlStatisticsPeriod period, PnlStatisticsRange range, double width);

inline constexpr double kPnlPlotTop = 4;
inline constexpr double kPnlPlotRightMargin = 4;
inline constexpr double kPnlAxisHeight = 20;
inline constexpr int kPnlMarkerLimit = 42;
inline constexpr double kPnlIncompleteRadius = 2.5;

bool pnlAxisVisible(double height);
double pnlPlotBottom(double height);

// The dates the axis labels: the first, then every step of the axis spec.
std::vector<QDate> pnlAxisLabelDates(const std::vector<QDate>& dates, const PnlXAxisSpec& spec);

struct PnlChartStyle {
  PnlStatisticsTheme theme;
  DashboardWidgetSize size = DashboardWidgetSize::medium;
  PnlStatisticsPeriod period = PnlStatisticsPeriod::daily;
  PnlStatisticsRange range = PnlStatisticsRange::month1;
};
// Empty for no series or a degenerate size.
charts::ChartRenderModel buildPnlChartRenderModel(const std::vector<PnlChartSeries>& series,
                                                  const std::vector<QDate>& dates, double width, double height,
                                                  const PnlChartStyle& style, const DashboardFormatter& f);

std::optional<QDate> pnlNearestDateForX(const std::vector<QDate>& dates, double x, double width);
double pnlXForDate(const std::vector<QDate>& dates, const QDate& date, double width);
double pnlAnchorYForDate(const std::vector<PnlChartSeries>& series, const QDate& date, double height);
std::vector<charts::DashboardChartTooltipRow> pnlRowsForDate(const std::vector<PnlChartSeries>& series,
                                                             const QDate& date,
                                                             const std::optional<std::string>& benchmarkName,
                                                             const QString& cumulativeLabel,
                                                             const DashboardFormatter& f);

// One crosshair position: where the line stands and what the tooltip says.
struct PnlCrosshair {
  double x = 0;
  QDate date;
  double anchorY = 0;
  charts::DashboardChartTooltipCard card;
};
struct PnlChartLayout {
  std::vector<PnlChartSeries> series;
  std::vector<QDate> dates;
  double width = 0;
  double height = 0;
  std::optional<std::string> benchmarkName;
  QString cumulativeLabel;
  QString incompleteLabel;  // the tooltip's last row at an incomplete point
};
// None when nothing changes (no series, no date, no row at the date).
std::optional<PnlCrosshair> pnlCrosshairAt(const PnlChartLayout& layout, double x, const DashboardFormatter& f);

// The chart's state for QML: the inputs, the painted model of the last
// size, and the crosshair with its tooltip. Moving the crosshair changes
// only the crosshair properties, never the model.
class PnlStatisticsChartModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant model READ modelVariant NOTIFY modelChanged)
  Q_PROPERTY(bool hasSeries READ hasSeries NOTIFY modelChanged)
  Q_PROPERTY(bool interactive READ interactive NOTIFY modelChanged)
  Q_PROPERTY(QString semanticsLabel READ semanticsLabel NOTIFY modelChanged)
  Q_PROPERTY(bool crosshairVisible READ crosshairVisible NOTIFY crosshairChanged)
  Q_PROPERTY(double crosshairX READ crosshairX NOTIFY crosshairChanged)
  Q_PROPERTY(double badgeX READ badgeX NOTIFY crosshairChanged)
  Q_PROPERTY(QString crosshairDate READ crosshairDate NOTIFY crosshairChanged)
  Q_PROPERTY(QObject* tooltip READ tooltipObject CONSTANT)

 public:
  explicit PnlStatisticsChartModel(QObject* parent = nullptr);

  struct Inputs {
    std::shared_ptr<const PnlStatisticsData> data;
    PnlStatisticsConfig config;
    PnlStatisticsRange range = PnlStatisticsRange::month1;
    DashboardWidgetSize size = DashboardWidgetSize::medium;
    QRgb accent = 0;
    PnlStatisticsTheme theme;
    bool editing = false;
    QString semanticsLabel;
  };
  void setInputs(Inputs inputs);
  void setFormatter(DashboardFormatter f);

  Q_INVOKABLE void setChartSize(double width, double height);
  // A pointer at (x, y) in chart coordinates; (originX, originY) is the
  // chart's top left in window coordinates, for the tooltip.
  Q_INVOKABLE void pointerAt(double x, double y, double originX, double originY);
  Q_INVOKABLE void deactivate();

  QVariant modelVariant() const { return QVariant::fromValue(model_); }
  const charts::SharedChartRenderModel& renderModel() const { return model_; }
  bool hasSeries() const { return !layout_.series.empty(); }
  bool interactive() const { return !inputs_.editing && hasSeries(); }
  QString semanticsLabel() const { return inputs_.semanticsLabel; }
  bool crosshairVisible() const { return crosshair_.has_value(); }
  double crosshairX() const { return crosshair_ ? crosshair_->x : 0; }
  double badgeX() const;
  QString crosshairDate() const;
  QObject* tooltipObject() const { return tooltip_; }
  charts::DashboardChartTooltipOverlay* tooltip() const { return tooltip_; }
  const std::optional<PnlCrosshair>& crosshair() const { return crosshair_; }
  const PnlChartLayout& layout() const { return layout_; }

 signals:
  void modelChanged();
  void crosshairChanged();

 private:
  void rebuild();

  Inputs inputs_;
  DashboardFormatter formatter_;
  PnlChartLayout layout_;
  charts::SharedChartRenderModel model_;
  std::optional<PnlCrosshair> crosshair_;
  charts::DashboardChartTooltipOverlay* tooltip_ = nullptr;
};

}  // namespace cindral::dashboard
