#pragma once
// The database self-check's key-value store: app_kv of the current database
// through AppKvDao. Start-up puts databaseCheckStoreOverride() into its
// provider scope, so the check follows the database across a swap:
//
//   ProviderContainer scope{{..., db::databaseCheckStoreOverride()}};
//   co_await scope.read(diagnosticsServiceProvider)->runDatabaseCheck();

#include <QCoroTask>
#include <QString>

#include <optional>

#include "core/database/daos/app_kv_dao.h"
#include "core/diagnostics/diagnostics_service.h"
#include "core/providers/providers.h"

namespace cindral::db {

class AppKvDatabaseCheckStore final : public DiagnosticsKeyValueStore {
 public:
  explicit AppKvDatabaseCheckStore(AppKvDao dao) : dao_(std::move(dao)) {}
  QCoro::Task<std::optional<QString>> read(QString key) override { return dao_.read(std::move(key)); }
  QCoro::Task<void> write(QString key, QString value) override { return dao_.write(std::move(key), std::move(value)); }

 private:
  AppKvDao dao_;
};

// Supplies diagnosticsKeyValueStoreProvider from appDatabaseProvider.
Override databaseCheckStoreOverride();

}  // namespace cindral::db
