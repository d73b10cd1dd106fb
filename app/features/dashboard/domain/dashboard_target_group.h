#pragma once
// Target groups with their live targets and the placed widgets that use them,
// for the target groups page and the holdings editors' group picker.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database/tables/widget_target_records.h"
#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/widget_target_group.h"

namespace cindral::dashboard {

struct WidgetTargetGroupUsage {
  std::string tabId;
  DashboardOrientation orientation = DashboardOrientation::portrait;
  DashboardWidgetInstance instance;
};

struct DashboardTargetGroup {
  std::string id;
  WidgetTargetGroupSpec spec;
  std::vector<db::WidgetTargetRecord> targets;  // by subject key, then target key
  std::vector<WidgetTargetGroupUsage> usages;   // portrait before landscape within a tab

  // The latest change among the targets; the epoch without targets.
  db::UnixTime updatedAt() const;
  // For holdings_weight the grouping must match too.
  bool matches(std::optional<HoldingsWeightGrouping> grouping, std::string_view kind) const;
};

// What the target groups page lists: groups of this kind (and grouping).
struct WidgetTargetGroupFilter {
  std::string kind;
  std::optional<HoldingsWeightGrouping> grouping;
  std::optional<std::string> logicalId;  // the group chosen in the editor
};

// Only ids that parse as group ids and hold live targets; the group whose
// target changed last first, then by id.
std::vector<DashboardTargetGroup> buildDashboardTargetGroups(const std::vector<db::WidgetTargetRecord>& targets,
                                                             const DashboardWorkspace& workspace);

}  // namespace cindral::dashboard
