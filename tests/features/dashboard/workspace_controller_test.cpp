/*
 * Drives the dashboard workspace controller inside a provider container over in-memory
 * preferences, through adding, moving, editing and removing widgets, copying layouts, applying
 * templates and taking a workspace from sync. SetUp only creates the preferences; a test may store
 * text first and then calls start, which builds the container and subscribes to the workspace.
 * After an edit the tests read the workspace from the controller, and some read the stored text as
 * well. The revision and the number of publications tell a real commit from a call that changed
 * nothing. The display currencies that the portfolio side sees are checked as a result of the
 * widgets' props.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/portfolio/data/portfolio_service.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

using cindral::testing::waitTask;
using O = DashboardOrientation;
using S = DashboardWidgetSize;

class WorkspaceControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<InMemoryPreferencesStore>();
    preferences = std::make_shared<PreferencesService>(store, AppLogger::named("Cindral.偏好"));
  }
  // Separate from SetUp because the workspace is read from the preferences when its provider is
  // built, so stored text has to be in place before that or be followed by an invalidate.
  void start() {
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        preferencesServiceProvider.overrideWithValue(preferences),
        dashboardWorkspaceProvider.overrideWith([this] {
          // Every reading of the clock is one second later than the last, so a renewed timestamp
          // is strictly greater than an older one.
          return std::make_shared<DashboardWorkspaceController>([this] { return clockNow += std::chrono::seconds(1); });
        })});
    sub = scope->listen(dashboardWorkspaceProvider, [this](const DashboardWorkspaceState&) { ++publications; });
  }
  // Looked up on each call instead of being kept, so that no test holds on to a controller across
  // an invalidate.
  std::shared_ptr<DashboardWorkspaceController> controller() { return scope->notifier(dashboardWorkspaceProvider); }
  // Refers into the controller's current workspace. Tests copy a revision or timestamp out before
  // an edit they want to compare it with.
  const DashboardWorkspace& ws() { return controller()->workspace(); }
  // The tab must exist, since the result of findTab is dereferenced unchecked.
  const DashboardLayout& layout(const char* tab, O o) { return ws().findTab(tab)->layout(o); }
  // Decodes what the preferences hold, independently of the controller's state; none means there
  // is no readable workspace there.
  std::optional<DashboardWorkspace> stored() {
    const auto& text = preferences->dashboardWorkspaceJson();
    return DashboardWorkspace::tryParse(text ? std::optional<std::string>(text->toStdString()) : std::nullopt);
  }
  // Returns the id of the new widget. The kind must be in the registry, because the result of find
  // is dereferenced; the tab defaults to "home" and the orientation to portrait.
  std::string add(const char* kind, S size, O o = O::portrait, const char* tab = "home", Json props = Json::object()) {
    return waitTask(controller()->addWidget(std::nullopt, std::nullopt, *dashboardWidgetRegistry().find(kind),
                                            std::nullopt, o, std::move(props), size, tab));
  }

  // Declared before scope, so it is still alive when the container and the controller that uses it
  // are destroyed.
  DashboardTime clockNow{std::chrono::seconds(1'700'000'000)};
  std::shared_ptr<InMemoryPreferencesStore> store;
  std::shared_ptr<PreferencesService> preferences;
  std::unique_ptr<ProviderContainer> scope;
  // Declared after scope, so the subscription ends before its container goes away.
  ProviderSubscription sub;
  int publications = 0;
};

TEST_F(WorkspaceControllerTest, LoadsDefaultsStoredTextOrMarksItInvalid) {
  // With no workspace stored, the older list of custom tabs feeds the defaults: its first entry
  // becomes the meta of custom1.
  store->seed("nav_custom_tabs", QStringLiteral(R"([{"portrait": {"enabled": false, "label": "Old"}}])"));
  waitTask(preferences->load());
  start();
  EXPECT_FALSE(scope->read(dashboardWorkspaceProvider).loadError);
  EXPECT_EQ(ws().findTab("custom1")->portraitMeta.label, "Old");
  EXPECT_FALSE(ws().findTab("custom1")->portraitMeta.enabled);

  waitTask(preferences->setDashboardWorkspaceJson(QStringLiteral("{broken")));
  // The provider has already read the preferences, so it must be rebuilt to see the broken text.
  scope->invalidate(dashboardWorkspaceProvider);
  const auto state = scope->read(dashboardWorkspaceProvider);
  EXPECT_EQ(state.loadError, std::optional<std::string>(kInvalidWorkspaceError));
  // A load error still leaves a usable workspace, the four default tabs.
  EXPECT_EQ(state.workspace.tabs.size(), 4u);
  // The unreadable text stays until a commit.
  EXPECT_EQ(*preferences->dashboardWorkspaceJson(), QStringLiteral("{broken"));
  // The first commit writes readable text over the broken one and clears the error.
  add("quick_add", S::small);
  EXPECT_FALSE(scope->read(dashboardWorkspaceProvider).loadError);
  EXPECT_TRUE(stored());
}

TEST_F(WorkspaceControllerTest, AddWidgetFindsTheFirstFreePlace) {
  start();
  const auto a = add("holdings_detail", S::medium);
  const auto b = add("holdings_detail", S::medium);
  EXPECT_EQ(layout("home", O::portrait).find(a)->y, 0);
  // A medium widget takes the full portrait width and two rows, so the second one starts at row 2.
  EXPECT_EQ(layout("home", O::portrait).find(b)->y, 2);
  const auto c = add("quick_add", S::small, O::portrait, "custom1");
  const auto d = add("quick_add", S::small, O::portrait, "custom1");
  EXPECT_EQ(layout("custom1", O::portrait).find(c)->x, 0);
  // Two small widgets fit side by side, so the search fills the rest of row 0 before it goes down.
  EXPECT_EQ(layout("custom1", O::portrait).find(d)->x, 2);
  EXPECT_EQ(layout("custom1", O::portrait).find(d)->y, 0);
  // Not allowed: the kind's default size.
  const auto e = add("quick_add", S::large, O::landscape);
  const auto* w = layout("home", O::landscape).find(e);
  EXPECT_EQ(w->size, "small");
  // Without a target group a widget is its own logical id.
  EXPECT_EQ(w->logicalId, e);
  EXPECT_TRUE(w->id.starts_with("w_"));
  // That is 27 characters: the prefix "w_", 16 characters, a separator and 8 more.
  EXPECT_EQ(w->id.size(), 2 + 16 + 1 + 8);
  // A holdings widget gets its target group as logical id.
  const auto f = add("holdings_weight", S::small, O::portrait, "custom2", Json::parse(R"({"grouping": "account"})"));
  EXPECT_EQ(layout("custom2", O::portrait).find(f)->logicalId, "holdings_weight|account|" + f);
  // Each of the six adds is one commit, counted from revision 0, and the stored text matches the
  // state after the last one.
  EXPECT_EQ(ws().revision, 6);
  EXPECT_EQ(stored()->revision, 6);
  EXPECT_EQ(stored()->encode(), ws().encode());
}

TEST_F(WorkspaceControllerTest, FreePositionTreatsUnknownSizesAsMedium) {
  DashboardLayout l;
  DashboardWidgetInstance odd;
  odd.id = "odd";
  odd.size = "huge";
  l.widgets.push_back(odd);
  const auto spec = DashboardGridSpec::portrait();
  // The unknown size blocks the whole width of rows 0 and 1, as a medium widget would. Had it
  // counted as small, the free place would have been column 2 of row 0.
  EXPECT_EQ(firstFreeDashboardPosition(l, spec, spec.dimensionsFor(S::small)), (std::pair<std::int64_t, std::int64_t>{0, 2}));
  EXPECT_EQ(firstFreeDashboardPosition({}, spec, spec.dimensionsFor(S::medium)), (std::pair<std::int64_t, std::int64_t>{0, 0}));
}

TEST_F(WorkspaceControllerTest, GridReportsWriteOnlyRealChanges) {
  start();
  const auto a = add("holdings_detail", S::medium);
  const auto b = add("holdings_pnl", S::medium);
  const auto before = layout("home", O::portrait).find(a)->updatedAt;
  const std::int64_t revision = ws().revision;
  const int pubs = publications;
  // The report repeats the present places. A size of none means unchanged, so nothing differs, and
  // neither the revision nor the publications move.
  waitTask(controller()->updateLayoutFromGrid(O::portrait, {{a, S::medium, 0, 0}, {b, std::nullopt, 0, 2}}, "home"));
  EXPECT_EQ(ws().revision, revision);
  EXPECT_EQ(publications, pubs);

  waitTask(controller()->updateLayoutFromGrid(O::portrait, {{a, std::nullopt, 0, 4}, {b, S::large, 0, 0}}, "home"));
  EXPECT_EQ(ws().revision, revision + 1);
  EXPECT_EQ(layout("home", O::portrait).find(a)->y, 4);
  // Moving a widget renews the timestamp of the layout, not that of the widget.
  EXPECT_EQ(layout("home", O::portrait).find(a)->updatedAt, before);
  EXPECT_EQ(layout("home", O::portrait).find(b)->size, "large");
  EXPECT_GT(layout("home", O::portrait).updatedAt, before);

  // A report is taken as the full list of the grid: a is missing from it and is removed, while the
  // unknown "ghost" is skipped and not created.
  waitTask(controller()->updateLayoutFromGrid(O::portrait, {{b, std::nullopt, 0, 0}, {"ghost", std::nullopt, 3, 3}},
                                              "home"));
  EXPECT_FALSE(layout("home", O::portrait).find(a));
  EXPECT_EQ(layout("home", O::portrait).widgets.size(), 1u);
}

TEST_F(WorkspaceControllerTest, UpdateRemoveMetaAndReset) {
  start();
  const auto a = add("holdings_weight", S::small);
  DashboardWorkspaceController::WidgetUpdate u;
  u.accentColor = "#FFFFFF";
  u.size = S::medium;
  u.tabId = "home";
  u.widgetId = a;
  // The data source is an optional inside an optional. The outer one says whether to change it,
  // the inner one holds the new value or none.
  u.dataSource = std::optional<Json>(Json::parse(R"({"kind": "accounts", "ids": ["x"]})"));
  u.props = Json::parse(R"({"displayCurrency": "eur"})");
  // A blank logical id counts as not given, so the widget keeps the one it has.
  u.logicalId = "  ";
  const auto logical = layout("home", O::portrait).find(a)->logicalId;
  waitTask(controller()->updateWidget(u));
  const auto* w = layout("home", O::portrait).find(a);
  EXPECT_EQ(w->size, "medium");
  EXPECT_EQ(w->accentColor, "#FFFFFF");
  EXPECT_EQ(w->logicalId, logical);
  EXPECT_EQ((*w->dataSource)["ids"][0], "x");
  // The currency code is upper-cased on its way to the portfolio provider; the props keep "eur" as
  // written.
  EXPECT_EQ(scope->read(portfolio::dashboardDisplayCurrenciesProvider), (std::vector<std::string>{"EUR"}));
  // An omitted data source stays; a none one removes it.
  u.dataSource.reset();
  u.props.reset();
  waitTask(controller()->updateWidget(u));
  EXPECT_TRUE(layout("home", O::portrait).find(a)->dataSource);
  // Here the outer optional is set and the inner one empty, which removes the data source. A reset
  // outer one, as above, leaves it alone.
  u.dataSource = std::optional<Json>();
  waitTask(controller()->updateWidget(u));
  EXPECT_FALSE(layout("home", O::portrait).find(a)->dataSource);
  EXPECT_EQ(layout("home", O::portrait).find(a)->props["displayCurrency"], "eur");

  const auto revision = ws().revision;
  u.widgetId = "missing";
  waitTask(controller()->updateWidget(u));
  waitTask(controller()->removeWidget(O::portrait, "home", "missing"));
  // Updating or removing an unknown widget is no error and makes no commit, unlike the unknown tab
  // at the end of this test.
  EXPECT_EQ(ws().revision, revision);

  // Index 2 addresses custom2. Only the landscape meta is passed, and the blank label is stored as
  // an empty string.
  waitTask(controller()->updateTabMeta(2, false, "star", "   ", O::landscape));
  EXPECT_EQ(ws().findTab("custom2")->landscapeMeta.label, "");
  EXPECT_FALSE(ws().findTab("custom2")->landscapeMeta.enabled);
  waitTask(controller()->removeWidget(O::portrait, "home", a));
  EXPECT_TRUE(layout("home", O::portrait).widgets.empty());
  // The configured flag tells a layout the user has emptied from one that was reset; removing the
  // last widget leaves it set.
  EXPECT_TRUE(layout("home", O::portrait).configured);
  waitTask(controller()->resetOrientation(O::portrait, "home"));
  EXPECT_FALSE(layout("home", O::portrait).configured);
  // The three commits are the tab meta, the removal and the reset.
  EXPECT_EQ(ws().revision, revision + 3);
  EXPECT_THROW(waitTask(controller()->resetOrientation(O::portrait, "elsewhere")), DashboardStateError);
  EXPECT_EQ(ws().revision, revision + 3);
}

TEST_F(WorkspaceControllerTest, MissingCustomTabComesBackFromTheDefaults) {
  // This text is readable but lists only "home", so custom2 stays absent after loading until
  // something edits it.
  waitTask(preferences->setDashboardWorkspaceJson(QStringLiteral(R"({"revision": 4, "tabs": {"home": {}}})")));
  start();
  EXPECT_FALSE(ws().findTab("custom2"));
  waitTask(controller()->updateTabMeta(2, true, "star", " Funds ", O::portrait));
  ASSERT_TRUE(ws().findTab("custom2"));
  EXPECT_EQ(ws().findTab("custom2")->portraitMeta.label, "Funds");
  // Only the portrait side was given, so the landscape side shows what the defaults bring. The
  // label is trimmed, and the revision goes on from the stored 4.
  EXPECT_TRUE(ws().findTab("custom2")->landscapeMeta.enabled);
  EXPECT_EQ(ws().revision, 5);
}

TEST_F(WorkspaceControllerTest, CopiesBetweenOrientations) {
  start();
  // Two medium landscape widgets whose portrait copies fall on the same cells.
  waitTask(preferences->setDashboardWorkspaceJson(QString::fromStdString(R"({"tabs": {"home": {
      "landscapeMeta": {"label": "Wide", "icon": "x", "enabled": true, "extraKey": 1},
      "landscape": {"configured": true, "widgets": {
        "b": {"type": "holdings_detail", "size": "medium", "x": 12, "y": 0, "logicalId": "g"},
        "a": {"type": "holdings_pnl", "size": "medium", "x": 0, "y": 0}}}}}})")));
  scope->invalidate(dashboardWorkspaceProvider);
  EXPECT_TRUE(waitTask(controller()->reuseFromOtherOrientation("home", O::portrait)));
  const auto& p = layout("home", O::portrait);
  ASSERT_EQ(p.widgets.size(), 2u);
  // In the layout's order: b then a; placed in (y, x, id) order: a first at 0,0.
  EXPECT_EQ(p.widgets[0].logicalId, "g");
  EXPECT_EQ(p.widgets[0].x, 0);
  // Widget a comes first at 0,0 and fills rows 0 and 1. The x of b is clamped to the same place,
  // so b moves down to row 2.
  EXPECT_EQ(p.widgets[0].y, 2);
  // Widget a had no logical id, so its copy takes the id of the source. Both copies get new ids of
  // their own.
  EXPECT_EQ(p.widgets[1].logicalId, "a");
  EXPECT_EQ(p.widgets[1].y, 0);
  EXPECT_NE(p.widgets[0].id, "b");
  EXPECT_EQ(ws().findTab("home")->portraitMeta.label, "Wide");
  // Keys the meta does not know are copied along with the known ones.
  EXPECT_EQ(ws().findTab("home")->portraitMeta.extra["extraKey"], 1);

  const auto revision = ws().revision;
  EXPECT_FALSE(waitTask(controller()->reuseFromOtherOrientation("custom1", O::landscape)));
  // False does not mean that nothing was written: this copy still made a commit.
  EXPECT_EQ(ws().revision, revision + 1);

  // Landscape x 12 lands at portrait x 0: 12 / 18 * 4 = 2.67 -> 3, clamped to 0.
  DashboardLayout one;
  DashboardWidgetInstance w;
  w.id = "m";
  w.x = 12;
  one.widgets.push_back(w);
  EXPECT_EQ(adaptDashboardLayout(one, DashboardGridSpec::landscape(), DashboardGridSpec::portrait()).widgets[0].x, 0);
  w.size = "small";
  one.widgets[0] = w;
  // A small widget is 2 columns wide, so the same 3 is clamped to 4 - 2 = 2.
  EXPECT_EQ(adaptDashboardLayout(one, DashboardGridSpec::landscape(), DashboardGridSpec::portrait()).widgets[0].x, 2);
  w.x = 3;
  one.widgets[0] = w;
  // In the other direction 3 / 4 * 18 = 13.5 rounds to 14, which leaves room for a small widget.
  EXPECT_EQ(adaptDashboardLayout(one, DashboardGridSpec::portrait(), DashboardGridSpec::landscape()).widgets[0].x, 14);
}

TEST_F(WorkspaceControllerTest, ApplyTemplateReplacesChosenOrientationsAndLinksGroups) {
  start();
  const auto kept = add("quick_add", S::small, O::landscape);
  const auto* tmpl = dashboardTemplateRegistry().find("holdings");
  // With no orientation chosen the template changes nothing and reports nothing.
  EXPECT_TRUE(waitTask(controller()->applyTemplate({}, dashboardWidgetRegistry(), "home", *tmpl)).empty());
  const auto changed =
      waitTask(controller()->applyTemplate({O::portrait}, dashboardWidgetRegistry(), "home", *tmpl));
  EXPECT_EQ(changed, (std::vector<O>{O::portrait}));
  EXPECT_EQ(layout("home", O::portrait).widgets.size(), 6u);
  // Only portrait was chosen, so the landscape widget stays. The next call names both orientations
  // and it is replaced too.
  EXPECT_TRUE(layout("home", O::landscape).find(kept));

  waitTask(controller()->applyTemplate({O::portrait, O::landscape}, dashboardWidgetRegistry(), "home", *tmpl));
  const auto& p = layout("home", O::portrait);
  const auto& l = layout("home", O::landscape);
  EXPECT_EQ(l.widgets.size(), 13u);
  EXPECT_FALSE(l.find(kept));
  // Collects the logical ids by widget type and grouping over both orientations; a set of size 1
  // means that all widgets of the group share their targets.
  std::map<std::string, std::set<std::string>> idsByGroup;
  for (const auto* lay : {&p, &l}) {
    for (const auto& w : lay->widgets) {
      if (w.type == "holdings_weight" || w.type == "holdings_detail" || w.type == "holdings_pnl") {
        const auto grouping = w.props.value("grouping", std::string());
        idsByGroup[w.type + "|" + grouping].insert(*w.logicalId);
      } else {
        EXPECT_EQ(w.logicalId, w.id);
      }
    }
  }
  // Asset-grouped weights in both orientations share one id; other groupings have their own.
  EXPECT_EQ(idsByGroup["holdings_weight|asset"].size(), 1u);
  EXPECT_TRUE(idsByGroup["holdings_weight|asset"].begin()->starts_with("holdings_weight|asset|w_"));
  EXPECT_EQ(idsByGroup["holdings_weight|account"].size(), 1u);
  EXPECT_NE(*idsByGroup["holdings_weight|account"].begin(), *idsByGroup["holdings_weight|asset"].begin());
  // The key ends in a bar because these props have no grouping, which reads as an empty string.
  EXPECT_EQ(idsByGroup["holdings_detail|"].size(), 1u);
  EXPECT_EQ(ws().findTab("home")->portraitMeta.icon, "dashboard");
}

TEST_F(WorkspaceControllerTest, ReplaceFromSyncPublishesWithoutWriting) {
  start();
  // Lets pending publications arrive first, so that the count below grows by the replacement
  // alone.
  QCoreApplication::processEvents();
  auto incoming = DashboardWorkspace::defaults();
  incoming.revision = 41;
  DashboardWidgetInstance w;
  w.id = "x";
  w.type = "holdings_pnl";
  w.props = Json::parse(R"({"displayCurrency": "GBp"})");
  incoming.tabs[0].portrait.widgets.push_back(w);
  const int pubs = publications;
  controller()->replaceFromSync(incoming);
  EXPECT_EQ(publications, pubs + 1);
  // The incoming revision is taken over as it is, not raised as a local commit would do, and the
  // preferences stay without a text.
  EXPECT_EQ(ws().revision, 41);
  EXPECT_FALSE(preferences->dashboardWorkspaceJson());
  EXPECT_EQ(scope->read(portfolio::dashboardDisplayCurrenciesProvider), (std::vector<std::string>{"GBP"}));
}

TEST_F(WorkspaceControllerTest, DisplayCurrenciesNotifyOnlyWhenTheSetChanges) {
  start();
  int notified = 0;
  auto currencySub = scope->listen(portfolio::dashboardDisplayCurrenciesProvider,
                                   [&](const std::vector<std::string>&) { ++notified; });
  QCoreApplication::processEvents();  // the first publication after the build: still empty
  EXPECT_EQ(notified, 0);
  add("holdings_pnl", S::medium, O::portrait, "home", Json::parse(R"({"displayCurrency": "usd"})"));
  add("holdings_pnl", S::medium, O::portrait, "home", Json::parse(R"({"displayCurrency": " EUR "})"));
  add("holdings_pnl", S::medium, O::landscape, "home", Json::parse(R"({"displayCurrency": "GBp"})"));
  add("holdings_pnl", S::medium, O::landscape, "home", Json::parse(R"({"displayCurrency": "USD"})"));
  // Currencies are trimmed and upper-cased before they are compared: usd, EUR and GBp each extend
  // the set, while the fourth widget's USD is already in it.
  EXPECT_EQ(notified, 3);
  // None of these is a code of three letters, so they leave the set as it is and nobody is
  // notified.
  for (const char* odd : {"EURO", "U$D", "", "12"}) add("holdings_pnl", S::medium, O::portrait, "custom1",
                                                         Json{{"displayCurrency", odd}});
  add("quick_add", S::small);
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(scope->read(portfolio::dashboardDisplayCurrenciesProvider),
            (std::vector<std::string>{"EUR", "GBP", "USD"}));
}

}  // namespace
}  // namespace cindral::dashboard
