#pragma once
// Opening URLs in the system browser (QDesktopServices, which asks the
// desktop, e.g. xdg-open).
//
// Channel "cindral/url_launcher" (module -> plugin):
//   "canLaunch"  {"url": text}  reply: true for a well-formed http, https or
//                               mailto URL, else false
//   "launch"     {"url": text}  reply: true when the desktop opened it, false
//                               when it could not (no browser, no desktop)
// Errors: "invalid_argument" for a missing or malformed URL, or one of
// another scheme ("launch" only): file and custom schemes would start other
// programs, which is not what a browser link is for.

#include "cindral/engine/plugin_registrar.h"

class QUrl;

namespace cindral::plugins {

inline constexpr const char* kUrlLauncherPluginName = "UrlLauncherPlugin";
inline constexpr const char* kUrlLauncherChannel = engine::channels::kUrlLauncher;

// http, https (with a host) or mailto, and well formed.
bool isLaunchableUrl(const QUrl& url);

class UrlLauncherPlugin : public engine::Plugin {
 public:
  explicit UrlLauncherPlugin(engine::PluginRegistrar& registrar);
  ~UrlLauncherPlugin() override;

 private:
  engine::PluginRegistrar& registrar_;
};

void registerUrlLauncherPlugin(engine::PluginRegistrar& registrar);

}  // namespace cindral::plugins
