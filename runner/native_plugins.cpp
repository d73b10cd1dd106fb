/*
 * Connects the native plugins to one engine, giving each a registrar looked up by the plugin's own
 * name.
 */
#include "runner/native_plugins.h"

#include "biometrics/biometrics_plugin.h"
#include "cindral/engine/engine.h"
#include "connectivity/connectivity_plugin.h"
#include "credential_store/credential_store_plugin.h"
#include "file_dialogs/file_dialogs_plugin.h"
#include "file_drop/file_drop_plugin.h"
#include "share/share_plugin.h"
#include "url_launcher/url_launcher_plugin.h"

namespace cindral::runner {

// Call this once the engine has its view, because the file drop plugin installs its event filter
// on that view while registering. The drop, share and URL plugins keep a reference to their
// registrar and use it in their destructors, so it must outlive them.
void registerNativePlugins(engine::Engine& engine) {
  plugins::registerConnectivityPlugin(engine.registrarForPlugin(plugins::kConnectivityPluginName));
  plugins::registerFileDropPlugin(engine.registrarForPlugin(plugins::kFileDropPluginName));
  plugins::registerFileDialogsPlugin(engine.registrarForPlugin(plugins::kFileDialogsPluginName));
  plugins::registerCredentialStorePlugin(engine.registrarForPlugin(plugins::kCredentialStorePluginName));
  plugins::registerBiometricsPlugin(engine.registrarForPlugin(plugins::kBiometricsPluginName));
  plugins::registerSharePlugin(engine.registrarForPlugin(plugins::kSharePluginName));
  plugins::registerUrlLauncherPlugin(engine.registrarForPlugin(plugins::kUrlLauncherPluginName));
}

}  // namespace cindral::runner
