#pragma once
// The ten widget kinds of the dashboard and the two templates.

#include "features/dashboard/domain/dashboard_template.h"
#include "features/dashboard/domain/dashboard_widget.h"

namespace cindral::dashboard {

// Built on first use; lives for the whole run.
const DashboardWidgetRegistry& dashboardWidgetRegistry();
const DashboardTemplateRegistry& dashboardTemplateRegistry();

// The definitions of the built-in kinds in registration order.
std::vector<DashboardWidgetDefinition> builtInWidgetDefinitions();
std::vector<DashboardTemplateDefinition> builtInDashboardTemplates();

// What a new quick functions widget ("quick_add") holds.
Json defaultQuickFunctionsProps();

// The QML view shown for a kind whose view does not exist yet.
inline constexpr const char* kUnavailableWidgetView = "UnavailableWidgetView";

}  // namespace cindral::dashboard
