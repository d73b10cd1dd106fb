// End to end on a real database and preferences file: a weight target set
// in one widget is drawn as a band by a second widget of the same group on
// another tab, the target groups page lists the group with both usages,
// and the target row and its outbox record are in the file after a
// restart.
#include <gtest/gtest.h>

#include <QDate>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "core/preferences/settings_preferences_store.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_detail_dialog.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_widget_model.h"
#include "features/dashboard/presentation/widgets/holdings_weight/widget_target_groups_page.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::dashboard {
namespace {

using db::testing::pumpUntil;
using projection::testing::LedgerDatabase;

// Dates count back from the day of the run, so the ledger entries stay equally old whenever the
// test is executed.
db::UnixTime weightDaysAgo(int n) {
  const QDate d = QDate::currentDate().addDays(-n);
  return projection::testing::at(d.year(), d.month(), d.day());
}

// Builds a container around an already open database. Only the database state, the preferences and
// the logger are replaced, so the controller and the models run on their ordinary providers. The
// lambda captures the shared pointer by value and thereby keeps the database alive.
std::unique_ptr<ProviderContainer> weightScope(const std::shared_ptr<db::AppDatabase>& database,
                                               const std::shared_ptr<PreferencesService>& preferences) {
  return std::make_unique<ProviderContainer>(std::vector<Override>{
      db::databaseStateProvider.overrideWith([database] { return std::make_shared<db::DatabaseState>(database); }),
      preferencesServiceProvider.overrideWithValue(preferences),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))});
}

TEST(HoldingsWeightEndToEndTest, OneTargetTwoWidgetsOneGroup) {
  L10n::instance()->setLocale(QLocale(QLocale::English));
  // Lives outside the inner block, so the database files survive the simulated restart and are
  // removed when the test ends.
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("prefs.ini"));
  const std::string group = "holdings_weight|asset|e2e";
  {
    // Owned by the inner block: leaving it tears down the models, the container and this store
    // before the same directory is opened again.
    auto store = std::make_unique<LedgerDatabase>(dir.path());
    store->account("acc");
    for (const char* a : {"X", "Y"}) store->asset(a);
    // The deposit of 1000 is spent completely by the two purchases, 300 for X and 700 for Y.
    // Quotes at the purchase prices keep the shares at 0.3 and 0.7.
    store->activity("dep", "acc", "deposit", weightDaysAgo(40), std::nullopt, {.amount = "1000"});
    store->activity("bx", "acc", "buy", weightDaysAgo(30), "X", {.quantity = "10", .price = "30", .amount = "300"});
    store->activity("by", "acc", "buy", weightDaysAgo(30), "Y", {.quantity = "10", .price = "70", .amount = "700"});
    store->quote("X", weightDaysAgo(30), "30");
    store->quote("Y", weightDaysAgo(30), "70");

    auto preferences = std::make_shared<PreferencesService>(std::make_shared<SettingsPreferencesStore>(ini),
                                                            AppLogger::named(QStringLiteral("Cindral.偏好")));
    // The preferences are loaded before the container hands them to the dashboard controller.
    projection::testing::waitTask(preferences->load());
    auto scope = weightScope(store->db, preferences);
    auto controller = scope->notifier(dashboardWorkspaceProvider);
    const auto& def = *dashboardWidgetRegistry().find("holdings_weight");
    projection::testing::waitTask(controller->updateTabMeta(1, true, "star", "Second", DashboardOrientation::portrait));
    std::vector<std::string> ids;
    // Both widgets are added with the same group, so they get separate ids but one logical id.
    // Targets are stored under the logical id, which is what makes them shared.
    for (const char* tab : {"home", "custom1"}) {
      ids.push_back(projection::testing::waitTask(controller->addWidget(
          std::nullopt, std::nullopt, def, group, DashboardOrientation::portrait, defaultHoldingsWeightProps(),
          DashboardWidgetSize::medium, tab)));
    }
    const DashboardWidgetInstance first = *controller->workspace().findTab("home")->portrait.find(ids[0]);
    const DashboardWidgetInstance second = *controller->workspace().findTab("custom1")->portrait.find(ids[1]);
    // The rest of the test has no meaning unless both widgets really ended up in the same group.
    ASSERT_EQ(first.effectiveLogicalId(), group);
    ASSERT_EQ(second.effectiveLogicalId(), group);

    // Builds a widget's model through the same factory the dashboard registry's widget uses and
    // takes ownership of it. The chart size is set by hand because no view does it here, and a pie
    // without a size has no geometry.
    auto live = [&](const DashboardWidgetInstance& instance) {
      DashboardWidgetBuildContext ctx;
      ctx.instance = instance;
      ctx.size = DashboardWidgetSize::medium;
      auto* m = static_cast<HoldingsWeightWidgetModel*>(makeHoldingsWeightWidgetViewModel(*scope, ctx, nullptr, nullptr));
      m->setChartSize(300, 200);
      return std::unique_ptr<HoldingsWeightWidgetModel>(m);
    };
    auto a = live(first);
    // The data arrives asynchronously, so events are pumped until the state changes or the limit
    // of 20000 runs out.
    ASSERT_TRUE(pumpUntil([&] { return a->state() == QLatin1String("data"); }, 20000)) << a->state().toStdString();
    ASSERT_EQ(a->sliceCount(), 2);  // Y 700, X 300 (cash excluded)
    // No target is stored yet, so a band found later must come from the save below.
    EXPECT_TRUE(a->pie().arcs.empty());

    // Set X to 50 % in the first widget's dialog.
    HoldingsWeightSliceDialogModel* dialog = nullptr;
    // The dialog model is handed over through the signal; the test keeps the pointer and deletes
    // it after the save.
    QObject::connect(a.get(), &HoldingsWeightWidgetModel::dialogRequested, [&](auto* d) { dialog = d; });
    // Slices run clockwise from twelve: Y takes 70 %, or 252 degrees, and X the remaining 108.
    // Nine o'clock is at 270 degrees and so falls in X; half the radius keeps the tap well inside
    // the pie.
    const QPointF x = a->pie().center + QPointF(-a->pie().radius * 0.5, 0);  // left: the second slice, X
    ASSERT_EQ(a->tap(x.x(), x.y()), 1);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->slice().id, "asset:X");
    dialog->setPercentText(QStringLiteral("50"));
    projection::testing::waitTask(dialog->saveAsync());
    EXPECT_TRUE(dialog->error().isEmpty()) << dialog->error().toStdString();
    EXPECT_TRUE(dialog->changed());
    delete dialog;

    // The second widget, on the other tab, draws the same band.
    auto b = live(second);
    ASSERT_TRUE(pumpUntil([&] { return b->state() == QLatin1String("data") && !b->pie().arcs.empty(); }, 20000));
    // The first widget was built before the save, so this shows that a live model picks up a new
    // target without being rebuilt.
    ASSERT_TRUE(pumpUntil([&] { return !a->pie().arcs.empty(); }, 20000));
    ASSERT_EQ(b->pie().arcs.size(), 1u);
    EXPECT_EQ(b->pie().arcs[0].sliceId, "asset:X");
    // The target of 0.5 lies above the current share of 0.3, so the band asks for more.
    EXPECT_EQ(b->pie().arcs[0].kind, HoldingsWeightTargetArcKind::increase);
    // Same data, same target and same chart size must give the same radius in both widgets.
    EXPECT_DOUBLE_EQ(b->pie().arcs[0].outerRadius, a->pie().arcs[0].outerRadius);

    // The page lists the group with both usages.
    std::unique_ptr<WidgetTargetGroupsPageModel> page(makeWidgetTargetGroupsPageModel(*scope, std::nullopt));
    ASSERT_TRUE(pumpUntil([&] { return page->listedIds() == std::vector<std::string>{group}; }, 20000));
    const QString meta = page->sections()[0].toMap()["cards"].toList()[0].toMap()["meta"].toString();
    EXPECT_TRUE(meta.endsWith("2 components share this")) << meta.toStdString();
    // The models go before the container they were built from.
    b.reset();
    a.reset();
    page.reset();
  }
  // After a restart the row and its outbox record are in the file.
  LedgerDatabase reopened(dir.path());
  EXPECT_EQ(reopened.count("widget_target_records", "logical_id = '" + group +
                                                        "' AND subject_key = 'asset:X' AND target_key = 'weight' AND "
                                                        "value_kind = 'ratio' AND deleted_at IS NULL"),
            1);
  // Two widgets share the target, but there was one save and so there is one record to sync.
  EXPECT_EQ(reopened.count("sync_outbox_records", "entity = 'widget_target'"), 1);
}

}  // namespace
}  // namespace cindral::dashboard
