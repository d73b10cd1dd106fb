/*
 * Drives the database maintenance controller through a provider container over real SQLite files
 * in a temporary folder. A test first calls start(), which creates and fills the live database and
 * puts it into the container; controller tasks are then run to their end with runTask, or pumped
 * by hand where the state in between matters. Outcomes are read from the returned result, the
 * files on disk, the entries of the in-memory credential store, and what the rebuild override and
 * two listeners recorded. The last test has the external sqlcipher tool read the same files.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QPromise>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include <qcoro/qcorofuture.h>

#include "core/config/app_environment.h"
#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "core/database/maintenance/database_encryption_key_service.h"
#include "core/database/maintenance/database_maintenance_controller.h"
#include "core/database/maintenance/encryption_conversion.h"
#include "core/logging/logging_providers.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/security_storage/secure_storage_providers.h"
#include "maintenance_test_support.h"

namespace cindral::db {
namespace {

using namespace testing;

const QString kKeyEntry = DatabaseEncryptionKeyService::kKeyEntry.toString();

// A reader of the database as the rest of the system has them: rebuilt
// whenever the database is replaced.
inline const Provider<std::shared_ptr<AppDatabase>> databaseReaderProvider{
    "databaseReaderProvider", [](Ref ref) { return ref.watch(appDatabaseProvider); }};
const QString kEnabledEntry = DatabaseEncryptionKeyService::kEnabledEntry.toString();

// Gives every account two activities, so 3 accounts make 6 rows and 5 make 10. The database
// pointer is taken by value because the coroutine frame must keep the database alive while it is
// suspended.
QCoro::Task<void> insertLedger(std::shared_ptr<AppDatabase> db, int accounts) {
  // Named: GCC 12 destroys a capturing lambda written inside co_await twice.
  auto insert = [accounts](DatabaseSession& s) {
    for (int i = 0; i < accounts; ++i) {
      const std::string id = "acc-" + std::to_string(i);
      s.execute("INSERT INTO account_records (id, name, type, currency, created_at, updated_at) VALUES ('" + id +
                "', 'Account', 'securities', 'USD', 1700000000, 1700000000)");
      for (int j = 0; j < 2; ++j) {
        s.execute("INSERT INTO activity_records (id, account_id, type, currency, activity_date, created_at, "
                  "updated_at) VALUES ('" +
                  id + "-" + std::to_string(j) + "', '" + id + "', 'deposit', 'USD', 1700000000, 1700000000, " +
                  "1700000000)");
      }
    }
  };
  co_await db->run(std::move(insert));
}

QCoro::Task<int> countActivities(std::shared_ptr<AppDatabase> db) {
  const int count = co_await db->run([](DatabaseSession& s) {
    return static_cast<int>(std::get<std::int64_t>(*s.queryValue("SELECT count(*) FROM activity_records")));
  });
  co_return count;
}

// A provider scope as start-up builds it, over a temporary documents folder
// and an in-memory credential store, with a projection rebuild that records
// the database it sees and can be held or made to fail.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<MemorySecureStore>();
    secure_ = std::make_shared<SecureStorageService>(store_, std::nullopt);
    prefs_ = std::make_shared<PreferencesService>(std::make_shared<InMemoryPreferencesStore>(),
                                                  AppLogger::create(AppEnv::forEnvironment(AppEnvironment::dev)));
    files_ = std::make_shared<HookedFileOperations>();
  }

  // Closes whichever database is current at the end, which after a swap is another one than
  // start() made. The container is null when a test was skipped before start().
  void TearDown() override {
    if (container_) {
      if (auto db = current(); db && !db->isClosed()) runTask(db->close());
    }
    // Reset by hand because the callbacks of the container write through this into fields declared
    // after container_. The destructor would destroy those fields first; here they still exist.
    container_.reset();
  }

  QString live() const { return databasePath(QStringLiteral("cindral"), docs_.path()); }

  // Creates the live database (populated) and the scope around it.
  void start(std::optional<QString> key, int accounts = 3) {
    AppDatabase::Options options;
    options.documentsDirectory = docs_.path();
    auto logger = AppLogger::create(AppEnv::forEnvironment(AppEnvironment::dev)).child(u"数据库");
    auto db = AppDatabase::create(QStringLiteral("cindral"), key, logger, options);
    runTask(insertLedger(db, accounts));
    // The database was created directly and not through the key service, so the key has to be put
    // into the store by hand. Otherwise the controller would meet an encrypted file with no stored
    // key. The enabled entry is not written.
    if (key) store_->values[kKeyEntry] = *key;
    // The state factory moves the pointer out of its own capture, so it can hand over the open
    // database once; a second run would yield a null pointer.
    container_ = std::make_unique<ProviderContainer>(std::vector<Override>{
        appLoggerProvider.overrideWithValue(AppLogger::create(AppEnv::forEnvironment(AppEnvironment::dev))),
        preferencesServiceProvider.overrideWithValue(prefs_),
        secureStorageServiceProvider.overrideWithValue(secure_),
        databaseStateProvider.overrideWith([db]() mutable { return std::make_shared<DatabaseState>(std::move(db)); }),
        databaseDocumentsDirectoryProvider.overrideWithValue(docs_.path()),
        databaseFileOperationsProvider.overrideWithValue(std::shared_ptr<FileOperations>(files_)),
        databaseProjectionRebuildProvider.overrideWithValue([this](Ref ref) -> QCoro::Task<void> {
          // Recorded before the wait and before the throw, so a rebuild that is held or made to
          // fail still leaves its trace. RestoreShowsTheFlagUntilTheProjectionIsRebuilt polls
          // rebuiltOver_ to learn that this point is reached.
          rebuiltOver_.push_back(ref.read(appDatabaseProvider));
          flagDuringRebuild_.push_back(ref.read(databaseMaintenanceInProgressProvider));
          if (holdRebuild_) co_await *holdRebuild_;
          if (failRebuild_) throw std::runtime_error("rebuild failed");
        }),
    });
    // Without fireImmediately the listeners report changes and not the value found at the start.
    // So flagChanges_ begins with the first true, and swaps_ counts replacements from 0 and leaves
    // out the database made above.
    flagSubscription_ = container_->listen(databaseMaintenanceInProgressProvider,
                                           [this](const bool& value) { flagChanges_.push_back(value); });
    dbSubscription_ = container_->listen(appDatabaseProvider, [this](const std::shared_ptr<AppDatabase>&) { ++swaps_; });
  }

  std::shared_ptr<AppDatabase> current() { return container_->read(appDatabaseProvider); }
  DatabaseMaintenanceController& controller() { return *container_->read(databaseMaintenanceControllerProvider); }
  bool inProgress() { return container_->read(databaseMaintenanceInProgressProvider); }

  // Folds the outcome of a task into one string: a maintenance error gives its bare message,
  // another exception gets the prefix "other: ", and success gives a fixed text. A match on a bare
  // message therefore proves the type of the exception too.
  QString errorOf(QCoro::Task<DatabaseOperationResult> task) {
    try {
      runTask(std::move(task));
    } catch (const DatabaseMaintenanceException& error) {
      return error.message();
    } catch (const std::exception& error) {
      return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no error>");
  }

  // A plaintext image of a database of the full schema.
  QByteArray imageWithAccounts(int accounts) {
    AppDatabase::Options options;
    options.documentsDirectory = scratch_.path() + QStringLiteral("/image-") + QString::number(++images_);
    auto db = AppDatabase::create(QStringLiteral("image"), std::nullopt,
                                  AppLogger::create(AppEnv::forEnvironment(AppEnvironment::dev)), options);
    runTask(insertLedger(db, accounts));
    // Closed before the bytes are read: an open database may still hold committed rows in its -wal
    // file, and the main file alone would lack them. Closing the last connection moves them over.
    runTask(db->close());
    return readFile(options.documentsDirectory + QStringLiteral("/image.sqlite"));
  }
  int images_ = 0;

  QTemporaryDir docs_;
  QTemporaryDir scratch_;
  std::shared_ptr<MemorySecureStore> store_;
  std::shared_ptr<SecureStorageService> secure_;
  std::shared_ptr<PreferencesService> prefs_;
  std::shared_ptr<HookedFileOperations> files_;
  std::unique_ptr<ProviderContainer> container_;
  ProviderSubscription flagSubscription_;
  ProviderSubscription dbSubscription_;
  std::vector<bool> flagChanges_;
  std::vector<std::shared_ptr<AppDatabase>> rebuiltOver_;
  std::vector<bool> flagDuringRebuild_;
  // Empty means the rebuild does not wait; a test that sets it must finish the promise behind it
  // before it waits for the task.
  std::optional<QFuture<void>> holdRebuild_;
  bool failRebuild_ = false;
  int swaps_ = 0;
};

TEST_F(ControllerTest, SwitchingOnWithoutAStoredKeyMakesOneConvertsAndSwaps) {
  start(std::nullopt);
  const auto before = current();
  const DatabaseOperationResult result = runTask(controller().setEncryptionEnabled(true));
  EXPECT_EQ(result, (DatabaseOperationResult{true, std::nullopt}));

  ASSERT_TRUE(store_->values.contains(kKeyEntry));
  const QString key = store_->values[kKeyEntry];
  // Two hexadecimal digits stand for a byte, so 64 characters are a key of 32 bytes, the raw form
  // that countWithTool puts into its x'...' literal.
  EXPECT_EQ(key.size(), 64);
  EXPECT_EQ(store_->values[kEnabledEntry], QStringLiteral("1"));
  EXPECT_EQ(databaseFileState(QStringLiteral("cindral"), docs_.path()), DatabaseFileState::encrypted);
  EXPECT_EQ(listLocalBackups(QStringLiteral("cindral"), docs_.path()).size(), 1u);
  EXPECT_TRUE(controller().isEncryptionEnabled());

  // Readers moved to a new, open database; the old one is closed.
  EXPECT_TRUE(before->isClosed());
  const auto after = current();
  EXPECT_NE(after, before);
  EXPECT_EQ(swaps_, 1);
  EXPECT_EQ(runTask(countActivities(after)), 6);
  // The rebuild read the providers after the swap and before the flag fell: it saw the new
  // database, and the flag was still true. Run earlier, it would have worked on the database that
  // was being closed.
  ASSERT_EQ(rebuiltOver_.size(), 1u);
  EXPECT_EQ(rebuiltOver_[0], after);
  EXPECT_EQ(flagChanges_, (std::vector<bool>{true, false}));
  EXPECT_EQ(flagDuringRebuild_, std::vector<bool>{true});

  // On again: nothing to do, nothing closed.
  const DatabaseOperationResult again = runTask(controller().setEncryptionEnabled(true));
  EXPECT_EQ(again, (DatabaseOperationResult{true, std::nullopt}));
  EXPECT_EQ(current(), after);
  EXPECT_FALSE(after->isClosed());
  EXPECT_EQ(rebuiltOver_.size(), 1u);

  // Off: plaintext again, the flag "0", the key kept.
  EXPECT_EQ(runTask(controller().setEncryptionEnabled(false)), (DatabaseOperationResult{false, std::nullopt}));
  EXPECT_EQ(databaseFileState(QStringLiteral("cindral"), docs_.path()), DatabaseFileState::plaintext);
  EXPECT_EQ(store_->values[kEnabledEntry], QStringLiteral("0"));
  // The key must survive switching off, since the backup made when switching on was re-keyed with
  // it and could not be read without it.
  EXPECT_EQ(store_->values[kKeyEntry], key);
  EXPECT_EQ(runTask(countActivities(current())), 6);
  EXPECT_FALSE(controller().isEncryptionEnabled());
}

// Overlapping calls could both find a plaintext file and both convert it, which would show as two
// rebuilds and two backups. One of each proves that the second call looked at the state after the
// first had finished.
TEST_F(ControllerTest, TwoCallsInARowRunOneAfterTheOther) {
  start(std::nullopt);
  // Both are queued before either has done anything.
  auto first = controller().setEncryptionEnabled(true);
  auto second = controller().setEncryptionEnabled(true);
  EXPECT_EQ(runTask(std::move(first)).encrypted, true);
  EXPECT_EQ(runTask(std::move(second)).encrypted, true);
  EXPECT_EQ(rebuiltOver_.size(), 1u);  // the second found the key in force
  EXPECT_EQ(listLocalBackups(QStringLiteral("cindral"), docs_.path()).size(), 1u);
  // The flag rose and fell for each of them.
  EXPECT_EQ(flagChanges_, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ControllerTest, AnEncryptedFileWithoutAStoredKeyChangesNothing) {
  start(kKeyA);
  store_->values.erase(kKeyEntry);
  const auto before = current();
  EXPECT_EQ(errorOf(controller().setEncryptionEnabled(false)), QString::fromUtf8(maintenance_text::kKeyMissing));
  EXPECT_EQ(errorOf(controller().restoreSqlite(imageWithAccounts(1))), QString::fromUtf8(maintenance_text::kKeyMissing));
  // The refusal has to come before the database is closed: with no key in the store it could not
  // be opened again. The same pointer, still open and still counting 6 activities, shows that.
  EXPECT_EQ(current(), before);
  EXPECT_FALSE(before->isClosed());
  EXPECT_EQ(runTask(countActivities(before)), 6);
  EXPECT_FALSE(inProgress());
}

TEST_F(ControllerTest, RestoreShowsTheFlagUntilTheProjectionIsRebuilt) {
  start(kKeyA);
  QPromise<void> release;
  release.start();
  holdRebuild_ = release.future();

  auto restore = controller().restoreSqlite(imageWithAccounts(5));
  // runTask would wait for a restore that cannot end yet, so the event loop is pumped here until
  // the rebuild has recorded its database. After 20 seconds the loop gives up and the assertion
  // below fails instead of the test hanging.
  QDeadlineTimer deadline(20000);
  while (rebuiltOver_.empty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(rebuiltOver_.size(), 1u);
  // Swapped already, still covered: the rebuild has not finished.
  EXPECT_TRUE(inProgress());
  EXPECT_EQ(current(), rebuiltOver_[0]);
  // Questions of the export page are answered meanwhile.
  EXPECT_TRUE(controller().isEncryptionEnabled());
  EXPECT_EQ(controller().localBackups().size(), 1u);

  release.finish();
  const DatabaseOperationResult result = runTask(std::move(restore));
  EXPECT_FALSE(inProgress());
  EXPECT_TRUE(result.encrypted);
  ASSERT_TRUE(result.backupPath.has_value());
  EXPECT_EQ(controller().localBackups().front().path, *result.backupPath);
  // The restore replaces and does not merge: the 5 accounts of the image give 10 activities, and
  // the 6 rows from before are gone.
  EXPECT_EQ(runTask(countActivities(current())), 10);
  EXPECT_EQ(databaseFileState(QStringLiteral("cindral"), docs_.path()), DatabaseFileState::encrypted);
}

TEST_F(ControllerTest, ARefusedRestoreLeavesThePreviousDatabaseOpen) {
  start(std::nullopt);
  const QString brokenPath = scratch_.path() + QStringLiteral("/broken.sqlite");
  makeLedger(brokenPath, std::nullopt);
  // With enforcement off for this connection, a row that names the absent account 'nobody' can be
  // inserted. The file is then a readable database that fails just the foreign key check.
  execOn(brokenPath, std::nullopt, "PRAGMA foreign_keys = OFF; INSERT INTO activity_records VALUES ('x', 'nobody', NULL, '1')");
  // Everything committed in the file itself, so that its bytes tell.
  runTask(current()->run([](DatabaseSession& s) { ASSERT_TRUE(s.checkpoint()); }));
  const QByteArray liveBytes = readFile(live());

  // The worker's maintenance error arrives with its own message.
  EXPECT_EQ(errorOf(controller().restoreSqlite(readFile(brokenPath))),
            QString::fromUtf8(maintenance_text::kForeignKeysFailed));
  // The image is checked before the live side is touched, so the file is the same byte for byte,
  // no backup was made and no rebuild ran.
  EXPECT_EQ(readFile(live()), liveBytes);
  EXPECT_FALSE(current()->isClosed());
  EXPECT_EQ(runTask(countActivities(current())), 6);
  EXPECT_TRUE(controller().localBackups().empty());
  EXPECT_TRUE(rebuiltOver_.empty());
  EXPECT_FALSE(inProgress());
}

TEST_F(ControllerTest, AFailedRebuildAfterARestoreStillLeavesAnOpenDatabase) {
  start(std::nullopt);
  failRebuild_ = true;
  EXPECT_EQ(errorOf(controller().restoreSqlite(imageWithAccounts(4))), QStringLiteral("other: rebuild failed"));
  // The file is restored; the reopen put a working database into the state.
  const auto db = current();
  EXPECT_FALSE(db->isClosed());
  // 8 activities are the 4 accounts of the image and not the 6 rows of the old database: a failed
  // rebuild does not undo the restore.
  EXPECT_EQ(runTask(countActivities(db)), 8);
  EXPECT_FALSE(inProgress());
}

TEST_F(ControllerTest, AFailedConversionReopensTheOldForm) {
  start(std::nullopt);
  const auto before = current();
  // Fails the step that renames the finished export over the live path. The database is closed for
  // the conversion by then, so the controller has to open the old file anew, and a different
  // object is expected below.
  files_->setHook(failWhen("rename", QStringLiteral(".rekey-")));
  const QString message = errorOf(controller().setEncryptionEnabled(true));
  EXPECT_TRUE(message.contains(QStringLiteral("injected failure"))) << message.toStdString();
  EXPECT_EQ(databaseFileState(QStringLiteral("cindral"), docs_.path()), DatabaseFileState::plaintext);
  // After a failure there must be no enabled entry, or the store would claim encryption for a
  // plaintext file.
  EXPECT_FALSE(store_->values.contains(kEnabledEntry));
  const auto after = current();
  EXPECT_NE(after, before);
  EXPECT_FALSE(after->isClosed());
  EXPECT_EQ(runTask(countActivities(after)), 6);
}

TEST_F(ControllerTest, PortableExportKeepsTheDatabaseOpenAndInspectionReadsImages) {
  start(kKeyA);
  const auto before = current();
  const QByteArray image = runTask(controller().exportPortableImage());
  EXPECT_TRUE(looksLikeSqlite(image));
  EXPECT_EQ(current(), before);
  EXPECT_FALSE(before->isClosed());
  EXPECT_EQ(runTask(controller().inspectSqlite(image)), (SqliteBackupPreview{30, image.size()}));
  // Nothing staged is left; the open file has its log beside it.
  EXPECT_EQ(filesIn(docs_.path()), (QStringList{QStringLiteral("cindral.sqlite"), QStringLiteral("cindral.sqlite-shm"),
                                                QStringLiteral("cindral.sqlite-wal")}));

  // The stored key opens an encrypted image of this device.
  const QByteArray keyed = readFile(live());
  EXPECT_EQ(runTask(controller().inspectSqlite(keyed)).schemaVersion, 30);
  // The same bytes that were just opened are now refused, so the key is looked up in the store for
  // the second inspection and not remembered from the first.
  store_->values.erase(kKeyEntry);
  try {
    runTask(controller().inspectSqlite(keyed));
    ADD_FAILURE() << "inspected without a key";
  } catch (const DatabaseMaintenanceException& error) {
    EXPECT_EQ(error.message(), QString::fromUtf8(maintenance_text::kInspectNeedsKey));
  }
}

TEST_F(ControllerTest, DeletesOnlyListedBackups) {
  start(std::nullopt);
  const QString backup = live() + QStringLiteral(".pre-migration-20240101010101123");
  writeFile(backup, "b");
  EXPECT_THROW(controller().deleteLocalBackup(live()), DatabaseMaintenanceException);
  controller().deleteLocalBackup(backup);
  EXPECT_TRUE(controller().localBackups().empty());
  EXPECT_TRUE(QFile::exists(live()));
}

// Runs the sqlcipher tool on a file with the commands on standard input;
// the output, or nothing when the tool reports an error.
std::optional<QString> sqlcipherTool(const QString& path, const QString& commands) {
  QProcess tool;
  // -bail ends the tool at the first failing statement with a non-zero exit code. A wrong key and
  // a tool that does not start both give an empty result, so tests that expect none also expect a
  // count with the right key.
  tool.start(QStringLiteral("sqlcipher"), {QStringLiteral("-batch"), QStringLiteral("-bail"), path});
  if (!tool.waitForStarted(10000)) return std::nullopt;
  tool.write(commands.toUtf8());
  // End of input tells the tool to finish; without it the tool would wait for more commands until
  // the 30 seconds are over.
  tool.closeWriteChannel();
  tool.waitForFinished(30000);
  if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return std::nullopt;
  return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

std::optional<QString> countWithTool(const QString& path, const std::optional<QString>& key) {
  QString commands;
  // SQLCipher needs the key before the first access to the file, so this statement comes first.
  // The x'...' form passes raw key bytes and not a passphrase to derive them from.
  if (key) commands += QStringLiteral("PRAGMA key = \"x'%1'\";\n").arg(*key);
  commands += QStringLiteral("SELECT count(*) FROM activity_records;\n");
  auto out = sqlcipherTool(path, commands);
  if (out) out = out->split(QLatin1Char('\n')).last().trimmed();
  return out;
}

TEST_F(ControllerTest, EncryptionOnOffRestoreAndExportAsTheSqlcipherToolSeesThem) {
  if (QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty()) GTEST_SKIP() << "no sqlcipher tool";
  start(std::nullopt, 4);
  EXPECT_EQ(countWithTool(live(), std::nullopt), QStringLiteral("8"));
  std::vector<std::shared_ptr<AppDatabase>> readers;
  ProviderSubscription reader = container_->listen(
      databaseReaderProvider, [&](const std::shared_ptr<AppDatabase>& db) { readers.push_back(db); },
      ListenOptions{.fireImmediately = true});

  runTask(controller().setEncryptionEnabled(true));
  const QString key = store_->values[kKeyEntry];
  EXPECT_EQ(countWithTool(live(), std::nullopt), std::nullopt);
  EXPECT_EQ(countWithTool(live(), key), QStringLiteral("8"));
  // The backup of the plaintext form was re-keyed as well.
  const auto backups = controller().localBackups();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(countWithTool(backups[0].path, std::nullopt), std::nullopt);
  EXPECT_EQ(countWithTool(backups[0].path, key), QStringLiteral("8"));

  // A portable export of the encrypted database opens without a key.
  const QByteArray portable = runTask(controller().exportPortableImage());
  const QString portablePath = scratch_.path() + QStringLiteral("/portable.sqlite");
  writeFile(portablePath, portable);
  EXPECT_EQ(countWithTool(portablePath, std::nullopt), QStringLiteral("8"));

  // A restore keeps the encryption; the image came in plaintext.
  const DatabaseOperationResult restored = runTask(controller().restoreSqlite(imageWithAccounts(2)));
  EXPECT_TRUE(restored.encrypted);
  EXPECT_EQ(countWithTool(live(), std::nullopt), std::nullopt);
  EXPECT_EQ(countWithTool(live(), key), QStringLiteral("4"));
  EXPECT_EQ(runTask(countActivities(current())), 4);
  ASSERT_TRUE(restored.backupPath.has_value());
  EXPECT_EQ(countWithTool(*restored.backupPath, key), QStringLiteral("8"));

  runTask(controller().setEncryptionEnabled(false));
  EXPECT_EQ(countWithTool(live(), std::nullopt), QStringLiteral("4"));
  EXPECT_EQ(runTask(countActivities(current())), 4);
  // The restored image carried schema version 30; the database upgrades
  // older ones itself, so the file stays at 30.
  EXPECT_EQ(sqlcipherTool(live(), QStringLiteral("PRAGMA user_version;\n")), QStringLiteral("30"));
  // Switching on, restoring and switching off make one swap each; the export makes none. The
  // reader also got the first database at once, hence 1 + 3 = 4 entries below.
  EXPECT_EQ(swaps_, 3);
  // The reader followed every swap and holds the open database now.
  ASSERT_EQ(readers.size(), 4u);
  EXPECT_EQ(readers.back(), current());
  for (std::size_t i = 0; i + 1 < readers.size(); ++i) EXPECT_TRUE(readers[i]->isClosed());
}

}  // namespace
}  // namespace cindral::db
