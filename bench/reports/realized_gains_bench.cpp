// The realised-gains report of 100,000 disposals over 500 assets and 20
// accounts across ten years, with some missing base rates. Targets: report
// and grouping under 300 ms, its CSV rows under 500 ms, and so the CSV
// text (rows and encoding, as the page saves it).

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "features/export/domain/csv_export_dataset.h"
#include "features/reports/domain/realized_gains.h"
#include "l10n/generated/app_localizations_en.h"
#include "realized_gains_fixture.h"

namespace cindral::reports {
namespace {

const bench::RealizedGainsFixture& fixture() {
  static const bench::RealizedGainsFixture f = bench::makeRealizedGainsFixture(7, true);
  return f;
}

// Argument: the grouping (asset, account, month).
void BM_RealizedGainsReport(benchmark::State& state) {
  const auto& f = fixture();
  const auto grouping = static_cast<RealizedGrouping>(state.range(0));
  for (auto _ : state) {
    auto report = buildRealizedGains(f.accounts, f.assets, f.result, std::nullopt, std::nullopt, std::nullopt,
                                     grouping);
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_RealizedGainsReport)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_RealizedGainsCsvRows(benchmark::State& state) {
  const auto& f = fixture();
  const auto report = buildRealizedGains(f.accounts, f.assets, f.result);
  for (auto _ : state) {
    auto rows = realizedGainsCsvRows(report);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_RealizedGainsCsvRows)->Unit(benchmark::kMillisecond);

void BM_RealizedGainsCsvText(benchmark::State& state) {
  const auto& f = fixture();
  const auto report = buildRealizedGains(f.accounts, f.assets, f.result);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = exporting::encodeCsvFile(realizedGainsCsvRows(report));
    bytes = text.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_RealizedGainsCsvText)->Unit(benchmark::kMillisecond);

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
