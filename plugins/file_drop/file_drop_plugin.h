#pragma once
// Drag and drop of files onto the window.
//
// Channel "cindral/file_drop" (plugin -> module; the module's answers are
// ignored). Positions are the view's logical pixels.
//   "entered"  {"x": number, "y": number}   files are dragged over the window
//   "exited"   {}                           the drag left without a drop
//   "dropped"  {"paths": ["/absolute/path", ...], "x": number, "y": number}
//              files were dropped; this also ends the drag
// The module calls no methods here: any call answers "not_implemented".
//
// Only drags that carry local files are taken; they do not reach the view's
// own drop areas. Other drags (text, remote URLs) go to the view unchanged.

#include <QObject>

#include "cindral/engine/plugin_registrar.h"

class QMimeData;

namespace cindral::plugins {

inline constexpr const char* kFileDropPluginName = "FileDropPlugin";
inline constexpr const char* kFileDropChannel = engine::channels::kFileDrop;

class FileDropPlugin : public QObject, public engine::Plugin {
 public:
  explicit FileDropPlugin(engine::PluginRegistrar& registrar);
  ~FileDropPlugin() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  engine::PluginRegistrar& registrar_;
  bool dragging_ = false;
};

void registerFileDropPlugin(engine::PluginRegistrar& registrar);

}  // namespace cindral::plugins
