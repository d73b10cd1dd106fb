/*
 * Pairs the QML address of each settings page with a factory for the view model behind it. The
 * factories share one signature, so a route table can hold them all as the same function type, and
 * they return a new object without a parent that the caller has to take over.
 */
#pragma once
// The view models of the settings pages as the route table makes them: one
// per shown page, parented to it by the router.

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::settings {

inline constexpr const char* kProfilesPageUrl = "qrc:/cindral/features/settings/presentation/ProfilesPage.qml";
inline constexpr const char* kLogsPageUrl = "qrc:/cindral/features/settings/presentation/LogsPage.qml";
inline constexpr const char* kDataSourcesPageUrl = "qrc:/cindral/features/settings/presentation/DataSourcesPage.qml";
inline constexpr const char* kWidgetTargetsPageUrl =
    "qrc:/cindral/features/settings/presentation/WidgetTargetsPage.qml";
inline constexpr const char* kNavigationSettingsPageUrl =
    "qrc:/cindral/features/settings/presentation/NavigationSettingsPage.qml";
inline constexpr const char* kSettingsPageUrl = "qrc:/cindral/features/settings/presentation/SettingsPage.qml";

QObject* makeProfilesViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeLogsViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeDataSourcesViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeWidgetTargetsViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeNavigationSettingsViewModel(ProviderContainer& scope, const router::RouteMatch& match);
// The parent given to this model must be the page's QQuickItem, already in a window, before a PIN
// dialog is asked for; otherwise opening the dialog throws.
QObject* makeSettingsViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::settings
