/*
 * Wires the CSV import to the app's database. The import service and the template repository both
 * watch the database provider, and the template list watches the repository, so a new database
 * reaches the list through a rebuilt repository.
 */
#include "features/import/data/import_providers.h"

#include <QString>

#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "features/assets/data/asset_repository.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "platform/compute/kernel_executor.h"

namespace cindral::csvimport {

const Provider<std::shared_ptr<ActivityImportService>> activityImportServiceProvider{
    "activityImportServiceProvider", [](Ref ref) {
      auto db = ref.watch(db::appDatabaseProvider);
      AppLogger logger = ref.watch(taggedLoggerProvider(QStringLiteral("导入")));
      std::shared_ptr<compute::KernelExecutor> executor = compute::createKernelExecutor();
      // The callback keeps its own reference to the executor, so it has to be registered before
      // the executor is moved into the service below. It only starts the disposal and does not
      // wait for the result.
      ref.onDispose([executor] {
        auto done = executor->dispose();
        (void)done;
      });
      auto assets = std::make_shared<assets::AssetRepository>(db, logger,
                                                              std::make_shared<const sync::SyncOutboxService>(*db));
      return std::make_shared<ActivityImportService>(db, std::move(assets), std::move(executor), logger);
    }};

const Provider<std::shared_ptr<ImportTemplateRepository>> importTemplateRepositoryProvider{
    "importTemplateRepositoryProvider",
    [](Ref ref) { return std::make_shared<ImportTemplateRepository>(ref.watch(db::appDatabaseProvider)); }};

const StreamProvider<std::vector<db::ImportTemplateRecord>> importTemplatesProvider{
    "importTemplatesProvider", [](Ref ref) { return ref.watch(importTemplateRepositoryProvider)->watchAll(); }};

}  // namespace cindral::csvimport
