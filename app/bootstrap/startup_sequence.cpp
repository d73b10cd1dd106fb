#include "bootstrap/startup_sequence.h"

#include <cstdio>
#include <exception>

#include "core/config/config_providers.h"
#include "core/database/database_providers.h"
#include "core/database/maintenance/database_encryption_key_service.h"
#include "core/logging/log_history.h"
#include "core/logging/logging_providers.h"
#include "core/preferences/preferences_providers.h"
#include "core/security_storage/secure_storage_providers.h"
#include "features/portfolio/data/portfolio_service.h"

namespace cindral {

namespace {

QString errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const db::DatabaseMaintenanceException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("未知错误");
  }
}

}  // namespace

StartupKeyChoice chooseStartupKey(db::DatabaseFileState state, const std::optional<QString>& storedKey,
                                  bool encryptionEnabled) {
  switch (state) {
    case db::DatabaseFileState::encrypted:
      // Whatever the flag says: the file decides.
      if (!storedKey) return StartupKeyChoice{std::nullopt, true};
      return StartupKeyChoice{storedKey, false};
    case db::DatabaseFileState::missing:
      // A new database is created encrypted only when both are there.
      if (encryptionEnabled && storedKey) return StartupKeyChoice{storedKey, false};
      return StartupKeyChoice{};
    case db::DatabaseFileState::plaintext:
      return StartupKeyChoice{};
  }
  return StartupKeyChoice{};
}

void StartupZone::reportUncaught(std::exception_ptr error) const {
  const QString text = errorText(error);
  if (rootLogger_) {
    rootLogger_->child(u"全局错误").error(QStringLiteral("未捕获的异步区域异常"), text);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(QStringLiteral("未捕获的异步区域异常: ") + text + QLatin1Char('\n')));
  }
}

QCoro::Task<StoredKeySetting> StartupPlatform::readStoredKey(std::shared_ptr<db::DatabaseEncryptionKeyService> keys) {
  StoredKeySetting stored;
  stored.key = co_await keys->readKey();
  stored.encryptionEnabled = co_await keys->isEnabled();
  co_return stored;
}

QCoro::Task<void> runStartupSequence(StartupPlatform& platform, StartupZone& zone) {
  platform.ensureUiBindings();
  const AppEnv env = platform.buildEnvironment();
  const AppLogger root = platform.createRootLogger(env);
  zone.setRootLogger(root);

  const std::optional<QString> logFolder = co_await platform.resolveLogDirectory();
  platform.initializeLogPipeline(logFolder, LogSettings::defaults());
  const AppLogger startup = root.child(u"启动");

  AppLogger preferencesLogger = root.child(u"偏好设置");
  std::shared_ptr<PreferencesService> preferences = co_await platform.createPreferences(preferencesLogger);
  const LogSettings logSettings = preferences->logSettings();
  platform.applyLogSettings(logSettings);
  co_await platform.initializeWindowSize(preferences);
  platform.installGlobalErrorHandler(root);

  startup.info(QStringLiteral("应用启动 | 环境=") + env.key() + QStringLiteral(" | API 地址=") + env.apiBaseUrl +
               QStringLiteral(" | 网络日志=") + onOffLabel(env.enableNetworkLogs()) + QStringLiteral(" | 日志=") +
               onOffLabel(logSettings.enabled) + QStringLiteral(" | 日志级别=") +
               logVerbosityLabel(logSettings.verbosity) + QStringLiteral(" | 日志文件=") +
               onOffLabel(logSettings.writeToFile && platform.isLogFileOutputAvailable()));

  std::shared_ptr<SecureStorageService> secureStorage = platform.createSecureStorage(root.child(u"安全存储"));
  auto keyService = std::make_shared<db::DatabaseEncryptionKeyService>(secureStorage);
  // The keyring answers while the window draws the start-up frame.
  QCoro::Task<StoredKeySetting> keyring = platform.readStoredKey(keyService);

  // The window shows the start-up frame before the database and the root
  // view take their time.
  co_await platform.showStartupFrame(preferences);

  // The profile is read once: a change takes effect at the next start.
  const QString databaseName = PreferencesService::databaseNameFor(preferences->activeProfile());

  // Without a reachable keyring (no desktop session, a locked or missing
  // Secret Service) the reads fail. A plaintext or new database still opens:
  // only what needs a secret reports the missing keyring when it is used.
  std::optional<QString> storedKey;
  bool encryptionEnabled = false;
  std::optional<QString> keyringFailure;
  try {
    StoredKeySetting stored = co_await std::move(keyring);
    storedKey = std::move(stored.key);
    encryptionEnabled = stored.encryptionEnabled;
  } catch (const std::exception& e) {
    keyringFailure = QString::fromUtf8(e.what());
  } catch (...) {
    keyringFailure = QStringLiteral("未知错误");
  }
  // Before anything reads the file: a plaintext export left by an
  // interrupted encryption change must not outlive this start.
  platform.prepareDatabaseFiles(databaseName);
  const db::DatabaseFileState fileState = platform.databaseFileState(databaseName);
  if (keyringFailure) {
    if (fileState == db::DatabaseFileState::encrypted) {
      startup.error(QStringLiteral("无法访问系统安全存储，加密数据库无法打开 | ") + *keyringFailure);
      platform.showKeyringUnavailable(*keyringFailure);
      co_return;
    }
    startup.warning(QStringLiteral("无法访问系统安全存储，数据库以未加密方式打开 | ") + *keyringFailure);
    storedKey.reset();
    encryptionEnabled = false;
  }

  const StartupKeyChoice choice = chooseStartupKey(fileState, storedKey, encryptionEnabled);
  if (choice.keyMissing) {
    // Never opened in plaintext: that would create a second, empty ledger.
    startup.error(QStringLiteral("数据库已加密但本机缺少密钥，拒绝以明文打开"));
    platform.showDatabaseKeyMissing();
    co_return;
  }

  std::optional<QString> backupPath;
  std::exception_ptr backupFailure;
  try {
    backupPath = platform.backupBeforeMigration(databaseName, choice.key);
  } catch (...) {
    backupFailure = std::current_exception();
  }
  if (backupFailure) {
    startup.error(QStringLiteral("迁移前备份失败，已停止启动 | ") + errorText(backupFailure));
    platform.showDatabaseStartupError();
    co_return;
  }
  if (backupPath) startup.info(QStringLiteral("迁移前已自动备份数据库 | ") + *backupPath);

  std::shared_ptr<db::AppDatabase> database = platform.createDatabase(databaseName, choice.key, root.child(u"数据库"));
  platform.installLifecycleListener();
  startup.info(QStringLiteral("核心服务初始化完成，准备渲染界面"));
  platform.prepareLedger(database, root.child(u"投影"));
  // A warm start's stored projection, read from the root view's first frame.
  Override ahead = portfolio::cacheHitAheadOverride(database, root.child(u"投影"));

  std::vector<Override> overrides;
  overrides.push_back(appEnvProvider.overrideWithValue(env));
  overrides.push_back(appLoggerProvider.overrideWithValue(root));
  overrides.push_back(logHistoryProvider.overrideWithValue(platform.logHistory()));
  overrides.push_back(preferencesServiceProvider.overrideWithValue(preferences));
  overrides.push_back(secureStorageServiceProvider.overrideWithValue(secureStorage));
  overrides.push_back(db::databaseStateProvider.overrideWith([database]() mutable {
    return std::make_shared<db::DatabaseState>(std::move(database));
  }));
  // A quote synchronisation suspends the projection while it writes.
  overrides.push_back(portfolio::quoteSyncProjectionPauseOverride());
  overrides.push_back(std::move(ahead));
  platform.runApp(std::move(overrides));
}

QCoro::Task<void> runGuardedStartup(StartupPlatform& platform, StartupZone& zone) {
  std::exception_ptr failure;
  try {
    co_await runStartupSequence(platform, zone);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) zone.reportUncaught(failure);
}

}  // namespace cindral
