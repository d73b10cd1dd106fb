/*
 * Wires credential storage, the server API, the Google and Apple sign-in adapters, local data
 * reset and account switching together, with the auth repository as the point where most of them
 * meet. Providers take their dependencies through ref.watch, so replacing a watched object, such
 * as the database, rebuilds what was made from it. The HTTP client and the repository need each
 * other: the repository calls the server through the client, and the client's token refresh calls
 * the repository. A shared slot breaks that circle, being attached to the client first and filled
 * once the repository exists.
 */
#pragma once
// The cloud account's services for the run.

#include <QDir>

#include <memory>

#include "core/config/runtime_settings.h"
#include "core/database/database_providers.h"
#include "core/database/maintenance/database_files.h"
#include "core/logging/logging_providers.h"
#include "core/network/interceptors/network_providers.h"
#include "core/preferences/preferences_providers.h"
#include "core/providers/providers.h"
#include "core/security_storage/secure_storage_providers.h"
#include "features/auth/data/account_switch_service.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/data/local_data_reset_service.h"
#include "features/auth/data/sync_state_identity.h"
#include "features/sync/application/keys/sync_key_providers.h"
#include "core/sync_outbox/sync_outbox_repository.h"
#include "core/sync_outbox/sync_state_repository.h"

namespace cindral {

inline const Provider<std::shared_ptr<AuthStorage>> authStorageProvider{
    "authStorageProvider",
    [](Ref ref) -> std::shared_ptr<AuthStorage> {
      return std::make_shared<SecureAuthStorage>(ref.watch(secureStorageServiceProvider));
    },
    Lifetime::KeepAlive};

// Uses the same HTTP client that authRepositorySlotProvider attaches its callbacks to.
inline const Provider<std::shared_ptr<AuthApi>> authApiProvider{
    "authApiProvider", [](Ref ref) { return std::make_shared<AuthApi>(ref.watch(httpClientProvider)); },
    Lifetime::KeepAlive};

inline const Provider<std::shared_ptr<DeviceInfoProvider>> deviceInfoProvider{
    "deviceInfoProvider", [](Ref) -> std::shared_ptr<DeviceInfoProvider> { return std::make_shared<DefaultDeviceInfoProvider>(); },
    Lifetime::KeepAlive};

// The browser flows' settings; the Google desktop client id is read once per
// run from the environment or the configuration file.
inline const Provider<DesktopAuthSettings> desktopAuthSettingsProvider{
    "desktopAuthSettingsProvider",
    [](Ref) {
      // Just the client id is filled in; other fields keep their defaults.
      DesktopAuthSettings settings;
      settings.googleClientId = googleClientId();
      return settings;
    },
    Lifetime::KeepAlive};

inline const Provider<std::shared_ptr<GoogleIdentityProvider>> googleAuthAdapterProvider{
    "googleAuthAdapterProvider",
    [](Ref) -> std::shared_ptr<GoogleIdentityProvider> { return std::make_shared<GoogleAuthAdapter>(); },
    Lifetime::KeepAlive};

inline const Provider<std::shared_ptr<AppleIdentityProvider>> appleAuthAdapterProvider{
    "appleAuthAdapterProvider",
    [](Ref) -> std::shared_ptr<AppleIdentityProvider> { return std::make_shared<AppleAuthAdapter>(); },
    Lifetime::KeepAlive};

// The value can be null. It is handed on as it is to the repository's googleDesktop dependency, so
// code that uses it has to test it first.
inline const Provider<std::shared_ptr<GoogleDesktopAuthProvider>> googleDesktopAuthAdapterProvider{
    "googleDesktopAuthAdapterProvider",
    [](Ref ref) -> std::shared_ptr<GoogleDesktopAuthProvider> {
      DesktopAuthSettings settings = ref.watch(desktopAuthSettingsProvider);
      // Without a client id there is no Google flow: the sign-in is offered as unavailable.
      if (settings.googleClientId.isEmpty()) return nullptr;
      return std::make_shared<GoogleDesktopAuthAdapter>(std::move(settings), openInSystemBrowser);
    },
    Lifetime::KeepAlive};

inline const Provider<std::shared_ptr<AppleDesktopAuthProvider>> appleDesktopAuthAdapterProvider{
    "appleDesktopAuthAdapterProvider",
    [](Ref ref) -> std::shared_ptr<AppleDesktopAuthProvider> {
      std::shared_ptr<AuthApi> api = ref.watch(authApiProvider);
      // The lambda holds its own shared_ptr to the API, so the bridge stays callable for as long
      // as the adapter keeps it. The port is supplied at call time.
      AppleDesktopAuthAdapter::Bridge bridge = [api](quint16 port) { return api->appleBridge(port); };
      return std::make_shared<AppleDesktopAuthAdapter>(ref.watch(desktopAuthSettingsProvider), std::move(bridge),
                                                       openInSystemBrowser);
    },
    Lifetime::KeepAlive};

// Follows the current database.
inline const Provider<std::shared_ptr<LocalDataResetService>> localDataResetServiceProvider{
    "localDataResetServiceProvider", [](Ref ref) {
      // Watching instead of reading matters here: a service kept from before a database change
      // would go on working on the old database.
      return std::make_shared<LocalDataResetService>(ref.watch(db::appDatabaseProvider),
                                                     ref.watch(preferencesServiceProvider));
    }};

inline const Provider<std::shared_ptr<AccountSwitchService>> accountSwitchServiceProvider{
    "accountSwitchServiceProvider", [](Ref ref) {
      std::shared_ptr<db::AppDatabase> database = ref.watch(db::appDatabaseProvider);
      // Beside the database, in a folder of its own.
      const QString folder = QDir(db::databaseDirectory()).filePath(QStringLiteral("account-switch-backups"));
      AccountSwitchService::Action backup = [database, folder]() -> QCoro::Task<void> {
        // A lambda coroutine's captures live in the closure object, not in the coroutine frame.
        // The inner lambda therefore captures nothing and takes the database and folder as
        // parameters, which are copied into the frame, so a suspended backup stays valid even if
        // the outer Action is destroyed meanwhile.
        return [](std::shared_ptr<db::AppDatabase> d, QString f) -> QCoro::Task<void> {
          co_await storeDatabaseCopy(d, f);
        }(database, folder);
      };
      return std::make_shared<AccountSwitchService>(
          ref.watch(localDataResetServiceProvider), std::move(backup),
          outboxUnsentCount(ref.watch(sync::syncOutboxRepositoryProvider)), AccountSwitchService::Action{},
          ref.watch(taggedLoggerProvider(QStringLiteral("账号切换"))));
    }};

// The client's token-refresh interceptor, attached once per client; a
// rebuilt repository (the database it wipes changed) takes over its slot.
inline const Provider<AuthRepositorySlot> authRepositorySlotProvider{
    "authRepositorySlotProvider",
    [](Ref ref) {
      // The repository must not be watched here: it depends on this slot and, through the API, on
      // the same client, so that would close a cycle.
      return attachAuthRepositoryCallbacks(ref.watch(httpClientProvider),
                                           ref.watch(taggedLoggerProvider(QStringLiteral("认证"))));
    },
    Lifetime::KeepAlive};

inline const Provider<std::shared_ptr<AuthRepository>> authRepositoryProvider{
    "authRepositoryProvider",
    [](Ref ref) {
      const AuthRepositorySlot slot = ref.watch(authRepositorySlotProvider);
      const AppLogger logger = ref.watch(taggedLoggerProvider(QStringLiteral("认证")));
      AuthRepository::Dependencies d;
      d.gateway = ref.watch(authApiProvider);
      d.storage = ref.watch(authStorageProvider);
      d.googleIdentity = ref.watch(googleAuthAdapterProvider);
      d.googleDesktop = ref.watch(googleDesktopAuthAdapterProvider);
      d.appleIdentity = ref.watch(appleAuthAdapterProvider);
      d.appleDesktop = ref.watch(appleDesktopAuthAdapterProvider);
      d.deviceInfo = ref.watch(deviceInfoProvider);
      // Built afresh for each repository rather than shared through a provider, so it always wraps
      // the sync state repository watched at that moment.
      d.syncState = std::make_shared<SyncStateIdentity>(ref.watch(sync::syncStateRepositoryProvider));
      d.keyStore = ref.watch(syncKeyStoreProvider);
      // This dependency follows the current database, so a database change reaches this provider
      // through it and produces a new repository.
      d.localReset = ref.watch(localDataResetServiceProvider);
      d.logger = logger;
      auto repository = AuthRepository::create(std::move(d));
      *slot = repository;
      // The slot was filled just before returning, so the client's callbacks now reach this
      // repository instead of an earlier one, without a second interceptor being attached.
      return repository;
    },
    Lifetime::KeepAlive};

}  // namespace cindral
