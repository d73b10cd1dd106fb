#pragma once
// The target groups of the current targets and workspace.

#include <vector>

#include "core/providers/providers.h"
#include "features/dashboard/domain/dashboard_target_group.h"

namespace cindral::dashboard {

// Empty while the targets load or after they failed.
extern const Provider<std::vector<DashboardTargetGroup>> dashboardTargetGroupsProvider;

}  // namespace cindral::dashboard
