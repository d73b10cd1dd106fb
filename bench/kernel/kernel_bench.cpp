// Kernel stages on the generated ledger: 20 accounts, 500 assets, 200,000
// activities and 2.5 million quotes over 20 years. The argument picks the
// ledger's shape: 0 = each account trades its own 20 to 60 assets, 1 =
// every account trades every asset (see ledger_generator.h). All benchmarks
// of one shape run before those of the other.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_memory.h"
#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/normalize.h"
#include "features/portfolio/domain/kernel/projection.h"
#include "features/portfolio/domain/kernel/surfaces.h"
#include "ledger_generator.h"

namespace cindral::kernel::bench {
namespace {

// The inputs and stage results of one shape, built on first use; asking for
// the other shape frees them first.
struct Data {
  long shape = -1;
  std::unique_ptr<KernelInputs> inputs;
  std::unique_ptr<CanonicalFacts> facts;
  std::unique_ptr<CompiledLedger> ledger;
  std::unique_ptr<ResolvedSurfaces> surfaces;
};

Data& data(long shape) {
  static Data d;
  if (shape == -2) return d;  // whatever is loaded
  if (d.shape != shape) {
    d = Data{};
    d.shape = shape;
    d.inputs = std::make_unique<KernelInputs>(generateLedger(ledgerShapeFor(shape)));
  }
  return d;
}

const KernelInputs& inputs(long shape) { return *data(shape).inputs; }

const CanonicalFacts& facts(long shape) {
  Data& d = data(shape);
  if (!d.facts) d.facts = std::make_unique<CanonicalFacts>(normalizeKernelFacts(*d.inputs));
  return *d.facts;
}

const CompiledLedger& ledger(long shape) {
  const CanonicalFacts& f = facts(shape);
  Data& d = data(shape);
  if (!d.ledger) d.ledger = std::make_unique<CompiledLedger>(compileLedger(f));
  return *d.ledger;
}

const ResolvedSurfaces& surfaces(long shape) {
  const CanonicalFacts& f = facts(shape);
  Data& d = data(shape);
  if (!d.surfaces) {
    d.surfaces = std::make_unique<ResolvedSurfaces>(resolveSurfaces(f.activities, f.policy.asOf, f.fxRates, f.quotes));
  }
  return *d.surfaces;
}

void label(benchmark::State& state) { state.SetLabel(holdingsName(ledgerShapeFor(state.range(0)).holdings)); }

void BM_NormalizeKernelFacts(benchmark::State& state) {
  const KernelInputs& in = inputs(state.range(0));
  const double before = currentRssMb();
  resetPeakRss();
  for (auto _ : state) {
    CanonicalFacts f = normalizeKernelFacts(in);
    benchmark::DoNotOptimize(f.activities.data());
    state.PauseTiming();
    f = CanonicalFacts{};
    state.ResumeTiming();
  }
  label(state);
  state.counters["activities"] = static_cast<double>(in.activities.size());
  state.counters["quotes"] = static_cast<double>(in.quotes.size());
  state.counters["inputsRssMB"] = before;
  state.counters["peakRssMB"] = peakRssMb();
}

// The quotes as columns, as the reader of a whole ledger gives them.
QuoteStore quoteColumnsOf(const std::vector<KernelQuote>& quotes) {
  QuoteStore::Builder b;
  for (const KernelQuote& q : quotes) {
    AssetQuotes::Builder& block = b.blockOf(q.assetId);
    block.add(q.day.date(), q.close, block.tag(q.currency, q.source, quotePriorityFor(q.source)), q.createdAt);
  }
  return b.finish();
}

// Normalization as a full run over a database file does it: the quotes as
// columns and the inputs given up to the step (each iteration on a fresh
// copy, made outside the timing).
void BM_NormalizeKernelFactsFromColumns(benchmark::State& state) {
  const KernelInputs& in = inputs(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    KernelInputs owned;
    owned.accounts = in.accounts;
    owned.activities = in.activities;
    owned.assets = in.assets;
    owned.fxRates = in.fxRates;
    owned.policy = in.policy;
    owned.quoteColumns = quoteColumnsOf(in.quotes);
    state.ResumeTiming();
    NormalizeStep step(owned);
    step.takeQuoteColumnsFrom(owned.quoteColumns);
    step.takeActivityTextsFrom(owned.activities);
    runToEnd(step);
    CanonicalFacts f = step.takeResult();
    benchmark::DoNotOptimize(f.activities.data());
    state.PauseTiming();
    f = CanonicalFacts{};
    owned = KernelInputs{};
    state.ResumeTiming();
  }
  label(state);
}

void BM_CompileLedger(benchmark::State& state) {
  const CanonicalFacts& f = facts(state.range(0));
  for (auto _ : state) {
    CompiledLedger l = compileLedger(f);
    benchmark::DoNotOptimize(l.events.data());
    state.PauseTiming();
    l = CompiledLedger{};
    state.ResumeTiming();
  }
  label(state);
  state.counters["events"] = static_cast<double>(f.activities.size());
}

// The pairing of transfer and conversion legs alone (the first step of
// compiling).
void BM_PairLegs(benchmark::State& state) {
  const CanonicalFacts& f = facts(state.range(0));
  std::size_t pairs = 0;
  for (auto _ : state) {
    Diagnostics diagnostics;
    std::vector<TransferPair> transfers = resolveTransferPairs(f.activities, f.accounts, diagnostics);
    std::vector<TransferPair> conversions = resolveConversionPairs(f.activities, f.accounts, f.assets, diagnostics);
    pairs = transfers.size() + conversions.size();
    benchmark::DoNotOptimize(transfers.data());
    benchmark::DoNotOptimize(conversions.data());
  }
  label(state);
  state.counters["pairs"] = static_cast<double>(pairs);
}

void BM_ResolveSurfaces(benchmark::State& state) {
  const CanonicalFacts& f = facts(state.range(0));
  for (auto _ : state) {
    ResolvedSurfaces s = resolveSurfaces(f.activities, f.policy.asOf, f.fxRates, f.quotes);
    benchmark::DoNotOptimize(&s);
    state.PauseTiming();
    s = ResolvedSurfaces{};
    state.ResumeTiming();
  }
  label(state);
  state.counters["quotes"] = static_cast<double>(f.quotes.size());
  state.counters["fx"] = static_cast<double>(f.fxRates.size());
}

// The pass without snapshots (the import's validation run) and the full
// daily projection with snapshots and keyframes.
void projectBench(benchmark::State& state, bool snapshots, bool fullCopies = false) {
  const long shape = state.range(0);
  const CanonicalFacts& f = facts(shape);
  const CompiledLedger& l = ledger(shape);
  const ResolvedSurfaces& s = surfaces(shape);
  const SeedStates seeds;
  const StartDates starts;
  std::size_t snapshotCount = 0, positionDays = 0, disposals = 0, issues = 0, keyframes = 0;
  const double before = currentRssMb();
  resetPeakRss();
  for (auto _ : state) {
    ProjectStep step(f, l, {}, {}, snapshots, seeds, starts, s);
    step.applyToFullCopies(fullCopies);
    runToEnd(step);
    auto b = std::make_unique<ProjectionBundle>(step.takeResult());
    // The result outlives the call; freeing it is not part of projecting.
    state.PauseTiming();
    snapshotCount = positionDays = 0;
    for (const auto& [id, list] : b->accountSnapshots) {
      snapshotCount += list.size();
      for (const DailyAccountSnapshot& snap : list) positionDays += snap.positions().size();
    }
    keyframes = 0;
    for (const auto& [id, frames] : b->keyframes) keyframes += frames.size();
    disposals = b->disposals.size();
    issues = b->issues.size();
    benchmark::DoNotOptimize(b->accountStates.size());
    b.reset();
    state.ResumeTiming();
  }
  label(state);
  state.counters["events"] = static_cast<double>(l.events.size());
  state.counters["snapshots"] = static_cast<double>(snapshotCount);
  state.counters["positionDays"] = static_cast<double>(positionDays);
  state.counters["keyframes"] = static_cast<double>(keyframes);
  state.counters["disposals"] = static_cast<double>(disposals);
  state.counters["issues"] = static_cast<double>(issues);
  state.counters["stagesRssMB"] = before;
  state.counters["peakRssMB"] = peakRssMb();
}

void BM_ProjectLedgerWithoutSnapshots(benchmark::State& state) { projectBench(state, false); }
void BM_ProjectLedgerWithSnapshots(benchmark::State& state) { projectBench(state, true); }
// The same pass applying each event to a full copy of its account's state:
// the baseline the in-place application is measured against. It takes
// minutes, so it runs only with CINDRAL_BENCH_BASELINES=1.
void BM_ProjectLedgerWithoutSnapshotsFullCopies(benchmark::State& state) { projectBench(state, false, true); }

const bool kStagesRegistered = [] {
  const char* flag = std::getenv("CINDRAL_BENCH_BASELINES");
  const bool baselines = flag && std::string(flag) == "1";
  for (long shape : {0L, 1L}) {
    benchmark::RegisterBenchmark("BM_NormalizeKernelFacts", BM_NormalizeKernelFacts)
        ->Arg(shape)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("BM_NormalizeKernelFactsFromColumns", BM_NormalizeKernelFactsFromColumns)
        ->Arg(shape)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("BM_CompileLedger", BM_CompileLedger)
        ->Arg(shape)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("BM_PairLegs", BM_PairLegs)
        ->Arg(shape)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("BM_ResolveSurfaces", BM_ResolveSurfaces)
        ->Arg(shape)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("BM_ProjectLedgerWithoutSnapshots", BM_ProjectLedgerWithoutSnapshots)
        ->Arg(shape)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("BM_ProjectLedgerWithSnapshots", BM_ProjectLedgerWithSnapshots)
        ->Arg(shape)->Unit(benchmark::kMillisecond)->Iterations(3);
    if (baselines) {
      benchmark::RegisterBenchmark("BM_ProjectLedgerWithoutSnapshotsFullCopies",
                                   BM_ProjectLedgerWithoutSnapshotsFullCopies)
          ->Arg(shape)->Unit(benchmark::kMillisecond)->Iterations(1);
    }
  }
  return true;
}();

// Quotes and FX rates are the same in both shapes: the lookups below use
// whichever shape is loaded.
const CanonicalFacts& facts() {
  const long loaded = data(-2).shape;
  return facts(loaded >= 0 ? loaded : 0);
}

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
