/*
 * Writes export data to disk, as one byte array or chunk by chunk, either at a path picked in a
 * dialog or under a checked plain name in a given folder. Each route ends in a QSaveFile, which
 * collects the data in a temporary file and replaces the target only on commit, so a failed write
 * leaves an earlier file as it was. Dialog questions go to the file-dialog plugin as a method
 * call, and its reply resumes the waiting coroutine. A cancelled dialog yields an empty optional,
 * while failures detected here throw ExportFileError.
 */
#include "features/export/data/export_file_saver.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

#include "cindral/engine/module_api.h"

namespace cindral {

namespace {

void makeParent(const QString& path) {
  // Has to run before openFor, because QSaveFile creates its temporary file in the target's
  // folder. A folder that already exists counts as success.
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) throw ExportFileError(QStringLiteral("cannot create folder ") + folder);
}

void openFor(QSaveFile& file) {
  // Without a fallback to writing in place: a failure must never cost the
  // earlier file.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) {
    throw ExportFileError(QStringLiteral("cannot write ") + file.fileName() + QStringLiteral(": ") + file.errorString());
  }
}

void writeAll(QSaveFile& file, const QByteArray& bytes) {
  // A short count and -1 both fail this comparison, while an empty array passes as 0 == 0. The
  // error text is read before cancelling so that it describes the write.
  if (file.write(bytes) != bytes.size()) {
    const QString error = file.errorString();
    file.cancelWriting();
    throw ExportFileError(QStringLiteral("cannot write ") + file.fileName() + QStringLiteral(": ") + error);
  }
}

void commit(QSaveFile& file) {
  if (!file.commit()) {
    throw ExportFileError(QStringLiteral("cannot write ") + file.fileName() + QStringLiteral(": ") + file.errorString());
  }
}

SavedExport writeFile(const QString& path, const QByteArray& bytes) {
  makeParent(path);
  QSaveFile file(path);
  openFor(file);
  writeAll(file, bytes);
  commit(file);
  return SavedExport{path};
}

// One reply of the file-dialog plugin.
class DialogReply : public QObject {
  Q_OBJECT
 signals:
  void answered(engine::MethodResult result);
};

// A path the file-dialog plugin answers with; nothing when cancelled.
QCoro::Task<std::optional<QString>> askForPath(engine::EngineHost& host, const char* method, engine::Json args) {
  auto reply = std::make_shared<DialogReply>();
  // The reply may arrive while invokeMethod is still running, when nothing is connected to the
  // signal yet and an emit would be lost. The handler then stores the result in early and the wait
  // below is skipped.
  std::optional<engine::MethodResult> early;
  bool waiting = false;
  host.invokeMethod(engine::channels::kFileDialogs, method, args,
                    [reply, &early, &waiting](engine::MethodResult result) {
                      if (!waiting) {
                        early = std::move(result);
                        return;
                      }
                      emit reply->answered(std::move(result));
                    });
  engine::MethodResult result;
  if (early) {
    result = std::move(*early);
  } else {
    // Set before suspending, so that a reply from here on goes through the signal and not into
    // early, which is no longer read.
    waiting = true;
    result = co_await qCoro(reply.get(), &DialogReply::answered);
  }
  if (const auto* error = std::get_if<engine::MethodError>(&result)) {
    throw ExportFileError(QString::fromStdString(error->code + ": " + error->message));
  }
  const engine::Json& value = std::get<engine::Json>(result);
  // An answer that is not a string, such as a JSON null, counts as a cancelled dialog.
  if (!value.is_string()) co_return std::nullopt;
  co_return std::optional<QString>(QString::fromStdString(value.get<std::string>()));
}

// Keeps only a reference to the host, which must therefore outlive the dialog.
class ChannelSaveFileDialog final : public SaveFileDialog {
 public:
  explicit ChannelSaveFileDialog(engine::EngineHost& host) : host_(host) {}
  QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName, QString typeLabel,
                                                     QString extension) override {
    // For activities.csv, choose passes the label CSV and the extension csv, giving one type group
    // whose extensions list holds just csv.
    engine::Json group = engine::Json::object();
    group["label"] = typeLabel.toStdString();
    group["extensions"] = engine::Json::array({extension.toStdString()});
    engine::Json args = engine::Json::object();
    args["suggestedName"] = suggestedName.toStdString();
    args["typeGroups"] = engine::Json::array({group});
    co_return co_await askForPath(host_, "saveFile", std::move(args));
  }

  QCoro::Task<std::optional<QString>> chooseFolder(QString title) override {
    engine::Json args = engine::Json::object();
    args["title"] = title.toStdString();
    co_return co_await askForPath(host_, "openFolder", std::move(args));
  }

 private:
  engine::EngineHost& host_;
};

// On a failing stream nothing is committed and the error passes on.
QCoro::Task<SavedExport> writeStream(QString path, ExportChunkSource chunks) {
  makeParent(path);
  QSaveFile file(path);
  openFor(file);
  std::exception_ptr failure;
  try {
    for (;;) {
      std::optional<QByteArray> chunk = co_await chunks();
      // Only an empty optional ends the stream; an empty chunk writes nothing and the loop goes
      // on. A stream that ends at once is still committed, as an empty file.
      if (!chunk) break;
      writeAll(file, *chunk);
    }
  } catch (...) {
    // Errors from the chunk source and from writeAll both land here, so neither can reach the
    // commit below.
    failure = std::current_exception();
  }
  if (failure) {
    // The partial data is discarded; whatever was there before stays.
    if (file.isOpen()) file.cancelWriting();
    std::rethrow_exception(failure);
  }
  commit(file);
  co_return SavedExport{path};
}

// A name from a caller must not leave the folder it is written to.
void requirePlainName(const QString& fileName) {
  // Both kinds of slash are refused on every platform, so an absolute path or a/b.csv throws
  // before any folder is created.
  if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..") ||
      fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) || fileName.contains(QChar(0))) {
    throw ExportFileError(QStringLiteral("not a plain file name: ") + fileName);
  }
}

}  // namespace

std::shared_ptr<SaveFileDialog> channelSaveFileDialog(engine::EngineHost& host) {
  return std::make_shared<ChannelSaveFileDialog>(host);
}

ExportFileSaver::ExportFileSaver(std::shared_ptr<SaveFileDialog> dialog, QString exportsFolder)
    : dialog_(std::move(dialog)), exportsFolder_(std::move(exportsFolder)) {}

QString ExportFileSaver::extensionOf(const QString& suggestedName) {
  // The last dot decides: backup.tar.gz gives gz, and a name ending in a dot gives an empty
  // string. A name without a dot is returned whole.
  const qsizetype dot = suggestedName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? suggestedName : suggestedName.mid(dot + 1);
}

QString ExportFileSaver::defaultExportsFolder() {
  // Only builds the path; a folder that does not exist yet is created by makeParent when a file is
  // written into it.
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Cindral/exports");
}

QCoro::Task<std::optional<QString>> ExportFileSaver::choose(const QString& suggestedName) const {
  const QString extension = extensionOf(suggestedName);
  // The local copy shares ownership, so the dialog stays alive while this coroutine is suspended,
  // even if the saver is destroyed meanwhile.
  auto dialog = dialog_;
  co_return co_await dialog->chooseSavePath(suggestedName, extension.toUpper(), extension);
}

QCoro::Task<std::optional<SavedExport>> ExportFileSaver::saveFile(QByteArray bytes, QString suggestedName) const {
  const std::optional<QString> path = co_await choose(suggestedName);
  if (!path) co_return std::nullopt;
  co_return writeFile(*path, bytes);
}

QCoro::Task<std::optional<SavedExport>> ExportFileSaver::saveFileStream(ExportChunkSource chunks,
                                                                        QString suggestedName) const {
  const std::optional<QString> path = co_await choose(suggestedName);
  // On cancel the chunk source is never called, so no export data is produced.
  if (!path) co_return std::nullopt;
  co_return co_await writeStream(*path, std::move(chunks));
}

QCoro::Task<SavedExport> ExportFileSaver::saveFileAutomatically(QByteArray bytes, QString fileName) const {
  requirePlainName(fileName);
  co_return writeFile(exportsFolder_ + QLatin1Char('/') + fileName, bytes);
}

QCoro::Task<std::optional<QString>> ExportFileSaver::chooseFolder(QString title) const {
  auto dialog = dialog_;
  co_return co_await dialog->chooseFolder(std::move(title));
}

QCoro::Task<SavedExport> ExportFileSaver::saveFileIn(QString folder, QByteArray bytes, QString fileName) const {
  requirePlainName(fileName);
  // No dialog is involved, so an existing file of the same name is replaced without asking.
  co_return writeFile(folder + QLatin1Char('/') + fileName, bytes);
}

QCoro::Task<SavedExport> ExportFileSaver::saveFileStreamIn(QString folder, ExportChunkSource chunks,
                                                           QString fileName) const {
  requirePlainName(fileName);
  co_return co_await writeStream(folder + QLatin1Char('/') + fileName, std::move(chunks));
}

}  // namespace cindral

#include "export_file_saver.moc"
