#pragma once
// The cumulative profit-and-loss widget and editor as the dashboard and
// the route table make them, and the registration of the widget's view.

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
class CumulativePnlWidgetModel;

inline constexpr const char* kCumulativePnlWidgetUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/cumulative_pnl/CumulativePnlDashboardWidget.qml";
inline constexpr const char* kCumulativePnlEditorPageUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/cumulative_pnl/CumulativePnlWidgetEditorPage.qml";

// A preview reads nothing; a live model follows the base currency and the
// metrics of its request, and its retry recomputes the kernel result and
// the metrics. `scope` outlives the model.
CumulativePnlWidgetModel* makeCumulativePnlWidgetModel(ProviderContainer& scope,
                                                       const DashboardWidgetBuildContext& context,
                                                       QObject* parent = nullptr);
QObject* makeCumulativePnlWidgetViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                          const DashboardWidgetPreviewData* previewData, QObject* parent);

// The editor of the route "/dashboard/widgets/cumulative_pnl/:instanceId".
QObject* makeCumulativePnlEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match);

// The QML types ("Cindral.Dashboard.CumulativePnl" 1.0) and the dashboard's
// view of the kind; once.
void registerCumulativePnlDashboardWidget();

}  // namespace cindral::dashboard
