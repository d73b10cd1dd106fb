/*
 * Combines the stored widget targets with the workspace into target groups, and does so again when
 * either of them changes.
 */
#include "features/dashboard/data/widget_target_group_provider.h"

#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/data/widget_target_repository.h"

namespace cindral::dashboard {

const Provider<std::vector<DashboardTargetGroup>> dashboardTargetGroupsProvider{
    "dashboardTargetGroupsProvider",
    [](Ref ref) {
      const auto& targets = ref.watch(widgetTargetsProvider);
      const auto& state = ref.watch(dashboardWorkspaceProvider);
      // Loading and error are tested before the value, so a value such a state may still carry
      // counts as none.
      const auto* live = targets.isLoading() || targets.hasError() ? nullptr : targets.valueOrNull();
      return live ? buildDashboardTargetGroups(*live, state.workspace) : std::vector<DashboardTargetGroup>{};
    },
    Lifetime::KeepAlive};

}  // namespace cindral::dashboard
