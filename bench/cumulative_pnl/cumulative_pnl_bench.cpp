// The cumulative profit-and-loss list with 2,000 groups: building the bar
// render models of the rows in view (with the scale over the visible range),
// and a scroll step (the visible range is checked on every step; the scale
// is recomputed and the rows in view rebuilt only when the first or end
// index changes). Target: under 2 ms each.

#include <benchmark/benchmark.h>

#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_chart.h"

namespace cindral::dashboard {
namespace {

constexpr int kGroups = 2000;
constexpr double kViewport = 160;
constexpr double kWidth = 260;

std::vector<CumulativePnlGroup> benchGroups() {
  std::vector<CumulativePnlGroup> out;
  out.reserve(kGroups);
  for (int i = 0; i < kGroups; ++i) {
    CumulativePnlGroup g;
    g.key = "asset:a" + std::to_string(i);
    g.label = "Holding number " + std::to_string(i);
    g.profit = Decimal(100 + (i * 37) % 9000);
    g.loss = Decimal(-((i * 53) % 7000));
    g.net = g.profit + g.loss;
    g.realizedProfit = g.profit;
    g.realizedLoss = g.loss;
    out.push_back(std::move(g));
  }
  return out;
}

CumulativePnlChartModel::Input benchInput() {
  CumulativePnlChartModel::Input in;
  in.groups = benchGroups();
  in.interactive = true;
  in.currency = "USD";
  in.locale = QLocale(QLocale::English);
  return in;
}

// Every row in view gets its painted bar, as the list's delegates ask.
void buildRowsInView(const CumulativePnlChartModel& chart, double offset) {
  const double extent = chart.rowExtent();
  const int first = static_cast<int>(offset / extent);
  const int last = std::min(chart.count(), static_cast<int>((offset + kViewport) / extent) + 1);
  for (int i = first; i < last; ++i) benchmark::DoNotOptimize(chart.bar(i, kWidth));
}

void BM_RowsInView(benchmark::State& state) {
  CumulativePnlChartModel chart;
  chart.setInput(benchInput());
  chart.setViewport(kViewport);
  const double offset = 38.0 * 1000;
  chart.setScrollOffset(offset);
  for (auto _ : state) {
    const auto [first, end] = cumulativePnlVisibleRange(chart.count(), offset, chart.rowExtent(), kViewport);
    benchmark::DoNotOptimize(cumulativePnlBarScale(chart.groups(), first, end));
    buildRowsInView(chart, offset);
  }
}
BENCHMARK(BM_RowsInView)->Unit(benchmark::kMicrosecond);

void BM_ScrollStep(benchmark::State& state) {
  CumulativePnlChartModel chart;
  chart.setInput(benchInput());
  chart.setViewport(kViewport);
  double offset = 0;
  const double step = static_cast<double>(state.range(0));
  const double maxOffset = 38.0 * kGroups - kViewport;
  int revision = chart.revision();
  for (auto _ : state) {
    offset += step;
    if (offset > maxOffset) offset = 0;
    chart.setScrollOffset(offset);
    if (chart.revision() != revision) {
      revision = chart.revision();
      buildRowsInView(chart, offset);
    }
  }
}
// Pixels per step: a slow drag, a flick, a whole row.
BENCHMARK(BM_ScrollStep)->Arg(3)->Arg(17)->Arg(38)->Unit(benchmark::kMicrosecond);

void BM_SetGroups(benchmark::State& state) {
  CumulativePnlChartModel chart;
  chart.setViewport(kViewport);
  const auto in = benchInput();
  for (auto _ : state) chart.setInput(in);
}
BENCHMARK(BM_SetGroups)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace cindral::dashboard

BENCHMARK_MAIN();
