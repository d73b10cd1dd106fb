#pragma once
// The dashboard's routed pages as the route table makes them: the home tab
// ("/"), the custom tabs ("/custom/1".."/custom/3") and the cloud copy page
// ("/settings/dashboard-sync"). The widget picker and the template page
// open over the dashboard view, which hands them back their results.

#include <functional>
#include <optional>

#include <QString>

#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/dashboard_widget.h"

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::dashboard {

inline constexpr const char* kDashboardViewUrl = "qrc:/cindral/features/dashboard/presentation/DashboardView.qml";
inline constexpr const char* kDashboardSyncPageUrl =
    "qrc:/cindral/features/dashboard/presentation/DashboardSyncPage.qml";

// Opens a widget kind's editor in create mode over the picker and hands
// back its draft (none when it closed without one). Until the editors are
// wired in, nothing opens and the picker stays as it is.
using DashboardWidgetEditorOpener =
    std::function<void(ProviderContainer& scope, const DashboardWidgetDefinition& definition, const QString& tabId,
                       DashboardOrientation orientation, std::function<void(std::optional<DashboardWidgetDraft>)> done)>;
void setDashboardWidgetEditorOpener(DashboardWidgetEditorOpener opener);

QObject* makeDashboardHomeViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeCustomTabViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeDashboardSyncPageViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::dashboard
