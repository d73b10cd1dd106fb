#pragma once
// One account's contribution limits as the account detail page shows them,
// keyed by the account id; they keep their value until the page invalidates
// them or the repository they watch is rebuilt.

#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "features/limits/domain/contribution_limit_usage.h"

namespace cindral::limits {

// The usage of each live limit of the account, in the repository's order.
extern const FutureProviderFamily<std::vector<ContributionLimitUsage>, std::string> accountLimitUsagesProvider;

}  // namespace cindral::limits
