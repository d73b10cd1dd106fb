/*
 * Builds the override that backs the diagnostics store with app_kv; watching appDatabaseProvider
 * means a changed database gives a new store over it.
 */
#include "core/database/daos/database_check_store.h"

#include <memory>

#include "core/database/database_providers.h"
#include "core/diagnostics/diagnostics_providers.h"

namespace cindral::db {

Override databaseCheckStoreOverride() {
  return diagnosticsKeyValueStoreProvider.overrideWith([](Ref ref) -> std::shared_ptr<DiagnosticsKeyValueStore> {
    return std::make_shared<AppKvDatabaseCheckStore>(appKvDao(ref.watch(appDatabaseProvider)));
  });
}

}  // namespace cindral::db
