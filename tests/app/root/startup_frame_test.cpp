// The start-up frame: the page background of the stored theme mode over the
// whole window, and nothing on it that shows; once it is on screen, the
// renderer's warm-up block beneath it, hidden and silent.
#include <QImage>
#include <QQmlEngine>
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

class StartupFrameHost final : public engine::EngineHost {
 public:
  QQmlEngine& qmlEngine() override { return engine; }
  QQuickWindow& view() override { return window; }
  void setRootItem(QQuickItem*) override {}
  void invokeMethod(const std::string&, const std::string&, const engine::Json&, engine::MethodReply reply) override {
    reply(engine::notImplemented("x", "y"));
  }
  void setMethodHandler(const std::string&, engine::MethodHandler) override {}
  QQmlEngine engine;
  QQuickWindow window;
};

// Every warning and error Qt logs while it lives.
class LoggedWarnings {
 public:
  LoggedWarnings() { previous_ = qInstallMessageHandler(&LoggedWarnings::handle); }
  ~LoggedWarnings() { qInstallMessageHandler(previous_); }
  static QStringList& lines() {
    static QStringList logged;
    return logged;
  }

 private:
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) lines().append(message);
  }
  QtMessageHandler previous_ = nullptr;
};

TEST(StartupFrameTest, IsThePageBackgroundOfTheStoredModeAndNothingElse) {
  const bool systemDark = ThemeFollower::systemPrefersDark();
  const struct {
    ThemeMode mode;
    bool dark;
  } cases[] = {{ThemeMode::light, false}, {ThemeMode::dark, true}, {ThemeMode::system, systemDark}};
  for (const auto& c : cases) {
    ThemeModel::instance()->setTheme(AppTheme::fallback(c.dark ? Brightness::light : Brightness::dark), false);
    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setString(preferenceStorageKey(PreferenceKey::themeMode), themeModeName(c.mode));
    auto preferences = std::make_shared<PreferencesService>(store, AppLogger::create(AppEnv::forEnvironment(AppEnvironment::dev)));
    testing::waitTask(preferences->load());

    StartupFrameHost host;
    LoggedWarnings::lines().clear();
    LoggedWarnings warnings;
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
    for (const QPoint point : {QPoint(0, 0), QPoint(80, 50), QPoint(159, 99)}) {
      EXPECT_EQ(image.pixelColor(point).rgb(), background.rgb()) << themeModeName(c.mode).toStdString();
    }
    // The warm-up block arrives after the first frame, beneath the frame's
    // own rectangle: nothing of it shows, and screen readers skip it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->childItems().isEmpty(); }, 5000));
    ASSERT_EQ(frame->childItems().size(), 1);
    QQuickItem* block = frame->childItems().front();
    EXPECT_LT(block->z(), 0);
    EXPECT_LE(block->width(), 160 * 2);
    host.window.update();
    const QImage after = host.window.grabWindow();
    for (const QPoint point : {QPoint(0, 0), QPoint(10, 5), QPoint(80, 50)}) {
      EXPECT_EQ(after.pixelColor(point).rgb(), background.rgb()) << themeModeName(c.mode).toStdString();
    }
    int texts = 0;
    for (QQuickItem* item : block->findChildren<QQuickItem*>()) {
      if (QByteArray(item->metaObject()->className()) != "QQuickText") continue;
      ++texts;
      // The Accessible attached object is a child of its item.
      const QObject* attached = nullptr;
      for (const QObject* child : item->children()) {
        if (QByteArray(child->metaObject()->className()) == "QQuickAccessibleAttached") attached = child;
      }
      ASSERT_TRUE(attached);
      EXPECT_TRUE(attached->property("ignored").toBool());
    }
    EXPECT_GE(texts, 5);
    EXPECT_TRUE(LoggedWarnings::lines().isEmpty()) << LoggedWarnings::lines().join(u'\n').toStdString();
    frame.reset();
  }
  ThemeModel::instance()->setTheme(AppTheme::fallback(Brightness::light), false);
}

}  // namespace
}  // namespace cindral
