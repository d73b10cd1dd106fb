// The statistics chart with six lines (the cumulative, period and
// benchmark lines, each as amount and TWR) over 20 years of daily points,
// about 7,300 each: building the series, dates and render model for a
// widget-sized chart (target under 10 ms), and a crosshair move: the
// nearest date by binary search plus the tooltip rows (target under 0.5 ms).

#include <benchmark/benchmark.h>

#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_chart.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::dashboard {
namespace {

std::vector<PnlStatisticsPoint> benchSeries(int n, int seed) {
  std::vector<PnlStatisticsPoint> out;
  out.reserve(n);
  const QDate start(2006, 1, 1);
  for (int i = 0; i < n; ++i) {
    const int cents = 100000 + i * 37 + ((i * seed) % 997) * 13 - 6000;
    out.push_back({start.addDays(i), Decimal::fromScaled(cents, 2), Decimal::fromScaled(cents / 10, 6)});
  }
  return out;
}

struct BenchChart {
  PnlStatisticsConfig config;
  PnlStatisticsData data;
  BenchChart() {
    L10n::instance()->setLocale(QLocale(QLocale::English));  // the series labels read the texts
    config.lines = {PnlLineOptions{true, true, true}, PnlLineOptions{true, true, true}, PnlLineOptions{true, true, true}};
    config.period = PnlStatisticsPeriod::daily;
    config.range = PnlStatisticsRange::month12;
    data.displayCurrency = "USD";
    data.accountCount = data.availableAccountCount = 1;
    data.cumulative = benchSeries(7300, 3);
    data.period = benchSeries(7300, 7);
    data.benchmark = benchSeries(7300, 11);
    data.benchmarkName = "MSCI World Index";
  }
};

void BM_PnlStatisticsRenderModel(benchmark::State& state) {
  const BenchChart c;
  const DashboardFormatter f("en");
  const AppLocalizations& t = AppLocalizations::of();
  const PnlStatisticsTheme theme;
  const PnlChartStyle style{theme, DashboardWidgetSize::large, c.config.period, c.config.range};
  for (auto _ : state) {
    auto series = buildPnlChartSeries(t, theme, 0xff007aff, c.config, c.data);
    auto dates = collectPnlChartDates(series);
    auto model = buildPnlChartRenderModel(series, dates, 640, 220, style, f);
    benchmark::DoNotOptimize(model.shapes.data());
  }
}
BENCHMARK(BM_PnlStatisticsRenderModel)->Unit(benchmark::kMillisecond);

void BM_PnlStatisticsCrosshairMove(benchmark::State& state) {
  const BenchChart c;
  const DashboardFormatter f("en");
  PnlChartLayout layout;
  layout.series = buildPnlChartSeries(AppLocalizations::of(), {}, 0xff007aff, c.config, c.data);
  layout.dates = collectPnlChartDates(layout.series);
  layout.width = 640;
  layout.height = 220;
  layout.benchmarkName = c.data.benchmarkName;
  layout.cumulativeLabel = QStringLiteral("Cumulative P&L");
  double x = 0;
  for (auto _ : state) {
    x = x > 636 ? 0 : x + 1.37;
    auto crosshair = pnlCrosshairAt(layout, x, f);
    benchmark::DoNotOptimize(crosshair);
  }
}
BENCHMARK(BM_PnlStatisticsCrosshairMove)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace cindral::dashboard

BENCHMARK_MAIN();
