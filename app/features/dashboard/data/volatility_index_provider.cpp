/*
 * Builds the volatility index in a synchronous provider from a service and a quote grouping that
 * live in two kept-alive providers. These outlast the index, so a recompute passes the same two
 * objects again, and the cumulative metrics grouped by risk use them as well.
 */
#include "features/dashboard/data/volatility_index_provider.h"

#include "features/dashboard/data/current_day_provider.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/symbol_volatility.h"

namespace cindral::dashboard {

const Provider<std::shared_ptr<kernel::SymbolVolatilityService>> symbolVolatilityServiceProvider{
    "symbolVolatilityServiceProvider", [](Ref) { return std::make_shared<kernel::SymbolVolatilityService>(); },
    Lifetime::KeepAlive};

const Provider<std::shared_ptr<QuoteGroups>> volatilityQuoteGroupsProvider{
    "volatilityQuoteGroupsProvider", [](Ref) { return std::make_shared<QuoteGroups>(); }, Lifetime::KeepAlive};

const Provider<std::shared_ptr<const VolatilityIndex>> symbolVolatilityIndexProvider{
    "symbolVolatilityIndexProvider", [](Ref ref) -> std::shared_ptr<const VolatilityIndex> {
      const auto result = ref.watch(portfolio::kernelResultProvider);
      ref.watch(currentDayProvider);  // only to recompute at a new day
      auto service = ref.watch(symbolVolatilityServiceProvider);
      auto groups = ref.watch(volatilityQuoteGroupsProvider);
      const kernel::SharedKernelResult* current = result.valueOrNull();
      // Two cases: the provider has no value yet, or its value is a null result. Both give an
      // empty index, never a null pointer.
      if (!current || !*current) return std::make_shared<const VolatilityIndex>();
      return std::make_shared<const VolatilityIndex>(buildSymbolVolatilityIndex(**current, *service, *groups));
    }};

}  // namespace cindral::dashboard
