// Measures and analytics on the kernel result of the generated ledger: 20
// accounts, 500 assets (a few of them alternative), 200,000 activities and
// 2.5 million quotes over 20 years. Target: each first query under 100 ms.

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

const KernelResult& result() {
  static const SharedKernelResult r = [] {
    KernelInputs in = generateLedger(fullLedgerShape());
    // Some holdings valued outside the daily valuations.
    for (std::size_t i = 0; i < in.assets.size(); i += 100) in.assets[i].isAlternative = true;
    return PortfolioKernel::compute(in, true, {}, {}, {}, {});
  }();
  return *r;
}

void addCounters(benchmark::State& state) {
  state.counters["scopeDays"] = static_cast<double>(result().portfolioSeries().valuations.size());
  state.counters["accounts"] = static_cast<double>(result().accountSeries().size());
}

// The very first query on the result: aggregation, scope flows and the full
// measurement.
void BM_PerformanceScopeFirstQuery(benchmark::State& state) {
  const KernelResult& r = result();
  for (auto _ : state) {
    const PerformanceResult& p = performance(r, MeasureProfile::full, kPortfolioScope);
    benchmark::DoNotOptimize(&p);
  }
  addCounters(state);
}
BENCHMARK(BM_PerformanceScopeFirstQuery)->Unit(benchmark::kMillisecond)->Iterations(1);

// What every first query of a new key costs (the cache left aside).
void BM_PerformanceScopeUncached(benchmark::State& state) {
  const KernelResult& r = result();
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
BENCHMARK(BM_PerformanceScopeUncached)->Unit(benchmark::kMillisecond);

void BM_PerformanceScopeCached(benchmark::State& state) {
  const KernelResult& r = result();
  performance(r, MeasureProfile::full, kPortfolioScope);
  for (auto _ : state) {
    const PerformanceResult& p = performance(r, MeasureProfile::full, kPortfolioScope);
    benchmark::DoNotOptimize(&p);
  }
}
BENCHMARK(BM_PerformanceScopeCached)->Unit(benchmark::kMicrosecond);

void BM_BuildPortfolioSummary(benchmark::State& state) {
  const KernelResult& r = result();
  for (auto _ : state) {
    PortfolioSummary s = buildPortfolioSummary(r);
    benchmark::DoNotOptimize(s.holdings.data());
  }
  state.counters["holdings"] = static_cast<double>(buildPortfolioSummary(r).holdings.size());
}
BENCHMARK(BM_BuildPortfolioSummary)->Unit(benchmark::kMillisecond);

void BM_BuildAllocation(benchmark::State& state) {
  const KernelResult& r = result();
  const PortfolioSummary summary = buildPortfolioSummary(r);
  for (auto _ : state) {
    AllocationReport a = buildAllocation(r, summary);
    benchmark::DoNotOptimize(&a);
  }
}
BENCHMARK(BM_BuildAllocation)->Unit(benchmark::kMillisecond);

void BM_BuildNetWorthHistory(benchmark::State& state) {
  const KernelResult& r = result();
  for (auto _ : state) {
    NetWorthHistory h = buildNetWorthHistory(r);
    benchmark::DoNotOptimize(h.points.data());
  }
  addCounters(state);
}
BENCHMARK(BM_BuildNetWorthHistory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cindral::kernel::bench

BENCHMARK_MAIN();
