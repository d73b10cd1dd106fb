// The dashboard's QML offscreen: the grid's pointer handling, and every page
// loading over its view model. Screenshots in light and dark, English and
// Chinese when CINDRAL_SCREENSHOT_DIR is set.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/routing/route_matcher.h"
#include "core/theme/app_theme.h"
#include "core/theme/theme_model.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "core/widgets/widgets_qml.h"
#include "core/widgets/page_services.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/presentation/dashboard_grid_controller.h"
#include "features/dashboard/presentation/dashboard_qml.h"
#include "features/dashboard/presentation/dashboard_route_pages.h"
#include "features/dashboard/presentation/dashboard_sync_page_view_model.h"
#include "features/dashboard/presentation/dashboard_template_page_view_model.h"
#include "features/dashboard/presentation/dashboard_view_model.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_source.h"
#include "features/dashboard/presentation/widget_picker_view_model.h"
#include "l10n/generated/l10n_object.h"
#include "support/offscreen_view.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

using cindral::testing::findNamedItem;
using cindral::testing::settleView;

// Shows a DashboardGrid in a real window and sends it mouse events or accessibility actions, then
// reads the outcome from the C++ grid controller.
class DashboardGridQmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The types must be registered before a component imports Cindral.Dashboard, or the import
    // fails to resolve.
    registerDashboardQmlTypes();
    window.resize(420, 700);
    window.show();
    // Mouse events need an exposed window. A fatal failure in SetUp also keeps the test body from
    // running.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // A DashboardGrid of `qml` over `controller`, filling the window, settled.
  QQuickItem* makeGrid(const char* qml, DashboardGridController& controller) {
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
    // The controller is passed as an initial property, so it is set before the grid's bindings are
    // first evaluated.
    auto* grid = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(&controller)}}));
    if (!grid) return nullptr;
    // This sets the visual parent only. It gives no ownership, so the test that asked for the grid
    // has to delete it.
    grid->setParentItem(window.contentItem());
    grid->setSize(window.size());
    // Lets layout and animations run before a caller maps coordinates or looks up items.
    settleView(12);
    return grid;
  }
  QQmlEngine engine;
  QQuickWindow window;
};

// Sends the same press, wait and move three times: outside edit mode, inside the exclusion, and on
// the widget body. Only the last may move the widget.
TEST_F(DashboardGridQmlTest, APressInsideAGestureExclusionNeverStartsADrag) {
  int reports = 0;
  // Widget "a" fills the four columns of rows 0 and 1, and "b" sits directly below it at row 2, so
  // dragging "a" down has to deal with "b".
  DashboardGridController controller(
      {DashboardGridItem{.id = "a", .x = 0, .y = 0, .w = 4, .h = 2}, DashboardGridItem{.id = "b", .x = 0, .y = 2, .w = 2, .h = 2}},
      4, [&](const std::vector<DashboardGridItem>&) { ++reports; });
  // The long press is shortened to 80 ms, and the 200 ms waits below are comfortably longer. The
  // exclusion covers the top left 60 by 40 of each widget and carries the widget's id in its
  // object name.
  QQuickItem* grid = makeGrid(R"(
import QtQuick
import Cindral.Dashboard
DashboardGrid {
    longPressMs: 80
    itemDelegate: Component {
        Rectangle {
            color: "lightsteelblue"
            DashboardGestureExclusion {
                objectName: "chips_" + parent.parent.itemId
                x: 0; y: 0; width: 60; height: 40
                Rectangle { width: 60; height: 40; color: "orange" }
            }
        }
    }
}
)",
                               controller);
  ASSERT_TRUE(grid);
  QQuickItem* chips = findNamedItem(grid, QStringLiteral("chips_a"));
  ASSERT_TRUE(chips);

  // Not editing: a long press moves nothing.
  const QPoint body = grid->mapToScene(QPointF(300, 60)).toPoint();
  // The point (300, 60) is on widget "a" but outside its 60 by 40 exclusion, so edit mode being
  // off is what stops this drag.
  QTest::mousePress(&window, Qt::LeftButton, {}, body);
  QTest::qWait(200);
  QTest::mouseMove(&window, body + QPoint(0, 200));
  QTest::mouseRelease(&window, Qt::LeftButton, {}, body + QPoint(0, 200));
  settleView(12);
  EXPECT_EQ(controller.items()[0].y, 0);

  controller.setEditing(true);
  settleView(12);
  // Inside the chips: held and moved, still no drag.
  const QPoint inChips = chips->mapToScene(QPointF(20, 20)).toPoint();
  // The point (20, 20) lies inside the exclusion. Holding for 200 ms would start a drag anywhere
  // else on the widget.
  QTest::mousePress(&window, Qt::LeftButton, {}, inChips);
  QTest::qWait(200);
  // Moves in twelve steps of 20, so the grid sees a continuous drag rather than one jump.
  for (int dy = 20; dy <= 240; dy += 20) QTest::mouseMove(&window, inChips + QPoint(0, dy));
  QTest::mouseRelease(&window, Qt::LeftButton, {}, inChips + QPoint(0, 240));
  settleView(12);
  EXPECT_EQ(controller.items()[0].y, 0);
  // The callback must stay silent too, not just the position: a report would tell the owner that
  // the layout had changed.
  EXPECT_EQ(reports, 0);

  // Elsewhere on the widget: the long press drags it down, pushing "b".
  QTest::mousePress(&window, Qt::LeftButton, {}, body);
  QTest::qWait(200);
  for (int dy = 20; dy <= 240; dy += 20) QTest::mouseMove(&window, body + QPoint(0, dy));
  QTest::mouseRelease(&window, Qt::LeftButton, {}, body + QPoint(0, 240));
  settleView(12);
  EXPECT_GT(controller.items()[0].y, 0);
  // The whole drag gives one report, not one for each of its twelve moves.
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(controller.items()[0].overlaps(controller.items()[1]));
  // The grid points at the controller, a local of this test, so it goes first.
  delete grid;
}

// The resize handle is a button to a screen reader: its Press resizes.
TEST_F(DashboardGridQmlTest, TheResizeHandlesPressStepsTheSize) {
  // The accessible name is checked against English text below, so the locale is fixed before the
  // grid is built.
  L10n::instance()->setLocale(QLocale(QStringLiteral("en_US")));
  DashboardGridController controller({DashboardGridItem{.id = "a", .x = 0, .y = 0, .w = 2, .h = 2}}, 4,
                                     [](const std::vector<DashboardGridItem>&) {});
  // Allows widths 2 and 4 at height 2. A press therefore steps from 2 straight to 4, skipping 3,
  // and the next press wraps back to 2.
  controller.setSizePolicy([](const DashboardGridItem&, int w, int h) { return h == 2 && (w == 2 || w == 4); });
  // Edit mode is on before the grid is created, so the resize handle can be found as soon as
  // makeGrid returns.
  controller.setEditing(true);
  QQuickItem* grid = makeGrid(
      "import QtQuick\nimport Cindral.Dashboard\nDashboardGrid { itemDelegate: Component { Rectangle {} } }", controller);
  ASSERT_TRUE(grid);
  QQuickItem* handle = findNamedItem(grid, QStringLiteral("resizeHandle_a"));
  ASSERT_TRUE(handle);
  // Turns accessibility on by hand, as a connected screen reader would, before the interface is
  // queried.
  QAccessible::setActive(true);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(handle);
  ASSERT_TRUE(face && face->actionInterface());
  EXPECT_EQ(face->role(), QAccessible::Button);
  EXPECT_EQ(face->text(QAccessible::Name), "Resize widget");
  face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settleView(12);
  EXPECT_EQ(controller.items()[0].w, 4);
  // The interface is queried again after the resize, but for the same item: the handle has to
  // survive a size change and not be recreated.
  face = QAccessible::queryAccessibleInterface(handle);
  ASSERT_TRUE(face && face->actionInterface());
  face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settleView(12);
  EXPECT_EQ(controller.items()[0].w, 2);
  delete grid;
}

// ---------------------------------------------------------------- pages

class DashboardPagesQmlTest : public ::testing::TestWithParam<std::pair<const char*, bool>> {
 protected:
  void SetUp() override {
    registerDashboardQmlTypes();
    const auto [locale, dark] = GetParam();
    // Locale and theme live in process-wide objects, so they are set before a page loads and its
    // texts and colours are first read.
    L10n::instance()->setLocale(QLocale(QString::fromLatin1(locale)));
    ThemeModel::instance()->setTheme(AppTheme::fallback(dark ? Brightness::dark : Brightness::light), false);
    window.setColor(dark ? QColor(0x12, 0x12, 0x14) : QColor(0xf4, 0xf4, 0xf6));
    window.resize(420, 860);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    store = std::make_shared<InMemoryPreferencesStore>();
    preferences = std::make_shared<PreferencesService>(store, AppLogger::named("Cindral.偏好"));
    scope = std::make_unique<ProviderContainer>(
        std::vector<Override>{preferencesServiceProvider.overrideWithValue(preferences)});
  }
  // Deletes the loaded pages while the engine, window and container still exist, and puts the
  // shared locale back to English for tests that run later.
  void TearDown() override {
    for (QObject* o : items) delete o;
    items.clear();
    L10n::instance()->setLocale(QLocale(QStringLiteral("en_US")));
  }
  // Loads a page by URL, fills the window with it and records it for TearDown. It returns null
  // after reporting a failure, so callers assert on the result. The view model stays with the
  // test, which must delete it after the page.
  QQuickItem* load(const char* url, QObject* viewModel) {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    if (!component.isReady()) {
      // ASSERT macros need a void function, so the failure is added by hand and the function
      // returns null.
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue(viewModel)}});
    auto* item = qobject_cast<QQuickItem*>(object);
    EXPECT_TRUE(item) << component.errorString().toStdString();
    if (item) {
      item->setParentItem(window.contentItem());
      item->setSize(window.size());
      items.push_back(item);
    }
    settleView(12);
    return item;
  }
  // Does nothing unless screenshots are wanted. The name joins page, locale and theme, for example
  // "picker_zh_CN_dark".
  void shot(const QString& name) {
    if (!cindral::testing::screenshotsWanted()) return;
    const auto [locale, dark] = GetParam();
    settleView(20);
    cindral::testing::saveViewShot(&window,
                                   QStringLiteral("%1_%2_%3").arg(name, QLatin1String(locale), dark ? u"dark" : u"light"));
  }
  // Adds a widget to the portrait layout of tab "home" and blocks until the task is done. The kind
  // must be registered, because the lookup result is dereferenced without a check.
  std::string add(const char* kind, DashboardWidgetSize size) {
    return cindral::testing::waitTask(scope->notifier(dashboardWorkspaceProvider)
                                          ->addWidget(std::nullopt, std::nullopt,
                                                      *dashboardWidgetRegistry().find(kind), std::nullopt,
                                                      DashboardOrientation::portrait, Json::object(), size, "home"));
  }

  QQmlEngine engine;
  QQuickWindow window;
  // Pages that TearDown still has to delete. A test that deletes a page itself must clear this
  // list, or the page is deleted twice.
  std::vector<QObject*> items;
  std::shared_ptr<InMemoryPreferencesStore> store;
  std::shared_ptr<PreferencesService> preferences;
  std::unique_ptr<ProviderContainer> scope;
};

TEST_P(DashboardPagesQmlTest, DashboardViewEmptyGridAndEditMode) {
  router::RouteMatch match;
  auto* vm = qobject_cast<DashboardViewModel*>(makeDashboardHomeViewModel(*scope, match));
  ASSERT_TRUE(vm);
  QQuickItem* page = load(kDashboardViewUrl, vm);
  ASSERT_TRUE(page);
  // add() writes to the portrait layout, so the page has to be showing portrait for the new
  // widgets to appear.
  EXPECT_EQ(vm->orientationText(), "portrait");
  shot(QStringLiteral("dashboard_missing"));
  // The widgets are added after the page has loaded, so reaching the "grid" state shows that the
  // view model follows workspace changes.
  add("holdings_detail", DashboardWidgetSize::medium);
  add("quick_add", DashboardWidgetSize::small);
  add("data_sync", DashboardWidgetSize::small);
  settleView(12);
  EXPECT_EQ(vm->bodyState(), "grid");
  QQuickItem* grid = findNamedItem(page, QStringLiteral("dashboardGrid"));
  ASSERT_TRUE(grid);
  EXPECT_TRUE(grid->isVisible());
  shot(QStringLiteral("dashboard_grid"));
  vm->toggleEditing();
  settleView(12);
  shot(QStringLiteral("dashboard_editing"));
  items.clear();
  // The page goes before its view model, because its bindings still read from the model.
  delete page;
  delete vm;
}

TEST_P(DashboardPagesQmlTest, PickerTemplateAndSyncPagesLoad) {
  DashboardWidgetSource source(nullptr, dashboardWidgetRegistry());
  // The services are left empty, so this test shows the picker but must not pick anything from it.
  auto* picker = new WidgetPickerViewModel(dashboardWidgetRegistry(), dashboardTemplateRegistry(), &source, "home",
                                           DashboardOrientation::portrait, 420, {});
  QQuickItem* page = load("qrc:/cindral/features/dashboard/presentation/WidgetPickerPage.qml", picker);
  ASSERT_TRUE(page);
  // At a width of 420 this is 352 / 4 = 88.
  EXPECT_DOUBLE_EQ(picker->cellSize(), (420.0 - 32 - 36) / 4);
  QQuickItem* card = findNamedItem(page, QStringLiteral("picker_data_sync"));
  ASSERT_TRUE(card);
  // Ties the QML to the C++ layout: the card of a small widget must really be drawn at the
  // computed half width.
  EXPECT_DOUBLE_EQ(card->width(), picker->halfWidth());
  shot(QStringLiteral("picker"));

  auto* tmpl = new DashboardTemplatePageViewModel(*scope, *dashboardTemplateRegistry().find("holdings"),
                                                  dashboardWidgetRegistry(), &source, "home",
                                                  DashboardOrientation::portrait, {});
  ASSERT_TRUE(load("qrc:/cindral/features/dashboard/presentation/DashboardTemplatePage.qml", tmpl));
  shot(QStringLiteral("template"));

  // Gives just the four callbacks set here. The page is displayed but no upload or restore is
  // started.
  DashboardSyncPageBackend b;
  b.signedIn = [] { return true; };
  b.pendingBackup = [] { return true; };
  b.notice = [] { return std::optional<DashboardSyncNotice>{}; };
  b.localWorkspace = [] { return DashboardWorkspace::defaults(); };
  auto* sync = new DashboardSyncPageViewModel(b);
  ASSERT_TRUE(load(kDashboardSyncPageUrl, sync));
  shot(QStringLiteral("cloud_sync"));
  // Pages are deleted before their view models, and clearing the list keeps TearDown from deleting
  // them again. The source is a local and outlives the models that point to it.
  for (QObject* o : items) delete o;
  items.clear();
  delete picker;
  delete tmpl;
  delete sync;
}

// Both languages in light and dark: each TEST_P above runs four times.
INSTANTIATE_TEST_SUITE_P(Themes, DashboardPagesQmlTest,
                         ::testing::Values(std::pair{"en_US", false}, std::pair{"en_US", true},
                                           std::pair{"zh_CN", false}, std::pair{"zh_CN", true}));

}  // namespace
}  // namespace cindral::dashboard
