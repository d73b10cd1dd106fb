// Kills a child process (SIGKILL) after each step of a factory reset of a
// real encrypted ledger, then looks at what the disk holds as the next start
// would find it: no file beside the database holds a word of the ledger in
// the clear, the database opens with what the keyring holds, and the reset,
// run again, ends in the emptied plaintext file with an empty keyring.
//
// The child is this test binary again, running the disabled test below with
// the kill point in its environment. Its keyring is a file (the test's own
// stand-in for the desktop keyring, which outlives the process).

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>

#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "core/database/maintenance/database_encryption_key_service.h"
#include "core/database/maintenance/database_files.h"
#include "core/database/maintenance/database_maintenance_controller.h"
#include "core/database/maintenance/encryption_conversion.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/logging/logging_providers.h"
#include "core/network/interceptors/network_providers.h"
#include "core/network/network_info.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "core/security_storage/secure_storage_providers.h"
#include "core/security_storage/secure_storage_service.h"
#include "core/security_storage/secure_store.h"
#include "features/settings/developer/application/factory_reset_service.h"
#include "factory_reset_fixture.h"
#include "support/child_run.h"
#include "support/wait_task.h"

namespace cindral::developer {
namespace {

using cindral::testing::waitTask;

using testing::countIn;
using testing::OfflineNetwork;
const QString& kLedgerKey = testing::kResetTestKey;
// Stands in every text of the ledger: found in a file, the ledger is readable.
constexpr const char* kMarker = "LEDGER-WORD-5b1e9c";

// A keyring that outlives the process: one JSON file, replaced whole on
// every change. For this test only.
class FileSecureStore final : public SecureStore {
 public:
  explicit FileSecureStore(QString path) : path_(std::move(path)) {}

  QCoro::Task<std::optional<QString>> read(QString key) override {
    const QJsonObject all = load();
    if (!all.contains(key)) co_return std::nullopt;
    co_return std::optional<QString>(all.value(key).toString());
  }
  QCoro::Task<void> write(QString key, QString value) override {
    QJsonObject all = load();
    all.insert(key, value);
    save(all);
    co_return;
  }
  QCoro::Task<void> remove(QString key) override {
    QJsonObject all = load();
    all.remove(key);
    save(all);
    co_return;
  }

  QJsonObject load() const {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
  }

 private:
  void save(const QJsonObject& all) {
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly)) throw SecureStoreError(QStringLiteral("keyring file"));
    f.write(QJsonDocument(all).toJson());
    if (!f.commit()) throw SecureStoreError(QStringLiteral("keyring file"));
  }
  QString path_;
};

// The real steps; the process dies once the chosen number of steps that
// change something are done (0: never). Reading steps are not counted.
class KillingSteps final : public FactoryResetSteps {
 public:
  KillingSteps(std::shared_ptr<FactoryResetSteps> inner, int killAfter)
      : inner_(std::move(inner)), killAfter_(killAfter) {}
  int done() const { return done_; }

  void prepare() override { inner_->prepare(); }
  AppLogger logger() override { return inner_->logger(); }
  QCoro::Task<void> switchSyncOff() override {
    co_await inner_->switchSyncOff();
    stepDone();
  }
  QCoro::Task<bool> encryptionFlagSet() override { co_return co_await inner_->encryptionFlagSet(); }
  bool databaseFileEncrypted() override { return inner_->databaseFileEncrypted(); }
  QCoro::Task<void> decryptDatabase() override {
    co_await inner_->decryptDatabase();
    stepDone();
  }
  std::vector<QString> localBackups() override { return inner_->localBackups(); }
  void deleteLocalBackup(const QString& path) override {
    inner_->deleteLocalBackup(path);
    stepDone();
  }
  QCoro::Task<void> clearLocalData() override {
    co_await inner_->clearLocalData();
    stepDone();
  }
  QCoro::Task<void> resetPreferences() override {
    co_await inner_->resetPreferences();
    stepDone();
  }
  QCoro::Task<void> wipeSecureStorage() override {
    co_await inner_->wipeSecureStorage();
    stepDone();
  }
  QCoro::Task<void> invalidateSession(QString reason) override {
    co_await inner_->invalidateSession(std::move(reason));
    stepDone();
  }
  void applyLogSettings(const LogSettings& settings) override {
    inner_->applyLogSettings(settings);
    stepDone();
  }
  void invalidate(std::string_view provider) override { inner_->invalidate(provider); }

 private:
  void stepDone() {
    if (++done_ == killAfter_) std::raise(SIGKILL);
  }
  std::shared_ptr<FactoryResetSteps> inner_;
  int killAfter_;
  int done_ = 0;
};

QString databaseName() { return PreferencesService::databaseNameFor(PreferencesService::kDefaultProfile.toString()); }

// The key the next start opens the file with: the file's own state decides.
std::optional<QString> startUpKey(const QString& live, const QJsonObject& keyring) {
  if (db::fileStateOfPath(live) != db::DatabaseFileState::encrypted) return std::nullopt;
  const QString key = db::DatabaseEncryptionKeyService::kKeyEntry.toString();
  if (!keyring.contains(key)) return QString();  // lost: no key opens it
  return keyring.value(key).toString();
}

// The child: starts as the program does and runs the factory reset.
TEST(DISABLED_FactoryResetKillChild, Run) {
  const QString docs = qEnvironmentVariable("CINDRAL_RESET_DOCS");
  const QString keyringPath = qEnvironmentVariable("CINDRAL_RESET_KEYRING");
  if (docs.isEmpty() || keyringPath.isEmpty()) GTEST_SKIP();
  const int killAfter = qEnvironmentVariableIntValue("CINDRAL_RESET_KILL_AFTER");

  const QString name = databaseName();
  db::prepareDatabaseFilesAtStart(name, docs);
  auto store = std::make_shared<FileSecureStore>(keyringPath);
  const std::optional<QString> key = startUpKey(db::databasePath(name, docs), store->load());
  ASSERT_TRUE(!key || !key->isEmpty()) << "encrypted file without its key";

  auto prefs = std::make_shared<PreferencesService>(std::make_shared<InMemoryPreferencesStore>(),
                                                    AppLogger::named(QStringLiteral("Cindral.偏好设置")));
  auto secure = std::make_shared<SecureStorageService>(store, std::nullopt);
  db::AppDatabase::Options options;
  options.documentsDirectory = docs;
  auto database = db::AppDatabase::create(name, key, AppLogger::named(QStringLiteral("Cindral.数据库")), options);
  std::shared_ptr<KillingSteps> steps;
  ProviderContainer scope{{
      factoryResetServiceProvider.overrideWith([&steps, killAfter](Ref ref) {
        steps = std::make_shared<KillingSteps>(makeFactoryResetSteps(ref), killAfter);
        return std::make_shared<FactoryResetService>(steps);
      }),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral"))),
      preferencesServiceProvider.overrideWithValue(prefs),
      secureStorageServiceProvider.overrideWithValue(secure),
      db::databaseStateProvider.overrideWith([database] { return std::make_shared<db::DatabaseState>(database); }),
      db::databaseDocumentsDirectoryProvider.overrideWithValue(docs),
      networkInfoProvider.overrideWithValue(std::shared_ptr<NetworkInfo>(std::make_shared<OfflineNetwork>())),
  }};
  waitTask(scope.read(factoryResetServiceProvider)->reset());
  waitTask(scope.read(db::appDatabaseProvider)->close());
  std::printf("steps=%d\n", steps->done());
  std::fflush(stdout);
}

struct ResetRun {
  cindral::testing::ChildRun child;
  int steps = -1;  // the steps the child finished, when it ran to its end
};

ResetRun runChild(const QString& docs, const QString& keyring, int killAfter) {
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("CINDRAL_RESET_DOCS"), docs);
  environment.insert(QStringLiteral("CINDRAL_RESET_KEYRING"), keyring);
  environment.insert(QStringLiteral("CINDRAL_RESET_KILL_AFTER"), QString::number(killAfter));
  ResetRun run{cindral::testing::runTestInChild(QStringLiteral("DISABLED_FactoryResetKillChild.Run"), environment)};
  const qsizetype at = run.child.output.indexOf(QStringLiteral("steps="));
  if (at >= 0) run.steps = run.child.output.mid(at + 6).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
  return run;
}

// An encrypted ledger of one account and one activity, a whole (encrypted)
// local backup beside it, and the keyring that says so.
void setUpLedger(const QString& docs, const QString& keyring) {
  auto secure = std::make_shared<SecureStorageService>(std::make_shared<FileSecureStore>(keyring), std::nullopt);
  waitTask(secure->write(db::DatabaseEncryptionKeyService::kKeyEntry.toString(), kLedgerKey));
  waitTask(secure->write(db::DatabaseEncryptionKeyService::kEnabledEntry.toString(), QStringLiteral("1")));
  db::AppDatabase::Options options;
  options.documentsDirectory = docs;
  auto database = db::AppDatabase::create(databaseName(), kLedgerKey, AppLogger::named(QStringLiteral("Cindral.数据库")),
                                          options);
  waitTask(database->run([](db::DatabaseSession& s) {
    s.insert(db::AccountRecordsTable(),
             db::AccountRecordsCompanion::insert("a1", std::string("Broker ") + kMarker, "brokerage", "USD",
                                                    db::UnixTime::fromSeconds(1), db::UnixTime::fromSeconds(1)));
    auto activity = db::ActivityRecordsCompanion::insert("t1", "a1", "deposit", db::UnixTime::fromSeconds(1704067200),
                                                         "USD", db::UnixTime::fromSeconds(1), db::UnixTime::fromSeconds(1));
    activity.amount = Decimal::parse("100");
    activity.notes = std::string(kMarker);
    s.insert(db::ActivityRecordsTable(), activity);
  }));
  ASSERT_EQ(countIn(*database, "activity_records"), 1);
  waitTask(database->close());
  const QString live = db::databasePath(databaseName(), docs);
  ASSERT_TRUE(QFile::copy(live, live + QStringLiteral(".pre-restore-20240101T000000000000")));
}

// No file under the folder holds the marker in the clear.
void expectNothingReadable(const QString& docs) {
  QDirIterator it(docs, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_FALSE(f.readAll().contains(kMarker)) << "readable: " << path.toStdString();
  }
}

// The file opens as the next start opens it; its activities.
std::optional<std::int64_t> activitiesAtStart(const QString& docs, const QJsonObject& keyring) {
  const QString name = databaseName();
  db::prepareDatabaseFilesAtStart(name, docs);
  const std::optional<QString> key = startUpKey(db::databasePath(name, docs), keyring);
  if (key && key->isEmpty()) return std::nullopt;
  db::AppDatabase::Options options;
  options.documentsDirectory = docs;
  auto database = db::AppDatabase::create(name, key, AppLogger::named(QStringLiteral("Cindral.数据库")), options);
  const std::int64_t n = countIn(*database, "activity_records");
  waitTask(database->close());
  return n;
}

TEST(FactoryResetKill, NoKillBetweenTheStepsLeavesTheLedgerReadable) {
  // A run to the end counts the steps.
  int total = 0;
  {
    QTemporaryDir docs;
    QTemporaryDir keys;
    const QString keyring = keys.filePath(QStringLiteral("keyring.json"));
    setUpLedger(docs.path(), keyring);
    const ResetRun full = runChild(docs.path(), keyring, 0);
    ASSERT_FALSE(full.child.killed) << full.child.output.toStdString();
    ASSERT_EQ(full.child.exitCode, 0) << full.child.output.toStdString();
    total = full.steps;
  }
  // Sync off, emptied, decrypted, two backups (the one before and the copy
  // the decryption kept), preferences, keyring, session, logging.
  ASSERT_GE(total, 8);

  for (int at = 1; at <= total; ++at) {
    const std::string where = "killed after step " + std::to_string(at) + " of " + std::to_string(total);
    SCOPED_TRACE(where);
    QTemporaryDir docs;
    QTemporaryDir keys;
    const QString keyring = keys.filePath(QStringLiteral("keyring.json"));
    setUpLedger(docs.path(), keyring);
    const ResetRun killed = runChild(docs.path(), keyring, at);
    ASSERT_TRUE(killed.child.killed) << killed.child.output.toStdString();

    expectNothingReadable(docs.path());
    const QJsonObject left = FileSecureStore(keyring).load();
    const QString live = db::databasePath(databaseName(), docs.path());
    // What the keyring says matches the file: an encrypted file keeps its
    // key, and a file in the clear is already empty.
    const std::optional<std::int64_t> activities = activitiesAtStart(docs.path(), left);
    ASSERT_TRUE(activities.has_value()) << "the file no longer opens";
    if (db::fileStateOfPath(live) == db::DatabaseFileState::plaintext) EXPECT_EQ(*activities, 0);

    // Started again, the reset runs to its end.
    const ResetRun again = runChild(docs.path(), keyring, 0);
    ASSERT_FALSE(again.child.killed) << again.child.output.toStdString();
    ASSERT_EQ(again.child.exitCode, 0) << again.child.output.toStdString();
    EXPECT_EQ(db::fileStateOfPath(live), db::DatabaseFileState::plaintext);
    EXPECT_EQ(activitiesAtStart(docs.path(), {}), 0);
    EXPECT_TRUE(db::listLocalBackups(databaseName(), docs.path()).empty());
    EXPECT_TRUE(FileSecureStore(keyring).load().isEmpty());
    expectNothingReadable(docs.path());
  }
}

}  // namespace
}  // namespace cindral::developer
