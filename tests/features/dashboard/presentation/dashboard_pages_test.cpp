/*
 * Exercises the widget picker, the template canvas and the template page through their C++ models,
 * without loading QML. The fixtures hand each model service callbacks that record what it asked
 * for and keep its completion callback or dialog model, so a test plays the editor or the user by
 * answering later. The template page tests also run over a provider container with in-memory
 * preferences, which lets them read the workspace back after an apply. Signal spies are attached
 * before the action they watch, since a spy counts nothing emitted earlier.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/presentation/dashboard_template_page_view_model.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_source.h"
#include "features/dashboard/presentation/widget_picker_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "support/wait_task.h"
#include "support/pump_events.h"

namespace cindral::dashboard {
namespace {

using O = DashboardOrientation;
using S = DashboardWidgetSize;

using cindral::testing::pumpEvents;

// In portrait the cell is (400 - 32 - 36) / 4 = 83 and the half width is (368 - 16) / 2 = 176.
// With a width of 60 the same cell sum gives -2, which is why the floor of 48 shows there.
TEST(WidgetPickerTest, CardSizesFollowTheDashboardWidth) {
  const auto l = widgetPickerLayout(O::portrait, 400, 368);
  EXPECT_DOUBLE_EQ(l.cellSize, 83);
  EXPECT_DOUBLE_EQ(l.halfWidth, 176);
  EXPECT_DOUBLE_EQ(l.templateCardWidth, 176);
  // The icon scales with the template card: 176 * 0.36 = 63.36.
  EXPECT_DOUBLE_EQ(l.templateIconSize, 63.36);
  EXPECT_DOUBLE_EQ(widgetPickerCardWidth(l, O::portrait, S::small, 368), 176);
  // A medium card spans the content width, and two small cards with their gap fill the same row:
  // 176 + 16 + 176 = 368.
  EXPECT_DOUBLE_EQ(widgetPickerCardWidth(l, O::portrait, S::medium, 368), 368);
  // Never below 48; a tiny content width gives a half width of 1.
  EXPECT_DOUBLE_EQ(widgetPickerLayout(O::portrait, 60, 300).cellSize, 48);
  EXPECT_DOUBLE_EQ(widgetPickerLayout(O::landscape, 100, 300).cellSize, 48);
  EXPECT_DOUBLE_EQ(widgetPickerLayout(O::portrait, 400, 16).halfWidth, 1);
}

class PickerFlowTest : public ::testing::Test {
 protected:
  // Builds a picker for tab "custom2" at width 400 whose editor and template page are played by
  // the test. The callbacks capture the fixture, so a picker must not be used after the fixture is
  // gone.
  std::unique_ptr<WidgetPickerViewModel> picker(O o) {
    WidgetPickerServices s;
    s.openEditor = [this](const DashboardWidgetDefinition& d, const QString& tab, O,
                          std::function<void(std::optional<DashboardWidgetDraft>)> done) {
      editorKinds.push_back(d.id);
      editorTabs.push_back(tab);
      // Keeps the completion callback instead of calling it, which leaves the editor "open" until
      // the test answers. A later openEditor call replaces it.
      editorDone = std::move(done);
    };
    s.openTemplate = [this](const DashboardTemplateDefinition& t, const QString&, O, std::function<void(bool)> done) {
      templateIds.push_back(t.id);
      templateDone = std::move(done);
    };
    return std::make_unique<WidgetPickerViewModel>(dashboardWidgetRegistry(), dashboardTemplateRegistry(), &source,
                                                   "custom2", o, 400, std::move(s));
  }
  DashboardWidgetSource source{nullptr, dashboardWidgetRegistry()};
  std::vector<std::string> editorKinds, templateIds;
  std::vector<QString> editorTabs;
  std::function<void(std::optional<DashboardWidgetDraft>)> editorDone;
  std::function<void(bool)> templateDone;
};

TEST_F(PickerFlowTest, ListsTemplatesThenKindsInPickerOrder) {
  auto p = picker(O::landscape);
  // The content width is set before the lists are read, as a page would do once it knows its size.
  p->setContentWidth(1200);
  const QVariantList templates = p->templates();
  ASSERT_EQ(templates.size(), 2);
  EXPECT_EQ(templates[0].toMap().value("id"), "holdings");
  const QVariantList widgets = p->widgets();
  ASSERT_EQ(widgets.size(), 10);
  EXPECT_EQ(widgets[0].toMap().value("kind"), "holdings_detail");
  EXPECT_EQ(widgets[7].toMap().value("kind"), "quick_add");
  EXPECT_FALSE(widgets[7].toMap().value("built").toMap().value("component").toString().isEmpty());
  // The order depends on the orientation: "quick_add" is at index 7 in landscape and at index 9 in
  // portrait.
  auto portrait = picker(O::portrait);
  EXPECT_EQ(portrait->widgets()[9].toMap().value("kind"), "quick_add");
}

// Walks the ways a picker can end: backing out keeps it open, a draft or an applied template
// finishes it, and only the draft leaves a result.
TEST_F(PickerFlowTest, ADraftClosesThePickerAndAnAppliedTemplateClosesItEmpty) {
  auto p = picker(O::portrait);
  QSignalSpy finished(p.get(), &WidgetPickerViewModel::finished);
  p->pickWidget("data_sync");
  ASSERT_EQ(editorKinds, std::vector<std::string>{"data_sync"});
  EXPECT_EQ(editorTabs[0], "custom2");
  // The picker steps aside while the editor is open; a second pick waits.
  EXPECT_TRUE(p->editorOpen());
  // This pick is dropped rather than queued: editorKinds stays at one entry, and backing out below
  // does not open "quick_add".
  p->pickWidget("quick_add");
  EXPECT_EQ(editorKinds.size(), 1u);
  editorDone(std::nullopt);  // backed out of the editor
  EXPECT_FALSE(p->editorOpen());
  EXPECT_EQ(finished.count(), 0);
  p->pickWidget("data_sync");
  DashboardWidgetDraft draft;
  draft.type = "data_sync";
  draft.size = S::medium;
  // The optional parameter takes a copy of the draft, so the same draft can be sent again at the
  // end of the test.
  editorDone(draft);
  ASSERT_EQ(finished.count(), 1);
  ASSERT_TRUE(p->result());
  EXPECT_EQ(p->result()->size, S::medium);
  EXPECT_FALSE(p->editorOpen());

  auto t = picker(O::portrait);
  QSignalSpy tFinished(t.get(), &WidgetPickerViewModel::finished);
  t->pickTemplate("pnl");
  // False means the template page closed without applying, so the picker stays and the same
  // template can be picked again.
  templateDone(false);
  EXPECT_EQ(tFinished.count(), 0);
  t->pickTemplate("pnl");
  templateDone(true);
  EXPECT_EQ(tFinished.count(), 1);
  // The template page has already written its change, so finished arrives with an empty result and
  // the caller has no draft to add.
  EXPECT_FALSE(t->result());
  // An editor that answers after the picker is gone touches nothing.
  auto gone = picker(O::portrait);
  gone->pickWidget("quick_add");
  // The fixture still holds the callback made by the destroyed picker. Calling it has to be
  // harmless, and the check is simply that the test survives the call.
  gone.reset();
  editorDone(draft);
}

// The expected sizes use a 16 margin, 34 cells and 12 gaps, so rows start 46 apart. The portrait
// width is 16 + (4 * 34 + 3 * 12) + 16 = 204, and two rows give 16 + 80 + 16 = 112, which is
// raised to the minimum of 120.
TEST(DashboardTemplateCanvasTest, HeightsAndScale) {
  DashboardTemplateLayout one;
  one.placements.push_back({"quick_add", S::small, 0, 0});
  auto c = dashboardTemplateCanvas(O::portrait, one);
  EXPECT_DOUBLE_EQ(c.width, 204);
  EXPECT_DOUBLE_EQ(c.height, 120);  // 112 raised
  DashboardTemplateLayout tall;
  tall.placements.push_back({"holdings_detail", S::large, 0, 4});
  c = dashboardTemplateCanvas(O::portrait, tall);
  // The widget starts at row 4, so its top is 16 + 4 * 46 = 200. Four rows add 172 and the bottom
  // margin 16, which makes 388.
  EXPECT_DOUBLE_EQ(c.height, 388);
  // The tighter side decides: 1000 / 204 is about 4.9 but 240 / 388 is about 0.62, so the height
  // sets the scale.
  EXPECT_DOUBLE_EQ(c.scaleToFit(1000, 240), 240.0 / 388.0);
  ASSERT_EQ(c.placements.size(), 1u);
  EXPECT_DOUBLE_EQ(c.placements[0].top, 16 + 4 * 46);
  EXPECT_DOUBLE_EQ(c.placements[0].width, 4 * 34 + 3 * 12);
  EXPECT_DOUBLE_EQ(dashboardTemplateCanvas(O::landscape, one).width, 864);
  // Never scaled up.
  EXPECT_DOUBLE_EQ(dashboardTemplateCanvas(O::portrait, one).scaleToFit(1000, 240), 1);
}

// The two templates differ in whether they hold widget types that share a target group, and the
// template page's note follows the same split: shown for "holdings", hidden for "pnl".
TEST(DashboardTemplateCanvasTest, SharedTargetGroups) {
  const auto* holdings = dashboardTemplateRegistry().find("holdings");
  const auto* pnl = dashboardTemplateRegistry().find("pnl");
  ASSERT_TRUE(holdings && pnl);
  EXPECT_FALSE(dashboardTemplateSharedTargetGroupTypes(*holdings).empty());
  EXPECT_TRUE(dashboardTemplateSharedTargetGroupTypes(*pnl).empty());
}

class TemplatePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<InMemoryPreferencesStore>();
    preferences = std::make_shared<PreferencesService>(store, AppLogger::named("Cindral.偏好"));
    // The override makes the container's preferences come from this test's own store, so each test
    // starts from an empty workspace store.
    scope = std::make_unique<ProviderContainer>(
        std::vector<Override>{preferencesServiceProvider.overrideWithValue(preferences)});
  }
  // Builds a portrait page for the given tab. The tab label service returns the id unchanged, and
  // logged failures are collected instead of written out.
  std::unique_ptr<DashboardTemplatePageViewModel> page(const DashboardTemplateDefinition& t, const char* tab = "home") {
    DashboardTemplatePageServices s;
    s.showDialog = [this](DashboardTemplateApplyDialogModel* d) { dialog = d; };
    s.logFailure = [this](const QString& e) { logged.push_back(e); };
    s.tabLabel = [](const QString& tab, O) { return tab; };
    return std::make_unique<DashboardTemplatePageViewModel>(*scope, t, dashboardWidgetRegistry(), &source, tab,
                                                            O::portrait, std::move(s));
  }
  DashboardWidgetSource source{nullptr, dashboardWidgetRegistry()};
  std::shared_ptr<InMemoryPreferencesStore> store;
  std::shared_ptr<PreferencesService> preferences;
  std::unique_ptr<ProviderContainer> scope;
  // The dialog model most recently shown. The fixture does not delete it, and it stays null until
  // apply() has asked for a dialog.
  DashboardTemplateApplyDialogModel* dialog = nullptr;
  std::vector<QString> logged;
};

TEST_F(TemplatePageTest, DialogTicksAndTheAppliedMessage) {
  const auto& holdings = *dashboardTemplateRegistry().find("holdings");
  auto p = page(holdings);
  EXPECT_TRUE(p->showTargetGroupNote());
  EXPECT_TRUE(p->sideBySide(760));
  // The switch to two columns is inclusive: 760 is side by side and 759 is not.
  EXPECT_FALSE(p->sideBySide(759));
  ASSERT_EQ(p->previews().size(), 2);
  p->apply();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->property("landscapeStatus").toString(), AppLocalizations::of().dashboardNotConfigured());
  EXPECT_TRUE(dialog->showTargetGroupNote());
  dialog->setLandscapeSelected(false);
  // Portrait is still ticked here, so the note depends on the landscape tick and not on whether
  // anything is selected.
  EXPECT_FALSE(dialog->showTargetGroupNote());
  EXPECT_TRUE(dialog->confirmEnabled());
  dialog->setPortraitSelected(false);
  // With both orientations unticked there is nothing to apply, so confirming is disabled.
  EXPECT_FALSE(dialog->confirmEnabled());
  dialog->setLandscapeSelected(true);
  QSignalSpy messages(p.get(), &DashboardTemplatePageViewModel::message);
  QSignalSpy finished(p.get(), &DashboardTemplatePageViewModel::finished);
  dialog->confirm();
  // The apply finishes asynchronously, so events are pumped before the signals are counted.
  pumpEvents(5, 0);
  ASSERT_EQ(finished.count(), 1);
  EXPECT_TRUE(finished[0][0].toBool());
  ASSERT_EQ(messages.count(), 1);
  const AppLocalizations& t = AppLocalizations::of();
  EXPECT_EQ(messages[0][0].toString(),
            t.dashboardTemplateApplied(t.dashboardTemplateHoldingsTitle(), t.dashboardOrientationLandscape()));
  const auto ws = scope->read(dashboardWorkspaceProvider).workspace;
  // Only the ticked orientation is written. Portrait stays unconfigured although the page was
  // opened in portrait.
  EXPECT_FALSE(ws.findTab("home")->portrait.configured);
  EXPECT_TRUE(ws.findTab("home")->landscape.configured);
}

TEST_F(TemplatePageTest, AFailedApplyStaysOpenWithTheErrorText) {
  const auto& pnl = *dashboardTemplateRegistry().find("pnl");
  // No tab has the id "nowhere", which makes the apply fail after the dialog was confirmed.
  auto p = page(pnl, "nowhere");
  EXPECT_FALSE(p->showTargetGroupNote());
  QSignalSpy messages(p.get(), &DashboardTemplatePageViewModel::message);
  QSignalSpy finished(p.get(), &DashboardTemplatePageViewModel::finished);
  p->apply();
  ASSERT_NE(dialog, nullptr);
  dialog->confirm();
  pumpEvents(5, 0);
  EXPECT_EQ(finished.count(), 0);
  ASSERT_EQ(messages.count(), 1);
  EXPECT_TRUE(messages[0][0].toString().contains("nowhere")) << messages[0][0].toString().toStdString();
  EXPECT_EQ(logged.size(), 1u);
  // Busy must be cleared on failure as well, otherwise the second apply() below could not open a
  // dialog.
  EXPECT_FALSE(p->busy());
  // Cancelling applies nothing.
  dialog = nullptr;
  // The pointer was reset first, so the cancel() below works on a dialog from this call and not on
  // the old one.
  p->apply();
  dialog->cancel();
  pumpEvents(5, 0);
  EXPECT_EQ(messages.count(), 1);
}

}  // namespace
}  // namespace cindral::dashboard
