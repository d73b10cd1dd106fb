#pragma once
// The volatility index of the current kernel result, recomputed with every
// new result and every new local day.

#include <memory>

#include "core/providers/providers.h"
#include "features/dashboard/domain/volatility_index.h"

namespace cindral::kernel {
class SymbolVolatilityService;
}

namespace cindral::dashboard {

// The one service (its per-asset cache lives for the container) and the
// quote grouping shared by the indexes.
extern const Provider<std::shared_ptr<kernel::SymbolVolatilityService>> symbolVolatilityServiceProvider;
extern const Provider<std::shared_ptr<QuoteGroups>> volatilityQuoteGroupsProvider;
// Empty before the first kernel result.
extern const Provider<std::shared_ptr<const VolatilityIndex>> symbolVolatilityIndexProvider;

}  // namespace cindral::dashboard
