// Kernel stages on the full generated ledger: 20 accounts, 500 assets,
// 200,000 activities and 2.5 million quotes over 20 years.

#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/normalize.h"
#include "features/portfolio/domain/kernel/projection.h"
#include "features/portfolio/domain/kernel/surfaces.h"
#include "ledger_generator.h"

namespace cindral::kernel::bench {
namespace {

const KernelInputs& inputs() {
  static const KernelInputs in = generateLedger(fullLedgerShape());
  return in;
}

const CanonicalFacts& facts() {
  static const CanonicalFacts f = normalizeKernelFacts(inputs());
  return f;
}

void BM_NormalizeKernelFacts(benchmark::State& state) {
  const KernelInputs& in = inputs();
  for (auto _ : state) {
    CanonicalFacts f = normalizeKernelFacts(in);
    benchmark::DoNotOptimize(f.activities.data());
  }
  state.counters["activities"] = static_cast<double>(in.activities.size());
  state.counters["quotes"] = static_cast<double>(in.quotes.size());
}
BENCHMARK(BM_NormalizeKernelFacts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CompileLedger(benchmark::State& state) {
  const CanonicalFacts& f = facts();
  for (auto _ : state) {
    CompiledLedger l = compileLedger(f);
    benchmark::DoNotOptimize(l.events.data());
  }
  state.counters["events"] = static_cast<double>(f.activities.size());
}
BENCHMARK(BM_CompileLedger)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ResolveSurfaces(benchmark::State& state) {
  const CanonicalFacts& f = facts();
  for (auto _ : state) {
    ResolvedSurfaces s = resolveSurfaces(f.activities, f.policy.asOf, f.fxRates, f.quotes);
    benchmark::DoNotOptimize(&s);
  }
  state.counters["quotes"] = static_cast<double>(f.quotes.size());
  state.counters["fx"] = static_cast<double>(f.fxRates.size());
}
BENCHMARK(BM_ResolveSurfaces)->Unit(benchmark::kMillisecond)->Iterations(5);

const CompiledLedger& ledger() {
  static const CompiledLedger l = compileLedger(facts());
  return l;
}

const ResolvedSurfaces& surfaces() {
  static const ResolvedSurfaces s = [] {
    const CanonicalFacts& f = facts();
    ResolvedSurfaces r = resolveSurfaces(f.activities, f.policy.asOf, f.fxRates, f.quotes);
    return r;
  }();
  return s;
}

long peakRssKb() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The pass without snapshots (the import's validation run) and the full
// daily projection with snapshots and keyframes.
void projectBench(benchmark::State& state, bool snapshots, bool fullCopies = false) {
  const CanonicalFacts& f = facts();
  const CompiledLedger& l = ledger();
  const ResolvedSurfaces& s = surfaces();
  const SeedStates seeds;
  const StartDates starts;
  std::size_t snapshotCount = 0, disposals = 0, issues = 0, keyframes = 0;
  for (auto _ : state) {
    ProjectStep step(f, l, {}, {}, snapshots, seeds, starts, s);
    step.applyToFullCopies(fullCopies);
    runToEnd(step);
    auto b = std::make_unique<ProjectionBundle>(step.takeResult());
    // The result outlives the call; freeing it is not part of projecting.
    state.PauseTiming();
    snapshotCount = 0;
    for (const auto& [id, list] : b->accountSnapshots) snapshotCount += list.size();
    keyframes = 0;
    for (const auto& [id, frames] : b->keyframes) keyframes += frames.size();
    disposals = b->disposals.size();
    issues = b->issues.size();
    benchmark::DoNotOptimize(b->accountStates.size());
    b.reset();
    state.ResumeTiming();
  }
  state.counters["events"] = static_cast<double>(l.events.size());
  state.counters["snapshots"] = static_cast<double>(snapshotCount);
  state.counters["keyframes"] = static_cast<double>(keyframes);
  state.counters["disposals"] = static_cast<double>(disposals);
  state.counters["issues"] = static_cast<double>(issues);
  state.counters["peakRssMB"] = static_cast<double>(peakRssKb()) / 1024.0;
}

void BM_ProjectLedgerWithoutSnapshots(benchmark::State& state) { projectBench(state, false); }
BENCHMARK(BM_ProjectLedgerWithoutSnapshots)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProjectLedgerWithSnapshots(benchmark::State& state) { projectBench(state, true); }
BENCHMARK(BM_ProjectLedgerWithSnapshots)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same pass applying each event to a full copy of its account's state:
// the baseline the in-place application is measured against. It takes
// minutes, so it runs only with CINDRAL_BENCH_BASELINES=1.
void BM_ProjectLedgerWithoutSnapshotsFullCopies(benchmark::State& state) { projectBench(state, false, true); }
const bool kBaselineRegistered = [] {
  const char* flag = std::getenv("CINDRAL_BENCH_BASELINES");
  if (flag && std::string(flag) == "1") {
    benchmark::RegisterBenchmark("BM_ProjectLedgerWithoutSnapshotsFullCopies", BM_ProjectLedgerWithoutSnapshotsFullCopies)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  return true;
}();

// Day-by-day conversions as the valuation asks them: every pair of account
// currencies (and pence) over one year of days.
const std::vector<std::pair<std::string, std::string>>& pairs() {
  static const std::vector<std::pair<std::string, std::string>> p = [] {
    const char* codes[] = {"USD", "CNY", "EUR", "GBP", "HKD", "JPY", "GBp"};
    std::vector<std::pair<std::string, std::string>> out;
    for (const char* a : codes) {
      for (const char* b : codes) {
        if (std::string(a) != b) out.emplace_back(a, b);
      }
    }
    return out;
  }();
  return p;
}

constexpr int kDays = 365;

void BM_FxRateCold(benchmark::State& state) {
  const CanonicalFacts& f = facts();
  std::int64_t lookups = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FxSurface fx = FxSurface::fromObservations(f.fxRates);
    state.ResumeTiming();
    const KernelDate start = f.policy.asOf.plusDays(-kDays);
    for (int i = 0; i < kDays; ++i) {
      for (const auto& [from, to] : pairs()) {
        benchmark::DoNotOptimize(fx.rate(from, to, start.plusDays(i)));
        ++lookups;
      }
    }
  }
  state.SetItemsProcessed(lookups);
}
BENCHMARK(BM_FxRateCold)->Unit(benchmark::kMillisecond);

void BM_FxRateWarm(benchmark::State& state) {
  const CanonicalFacts& f = facts();
  FxSurface fx = FxSurface::fromObservations(f.fxRates);
  const KernelDate start = f.policy.asOf.plusDays(-kDays);
  for (int i = 0; i < kDays; ++i) {
    for (const auto& [from, to] : pairs()) benchmark::DoNotOptimize(fx.rate(from, to, start.plusDays(i)));
  }
  std::int64_t lookups = 0;
  for (auto _ : state) {
    for (int i = 0; i < kDays; ++i) {
      for (const auto& [from, to] : pairs()) {
        benchmark::DoNotOptimize(fx.rate(from, to, start.plusDays(i)));
        ++lookups;
      }
    }
  }
  state.SetItemsProcessed(lookups);
}
BENCHMARK(BM_FxRateWarm)->Unit(benchmark::kMillisecond);

// A monotone walk over one asset's quotes with a cursor, as the daily
// valuation does, against a binary search per day.
void BM_QuoteCursorWalk(benchmark::State& state) {
  const CanonicalFacts& f = facts();
  static const QuoteSurface surface = QuoteSurface::fromObservations(f.quotes);
  const int asset = surface.assetIndex(f.assets.begin()->first);
  const KernelDate start = f.policy.asOf.plusDays(-7300);
  for (auto _ : state) {
    QuoteSurface::Cursor c = surface.cursor(asset);
    for (KernelDate d = start; d <= f.policy.asOf; d = d.next()) benchmark::DoNotOptimize(c.latestOnOrBefore(d));
  }
  state.SetItemsProcessed(state.iterations() * 7301);
}
BENCHMARK(BM_QuoteCursorWalk);

void BM_QuoteSearchWalk(benchmark::State& state) {
  const CanonicalFacts& f = facts();
  static const QuoteSurface surface = QuoteSurface::fromObservations(f.quotes);
  const int asset = surface.assetIndex(f.assets.begin()->first);
  const KernelDate start = f.policy.asOf.plusDays(-7300);
  for (auto _ : state) {
    for (KernelDate d = start; d <= f.policy.asOf; d = d.next()) {
      benchmark::DoNotOptimize(surface.latestOnOrBefore(asset, d));
    }
  }
  state.SetItemsProcessed(state.iterations() * 7301);
}
BENCHMARK(BM_QuoteSearchWalk);

}  // namespace
}  // namespace cindral::kernel::bench

BENCHMARK_MAIN();
