/*
 * Checks URLs sent by the module and hands the accepted ones to the desktop. Both methods parse
 * the text the same way and share isLaunchableUrl, so what canLaunch refuses, launch never opens.
 */
#include "url_launcher/url_launcher_plugin.h"

#include <QDesktopServices>
#include <QUrl>

namespace cindral::plugins {

bool isLaunchableUrl(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
  return scheme == QLatin1String("mailto") && !url.path().isEmpty();
}

UrlLauncherPlugin::UrlLauncherPlugin(engine::PluginRegistrar& registrar) : registrar_(registrar) {
  registrar_.setMethodHandler(kUrlLauncherChannel, [](const std::string& method, const engine::Json& args,
                                                      engine::MethodReply reply) {
    if (method != "canLaunch" && method != "launch") {
      reply(engine::notImplemented(kUrlLauncherChannel, method));
      return;
    }
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
      reply(engine::invalidArgument("\"url\" must be text."));
      return;
    }
    // Strict parsing makes malformed text, such as a percent sign without two hex digits, an
    // invalid URL instead of repairing it; isLaunchableUrl then refuses it.
    const QUrl url(QString::fromStdString(args["url"].get<std::string>()), QUrl::StrictMode);
    // Judges the form of the URL only: true does not promise that launch will find a program to
    // open it.
    if (method == "canLaunch") {
      reply(engine::Json(isLaunchableUrl(url)));
      return;
    }
    if (!isLaunchableUrl(url)) {
      reply(engine::invalidArgument("Only well-formed http, https and mailto URLs are opened."));
      return;
    }
    reply(engine::Json(QDesktopServices::openUrl(url)));
  });
}

UrlLauncherPlugin::~UrlLauncherPlugin() { registrar_.setMethodHandler(kUrlLauncherChannel, nullptr); }

void registerUrlLauncherPlugin(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<UrlLauncherPlugin>(registrar));
}

}  // namespace cindral::plugins
