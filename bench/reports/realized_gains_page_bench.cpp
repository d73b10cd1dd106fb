// The realised-gains page view model over 100,000 disposals (500 assets,
// 20 accounts, ten years): from a year chip, account or grouping choice to
// the page showing the new report. Target: under 100 ms each. The report is
// recomputed from the kernel result as the real provider does; only the
// account rows come from memory instead of the database.

#include <QCoreApplication>

#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/reports/data/realized_gains_providers.h"
#include "features/reports/presentation/realized_gains_page.h"
#include "l10n/generated/app_localizations_en.h"

namespace cindral::reports {
namespace {

struct PageFixture {
  std::vector<db::AccountRecord> accounts;
  std::vector<db::AssetRecord> assets;
  std::shared_ptr<const kernel::KernelResult> result;
};

const PageFixture& pageFixture() {
  static const PageFixture f = [] {
    PageFixture out;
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
      a.name = "Asset " + std::to_string(i);
      out.assets.push_back(std::move(a));
    }
    std::mt19937 rng(11);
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
      parts.disposals.push_back(std::move(d));
    }
    out.result = std::make_shared<const kernel::KernelResult>(std::move(parts));
    return out;
  }();
  return f;
}

std::unique_ptr<ProviderContainer> pageScope() {
  const PageFixture& f = pageFixture();
  return std::make_unique<ProviderContainer>(std::vector<Override>{
      accounts::allAccountsProvider.overrideWithValue(f.accounts),
      realizedGainsProvider.overrideWith([&f](Ref ref) -> QCoro::Task<RealizedGainsReport> {
        const std::optional<int> year = ref.watch(realizedGainsYearProvider);
        const std::optional<std::string> account = ref.watch(realizedGainsAccountProvider);
        const RealizedGrouping grouping = ref.watch(realizedGainsGroupingProvider);
        std::optional<kernel::KernelTime> from;
        std::optional<kernel::KernelTime> to;
        if (year) std::tie(from, to) = realizedYearBounds(*year);
        co_return buildRealizedGains(f.accounts, f.assets, *f.result, from, to, account, grouping);
      })});
}

void settle(RealizedGainsViewModel& vm) {
  while (vm.loading() || !vm.hasReport()) QCoreApplication::processEvents();
}

// 0: year chip, 1: account, 2: grouping; each iteration flips between two
// choices so every step is a real change.
void BM_RealizedGainsPageChoice(benchmark::State& state) {
  auto scope = pageScope();
  RealizedGainsViewModel vm(*scope, {});
  auto sub = scope->listen(realizedGainsProvider, [](const auto&) {});
  settle(vm);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    switch (state.range(0)) {
      case 0:
        flip ? vm.chooseYear(2020) : vm.chooseAllYears();
        break;
      case 1:
        vm.setAccountIndex(flip ? 3 : 0);
        break;
      default:
        vm.setGroupingIndex(flip ? 2 : 1);
        break;
    }
    QCoreApplication::processEvents();
    settle(vm);
    benchmark::DoNotOptimize(vm.groups());
  }
}
BENCHMARK(BM_RealizedGainsPageChoice)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cindral::reports
