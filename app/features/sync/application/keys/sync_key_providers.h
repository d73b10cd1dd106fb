#pragma once

#include <memory>

#include "core/providers/providers.h"
#include "features/sync/domain/crypto/sync_key_store.h"

namespace cindral {

// One store for the run; the session selects its slot.
extern const Provider<std::shared_ptr<SyncKeyStore>> syncKeyStoreProvider;

}  // namespace cindral
