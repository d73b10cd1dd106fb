#pragma once
// The holding targets and the weight targets of one logical id, kept for
// the run once read.

#include <string>

#include "core/providers/providers.h"
#include "features/dashboard/domain/holding_targets.h"
#include "features/dashboard/domain/holdings_weight.h"

namespace cindral::dashboard {

// Empty while the targets are loading or failed to load.
extern const ProviderFamily<HoldingTargets, std::string> holdingsTargetsProvider;
// Slice id to target weight for one logical id; empty likewise.
extern const ProviderFamily<std::map<std::string, Decimal>, std::string> holdingsWeightTargetsProvider;

}  // namespace cindral::dashboard
