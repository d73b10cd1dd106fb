#pragma once
// The sync pages as the route table makes them: their QML files and the
// factories of their view models.

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::sync {

inline constexpr const char* kDataSyncPageUrl = "qrc:/cindral/features/sync/presentation/DataSyncPage.qml";
inline constexpr const char* kPairingPageUrl = "qrc:/cindral/features/sync/presentation/PairingPage.qml";
inline constexpr const char* kRecoveryCodePageUrl = "qrc:/cindral/features/sync/presentation/RecoveryCodePage.qml";
inline constexpr const char* kRecoveryImportPageUrl =
    "qrc:/cindral/features/sync/presentation/RecoveryCodeImportPage.qml";
inline constexpr const char* kDevicesPageUrl = "qrc:/cindral/features/sync/presentation/DevicesPage.qml";
inline constexpr const char* kSyncSettingsPageUrl = "qrc:/cindral/features/sync/presentation/SyncSettingsPage.qml";
inline constexpr const char* kSyncDiagnosticsPageUrl =
    "qrc:/cindral/features/sync/presentation/SyncDiagnosticsPage.qml";
inline constexpr const char* kSyncKeyGateHostUrl = "qrc:/cindral/features/sync/presentation/SyncKeyGateHost.qml";
inline constexpr const char* kSyncKeyGatePageUrl = "qrc:/cindral/features/sync/presentation/SyncKeyGatePage.qml";
inline constexpr const char* kSyncKeyGateErrorPageUrl =
    "qrc:/cindral/features/sync/presentation/SyncKeyGateErrorPage.qml";

QObject* makeDataSyncPageViewModel(ProviderContainer& scope, const router::RouteMatch& match);
// The route's pairing page: this device approves a new one.
QObject* makePairingPageViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeRecoveryCodePageViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeDevicesPageViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeSyncSettingsPageViewModel(ProviderContainer& scope, const router::RouteMatch& match);
// "?focus=issues" shows only the dead letters and the conflicts.
QObject* makeSyncDiagnosticsPageViewModel(ProviderContainer& scope, const router::RouteMatch& match);

// The key gate's pages, made by the gate host rather than a route.
QObject* makeNewDevicePairingViewModel(ProviderContainer& scope, QObject* parent);
QObject* makeRecoveryImportViewModel(ProviderContainer& scope, QObject* parent);

}  // namespace cindral::sync
