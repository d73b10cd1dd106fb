// The realised-gains report of 100,000 disposals over 500 assets and 20
// accounts across ten years, with some missing base rates. Targets: report
// and grouping under 300 ms, its CSV rows under 500 ms.

#include <memory>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "l10n/generated/app_localizations_en.h"

#include "features/reports/domain/realized_gains.h"
#include "realized_gains_ledger.h"

namespace cindral::reports {
namespace {

using Fixture = bench::RealizedGainsLedger;
const Fixture& fixture() { return bench::realizedGainsLedger(); }

void BM_RealizedGainsReport(benchmark::State& state) {
  const Fixture& f = fixture();
  const auto grouping = static_cast<RealizedGrouping>(state.range(0));
  for (auto _ : state) {
    auto report = buildRealizedGains(f.accounts, f.assets, *f.result, std::nullopt, std::nullopt, std::nullopt,
                                     grouping);
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_RealizedGainsReport)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_RealizedGainsCsvRows(benchmark::State& state) {
  const Fixture& f = fixture();
  const auto report = buildRealizedGains(f.accounts, f.assets, *f.result);
  for (auto _ : state) {
    auto rows = realizedGainsCsvRows(report);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_RealizedGainsCsvRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cindral::reports

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  cindral::AppLocalizations::install(std::make_shared<cindral::AppLocalizationsEn>());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
