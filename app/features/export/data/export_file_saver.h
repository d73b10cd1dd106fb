#pragma once
// ExportFileSaver: writes exported bytes to a file, where the user chooses
// in the save dialog or straight into the exports folder (documents +
// "/Cindral/exports"). Every write goes through a temporary file that
// replaces the target only when complete, so a failed or cancelled write
// leaves the earlier file as it was. File-system errors reach the caller.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "core/providers/providers.h"

namespace cindral {

namespace engine {
class EngineHost;
}

// The full path of a written file.
struct SavedExport {
  QString path;
  friend bool operator==(const SavedExport&, const SavedExport&) = default;
};

class ExportFileError : public std::runtime_error {
 public:
  explicit ExportFileError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The platform's save-file dialog: the suggested name and one file-type
// group; nothing when the user cancels.
class SaveFileDialog {
 public:
  virtual ~SaveFileDialog() = default;
  virtual QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName, QString typeLabel,
                                                             QString extension) = 0;
  // The platform's folder dialog, for several files at once; nothing when
  // the user cancels (and where there is no such dialog).
  virtual QCoro::Task<std::optional<QString>> chooseFolder(QString title) {
    (void)title;
    co_return std::nullopt;
  }
};

// Over the native file-dialog plugin's "saveFile".
std::shared_ptr<SaveFileDialog> channelSaveFileDialog(engine::EngineHost& host);

// The next chunk of a stream, nothing at its end; a throw is the stream's
// failure.
using ExportChunkSource = std::function<QCoro::Task<std::optional<QByteArray>>()>;

class ExportFileSaver {
 public:
  ExportFileSaver(std::shared_ptr<SaveFileDialog> dialog, QString exportsFolder);

  // The part after the last "." (the whole name without one).
  static QString extensionOf(const QString& suggestedName);
  // Documents + "/Cindral/exports".
  static QString defaultExportsFolder();

  QCoro::Task<std::optional<SavedExport>> saveFile(QByteArray bytes, QString suggestedName) const;
  // On a failing stream nothing is committed (the earlier file stays) and
  // the error passes on.
  QCoro::Task<std::optional<SavedExport>> saveFileStream(ExportChunkSource chunks, QString suggestedName) const;
  // The name must be one path component: no separators, not "." or "..".
  QCoro::Task<SavedExport> saveFileAutomatically(QByteArray bytes, QString fileName) const;

  // Several files into one folder the user chose once: the folder, then each
  // file under its own name (one path component, as above).
  QCoro::Task<std::optional<QString>> chooseFolder(QString title) const;
  QCoro::Task<SavedExport> saveFileIn(QString folder, QByteArray bytes, QString fileName) const;
  QCoro::Task<SavedExport> saveFileStreamIn(QString folder, ExportChunkSource chunks, QString fileName) const;

  const QString& exportsFolder() const { return exportsFolder_; }

 private:
  QCoro::Task<std::optional<QString>> choose(const QString& suggestedName) const;

  std::shared_ptr<SaveFileDialog> dialog_;
  QString exportsFolder_;
};

inline const Provider<std::shared_ptr<SaveFileDialog>> saveFileDialogProvider{"saveFileDialogProvider", mustOverride(),
                                                                             Lifetime::KeepAlive};

// One shared instance.
inline const Provider<std::shared_ptr<ExportFileSaver>> exportFileSaverProvider{
    "exportFileSaverProvider", [](Ref ref) {
      return std::make_shared<ExportFileSaver>(ref.watch(saveFileDialogProvider), ExportFileSaver::defaultExportsFolder());
    }, Lifetime::KeepAlive};

}  // namespace cindral
