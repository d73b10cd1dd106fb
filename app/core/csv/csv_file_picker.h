#pragma once
// Picking a CSV (or text) file for an import: its name and bytes, or
// nothing when the user cancels. The activity import, the quote import and
// the holdings-snapshot import all read their picker from
// csvFilePickerProvider (given at start-up over the platform's dialog).

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace cindral {

namespace engine {
class EngineHost;
}

struct PickedCsvFile {
  QString name;      // without folder
  QByteArray bytes;  // unchanged: no decoding, no byte-order-mark handling
};

class CsvFilePicker {
 public:
  virtual ~CsvFilePicker() = default;
  virtual QCoro::Task<std::optional<PickedCsvFile>> pick() = 0;
};

// One file-type group of an open-file dialog.
struct FileTypeGroup {
  QString label;
  QStringList extensions;
  QStringList mimeTypes;
  friend bool operator==(const FileTypeGroup&, const FileTypeGroup&) = default;
};

// "CSV": csv and txt, text/csv and text/plain.
const FileTypeGroup& csvFileTypeGroup();

// The platform's open-file dialog for a single file: its path, or nothing
// when the user cancels. Errors of the dialog reach the caller.
class OpenFileDialog {
 public:
  virtual ~OpenFileDialog() = default;
  virtual QCoro::Task<std::optional<QString>> chooseOpenPath(FileTypeGroup group) = 0;
};

// Over the native file-dialog plugin's "openFile".
std::shared_ptr<OpenFileDialog> channelOpenFileDialog(engine::EngineHost& host);

// The one picker: the dialog with the CSV group, then the whole file. The
// group only filters the dialog; whatever file is chosen is read.
class FileSelectorCsvFilePicker final : public CsvFilePicker {
 public:
  explicit FileSelectorCsvFilePicker(std::shared_ptr<OpenFileDialog> dialog);
  QCoro::Task<std::optional<PickedCsvFile>> pick() override;

 private:
  std::shared_ptr<OpenFileDialog> dialog_;
};

// Reading a chosen file failed; the text names the file and the reason.
class CsvFileReadError : public std::runtime_error {
 public:
  explicit CsvFileReadError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

}  // namespace cindral
