// End to end on a real ledger file: a month's buy and sell trades give the
// monthly flow widget the month's volume, for every account and for the
// accounts an editor save chose.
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
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/editor/editor_bindings.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/widgets/monthly_flow/monthly_flow_pages.h"
#include "features/dashboard/presentation/widgets/monthly_flow/monthly_flow_ui.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::dashboard {
namespace {

using db::testing::pumpUntil;
using projection::testing::LedgerDatabase;
using projection::testing::waitTask;

// Turns a QDate into the ledger's time type, so the test can work out its dates with QDate
// arithmetic and still store them as activities.
db::UnixTime dayOf(const QDate& d) { return projection::testing::at(d.year(), d.month(), d.day()); }

// Builds the container that the controller, both widget models and the editor share. Because they
// all read the same database and preferences, what the editor saves is what the second model sees.
// The database lambda captures the shared pointer by value, so the ledger stays open as long as
// the container holds the override.
std::unique_ptr<ProviderContainer> flowScope(const std::shared_ptr<db::AppDatabase>& database,
                                             const std::shared_ptr<PreferencesService>& preferences) {
  return std::make_unique<ProviderContainer>(std::vector<Override>{
      db::databaseStateProvider.overrideWith([database] { return std::make_shared<db::DatabaseState>(database); }),
      preferencesServiceProvider.overrideWithValue(preferences),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))});
}

// Reads one cell of the rows the widget draws. A row or key that does not exist gives an empty
// string, so a wrong index fails the comparison instead of crashing.
QString sectionText(const MonthlyFlowWidgetModel& m, int i, const char* key) {
  return m.sectionRows().value(i).toMap().value(QString::fromLatin1(key)).toString();
}

TEST(MonthlyFlowEndToEndTest, AMonthsTradesGiveTheMonthsVolume) {
  // The texts expected below are English with comma grouping, so the default locale is pinned
  // before any model is built.
  QLocale::setDefault(QLocale(QStringLiteral("en")));
  // Declared first so that it is destroyed last: both the ledger and prefs.ini live in this
  // directory.
  QTemporaryDir dir;
  auto store = std::make_unique<LedgerDatabase>(dir.path());
  // All dates hang on the day of the run. On the first of a month, today and firstOfMonth are the
  // same day, and the three trades still fall inside the month.
  const QDate today = QDate::currentDate();
  const QDate firstOfMonth(today.year(), today.month(), 1);
  store->account("a1");
  store->account("a2");
  store->asset("X");
  // The deposits give both accounts cash for their buys. They lie two months back, so they cannot
  // touch this month's sum.
  store->activity("dep1", "a1", "deposit", dayOf(firstOfMonth.addMonths(-2)), std::nullopt, {.amount = "5000"});
  store->activity("dep2", "a2", "deposit", dayOf(firstOfMonth.addMonths(-2)), std::nullopt, {.amount = "1000"});
  // Last month's trade is not this month's flow.
  store->activity("old", "a1", "buy", dayOf(firstOfMonth.addDays(-1)), "X",
                  {.quantity = "50", .price = "10", .amount = "500"});
  store->activity("buy1", "a1", "buy", dayOf(firstOfMonth), "X", {.quantity = "10", .price = "10", .amount = "100"});
  // A sell adds its amount to the flow instead of lowering it: a1 counts 100 + 60, not 100 − 60.
  store->activity("sell1", "a1", "sell", dayOf(today), "X", {.quantity = "5", .price = "12", .amount = "60"});
  store->activity("buy2", "a2", "buy", dayOf(today), "X", {.quantity = "4", .price = "10", .amount = "40"});
  store->quote("X", dayOf(firstOfMonth.addDays(-1)), "10");
  // Booked activities are stored as "posted", as the app writes them.
  store->exec("UPDATE activity_records SET status = 'posted'");

  auto preferences = std::make_shared<PreferencesService>(
      std::make_shared<SettingsPreferencesStore>(dir.filePath(QStringLiteral("prefs.ini"))),
      AppLogger::named(QStringLiteral("Cindral.偏好")));
  waitTask(preferences->load());
  auto scope = flowScope(store->db, preferences);
  auto controller = scope->notifier(dashboardWorkspaceProvider);
  // The widget is added with the default props, so its limit is the default one until the editor
  // changes it.
  const std::string id = waitTask(controller->addWidget(
      std::nullopt, std::nullopt, *dashboardWidgetRegistry().find("monthly_flow"), std::nullopt,
      DashboardOrientation::portrait, defaultMonthlyFlowProps(), DashboardWidgetSize::small, "home"));

  // Every account: 100 + 60 + 40 this month.
  DashboardWidgetBuildContext context;
  // The context holds its own copy of the instance. A later save does not reach it, which is why
  // it is assigned again after the editor has run.
  context.instance = *controller->workspace().findTab("home")->portrait.find(id);
  context.size = DashboardWidgetSize::small;
  std::unique_ptr<QObject> made(makeMonthlyFlowWidgetViewModel(*scope, context, nullptr, nullptr));
  auto* all = qobject_cast<MonthlyFlowWidgetModel*>(made.get());
  ASSERT_NE(all, nullptr);
  // The numbers arrive while events are pumped, so the test waits for the state and for the rows
  // before it reads any cell.
  ASSERT_TRUE(pumpUntil([&] { return all->state() == QLatin1String("data") && !all->sectionRows().isEmpty(); },
                        20000));
  EXPECT_EQ(all->title(), "Monthly flow · USD");
  EXPECT_EQ(sectionText(*all, 0, "flowAmount"), "200");
  EXPECT_EQ(sectionText(*all, 1, "flowAmount"), "200");
  EXPECT_EQ(sectionText(*all, 1, "targetAmount"), "250,000");

  // The editor chooses a1 and a limit of 800; the saved widget reads 160.
  WidgetEditorArgs args;
  // The id ties the editor to the widget already on the tab, so the save changes that widget and
  // the same id finds it afterwards.
  args.instanceId = id;
  MonthlyFlowEditorModel editor(args, dashboardWidgetRegistry(), currentWorkspace(*scope), liveEditorServices(*scope));
  bindEditorFrame(editor.frame(), *scope);
  editor.frame()->setAccountSelection({false, {"a1"}});
  editor.setLimitText(QStringLiteral("800"));
  // The save is a task. The workspace is read again only once it has finished.
  waitTask(editor.frame()->saveTask());

  const DashboardWidgetInstance* saved = controller->workspace().findTab("home")->portrait.find(id);
  ASSERT_NE(saved, nullptr);
  // The limit was typed as text but is stored in the props as a number.
  EXPECT_EQ(saved->props["limitAmount"], 800.0);
  context.instance = *saved;
  std::unique_ptr<QObject> made2(makeMonthlyFlowWidgetViewModel(*scope, context, nullptr, nullptr));
  auto* one = qobject_cast<MonthlyFlowWidgetModel*>(made2.get());
  ASSERT_TRUE(pumpUntil([&] { return one->state() == QLatin1String("data") && !one->sectionRows().isEmpty(); },
                        20000));
  // With a1 alone, the buy of 40 in a2 drops out and 200 becomes 160. Row 0 is the net worth
  // section and row 1 the limit section.
  EXPECT_EQ(sectionText(*one, 0, "flowAmount"), "160");
  EXPECT_EQ(sectionText(*one, 1, "percentLabel"), "20%");  // 160 of 800
  // a1's net worth: 5000 cash − 500 − 100 + 60 and 55 X.
  ASSERT_FALSE(one->view().sections.empty());
  // A ratio exists only when the net worth is known and above zero. Cash comes to 4460, and 55 X
  // at the quoted 10 add 550, so the ratio would be about 160 / 5010. The test asks only that
  // there is one.
  EXPECT_TRUE(one->view().sections[0].ratio.has_value());
}

}  // namespace
}  // namespace cindral::dashboard
