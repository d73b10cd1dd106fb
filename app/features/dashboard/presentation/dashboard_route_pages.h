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

// Opens a location as a page and gives the page's view model (null when
// none was made or the page could not open).
using DashboardPageOpener = std::function<QObject*(const QString& location)>;
// Whether the page of a page key is built; the shell's route pages answer.
using DashboardPageBuilt = std::function<bool(const QString& pageKey)>;

// The opener of the running app. A kind whose editor page is built opens
// its route in create mode (instance "new", the tab and orientation) and
// hands back the editor frame's draft when the page goes, none when it was
// left without saving. A kind whose editor page is not built yet comes back
// at once with the kind's defaults.
DashboardWidgetEditorOpener routedDashboardWidgetEditorOpener(DashboardPageOpener openPage, DashboardPageBuilt pageBuilt);

// A new widget of the kind as it starts out: its default size, props and
// data source, no accent.
DashboardWidgetDraft defaultWidgetDraft(const DashboardWidgetDefinition& definition);

QObject* makeDashboardHomeViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeCustomTabViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeDashboardSyncPageViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::dashboard
