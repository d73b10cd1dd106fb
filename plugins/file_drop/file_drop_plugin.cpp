/*
 * Turns a drag of local files over the view into calls to the module, by watching the view's
 * events through an event filter. DragEnter decides: it claims the drag by setting dragging_, and
 * the move, leave and drop branches act only while that flag is set. A drag refused at entry
 * therefore passes through to the view for its whole course.
 */
#include "file_drop/file_drop_plugin.h"

#include <QDropEvent>
#include <QMimeData>
#include <QQuickWindow>
#include <QUrl>

namespace cindral::plugins {

namespace {

// Null data, no URLs or only remote URLs give an empty array, which DragEnter reads as a refusal.
// In a mixed list the remote URLs are left out and the rest keep their order.
engine::Json localFilePaths(const QMimeData* data) {
  engine::Json paths = engine::Json::array();
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

engine::Json position(const QDropEvent* event) {
  return engine::Json{{"x", event->position().x()}, {"y", event->position().y()}};
}

}  // namespace

FileDropPlugin::FileDropPlugin(engine::PluginRegistrar& registrar) : registrar_(registrar) {
  registrar_.view().installEventFilter(this);
}

// Reaches the view through the registrar, so both must still exist when the plugin is destroyed.
FileDropPlugin::~FileDropPlugin() { registrar_.view().removeEventFilter(this); }

bool FileDropPlugin::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      if (localFilePaths(drag->mimeData()).empty()) return false;
      drag->acceptProposedAction();
      dragging_ = true;
      registrar_.invokeModuleMethod(kFileDropChannel, "entered", position(drag));
      return true;
    }
    case QEvent::DragMove:
      if (!dragging_) return false;
      static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
      return true;
    case QEvent::DragLeave:
      if (!dragging_) return false;
      dragging_ = false;
      registrar_.invokeModuleMethod(kFileDropChannel, "exited", engine::Json::object());
      return true;
    case QEvent::Drop: {
      if (!dragging_) return false;
      auto* drop = static_cast<QDropEvent*>(event);
      dragging_ = false;
      drop->acceptProposedAction();
      engine::Json args = position(drop);
      // The paths are read again from the drop's own data; nothing is kept from DragEnter.
      args["paths"] = localFilePaths(drop->mimeData());
      registrar_.invokeModuleMethod(kFileDropChannel, "dropped", args);
      return true;
    }
    default:
      return false;
  }
}

void registerFileDropPlugin(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<FileDropPlugin>(registrar));
}

}  // namespace cindral::plugins
