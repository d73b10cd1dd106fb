#pragma once
// The quick functions editor as the route table makes it.

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::dashboard {

inline constexpr const char* kQuickFunctionsEditorPageUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/quick_functions/QuickFunctionsWidgetEditorPage.qml";
inline constexpr const char* kQuickFunctionsWidgetUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/quick_functions/QuickFunctionsDashboardWidget.qml";

// The editor of the route "/dashboard/widgets/quick_add/:instanceId".
QObject* makeQuickFunctionsEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match);

// Fills the "quick_add" line of the dashboard's kind table.
void registerQuickFunctionsDashboardWidget();

}  // namespace cindral::dashboard
