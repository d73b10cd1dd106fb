// End to end on a real ledger file and a real preferences file: the data
// overview tiles show the kernel's figures for the chosen metrics and
// accounts, and an editor save survives a restart.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QTemporaryDir>

#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "core/preferences/settings_preferences_store.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/editor/editor_bindings.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/widgets/data_overview/data_overview_ui.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::dashboard {
namespace {

using db::testing::pumpUntil;
using projection::testing::LedgerDatabase;
using projection::testing::waitTask;

// Counts back from today, so the ledger's events lie in the past, in the same order, on whatever
// day the test runs.
db::UnixTime daysAgo(int n) {
  const QDate d = QDate::currentDate().addDays(-n);
  return projection::testing::at(d.year(), d.month(), d.day());
}

// Builds a container over the given database and preferences. Calling it twice with the same
// database but a new preferences service is how the test plays a restart.
std::unique_ptr<ProviderContainer> scopeFor(const std::shared_ptr<db::AppDatabase>& database,
                                            const std::shared_ptr<PreferencesService>& preferences) {
  return std::make_unique<ProviderContainer>(std::vector<Override>{
      db::databaseStateProvider.overrideWith([database] { return std::make_shared<db::DatabaseState>(database); }),
      preferencesServiceProvider.overrideWithValue(preferences),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))});
}

// Works in two phases. The inner block adds a widget, edits it, saves and reads its live figures;
// after the block a new preferences service on the same file has to find the edited widget.
TEST(DashboardEditorsEndToEndTest, DataOverviewShowsKernelFiguresAndEditorSaveSurvivesRestart) {
  QLocale::setDefault(QLocale(QStringLiteral("en")));
  // Declared before the store, so it is destroyed after it and the directory outlives the open
  // database.
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("prefs.ini"));
  auto store = std::make_unique<LedgerDatabase>(dir.path());
  store->account("a1");
  store->account("a2");
  store->asset("X");
  // Account a1 ends with 1,000 − 100 = 900 in cash and 10 X bought for 100.
  store->activity("dep1", "a1", "deposit", daysAgo(40), std::nullopt, {.amount = "1000"});
  store->activity("buy1", "a1", "buy", daysAgo(30), "X", {.quantity = "10", .price = "10", .amount = "100"});
  // This deposit makes the account filter visible: if a2 were counted, net worth would read 1,520
  // instead of 1,020.
  store->activity("dep2", "a2", "deposit", daysAgo(40), std::nullopt, {.amount = "500"});
  store->quote("X", daysAgo(30), "10");
  // The newer quote sets the value: 10 × 12 = 120 against a cost of 100 gives the gain of 20.
  store->quote("X", daysAgo(5), "12");

  // Declared outside the block because the id is needed again after the restart.
  std::string widgetId;
  {
    auto preferences = std::make_shared<PreferencesService>(std::make_shared<SettingsPreferencesStore>(ini),
                                                            AppLogger::named(QStringLiteral("Cindral.偏好")));
    // The stored values must be loaded before a container is built on them.
    waitTask(preferences->load());
    auto scope = scopeFor(store->db, preferences);
    auto controller = scope->notifier(dashboardWorkspaceProvider);
    widgetId = waitTask(controller->addWidget(std::nullopt, std::nullopt, *dashboardWidgetRegistry().find("data_overview"),
                                              std::nullopt, DashboardOrientation::portrait, defaultDataOverviewProps(),
                                              DashboardWidgetSize::small, "home"));

    // The editor chooses account a1, net worth and unrealised P/L.
    WidgetEditorArgs args;
    args.instanceId = widgetId;
    // The editor gets the workspace as it is after addWidget, so it finds the instance by its id.
    // The live services make its save reach the controller of this scope.
    DataOverviewEditorModel editor(args, dashboardWidgetRegistry(), currentWorkspace(*scope),
                                   liveEditorServices(*scope));
    bindEditorFrame(editor.frame(), *scope);
    // Cash is part of the default selection, so this toggle takes it off, while the next one adds
    // the unrealised gain. Two metrics remain.
    editor.toggleMetric("cash", "amount");
    editor.toggleMetric("unrealized_gain", "amount");
    editor.frame()->setAccountSelection({false, {"a1"}});
    // Waits for the whole save, so the lookup below sees the edited instance and not the one first
    // added.
    waitTask(editor.frame()->saveTask());

    // The live widget of the saved instance reads the kernel's figures.
    const DashboardWidgetInstance* saved = controller->workspace().findTab("home")->portrait.find(widgetId);
    ASSERT_NE(saved, nullptr);
    std::unique_ptr<DataOverviewWidgetModel> live(makeDataOverviewWidgetModel(*scope, *saved, false));
    // The figures arrive asynchronously: the event loop has to run until the model reports data,
    // or the tiles could be read too early.
    ASSERT_TRUE(pumpUntil([&] { return live->state() == QLatin1String("data"); }, 20000));
    const QVariantList tiles = live->tiles();
    ASSERT_EQ(tiles.size(), 2);
    // a1 alone: 900 cash and 10 X at 12.
    EXPECT_EQ(tiles[0].toMap().value("value").toString(), "1,020");
    EXPECT_EQ(tiles[1].toMap().value("value").toString(), "+20");
    EXPECT_EQ(tiles[1].toMap().value("tone").toString(), "up");
  }

  // A restart reads the saved widget back from the preferences file.
  auto preferences = std::make_shared<PreferencesService>(std::make_shared<SettingsPreferencesStore>(ini),
                                                          AppLogger::named(QStringLiteral("Cindral.偏好")));
  // The first service, its container and the editor ended with the block, so whatever is found now
  // came from the ini file.
  waitTask(preferences->load());
  auto scope = scopeFor(store->db, preferences);
  const DashboardWidgetInstance* back =
      scope->notifier(dashboardWorkspaceProvider)->workspace().findTab("home")->portrait.find(widgetId);
  ASSERT_NE(back, nullptr);
  const DataOverviewConfig config = DataOverviewConfig::fromProps(back->props);
  ASSERT_EQ(config.selections.size(), 2u);
  // The metric toggled on last was appended behind net worth, and that order survives the file
  // too.
  EXPECT_EQ(config.selections[1].metric, DataOverviewMetric::unrealizedGain);
  ASSERT_TRUE(back->dataSource.has_value());
  // The account choice is stored beside the props as a data source of its own, with the ids
  // written out.
  EXPECT_EQ(*back->dataSource, Json::parse(R"({"kind": "accounts", "accountIds": ["a1"]})"));
}

}  // namespace
}  // namespace cindral::dashboard
