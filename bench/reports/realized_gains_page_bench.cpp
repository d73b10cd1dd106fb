// The realised-gains page view model over 100,000 disposals (500 assets,
// 20 accounts, ten years): from a year chip, account or grouping choice to
// the page showing the new report. Target: under 100 ms each. The report is
// recomputed from the kernel result as the real provider does; only the
// account rows come from memory instead of the database.

#include <QCoreApplication>

#include <memory>

#include <benchmark/benchmark.h>

#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/reports/data/realized_gains_providers.h"
#include "features/reports/presentation/realized_gains_page.h"
#include "l10n/generated/app_localizations_en.h"
#include "realized_gains_fixture.h"

namespace cindral::reports {
namespace {

const bench::RealizedGainsFixture& pageFixture() {
  static const bench::RealizedGainsFixture f = bench::makeRealizedGainsFixture(11, false);
  return f;
}

std::unique_ptr<ProviderContainer> pageScope() {
  const auto& f = pageFixture();
  return std::make_unique<ProviderContainer>(std::vector<Override>{
      accounts::allAccountsProvider.overrideWithValue(f.accounts),
      realizedGainsProvider.overrideWith([&f](Ref ref) -> QCoro::Task<RealizedGainsReport> {
        const std::optional<int> year = ref.watch(realizedGainsYearProvider);
        const std::optional<std::string> account = ref.watch(realizedGainsAccountProvider);
        const RealizedGrouping grouping = ref.watch(realizedGainsGroupingProvider);
        std::optional<kernel::KernelTime> from;
        std::optional<kernel::KernelTime> to;
        if (year) std::tie(from, to) = realizedYearBounds(*year);
        co_return buildRealizedGains(f.accounts, f.assets, f.result, from, to, account, grouping);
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
