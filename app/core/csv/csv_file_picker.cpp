/*
 * Lets the user choose a CSV file through the engine's file dialog channel and loads its whole
 * content. pick() awaits the dialog, which sends its request through ChannelCall, an awaitable
 * that turns the channel's reply callback into a coroutine result. Choosing nothing gives an empty
 * optional, while a channel error or a failed read is thrown.
 */
#include "core/csv/csv_file_picker.h"

#include <QFile>
#include <QFileInfo>

#include <coroutine>
#include <stdexcept>
#include <utility>

#include "cindral/engine/module_api.h"

namespace cindral {

namespace {

// One call on a plugin channel, awaited.
class ChannelCall {
 public:
  ChannelCall(engine::EngineHost& host, std::string channel, std::string method, engine::Json args)
      : host_(host), channel_(std::move(channel)), method_(std::move(method)), args_(std::move(args)) {}

  // The request is sent here, before suspension. If the reply comes during invokeMethod, the
  // result is already set and the coroutine goes on without suspending; otherwise await_suspend
  // leaves its handle for the callback.
  bool await_ready() {
    host_.invokeMethod(channel_, method_, args_, [shared = shared_](engine::MethodResult result) {
      // The result must be stored before the resume, because await_resume reads it at once. The
      // exchange clears the handle first, so it cannot be resumed twice. Nothing here locks, so
      // the reply has to arrive on the awaiting thread.
      shared->result = std::move(result);
      if (auto waiter = std::exchange(shared->waiter, {})) waiter.resume();
    });
    return shared_->result.has_value();
  }
  void await_suspend(std::coroutine_handle<> waiter) { shared_->waiter = waiter; }
  // Moves the result out, so a call can be awaited only once.
  engine::MethodResult await_resume() { return std::move(*shared_->result); }

 private:
  struct Shared {
    std::optional<engine::MethodResult> result;
    std::coroutine_handle<> waiter;
  };
  engine::EngineHost& host_;
  std::string channel_;
  std::string method_;
  engine::Json args_;
  // Shared with the reply callback, which can therefore still store its result after this object
  // is gone.
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

engine::Json textList(const QStringList& items) {
  engine::Json list = engine::Json::array();
  for (const QString& s : items) list.push_back(s.toStdString());
  return list;
}

class ChannelOpenFileDialog final : public OpenFileDialog {
 public:
  explicit ChannelOpenFileDialog(engine::EngineHost& host) : host_(host) {}

  QCoro::Task<std::optional<QString>> chooseOpenPath(FileTypeGroup group) override {
    engine::Json g = engine::Json::object();
    g["label"] = group.label.toStdString();
    g["extensions"] = textList(group.extensions);
    g["mimeTypes"] = textList(group.mimeTypes);
    engine::Json args = engine::Json::object();
    args["multiple"] = false;
    args["typeGroups"] = engine::Json::array({g});
    ChannelCall call(host_, engine::channels::kFileDialogs, "openFile", std::move(args));
    engine::MethodResult result = co_await call;
    if (const auto* error = std::get_if<engine::MethodError>(&result)) {
      throw std::runtime_error(error->code + ": " + error->message);
    }
    const engine::Json& value = std::get<engine::Json>(result);
    // Anything but a list starting with a text counts as no choice, including null or an empty
    // list.
    if (!value.is_array() || value.empty() || !value.front().is_string()) co_return std::nullopt;
    co_return std::optional<QString>(QString::fromStdString(value.front().get<std::string>()));
  }

 private:
  // Held by reference: the host must outlive the dialog.
  engine::EngineHost& host_;
};

}  // namespace

const FileTypeGroup& csvFileTypeGroup() {
  static const FileTypeGroup group{QStringLiteral("CSV"), {QStringLiteral("csv"), QStringLiteral("txt")},
                                   {QStringLiteral("text/csv"), QStringLiteral("text/plain")}};
  return group;
}

std::shared_ptr<OpenFileDialog> channelOpenFileDialog(engine::EngineHost& host) {
  return std::make_shared<ChannelOpenFileDialog>(host);
}

FileSelectorCsvFilePicker::FileSelectorCsvFilePicker(std::shared_ptr<OpenFileDialog> dialog)
    : dialog_(std::move(dialog)) {}

QCoro::Task<std::optional<PickedCsvFile>> FileSelectorCsvFilePicker::pick() {
  // The local copy keeps the dialog alive while the coroutine is suspended, and no member is
  // touched after the await.
  std::shared_ptr<OpenFileDialog> dialog = dialog_;
  const std::optional<QString> path = co_await dialog->chooseOpenPath(csvFileTypeGroup());
  if (!path || path->isEmpty()) co_return std::nullopt;
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw CsvFileReadError(QStringLiteral("cannot read ") + *path + QStringLiteral(": ") + file.errorString());
  }
  PickedCsvFile picked{QFileInfo(*path).fileName(), file.readAll()};
  // readAll() returns whatever it managed to read, so only this check tells a partial read from a
  // complete file.
  if (file.error() != QFileDevice::NoError) {
    throw CsvFileReadError(QStringLiteral("cannot read ") + *path + QStringLiteral(": ") + file.errorString());
  }
  co_return picked;
}

}  // namespace cindral
