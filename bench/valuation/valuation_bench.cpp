// The whole kernel run with snapshots and the value stage alone on the full
// generated ledger: 20 accounts, 500 assets, 200,000 activities and 2.5
// million quotes over 20 years. Peak memory is the process's resident
// high-water mark.

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "features/portfolio/domain/valuation/value_portfolio.h"
#include "ledger_generator.h"

namespace cindral::kernel::bench {
namespace {

double peakRssMb() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double currentRssMb() {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    long size = 0;
    if (std::fscanf(f, "%ld %ld", &size, &pages) != 2) pages = 0;
    std::fclose(f);
  }
  return static_cast<double>(pages) * 4096.0 / (1024.0 * 1024.0);
}

const KernelInputs& inputs() {
  static const KernelInputs in = generateLedger(fullLedgerShape());
  return in;
}

// The stages run one by one once, timed, for the value-stage benchmark.
struct Stages {
  CanonicalFacts facts;
  CompiledLedger ledger;
  ResolvedSurfaces surfaces;
  ProjectionBundle bundle;
  double normalizeMs = 0, compileMs = 0, surfacesMs = 0, projectMs = 0;
};

const Stages& stages() {
  static const Stages s = [] {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double, std::milli>(b - a).count();
    };
    Stages r;
    auto t0 = Clock::now();
    r.facts = normalizeKernelFacts(inputs());
    auto t1 = Clock::now();
    r.ledger = compileLedger(r.facts);
    auto t2 = Clock::now();
    r.surfaces = resolveSurfaces(r.facts.activities, r.facts.policy.asOf, r.facts.fxRates, r.facts.quotes);
    auto t3 = Clock::now();
    r.bundle = projectLedger(r.facts, r.ledger, {}, {}, true, {}, {}, r.surfaces);
    auto t4 = Clock::now();
    r.normalizeMs = ms(t0, t1);
    r.compileMs = ms(t1, t2);
    r.surfacesMs = ms(t2, t3);
    r.projectMs = ms(t3, t4);
    return r;
  }();
  return s;
}

void BM_ComputeWithSnapshots(benchmark::State& state) {
  const KernelInputs& in = inputs();
  const double before = currentRssMb();
  std::size_t days = 0;
  double resultRss = 0;
  for (auto _ : state) {
    SharedKernelResult r = PortfolioKernel::compute(in, true, {}, {}, {}, {});
    days = r->portfolioSeries().valuations.size();
    resultRss = currentRssMb();
    benchmark::DoNotOptimize(r.get());
  }
  state.counters["scopeDays"] = static_cast<double>(days);
  state.counters["inputsRssMB"] = before;
  state.counters["withResultRssMB"] = resultRss;
  state.counters["peakRssMB"] = peakRssMb();
}
BENCHMARK(BM_ComputeWithSnapshots)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ValuePortfolio(benchmark::State& state) {
  const Stages& s = stages();
  std::size_t valuations = 0, positionDays = 0, diagnostics = 0;
  for (const auto& [id, list] : s.bundle.accountSnapshots) {
    for (const DailyAccountSnapshot& snap : list) positionDays += snap.positions().size();
  }
  const double before = currentRssMb();
  double after = 0;
  for (auto _ : state) {
    ValueBundle b = valuePortfolio(s.facts, s.ledger, s.bundle, s.surfaces);
    valuations = b.portfolio.valuations.size();
    for (const auto& [id, series] : b.accounts) valuations += series.valuations.size();
    diagnostics = b.diagnostics->size();
    after = currentRssMb();
    benchmark::DoNotOptimize(b.portfolio.valuations.data());
  }
  state.counters["valuations"] = static_cast<double>(valuations);
  state.counters["positionDays"] = static_cast<double>(positionDays);
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  state.counters["bundleRssMB"] = after - before;
  state.counters["normalizeMs"] = s.normalizeMs;
  state.counters["compileMs"] = s.compileMs;
  state.counters["surfacesMs"] = s.surfacesMs;
  state.counters["projectMs"] = s.projectMs;
  state.counters["peakRssMB"] = peakRssMb();
}
BENCHMARK(BM_ValuePortfolio)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace cindral::kernel::bench

BENCHMARK_MAIN();
