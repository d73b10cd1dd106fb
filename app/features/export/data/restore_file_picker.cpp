#include "features/export/data/restore_file_picker.h"

#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorosignal.h>

#include "cindral/engine/module_api.h"
#include "core/database/maintenance/sqlite_backup.h"
#include "features/export/data/export_file_saver.h"

namespace cindral::exporting {

RestoreFileTypeGroup restoreFileTypeGroup(RestoreFileKind kind) {
  switch (kind) {
    case RestoreFileKind::json:
      return {QStringLiteral("JSON"),
              {QStringLiteral("application/json"), QStringLiteral("text/json"), QStringLiteral("text/plain")},
              {QStringLiteral("json")}};
    case RestoreFileKind::sqlite:
      return {QStringLiteral("SQLite"),
              {QStringLiteral("application/x-sqlite3"), QStringLiteral("application/vnd.sqlite3")},
              {QStringLiteral("sqlite"), QStringLiteral("db"), QStringLiteral("sqlite3")}};
    case RestoreFileKind::encrypted:
      return {QStringLiteral("Cindral backup"), {QStringLiteral("application/octet-stream")},
              {QStringLiteral("cdbackup")}};
  }
  return {};
}

namespace {

class OpenDialogReply : public QObject {
  Q_OBJECT
 signals:
  void answered(engine::MethodResult result);
};

engine::Json toJsonList(const QStringList& list) {
  engine::Json out = engine::Json::array();
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

class ChannelOpenFileDialog final : public OpenFileDialog {
 public:
  explicit ChannelOpenFileDialog(engine::EngineHost& host) : host_(host) {}

  QCoro::Task<std::optional<QString>> chooseOpenPath(RestoreFileTypeGroup typeGroup) override {
    engine::Json group = engine::Json::object();
    group["label"] = typeGroup.label.toStdString();
    group["extensions"] = toJsonList(typeGroup.extensions);
    group["mimeTypes"] = toJsonList(typeGroup.mimeTypes);
    engine::Json args = engine::Json::object();
    args["typeGroups"] = engine::Json::array({group});
    auto reply = std::make_shared<OpenDialogReply>();
    auto early = std::make_shared<std::optional<engine::MethodResult>>();
    auto waiting = std::make_shared<bool>(false);
    host_.invokeMethod(engine::channels::kFileDialogs, "openFile", args,
                       [reply, early, waiting](engine::MethodResult result) {
                         if (!*waiting) {
                           *early = std::move(result);
                           return;
                         }
                         emit reply->answered(std::move(result));
                       });
    engine::MethodResult result;
    if (*early) {
      result = std::move(**early);
    } else {
      *waiting = true;
      result = co_await qCoro(reply.get(), &OpenDialogReply::answered);
    }
    if (const auto* error = std::get_if<engine::MethodError>(&result)) {
      throw ExportFileError(QString::fromStdString(error->code + ": " + error->message));
    }
    const engine::Json& value = std::get<engine::Json>(result);
    if (!value.is_array() || value.empty() || !value[0].is_string()) co_return std::nullopt;
    co_return std::optional<QString>(QString::fromStdString(value[0].get<std::string>()));
  }

 private:
  engine::EngineHost& host_;
};

}  // namespace

std::shared_ptr<OpenFileDialog> channelOpenFileDialog(engine::EngineHost& host) {
  return std::make_shared<ChannelOpenFileDialog>(host);
}

FileSelectorRestoreFilePicker::FileSelectorRestoreFilePicker(std::shared_ptr<OpenFileDialog> dialog)
    : dialog_(std::move(dialog)) {}

QCoro::Task<std::optional<PickedRestoreFile>> FileSelectorRestoreFilePicker::pick(RestoreFileKind kind) {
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

#include "restore_file_picker.moc"
