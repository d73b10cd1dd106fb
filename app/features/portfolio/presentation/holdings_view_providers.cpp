/*
 * Sets the starting state of the holdings list: no search or filters, open positions only, grouped
 * by account, largest market value first.
 */
#include "features/portfolio/presentation/holdings_view_providers.h"

namespace cindral::portfolio {

const StateProvider<std::string> holdingsSearchProvider{"holdingsSearchProvider", [](Ref) { return std::string(); },
                                                         Lifetime::KeepAlive};
// An empty optional means no filter; an empty string would be a type to match, and listHoldings
// would then compare against it.
const StateProvider<std::optional<std::string>> holdingsTypeFilterProvider{
    "holdingsTypeFilterProvider", [](Ref) { return std::optional<std::string>(); }, Lifetime::KeepAlive};
const StateProvider<std::optional<std::string>> holdingsAccountFilterProvider{
    "holdingsAccountFilterProvider", [](Ref) { return std::optional<std::string>(); }, Lifetime::KeepAlive};
// Starts on, so positions with a zero or negative quantity stay hidden until the user asks for
// them.
const StateProvider<bool> holdingsOnlyOpenProvider{"holdingsOnlyOpenProvider", [](Ref) { return true; },
                                                   Lifetime::KeepAlive};
const StateProvider<HoldingsGrouping> holdingsGroupingProvider{
    "holdingsGroupingProvider", [](Ref) { return HoldingsGrouping::account; }, Lifetime::KeepAlive};
const StateProvider<HoldingsSort> holdingsSortProvider{"holdingsSortProvider",
                                                       [](Ref) { return HoldingsSort::marketValue; },
                                                       Lifetime::KeepAlive};
// Goes together with the default sort: descending puts the largest market value at the top.
const StateProvider<bool> holdingsSortAscendingProvider{"holdingsSortAscendingProvider", [](Ref) { return false; },
                                                        Lifetime::KeepAlive};

}  // namespace cindral::portfolio
