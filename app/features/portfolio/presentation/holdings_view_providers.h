#pragma once
// The portfolio page's view choices: kept for the whole run (so they
// survive leaving the page), never stored.

#include <optional>
#include <string>

#include "core/providers/providers.h"

namespace cindral::portfolio {

// The sort drop-down lists them in this order.
enum class HoldingsSort { marketValue, unrealized, dayChange, symbol };
// The page's own grouping (the holdings widgets have theirs).
enum class HoldingsGrouping { account, assetType, sector, country };

extern const StateProvider<std::string> holdingsSearchProvider;
// An instrument-type storage key; none lists every type.
extern const StateProvider<std::optional<std::string>> holdingsTypeFilterProvider;
// An account id; none lists every account.
extern const StateProvider<std::optional<std::string>> holdingsAccountFilterProvider;
extern const StateProvider<bool> holdingsOnlyOpenProvider;
extern const StateProvider<HoldingsGrouping> holdingsGroupingProvider;
extern const StateProvider<HoldingsSort> holdingsSortProvider;
extern const StateProvider<bool> holdingsSortAscendingProvider;

}  // namespace cindral::portfolio
