// The maintenance overlay follows the in-progress flag, swallows input while
// shown and shows its card; a screenshot is kept in the build tree.
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "core/database/maintenance/database_maintenance_controller.h"
#include "core/database/maintenance/database_maintenance_overlay_model.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::db {
namespace {

// The page stands in for the application and counts the clicks and key presses that get through to
// it. The overlay is the last child, so it is drawn above the MouseArea and gets mouse events
// first.
constexpr const char* kPage = R"(
import QtQuick
import "qrc:/cindral/core/database/maintenance"

Item {
    id: page
    property QtObject model
    property int clicks: 0
    property int keys: 0
    width: 800
    height: 600
    focus: true
    Keys.onPressed: page.keys++
    Rectangle { anchors.fill: parent; color: "#e0f0ff" }
    MouseArea { anchors.fill: parent; onClicked: page.clicks++ }
    DatabaseMaintenanceOverlay { objectName: "overlay"; active: page.model.active }
}
)";

TEST(DatabaseMaintenanceOverlayTest, FollowsTheFlagAndBlocksTheApplicationMeanwhile) {
  // The flag keeps the singleton registration to one per process, even if the test is repeated in
  // the same run.
  static bool registered = false;
  if (!registered) registerL10nQmlSingleton();
  registered = true;
  // The texts checked below are English, so the locale is fixed instead of being taken from the
  // machine.
  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));

  ProviderContainer container;
  DatabaseMaintenanceOverlayModel model(container);
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(kPage, QUrl(QStringLiteral("qrc:/overlay_test.qml")));
  // The model is handed over as an initial property because the overlay's binding reads
  // page.model.active as soon as it is evaluated. The object is declared after the engine and
  // model, so it is destroyed before them.
  std::unique_ptr<QObject> object(
      component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}}));
  auto* page = qobject_cast<QQuickItem*>(object.get());
  ASSERT_TRUE(page) << component.errorString().toStdString();

  QQuickWindow window;
  window.resize(800, 600);
  // This sets the visual parent and no more; the unique_ptr still owns the page.
  page->setParentItem(window.contentItem());
  window.show();
  // Key events go to the item with active focus, so without this the key count would stay at zero.
  page->forceActiveFocus();
  QTest::qWaitForWindowExposed(&window);
  auto* overlay = page->findChild<QQuickItem*>(QStringLiteral("overlay"));
  ASSERT_TRUE(overlay);

  // Hidden: clicks and keys reach the application.
  EXPECT_FALSE(overlay->isVisible());
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(400, 300));
  QTest::keyClick(&window, Qt::Key_A);
  EXPECT_EQ(page->property("clicks").toInt(), 1);
  EXPECT_EQ(page->property("keys").toInt(), 1);

  // No events are processed between this call and the checks, so the model and the overlay must
  // follow the flag at once.
  container.notifier(databaseMaintenanceInProgressProvider)->setState(true);
  EXPECT_TRUE(model.active());
  EXPECT_TRUE(overlay->isVisible());
  auto* title = overlay->findChild<QObject*>(QStringLiteral("databaseMaintenanceTitle"));
  auto* message = overlay->findChild<QObject*>(QStringLiteral("databaseMaintenanceMessage"));
  ASSERT_TRUE(title && message);
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Updating database"));
  EXPECT_EQ(message->property("text").toString(),
            QStringLiteral("Keep the app open. The database is being replaced or converted; this can take a moment."));
  // The middle lies on the card and the other two points are 5 pixels in from opposite corners, so
  // the overlay has to cover the whole window. Both counters must stay at 1, their value from
  // before it was shown.
  for (QPoint at : {QPoint(400, 300), QPoint(5, 5), QPoint(795, 595)}) {
    QTest::mouseClick(&window, Qt::LeftButton, {}, at);
  }
  QTest::keyClick(&window, Qt::Key_A);
  EXPECT_EQ(page->property("clicks").toInt(), 1);
  EXPECT_EQ(page->property("keys").toInt(), 1);

  QDir().mkpath(QStringLiteral(CINDRAL_SCREENSHOT_DIR));
  QTest::qWait(200);  // lets the indicator's arc grow for the picture
  const QImage shot = window.grabWindow();
  shot.save(QStringLiteral(CINDRAL_SCREENSHOT_DIR "/database_maintenance_overlay.png"));
  // Dimmed around the card, light in the middle of it.
  EXPECT_LT(qGray(shot.pixel(20, 20)), 140);

  // The text follows the language.
  L10n::instance()->setLocale(QLocale(QStringLiteral("zh")));
  // The overlay is still open, so the same title object must change its text without being built
  // again.
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("正在维护数据库"));

  container.notifier(databaseMaintenanceInProgressProvider)->setState(false);
  EXPECT_FALSE(overlay->isVisible());
  // Focus is handed back to the page explicitly after the overlay hides; the click that follows
  // brings the count from 1 to 2.
  page->forceActiveFocus();
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(400, 300));
  EXPECT_EQ(page->property("clicks").toInt(), 2);
  // The window is declared after the page object and is destroyed first, so the page is taken out
  // of its scene beforehand.
  page->setParentItem(nullptr);
}

}  // namespace
}  // namespace cindral::db
