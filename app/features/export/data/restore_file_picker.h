#pragma once
// Picking the file of a restore (a JSON bundle, a database image or an
// encrypted backup) with the open-file dialog filtered to one type group,
// and the database-copy export.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/csv/csv_file_picker.h"
#include "features/export/domain/export_bundle.h"

namespace cindral {
namespace engine {
class EngineHost;
}
namespace db {
class AppDatabase;
}
}  // namespace cindral

namespace cindral::exporting {

enum class RestoreFileKind { json, sqlite, encrypted };

using RestoreFileTypeGroup = FileTypeGroup;
RestoreFileTypeGroup restoreFileTypeGroup(RestoreFileKind kind);

struct PickedRestoreFile {
  QString name;  // without folder
  QByteArray bytes;
};

// The platform's open-file dialog (shared with the CSV imports).
using cindral::OpenFileDialog;
using cindral::channelOpenFileDialog;

class RestoreFilePicker {
 public:
  virtual ~RestoreFilePicker() = default;
  virtual QCoro::Task<std::optional<PickedRestoreFile>> pick(RestoreFileKind kind) = 0;
};

// Reads the whole chosen file; the type group only filters the dialog.
class FileSelectorRestoreFilePicker final : public RestoreFilePicker {
 public:
  explicit FileSelectorRestoreFilePicker(std::shared_ptr<OpenFileDialog> dialog);
  QCoro::Task<std::optional<PickedRestoreFile>> pick(RestoreFileKind kind) override;

 private:
  std::shared_ptr<OpenFileDialog> dialog_;
};

// The database-copy export: createSqliteBackup as an exported file.
class DatabaseBackupService {
 public:
  QCoro::Task<ExportedFile> createBackup(std::shared_ptr<db::AppDatabase> database) const;
};

}  // namespace cindral::exporting
