/*
 * Drives a dashboard view model against a workspace controller in a scope with in-memory
 * preferences, while navigation, the delete dialog and the widget picker are replaced by
 * recorders. Tests change state from two sides: through the view model and its grid, or through
 * the workspace controller as another screen would. They then pump the event loop and compare the
 * grid's items with the stored layout. The pump matters, because workspace changes reach the grid
 * in a later turn of the loop. Dialog and picker answers are held back as callbacks, so a test
 * decides when the user replies.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "features/dashboard/data/dashboard_sync_service.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/presentation/dashboard_grid_controller.h"
#include "features/dashboard/presentation/dashboard_view_model.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/accounts/data/account_repository.h"
#include "support/wait_task.h"
#include "support/pump_events.h"
#include "support/model_check.h"

namespace cindral::dashboard {
namespace {

using cindral::testing::waitTask;
using O = DashboardOrientation;
using S = DashboardWidgetSize;

using cindral::testing::pumpEvents;

// The recorder lambdas and the clock capture the fixture, so a view model must not outlive it.
// Tests hold view models as locals, which go before the fixture does.
class DashboardViewModelTest : public ::testing::Test {
 protected:
  // Builds a fresh scope from the fields as they stand now. A test that changes accountCount has
  // to call it again, with no view model alive, because the old scope is destroyed here.
  void SetUp() override {
    store = std::make_shared<InMemoryPreferencesStore>();
    preferences = std::make_shared<PreferencesService>(store, AppLogger::named("Cindral.偏好"));
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        preferencesServiceProvider.overrideWithValue(preferences),
        accounts::accountsProvider.overrideWithValue(std::vector<db::AccountRecord>(accountCount)),
        dashboardWorkspaceProvider.overrideWith([this] {
          // Every reading of the clock moves it on by one second, so two successive changes get
          // different, increasing times without any real waiting.
          return std::make_shared<DashboardWorkspaceController>([this] { return clockNow += std::chrono::seconds(1); });
        })});
  }
  std::shared_ptr<DashboardWorkspaceController> controller() { return scope->notifier(dashboardWorkspaceProvider); }
  // Looks the layout up afresh on each call, so call it again after a change. The tab must exist,
  // since the result of findTab is dereferenced unchecked.
  const DashboardLayout& layout(O o = O::portrait, const char* tab = "home") {
    return controller()->workspace().findTab(tab)->layout(o);
  }
  // Blocks until the controller's task has ended and returns the new widget's id, ready for
  // layout().find. The kind must be in the registry. No position is given, so the controller picks
  // one: two medium widgets added in turn land at rows 0 and 2.
  std::string add(const char* kind, S size, O o = O::portrait, const char* tab = "home") {
    return waitTask(controller()->addWidget(std::nullopt, std::nullopt, *dashboardWidgetRegistry().find(kind),
                                            std::nullopt, o, Json::object(), size, tab));
  }
  // The default 400 by 800 window gives portrait. The window size is set before the model check is
  // attached, because a change of orientation replaces the grid controller and the check would sit
  // on the old one.
  std::unique_ptr<DashboardViewModel> view(const char* tab = "home", qreal w = 400, qreal h = 800) {
    DashboardViewServices s;
    s.push = [this](const QString& location) { pushed.push_back(location); };
    s.confirmDelete = [this](std::function<void(bool)> done) { pendingConfirm = std::move(done); };
    // Nothing is answered here: the callback is parked in pickerDone until the test calls it,
    // which plays the user choosing or cancelling.
    s.pickWidget = [this](const QString&, O, double width, std::function<void(std::optional<DashboardWidgetDraft>)> done) {
      pickerWidths.push_back(width);
      pickerDone = std::move(done);
    };
    auto vm = std::make_unique<DashboardViewModel>(*scope, dashboardWidgetRegistry(), tab, "Dashboard", s);
    vm->setWindowSize(w, h);
    cindral::testing::checkModel(vm->gridController());
    return vm;
  }
  // Searches what the grid holds at this moment, which may lag behind layout() until events are
  // pumped. An unknown id gives null.
  const DashboardGridItem* item(DashboardViewModel& vm, const std::string& id) {
    for (const auto& i : vm.gridController()->items()) {
      if (i.id == id) return &i;
    }
    return nullptr;
  }
  // Replaces the home tab's portrait layout with one written by hand.
  void seedLayout(std::vector<DashboardWidgetInstance> widgets) {
    // Works on copies of the workspace and the tab and hands the result over as a sync would.
    // Going round addWidget lets a test store kinds, sizes and schema versions that the registry
    // does not know.
    DashboardWorkspace ws = controller()->workspace();
    DashboardTab tab = *ws.findTab("home");
    DashboardLayout l;
    l.configured = true;
    l.widgets = std::move(widgets);
    controller()->replaceFromSync(ws.withTab(tab.updateLayout(O::portrait, l), clockNow));
  }

  std::size_t accountCount = 1;
  DashboardTime clockNow{std::chrono::seconds(1'700'000'000)};
  std::shared_ptr<InMemoryPreferencesStore> store;
  std::shared_ptr<PreferencesService> preferences;
  // Declared after the clock and the preferences, so it is destroyed before them and the
  // controller's clock lambda never sees a dead counter.
  std::unique_ptr<ProviderContainer> scope;
  std::vector<QString> pushed;
  std::vector<double> pickerWidths;
  std::function<void(bool)> pendingConfirm;
  std::function<void(std::optional<DashboardWidgetDraft>)> pickerDone;
};

// Kind and size are plain strings here, not enum values, so a test can write ones this build does
// not understand, such as the size "giant".
DashboardWidgetInstance instance(std::string id, std::string type, std::string size, int x, int y, int schema = 1) {
  DashboardWidgetInstance i;
  i.id = std::move(id);
  i.type = std::move(type);
  i.size = std::move(size);
  i.x = x;
  i.y = y;
  i.schemaVersion = schema;
  return i;
}

// A square window counts as portrait: 800 is not greater than 800, while 801 is. Comparisons with
// NaN are false, so a width that is not a number also ends up as portrait.
TEST(DashboardOrientationTest, LandscapeOnlyWhenWiderThanHigh) {
  EXPECT_EQ(dashboardOrientationOf(800, 800), O::portrait);
  EXPECT_EQ(dashboardOrientationOf(801, 800), O::landscape);
  EXPECT_EQ(dashboardOrientationOf(400, 800), O::portrait);
  EXPECT_EQ(dashboardOrientationOf(std::nan(""), 100), O::portrait);
}

TEST(DashboardFingerprintTest, LeavesOutTheLogicalIdAndUnknownKeys) {
  DashboardLayout a;
  a.configured = true;
  a.widgets = {instance("b", "quick_add", "small", 0, 0), instance("a", "data_sync", "small", 2, 0)};
  DashboardLayout b = a;
  b.widgets[0].logicalId = "shared";
  b.widgets[1].extra["future"] = 1;
  // After the swap the two lists differ in order as well, so equal fingerprints also show that the
  // order of the widgets does not count.
  std::swap(b.widgets[0], b.widgets[1]);
  EXPECT_EQ(dashboardLayoutFingerprint(a), dashboardLayoutFingerprint(b));
  // Index 0 is now widget "a", which moves from column 2 to column 1. A position is part of the
  // fingerprint, and so is the invalid flag tested below.
  b.widgets[0].x = 1;
  EXPECT_NE(dashboardLayoutFingerprint(a), dashboardLayoutFingerprint(b));
  DashboardLayout c = a;
  c.invalid = true;
  EXPECT_NE(dashboardLayoutFingerprint(a), dashboardLayoutFingerprint(c));
}

TEST_F(DashboardViewModelTest, RebuildsTheGridWhenTheOrientationOrTheTabChanges) {
  add("holdings_detail", S::medium);
  add("quick_add", S::small, O::landscape);
  auto vm = view("home", 800, 800);
  EXPECT_EQ(vm->orientationText(), "portrait");
  DashboardGridController* first = vm->gridController();
  EXPECT_EQ(first->slotCount(), 4);
  // Going from 800 by 800 to 900 by 800 crosses into landscape, which has its own layout and 18
  // slots instead of 4. The grid then shows the one quick_add stored for landscape, not the
  // portrait widget.
  vm->setWindowSize(900, 800);
  EXPECT_EQ(vm->orientationText(), "landscape");
  EXPECT_NE(vm->gridController(), first);
  EXPECT_EQ(vm->gridController()->slotCount(), 18);
  ASSERT_EQ(vm->gridController()->items().size(), 1u);
  EXPECT_EQ(vm->gridController()->items()[0].w, 3);
  // Same orientation again: the controller stays.
  DashboardGridController* second = vm->gridController();
  vm->setWindowSize(1000, 700);
  EXPECT_EQ(vm->gridController(), second);
  vm->setTabId("custom1", "Custom 1");
  EXPECT_NE(vm->gridController(), second);
  EXPECT_EQ(vm->bodyState(), "missing");
  // Edit mode survives a rebuild.
  vm->setTabId("home", "Dashboard");
  // Editing is switched on in the 1000 by 700 landscape window. The next resize to 400 by 800
  // builds a portrait controller, which has to take the flag over.
  vm->toggleEditing();
  vm->setWindowSize(400, 800);
  EXPECT_TRUE(vm->gridController()->editing());
}

TEST_F(DashboardViewModelTest, FirstStartWithoutAccountsAsksForAnAccount) {
  // No account: the no-accounts state, not "layout not configured".
  accountCount = 0;
  // The accounts override was filled with one record when the fixture started, so the scope is
  // built again to pick up the count of zero.
  SetUp();
  auto vm = view("home", 1400, 900);
  EXPECT_EQ(vm->bodyState(), "noAccounts");
  vm.reset();
  // Widgets the user placed still show.
  add("holdings_detail", S::medium, O::landscape);
  // A 1400 by 900 window reads the landscape layout, which is why the widget above was added
  // there. A placed widget takes precedence over the missing account.
  EXPECT_EQ(view("home", 1400, 900)->bodyState(), "grid");
}

TEST_F(DashboardViewModelTest, WritesEveryGridChangeAndImportsWorkspaceChangesOncePerTurn) {
  const auto a = add("holdings_detail", S::medium);
  const auto b = add("holdings_detail", S::medium);
  auto vm = view();
  ASSERT_EQ(vm->bodyState(), "grid");
  // A drag is written at once.
  ASSERT_TRUE(vm->gridController()->moveItem(QString::fromStdString(a), 0, 2));
  pumpEvents(5, 0);
  // Both widgets are two rows high, at rows 0 and 2. Moving the first to row 2 pushes the second
  // to row 4, and both new positions must reach the stored layout.
  EXPECT_EQ(layout().find(a)->y, 2);
  EXPECT_EQ(layout().find(b)->y, 4);

  // Two changes made elsewhere in one turn: one import.
  QSignalSpy resets(vm->gridController(), &QAbstractItemModel::modelReset);
  add("quick_add", S::small);
  add("quick_add", S::small);
  // The workspace already holds both additions, but the grid waits for the event loop. Importing
  // at once would reset the model twice, and a view would rebuild its items each time.
  EXPECT_EQ(resets.count(), 0);
  pumpEvents(5, 0);
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(vm->gridController()->items().size(), 4u);

  // A change of the logical id alone does not re-import.
  DashboardWorkspaceController::WidgetUpdate u;
  u.tabId = "home";
  u.widgetId = a;
  u.size = S::medium;
  u.logicalId = "group-1";
  waitTask(controller()->updateWidget(u));
  pumpEvents(5, 0);
  EXPECT_EQ(layout().find(a)->logicalId, std::optional<std::string>("group-1"));
  const int before = resets.count();
  pumpEvents(5, 0);
  EXPECT_EQ(resets.count(), before);
}

TEST_F(DashboardViewModelTest, PositionsTheImportMovesAreWrittenBack) {
  const auto a = add("holdings_detail", S::medium);  // rows 0-1
  const auto b = add("holdings_detail", S::medium);  // rows 2-3
  auto vm = view();
  // An editor makes the first one large: it now overlaps the second.
  DashboardWorkspaceController::WidgetUpdate u;
  // Medium is 4 by 2 and large 4 by 4, so the first widget grows from rows 0-1 to rows 0-3 while
  // the second still starts at row 2. The import moves the second to row 4, and that correction
  // must be stored too, or grid and workspace would disagree.
  u.tabId = "home";
  u.widgetId = a;
  u.size = S::large;
  waitTask(controller()->updateWidget(u));
  pumpEvents(5, 0);
  pumpEvents(5, 0);
  EXPECT_EQ(item(*vm, b)->y, 4);
  EXPECT_EQ(layout().find(b)->y, 4);
  EXPECT_EQ(layout().find(a)->size, "large");
}

TEST_F(DashboardViewModelTest, SizePolicySnapsToTheKindsSizes) {
  const auto a = add("holdings_detail", S::medium);
  const auto q = add("quick_add", S::small);
  auto vm = view();
  auto* grid = vm->gridController();
  // A request of 3 by 2 snaps back to medium, the size the widget already has, so the call reports
  // no change. A request of 4 by 4 matches large and is accepted.
  EXPECT_FALSE(grid->resizeItem(QString::fromStdString(a), 3, 2));
  EXPECT_EQ(item(*vm, a)->w, 4);
  EXPECT_TRUE(grid->resizeItem(QString::fromStdString(a), 4, 4));
  pumpEvents(5, 0);
  EXPECT_EQ(layout().find(a)->size, "large");
  // One size: no switcher; two sizes: small, medium, large order.
  EXPECT_TRUE(vm->sizesFor(QString::fromStdString(q)).isEmpty());
  const QVariantList sizes = vm->sizesFor(QString::fromStdString(a));
  ASSERT_EQ(sizes.size(), 2);
  EXPECT_EQ(sizes[0].toMap().value("size"), "medium");
  EXPECT_EQ(sizes[1].toMap().value("current"), true);
  EXPECT_EQ(sizes[1].toMap().value("miniWidth"), 20);
  // The switcher resizes through the grid; the current size is ignored.
  vm->changeWidgetSize(QString::fromStdString(a), "large");
  // The widget is already large, so the call above does nothing and this one makes the change. The
  // later request for small is refused, as the kind offers medium and large.
  vm->changeWidgetSize(QString::fromStdString(a), "medium");
  pumpEvents(5, 0);
  EXPECT_EQ(layout().find(a)->size, "medium");
  vm->changeWidgetSize(QString::fromStdString(a), "small");  // not allowed
  pumpEvents(5, 0);
  EXPECT_EQ(layout().find(a)->size, "medium");
}

TEST_F(DashboardViewModelTest, UnsupportedWidgetsKeepTheirPlace) {
  // Three ways to be out of step: an unknown kind, a known kind with a newer schema, and a known
  // kind with an unknown size. The first two are locked, while the third falls back to the 4 by 2
  // of medium and can still be resized and edited.
  seedLayout({instance("u1", "from_the_future", "small", 0, 0), instance("u2", "holdings_detail", "medium", 0, 2, 2),
              instance("u3", "holdings_detail", "giant", 0, 4)});
  auto vm = view();
  EXPECT_TRUE(vm->hasWidgets());
  EXPECT_FALSE(item(*vm, "u1")->resizable);
  EXPECT_FALSE(item(*vm, "u2")->resizable);
  EXPECT_TRUE(item(*vm, "u3")->resizable);
  EXPECT_EQ(item(*vm, "u3")->w, 4);
  EXPECT_EQ(item(*vm, "u3")->h, 2);
  vm->openEditor("u1");
  vm->openEditor("u2");
  EXPECT_TRUE(pushed.empty());
  vm->openEditor("u3");
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_TRUE(pushed[0].startsWith("/dashboard/widgets/holdings_detail/u3")) << pushed[0].toStdString();
  const QVariantMap built = vm->widgetFor("u1", nullptr);
  EXPECT_FALSE(built.value("unsupported").toString().isEmpty());

  // Only an unknown kind: the edit toggle still works.
  seedLayout({instance("only", "from_the_future", "medium", 0, 0)});
  pumpEvents(5, 0);
  EXPECT_TRUE(vm->hasWidgets());
  vm->toggleEditing();
  EXPECT_TRUE(vm->editing());
}

TEST_F(DashboardViewModelTest, DeletingAfterTheViewClosedRemovesNothing) {
  const auto a = add("quick_add", S::small);
  auto vm = view();
  vm->confirmDeleteWidget(QString::fromStdString(a));
  ASSERT_TRUE(pendingConfirm);
  vm.reset();
  // The dialog's callback outlives the view model, so it has to notice that its owner is gone.
  // Even a "yes" must then leave the widget in place.
  pendingConfirm(true);
  pumpEvents(5, 0);
  EXPECT_NE(layout().find(a), nullptr);

  vm = view();
  vm->confirmDeleteWidget(QString::fromStdString(a));
  pendingConfirm(false);
  pumpEvents(5, 0);
  EXPECT_NE(layout().find(a), nullptr);
  vm->confirmDeleteWidget(QString::fromStdString(a));
  pendingConfirm(true);
  pumpEvents(5, 0);
  EXPECT_EQ(layout().find(a), nullptr);
}

TEST_F(DashboardViewModelTest, PickerWidthAndAddedDraft) {
  auto vm = view("home", 2100, 1000);
  vm->setGridWidth(2000);
  vm->addWidget();
  ASSERT_EQ(pickerWidths.size(), 1u);
  // In landscape a grid 2000 wide gives the picker 1600, whereas the portrait case at the end
  // passes its 500 through unchanged.
  EXPECT_DOUBLE_EQ(pickerWidths[0], 1600);
  QSignalSpy messages(vm.get(), &DashboardViewModel::message);
  DashboardWidgetDraft draft;
  draft.type = "quick_add";
  draft.size = S::small;
  pickerDone(draft);
  pumpEvents(5, 0);
  ASSERT_EQ(layout(O::landscape).widgets.size(), 1u);
  EXPECT_EQ(layout(O::landscape).widgets[0].type, "quick_add");
  // One successful addition announces itself with exactly one message.
  ASSERT_EQ(messages.count(), 1);
  // A draft of an unknown kind, or none, adds nothing.
  vm->addWidget();
  draft.type = "nope";
  pickerDone(draft);
  vm->addWidget();
  pickerDone(std::nullopt);
  pumpEvents(5, 0);
  EXPECT_EQ(layout(O::landscape).widgets.size(), 1u);
  // Portrait keeps the full width.
  auto narrow = view("home", 500, 900);
  narrow->setGridWidth(500);
  narrow->addWidget();
  EXPECT_DOUBLE_EQ(pickerWidths.back(), 500);
}

TEST_F(DashboardViewModelTest, NoticeKindsAndTheirControls) {
  auto vm = view();
  auto notices = scope->notifier(dashboardSyncNoticeProvider);
  struct Case {
    DashboardSyncNoticeKind kind;
    bool dismissible;
  };
  // Each case shows its notice over whatever the one before left behind, so the order does not
  // matter. Dismissing clears merged and restored, while the other three must still be there
  // afterwards.
  for (const Case c : {Case{DashboardSyncNoticeKind::merged, true}, Case{DashboardSyncNoticeKind::conflict, false},
                       Case{DashboardSyncNoticeKind::newerBackup, false},
                       Case{DashboardSyncNoticeKind::invalidBackup, false},
                       Case{DashboardSyncNoticeKind::restored, true}}) {
    notices->show({c.kind, std::nullopt});
    const QVariantMap n = vm->notice();
    EXPECT_EQ(n.value("dismissible").toBool(), c.dismissible);
    EXPECT_FALSE(n.value("text").toString().isEmpty());
    vm->dismissNotice();
    EXPECT_EQ(scope->read(dashboardSyncNoticeProvider).has_value(), !c.dismissible);
  }
  vm->openBackup();
  EXPECT_EQ(pushed.back(), "/settings/dashboard-sync");
}

TEST_F(DashboardViewModelTest, InvalidLayoutResetsAndDisablesAdding) {
  DashboardWorkspace ws = controller()->workspace();
  DashboardTab tab = *ws.findTab("home");
  DashboardLayout bad;
  bad.configured = true;
  bad.invalid = true;
  controller()->replaceFromSync(ws.withTab(tab.updateLayout(O::portrait, bad), clockNow));
  auto vm = view();
  EXPECT_EQ(vm->bodyState(), "invalid");
  EXPECT_FALSE(vm->canAdd());
  // While adding is disabled the call returns without opening the picker, so no width is recorded.
  // Resetting turns the layout from invalid to missing, which allows adding again.
  vm->addWidget();
  EXPECT_TRUE(pickerWidths.empty());
  vm->resetOrientation();
  pumpEvents(5, 0);
  EXPECT_EQ(vm->bodyState(), "missing");
  EXPECT_TRUE(vm->canAdd());
}

}  // namespace
}  // namespace cindral::dashboard
