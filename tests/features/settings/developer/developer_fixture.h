/*
 * Gives each developer-tools test a fresh database in a temporary directory and a provider
 * container wired to it, with preferences held in memory. `SetUp` opens the store before the
 * container, whose database override captures the store's handle, and `TearDown` undoes them in
 * reverse. Tests act through `scope` and look at the stored rows through the small query helpers.
 */
#pragma once
// A real database file behind a provider container, as the developer tools
// see it.

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "core/providers/providers.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::developer {
using db::testing::pumpUntil;
using projection::testing::waitTask;
}  // namespace cindral::developer

namespace cindral::developer::testing {

using projection::testing::LedgerDatabase;

class DeveloperDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    store = std::make_unique<LedgerDatabase>(dir.path());
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::databaseStateProvider.overrideWith(
            [database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral"))),
        preferencesServiceProvider.overrideWithValue(preferences)});
  }
  void TearDown() override {
    scope.reset();
    store.reset();
  }

  // Leaves out soft-deleted rows. `where` is appended after AND without brackets, so a condition
  // with OR has to bring its own.
  std::int64_t live(const std::string& table, const std::string& where = {}) {
    return store->count(table, "deleted_at IS NULL" + (where.empty() ? std::string() : " AND " + where));
  }
  std::int64_t outbox() { return store->count("sync_outbox_records"); }
  std::string kv(const std::string& key) {
    return store->run([key](db::DatabaseSession& s) {
      auto v = s.queryValue("SELECT value FROM app_kv WHERE key = '" + key + "'");
      return v ? std::get<std::string>(*v) : std::string("<none>");
    });
  }

  // Declared first and so destroyed last, after the store that uses the directory.
  QTemporaryDir dir;
  std::shared_ptr<PreferencesService> preferences = std::make_shared<PreferencesService>(
      std::make_shared<InMemoryPreferencesStore>(), AppLogger::named(QStringLiteral("Cindral.偏好设置")));
  std::unique_ptr<LedgerDatabase> store;
  std::unique_ptr<ProviderContainer> scope;
};

}  // namespace cindral::developer::testing
