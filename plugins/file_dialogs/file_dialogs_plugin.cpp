/*
 * Shows file dialogs for the module and replies with the chosen paths. A call is checked and its
 * options are read in full before a dialog is created, and bad options travel as
 * std::invalid_argument from the helpers to one catch in handle. The dialog then runs without
 * blocking, and its finished signal delivers the reply. dialog_ refers to the open dialog, and a
 * second call is refused as busy while it is set.
 */
#include "file_dialogs/file_dialogs_plugin.h"

#include <stdexcept>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QQuickWindow>
#include <QWindow>

namespace cindral::plugins {

namespace {

// A missing option and an explicit null both give an empty string. A wrong type throws, and handle
// turns that into an invalid argument reply.
QString optionalText(const engine::Json& args, const char* name) {
  if (!args.contains(name) || args[name].is_null()) return {};
  if (!args[name].is_string()) throw std::invalid_argument(std::string("\"") + name + "\" must be text");
  return QString::fromStdString(args[name].get<std::string>());
}

bool optionalFlag(const engine::Json& args, const char* name) {
  if (!args.contains(name) || args[name].is_null()) return false;
  if (!args[name].is_boolean()) throw std::invalid_argument(std::string("\"") + name + "\" must be true or false");
  return args[name].get<bool>();
}

// One item of the wrong type rejects the whole list; nothing is silently dropped.
QStringList textList(const engine::Json& group, const char* name) {
  QStringList out;
  if (!group.contains(name) || group[name].is_null()) return out;
  if (!group[name].is_array()) throw std::invalid_argument(std::string("\"") + name + "\" must be a list of text");
  for (const auto& item : group[name]) {
    if (!item.is_string()) throw std::invalid_argument(std::string("\"") + name + "\" must be a list of text");
    out.push_back(QString::fromStdString(item.get<std::string>()));
  }
  return out;
}

// The first extension of the first group, for the save dialog's default suffix.
QString firstExtension(const engine::Json& typeGroups) {
  // handle calls this after nameFiltersForTypeGroups has accepted the same value, so a first group
  // is known to be an object.
  if (!typeGroups.is_array() || typeGroups.empty()) return {};
  const QStringList extensions = textList(typeGroups.front(), "extensions");
  return extensions.isEmpty() ? QString() : extensions.front();
}

}  // namespace

QStringList nameFiltersForTypeGroups(const engine::Json& typeGroups) {
  QStringList filters;
  if (typeGroups.is_null()) return filters;
  if (!typeGroups.is_array()) throw std::invalid_argument("\"typeGroups\" must be a list");
  const QMimeDatabase mimeTypes;
  for (const auto& group : typeGroups) {
    if (!group.is_object()) throw std::invalid_argument("each type group must be an object");
    QString label = optionalText(group, "label");
    QStringList extensions = textList(group, "extensions");
    // MIME types count only when the group lists no extensions. Names the database does not know
    // add nothing.
    if (extensions.isEmpty()) {
      for (const QString& name : textList(group, "mimeTypes")) {
        const QMimeType type = mimeTypes.mimeTypeForName(name);
        if (type.isValid()) extensions += type.suffixes();
      }
    }
    QStringList patterns;
    for (QString extension : extensions) {
      // Only one leading dot is removed, so ".tar.gz" becomes "tar.gz". A lone "." becomes empty
      // and is left out.
      if (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
      if (!extension.isEmpty() && !patterns.contains(QStringLiteral("*.") + extension)) {
        patterns.push_back(QStringLiteral("*.") + extension);
      }
    }
    // A group that yields no pattern accepts every file, so a label "All" alone gives "All (*)".
    if (patterns.isEmpty()) patterns.push_back(QStringLiteral("*"));
    if (label.isEmpty()) label = patterns.join(QLatin1Char(' '));
    filters.push_back(label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
  }
  return filters;
}

FileDialogsPlugin::FileDialogsPlugin(engine::PluginRegistrar& registrar) : registrar_(registrar) {
  registrar_.setMethodHandler(kFileDialogsChannel,
                              [this](const std::string& method, const engine::Json& args, engine::MethodReply reply) {
                                handle(method, args, std::move(reply));
                              });
}

// The handler goes first, so no call can open another dialog while this one is being deleted.
// Deleting null, when none is open, does nothing.
FileDialogsPlugin::~FileDialogsPlugin() {
  registrar_.setMethodHandler(kFileDialogsChannel, nullptr);
  delete dialog_.data();
}

QFileDialog* FileDialogsPlugin::openDialog() const { return dialog_.data(); }

void FileDialogsPlugin::handle(const std::string& method, const engine::Json& args, engine::MethodReply reply) {
  const bool open = method == "openFile";
  const bool folder = method == "openFolder";
  if (!open && !folder && method != "saveFile") {
    reply(engine::notImplemented(kFileDialogsChannel, method));
    return;
  }
  // QFileDialog is a widget and needs a QApplication. The QGuiApplication that is enough for the
  // engine's view does not suffice here.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    reply(engine::notAvailable("File dialogs need a QApplication, and this program has none."));
    return;
  }
  if (dialog_) {
    reply(engine::MethodError{"busy", "Another file dialog is open.", nullptr});
    return;
  }
  if (!args.is_null() && !args.is_object()) {
    reply(engine::invalidArgument("The arguments must be an object."));
    return;
  }
  // Null arguments mean no options, so an empty object stands in for them.
  const engine::Json options = args.is_object() ? args : engine::Json::object();

  QString title, directory, suggestedName, suffix;
  QStringList filters;
  bool multiple = false;
  // Reading all options before the dialog exists means an error here leaves nothing to clean up.
  try {
    title = optionalText(options, "title");
    directory = optionalText(options, "initialDirectory");
    const engine::Json groups = options.contains("typeGroups") ? options["typeGroups"] : engine::Json();
    filters = nameFiltersForTypeGroups(groups);
    if (open) {
      multiple = optionalFlag(options, "multiple");
    } else if (!folder) {
      suggestedName = optionalText(options, "suggestedName");
      suffix = firstExtension(groups);
    }
  } catch (const std::invalid_argument& error) {
    reply(engine::invalidArgument(error.what()));
    return;
  }

  auto* dialog = new QFileDialog(nullptr, title, directory);
  // The dialog has no parent to delete it, so it deletes itself when closed.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::ApplicationModal);
  if (!filters.isEmpty()) dialog->setNameFilters(filters);
  if (folder) {
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
  } else if (open) {
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  } else {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The suffix completes a name typed without one: with "txt", "notes" is returned as
    // "notes.txt".
    if (!suffix.isEmpty()) dialog->setDefaultSuffix(suffix.startsWith('.') ? suffix.mid(1) : suffix);
    if (!suggestedName.isEmpty()) dialog->selectFile(suggestedName);
  }
  // Over the program's window, which is the view once the runner adopted it.
  dialog->winId();
  // The winId call above forces the native window to be created; before that, windowHandle can be
  // null.
  if (QWindow* handle = dialog->windowHandle()) handle->setTransientParent(&registrar_.view());

  // The shape of the reply depends on the method. openFile gives a list even for a single file,
  // and [] on cancel; openFolder and saveFile give one path, or null on cancel. The lambda
  // captures no plugin pointer.
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, open, reply](int result) {
    const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    if (open) {
      engine::Json paths = engine::Json::array();
      for (const QString& path : chosen) paths.push_back(QFileInfo(path).absoluteFilePath().toStdString());
      reply(paths);
    } else if (chosen.isEmpty()) {
      reply(engine::Json());
    } else {
      reply(QFileInfo(chosen.front()).absoluteFilePath().toStdString());
    }
  });
  dialog_ = dialog;
  // Unlike exec, open returns at once, so handle ends here and the reply follows when the user
  // closes the dialog.
  dialog->open();
}

void registerFileDialogsPlugin(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<FileDialogsPlugin>(registrar));
}

}  // namespace cindral::plugins
