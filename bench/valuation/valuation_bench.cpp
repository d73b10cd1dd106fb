// The whole kernel run with snapshots (PortfolioKernel::compute: normalize,
// compile, surfaces, project, value) and the value stage alone on the
// generated ledger: 20 accounts, 500 assets, 200,000 activities and 2.5
// million quotes over 20 years. The argument picks the ledger's shape: 0 =
// each account trades its own 20 to 60 assets, 1 = every account trades
// every asset (see ledger_generator.h). Peak memory is the process's
// resident high-water mark during the benchmark, the inputs included.

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "bench_memory.h"
#include "runner/allocator_setup.h"
#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "features/portfolio/domain/valuation/value_portfolio.h"
#include "ledger_generator.h"

namespace cindral::kernel::bench {
namespace {

// The stages run one by one once, timed, for the value-stage benchmark.
struct Stages {
  CanonicalFacts facts;
  CompiledLedger ledger;
  ResolvedSurfaces surfaces;
  ProjectionBundle bundle;
  double normalizeMs = 0, compileMs = 0, surfacesMs = 0, projectMs = 0;
};

// The inputs of one shape, and its stages once asked for; asking for the
// other shape frees them first.
struct Data {
  long shape = -1;
  std::unique_ptr<KernelInputs> inputs;
  std::unique_ptr<Stages> stages;
};

Data& data(long shape) {
  static Data d;
  if (d.shape != shape) {
    d = Data{};
    d.shape = shape;
    d.inputs = std::make_unique<KernelInputs>(generateLedger(ledgerShapeFor(shape)));
  }
  return d;
}

const KernelInputs& inputs(long shape) { return *data(shape).inputs; }

const Stages& stages(long shape) {
  Data& d = data(shape);
  if (d.stages) return *d.stages;
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  auto r = std::make_unique<Stages>();
  auto t0 = Clock::now();
  r->facts = normalizeKernelFacts(*d.inputs);
  auto t1 = Clock::now();
  r->ledger = compileLedger(r->facts);
  auto t2 = Clock::now();
  r->surfaces = resolveSurfaces(r->facts.activities, r->facts.policy.asOf, r->facts.fxRates, r->facts.quotes);
  auto t3 = Clock::now();
  r->bundle = projectLedger(r->facts, r->ledger, {}, {}, true, {}, {}, r->surfaces);
  auto t4 = Clock::now();
  r->normalizeMs = ms(t0, t1);
  r->compileMs = ms(t1, t2);
  r->surfacesMs = ms(t2, t3);
  r->projectMs = ms(t3, t4);
  d.stages = std::move(r);
  return *d.stages;
}

void label(benchmark::State& state) { state.SetLabel(holdingsName(ledgerShapeFor(state.range(0)).holdings)); }

void BM_ComputeWithSnapshots(benchmark::State& state) {
  const KernelInputs& in = inputs(state.range(0));
  malloc_trim(0);
  const double before = currentRssMb();
  resetPeakRss();
  std::size_t days = 0;
  double resultRss = 0;
  for (auto _ : state) {
    SharedKernelResult r = PortfolioKernel::compute(in, true, {}, {}, {}, {});
    days = r->portfolioSeries().valuations.size();
    benchmark::DoNotOptimize(r.get());
    // The result outlives the call; freeing it is not part of computing.
    state.PauseTiming();
    resultRss = currentRssMb();
    r.reset();
    state.ResumeTiming();
  }
  label(state);
  state.counters["scopeDays"] = static_cast<double>(days);
  state.counters["inputsRssMB"] = before;
  state.counters["withResultRssMB"] = resultRss;
  state.counters["peakRssMB"] = peakRssMb();
  state.counters["peakOverInputs"] = before > 0 ? peakRssMb() / before : 0;
}

// The same run on inputs it consumes, as the application's worker runs it:
// the rows are let go once the facts are built. Each iteration starts from
// a fresh copy of the inputs (made outside the timing). inputsMB is what
// the copy added to the process, peakOverInputs the run's own high-water
// mark above the process without the copy, against that.
void BM_ComputeConsumingInputs(benchmark::State& state) {
  const KernelInputs& in = inputs(state.range(0));
  std::size_t days = 0;
  double inputsMb = 0;
  double runPeakMb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Freed memory kept by the allocator would hide part of the copy.
    malloc_trim(0);
    const double base = currentRssMb();
    auto copy = std::make_unique<KernelInputs>(in);
    inputsMb = currentRssMb() - base;
    resetPeakRss();
    state.ResumeTiming();
    SharedKernelResult r = PortfolioKernel::compute(std::move(*copy), true, {}, {}, {}, {});
    days = r->portfolioSeries().valuations.size();
    benchmark::DoNotOptimize(r.get());
    state.PauseTiming();
    runPeakMb = peakRssMb() - base;
    r.reset();
    copy.reset();
    state.ResumeTiming();
  }
  label(state);
  state.counters["scopeDays"] = static_cast<double>(days);
  state.counters["inputsMB"] = inputsMb;
  state.counters["runPeakMB"] = runPeakMb;
  state.counters["peakOverInputs"] = inputsMb > 0 ? runPeakMb / inputsMb : 0;
}

// The same on a thread of its own, as the application's kernel worker runs
// it: its blocks come from that thread's own allocator arena.
void BM_ComputeConsumingInputsOnThread(benchmark::State& state) {
  const KernelInputs& in = inputs(state.range(0));
  std::size_t days = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    auto copy = std::make_unique<KernelInputs>(in);
    state.ResumeTiming();
    SharedKernelResult r;
    std::thread worker([&] { r = PortfolioKernel::compute(std::move(*copy), true, {}, {}, {}, {}); });
    worker.join();
    days = r->portfolioSeries().valuations.size();
    benchmark::DoNotOptimize(r.get());
    state.PauseTiming();
    r.reset();
    copy.reset();
    state.ResumeTiming();
  }
  label(state);
  state.counters["scopeDays"] = static_cast<double>(days);
}

void BM_ValuePortfolio(benchmark::State& state) {
  const Stages& s = stages(state.range(0));
  std::size_t valuations = 0, positionDays = 0, diagnostics = 0;
  for (const auto& [id, list] : s.bundle.accountSnapshots) {
    for (const DailyAccountSnapshot& snap : list) positionDays += snap.positions().size();
  }
  const double before = currentRssMb();
  double after = 0;
  resetPeakRss();
  for (auto _ : state) {
    auto b = std::make_unique<ValueBundle>(valuePortfolio(s.facts, s.ledger, s.bundle, s.surfaces));
    valuations = b->portfolio.valuations.size();
    for (const auto& [id, series] : b->accounts) valuations += series.valuations.size();
    diagnostics = b->diagnostics->size();
    benchmark::DoNotOptimize(b->portfolio.valuations.data());
    state.PauseTiming();
    after = currentRssMb();
    b.reset();
    state.ResumeTiming();
  }
  label(state);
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

const bool kRegistered = [] {
  for (long shape : {0L, 1L}) {
    benchmark::RegisterBenchmark("BM_ComputeWithSnapshots", BM_ComputeWithSnapshots)
        ->Arg(shape)->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("BM_ComputeConsumingInputs", BM_ComputeConsumingInputs)
        ->Arg(shape)->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("BM_ComputeConsumingInputsOnThread", BM_ComputeConsumingInputsOnThread)
        ->Arg(shape)->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("BM_ValuePortfolio", BM_ValuePortfolio)
        ->Arg(shape)->Unit(benchmark::kMillisecond)->Iterations(3);
  }
  return true;
}();

}  // namespace
}  // namespace cindral::kernel::bench

// The allocator as the program sets it up for its kernel runs.
int main(int argc, char** argv) {
  cindral::runner::configureAllocator(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
