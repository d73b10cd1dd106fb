#pragma once
// The data overview editor as the route table makes it.

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::dashboard {

inline constexpr const char* kDataOverviewEditorPageUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/data_overview/DataOverviewWidgetEditorPage.qml";
inline constexpr const char* kDataOverviewWidgetUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/data_overview/DataOverviewDashboardWidget.qml";

// The editor of the route "/dashboard/widgets/data_overview/:instanceId".
QObject* makeDataOverviewEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match);

// Fills the "data_overview" line of the dashboard's kind table.
void registerDataOverviewDashboardWidget();

}  // namespace cindral::dashboard
