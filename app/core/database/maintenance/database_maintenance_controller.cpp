/*
 * Runs the maintenance operations for the application and keeps its open database in step with the
 * file. The encryption switch, restore and export pass through `exclusive`, which lets one run at
 * a time and raises the in-progress flag. The switch and the restore find the key in force, close
 * the database, do the file work on a one-off worker, then reopen, publish and rebuild the
 * projection. If that fails, they try to reopen the database and rethrow the first error.
 * Inspection, the backup list and deletion, and the encryption query skip the queue and work on
 * the calling thread.
 */
#include "core/database/maintenance/database_maintenance_controller.h"

#include <QPromise>

#include <exception>

#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "core/database/maintenance/database_encryption_key_service.h"
#include "core/database/maintenance/encryption_conversion.h"
#include "core/database/maintenance/one_off_worker.h"
#include "core/logging/logging_providers.h"
#include "core/preferences/preferences_providers.h"

namespace cindral::db {

namespace {

// What a worker sends back: plain values only, every error as text.
struct ConversionReply {
  std::optional<QString> error;
  bool ok = false;
  std::vector<QString> unprotectedBackups;
};

struct RestoreReply {
  std::optional<QString> error;
  std::optional<QString> path;
};

struct ExportReply {
  // Set whenever `error` is empty, which is what allows the caller to dereference it after the
  // error check.
  std::optional<QByteArray> bytes;
  std::optional<QString> error;
};

struct ProtectReply {
  // Has no error field: if the whole pass fails, its error text is put in this list and logged
  // like a backup.
  std::vector<QString> unprotectedBackups;
};

// The handlers run from the most derived type to the least, because DatabaseMaintenanceException
// is itself a std::exception. Needs a non-null pointer, which callers get from
// std::current_exception() inside a handler.
QString errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const DatabaseMaintenanceException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("未知错误");
  }
}

// Already finished, so the first operation in the queue has nothing to wait for.
QFuture<void> completedFuture() {
  QPromise<void> promise;
  promise.start();
  promise.finish();
  return promise.future();
}

}  // namespace

DatabaseMaintenanceController::DatabaseMaintenanceController(Ref ref) : ref_(ref), tail_(completedFuture()) {}

QString DatabaseMaintenanceController::databaseName() {
  // Read afresh: the active profile may have changed since start-up.
  return PreferencesService::databaseNameFor(ref_.read(preferencesServiceProvider)->activeProfile());
}

AppLogger DatabaseMaintenanceController::logger() { return ref_.read(appLoggerProvider).child(u"数据库"); }

QString DatabaseMaintenanceController::documentsDirectory() { return ref_.read(databaseDocumentsDirectoryProvider); }

// Shared ownership lets a worker's closure keep the file operations alive while it runs.
std::shared_ptr<FileOperations> DatabaseMaintenanceController::files() {
  return ref_.read(databaseFileOperationsProvider);
}

void DatabaseMaintenanceController::setInProgress(bool inProgress) {
  ref_.notifier(databaseMaintenanceInProgressProvider)->setState(inProgress);
}

// A queue made of futures: each call waits for the gate of the call before it and leaves its own
// gate as the new tail. With calls A, B and C, B waits for A's gate and C for B's. An operation
// must not call `exclusive` itself and await the result: it would wait for its own gate, which
// finishes only after it returns. The do... methods therefore call one another's helpers, not the
// public entry points.
template <class R>
QCoro::Task<R> DatabaseMaintenanceController::exclusive(std::function<QCoro::Task<R>()> operation) {
  // Taken before the first suspension, so calls queue in the order made.
  QFuture<void> previous = tail_;
  auto gate = std::make_shared<QPromise<void>>();
  gate->start();
  tail_ = gate->future();
  if (!previous.isFinished()) co_await previous;

  setInProgress(true);
  std::exception_ptr failure;
  // std::optional<void> does not exist, so a void operation stores a bool in its place.
  std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result;
  try {
    if constexpr (std::is_void_v<R>) {
      co_await operation();
      result = true;
    } else {
      result.emplace(co_await operation());
    }
  } catch (...) {
    // Kept rather than rethrown at once, so that a failed operation still clears the flag and
    // finishes its gate; otherwise all later calls would wait forever.
    failure = std::current_exception();
  }
  // Cleared before the gate opens, so that it cannot overwrite the true set by the next operation
  // in the queue.
  setInProgress(false);
  gate->finish();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<R>) {
    R value = std::move(*result);
    co_return value;
  }
}

// A key in the result means that the live file is encrypted, and callers use has_value() as that
// test. A plaintext or missing file gives none even when the device holds a key. An encrypted file
// without a stored key throws, before any caller has closed the database.
QCoro::Task<std::optional<QString>> DatabaseMaintenanceController::effectiveKey() {
  const QString name = databaseName();
  auto fileOperations = files();
  const DatabaseFileState state = databaseFileState(name, documentsDirectory(), *fileOperations);
  auto keys = ref_.read(databaseEncryptionKeyServiceProvider);
  std::optional<QString> stored = co_await keys->readKey();
  if (state != DatabaseFileState::encrypted) co_return std::optional<QString>();
  if (!stored) throw DatabaseMaintenanceException(maintenance_text::kKeyMissing);
  co_return stored;
}

QCoro::Task<void> DatabaseMaintenanceController::closeCurrentDatabase() {
  std::shared_ptr<AppDatabase> current = ref_.read(databaseStateProvider);
  // The state keeps a database after it is closed, so the isClosed() test makes repeated calls
  // harmless. openAndSwap relies on this when its caller has closed the database already.
  if (current && !current->isClosed()) co_await current->close();
}

QCoro::Task<std::shared_ptr<AppDatabase>> DatabaseMaintenanceController::openAndSwap(std::optional<QString> key) {
  // Never two databases on one file: a database that a reopen replaces is
  // closed first.
  co_await closeCurrentDatabase();
  AppDatabase::Options options;
  options.documentsDirectory = documentsDirectory();
  std::shared_ptr<AppDatabase> database = AppDatabase::create(databaseName(), key, logger(), options);
  bool opened = false;
  // C++ forbids co_await inside a catch handler, so the error is stored here and the failed
  // database is closed after the handler. The other methods with a `failure` variable use the same
  // pattern.
  std::exception_ptr failure;
  try {
    // Opens, keys and migrates the file; a database that cannot be opened
    // fails here.
    auto probe = [](DatabaseSession& session) { session.queryValue("SELECT 1"); };
    co_await database->run(probe);
    opened = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!opened) {
    co_await database->close();
    std::rethrow_exception(failure);
  }
  // Published only after the probe has succeeded, so readers of the state are never given a
  // database that failed to open.
  ref_.notifier(databaseStateProvider)->setState(database);
  co_return database;
}

// Must follow openAndSwap, so that the rebuild finds the new database in the state.
QCoro::Task<void> DatabaseMaintenanceController::rebuild() {
  ProjectionRebuild rebuildProjection = ref_.read(databaseProjectionRebuildProvider);
  co_await rebuildProjection(ref_);
}

// Tries `secondKey` before `firstKey`. A switch may have failed before or after the file was
// converted, so either key may be the one that fits, and the probe in openAndSwap rejects the
// wrong one. Errors are swallowed here because the caller goes on to rethrow the failure that
// brought it here.
QCoro::Task<void> DatabaseMaintenanceController::reopenAfterFailure(std::optional<QString> firstKey,
                                                                    std::optional<QString> secondKey) {
  bool reopened = false;
  try {
    co_await openAndSwap(secondKey);
    reopened = true;
  } catch (...) {
  }
  if (reopened) co_return;
  try {
    co_await openAndSwap(firstKey);
  } catch (...) {
    // The state keeps the closed database; reads fail until a restart.
  }
}

QCoro::Task<DatabaseOperationResult> DatabaseMaintenanceController::setEncryptionEnabled(bool enabled) {
  // The lambda is no coroutine itself; it only starts one, whose frame holds its own copy of the
  // argument. It captures `this`, so the controller must outlive the operation.
  return exclusive<DatabaseOperationResult>([this, enabled] { return doSetEncryptionEnabled(enabled); });
}

QCoro::Task<DatabaseOperationResult> DatabaseMaintenanceController::doSetEncryptionEnabled(bool enabled) {
  const std::optional<QString> keyInForce = co_await effectiveKey();
  // True when the file already has the wanted form: on with a key in force, or off without one.
  if (enabled == keyInForce.has_value()) {
    // Nothing to convert; backups left in plaintext by a switch that was cut
    // short are still re-keyed.
    if (keyInForce) co_await protectBackups(*keyInForce);
    co_return DatabaseOperationResult{enabled, std::nullopt};
  }

  auto keys = ref_.read(databaseEncryptionKeyServiceProvider);
  std::optional<QString> targetKey;
  // Obtained while the database is still open, so a failure to get a key leaves the application's
  // database as it was.
  if (enabled) targetKey = co_await keys->ensureKey();
  const QString folder = documentsDirectory();
  const QString name = databaseName();
  auto fileOperations = files();

  co_await closeCurrentDatabase();
  std::exception_ptr failure;
  try {
    std::function<ConversionReply()> work = [keyInForce, name, targetKey, folder, fileOperations] {
      ConversionReply out;
      try {
        out.unprotectedBackups =
            convertDatabaseEncryption(keyInForce, name, targetKey, folder, *fileOperations).unprotectedBackups;
        out.ok = true;
      } catch (...) {
        // The exception's type is lost here; only its text crosses back, and the caller wraps it
        // in a new DatabaseMaintenanceException.
        out.error = errorText(std::current_exception());
      }
      return out;
    };
    const ConversionReply reply = co_await runOnOneOffWorker<ConversionReply>(std::move(work));
    if (reply.error) throw DatabaseMaintenanceException(*reply.error);
    // The switch still succeeds when some backups could not be re-keyed; each is only logged.
    for (const QString& backup : reply.unprotectedBackups) {
      logger().warning(QStringLiteral("本地备份未能重新加密 | 备份=") + backup);
    }
    // The order matters: the setting is stored only once the file has opened with its new key. If
    // storing it or the rebuild fails, the file is already converted, which is why the recovery
    // below starts with the target key.
    co_await openAndSwap(targetKey);
    co_await keys->setEnabled(enabled);
    co_await rebuild();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The new form first, then the old one.
    co_await reopenAfterFailure(keyInForce, targetKey);
    std::rethrow_exception(failure);
  }
  co_return DatabaseOperationResult{enabled, std::nullopt};
}

// Takes the key by value because the coroutine suspends while the worker runs, and a reference
// could dangle by then.
QCoro::Task<void> DatabaseMaintenanceController::protectBackups(QString key) {
  const QString name = databaseName();
  const QString folder = documentsDirectory();
  auto fileOperations = files();
  // Spares starting a worker in the usual case of no plaintext backup.
  if (plaintextLocalBackups(name, folder, *fileOperations).empty()) co_return;
  std::function<ProtectReply()> work = [name, key, folder, fileOperations] {
    ProtectReply out;
    try {
      out.unprotectedBackups = protectLocalBackups(name, key, folder, *fileOperations);
    } catch (...) {
      out.unprotectedBackups.push_back(errorText(std::current_exception()));
    }
    return out;
  };
  const ProtectReply reply = co_await runOnOneOffWorker<ProtectReply>(std::move(work));
  for (const QString& backup : reply.unprotectedBackups) {
    logger().warning(QStringLiteral("本地备份未能重新加密 | 备份=") + backup);
  }
}

QCoro::Task<DatabaseOperationResult> DatabaseMaintenanceController::restoreSqlite(QByteArray bytes) {
  // QByteArray shares its data between copies, so passing the image by value through the closures
  // does not duplicate the bytes.
  return exclusive<DatabaseOperationResult>([this, bytes] { return doRestoreSqlite(bytes); });
}

QCoro::Task<DatabaseOperationResult> DatabaseMaintenanceController::doRestoreSqlite(QByteArray bytes) {
  const std::optional<QString> keyInForce = co_await effectiveKey();
  auto keys = ref_.read(databaseEncryptionKeyServiceProvider);
  // Read apart from `keyInForce`, which is empty for a plaintext database. With a plaintext live
  // file and a stored key, an encrypted image can still be opened.
  const std::optional<QString> storedKey = co_await keys->readKey();
  const QString folder = documentsDirectory();
  const QString name = databaseName();
  auto fileOperations = files();

  co_await closeCurrentDatabase();
  std::exception_ptr failure;
  std::optional<QString> backupPath;
  try {
    std::function<RestoreReply()> work = [bytes, keyInForce, name, folder, storedKey, fileOperations] {
      RestoreReply out;
      try {
        out.path = restoreSqliteDatabase(bytes, keyInForce, name, folder, storedKey, *fileOperations);
      } catch (...) {
        out.error = errorText(std::current_exception());
      }
      return out;
    };
    const RestoreReply reply = co_await runOnOneOffWorker<RestoreReply>(std::move(work));
    if (reply.error) throw DatabaseMaintenanceException(*reply.error);
    backupPath = reply.path;
    // The restored file has the encryption of the database it replaced.
    co_await openAndSwap(keyInForce);
    co_await rebuild();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A restore does not change the key, so both attempts use the same one. They open whatever
    // lies at the live path, the restored file or the one rolled back.
    co_await reopenAfterFailure(keyInForce, keyInForce);
    std::rethrow_exception(failure);
  }
  // The path tells the caller where the replaced database was kept.
  co_return DatabaseOperationResult{keyInForce.has_value(), backupPath};
}

QCoro::Task<QByteArray> DatabaseMaintenanceController::exportPortableImage() {
  return exclusive<QByteArray>([this] { return doExportPortableImage(); });
}

QCoro::Task<QByteArray> DatabaseMaintenanceController::doExportPortableImage() {
  const std::optional<QString> keyInForce = co_await effectiveKey();
  const QString folder = documentsDirectory();
  const QString name = databaseName();
  auto fileOperations = files();
  // The application's database stays open; the export reads a snapshot.
  std::function<ExportReply()> work = [keyInForce, name, folder, fileOperations] {
    ExportReply out;
    try {
      out.bytes = exportPortableDatabaseImage(keyInForce, name, folder, *fileOperations);
    } catch (...) {
      out.error = errorText(std::current_exception());
    }
    return out;
  };
  const ExportReply reply = co_await runOnOneOffWorker<ExportReply>(std::move(work));
  if (reply.error) throw DatabaseMaintenanceException(*reply.error);
  QByteArray bytes = *reply.bytes;
  co_return bytes;
}

// Works on a temporary copy and leaves the live file alone, so it needs no place in the queue. A
// missing stored key matters only if the image turns out to be encrypted. Errors reach the caller
// with their own type, as no worker lies between.
QCoro::Task<SqliteBackupPreview> DatabaseMaintenanceController::inspectSqlite(QByteArray bytes) {
  auto keys = ref_.read(databaseEncryptionKeyServiceProvider);
  const std::optional<QString> storedKey = co_await keys->readKey();
  auto fileOperations = files();
  SqliteBackupPreview preview = inspectSqliteBackup(bytes, databaseName(), storedKey, documentsDirectory(), *fileOperations);
  co_return preview;
}

std::vector<DatabaseBackupInfo> DatabaseMaintenanceController::localBackups() {
  return listLocalBackups(databaseName(), documentsDirectory(), *files());
}

void DatabaseMaintenanceController::deleteLocalBackup(const QString& backupPath) {
  // The qualifier is needed: without it the name would find this member function, which hides the
  // one in the namespace.
  db::deleteLocalBackup(databaseName(), backupPath, documentsDirectory(), *files());
}

bool DatabaseMaintenanceController::isEncryptionEnabled() {
  // Answers from the file itself and not from the stored setting; a missing or 0-byte file gives
  // false.
  return databaseFileState(databaseName(), documentsDirectory(), *files()) == DatabaseFileState::encrypted;
}

}  // namespace cindral::db
