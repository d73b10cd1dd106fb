// Measures and analytics on the kernel result of the generated ledger: 20
// accounts, 500 assets (a few of them alternative), 200,000 activities and
// 2.5 million quotes over 20 years. The argument picks the ledger's shape:
// 0 = each account trades its own 20 to 60 assets, 1 = every account trades
// every asset (see ledger_generator.h). Target: each first query under
// 100 ms.

#include <memory>

#include <benchmark/benchmark.h>

#include "features/portfolio/domain/allocation.h"
#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "features/portfolio/domain/net_worth.h"
#include "features/portfolio/domain/performance_queries.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "ledger_generator.h"

namespace cindral::kernel::bench {
namespace {

// The result of one shape; asking for the other shape frees it first.
const KernelResult& result(long shape) {
  static long loaded = -1;
  static SharedKernelResult r;
  if (loaded != shape) {
    r.reset();
    KernelInputs in = generateLedger(ledgerShapeFor(shape));
    // Some holdings valued outside the daily valuations.
    for (std::size_t i = 0; i < in.assets.size(); i += 100) in.assets[i].isAlternative = true;
    r = PortfolioKernel::compute(in, true, {}, {}, {}, {});
    loaded = shape;
  }
  return *r;
}

const KernelResult& result(const benchmark::State& state) { return result(state.range(0)); }

void addCounters(benchmark::State& state) {
  state.SetLabel(holdingsName(ledgerShapeFor(state.range(0)).holdings));
  state.counters["scopeDays"] = static_cast<double>(result(state).portfolioSeries().valuations.size());
  state.counters["accounts"] = static_cast<double>(result(state).accountSeries().size());
}

// The very first query on the result: aggregation, scope flows and the full
// measurement.
void BM_PerformanceScopeFirstQuery(benchmark::State& state) {
  const KernelResult& r = result(state);
  for (auto _ : state) {
    const PerformanceResult& p = performance(r, MeasureProfile::full, kPortfolioScope);
    benchmark::DoNotOptimize(&p);
  }
  addCounters(state);
}

// What every first query of a new key costs (the cache left aside).
void BM_PerformanceScopeUncached(benchmark::State& state) {
  const KernelResult& r = result(state);
  for (auto _ : state) {
    MeasureInputs in;
    in.accountSeries = scopeCandidates(r, std::nullopt);
    const ValuationSeries aggregate = aggregateSeries(r, in.accountSeries);
    in.disposals = &r.disposals();
    in.events = &r.ledger().events;
    in.facts = &r.facts();
    in.profile = MeasureProfile::full;
    in.series = &aggregate;
    in.surfaces = &r.surfaces();
    PerformanceResult p = measurePerformance(in);
    benchmark::DoNotOptimize(p.returns.twr);
  }
  addCounters(state);
}

void BM_PerformanceScopeCached(benchmark::State& state) {
  const KernelResult& r = result(state);
  performance(r, MeasureProfile::full, kPortfolioScope);
  for (auto _ : state) {
    const PerformanceResult& p = performance(r, MeasureProfile::full, kPortfolioScope);
    benchmark::DoNotOptimize(&p);
  }
  addCounters(state);
}

void BM_BuildPortfolioSummary(benchmark::State& state) {
  const KernelResult& r = result(state);
  for (auto _ : state) {
    PortfolioSummary s = buildPortfolioSummary(r);
    benchmark::DoNotOptimize(s.holdings.data());
  }
  addCounters(state);
  state.counters["holdings"] = static_cast<double>(buildPortfolioSummary(r).holdings.size());
}

void BM_BuildAllocation(benchmark::State& state) {
  const KernelResult& r = result(state);
  const PortfolioSummary summary = buildPortfolioSummary(r);
  for (auto _ : state) {
    AllocationReport a = buildAllocation(r, summary);
    benchmark::DoNotOptimize(&a);
  }
  addCounters(state);
}

void BM_BuildNetWorthHistory(benchmark::State& state) {
  const KernelResult& r = result(state);
  for (auto _ : state) {
    NetWorthHistory h = buildNetWorthHistory(r);
    benchmark::DoNotOptimize(h.points.data());
  }
  addCounters(state);
}

const bool kRegistered = [] {
  for (long shape : {0L, 1L}) {
    benchmark::RegisterBenchmark("BM_PerformanceScopeFirstQuery", BM_PerformanceScopeFirstQuery)
        ->Arg(shape)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("BM_PerformanceScopeUncached", BM_PerformanceScopeUncached)
        ->Arg(shape)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PerformanceScopeCached", BM_PerformanceScopeCached)
        ->Arg(shape)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_BuildPortfolioSummary", BM_BuildPortfolioSummary)
        ->Arg(shape)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BuildAllocation", BM_BuildAllocation)->Arg(shape)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BuildNetWorthHistory", BM_BuildNetWorthHistory)
        ->Arg(shape)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace cindral::kernel::bench

BENCHMARK_MAIN();
