// The statistics chart as numbers: series, axes, date labels, the render
// model, the crosshair and the tooltip rows.
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_chart.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::dashboard {
namespace {

using L = PnlStatisticsLine;
using charts::ChartLabel;
using charts::ChartPolyline;

Decimal chDec(double v) { return Decimal::parse(QString::number(v, 'f', 4).toStdString()); }

class PnlStatisticsChartTest : public ::testing::Test {
 protected:
  void SetUp() override { L10n::instance()->setLocale(QLocale(QLocale::English)); }
  const AppLocalizations& t() const { return AppLocalizations::of(); }
  PnlStatisticsTheme theme;
  DashboardFormatter f{"en"};
};

PnlStatisticsConfig chConfig(PnlLineOptions cumulative, PnlLineOptions period, PnlLineOptions benchmark) {
  PnlStatisticsConfig c;
  c.lines = {cumulative, period, benchmark};
  return c;
}

constexpr PnlLineOptions kChOff{false, false, false};
constexpr PnlLineOptions kChAmount{true, true, false};
constexpr PnlLineOptions kChBoth{true, true, true};

// `n` daily points from 1 March 2026; amounts i·10, percents i/1000.
std::vector<PnlStatisticsPoint> chPoints(int n, QDate start = QDate(2026, 3, 1)) {
  std::vector<PnlStatisticsPoint> out;
  for (int i = 0; i < n; ++i) out.push_back({start.addDays(i), chDec(i * 10.0), chDec(i / 1000.0)});
  return out;
}

std::vector<const ChartPolyline*> linesOf(const charts::ChartRenderModel& m) {
  std::vector<const ChartPolyline*> out;
  for (const auto& s : m.shapes)
    if (const auto* l = std::get_if<ChartPolyline>(&s); l && l->points.size() > 2) out.push_back(l);
  return out;
}

std::vector<const ChartLabel*> labelsOf(const charts::ChartRenderModel& m) {
  std::vector<const ChartLabel*> out;
  for (const auto& s : m.shapes)
    if (const auto* l = std::get_if<ChartLabel>(&s)) out.push_back(l);
  return out;
}

TEST_F(PnlStatisticsChartTest, SeriesOrderStylesAndMarkers) {
  PnlStatisticsData d;
  d.cumulative = chPoints(41);
  d.period = chPoints(42);
  d.period[5].amount.reset();  // a gap
  d.benchmark = chPoints(41);
  for (auto& p : d.benchmark) p.percent.reset();
  const QRgb accent = 0xffabcdef;
  const auto series = buildPnlChartSeries(t(), theme, accent, chConfig(kChBoth, kChAmount, kChBoth), d);
  ASSERT_EQ(series.size(), 4u);  // cumulative amount + TWR, period amount, benchmark amount
  EXPECT_FALSE(series[0].percent);
  EXPECT_TRUE(series[1].percent && series[1].soft);
  EXPECT_EQ(series[1].color, pnlSoftLineColor(theme.secondary, false));
  EXPECT_EQ(series[1].lineLabel, "Cumulative P&L");
  EXPECT_EQ(series[1].seriesLabel, "TWR");
  EXPECT_DOUBLE_EQ(*series[1].values[7], 0.7);  // percent × 100
  EXPECT_EQ(series[2].line, L::period);
  EXPECT_EQ(series[3].color, accent);
  // The benchmark's percent flag is on but it has no percents: no TWR series, not soft.
  EXPECT_FALSE(series[3].soft);

  const auto model = buildPnlChartRenderModel(series, collectPnlChartDates(series), 300, 120, {}, f);
  const auto lines = linesOf(model);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]->width, 2);
  EXPECT_EQ(lines[1]->width, 1.4);
  EXPECT_EQ(lines[1]->dashes, (std::vector<double>{4, 3}));
  EXPECT_TRUE(lines[0]->dashes.empty());
  EXPECT_GT(lines[0]->markerRadius, 0);  // 41 points
  EXPECT_EQ(lines[2]->markerRadius, 0);  // 42 points
  EXPECT_FALSE(lines[2]->points[5].has_value());
  EXPECT_TRUE(lines[2]->points[6].has_value());
}

TEST_F(PnlStatisticsChartTest, LongSeriesKeepTheirExtremesAndGapsWithFewPoints) {
  // Twenty years of days on a 300 px chart: a one-day spike and dip and a gap
  // must survive the thinning to a few points per pixel column.
  PnlStatisticsData d;
  d.cumulative = chPoints(7300);
  d.cumulative[3000].amount = chDec(1e6);
  d.cumulative[5000].amount = chDec(-1e6);
  d.cumulative[6000].amount.reset();
  const auto series = buildPnlChartSeries(t(), theme, 0, chConfig(kChAmount, kChOff, kChOff), d);
  const auto dates = collectPnlChartDates(series);
  // Heights decide y, widths only x: a chart wide enough to keep every
  // point gives the extremes the thinned one must still reach.
  const auto full = buildPnlChartRenderModel(series, dates, 4000, 120, {}, f);
  const auto thin = buildPnlChartRenderModel(series, dates, 300, 120, {}, f);
  ASSERT_EQ(linesOf(full).size(), 1u);
  ASSERT_EQ(linesOf(thin).size(), 1u);
  ASSERT_EQ(linesOf(full)[0]->points.size(), 7300u);
  const auto& points = linesOf(thin)[0]->points;
  EXPECT_LE(points.size(), 4u * 300u + 1u);
  EXPECT_EQ(std::count(points.begin(), points.end(), std::nullopt), 1);
  auto extremes = [](const std::vector<std::optional<QPointF>>& ps) {
    double top = 1e9;
    double bottom = -1e9;
    for (const auto& p : ps) {
      if (!p) continue;
      top = std::min(top, p->y());
      bottom = std::max(bottom, p->y());
    }
    return std::pair{top, bottom};
  };
  EXPECT_EQ(extremes(points), extremes(linesOf(full)[0]->points));
  double lastX = -1;
  for (const auto& p : points) {
    if (!p) continue;
    EXPECT_GE(p->x(), lastX);  // still in date order
    lastX = p->x();
  }
  EXPECT_DOUBLE_EQ(points.front()->x(), 0);
  EXPECT_DOUBLE_EQ(points.back()->x(), 296);
}

TEST_F(PnlStatisticsChartTest, AmountAndPercentAxesScaleApart) {
  PnlStatisticsData d;
  d.cumulative = chPoints(10);
  for (auto& p : d.cumulative) p.amount = *p.amount * Decimal(100000);
  const auto series = buildPnlChartSeries(t(), theme, 0, chConfig(kChBoth, kChOff, kChOff), d);
  const auto model = buildPnlChartRenderModel(series, collectPnlChartDates(series), 300, 120, {}, f);
  const auto lines = linesOf(model);
  ASSERT_EQ(lines.size(), 2u);
  // Same shape on both axes although the values differ by 10^7.
  for (std::size_t i = 0; i < 10; ++i) EXPECT_NEAR(lines[0]->points[i]->y(), lines[1]->points[i]->y(), 1e-9);
  EXPECT_LT(lines[0]->points[9]->y(), lines[0]->points[0]->y());
  // The plot spans 0 to width − 4.
  EXPECT_DOUBLE_EQ(lines[0]->points[0]->x(), 0);
  EXPECT_DOUBLE_EQ(lines[0]->points[9]->x(), 296);
}

TEST_F(PnlStatisticsChartTest, DateAxisByHeightAndWidth) {
  EXPECT_FALSE(pnlAxisVisible(69));
  EXPECT_TRUE(pnlAxisVisible(70));
  EXPECT_DOUBLE_EQ(pnlPlotBottom(69), 65);
  EXPECT_DOUBLE_EQ(pnlPlotBottom(70), 50);
  EXPECT_DOUBLE_EQ(pnlPlotBottom(6), 4);

  PnlStatisticsData d;
  d.cumulative = chPoints(30);
  const auto series = buildPnlChartSeries(t(), theme, 0, chConfig(kChAmount, kChOff, kChOff), d);
  const auto dates = collectPnlChartDates(series);
  EXPECT_TRUE(labelsOf(buildPnlChartRenderModel(series, dates, 300, 69, {}, f)).empty());
  const auto withAxis = buildPnlChartRenderModel(series, dates, 300, 70, {}, f);
  ASSERT_FALSE(labelsOf(withAxis).empty());
  EXPECT_EQ(labelsOf(withAxis)[0]->text, "Mar 1");
  double lowest = 0;
  for (const auto* l : linesOf(withAxis))
    for (const auto& p : l->points) lowest = std::max(lowest, p->y());
  EXPECT_LE(lowest, 50);

  struct Case {
    PnlStatisticsPeriod period;
    PnlStatisticsRange range;
    double width;
    PnlXAxisSpec spec;
  };
  const auto daily = PnlStatisticsPeriod::daily;
  const auto monthly = PnlStatisticsPeriod::monthly;
  for (const Case& c : {Case{daily, PnlStatisticsRange::month1, 279, {DateSkeleton::MMMd, 7, 0}},
                        Case{daily, PnlStatisticsRange::month1, 280, {DateSkeleton::MMMd, 5, 0}},
                        Case{daily, PnlStatisticsRange::month6, 279, {DateSkeleton::MMM, 0, 2}},
                        Case{daily, PnlStatisticsRange::month12, 280, {DateSkeleton::MMM, 0, 2}},
                        Case{monthly, PnlStatisticsRange::year1, 200, {DateSkeleton::MMM, 0, 3}},
                        Case{monthly, PnlStatisticsRange::year3, 400, {DateSkeleton::yyMMM, 0, 6}},
                        Case{monthly, PnlStatisticsRange::year5, 279, {DateSkeleton::y, 0, 24}},
                        Case{monthly, PnlStatisticsRange::year5, 280, {DateSkeleton::y, 0, 12}},
                        Case{monthly, PnlStatisticsRange::month6, 400, {DateSkeleton::MMM, 0, 2}}}) {
    EXPECT_EQ(pnlXAxisSpec(c.period, c.range, c.width), c.spec) << c.width;
  }
  // A daily month1 chart 279 wide labels every 7 days, 280 wide every 5.
  const auto narrowDates = pnlAxisLabelDates(dates, pnlXAxisSpec(daily, PnlStatisticsRange::month1, 279));
  EXPECT_EQ(narrowDates, (std::vector<QDate>{QDate(2026, 3, 1), QDate(2026, 3, 8), QDate(2026, 3, 15),
                                             QDate(2026, 3, 22), QDate(2026, 3, 29)}));
  EXPECT_EQ(pnlAxisLabelDates(dates, pnlXAxisSpec(daily, PnlStatisticsRange::month1, 280)).size(), 6u);
  PnlChartStyle large;
  large.size = DashboardWidgetSize::large;
  const auto wide = labelsOf(buildPnlChartRenderModel(series, dates, 280, 120, large, f));
  ASSERT_EQ(wide.size(), 6u);
  EXPECT_EQ(wide[1]->text, "Mar 6");
  EXPECT_EQ(wide[1]->fontSize, 8.5);
  // Overlapping labels are hidden rather than drawn over each other.
  const auto cramped = labelsOf(buildPnlChartRenderModel(series, dates, 60, 120, large, f));
  ASSERT_GE(cramped.size(), 1u);
  EXPECT_LT(cramped.size(), 5u);
  for (std::size_t i = 1; i < cramped.size(); ++i) EXPECT_GE(cramped[i]->box.left(), cramped[i - 1]->box.right());

  // Monthly year3 labels "MMM yy" every six months from the first month end.
  PnlStatisticsConfig mc = chConfig(kChAmount, kChOff, kChOff);
  mc.period = monthly;
  const auto preview = previewPnlStatisticsData(mc, "USD", PnlStatisticsRange::year3);
  const auto ms = buildPnlChartSeries(t(), theme, 0, mc, preview);
  PnlChartStyle monthlyStyle{theme, DashboardWidgetSize::large, monthly, PnlStatisticsRange::year3};
  const auto monthLabels = labelsOf(buildPnlChartRenderModel(ms, collectPnlChartDates(ms), 600, 120, monthlyStyle, f));
  ASSERT_EQ(monthLabels.size(), 6u);
  EXPECT_EQ(monthLabels[0]->text, "Jan 26");
  EXPECT_EQ(monthLabels[1]->text, "Jul 26");
}

TEST_F(PnlStatisticsChartTest, DegenerateSizesDrawNothing) {
  PnlStatisticsData d;
  d.cumulative = chPoints(5);
  const auto series = buildPnlChartSeries(t(), theme, 0, chConfig(kChAmount, kChOff, kChOff), d);
  const auto dates = collectPnlChartDates(series);
  for (auto [w, h] : {std::pair{0.0, 100.0}, {100.0, -1.0}, {std::numeric_limits<double>::quiet_NaN(), 100.0},
                      {std::numeric_limits<double>::infinity(), 100.0}}) {
    EXPECT_TRUE(buildPnlChartRenderModel(series, dates, w, h, {}, f).empty());
  }
  EXPECT_TRUE(buildPnlChartRenderModel({}, {}, 300, 100, {}, f).empty());
}

TEST_F(PnlStatisticsChartTest, NearestDateAndItsX) {
  const std::vector<QDate> one{QDate(2026, 1, 5)};
  for (double x : {-50.0, 0.0, 77.0, 1000.0}) EXPECT_EQ(pnlNearestDateForX(one, x, 204), one[0]);
  EXPECT_DOUBLE_EQ(pnlXForDate(one, one[0], 204), 100);
  EXPECT_FALSE(pnlNearestDateForX({}, 10, 100));

  // Dates 0, 2 and 10 days in over a plot 100 wide: x 10 targets day 1,
  // equally far from day 0 and day 2: the earlier wins.
  const std::vector<QDate> dates{QDate(2026, 1, 1), QDate(2026, 1, 3), QDate(2026, 1, 11)};
  EXPECT_EQ(pnlNearestDateForX(dates, 10, 104), QDate(2026, 1, 1));
  EXPECT_EQ(pnlNearestDateForX(dates, 10.01, 104), QDate(2026, 1, 3));
  EXPECT_EQ(pnlNearestDateForX(dates, 60, 104), QDate(2026, 1, 3));
  EXPECT_EQ(pnlNearestDateForX(dates, 61, 104), QDate(2026, 1, 11));
  EXPECT_EQ(pnlNearestDateForX(dates, -30, 104), QDate(2026, 1, 1));
  EXPECT_EQ(pnlNearestDateForX(dates, 500, 104), QDate(2026, 1, 11));
  EXPECT_DOUBLE_EQ(pnlXForDate(dates, QDate(2026, 1, 3), 104), 20);
  EXPECT_DOUBLE_EQ(pnlXForDate(dates, QDate(2026, 1, 11), 104), 100);
  // The plot is never less than 1 wide.
  EXPECT_DOUBLE_EQ(pnlXForDate(dates, QDate(2026, 1, 11), 2), 1);
}

TEST_F(PnlStatisticsChartTest, AnchorFollowsTheTopmostLine) {
  PnlStatisticsData d;
  d.cumulative = chPoints(11);  // rises: the last point is the top
  const auto rise = chPoints(11);
  d.period = rise;
  std::reverse_copy(rise.begin(), rise.end(), d.period.begin());
  for (std::size_t i = 0; i < d.period.size(); ++i) d.period[i].date = d.cumulative[i].date;
  const auto series = buildPnlChartSeries(t(), theme, 0, chConfig(kChAmount, kChAmount, kChOff), d);
  // Day 0: the period line is at its maximum, the top of the plot.
  EXPECT_DOUBLE_EQ(pnlAnchorYForDate(series, QDate(2026, 3, 1), 120), 4);
  // Height 69: no axis, the plot bottom at 65 and the anchor never below.
  PnlStatisticsData flat;
  flat.cumulative = chPoints(11);
  const auto rising = buildPnlChartSeries(t(), theme, 0, chConfig(kChAmount, kChOff, kChOff), flat);
  EXPECT_DOUBLE_EQ(pnlAnchorYForDate(rising, QDate(2026, 3, 1), 69), 65);
  EXPECT_DOUBLE_EQ(pnlAnchorYForDate(rising, QDate(2026, 3, 1), 70), 50);
  // Every series flat: 20.
  for (auto& p : flat.cumulative) p.amount = Decimal(7);
  const auto same = buildPnlChartSeries(t(), theme, 0, chConfig(kChAmount, kChOff, kChOff), flat);
  EXPECT_DOUBLE_EQ(pnlAnchorYForDate(same, QDate(2026, 3, 4), 120), 20);
}

TEST_F(PnlStatisticsChartTest, TooltipRows) {
  PnlStatisticsData d;
  d.cumulative = {{QDate(2026, 3, 1), chDec(1234), chDec(0.0346)}};
  d.period = {{QDate(2026, 3, 1), chDec(-56), chDec(-0.001)}};
  d.benchmark = {{QDate(2026, 3, 1), chDec(980), std::nullopt}};
  const QDate day(2026, 3, 1);
  const auto series = buildPnlChartSeries(t(), theme, 0xff00ff00, chConfig(kChBoth, kChAmount, kChAmount), d);
  const QString cum = "Cumulative P&L";

  auto rows = pnlRowsForDate(series, day, std::string(" S&P 500 "), cum, f);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].label, cum);
  EXPECT_EQ(rows[0].value, "+1.2K");
  EXPECT_FALSE(rows[0].dashed);
  EXPECT_EQ(rows[1].label, cum);  // same label; colour and dash tell TWR apart
  EXPECT_EQ(rows[1].value, "+3.5%");
  EXPECT_TRUE(rows[1].dashed);
  EXPECT_EQ(rows[1].color, QColor::fromRgba(pnlSoftLineColor(theme.secondary, false)));
  EXPECT_EQ(rows[2].label, "Daily P&L");
  EXPECT_EQ(rows[2].value, "-56");
  // "S&P 500" fits against "Cumulative P&L": on its value row.
  EXPECT_EQ(rows[3].label, "S&P 500");
  EXPECT_EQ(rows[3].value, "+980");
  EXPECT_TRUE(rows[3].showLineSample);

  // A longer name: a header row, then unlabelled values.
  rows = pnlRowsForDate(series, day, std::string("MSCI World Index ETF"), cum, f);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3].label, "MSCI World Index ETF");
  EXPECT_TRUE(rows[3].value.isEmpty());
  EXPECT_FALSE(rows[3].color.has_value());
  EXPECT_FALSE(rows[3].showLineSample);
  EXPECT_TRUE(rows[4].label.isEmpty());
  // No name: "Benchmark" as the header.
  rows = pnlRowsForDate(series, day, std::nullopt, cum, f);
  EXPECT_EQ(rows[3].label, "Benchmark");
  EXPECT_TRUE(rows[4].label.isEmpty());

  // Privacy: amounts and TWR alike.
  rows = pnlRowsForDate(series, day, std::string("S&P 500"), cum, DashboardFormatter("en", true));
  for (const auto& r : rows) EXPECT_EQ(r.value, "••••");
  // A date without values gives no rows.
  EXPECT_TRUE(pnlRowsForDate(series, day.addDays(1), std::nullopt, cum, f).empty());
}

TEST_F(PnlStatisticsChartTest, IncompletePointsAreHollowAndSaySo) {
  // Day 4 is incomplete on the cumulative line: its amount and TWR series
  // both get a hollow point there, and the crosshair's card says why.
  PnlStatisticsData d;
  d.cumulative = chPoints(10);
  d.cumulative[4].incomplete = true;
  d.period = chPoints(10);
  const auto series = buildPnlChartSeries(t(), theme, 0, chConfig(kChBoth, kChAmount, kChOff), d);
  const auto dates = collectPnlChartDates(series);
  const auto model = buildPnlChartRenderModel(series, dates, 304, 120, {}, f);
  std::vector<const charts::ChartCircle*> hollow;
  for (const auto& s : model.shapes)
    if (const auto* c = std::get_if<charts::ChartCircle>(&s)) hollow.push_back(c);
  ASSERT_EQ(hollow.size(), 2u);
  const auto lines = linesOf(model);
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(hollow[k]->center, *lines[k]->points[4]);
    EXPECT_EQ(hollow[k]->fill, theme.surface);
    EXPECT_EQ(hollow[k]->stroke.color, series[k].color);
  }

  PnlChartLayout layout{series, dates, 304, 120, std::nullopt, "Cumulative P&L", "Incomplete"};
  const auto at = [&](int i) { return pnlCrosshairAt(layout, 300.0 * i / 9, f); };
  ASSERT_TRUE(at(4) && at(3));
  EXPECT_EQ(at(4)->card.rows.back().label, "Incomplete");
  EXPECT_TRUE(at(4)->card.rows.back().value.isEmpty());
  EXPECT_EQ(at(4)->card.rows.size(), at(3)->card.rows.size() + 1);

  // Twenty years of days on a narrow chart: one hollow point per column at most.
  d.cumulative = chPoints(7300);
  for (auto& p : d.cumulative) p.incomplete = true;
  const auto many = buildPnlChartSeries(t(), theme, 0, chConfig(kChAmount, kChOff, kChOff), d);
  const auto dense = buildPnlChartRenderModel(many, collectPnlChartDates(many), 304, 120, {}, f);
  const auto circles = std::count_if(dense.shapes.begin(), dense.shapes.end(),
                                     [](const auto& s) { return std::holds_alternative<charts::ChartCircle>(s); });
  EXPECT_LE(circles, 301);
  EXPECT_GT(circles, 250);
}

TEST_F(PnlStatisticsChartTest, ChartModelCrosshairLeavesTheModelAlone) {
  PnlStatisticsChartModel chart;
  PnlStatisticsChartModel::Inputs in;
  auto data = std::make_shared<PnlStatisticsData>();
  data->cumulative = chPoints(30);
  data->cumulative[10].amount.reset();
  data->cumulative[10].percent.reset();
  in.data = data;
  in.config = chConfig(kChAmount, kChOff, kChOff);
  chart.setInputs(in);
  chart.setChartSize(304, 120);
  ASSERT_TRUE(chart.interactive());
  const auto model = chart.renderModel();
  int modelSignals = 0;
  QObject::connect(&chart, &PnlStatisticsChartModel::modelChanged, [&] { ++modelSignals; });

  chart.pointerAt(30, 50, 0, 0);  // day 3 of 29 over 300
  ASSERT_TRUE(chart.crosshairVisible());
  EXPECT_EQ(chart.crosshair()->date, QDate(2026, 3, 4));
  EXPECT_NEAR(chart.crosshairX(), 300.0 * 3 / 29, 1e-9);
  EXPECT_EQ(chart.crosshairDate(), "Mar 4");
  EXPECT_EQ(chart.crosshair()->card.title, "Mar 4, 2026");
  EXPECT_DOUBLE_EQ(chart.badgeX(), 0);  // clamped at the left edge
  // A date without values keeps the crosshair where it was.
  chart.pointerAt(300.0 * 10 / 29, 50, 0, 0);
  EXPECT_EQ(chart.crosshair()->date, QDate(2026, 3, 4));
  chart.pointerAt(1000, 50, 0, 0);
  EXPECT_EQ(chart.crosshair()->date, QDate(2026, 3, 30));
  EXPECT_DOUBLE_EQ(chart.badgeX(), 304 - 84);
  EXPECT_EQ(modelSignals, 0);
  EXPECT_EQ(chart.renderModel(), model);

  // Editing removes the crosshair and takes no pointer.
  in.editing = true;
  chart.setInputs(in);
  EXPECT_FALSE(chart.crosshairVisible());
  chart.pointerAt(30, 50, 0, 0);
  EXPECT_FALSE(chart.crosshairVisible());
  // Another range removes it too.
  in.editing = false;
  chart.setInputs(in);
  chart.pointerAt(30, 50, 0, 0);
  ASSERT_TRUE(chart.crosshairVisible());
  in.range = PnlStatisticsRange::month6;
  chart.setInputs(in);
  EXPECT_FALSE(chart.crosshairVisible());
}

}  // namespace
}  // namespace cindral::dashboard
