// The start-up frame: the page background of the stored theme mode over the
// whole window, and nothing on it.
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "app/startup_frame.h"
#include "core/theme/theme_model.h"
#include "app/theme_follower.h"
#include "cindral/engine/module_api.h"
#include "core/config/app_environment.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preference_key.h"
#include "core/preferences/preferences_service.h"
#include "support/wait_task.h"

namespace cindral {
namespace {

// Checks that createStartupFrame puts the stored theme mode into effect and yields an item that
// paints the window in that theme's background. The stub host lends it a real window, while asking
// for the QML engine throws and so fails the test. Each case stores a mode, loads the preferences,
// builds the frame and reads pixels back from the exposed window. The theme model is one shared
// instance, so its state carries over from case to case.
class StartupFrameHost final : public engine::EngineHost {
 public:
  QQmlEngine& qmlEngine() override { throw std::logic_error("the frame needs no QML engine"); }
  QQuickWindow& view() override { return window; }
  void setRootItem(QQuickItem*) override {}
  void invokeMethod(const std::string&, const std::string&, const engine::Json&, engine::MethodReply reply) override {
    reply(engine::notImplemented("x", "y"));
  }
  void setMethodHandler(const std::string&, engine::MethodHandler) override {}
  QQuickWindow window;
};

TEST(StartupFrameTest, IsThePageBackgroundOfTheStoredModeAndNothingElse) {
  const bool systemDark = ThemeFollower::systemPrefersDark();
  const struct {
    ThemeMode mode;
    bool dark;
  } cases[] = {{ThemeMode::light, false}, {ThemeMode::dark, true}, {ThemeMode::system, systemDark}};
  for (const auto& c : cases) {
    // Each case starts from the opposite brightness, so dark() is right only if a later step
    // switched it: for ThemeMode::dark the model is light here and must be dark below.
    ThemeModel::instance()->setTheme(AppTheme::fallback(c.dark ? Brightness::light : Brightness::dark), false);
    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setString(preferenceStorageKey(PreferenceKey::themeMode), themeModeName(c.mode));
    auto preferences = std::make_shared<PreferencesService>(store, AppLogger::create(AppEnv::forEnvironment(AppEnvironment::dev)));
    testing::waitTask(preferences->load());

    StartupFrameHost host;
    std::unique_ptr<QQuickItem> frame(createStartupFrame(host, *preferences));
    ASSERT_TRUE(frame);
    EXPECT_EQ(ThemeModel::instance()->dark(), c.dark) << themeModeName(c.mode).toStdString();
    EXPECT_TRUE(frame->childItems().isEmpty());

    host.window.resize(160, 100);
    frame->setParentItem(host.window.contentItem());
    frame->setSize(QSizeF(160, 100));
    host.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.window));
    const QImage image = host.window.grabWindow();
    const QColor background = ThemeModel::instance()->background();
    // Two opposite corners and the centre; the last pixel of a 160 by 100 image is (159, 99).
    for (const QPoint point : {QPoint(0, 0), QPoint(80, 50), QPoint(159, 99)}) {
      EXPECT_EQ(image.pixelColor(point).rgb(), background.rgb()) << themeModeName(c.mode).toStdString();
    }
    // The frame hangs under the window's content item, so it goes before the host and its window.
    frame.reset();
  }
  ThemeModel::instance()->setTheme(AppTheme::fallback(Brightness::light), false);
}

}  // namespace
}  // namespace cindral
