// The data sync widget on the dashboard: its line of the kind table, the
// view models the host gets for previews and live widgets, and its editor.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "features/dashboard/domain/dashboard_widget.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/widgets/data_sync/data_sync_dashboard_widget.h"
#include "features/data_sync/presentation/data_sync_widget_view_model.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "features/sync/application/sync_providers.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

using data_sync::DataSyncWidgetViewModel;

// Reads a ring's text through the model's role, the same way a view would, so the tests do not
// depend on the model's internals.
QString ringText(const DataSyncWidgetViewModel& m, int row) {
  return m.data(m.index(row), DataSyncWidgetViewModel::TextRole).toString();
}

DashboardWidgetBuildContext contextFor(DashboardWidgetSize size, bool preview) {
  DashboardWidgetBuildContext ctx;
  ctx.instance.id = "w1";
  ctx.instance.type = "data_sync";
  ctx.size = size;
  ctx.preview = preview;
  return ctx;
}

class DataSyncDashboardWidgetTest : public ::testing::Test {
 protected:
  // The expected texts below are English, so the English strings are installed before any model is
  // built. Registration runs before each test, and so more than once when both tests share a
  // process.
  void SetUp() override {
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    registerDataSyncDashboardWidget();
  }
};

TEST_F(DataSyncDashboardWidgetTest, PreviewsReadNoProviderAndLiveWidgetsFollowThem) {
  const DashboardWidgetView* view = dashboardWidgetView("data_sync");
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view->component, kDataSyncWidgetUrl);
  ASSERT_NE(view->viewModel, nullptr);

  // Counts how often the pending provider is built. The preview has to leave it at zero, and the
  // live widget has to raise it.
  int pendingReads = 0;
  ProviderContainer scope{{
      quotes::marketQuoteSyncPendingProvider.overrideWith([&pendingReads](Ref) {
        ++pendingReads;
        return quotes::MarketQuoteSyncPending{3};
      }),
      quotes::lastSyncReportProvider.overrideWithValue(std::optional<quotes::SyncReport>{}),
      sync::syncPendingCountProvider.overrideWithValue(std::int64_t{0}),
      sync::syncDeadCountProvider.overrideWithValue(std::int64_t{0}),
      sync::syncConflictCountProvider.overrideWithValue(std::int64_t{0}),
  }};
  // Declared after scope and therefore destroyed before it, so a model that has owner as its
  // parent is gone before the container it was built with.
  QObject owner;

  auto* preview = qobject_cast<DataSyncWidgetViewModel*>(
      view->viewModel(scope, contextFor(DashboardWidgetSize::medium, true), nullptr, &owner));
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->parent(), &owner);
  EXPECT_FALSE(preview->compact());  // medium: one row, texts under the rings
  // These are sample values. Had the preview read the overridden providers, the first ring would
  // show the pending 3 instead, as the live widget does below.
  EXPECT_EQ(ringText(*preview, 0), "12/15");
  EXPECT_EQ(ringText(*preview, 1), "3 unread");
  for (int row = 0; row < 4; ++row)
    EXPECT_FALSE(preview->data(preview->index(row), DataSyncWidgetViewModel::TappableRole).toBool()) << row;
  // Checked before the live widget exists, because that one reads the same provider and would hide
  // a read made by the preview.
  EXPECT_EQ(pendingReads, 0);

  auto* live = qobject_cast<DataSyncWidgetViewModel*>(
      view->viewModel(scope, contextFor(DashboardWidgetSize::small, false), nullptr, &owner));
  ASSERT_NE(live, nullptr);
  // Gives queued work a few rounds of the event loop before the texts are checked, so the test
  // does not rely on everything being ready when the model is returned.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(live->compact());
  EXPECT_GT(pendingReads, 0);
  EXPECT_EQ(ringText(*live, 0), "Pending 3");
  EXPECT_EQ(ringText(*live, 2), "Not connected");
  // The host pushes what a tap opens.
  QStringList opened;
  // The connection is direct, so opened is already filled when tap() returns and no events need to
  // be processed before the comparison.
  QObject::connect(live, &DataSyncWidgetViewModel::openRequested, [&](const QString& path) { opened << path; });
  live->tap(2);
  live->tap(3);
  EXPECT_EQ(opened, (QStringList{"/settings/sync", "/settings/data-sync"}));
}

// The stored widget carries a data source, an accent colour and a property this kind does not use.
// They act as markers: after a save they show what the editor carried over, replaced or left
// alone.
DashboardWorkspace workspaceWithDataSync(const std::string& size) {
  DashboardWidgetInstance w;
  w.id = "w1";
  w.type = "data_sync";
  w.size = size;
  w.accentColor = "teal";
  w.dataSource = Json::parse(R"({"kind": "kept"})");
  w.props = Json::parse(R"({"future": 1})");
  DashboardWorkspace ws;
  DashboardTab tab;
  tab.id = "home";
  tab.portrait.widgets.push_back(w);
  ws.tabs.push_back(tab);
  return ws;
}

QStringList sizeKeys(const WidgetEditorFrame& frame) {
  QStringList out;
  for (const QVariant& s : frame.sizes()) out << s.toMap().value("key").toString();
  return out;
}

TEST_F(DataSyncDashboardWidgetTest, TheEditorOffersSmallAndMediumAndThePreviewFollowsTheSize) {
  std::vector<DashboardWorkspaceController::WidgetUpdate> updates;
  WidgetEditorServices services;
  // Stands in for the real update and only records what the editor sends, so the test can count
  // the saves and look at each field.
  services.updateWidget = [&updates](DashboardWorkspaceController::WidgetUpdate u) -> QCoro::Task<void> {
    updates.push_back(std::move(u));
    co_return;
  };
  services.showMessage = [](const QString&, bool) {};
  const DashboardWorkspace ws = workspaceWithDataSync("medium");

  WidgetEditorArgs edit;
  edit.instanceId = "w1";
  // The instance id matches the widget in ws, so the editor opens with the stored size, medium,
  // instead of the default.
  DataSyncEditorModel editor(edit, dashboardWidgetRegistry(), ws, services);
  EXPECT_EQ(sizeKeys(*editor.frame()), (QStringList{"small", "medium"}));
  EXPECT_EQ(editor.frame()->sizeKey(), "medium");
  EXPECT_FALSE(editor.preview()->compact());
  // The preview must follow without a save: small turns it compact at once.
  editor.frame()->setSize("small");
  EXPECT_TRUE(editor.preview()->compact());
  // A size the kind does not offer is ignored rather than clamped or stored, so the earlier
  // choice, small, stays and is what the save below sends.
  editor.frame()->setSize("large");  // not this kind's
  EXPECT_EQ(editor.frame()->sizeKey(), "small");
  cindral::testing::waitTask(editor.frame()->saveTask());
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].size, DashboardWidgetSize::small);
  EXPECT_EQ(updates[0].widgetId, "w1");
  // The colour was never touched in the editor, so teal can only come from the stored widget.
  EXPECT_EQ(updates[0].accentColor, std::optional<std::string>("teal"));
  // The kind has no data source of its own and no settings: both stay as stored.
  EXPECT_FALSE(updates[0].dataSource.has_value());
  // Two outcomes count as keeping the settings: an update without props, or one that repeats the
  // stored object. Only different contents fail.
  if (updates[0].props) EXPECT_EQ(*updates[0].props, Json::parse(R"({"future": 1})"));

  WidgetEditorArgs create;
  // No widget in ws has this id, so the editor starts a new one and begins with the default size.
  // Its save leaves a draft in result().
  create.instanceId = "new";
  DataSyncEditorModel creating(create, dashboardWidgetRegistry(), ws, services);
  EXPECT_EQ(creating.frame()->sizeKey(), "small");  // the kind's default
  EXPECT_TRUE(creating.preview()->compact());
  cindral::testing::waitTask(creating.frame()->saveTask());
  // Asserted rather than expected, because the next line dereferences the optional.
  ASSERT_TRUE(creating.frame()->result().has_value());
  const DashboardWidgetDraft& draft = *creating.frame()->result();
  EXPECT_EQ(draft.type, "data_sync");
  EXPECT_EQ(draft.size, DashboardWidgetSize::small);
  // The draft starts empty: neither the data source nor the property of the stored w1 in the same
  // workspace may leak into it.
  EXPECT_FALSE(draft.dataSource.has_value());
  EXPECT_EQ(draft.props, Json::object());
}

}  // namespace
}  // namespace cindral::dashboard
