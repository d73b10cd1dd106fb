/*
 * Builds the sync key store over the secure storage service and exposes it only as the interface,
 * so watchers do not depend on the concrete class.
 */
#include "features/sync/application/keys/sync_key_providers.h"

#include "core/security_storage/secure_storage_providers.h"
#include "features/sync/data/keys/secure_sync_key_store.h"

namespace cindral {

const Provider<std::shared_ptr<SyncKeyStore>> syncKeyStoreProvider{
    "syncKeyStoreProvider",
    [](Ref ref) -> std::shared_ptr<SyncKeyStore> {
      return std::make_shared<SecureSyncKeyStore>(ref.watch(secureStorageServiceProvider));
    },
    Lifetime::KeepAlive};

}  // namespace cindral
