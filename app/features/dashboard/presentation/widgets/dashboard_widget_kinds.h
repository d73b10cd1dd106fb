#pragma once
// Fills the dashboard's kind table with every widget view this build has
// (see dashboard_widget_views.h); once, before the first dashboard is built.

namespace cindral::dashboard {

void registerDashboardWidgetKinds();

}  // namespace cindral::dashboard
