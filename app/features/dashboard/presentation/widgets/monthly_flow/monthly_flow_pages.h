#pragma once
// The monthly flow widget and editor as the dashboard and the route table
// make them.

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::dashboard {

struct DashboardWidgetBuildContext;
struct DashboardWidgetPreviewData;
class MonthlyFlowWidgetModel;

inline constexpr const char* kMonthlyFlowEditorPageUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/monthly_flow/MonthlyFlowWidgetEditorPage.qml";
inline constexpr const char* kMonthlyFlowWidgetUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/monthly_flow/MonthlyFlowDashboardWidget.qml";

// The editor of the route "/dashboard/widgets/monthly_flow/:instanceId".
QObject* makeMonthlyFlowEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match);

// A preview draws fixed numbers and reads no provider; a live body watches
// the metrics of its request.
QObject* makeMonthlyFlowWidgetViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                        const DashboardWidgetPreviewData* previewData, QObject* parent);
MonthlyFlowWidgetModel* bindMonthlyFlowWidgetModel(ProviderContainer& scope, MonthlyFlowWidgetModel* model);

// Fills the dashboard's "monthly_flow" line (once, at start-up).
void registerMonthlyFlowDashboardWidget();

}  // namespace cindral::dashboard
