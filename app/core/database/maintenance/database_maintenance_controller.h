#pragma once
// The one entry point through which the running application changes the
// database file: encryption on or off, replacing the live database with an
// image, and making a portable image. Those run strictly one after another;
// an encryption change or a restore closes the application's database
// first, opens a new one afterwards and puts it into the database state, so
// every reader moves to it, and then has the projection rebuilt. While one
// runs, databaseMaintenanceInProgressProvider is true and the overlay
// blocks the application.
//
// The small questions of the export page (is the file encrypted, which
// backups exist, what an image holds) are answered at once, also while an
// operation runs.

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/database/maintenance/database_files.h"
#include "core/database/maintenance/database_images.h"
#include "core/logging/app_logger.h"
#include "core/providers/providers.h"

namespace cindral::db {

class AppDatabase;

struct DatabaseOperationResult {
  bool encrypted = false;                 // the live database after the operation
  std::optional<QString> backupPath;      // the pre-restore backup of a restore

  friend bool operator==(const DatabaseOperationResult&, const DatabaseOperationResult&) = default;
};

// Rebuilds the persisted projection over the database just swapped in and
// waits until the kernel result has been recomputed from it. The portfolio
// layer supplies it; by default nothing derived is rebuilt.
using ProjectionRebuild = std::function<QCoro::Task<void>(Ref)>;
inline const Provider<ProjectionRebuild> databaseProjectionRebuildProvider{
    "databaseProjectionRebuildProvider",
    [](Ref) { return ProjectionRebuild([](Ref) -> QCoro::Task<void> { co_return; }); }, Lifetime::KeepAlive};

// The folder of the database files (the documents folder).
inline const Provider<QString> databaseDocumentsDirectoryProvider{
    "databaseDocumentsDirectoryProvider", [](Ref) { return databaseDirectory(); }, Lifetime::KeepAlive};

// The file system as maintenance sees it.
inline const Provider<std::shared_ptr<FileOperations>> databaseFileOperationsProvider{
    "databaseFileOperationsProvider",
    [](Ref) { return std::shared_ptr<FileOperations>(&defaultFileOperations(), [](FileOperations*) {}); },
    Lifetime::KeepAlive};

class DatabaseMaintenanceController {
 public:
  explicit DatabaseMaintenanceController(Ref ref);

  // Serialised.
  QCoro::Task<DatabaseOperationResult> setEncryptionEnabled(bool enabled);
  QCoro::Task<DatabaseOperationResult> restoreSqlite(QByteArray bytes);
  QCoro::Task<QByteArray> exportPortableImage();

  // At once, on the calling (UI) thread.
  QCoro::Task<SqliteBackupPreview> inspectSqlite(QByteArray bytes);
  std::vector<DatabaseBackupInfo> localBackups();
  // Only a backup that localBackups lists.
  void deleteLocalBackup(const QString& backupPath);
  bool isEncryptionEnabled();

 private:
  QString databaseName();
  AppLogger logger();
  QString documentsDirectory();
  std::shared_ptr<FileOperations> files();

  template <class R>
  QCoro::Task<R> exclusive(std::function<QCoro::Task<R>()> operation);
  void setInProgress(bool inProgress);

  QCoro::Task<std::optional<QString>> effectiveKey();
  QCoro::Task<std::shared_ptr<AppDatabase>> openAndSwap(std::optional<QString> key);
  QCoro::Task<void> rebuild();
  QCoro::Task<void> reopenAfterFailure(std::optional<QString> firstKey, std::optional<QString> secondKey);
  QCoro::Task<void> closeCurrentDatabase();

  QCoro::Task<DatabaseOperationResult> doSetEncryptionEnabled(bool enabled);
  QCoro::Task<DatabaseOperationResult> doRestoreSqlite(QByteArray bytes);
  QCoro::Task<QByteArray> doExportPortableImage();
  QCoro::Task<void> protectBackups(QString key);

  Ref ref_;
  QFuture<void> tail_;
};

inline const Provider<std::shared_ptr<DatabaseMaintenanceController>> databaseMaintenanceControllerProvider{
    "databaseMaintenanceControllerProvider",
    [](Ref ref) { return std::make_shared<DatabaseMaintenanceController>(ref); }, Lifetime::KeepAlive};

inline const StateProvider<bool> databaseMaintenanceInProgressProvider{
    "databaseMaintenanceInProgressProvider", [](Ref) { return false; }, Lifetime::KeepAlive};

}  // namespace cindral::db
