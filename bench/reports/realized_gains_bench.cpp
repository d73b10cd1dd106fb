// The realised-gains report of 100,000 disposals over 500 assets and 20
// accounts across ten years, with some missing base rates. Targets: report
// and grouping under 300 ms, its CSV rows under 500 ms.

#include <memory>
#include <random>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "l10n/generated/app_localizations_en.h"

#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/reports/domain/realized_gains.h"

namespace cindral::reports {
namespace {

struct Fixture {
  std::vector<db::AccountRecord> accounts;
  std::vector<db::AssetRecord> assets;
  std::unique_ptr<kernel::KernelResult> result;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture out;
    for (int i = 0; i < 20; ++i) {
      db::AccountRecord a;
      a.id = "acc" + std::to_string(i);
      a.name = "Account " + std::to_string(i);
      out.accounts.push_back(std::move(a));
    }
    for (int i = 0; i < 500; ++i) {
      db::AssetRecord a;
      a.id = "asset" + std::to_string(i);
      a.symbol = "SYM" + std::to_string(i);
      a.name = "Asset, number " + std::to_string(i);
      out.assets.push_back(std::move(a));
    }
    std::mt19937 rng(7);
    kernel::KernelResult::Parts parts;
    parts.facts.policy.baseCurrency = "EUR";
    parts.disposals.reserve(100'000);
    const auto start = kernel::KernelDate::fromCivil(2015, 1, 1);
    for (int i = 0; i < 100'000; ++i) {
      kernel::LotDisposal d;
      d.id = "d" + std::to_string(i);
      d.accountId = "acc" + std::to_string(rng() % 20);
      d.assetId = "asset" + std::to_string(rng() % 500);
      d.date = start.plusDays(static_cast<std::int32_t>(rng() % 3650));
      d.quantity = Decimal::fromScaled(rng() % 100'000 + 1, 3);
      d.costBasis = Decimal::fromScaled(rng() % 10'000'000, 2);
      d.proceeds = Decimal::fromScaled(rng() % 10'000'000, 2);
      d.realized = d.proceeds - d.costBasis;
      d.costBasisBase = d.costBasis;
      d.proceedsBase = d.proceeds;
      d.realizedBase = d.realized;
      d.currency = i % 3 == 0 ? "USD" : "EUR";
      d.baseCurrency = "EUR";
      d.proceedsBaseKnown = rng() % 50 != 0;
      parts.disposals.push_back(std::move(d));
    }
    out.result = std::make_unique<kernel::KernelResult>(std::move(parts));
    return out;
  }();
  return f;
}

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
