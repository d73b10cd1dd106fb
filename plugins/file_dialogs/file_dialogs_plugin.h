#pragma once
// Native file open, save and folder dialogs (QFileDialog: the desktop's own dialog
// where Qt has one, else Qt's).
//
// Channel "cindral/file_dialogs" (module -> plugin):
//   "openFile"  {"title"?: text, "initialDirectory"?: path, "multiple"?: bool,
//                "typeGroups"?: [{"label": text, "extensions"?: ["csv", ...],
//                                 "mimeTypes"?: ["text/csv", ...]}]}
//               reply: ["/absolute/path", ...] of existing files;
//                      [] when the user cancels
//   "saveFile"  {"title"?: text, "initialDirectory"?: path, "suggestedName"?: text,
//                "typeGroups"?: as above}
//               reply: "/absolute/path" the user chose (the first extension of
//                      the first group is added when the name has none), or
//                      null when the user cancels. Nothing is written here.
//   "openFolder" {"title"?: text, "initialDirectory"?: path}
//               reply: "/absolute/path" of an existing folder, or null when
//                      the user cancels.
// Errors: "invalid_argument" for arguments of the wrong shape; "busy" while
// another dialog of this plugin is open; "not_available" when the program
// has no QApplication (the dialogs are widgets).
//
// A type group without extensions takes those of its MIME types; a group
// that ends up with none matches every file.

#include <QObject>
#include <QPointer>
#include <QString>

#include "cindral/engine/plugin_registrar.h"

class QFileDialog;

namespace cindral::plugins {

inline constexpr const char* kFileDialogsPluginName = "FileDialogsPlugin";
inline constexpr const char* kFileDialogsChannel = engine::channels::kFileDialogs;

// "label (*.a *.b)" per type group, in order; empty for no groups. Throws
// std::invalid_argument for a malformed list.
QStringList nameFiltersForTypeGroups(const engine::Json& typeGroups);

class FileDialogsPlugin : public engine::Plugin {
 public:
  explicit FileDialogsPlugin(engine::PluginRegistrar& registrar);
  ~FileDialogsPlugin() override;

  // The dialog that is open now, if any (tests drive it).
  QFileDialog* openDialog() const;

 private:
  void handle(const std::string& method, const engine::Json& args, engine::MethodReply reply);

  engine::PluginRegistrar& registrar_;
  QPointer<QFileDialog> dialog_;
};

void registerFileDialogsPlugin(engine::PluginRegistrar& registrar);

}  // namespace cindral::plugins
