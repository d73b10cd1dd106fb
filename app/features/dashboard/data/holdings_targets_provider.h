#pragma once
// The holding targets of one logical id, kept for the run once read.

#include <string>

#include "core/providers/providers.h"
#include "features/dashboard/domain/holding_targets.h"

namespace cindral::dashboard {

// Empty while the targets are loading or failed to load.
extern const ProviderFamily<HoldingTargets, std::string> holdingsTargetsProvider;

}  // namespace cindral::dashboard
