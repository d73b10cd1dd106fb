/*
 * Answers a share request by putting its text on the clipboard. The constructor sets the channel's
 * handler and the destructor clears it; each path through the handler replies exactly once.
 */
#include "share/share_plugin.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace cindral::plugins {

SharePlugin::SharePlugin(engine::PluginRegistrar& registrar) : registrar_(registrar) {
  registrar_.setMethodHandler(kShareChannel, [](const std::string& method, const engine::Json& args,
                                                engine::MethodReply reply) {
    if (method != "share") {
      reply(engine::notImplemented(kShareChannel, method));
      return;
    }
    // The order of the tests matters: the key is looked up only in an object, and the value is
    // read as a string only once it is known to be one. A single space counts as text.
    if (!args.is_object() || !args.contains("text") || !args["text"].is_string() ||
        args["text"].get<std::string>().empty()) {
      reply(engine::invalidArgument("\"text\" must be non-empty text."));
      return;
    }
    // The cast gives null both without an application object and with a plain QCoreApplication, so
    // the clipboard is asked for only when a GUI application exists.
    QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::clipboard()
                                : nullptr;
    if (!clipboard) {
      reply(engine::notAvailable("There is no share sheet and no clipboard on this system."));
      return;
    }
    clipboard->setText(QString::fromStdString(args["text"].get<std::string>()));
    reply(engine::Json{{"status", "copied_to_clipboard"}});
  });
}

SharePlugin::~SharePlugin() { registrar_.setMethodHandler(kShareChannel, nullptr); }

void registerSharePlugin(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<SharePlugin>(registrar));
}

}  // namespace cindral::plugins
