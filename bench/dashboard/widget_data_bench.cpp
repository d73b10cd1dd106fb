// The holdings widgets' data on the kernel result of the generated ledger
// (20 accounts, 500 held assets, 200,000 activities, 2.5 million quotes over
// 20 years; argument 0 = each account trades its own assets, 1 = every
// account every asset). Targets: each volatility index under 200 ms, each
// holdings or weight metrics request over all accounts under 50 ms.
//
// "First" pays the analysis of every held asset's quotes (a new kernel
// result with new quotes, or a new day); the others show a new kernel
// result over the same quotes, as after an edit of the ledger, where the
// analyses and the per-asset cache are reused.
// "ThroughSharedSummary" measures the providers' path with the result's
// summary memo.

#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>

#include "features/dashboard/domain/holdings_metrics.h"
#include "features/dashboard/domain/holdings_weight_metrics.h"
#include "features/dashboard/domain/volatility_index.h"
#include "features/portfolio/domain/kernel/account_state.h"
#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "features/portfolio/domain/portfolio_summary_cache.h"
#include "features/portfolio/domain/symbol_volatility.h"
#include "ledger_generator.h"

namespace cindral::dashboard {
namespace {

using kernel::bench::holdingsName;
using kernel::bench::ledgerShapeFor;

// CINDRAL_BENCH_ACTIVITIES and CINDRAL_BENCH_QUOTE_DAYS make the ledger
// smaller (for a run under callgrind).
kernel::bench::LedgerShape shapeOf(long argument) {
  kernel::bench::LedgerShape shape = ledgerShapeFor(argument);
  if (const char* n = std::getenv("CINDRAL_BENCH_ACTIVITIES")) shape.activities = std::atoi(n);
  if (const char* n = std::getenv("CINDRAL_BENCH_QUOTE_DAYS")) shape.quoteDaysPerAsset = std::atoi(n);
  return shape;
}

kernel::SharedKernelResult result(long shape) {
  static long loaded = -1;
  static kernel::SharedKernelResult r;
  if (loaded != shape) {
    r.reset();
    r = kernel::PortfolioKernel::compute(kernel::bench::generateLedger(shapeOf(shape)), true, {}, {}, {}, {});
    loaded = shape;
  }
  return r;
}

void label(benchmark::State& state, std::size_t rows) {
  state.SetLabel(holdingsName(ledgerShapeFor(state.range(0)).holdings));
  state.counters["rows"] = static_cast<double>(rows);
}

// Equal currencies at 1, every other pair at 1.1 (the display conversion
// runs without a rate table behind it).
const RateLookup& rates() {
  static const RateLookup lookup = [](std::string_view from, std::string_view to, QDate) -> std::optional<Decimal> {
    return from == to ? Decimal(1) : Decimal::parse("1.1");
  };
  return lookup;
}

template <class Build>
void runIndex(benchmark::State& state, bool warm, Build build) {
  const auto r = result(state.range(0));
  std::size_t rows = 0;
  kernel::SymbolVolatilityService service;
  QuoteGroups groups;
  if (warm) rows = build(*r, service, groups).size();
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      service = kernel::SymbolVolatilityService();
      groups = QuoteGroups();
      state.ResumeTiming();
    }
    const VolatilityIndex index = build(*r, service, groups);
    rows = index.size();
    benchmark::DoNotOptimize(rows);
  }
  label(state, rows);
}

VolatilityIndex symbolIndex(const kernel::KernelResult& r, kernel::SymbolVolatilityService& s, QuoteGroups& g) {
  return buildSymbolVolatilityIndex(r, s, g);
}
VolatilityIndex cumulativeIndex(const kernel::KernelResult& r, kernel::SymbolVolatilityService& s, QuoteGroups& g) {
  return buildCumulativePnlVolatilityIndex(std::nullopt, r, s, g);
}

void BM_SymbolVolatilityIndexFirst(benchmark::State& state) { runIndex(state, false, symbolIndex); }
void BM_SymbolVolatilityIndex(benchmark::State& state) { runIndex(state, true, symbolIndex); }
void BM_CumulativeVolatilityIndexFirst(benchmark::State& state) { runIndex(state, false, cumulativeIndex); }
void BM_CumulativeVolatilityIndex(benchmark::State& state) { runIndex(state, true, cumulativeIndex); }

// Argument 2: 0 = the base currency, 1 = another display currency.
void BM_HoldingsMetricsAllAccounts(benchmark::State& state) {
  const auto r = result(state.range(0));
  const std::optional<std::string> display =
      state.range(1) == 0 ? std::nullopt : std::optional<std::string>("EUR");
  std::size_t rows = 0;
  for (auto _ : state) {
    const HoldingsMetrics metrics = buildHoldingsMetrics(std::nullopt, display, rates(), *r);
    rows = metrics.items.size();
    benchmark::DoNotOptimize(rows);
  }
  label(state, rows);
  // What the summary walks.
  std::size_t lots = 0;
  std::size_t positions = 0;
  for (const auto& [id, s] : r->accountStates()) {
    for (std::size_t i = 0; i < s.positionCount(); ++i) {
      ++positions;
      lots += s.positionAt(i).lots.size();
    }
  }
  state.counters["disposals"] = static_cast<double>(r->disposals().size());
  state.counters["lots"] = static_cast<double>(lots);
  state.counters["positions"] = static_cast<double>(positions);
}

// Argument 2: the grouping (asset, account, risk).
void BM_HoldingsWeightMetricsAllAccounts(benchmark::State& state) {
  const auto r = result(state.range(0));
  kernel::SymbolVolatilityService service;
  QuoteGroups groups;
  const VolatilityIndex index = buildSymbolVolatilityIndex(*r, service, groups);
  HoldingsWeightRequest request;
  request.grouping = static_cast<HoldingsWeightGrouping>(state.range(1));
  request.cashMode = HoldingsWeightCashMode::include;
  std::size_t rows = 0;
  for (auto _ : state) {
    const HoldingsWeightMetrics metrics = buildHoldingsWeightMetrics(rates(), request, *r, index);
    rows = metrics.slices.size();
    benchmark::DoNotOptimize(rows);
  }
  label(state, rows);
}

// The providers' path: the summary memo of the result is shared by every
// widget, so only the first request after a new result builds the summary.
// Argument 2: 0 = the first request (a fresh memo), 1 = a later one.
void BM_HoldingsMetricsThroughSharedSummary(benchmark::State& state) {
  const auto r = result(state.range(0));
  auto cache = std::make_unique<kernel::PortfolioSummaryCache>(r);
  if (state.range(1) == 1) cache->summary(std::nullopt);
  std::size_t rows = 0;
  for (auto _ : state) {
    if (state.range(1) == 0) {
      state.PauseTiming();
      cache = std::make_unique<kernel::PortfolioSummaryCache>(r);
      state.ResumeTiming();
    }
    const HoldingsMetrics metrics = buildHoldingsMetrics(std::nullopt, std::nullopt, rates(), *r, cache.get());
    rows = metrics.items.size();
    benchmark::DoNotOptimize(rows);
  }
  label(state, rows);
}

void BM_HoldingsWeightMetricsThroughSharedSummary(benchmark::State& state) {
  const auto r = result(state.range(0));
  kernel::PortfolioSummaryCache cache(r);
  cache.summary(std::nullopt);
  HoldingsWeightRequest request;
  request.cashMode = HoldingsWeightCashMode::include;
  std::size_t rows = 0;
  for (auto _ : state) {
    const HoldingsWeightMetrics metrics = buildHoldingsWeightMetrics(rates(), request, *r, VolatilityIndex(), &cache);
    rows = metrics.slices.size();
    benchmark::DoNotOptimize(rows);
  }
  label(state, rows);
}

BENCHMARK(BM_SymbolVolatilityIndexFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SymbolVolatilityIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CumulativeVolatilityIndexFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CumulativeVolatilityIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoldingsMetricsAllAccounts)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoldingsMetricsThroughSharedSummary)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoldingsWeightMetricsThroughSharedSummary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoldingsWeightMetricsAllAccounts)
    ->ArgsProduct({{0, 1},
                   {static_cast<long>(HoldingsWeightGrouping::asset), static_cast<long>(HoldingsWeightGrouping::account),
                    static_cast<long>(HoldingsWeightGrouping::risk)}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cindral::dashboard
BENCHMARK_MAIN();
