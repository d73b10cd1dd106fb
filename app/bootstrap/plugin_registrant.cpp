/*
 * Fills a ModulePlugins record by running a table of named registrations in order. Most entries
 * only store a channel name or a value, while the file dialog entry builds an object from the
 * host. The short overload of registerModulePlugins() supplies the process-wide record, the full
 * table and stderr to the long one, which takes all three as arguments and so can run on others.
 */
#include "bootstrap/plugin_registrant.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>
#include <exception>

#include "cindral/engine/module_api.h"
#include "features/export/data/export_file_saver.h"

namespace cindral {

ModulePlugins& ModulePlugins::current() {
  static ModulePlugins plugins;
  return plugins;
}

std::vector<PluginRegistration> modulePluginRegistrations() {
  return {
      {"FileDialogs",
       [](engine::EngineHost& host, ModulePlugins& p) { p.fileDialogs = channelSaveFileDialog(host); }},
      {"CredentialStore",
       [](engine::EngineHost&, ModulePlugins& p) { p.credentialStoreChannel = engine::channels::kCredentialStore; }},
      // No native half on the desktop: a call answers "not_implemented".
      {"ImagePicker", [](engine::EngineHost&, ModulePlugins& p) { p.imagePickerChannel = "cindral/image_picker"; }},
      {"Biometrics", [](engine::EngineHost&, ModulePlugins& p) { p.biometricsChannel = engine::channels::kBiometrics; }},
      {"AppVersion",
       [](engine::EngineHost&, ModulePlugins& p) { p.appVersion = QCoreApplication::applicationVersion(); }},
      {"StandardFolders",
       [](engine::EngineHost&, ModulePlugins& p) {
         // Takes a plain int so that the header needs no QStandardPaths; the value must be a valid
         // StandardLocation, as the cast checks nothing.
         p.standardFolder = [](int location) {
           return QStandardPaths::writableLocation(static_cast<QStandardPaths::StandardLocation>(location));
         };
       }},
      {"Share", [](engine::EngineHost&, ModulePlugins& p) { p.shareChannel = engine::channels::kShare; }},
      {"PreferencesStore",
       [](engine::EngineHost&, ModulePlugins& p) {
         // A temporary QSettings is built just to ask for its path. The organization and
         // application names are read at this moment, so they must be set before registration; a
         // later change does not alter the stored path.
         p.preferencesStoreLocation = QSettings(QSettings::IniFormat, QSettings::UserScope,
                                                QCoreApplication::organizationName(),
                                                QCoreApplication::applicationName())
                                          .fileName();
       }},
      {"UrlLauncher", [](engine::EngineHost&, ModulePlugins& p) { p.urlLauncherChannel = engine::channels::kUrlLauncher; }},
  };
}

void registerModulePlugins(engine::EngineHost& host, ModulePlugins& plugins,
                           const std::vector<PluginRegistration>& registrations,
                           const std::function<void(const QString&)>& console) {
  for (const PluginRegistration& r : registrations) {
    QString error;
    try {
      r.registerWith(host, plugins);
      // Reached only if registerWith returned, so a failed plugin's name is absent: if the third
      // of nine throws, the list ends with eight names. Fields it had assigned before throwing are
      // not rolled back.
      plugins.registered << QString::fromLatin1(r.name);
      continue;
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    } catch (...) {
      error = QStringLiteral("unknown error");
    }
    // An empty console function drops the message, and the loop goes on either way.
    if (console) {
      console(QStringLiteral("Tried to register the plugin ") + QString::fromLatin1(r.name) +
              QStringLiteral(" but it failed: ") + error +
              QStringLiteral(". The application may not work as expected."));
    }
  }
}

void registerModulePlugins(engine::EngineHost& host) {
  registerModulePlugins(host, ModulePlugins::current(), modulePluginRegistrations(),
                        [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
}

}  // namespace cindral
