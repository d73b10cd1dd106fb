/*
 * Asks the open-file dialog for a path and loads that file whole into memory, or wraps a fresh
 * database copy as an exported file. A dialog that yields no path gives nullopt, while a file that
 * can't be opened throws ExportFileError, so callers can tell the two apart. The content isn't
 * compared with the requested kind.
 */
#include "features/export/data/restore_file_picker.h"

#include <QFile>
#include <QFileInfo>

#include "core/database/maintenance/sqlite_backup.h"
#include "features/export/data/export_file_saver.h"

namespace cindral::exporting {

RestoreFileTypeGroup restoreFileTypeGroup(RestoreFileKind kind) {
  switch (kind) {
    case RestoreFileKind::json:
      return {.label = QStringLiteral("JSON"),
              .extensions = {QStringLiteral("json")},
              .mimeTypes = {QStringLiteral("application/json"), QStringLiteral("text/json"), QStringLiteral("text/plain")}};
    case RestoreFileKind::sqlite:
      return {.label = QStringLiteral("SQLite"),
              .extensions = {QStringLiteral("sqlite"), QStringLiteral("db"), QStringLiteral("sqlite3")},
              .mimeTypes = {QStringLiteral("application/x-sqlite3"), QStringLiteral("application/vnd.sqlite3")}};
    // The encrypted kind has only the generic binary MIME type, so its extension is what narrows
    // the dialog.
    case RestoreFileKind::encrypted:
      return {.label = QStringLiteral("Cindral backup"),
              .extensions = {QStringLiteral("cdbackup")},
              .mimeTypes = {QStringLiteral("application/octet-stream")}};
  }
  return {};
}

FileSelectorRestoreFilePicker::FileSelectorRestoreFilePicker(std::shared_ptr<OpenFileDialog> dialog)
    : dialog_(std::move(dialog)) {}

QCoro::Task<std::optional<PickedRestoreFile>> FileSelectorRestoreFilePicker::pick(RestoreFileKind kind) {
  // This copy lives in the coroutine frame and keeps the dialog alive across the co_await even if
  // the picker is destroyed meanwhile.
  auto dialog = dialog_;
  const std::optional<QString> path = co_await dialog->chooseOpenPath(restoreFileTypeGroup(kind));
  if (!path) co_return std::nullopt;
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw ExportFileError(QStringLiteral("cannot read ") + *path + QStringLiteral(": ") + file.errorString());
  }
  co_return PickedRestoreFile{QFileInfo(*path).fileName(), file.readAll()};
}

QCoro::Task<ExportedFile> DatabaseBackupService::createBackup(std::shared_ptr<db::AppDatabase> database) const {
  db::SqliteCopy copy = co_await db::createSqliteBackup(std::move(database));
  co_return ExportedFile{copy.fileName, std::move(copy.bytes), copy.mimeType};
}

}  // namespace cindral::exporting

