#pragma once
// The module-side halves of the nine platform plugins, registered before
// start-up in this order: file dialogs, credential store, image picker,
// biometric authentication, application version, standard folders, share
// sheet, preferences store, opening URLs. Each registration runs on its
// own: one that throws prints a console line naming the plugin and the
// error, and the next one still runs.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cindral {

namespace engine {
class EngineHost;
}

class SaveFileDialog;

// What the registrations made; a failed one leaves its entry empty.
struct ModulePlugins {
  std::shared_ptr<SaveFileDialog> fileDialogs;
  std::string credentialStoreChannel;
  std::string imagePickerChannel;
  std::string biometricsChannel;
  QString appVersion;
  std::function<QString(int /*QStandardPaths::StandardLocation*/)> standardFolder;
  std::string shareChannel;
  QString preferencesStoreLocation;
  std::string urlLauncherChannel;
  QStringList registered;  // the names that registered, in order

  static ModulePlugins& current();
};

struct PluginRegistration {
  const char* name;
  std::function<void(engine::EngineHost&, ModulePlugins&)> registerWith;
};

// The nine, in order.
std::vector<PluginRegistration> modulePluginRegistrations();

// Runs registrations one by one; `console` gets each failure's line.
void registerModulePlugins(engine::EngineHost& host, ModulePlugins& plugins,
                           const std::vector<PluginRegistration>& registrations,
                           const std::function<void(const QString&)>& console);

// The real run: the nine into ModulePlugins::current(), failures to stderr.
void registerModulePlugins(engine::EngineHost& host);

}  // namespace cindral
