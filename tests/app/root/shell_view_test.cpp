// The root view offscreen: the bar below 900 wide, the rail from 900
// (expanded from 1200), in light and dark, English and Chinese (the
// screenshots stay in the build tree for a look); branches keep their
// stacks, Back pops within the branch, Tab reaches the navigation; and the
// shared page components.
#include <QCoreApplication>
#include <algorithm>
#include <memory>
#include <vector>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "app/cindral_app.h"
#include "app/router/app_router.h"
#include "app/shell/app_shell_model.h"
#include "app/shell/shell_keepers.h"
#include "core/theme/theme_model.h"
#include "l10n/generated/l10n_object.h"
#include "support/pump_events.h"

namespace cindral {
namespace {

using cindral::testing::pumpEvents;

// Depth-first search through the visual tree, which also finds hidden items. A null root gives
// null, so searches can be chained.
QQuickItem* findByName(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* hit = findByName(child, name)) return hit;
  }
  return nullptr;
}

// Checks the item and each of its visual parents, because one hidden parent is enough to hide it.
// For null the loop does not run and the answer is false.
bool visibleOnScreen(QQuickItem* item) {
  for (QQuickItem* p = item; p; p = p->parentItem()) {
    if (!p->isVisible()) return false;
  }
  return item != nullptr;
}

class ShellViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAppQmlTypes();
    // Language and theme live in singletons, so both are set again here in case an earlier test
    // changed them.
    L10n::instance()->setLocale(QLocale(QLocale::English));
    ThemeModel::instance()->setTheme(AppTheme::fallback(Brightness::light), false);
    router = new router::AppRouter([] { return AccessPolicy(); }, nullptr);
    shell = new AppShellModel(router, nullptr);
    // Must be set before the component is created, since its bindings look the name up while they
    // are first evaluated.
    engine.rootContext()->setContextProperty("appRouter", router);
    QQmlComponent component(&engine, QUrl("qrc:/cindral/app/CindralApp.qml"));
    QObject* object = component.createWithInitialProperties(
        {{"router", QVariant::fromValue<QObject*>(router)}, {"shell", QVariant::fromValue<QObject*>(shell)}});
    ASSERT_TRUE(object) << component.errorString().toStdString();
    root = qobject_cast<QQuickItem*>(object);
    root->setParentItem(window.contentItem());
    window.resize(1280, 800);
    // The root item does not follow the window by itself in this setup, so resize has to set both
    // sizes too.
    root->setSize(window.size());
    window.show();
    pumpEvents(20);
  }
  void TearDown() override {
    // The QML tree goes first because its bindings use the shell and the router, then the shell,
    // which was built on the router. This also works after a failed SetUp, as deleting null does
    // nothing.
    delete root;
    delete shell;
    delete router;
  }
  void resize(int w, int h) {
    window.resize(w, h);
    root->setSize(QSizeF(w, h));
    pumpEvents(20);
  }
  QImage shot(const QString& file) {
    // Pending changes must be handled before the grab, or the image would show the state before
    // them.
    pumpEvents();
    QImage image = window.grabWindow();
    QDir().mkpath(QStringLiteral(CINDRAL_SCREENSHOT_DIR));
    image.save(QStringLiteral(CINDRAL_SCREENSHOT_DIR "/") + file);
    return image;
  }

  QQmlEngine engine;
  QQuickWindow window;
  QQuickItem* root = nullptr;
  router::AppRouter* router = nullptr;
  AppShellModel* shell = nullptr;
};

TEST_F(ShellViewTest, BarBelow900RailFrom900ExpandedFrom1200InEveryThemeAndLanguage) {
  for (const char* language : {"en", "zh"}) {
    L10n::instance()->setLocale(QLocale(QString::fromLatin1(language)));
    for (Brightness b : {Brightness::light, Brightness::dark}) {
      ThemeModel::instance()->setTheme(AppTheme::fallback(b), false);
      // 899 and 900 lie on either side of the switch from bar to rail, and 1200 is the first
      // expanded width. With two languages and two themes this makes 12 images.
      for (int width : {899, 900, 1200}) {
        resize(width, 760);
        QQuickItem* bar = findByName(root, "navBar");
        QQuickItem* rail = findByName(root, "navRail");
        // The rail must exist even at 899, where it is merely hidden, while the bar may be missing
        // altogether.
        ASSERT_TRUE(rail);
        // A wide window makes no bar at all.
        EXPECT_EQ(bar != nullptr && visibleOnScreen(bar), width < 900) << width;
        EXPECT_EQ(visibleOnScreen(rail), width >= 900) << width;
        // The collapsed rail is 88 wide at 900, the expanded one 244 at 1200.
        if (width >= 900) EXPECT_EQ(rail->width(), width >= 1200 ? 244 : 88) << width;
        const QString name = QStringLiteral("shell-%1-%2-%3.png")
                                 .arg(width)
                                 .arg(b == Brightness::dark ? "dark" : "light")
                                 .arg(QString::fromLatin1(language));
        const QImage image = shot(name);
        // The page background of the theme fills the corner.
        const QColor corner = image.pixelColor(image.width() - 3, image.height() / 2);
        EXPECT_EQ(corner.rgb(), QColor::fromRgba(AppTheme::fallback(b).colors.pageBackground).rgb()) << name.toStdString();
      }
    }
  }
  // The singleton outlives the test, so English is put back for the tests that follow.
  L10n::instance()->setLocale(QLocale(QLocale::English));
}

// The root view is built before it has its size: the shell keeps the
// layout of the model's size meanwhile, rather than taking the bar for a
// width of 0 and dropping it again.
TEST(ShellViewBuild, AWideWindowNeverLaysOutTheBar) {
  registerAppQmlTypes();
  L10n::instance()->setLocale(QLocale(QLocale::English));
  router::AppRouter router([] { return AccessPolicy(); }, nullptr);
  AppShellModel shell(&router, nullptr);
  std::vector<bool> rails;
  // Connected before the QML is built, so that a short switch to the bar during construction is
  // recorded as false.
  QObject::connect(&shell, &AppShellModel::layoutChanged, [&] { rails.push_back(shell.useRail()); });
  QQmlEngine engine;
  engine.rootContext()->setContextProperty("appRouter", &router);
  QQmlComponent component(&engine, QUrl("qrc:/cindral/app/CindralApp.qml"));
  std::unique_ptr<QObject> object(component.createWithInitialProperties(
      {{"router", QVariant::fromValue<QObject*>(&router)}, {"shell", QVariant::fromValue<QObject*>(&shell)}}));
  ASSERT_TRUE(object) << component.errorString().toStdString();
  auto* root = qobject_cast<QQuickItem*>(object.get());
  QQuickWindow window;
  root->setParentItem(window.contentItem());
  window.resize(1300, 820);
  root->setSize(window.size());
  window.show();
  pumpEvents(20);
  EXPECT_EQ(shell.windowWidth(), 1300);
  EXPECT_EQ(shell.windowHeight(), 820);
  // Without this check the count of 0 below would also hold if no layout change had been recorded.
  ASSERT_FALSE(rails.empty());
  EXPECT_EQ(std::count(rails.begin(), rails.end(), false), 0);
  EXPECT_EQ(findByName(root, "navBar"), nullptr);
  // The window was declared after the object and would be destroyed first, so the root item is
  // deleted here while its window still exists.
  object.reset();
}

TEST_F(ShellViewTest, BranchesKeepTheirStacksAndBackPopsWithinTheBranch) {
  router->go("/settings");
  pumpEvents(20);
  shot("settings-hub.png");
  router->go("/settings/sync/devices");
  pumpEvents(20);
  QQuickItem* settingsStack = findByName(root, "branch4");
  ASSERT_TRUE(settingsStack);
  // One page for each step of the path: settings, sync and devices.
  EXPECT_EQ(settingsStack->property("depth").toInt(), 3);
  shell->tapEntry("nav.dashboard");
  pumpEvents(20);
  EXPECT_EQ(settingsStack->property("depth").toInt(), 3);  // kept while away
  // Going back to the branch must restore its last location rather than its first page.
  router->goBranch(4, false);
  pumpEvents(20);
  EXPECT_EQ(router->location(), "/settings/sync/devices");
  QTest::keyClick(&window, Qt::Key_Escape);
  pumpEvents(20);
  // Escape takes one page off this branch, from 3 to 2; it must not lead back to the dashboard
  // visited in between.
  EXPECT_EQ(router->location(), "/settings/sync");
  EXPECT_EQ(settingsStack->property("depth").toInt(), 2);
  // A full-screen page hides the shell; Escape closes it.
  router->push("/settings/data-sync");
  pumpEvents(20);
  EXPECT_FALSE(visibleOnScreen(findByName(root, "appShell")));
  shot("fullscreen-data-sync.png");
  QTest::keyClick(&window, Qt::Key_Escape);
  pumpEvents(20);
  EXPECT_TRUE(visibleOnScreen(findByName(root, "appShell")));
  // Closing the full-screen page uncovers the branch where it was, with no page popped from it.
  EXPECT_EQ(router->location(), "/settings/sync");
}

TEST_F(ShellViewTest, TabReachesTheNavigationAndTheErrorPageLeadsHome) {
  // At this width the navigation is the expanded rail, so its entries are what Tab has to reach.
  resize(1200, 760);
  QStringList reached;
  window.contentItem()->forceActiveFocus();
  // 40 presses are an upper bound for getting round the page. The order does not matter, only that
  // the wanted entries had the focus at some point.
  for (int i = 0; i < 40; ++i) {
    QTest::keyClick(&window, Qt::Key_Tab);
    pumpEvents(2);
    if (QQuickItem* f = window.activeFocusItem()) {
      const QString name = f->property("Accessible.name").toString();
      const QVariant entry = f->property("entry");
      // Only navigation items are expected to carry an entry with an id; other focused items are
      // passed over.
      if (entry.isValid()) reached << entry.toMap().value("id").toString();
    }
  }
  for (const char* id : {"nav.dashboard", "nav.custom.1", "nav.mine", "nav.transactions"}) {
    EXPECT_TRUE(reached.contains(QString::fromLatin1(id))) << id;
  }
  router->go("/nowhere");
  pumpEvents(20);
  QQuickItem* error = findByName(root, "routeErrorPage");
  ASSERT_TRUE(error);
  shot("route-error.png");
  QQuickItem* retry = findByName(error, "retryButton");
  ASSERT_TRUE(retry);
  // Emits the button's signal directly, so the test does not depend on where the button lies.
  QMetaObject::invokeMethod(retry, "clicked");
  pumpEvents(20);
  EXPECT_EQ(router->location(), "/");
  // The location alone would not show an error page left on top, so the full-screen depth must be
  // 0 as well.
  EXPECT_EQ(router->fullScreenDepth(), 0);
}

TEST_F(ShellViewTest, TheSyncErrorBannerAndTheLockGate) {
  SyncErrorBannerModel banner(router);
  root->setProperty("syncBanner", QVariant::fromValue<QObject*>(&banner));
  // The banner appears through the property set above, with no new navigation or layout.
  banner.setSyncState(true, true, QString("server unreachable"));
  pumpEvents(20);
  QQuickItem* view = findByName(root, "syncErrorBanner");
  ASSERT_TRUE(view);
  EXPECT_TRUE(visibleOnScreen(view));
  shot("sync-error-banner.png");
  // The sync state is not changed before the next check, so the banner must go because it was
  // closed, not because the error ended.
  QMetaObject::invokeMethod(findByName(view, "bannerClose"), "clicked");
  pumpEvents(20);
  EXPECT_FALSE(visibleOnScreen(view));

  // The routed screens and the maintenance overlay both lie inside the gate.
  QQuickItem* gate = findByName(root, "appLockGate");
  ASSERT_TRUE(gate);
  // These searches start at the gate instead of the root, so a hit proves that the item lies
  // inside it and is covered when the gate locks.
  EXPECT_TRUE(findByName(gate, "appShell"));
  EXPECT_TRUE(findByName(gate, "fullScreenStack"));
  EXPECT_TRUE(findByName(gate, "maintenanceOverlay"));
}

}  // namespace
}  // namespace cindral
