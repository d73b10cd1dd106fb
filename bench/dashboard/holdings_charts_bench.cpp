// The render models of the holdings charts for 500 holdings: building the
// column and bubble charts once, and a scroll step in the detail view (the
// models are rebuilt only when the first or last index in view changes, so
// a step costs a range check most of the time and a rebuild otherwise).
// Target: under 2 ms per frame.

#include <benchmark/benchmark.h>

#include "features/dashboard/presentation/widgets/holdings/holdings_charts.h"

namespace cindral::dashboard {
namespace {

std::vector<HoldingChartEntry> benchEntries(int n) {
  std::vector<HoldingChartEntry> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    HoldingChartEntry e;
    e.item.id = "asset-" + std::to_string(i);
    e.item.symbol = "SYM" + std::to_string(i);
    e.item.name = "Holding number " + std::to_string(i);
    e.item.quantity = Decimal(10 + i % 7);
    e.item.costBasis = Decimal(1000 + i * 3);
    e.item.marketValue = Decimal(900 + i * 5);
    e.item.unrealizedPnl = *e.item.marketValue - e.item.costBasis;
    e.item.unrealizedPnlRatio = Decimal::divide(*e.item.unrealizedPnl, e.item.costBasis, 8);
    e.item.price = Decimal::divide(*e.item.marketValue, e.item.quantity, 8);
    if (i % 3 == 0) e.targets[HoldingTargetKind::build] = Decimal(1200 + i);
    if (i % 2 == 0) e.targets[HoldingTargetKind::takeProfit] = Decimal(150 + i % 40);
    if (i % 5 == 0) e.targets[HoldingTargetKind::stopLoss] = Decimal(60 + i % 20);
    e.color = 0xFF007AFF;
    out.push_back(std::move(e));
  }
  return out;
}

void BM_DetailChartBuild(benchmark::State& state) {
  const auto entries = benchEntries(500);
  HoldingsDetailChartInput in;
  in.entries = &entries;
  in.width = 400;
  in.height = 220;
  in.viewMode = state.range(0) == 0 ? HoldingsViewMode::detail : HoldingsViewMode::global;
  for (auto _ : state) {
    const auto layout = layoutHoldingsDetailChart(500, in.width, in.height, in.viewMode, 0);
    benchmark::DoNotOptimize(buildHoldingsDetailChart(in, layout));
  }
}
// Argument 0: the detail view (scrolled), 1: the global view (all in view).
BENCHMARK(BM_DetailChartBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PnlChartBuild(benchmark::State& state) {
  const auto entries = benchEntries(500);
  HoldingsPnlChartInput in;
  in.entries = &entries;
  in.targetLines = {HoldingTargetKind::takeProfit, HoldingTargetKind::stopLoss};
  in.width = 438;
  in.height = 220;
  for (auto _ : state) {
    const auto layout = layoutHoldingsPnlChart(500, in.width, in.height, in.viewMode, 0);
    benchmark::DoNotOptimize(buildHoldingsPnlChart(in, layout));
  }
}
BENCHMARK(BM_PnlChartBuild)->Unit(benchmark::kMicrosecond);

// One frame of a scroll by 7 px: the range check, and a rebuild when the
// entries in view changed.
void BM_PnlScrollStep(benchmark::State& state) {
  const auto entries = benchEntries(500);
  HoldingsPnlChartInput in;
  in.entries = &entries;
  in.targetLines = {HoldingTargetKind::takeProfit, HoldingTargetKind::stopLoss};
  in.width = 438;
  in.height = 220;
  auto layout = layoutHoldingsPnlChart(500, in.width, in.height, in.viewMode, 0);
  double offset = 0;
  int rebuilds = 0;
  for (auto _ : state) {
    offset += 7;
    if (offset > layout.geometry.content - layout.geometry.viewport) offset = 0;
    const auto next = layoutHoldingsPnlChart(500, in.width, in.height, in.viewMode, offset);
    if (next.start != layout.start || next.end != layout.end) {
      layout = next;
      benchmark::DoNotOptimize(buildHoldingsPnlChart(in, layout));
      ++rebuilds;
    }
  }
  state.counters["rebuilds"] = rebuilds;
}
BENCHMARK(BM_PnlScrollStep)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace cindral::dashboard

BENCHMARK_MAIN();
