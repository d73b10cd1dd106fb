#pragma once
// The placed dashboard widgets as the widget-targets page needs them: one
// entry per widget instance and orientation. The dashboard workspace feeds
// widgetPlacementsProvider; until it is wired the list is empty and every
// target reads as "No matching widget".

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
  // The trimmed logical id, else the instance id.
  QString effectiveLogicalId() const;
  friend bool operator==(const WidgetPlacement&, const WidgetPlacement&) = default;
};

inline const Provider<std::vector<WidgetPlacement>> widgetPlacementsProvider{
    "widgetPlacementsProvider", [](Ref) { return std::vector<WidgetPlacement>{}; }};

// Sorted by tab id, orientation ("landscape" before "portrait") and instance
// id, then grouped by effective logical id.
std::map<QString, std::vector<WidgetPlacement>> groupWidgetPlacements(std::vector<WidgetPlacement> placements);

}  // namespace cindral
