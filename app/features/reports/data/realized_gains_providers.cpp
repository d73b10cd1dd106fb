/*
 * Combines the page's three choices with the kernel result, the assets and the accounts into one
 * realised-gains report. The choices are kept-alive state, while the report is recomputed from
 * whatever realizedGainsProvider watches. It waits for the kernel result and the assets to be
 * ready before it builds anything.
 */
#include "features/reports/data/realized_gains_providers.h"

#include <tuple>

#include "features/accounts/data/account_repository.h"
#include "features/assets/data/asset_repository.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/data/provider_wait.h"

namespace cindral::reports {

const StateProvider<RealizedGrouping> realizedGainsGroupingProvider{
    "realizedGainsGroupingProvider", [](Ref) { return RealizedGrouping::asset; }, Lifetime::KeepAlive};
const StateProvider<std::optional<std::string>> realizedGainsAccountProvider{
    "realizedGainsAccountProvider", [](Ref) { return std::optional<std::string>(); }, Lifetime::KeepAlive};
const StateProvider<std::optional<int>> realizedGainsYearProvider{
    "realizedGainsYearProvider", [](Ref) { return std::optional<int>(); }, Lifetime::KeepAlive};

const FutureProvider<RealizedGainsReport> realizedGainsProvider{
    "realizedGainsProvider", [](Ref ref) -> QCoro::Task<RealizedGainsReport> {
      // Every dependency is watched before the first co_await, so a change made during the waits
      // below is already tracked.
      ref.watch(portfolio::kernelResultProvider);
      ref.watch(assets::assetsProvider);
      std::shared_ptr<accounts::AccountRepository> repository = ref.watch(accounts::accountRepositoryProvider);
      const std::optional<int> year = ref.watch(realizedGainsYearProvider);
      const std::optional<std::string> accountId = ref.watch(realizedGainsAccountProvider);
      const RealizedGrouping grouping = ref.watch(realizedGainsGroupingProvider);
      // Held as a shared result, because the report's rows point into its disposals and the report
      // must keep it alive.
      const kernel::SharedKernelResult result = *co_await portfolio::ready(ref, portfolio::kernelResultProvider);
      const auto assetRows = co_await portfolio::ready(ref, assets::assetsProvider);
      const std::vector<db::AccountRecord> accountRows = co_await repository->getAll();
      std::optional<kernel::KernelTime> from;
      std::optional<kernel::KernelTime> to;
      // For 2024 the bounds run from 1 January 00:00 to 31 December 23:59:59 local time. Without a
      // year both stay empty and no disposal is dropped by date.
      if (year) std::tie(from, to) = realizedYearBounds(*year);
      co_return buildRealizedGains(accountRows, *assetRows, result, from, to, accountId, grouping);
    }};

}  // namespace cindral::reports
