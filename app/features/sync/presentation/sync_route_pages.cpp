/*
 * Builds the view models behind the sync pages, taking their services from the provider container.
 * Providers that throw while being read are turned into null pointers for pairing, the gateway and
 * the account repository, so the page can still be created. Route factories return models without
 * a parent, while the two for the key gate pass on the parent they are given. The devices page
 * also gets its revoke confirmation wired to a page bridge.
 */
#include "features/sync/presentation/sync_route_pages.h"

#include <QPointer>

#include "core/widgets/page_services.h"
#include "features/auth/application/auth_providers.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/domain/auth_session.h"
#include "features/sync/application/sync_providers.h"
#include "features/sync/data/pairing/sync_pairing_service.h"
#include "features/sync/presentation/data_sync_page_view_model.h"
#include "features/sync/presentation/devices_page_view_model.h"
#include "features/sync/presentation/pairing_page_view_model.h"
#include "features/sync/presentation/recovery_code_view_models.h"
#include "core/routing/route_matcher.h"
#include "features/sync/presentation/sync_diagnostics_view_model.h"
#include "features/sync/presentation/sync_page_bridge.h"
#include "features/sync/presentation/sync_settings_view_model.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::sync {

namespace {

// Builds the pairing service lazily: the page may open before a session.
std::shared_ptr<SyncPairingService> pairingService(ProviderContainer& scope) {
  try {
    return scope.read(syncPairingServiceProvider);
  } catch (...) {
    // The null pointer goes on to the callers' service factories, so a failed read does not stop
    // the page from being made.
    return nullptr;
  }
}

}  // namespace

QObject* makeDataSyncPageViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new DataSyncPageViewModel(scope, new QmlPageBridge());
}

QObject* makePairingPageViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new PairingPageViewModel(false, PairingPageServices::of(pairingService(scope)));
}

QObject* makeNewDevicePairingViewModel(ProviderContainer& scope, QObject* parent) {
  // True selects the new device's side of pairing, the one that receives the key; the route's
  // factory above passes false for the approving side.
  return new PairingPageViewModel(true, PairingPageServices::of(pairingService(scope)), parent);
}

QObject* makeRecoveryCodePageViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new RecoveryCodePageViewModel(RecoveryCodePageViewModel::Services::of(pairingService(scope)));
}

QObject* makeRecoveryImportViewModel(ProviderContainer& scope, QObject* parent) {
  std::shared_ptr<SyncGateway> gateway;
  // The gateway is read separately from the pairing service, so failing to get one does not take
  // away the other.
  try {
    gateway = scope.read(syncGatewayProvider);
  } catch (...) {
  }
  return new RecoveryCodeImportViewModel(RecoveryCodeImportViewModel::Services::of(pairingService(scope), gateway),
                                         parent);
}

QObject* makeDevicesPageViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  auto* bridge = new QmlPageBridge();
  std::shared_ptr<AuthRepository> repository;
  try {
    repository = scope.read(authRepositoryProvider);
  } catch (...) {
  }
  DevicesPageViewModel::Services services = DevicesPageViewModel::Services::of(repository);
  if (!repository) {
    // No cloud account here: the page shows the failure instead of a list.
    services.listDevices = []() -> QCoro::Task<QList<AuthDevice>> {
      throw std::runtime_error("The cloud account is not available.");
      // Never reached, but the co_return makes this lambda a coroutine. The exception is therefore
      // stored in the task and appears where the list is awaited, not at the call.
      co_return {};
    };
  }
  // The model will own both the bridge and this callback, so the callback holds the bridge weakly
  // and askBridge answers false once it is gone.
  QPointer<QmlPageBridge> weak(bridge);
  services.confirmRevoke = [weak](QString name) {
    const AppLocalizations& t = AppLocalizations::of();
    return askBridge(weak, ConfirmRequest{QString(), t.cloudSyncRevokeDeviceConfirm(name),
                                                    t.cloudSyncRevokeDevice(), false});
  };
  auto* model = new DevicesPageViewModel(std::move(services));
  // The bridge has to exist before the model because confirmRevoke captures it, so it gets its
  // parent only now. From here on it is deleted with the model.
  bridge->setParent(model);
  model->setBridge(bridge);
  return model;
}

QObject* makeSyncSettingsPageViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return makeSyncSettingsViewModel(scope);
}

QObject* makeSyncDiagnosticsPageViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  // The match is exact and case-sensitive: "focus=issues" gives the reduced view, while
  // "focus=Issues" or no focus gives the full one.
  return makeSyncDiagnosticsViewModel(scope, match.queryValue("focus") == QLatin1String("issues"));
}

}  // namespace cindral::sync
