// The editor log line and the target group list over real targets.
#include <gtest/gtest.h>

#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/logging/log_capture.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/data/widget_editor_debug_log.h"
#include "features/dashboard/data/widget_target_group_provider.h"
#include "features/dashboard/data/widget_target_repository.h"

namespace cindral::dashboard {
namespace {

using db::testing::waitTask;
using O = DashboardOrientation;

// The id is the three key parts joined by colons, so records stay distinct as long as logical id,
// subject and key differ together. The value is a constant 1 because the grouping test looks at
// keys and times alone.
db::WidgetTargetRecord target(const std::string& logicalId, const std::string& subject, const std::string& key,
                              std::int64_t updatedAt) {
  db::WidgetTargetRecord t;
  t.id = logicalId + ":" + subject + ":" + key;
  t.logicalId = logicalId;
  t.subjectKey = subject;
  t.targetKey = key;
  t.targetValue = Decimal::parse("1");
  t.updatedAt = db::UnixTime(updatedAt);
  return t;
}

// With std::nullopt the widget has no logical id of its own, which keeps it out of the usages of a
// target group.
DashboardWidgetInstance placed(const std::string& id, std::optional<std::string> logicalId) {
  DashboardWidgetInstance w;
  w.id = id;
  w.type = "holdings_weight";
  w.logicalId = std::move(logicalId);
  return w;
}

// Six records go in and three groups come out. The bare widget id and the blank id are dropped,
// and the two spellings of the g1 id, one with a leading space, fall into the same group.
TEST(DashboardTargetGroups, ListsParsableGroupsWithTheirUsages) {
  auto ws = DashboardWorkspace::defaults();
  ws.tabs[0].portrait.widgets.push_back(placed("p1", "holdings_weight|asset|g1"));
  ws.tabs[0].landscape.widgets.push_back(placed("l1", " holdings_weight|asset|g1 "));
  ws.tabs[1].portrait.widgets.push_back(placed("p2", std::nullopt));
  const std::vector<db::WidgetTargetRecord> targets{
      target("p2", "AAPL", "weight", 50),                      // a plain widget id: no group
      target("holdings_pnl|g2", "b", "take_profit", 40),
      target(" holdings_weight|asset|g1", "z", "weight", 30),
      target("holdings_weight|asset|g1", "a", "weight", 10),
      target("holdings_detail|g3", "x", "build", 40),
      target("   ", "x", "y", 99),
  };
  const auto groups = buildDashboardTargetGroups(targets, ws);
  ASSERT_EQ(groups.size(), 3u);
  // Latest change first; equal times by id.
  EXPECT_EQ(groups[0].id, "holdings_detail|g3");
  // g2 and g3 were both last changed at 40, so the ids decide: "holdings_detail" sorts before
  // "holdings_pnl". g1 comes last because its newest target is from 30.
  EXPECT_EQ(groups[1].id, "holdings_pnl|g2");
  EXPECT_EQ(groups[2].id, "holdings_weight|asset|g1");
  EXPECT_TRUE(groups[0].usages.empty());
  const auto& g1 = groups[2];
  ASSERT_EQ(g1.targets.size(), 2u);
  // Subject "a" comes first although it was passed after "z" and is older, so neither input order
  // nor time sets the order inside a group.
  EXPECT_EQ(g1.targets[0].subjectKey, "a");
  EXPECT_EQ(g1.updatedAt(), db::UnixTime(30));
  // The landscape widget's logical id has spaces at both ends and still counts as a usage;
  // portrait is listed before landscape.
  ASSERT_EQ(g1.usages.size(), 2u);
  EXPECT_EQ(g1.usages[0].orientation, O::portrait);
  EXPECT_EQ(g1.usages[1].instance.id, "l1");
  EXPECT_TRUE(g1.matches(HoldingsWeightGrouping::asset, "holdings_weight"));
  EXPECT_FALSE(g1.matches(HoldingsWeightGrouping::risk, "holdings_weight"));
  EXPECT_FALSE(g1.matches(HoldingsWeightGrouping::asset, "holdings_pnl"));
  // The g2 id names no grouping, so the grouping argument does not stop a match on the type.
  EXPECT_TRUE(groups[1].matches(HoldingsWeightGrouping::risk, "holdings_pnl"));
  EXPECT_TRUE(buildDashboardTargetGroups({}, ws).empty());
  EXPECT_EQ(DashboardTargetGroup{}.updatedAt(), db::UnixTime(0));
}

// Seeds one full widget, "w1", and one with defaults, "bare", then reads back what the log call
// wrote.
class WidgetEditorLogTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    preferences = std::make_shared<PreferencesService>(std::make_shared<InMemoryPreferencesStore>(),
                                                       AppLogger::named("Cindral.偏好"));
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::appDatabaseProvider.overrideWithValue(db), preferencesServiceProvider.overrideWithValue(preferences)});
    auto ws = DashboardWorkspace::defaults();
    DashboardWidgetInstance w = placed("w1", "holdings_weight|asset|g1");
    w.size = "small";
    w.props = Json::parse(R"({"showTitle": true, "grouping": "asset"})");
    w.dataSource = Json::parse(R"({"kind": "accounts", "all": true})");
    ws.tabs[0].portrait.widgets.push_back(w);
    ws.tabs[0].portrait.widgets.push_back(placed("bare", std::nullopt));
    // The workspace is put in after the overrides are in place, so the notifier works on the
    // test's database and in-memory preferences.
    scope->notifier(dashboardWorkspaceProvider)->replaceFromSync(ws);
  }
  void TearDown() override {
    // The container holds the fixture's database through an override, so it is let go before the
    // base class tears down.
    scope.reset();
    DaoTest::TearDown();
  }
  QString logFor(const char* widgetId, const char* tab = "home") {
    testing::LogCapture capture;
    waitTask(logWidgetEditorOpen(*scope, widgetId, O::portrait, tab));
    // Log lines can still be queued when the task ends; without this delivery the capture could be
    // read too early.
    RootLogger::deliverPending();
    return capture.all();
  }
  std::shared_ptr<PreferencesService> preferences;
  std::unique_ptr<ProviderContainer> scope;
};

TEST_F(WidgetEditorLogTest, WritesTheLineWithAtMostTwentyTargets) {
  // A missing logical id is logged as the widget's own id, and an empty target list as null rather
  // than as empty brackets.
  EXPECT_EQ(logFor("bare"),
            "进入组件编辑页 | widgetId=bare | type=holdings_weight | schemaVersion=1 | size=medium | tab=home | "
            "orientation=portrait | logicalId=bare | props=[] | dataSource=null | targetCount=0 | targets=null");
  const auto repo = scope->read(widgetTargetRepositoryProvider);
  // The empty subject appears as "-" in the line, and the absent kind leaves its whole part out.
  waitTask(repo->save("holdings_weight|asset|g1", "", "weight", Decimal::parse("0.25"), std::nullopt));
  const auto line = logFor("w1");
  EXPECT_TRUE(line.startsWith("进入组件编辑页 | widgetId=w1 | type=holdings_weight | schemaVersion=1 | size=small | "
                              "tab=home | orientation=portrait | logicalId=holdings_weight|asset|g1 | "
                              "props=[showTitle, grouping] | dataSource={kind: accounts, all: true} | targetCount=1 | "
                              "targets=[subject=- | key=weight | value=0.25 | targetId="))
      << line.toStdString();
  // The text after targetId= is not known to the test, so the line is checked by its start and its
  // end.
  EXPECT_TRUE(line.endsWith("Z]")) << line.toStdString();
  EXPECT_FALSE(line.contains(" | kind="));

  for (int i = 0; i < 24; ++i) {
    waitTask(repo->save("holdings_weight|asset|g1", "S" + std::to_string(100 + i), "price", Decimal::parse("12.50"),
                        "price", "USD"));
  }
  const auto many = logFor("w1");
  EXPECT_TRUE(many.contains("targetCount=25")) << many.toStdString();
  // One weight target plus 24 prices make 25. Twenty are printed and the rest is summed up as "+5
  // more", while targetCount keeps the full number.
  EXPECT_EQ(many.count("[subject="), 20);
  EXPECT_TRUE(many.contains("value=12.5 USD | kind=price | targetId="));
  EXPECT_TRUE(many.endsWith(" ... +5 more"));

  EXPECT_EQ(logFor("ghost", "custom1"),
            "进入组件编辑页但未找到实例 | widgetId=ghost | tab=custom1 | orientation=portrait");
}

TEST_F(WidgetEditorLogTest, TargetGroupsFollowTargetsAndWorkspace) {
  auto sub = scope->listen(dashboardTargetGroupsProvider, [](const auto&) {});
  EXPECT_TRUE(scope->read(dashboardTargetGroupsProvider).empty());
  const auto repo = scope->read(widgetTargetRepositoryProvider);
  waitTask(repo->save("holdings_weight|asset|g1", "AAPL", "weight", Decimal::parse("0.3"), std::nullopt));
  // The saved target reaches the provider asynchronously, so events are pumped until the list is
  // no longer empty.
  ASSERT_TRUE(db::testing::pumpUntil([&] { return !scope->read(dashboardTargetGroupsProvider).empty(); }));
  const auto groups = scope->read(dashboardTargetGroupsProvider);
  ASSERT_EQ(groups.size(), 1u);
  // The one usage is "w1" from SetUp; "bare" has no logical id and does not count.
  EXPECT_EQ(groups[0].usages.size(), 1u);
}

}  // namespace
}  // namespace cindral::dashboard
