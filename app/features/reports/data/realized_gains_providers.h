#pragma once
// The realised-gains page's choices and its report of the current kernel
// result. The choices last for the whole run once made.

#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "features/reports/domain/realized_gains.h"

namespace cindral::reports {

extern const StateProvider<RealizedGrouping> realizedGainsGroupingProvider;
// None: every account.
extern const StateProvider<std::optional<std::string>> realizedGainsAccountProvider;
// None: every year.
extern const StateProvider<std::optional<int>> realizedGainsYearProvider;
extern const FutureProvider<RealizedGainsReport> realizedGainsProvider;

}  // namespace cindral::reports
