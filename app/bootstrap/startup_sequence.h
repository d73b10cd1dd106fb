#pragma once
// The application's start-up: the long-lived core services in a fixed
// order, the database gate, and the provider scope with the start-up
// overrides around the root view. Everything the sequence touches outside
// itself goes through StartupPlatform, so that a recording fake can prove
// the order; QtStartupPlatform is the real one.
//
// Order: UI bindings, environment, root logger, log folder, log pipeline
// (boot settings), preferences, their log settings, window size, global
// error handlers, summary line, secure storage and the database key service,
// the stored key and flag asked for, the start-up frame on screen, the
// database gate (the key and flag awaited, the files of interrupted
// maintenance cleared and the database files made owner-only, file probe,
// key choice, pre-migration backup), the database, the lifecycle listener,
// the ready line, the ledger's preparation, the root view.

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/config/app_environment.h"
#include "core/database/maintenance/database_files.h"
#include "core/logging/app_logger.h"
#include "core/logging/log_settings.h"
#include "core/providers/providers.h"

namespace cindral {

class LogHistory;
class PreferencesService;
class SecureStorageService;

namespace db {
class AppDatabase;
class DatabaseEncryptionKeyService;
}

// The texts of the two failure screens.
inline constexpr const char* kDatabaseKeyMissingText =
    "数据库已加密，但本机缺少解密密钥。\n请恢复系统安全存储中的密钥，或使用加密备份恢复数据。";
// The keyring cannot be reached and the database is encrypted: its key is
// kept there, so nothing can open it. Says what is missing and how to
// supply it; the store's own error follows on a line of its own.
inline constexpr const char* kKeyringUnavailableText =
    "无法访问系统安全存储（桌面密钥环），而数据库已加密，其密钥保存在那里。\n"
    "请在带有密钥环的桌面会话中启动 Cindral（GNOME Keyring、KWallet 或其他 Secret Service），\n"
    "或为它单独启动一个：dbus-run-session -- sh -c 'gnome-keyring-daemon --unlock --components=secrets; exec Cindral'\n\n"
    "The desktop keyring (Secret Service over D-Bus) cannot be reached, and the database is encrypted with a key kept there.\n"
    "Start Cindral in a desktop session that has a keyring, or give it one of its own with the command above.";
inline constexpr const char* kDatabaseStartupErrorText =
    "数据库迁移前备份失败，应用已停止启动以保护数据。\n请检查磁盘空间或从本地备份恢复。";

struct StoredKeySetting {
  std::optional<QString> key;
  bool encryptionEnabled = false;
};

class StartupPlatform {
 public:
  virtual ~StartupPlatform() = default;

  virtual void ensureUiBindings() = 0;
  virtual AppEnv buildEnvironment() = 0;
  virtual AppLogger createRootLogger(const AppEnv& env) = 0;
  // The application support folder + "/logs", or nothing.
  virtual QCoro::Task<std::optional<QString>> resolveLogDirectory() = 0;
  virtual void initializeLogPipeline(std::optional<QString> folder, const LogSettings& settings) = 0;
  virtual QCoro::Task<std::shared_ptr<PreferencesService>> createPreferences(AppLogger logger) = 0;
  virtual void applyLogSettings(const LogSettings& settings) = 0;
  virtual QCoro::Task<void> initializeWindowSize(std::shared_ptr<PreferencesService> preferences) = 0;
  virtual void installGlobalErrorHandler(const AppLogger& rootLogger) = 0;
  // The window's first frame, before the database gate and the root view:
  // the start-up frame in the preferences' theme. Completes once that frame
  // is on screen, or at once when no frame is coming (no window shown), or
  // after a second at most. Never fails: without a frame start-up goes on.
  virtual QCoro::Task<void> showStartupFrame(std::shared_ptr<PreferencesService> preferences) = 0;
  virtual bool isLogFileOutputAvailable() = 0;
  virtual std::shared_ptr<LogHistory> logHistory() = 0;
  virtual std::shared_ptr<SecureStorageService> createSecureStorage(AppLogger logger) = 0;
  // The stored key and the encryption flag, asked for before the start-up
  // frame and awaited after it; fails with the keyring's error. Read on the
  // UI thread: the keyring client stays bound to the thread that first used
  // it, and a read from a thread of its own left every later read (sign-in,
  // sync keys) waiting for good.
  virtual QCoro::Task<StoredKeySetting> readStoredKey(std::shared_ptr<db::DatabaseEncryptionKeyService> keys);
  // Before the probe: clears what interrupted maintenance left beside the
  // database and tightens the database files to owner-only. Never fails.
  virtual void prepareDatabaseFiles(const QString& name) = 0;
  virtual db::DatabaseFileState databaseFileState(const QString& name) = 0;
  virtual std::optional<QString> backupBeforeMigration(const QString& name, const std::optional<QString>& key) = 0;
  virtual std::shared_ptr<db::AppDatabase> createDatabase(const QString& name, const std::optional<QString>& key,
                                                          AppLogger logger) = 0;
  virtual void installLifecycleListener() = 0;
  // Before the root view: what the ledger needs written before anything
  // reads it (its currency pairs). Not awaited: it is the database's first
  // job, so every read the root view queues comes after it and finds it
  // written, while the window draws the root view's first frame (a ledger's
  // first start writes, and a write waits for the disk: 10-65 ms of the UI
  // thread's wait at 20k/200k; bench_window's cold first_frame_ms). Never fails: what
  // it leaves undone is done later by its readers.
  virtual void prepareLedger(std::shared_ptr<db::AppDatabase> database, AppLogger logger) = 0;
  // The whole application: the provider scope with the overrides around
  // the root view, or one of the two failure screens.
  virtual void runApp(std::vector<Override> overrides) = 0;
  virtual void showDatabaseKeyMissing() = 0;
  virtual void showDatabaseStartupError() = 0;
  // The keyring failed and the database cannot be opened without it; the
  // detail is the store's error.
  virtual void showKeyringUnavailable(const QString& detail) = 0;
};

// The key the database is opened with, from the file state, the stored key
// and the encryption flag; nothing for plaintext. An encrypted file without
// a stored key has no key to open with: `keyMissing`.
struct StartupKeyChoice {
  std::optional<QString> key;
  bool keyMissing = false;
};
StartupKeyChoice chooseStartupKey(db::DatabaseFileState state, const std::optional<QString>& storedKey,
                                  bool encryptionEnabled);

// The uncaught-error handler of the guarded zone: logs on "全局错误" once
// the root logger exists, prints to the console before.
class StartupZone {
 public:
  void setRootLogger(const AppLogger& logger) { rootLogger_ = logger; }
  const std::optional<AppLogger>& rootLogger() const { return rootLogger_; }
  void reportUncaught(std::exception_ptr error) const;

 private:
  std::optional<AppLogger> rootLogger_;
};

// The start-up body. Catches nothing but a failed pre-migration backup.
QCoro::Task<void> runStartupSequence(StartupPlatform& platform, StartupZone& zone);

// The body inside the guarded zone: an error escaping it is reported and
// ends start-up without a root view.
QCoro::Task<void> runGuardedStartup(StartupPlatform& platform, StartupZone& zone);

}  // namespace cindral
