// The start-up sequence against a recording platform: the order of the
// steps (log lines included), the database gate, the six overrides and the
// guarded zone.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <memory>

#include "bootstrap/startup_sequence.h"
#include "core/config/config_providers.h"
#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "core/database/maintenance/encryption_conversion.h"
#include "core/logging/log_history.h"
#include "core/logging/log_pipeline.h"
#include "core/logging/logging_providers.h"
#include "core/logging/root_logger.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preference_key.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "core/security_storage/secure_storage_providers.h"
#include "core/security_storage/secure_storage_service.h"
#include "core/security_storage/secure_store.h"

namespace cindral {
namespace {

using db::DatabaseFileState;

// The tests compare against this one value; describe() turns it into the word "key", so that
// journal lines can be written out in full in the expectations.
const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// Drives a start-up coroutine from ordinary test code by processing events until it ends or twenty
// seconds have passed. It returns void because ASSERT_TRUE can leave only such a function, so a
// caller carries on after a timeout with the failure already recorded.
void runToEnd(QCoro::Task<void> task) {
  bool done = false;
  // The lambda captures nothing on purpose: captures live in the lambda object and not in the
  // coroutine frame. The task is moved into the frame as a parameter, and the flag refers to the
  // local above. The flag is set only if the inner task ends without an exception.
  auto runner = [](QCoro::Task<void> inner, bool& flag) -> QCoro::Task<void> {
    co_await std::move(inner);
    flag = true;
  };
  auto running = runner(std::move(task), done);
  QDeadlineTimer deadline(20000);
  while (!done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(done) << "start-up did not finish";
}

// The credential store in memory; every read goes into the journal.
class JournalingStore final : public SecureStore {
 public:
  // Writes into the platform's own journal by reference, so secure reads fall into sequence with
  // the platform's steps and their relative order can be checked.
  explicit JournalingStore(std::vector<std::string>& journal) : journal_(journal) {}
  QCoro::Task<std::optional<QString>> read(QString key) override {
    // Noted before the failure is thrown, so a refused read still leaves its line.
    journal_.push_back("secure read " + key.toStdString());
    if (failReads) throw SecureStoreError(QStringLiteral("credential store locked"));
    auto it = values.find(key);
    if (it == values.end()) co_return std::nullopt;
    co_return std::optional<QString>(it->second);
  }
  QCoro::Task<void> write(QString key, QString value) override {
    values[key] = value;
    co_return;
  }
  QCoro::Task<void> remove(QString key) override {
    values.erase(key);
    co_return;
  }
  std::map<QString, QString> values;
  bool failReads = false;

 private:
  std::vector<std::string>& journal_;
};

// Records every call; logging goes to the real root logger, whose records
// join the journal as "log <tag> <level>: <message>".
class RecordingPlatform final : public StartupPlatform {
 public:
  RecordingPlatform() {
    store = std::make_shared<JournalingStore>(journal);
    preferencesStore = std::make_shared<InMemoryPreferencesStore>();
    history = std::make_shared<LogHistory>();
    // The callback captures `this`, so the platform must stay where it was built. Log records and
    // steps go into the same journal, which is what lets a test ask whether a line was logged
    // before or after a step.
    subscription_ = RootLogger::subscribe([this](const LogRecord& record) {
      records.push_back(record);
      journal.push_back("log " + record.loggerName.toStdString() + " " + std::to_string(record.level.value) + ": " +
                        record.message.toStdString());
    });
  }

  void ensureUiBindings() override { note("ensureUiBindings"); }
  AppEnv buildEnvironment() override {
    note("buildEnvironment");
    // Thrown after the note, so the journal ends with the step that failed.
    if (failEnvironment) throw std::runtime_error("no environment");
    return AppEnv::forEnvironment(AppEnvironment::staging);
  }
  AppLogger createRootLogger(const AppEnv& env) override {
    note("createRootLogger");
    // Kept so that later steps can be checked against this very logger, and handed out as a copy.
    root = AppLogger::create(env);
    return *root;
  }
  QCoro::Task<std::optional<QString>> resolveLogDirectory() override {
    note("resolveLogDirectory");
    // The explicit copy leaves `logFolder` as the test set it, for the reason given in
    // createPreferences. Unset, it reports that there is no log directory.
    co_return std::optional<QString>(logFolder);
  }
  void initializeLogPipeline(std::optional<QString> folder, const LogSettings& settings) override {
    note("initializeLogPipeline");
    // The settings of the first initialization are kept because they are chosen before the
    // preferences are loaded; applyLogSettings follows with the stored ones.
    bootSettings = settings;
    // The pipeline is shared by the whole process, so most of these tests leave it alone and watch
    // the root logger directly. A test that reads the history or the log file switches it on.
    if (realPipeline) LogPipeline::initialize(std::move(folder), settings);
  }
  QCoro::Task<std::shared_ptr<PreferencesService>> createPreferences(AppLogger logger) override {
    note("createPreferences " + logger.name().toStdString());
    // The member is set before the load is awaited; the later steps compare the pointer they are
    // given with it.
    preferences = std::make_shared<PreferencesService>(preferencesStore, logger);
    co_await preferences->load();
    // A copy: QCoro moves from an lvalue given to co_return.
    co_return std::shared_ptr<PreferencesService>(preferences);
  }
  void applyLogSettings(const LogSettings& settings) override {
    note("applyLogSettings");
    // Dereferences the current pipeline, so initializeLogPipeline must have run before with the
    // same `realPipeline` value.
    if (realPipeline) LogPipeline::current()->applySettings(settings);
  }
  QCoro::Task<void> initializeWindowSize(std::shared_ptr<PreferencesService> prefs) override {
    // A wrong object changes the text of the step instead of failing here, so the comparison with
    // the expected list reports it. The error handler, the start-up frame and the ledger are
    // checked in the same way.
    note(prefs == preferences ? "initializeWindowSize" : "initializeWindowSize with other preferences");
    co_return;
  }
  void installGlobalErrorHandler(const AppLogger& rootLogger) override {
    note(rootLogger == root ? "installGlobalErrorHandler" : "installGlobalErrorHandler with another logger");
  }
  QCoro::Task<void> showStartupFrame(std::shared_ptr<PreferencesService> prefs) override {
    note(prefs == preferences ? "showStartupFrame" : "showStartupFrame with other preferences");
    co_return;
  }
  // This query and logHistory leave no note, so they are missing from the expected steps and may
  // be asked at another moment without breaking the order test.
  bool isLogFileOutputAvailable() override { return fileOutputAvailable; }
  std::shared_ptr<LogHistory> logHistory() override { return history; }
  std::shared_ptr<SecureStorageService> createSecureStorage(AppLogger logger) override {
    note("createSecureStorage " + logger.name().toStdString());
    secure = std::make_shared<SecureStorageService>(store, std::nullopt);
    return secure;
  }
  void prepareDatabaseFiles(const QString& name) override {
    note("prepareDatabaseFiles " + name.toStdString());
    // The real preparation runs on the temporary folder, so a test can place files there and look
    // at what became of them.
    db::prepareDatabaseFilesAtStart(name, documents.path());
  }
  DatabaseFileState databaseFileState(const QString& name) override {
    note("databaseFileState " + name.toStdString());
    if (failFileProbe) throw std::runtime_error("disk gone");
    // The answer comes from the field and not from the folder, so a test picks the state without
    // having to build a file of that kind.
    return fileState;
  }
  std::optional<QString> backupBeforeMigration(const QString& name, const std::optional<QString>& key) override {
    note("backupBeforeMigration " + name.toStdString() + " " + describe(key));
    // The exception's text is expected to reappear after the separator in the start-up log line.
    if (failBackup) throw db::DatabaseMaintenanceException(QStringLiteral("磁盘已满"));
    return backupPath;
  }
  std::shared_ptr<db::AppDatabase> createDatabase(const QString& name, const std::optional<QString>& key,
                                                  AppLogger logger) override {
    note("createDatabase " + name.toStdString() + " " + describe(key) + " " + logger.name().toStdString());
    // A real database object, but with its documents directory in the temporary folder, so that
    // the user's own files are not touched.
    db::AppDatabase::Options options;
    options.documentsDirectory = documents.path();
    database = db::AppDatabase::create(name, key, logger, options);
    return database;
  }
  void installLifecycleListener() override { note("installLifecycleListener"); }
  void prepareLedger(std::shared_ptr<db::AppDatabase> given, AppLogger logger) override {
    note(std::string("prepareLedger") + (given == database ? " database " : " other ") + logger.name().toStdString());
  }
  void runApp(std::vector<Override> overrides) override {
    note("runApp");
    // The container is created here and nowhere else, so an empty `scope` proves that the root
    // view was never started.
    scope = std::make_unique<ProviderContainer>(std::move(overrides));
  }
  void showDatabaseKeyMissing() override { note("showDatabaseKeyMissing"); }
  void showDatabaseStartupError() override { note("showDatabaseStartupError"); }
  void showKeyringUnavailable(const QString& detail) override {
    note("showKeyringUnavailable " + detail.toStdString());
  }

  // The journal without log lines, or only the log lines of a tag.
  std::vector<std::string> steps() const {
    std::vector<std::string> out;
    for (const auto& line : journal) {
      // rfind with start position 0 can match only at the beginning, so this is a prefix test:
      // "createRootLogger" is kept, and a line beginning with "log " is dropped.
      if (line.rfind("log ", 0) != 0) out.push_back(line);
    }
    return out;
  }
  std::vector<QString> messages(const QString& logger) const {
    std::vector<QString> out;
    for (const auto& record : records) {
      if (record.loggerName == logger) out.push_back(record.message);
    }
    return out;
  }
  // Both arguments are prefixes, and the first match of each one counts, so "createDatabase" finds
  // "createDatabase cindral key ...". A line that never came makes the answer false, whichever of
  // the two it is.
  bool journalHasBefore(const std::string& first, const std::string& second) const {
    auto a = std::find_if(journal.begin(), journal.end(), [&](const auto& l) { return l.rfind(first, 0) == 0; });
    auto b = std::find_if(journal.begin(), journal.end(), [&](const auto& l) { return l.rfind(second, 0) == 0; });
    return a != journal.end() && b != journal.end() && a < b;
  }

  // Turns the key into a word for the journal, so an expectation can tell no key, the stored key
  // and an unexpected one apart.
  static std::string describe(const std::optional<QString>& key) {
    if (!key) return "no-key";
    return *key == kKey ? "key" : "other-key";
  }
  void note(std::string step) { journal.push_back(std::move(step)); }

  std::vector<std::string> journal;
  std::vector<LogRecord> records;
  std::shared_ptr<JournalingStore> store;
  std::shared_ptr<InMemoryPreferencesStore> preferencesStore;
  std::shared_ptr<PreferencesService> preferences;
  std::shared_ptr<SecureStorageService> secure;
  std::shared_ptr<LogHistory> history;
  std::shared_ptr<db::AppDatabase> database;
  std::unique_ptr<ProviderContainer> scope;
  std::optional<AppLogger> root;
  std::optional<LogSettings> bootSettings;
  QTemporaryDir documents;
  DatabaseFileState fileState = DatabaseFileState::plaintext;
  bool failFileProbe = false;
  std::optional<QString> backupPath;
  std::optional<QString> logFolder;
  bool failBackup = false;
  bool failEnvironment = false;
  bool fileOutputAvailable = true;
  bool realPipeline = false;

 private:
  // The last member and therefore the first to be destroyed, before the journal and the records
  // its callback writes to.
  RootLogger::Subscription subscription_;
};

class StartupSequenceTest : public ::testing::Test {
 protected:
  // Level and pipeline belong to the process and not to a test. The level is opened fully so that
  // the recorded lines do not depend on a threshold, and TearDown puts both back for the tests
  // that follow.
  void SetUp() override { RootLogger::setLevel(LogLevel::all); }
  void TearDown() override {
    if (auto pipeline = LogPipeline::current()) pipeline->dispose();
    RootLogger::setLevel(LogLevel::info);
  }
  // Runs the whole guarded start-up and then delivers the queued log records, so that a test can
  // read the journal straight afterwards. The platform must outlive this call, as the test
  // inspects it next.
  void start(RecordingPlatform& platform) {
    StartupZone zone;
    runToEnd(runGuardedStartup(platform, zone));
    RootLogger::deliverPending();
  }
};

TEST_F(StartupSequenceTest, RunsTheStepsInOrderAndHandsTheServicesToTheScope) {
  RecordingPlatform p;
  p.store->values[QStringLiteral("database_encryption_key")] = kKey;
  p.store->values[QStringLiteral("database_encryption_enabled")] = QStringLiteral("1");
  p.fileState = DatabaseFileState::encrypted;
  start(p);

  // The whole list is compared, so an additional step fails the test just as a missing or
  // misplaced one does. Both secure reads come before the start-up frame, and the backup comes
  // before the database is created, already with the key that the database will get.
  const std::vector<std::string> expected = {
      "ensureUiBindings",
      "buildEnvironment",
      "createRootLogger",
      "resolveLogDirectory",
      "initializeLogPipeline",
      "createPreferences Cindral.偏好设置",
      "applyLogSettings",
      "initializeWindowSize",
      "installGlobalErrorHandler",
      "createSecureStorage Cindral.安全存储",
      "secure read database_encryption_key",
      "secure read database_encryption_enabled",
      "showStartupFrame",
      "prepareDatabaseFiles cindral",
      "databaseFileState cindral",
      "backupBeforeMigration cindral key",
      "createDatabase cindral key Cindral.数据库",
      "installLifecycleListener",
      "prepareLedger database Cindral.投影",
      "runApp",
  };
  EXPECT_EQ(p.steps(), expected);
  // At the first initialization no preferences have been loaded, so the defaults are all it can
  // have been given.
  EXPECT_EQ(p.bootSettings, LogSettings::defaults());
  // The summary line comes after the error handlers and before secure storage;
  // the ready line after the lifecycle listener and before the root view.
  EXPECT_TRUE(p.journalHasBefore("installGlobalErrorHandler", "log Cindral.启动 800: 应用启动"));
  EXPECT_TRUE(p.journalHasBefore("log Cindral.启动 800: 应用启动", "createSecureStorage"));
  EXPECT_TRUE(p.journalHasBefore("installLifecycleListener", "log Cindral.启动 800: 核心服务初始化完成，准备渲染界面"));
  EXPECT_TRUE(p.journalHasBefore("log Cindral.启动 800: 核心服务初始化完成，准备渲染界面", "runApp"));

  // The six overrides.
  ASSERT_TRUE(p.scope);
  // Except for the environment and the logger, which are compared by value, the comparisons below
  // are between pointers: the scope must hold the objects that start-up created and not others of
  // the same kind.
  ProviderContainer& scope = *p.scope;
  EXPECT_EQ(scope.read(appEnvProvider), AppEnv::forEnvironment(AppEnvironment::staging));
  EXPECT_EQ(scope.read(appLoggerProvider), *p.root);
  EXPECT_EQ(scope.read(logHistoryProvider), p.history);
  EXPECT_EQ(scope.read(preferencesServiceProvider), p.preferences);
  EXPECT_EQ(scope.read(secureStorageServiceProvider), p.secure);
  EXPECT_EQ(scope.read(db::appDatabaseProvider), p.database);
  // The same object under a second provider, so both views of the database refer to one instance.
  EXPECT_EQ(scope.read(db::databaseStateProvider), p.database);
}

TEST_F(StartupSequenceTest, TheSummaryLineNamesEnvironmentAndLogging) {
  struct Case {
    const char* level;  // stored verbosity
    bool fileEnabled;
    bool fileAvailable;
    QString expected;
  };
  const QString head = QStringLiteral("应用启动 | 环境=staging | API 地址=") +
                       AppEnv::forEnvironment(AppEnvironment::staging).apiBaseUrl + QStringLiteral(" | 网络日志=已开启 | 日志=已开启 | 日志级别=");
  // File logging is shown as on only when it is both enabled and available: of the three cases
  // only the first has both, the second lacks the availability and the third the setting.
  const Case cases[] = {
      {"debug", true, true, head + logVerbosityLabel(LogVerbosity::debug) + QStringLiteral(" | 日志文件=已开启")},
      {"info", true, false, head + logVerbosityLabel(LogVerbosity::info) + QStringLiteral(" | 日志文件=已关闭")},
      {"verbose", false, true, head + logVerbosityLabel(LogVerbosity::verbose) + QStringLiteral(" | 日志文件=已关闭")},
  };
  for (const Case& c : cases) {
    RecordingPlatform p;
    // Seeded under the real storage keys, so the line must show the level read from the
    // preferences and not the one used at the first initialization.
    p.preferencesStore->seed(preferenceStorageKey(PreferenceKey::loggingLevel), QString::fromLatin1(c.level));
    p.preferencesStore->seed(preferenceStorageKey(PreferenceKey::loggingFileEnabled), c.fileEnabled);
    p.fileOutputAvailable = c.fileAvailable;
    start(p);
    const auto lines = p.messages(QStringLiteral("Cindral.启动"));
    ASSERT_FALSE(lines.empty()) << c.level;
    EXPECT_EQ(lines.front(), c.expected) << c.level;
  }
}

TEST_F(StartupSequenceTest, TheDatabaseGateChoosesTheKeyFromTheFile) {
  struct Case {
    const char* what;
    DatabaseFileState state;
    bool keyStored;
    bool flagOn;
    std::string key;  // "key", "no-key", or "" when the key-missing screen shows
  };
  // The file decides first. A plaintext file is opened without a key whatever is stored, and an
  // encrypted one needs the stored key whatever the flag says. The flag matters only when there is
  // no file yet, and even then a key must be stored for it to have an effect.
  const Case cases[] = {
      {"plaintext file, flag on, key stored", DatabaseFileState::plaintext, true, true, "no-key"},
      {"encrypted file, key stored, flag off", DatabaseFileState::encrypted, true, false, "key"},
      {"encrypted file, no key, flag off", DatabaseFileState::encrypted, false, false, ""},
      {"encrypted file, no key, flag on", DatabaseFileState::encrypted, false, true, ""},
      {"no file, flag on, key stored", DatabaseFileState::missing, true, true, "key"},
      {"no file, flag on, no key", DatabaseFileState::missing, false, true, "no-key"},
      {"no file, flag off, key stored", DatabaseFileState::missing, true, false, "no-key"},
  };
  for (const Case& c : cases) {
    RecordingPlatform p;
    if (c.keyStored) p.store->values[QStringLiteral("database_encryption_key")] = kKey;
    // Off is written as "true" instead of being left out, so these cases also check that a value
    // other than "1" does not switch encryption on.
    p.store->values[QStringLiteral("database_encryption_enabled")] = c.flagOn ? QStringLiteral("1") : QStringLiteral("true");
    p.fileState = c.state;
    start(p);
    const auto steps = p.steps();
    if (c.key.empty()) {
      // The screen must be the last step. That neither a database nor a scope exists shows that
      // nothing was opened on the way there.
      EXPECT_EQ(steps.back(), "showDatabaseKeyMissing") << c.what;
      EXPECT_FALSE(p.database) << c.what;
      EXPECT_FALSE(p.scope) << c.what;
      const auto errors = p.messages(QStringLiteral("Cindral.启动"));
      EXPECT_EQ(errors.back(), QStringLiteral("数据库已加密但本机缺少密钥，拒绝以明文打开")) << c.what;
      EXPECT_EQ(p.records.back().level, LogLevel::severe) << c.what;
    } else {
      // The backup and the database must be given the same choice of key, so the same word is
      // looked for in both steps.
      EXPECT_NE(std::find(steps.begin(), steps.end(), "backupBeforeMigration cindral " + c.key), steps.end()) << c.what;
      EXPECT_NE(std::find(steps.begin(), steps.end(), "createDatabase cindral " + c.key + " Cindral.数据库"), steps.end())
          << c.what;
      EXPECT_EQ(steps.back(), "runApp") << c.what;
    }
  }
}

TEST_F(StartupSequenceTest, AFailedBackupStopsBeforeTheDatabaseAndAMadeOneIsLogged) {
  RecordingPlatform failing;
  failing.failBackup = true;
  start(failing);
  EXPECT_EQ(failing.steps().back(), "showDatabaseStartupError");
  // Without a backup the old file must stay as it is, so the database object that could migrate it
  // is never created.
  EXPECT_FALSE(failing.database);
  EXPECT_FALSE(failing.scope);
  EXPECT_EQ(failing.messages(QStringLiteral("Cindral.启动")).back(), QStringLiteral("迁移前备份失败，已停止启动 | 磁盘已满"));

  RecordingPlatform made;
  made.backupPath = QStringLiteral("/docs/cindral.sqlite.pre-migration-20240101010101123");
  start(made);
  const auto lines = made.messages(QStringLiteral("Cindral.启动"));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      QStringLiteral("迁移前已自动备份数据库 | /docs/cindral.sqlite.pre-migration-20240101010101123")),
            lines.end());
  // The path is logged before the database is created, so it is already on record should the
  // opening go wrong.
  EXPECT_TRUE(made.journalHasBefore("log Cindral.启动 800: 迁移前已自动备份数据库", "createDatabase"));
}

TEST_F(StartupSequenceTest, WithoutAKeyringOnlyAnEncryptedDatabaseStopsStartUp) {
  // Encrypted: nothing can open it; the screen says what is missing.
  RecordingPlatform locked;
  // The reads fail but the file is still probed: the failure alone does not decide the outcome,
  // the state of the file does.
  locked.store->failReads = true;
  locked.fileState = DatabaseFileState::encrypted;
  start(locked);
  EXPECT_FALSE(locked.scope);
  EXPECT_FALSE(locked.database);
  // The detail handed to the screen is the store's own error text, and the log line below ends
  // with the same words.
  EXPECT_EQ(locked.steps().back(), "showKeyringUnavailable credential store locked");
  EXPECT_EQ(locked.messages(QStringLiteral("Cindral.启动")).back(),
            QStringLiteral("无法访问系统安全存储，加密数据库无法打开 | credential store locked"));

  // Plaintext or no file: opened without a key, the application runs.
  for (DatabaseFileState state : {DatabaseFileState::plaintext, DatabaseFileState::missing}) {
    RecordingPlatform p;
    p.store->failReads = true;
    p.fileState = state;
    start(p);
    EXPECT_TRUE(p.scope);
    ASSERT_TRUE(p.database);
    EXPECT_TRUE(p.journalHasBefore("createDatabase", "runApp"));
    const auto steps = p.steps();
    // Only the key word is of interest here, so the step is found by its beginning and by " no-key
    // " with a space on either side.
    EXPECT_NE(std::find_if(steps.begin(), steps.end(),
                           [](const std::string& s) { return s.rfind("createDatabase", 0) == 0 &&
                                                             s.find(" no-key ") != std::string::npos; }),
              steps.end());
    // An empty list shows that the keyring's error was dealt with inside the sequence and did not
    // escape to the zone.
    EXPECT_TRUE(p.messages(QStringLiteral("Cindral.全局错误")).empty());
  }
}

TEST_F(StartupSequenceTest, AnEscapingErrorIsLoggedByTheZoneAndShowsNoRootView) {
  // Before the root logger exists the zone can only print.
  RecordingPlatform early;
  // The environment is built before the root logger, so this failure comes at a moment when the
  // zone has no logger to write to.
  early.failEnvironment = true;
  start(early);
  // The list ends with the failing step, so no screen and no root view follows it.
  EXPECT_EQ(early.steps(), (std::vector<std::string>{"ensureUiBindings", "buildEnvironment"}));
  EXPECT_TRUE(early.messages(QStringLiteral("Cindral.全局错误")).empty());
}

TEST_F(StartupSequenceTest, InfoLinesReachTheHistoryOnlyAtInfoOrFiner) {
  // The four levels run from coarse to fine. The lines counted below are written at info, so the
  // first level must hold them back and the other three must let them through.
  for (const char* level : {"warning", "info", "debug", "verbose"}) {
    RecordingPlatform p;
    p.realPipeline = true;
    // For "warning" nothing is stored, so that turn also checks that the default level keeps info
    // lines out of the history.
    if (std::string(level) != "warning") {
      p.preferencesStore->seed(preferenceStorageKey(PreferenceKey::loggingLevel), QString::fromLatin1(level));
    }
    // Without a backup path there would be no backup line, and the count below would be 2 instead
    // of 3.
    p.backupPath = QStringLiteral("/docs/backup");
    start(p);
    const auto pipeline = LogPipeline::current();
    ASSERT_TRUE(pipeline);
    int startupInfos = 0;
    for (const HistoryEntry& entry : pipeline->history()->entries()) {
      // The history files its entries under the part after "Cindral.", unlike the logger names
      // compared in the other tests.
      if (entry.key == QStringLiteral("启动")) ++startupInfos;
    }
    // The summary, the backup path and the ready line.
    EXPECT_EQ(startupInfos, std::string(level) == "warning" ? 0 : 3) << level;
    // Taken down at the end of the turn, so that the next one starts a pipeline of its own with an
    // empty history.
    pipeline->dispose();
  }
}

// Returns the permission bits, or -1 if the file cannot be queried, so a missing file never passes
// for one with mode 0600. The mask drops the file type: a regular file with 0100644 gives 0644.
int modeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

// The mode is set with chmod after writing, because the mode of a newly created file depends on
// the umask of the process running the test.
void writeWithMode(const QString& path, const QByteArray& bytes, int mode) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// What an interrupted encryption change left and what an older version
// wrote world-readable: gone and owner-only before the database is probed.
TEST_F(StartupSequenceTest, BeforeTheProbeLeftoversGoAndTheFilesBecomeOwnerOnly) {
  RecordingPlatform p;
  // The log file is handled by the real pipeline and not by the database preparation, so the
  // pipeline must run and be given the folder in which the old log lies.
  p.realPipeline = true;
  QTemporaryDir logs;
  p.logFolder = logs.path();
  const QString docs = p.documents.path();
  const QString live = docs + QStringLiteral("/cindral.sqlite");
  // The backup and the export both carry a suffix on the database name, but they are treated
  // differently: the backup is kept and narrowed to its owner, the ".rekey-" file is removed.
  const QString backup = live + QStringLiteral(".pre-migration-20240101010101123");
  const QString plaintextExport = live + QStringLiteral(".rekey-1700000000000001");
  const QString log = logs.path() + QStringLiteral("/cindral.log");
  writeWithMode(live, "live", 0644);
  writeWithMode(backup, "backup", 0644);
  writeWithMode(plaintextExport, "SQLite format 3", 0644);
  writeWithMode(log, "earlier line\n", 0644);
  ASSERT_TRUE(QDir(docs).mkpath(QStringLiteral("tmp")));
  writeWithMode(docs + QStringLiteral("/tmp/cindral-restore-12.sqlite"), "image", 0600);
  start(p);

  EXPECT_TRUE(p.journalHasBefore("prepareDatabaseFiles cindral", "databaseFileState cindral"));
  EXPECT_FALSE(QFile::exists(plaintextExport));
  EXPECT_TRUE(QDir(docs + QStringLiteral("/tmp")).isEmpty());
  EXPECT_EQ(modeOf(live), 0600);
  EXPECT_EQ(modeOf(backup), 0600);
  EXPECT_EQ(modeOf(log), 0600);
  // The four bytes of "live" are still there, so the preparation changed the permissions without
  // rewriting the content.
  EXPECT_EQ(QFile(live).size(), 4);  // only the mode changed
}

TEST(StartupKeyChoiceTest, FollowsTheFileNotTheFlag) {
  EXPECT_EQ(chooseStartupKey(DatabaseFileState::plaintext, kKey, true).key, std::nullopt);
  EXPECT_EQ(chooseStartupKey(DatabaseFileState::encrypted, kKey, false).key, kKey);
  EXPECT_TRUE(chooseStartupKey(DatabaseFileState::encrypted, std::nullopt, true).keyMissing);
  EXPECT_EQ(chooseStartupKey(DatabaseFileState::missing, kKey, true).key, kKey);
  EXPECT_EQ(chooseStartupKey(DatabaseFileState::missing, std::nullopt, true).key, std::nullopt);
  // A missing key counts as missing only for an encrypted file. With no file there is nothing that
  // could not be read, so start-up goes on without a key instead of stopping.
  EXPECT_FALSE(chooseStartupKey(DatabaseFileState::missing, std::nullopt, true).keyMissing);
}

}  // namespace
}  // namespace cindral
