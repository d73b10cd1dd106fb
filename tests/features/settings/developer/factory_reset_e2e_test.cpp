// The whole road on a real encrypted database file: seed the test data,
// reset it, then the factory reset.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/database/app_database.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/database/maintenance/database_encryption_key_service.h"
#include "core/database/maintenance/database_files.h"
#include "core/database/maintenance/database_maintenance_controller.h"
#include "core/logging/logging_providers.h"
#include "core/network/interceptors/network_providers.h"
#include "core/network/network_info.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "core/security_storage/in_memory_secure_store.h"
#include "core/security_storage/secure_storage_providers.h"
#include "core/security_storage/secure_storage_service.h"
#include "features/accounts/data/account_repository.h"
#include "features/settings/developer/application/factory_reset_service.h"
#include "features/settings/developer/data/test_data_service.h"
#include "factory_reset_fixture.h"
#include "support/wait_task.h"

namespace cindral::developer {
namespace {

using cindral::testing::waitTask;

using testing::countIn;
using testing::OfflineNetwork;
const QString& kKey = testing::kResetTestKey;

// Creates a one-byte file. It is no database, which is enough here because the backups are only
// listed, deleted or checked for existence.
void touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
}

TEST(FactoryResetEndToEnd, LeavesAnEmptyUnencryptedFileAndKeepsTheProfiles) {
  // Declared first and so destroyed last: the folder is removed only after everything that uses
  // files in it is gone.
  QTemporaryDir docs;
  auto prefs = std::make_shared<PreferencesService>(std::make_shared<InMemoryPreferencesStore>(),
                                                    AppLogger::named(QStringLiteral("Cindral.偏好设置")));
  // A second profile, whose backup must survive the reset of the active one. The profile list and
  // the active profile are noted after this and compared at the end.
  waitTask(prefs->createProfile(QStringLiteral("work")));
  const QString name = PreferencesService::databaseNameFor(prefs->activeProfile());
  const QStringList profiles = prefs->profiles();
  const QString active = prefs->activeProfile();

  auto secrets = std::make_shared<cindral::testing::InMemorySecureStore>();
  auto secure = std::make_shared<SecureStorageService>(secrets, std::nullopt);
  // Key and enabled flag together are what the keyring holds for an encrypted database;
  // isEncryptionEnabled() below is expected to be true because of them.
  waitTask(secure->write(db::DatabaseEncryptionKeyService::kKeyEntry.toString(), kKey));
  waitTask(secure->write(db::DatabaseEncryptionKeyService::kEnabledEntry.toString(), QStringLiteral("1")));

  db::AppDatabase::Options options;
  // Must be the same folder as the one given to databaseDocumentsDirectoryProvider, or the
  // maintenance controller would look for backups away from the live file.
  options.documentsDirectory = docs.path();
  auto database = db::AppDatabase::create(name, kKey, AppLogger::named(QStringLiteral("Cindral.数据库")), options);
  ASSERT_EQ(countIn(*database, "account_records"), 0);
  const QString live = db::databasePath(name, docs.path());
  touch(live + QStringLiteral(".pre-restore-20240101T000000000000"));
  // Same suffix as the backup above, but on the database name of the other profile.
  const QString otherProfileBackup =
      db::databasePath(PreferencesService::databaseNameFor(QStringLiteral("work")), docs.path()) +
      QStringLiteral(".pre-restore-20240101T000000000000");
  touch(otherProfileBackup);

  {
    // The container runs the real services over the file opened above; only the surroundings are
    // replaced. Its block ends before the checks on the disk, so no provider is left when the file
    // is opened again.
    ProviderContainer scope{{
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral"))),
        preferencesServiceProvider.overrideWithValue(prefs),
        secureStorageServiceProvider.overrideWithValue(secure),
        db::databaseStateProvider.overrideWith([database] { return std::make_shared<db::DatabaseState>(database); }),
        db::databaseDocumentsDirectoryProvider.overrideWithValue(docs.path()),
        networkInfoProvider.overrideWithValue(std::shared_ptr<NetworkInfo>(std::make_shared<OfflineNetwork>())),
    }};
    auto maintenance = scope.read(db::databaseMaintenanceControllerProvider);
    ASSERT_TRUE(maintenance->isEncryptionEnabled());
    // Two backup files lie in the folder, but only the one named after the active profile's
    // database counts.
    ASSERT_EQ(maintenance->localBackups().size(), 1u);

    auto testData = scope.read(testDataControllerProvider);
    waitTask(testData->seed());
    waitTask(testData->reset());
    // Three accounts after seeding and resetting, so the second run did not add its accounts to
    // those of the first.
    EXPECT_EQ(countIn(*scope.read(db::appDatabaseProvider), "account_records"), 3);  // the same ids came back
    // The callback is empty; the subscription keeps the accounts provider in use across the
    // factory reset, so that its rebuilding can be observed.
    auto accounts = scope.listen(accounts::accountsProvider, [](const auto&) {});
    ASSERT_TRUE(db::testing::pumpUntil(
        [&] {
          const auto v = scope.read(accounts::accountsProvider);
          return v.hasValue() && v.value().size() == 3;
        },
        10000));
    // There must be queued sync rows before the reset, or finding none afterwards would prove
    // nothing.
    EXPECT_GT(countIn(*scope.read(db::appDatabaseProvider), "sync_outbox_records"), 0);

    waitTask(scope.read(factoryResetServiceProvider)->reset());

    // Read anew, because the reset puts another database object in place of the one opened above.
    auto now = scope.read(db::appDatabaseProvider);
    EXPECT_FALSE(maintenance->isEncryptionEnabled());
    for (const char* table : {"account_records", "activity_records", "asset_records", "sync_outbox_records", "app_kv"}) {
      EXPECT_EQ(countIn(*now, table), 0) << table;
    }
    EXPECT_TRUE(maintenance->localBackups().empty());
    // What listens is rebuilt over the emptied, unencrypted database.
    EXPECT_NE(now, database);
    // While reloading, a provider can still carry its earlier value, so the wait asks for a
    // finished load as well as an empty list.
    EXPECT_TRUE(db::testing::pumpUntil(
        [&] {
          const auto v = scope.read(accounts::accountsProvider);
          return v.hasValue() && !v.isLoading() && v.value().empty();
        },
        10000));
    // A second run finds nothing to decrypt and no backups.
    waitTask(scope.read(factoryResetServiceProvider)->reset());
    // Closed here because the same file is opened again below.
    waitTask(now->close());
  }

  // Looks into the store itself, not through the service. Each entry left is a failure of its own,
  // named by its key without printing the value.
  for (const auto& [key, value] : secrets->values()) ADD_FAILURE() << "secret left: " << key.toStdString();
  EXPECT_EQ(prefs->activeProfile(), active);
  EXPECT_EQ(prefs->profiles(), profiles);
  // The live file is emptied in place of being deleted, and of the two backups only the active
  // profile's is gone.
  EXPECT_TRUE(QFile::exists(live));
  EXPECT_TRUE(QFile::exists(otherProfileBackup));
  EXPECT_FALSE(QFile::exists(live + QStringLiteral(".pre-restore-20240101T000000000000")));

  // Opens without a key, its ledger empty.
  auto reopened = db::AppDatabase::create(name, std::nullopt, AppLogger::named(QStringLiteral("Cindral.数据库")), options);
  // No key was passed, so a count can be read only if the file on disk is plaintext. This checks
  // the file itself, apart from the flag in the keyring.
  EXPECT_EQ(countIn(*reopened, "account_records"), 0);
  EXPECT_EQ(countIn(*reopened, "activity_records"), 0);
  // Closes the file before the temporary folder is removed at the end of the test.
  waitTask(reopened->close());
}

}  // namespace
}  // namespace cindral::developer
