/*
 * Counts and deletes the synced rows in the local database. Both coroutines copy the shared
 * pointers they need into locals first, so the objects stay alive if the service is destroyed
 * while one is suspended.
 */
#include "features/auth/data/local_data_reset_service.h"

#include <string>

#include "core/database/app_database.h"
#include "core/preferences/preferences_service.h"

namespace cindral {

LocalDataResetService::LocalDataResetService(std::shared_ptr<db::AppDatabase> database,
                                             std::shared_ptr<PreferencesService> preferences)
    : database_(std::move(database)), preferences_(std::move(preferences)) {}

QCoro::Task<bool> LocalDataResetService::hasBusinessData() {
  const auto database = database_;
  const auto count = [](db::DatabaseSession& s) -> std::int64_t {
    const std::optional<db::SqlValue> value = s.queryValue("SELECT COUNT(*) FROM account_records");
    const std::int64_t* n = value ? std::get_if<std::int64_t>(&*value) : nullptr;
    // An absent or non-integer value counts as zero rows.
    return n ? *n : 0;
  };
  const std::int64_t rows = co_await database->run(count);
  co_return rows > 0;
}

QCoro::Task<void> LocalDataResetService::clear(bool clearPreferences) {
  const auto database = database_;
  const auto preferences = preferences_;
  const auto wipe = [clearPreferences](db::DatabaseSession& s) {
    const auto remove = [&s](std::string_view table) {
      // SQL cannot bind a table name as a parameter, so it is concatenated; the names come only
      // from constants in this class.
      const std::string sql = "DELETE FROM " + std::string(table);
      s.execute(sql, {}, {table});
    };
    for (std::string_view table : kTablesBeforeSettings) remove(table);
    if (clearPreferences) remove("app_kv");
    remove("sync_state_records");
  };
  co_await database->transaction(wipe);
  // Runs after the transaction, so a wipe that throws leaves the dashboard configuration
  // untouched.
  if (clearPreferences && preferences) co_await preferences->clearDashboardConfiguration();
}

}  // namespace cindral
