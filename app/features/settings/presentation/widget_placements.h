#pragma once
// The placed dashboard widgets as the widget-targets page needs them: one
// entry per widget instance and orientation, from the dashboard workspace.

#include <QString>

#include <map>
#include <vector>

#include "core/providers/providers.h"

namespace cindral {

struct WidgetPlacement {
  QString tabId;
  QString orientation;  // "portrait" or "landscape"
  QString widgetType;
  QString instanceId;
  QString logicalId;  // as stored; may be blank
  // 1-based place in its layout as the dashboard reads it: rows from the
  // top, then from the left.
  int position = 0;
  // The trimmed logical id, else the instance id.
  QString effectiveLogicalId() const;
  friend bool operator==(const WidgetPlacement&, const WidgetPlacement&) = default;
};

// Every widget of every tab of the dashboard workspace, portrait then
// landscape; follows the workspace.
extern const Provider<std::vector<WidgetPlacement>> widgetPlacementsProvider;

// Sorted by tab id, orientation ("landscape" before "portrait") and instance
// id, then grouped by effective logical id.
std::map<QString, std::vector<WidgetPlacement>> groupWidgetPlacements(std::vector<WidgetPlacement> placements);

}  // namespace cindral
