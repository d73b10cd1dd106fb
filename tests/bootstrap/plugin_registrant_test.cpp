// The module-side plugin registrations: all nine in order, each on its own,
// a failing one named on the console while the next still registers.
#include <gtest/gtest.h>

#include "bootstrap/plugin_registrant.h"
#include "cindral/engine/module_api.h"

namespace cindral {
namespace {

class FakeHost final : public engine::EngineHost {
 public:
  QQmlEngine& qmlEngine() override { throw std::logic_error("no QML engine here"); }
  QQuickWindow& view() override { throw std::logic_error("no view here"); }
  void setRootItem(QQuickItem*) override {}
  void invokeMethod(const std::string&, const std::string&, const engine::Json&, engine::MethodReply reply) override {
    reply(engine::notImplemented("x", "y"));
  }
  void setMethodHandler(const std::string&, engine::MethodHandler) override {}
};

TEST(PluginRegistrantTest, RegistersTheNineInOrder) {
  FakeHost host;
  ModulePlugins plugins;
  QStringList console;
  registerModulePlugins(host, plugins, modulePluginRegistrations(), [&](const QString& l) { console << l; });
  EXPECT_TRUE(console.isEmpty());
  // The list comparison checks names, count and order in one go; together with the empty console
  // it shows that none of the nine failed.
  EXPECT_EQ(plugins.registered, (QStringList{"FileDialogs", "CredentialStore", "ImagePicker", "Biometrics", "AppVersion",
                                             "StandardFolders", "Share", "PreferencesStore", "UrlLauncher"}));
  EXPECT_TRUE(plugins.fileDialogs);
  EXPECT_TRUE(plugins.standardFolder);
}

TEST(PluginRegistrantTest, AFailureIsReportedAndTheNextStillRegisters) {
  FakeHost host;
  ModulePlugins plugins;
  QStringList console;
  // The throwing entry sits in the middle, so the result shows both that earlier work is kept and
  // that the loop goes on after the exception.
  std::vector<PluginRegistration> registrations{
      {"First", [](engine::EngineHost&, ModulePlugins&) {}},
      {"Broken", [](engine::EngineHost&, ModulePlugins&) { throw std::runtime_error("no channel"); }},
      {"Last", [](engine::EngineHost&, ModulePlugins&) {}},
  };
  registerModulePlugins(host, plugins, registrations, [&](const QString& l) { console << l; });
  // A name is listed only when its function returned, so "Broken" is absent here and turns up in
  // the console line instead.
  EXPECT_EQ(plugins.registered, (QStringList{"First", "Last"}));
  // An assertion rather than an expectation, because the lines below index the first entry.
  ASSERT_EQ(console.size(), 1);
  EXPECT_TRUE(console[0].contains("Broken"));
  EXPECT_TRUE(console[0].contains("no channel"));
  EXPECT_TRUE(console[0].contains("may not work as expected"));
}

}  // namespace
}  // namespace cindral
