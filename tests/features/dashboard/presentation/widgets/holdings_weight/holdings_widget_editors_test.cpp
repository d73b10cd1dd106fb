// The three holdings editors on the shared frame, and the target groups
// page and chooser: defaults, sizes, what a save writes, the weight
// grouping and its target group, the cash mode per grouping, the groups
// by kind and the new group id.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QClipboard>
#include <QUuid>

#include "features/dashboard/presentation/editor/editor_fixture.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_widget_editors.h"
#include "features/dashboard/presentation/widgets/holdings_weight/widget_target_groups_page.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

using namespace cindral::dashboard::testing;
using cindral::testing::waitTask;

// The expected texts below are literal English, and the locale sits on the shared L10n instance,
// so each test that uses the editors or the group page sets it first, before any model is built. A
// test that skipped this would depend on whatever locale an earlier test left behind.
void englishEditors() { L10n::instance()->setLocale(QLocale(QLocale::English)); }

TEST(HoldingsWidgetEditors, NewDetailWidgetDraft) {
  englishEditors();
  Recorder rec;
  // The id "new" with an empty workspace takes the creating path: the save ends in the frame's
  // result() as a draft. Editing an existing id, as the next test does, ends in rec.updates
  // instead.
  HoldingsWidgetEditorModel e(HoldingsEditorKind::detail, editArgs("new"), dashboardWidgetRegistry(), workspaceWith({}),
                              rec.services());
  // Saving is a coroutine, so it has to run to its end before the result is read.
  waitTask(e.frame()->saveTask());
  ASSERT_TRUE(e.frame()->result());
  const auto& d = *e.frame()->result();
  EXPECT_EQ(d.type, "holdings_detail");
  EXPECT_EQ(d.size, DashboardWidgetSize::medium);
  const auto c = HoldingsDetailConfig::fromProps(d.props);
  EXPECT_TRUE(c.showTitle);
  EXPECT_EQ(c.defaultGrouping, HoldingsWidgetGrouping::risk);
  EXPECT_EQ(c.riskThresholds, HoldingRiskThresholds());
  EXPECT_TRUE(c.showBuildTargetLine);
  // An unset currency means the widget follows the base currency, which the subtitle check at the
  // end of this test shows as USD.
  EXPECT_FALSE(c.displayCurrency);
  EXPECT_EQ(c.defaultViewMode, HoldingsViewMode::detail);
  // The source is written out in full even though no accounts were chosen: all accounts is stored
  // as an explicit choice, not as a missing value.
  EXPECT_EQ(*d.dataSource, (Json{{"kind", "accounts"}, {"all", true}}));
  EXPECT_FALSE(d.logicalId);
  EXPECT_EQ(e.currencySubtitle(), "Follow base currency (USD)");
}

TEST(HoldingsWidgetEditors, EditKeepsUnknownKeysAndTheStoredGroup) {
  englishEditors();
  Recorder rec;
  Json props = defaultHoldingsPnlProps();
  // Only take_profit is stored here, yet the saved props read back with both take profit and stop
  // loss. A stored list with one kind therefore does not narrow the lines of this widget.
  props["targetLines"] = Json::array({"take_profit"});
  // A key the config does not know must survive the save, so an edit does not drop it from the
  // stored props.
  props["futureKey"] = 7;
  auto w = widget("p1", "holdings_pnl", "small", props);
  HoldingsWidgetEditorModel e(HoldingsEditorKind::pnl, editArgs("p1"), dashboardWidgetRegistry(), workspaceWith({w}),
                              rec.services());
  EXPECT_EQ(e.frame()->size(), DashboardWidgetSize::medium);  // small is not offered
  waitTask(e.frame()->saveTask());
  ASSERT_EQ(rec.updates.size(), 1u);
  // u refers to an element of rec.updates, and the second save below adds to that container, so
  // the checks through u come before it.
  const auto& u = rec.updates[0];
  EXPECT_EQ(u.size, DashboardWidgetSize::medium);
  ASSERT_TRUE(u.props);
  // The fallback 0 differs from the stored 7, so a lost key fails the comparison instead of
  // throwing.
  EXPECT_EQ(u.props->value("futureKey", 0), 7);
  const auto c = HoldingsPnlConfig::fromProps(*u.props);
  EXPECT_EQ(c.targetLines, (std::set<HoldingTargetKind>{HoldingTargetKind::takeProfit, HoldingTargetKind::stopLoss}));
  EXPECT_FALSE(u.logicalId);  // the group was not touched
  // A chosen group is passed on.
  e.setLogicalId(" holdings_pnl|g2 ");
  waitTask(e.frame()->saveTask());
  ASSERT_EQ(rec.updates.size(), 2u);
  // The id was set with a blank on each side and arrives trimmed. The second save also shows that
  // the same editor can save again after a further change.
  EXPECT_EQ(rec.updates[1].logicalId, std::optional<std::string>("holdings_pnl|g2"));
}

// A weight group id carries its grouping as the middle part, so the chosen group and the grouping
// of the editor have to agree. The steps below change one and then the other to show which of them
// gives way.
TEST(HoldingsWidgetEditors, WeightGroupingAndItsGroup) {
  englishEditors();
  Recorder rec;
  HoldingsWidgetEditorModel e(HoldingsEditorKind::weight, editArgs("new"), dashboardWidgetRegistry(), workspaceWith({}),
                              rec.services());
  EXPECT_FALSE(e.groupingLocked());
  // The new editor starts on the asset grouping, so this id fits until the grouping moves to
  // account.
  e.setLogicalId("holdings_weight|asset|g1");
  e.setWeightGrouping("account");
  EXPECT_FALSE(e.logicalId());  // a group of another grouping cannot serve
  e.setWeightGrouping("asset");
  EXPECT_FALSE(e.logicalId());  // and is not restored
  // The grouping is still asset here: setting an id does not check it against the current
  // grouping. The check comes with the next grouping change, and since that change goes to
  // account, this id is kept where the asset one was cleared.
  e.setLogicalId("holdings_weight|account|g2");
  e.setWeightGrouping("account");
  EXPECT_EQ(e.logicalId(), std::optional<std::string>("holdings_weight|account|g2"));
  // The chooser is opened with this filter, so it has to follow the current grouping and not the
  // one the editor started with.
  EXPECT_EQ(e.targetGroupFilter().grouping, HoldingsWeightGrouping::account);
  // The cash mode of the current grouping only.
  const auto before = e.weightConfig();
  // The config holds one cash mode for each of the three groupings. With account selected, only
  // the account mode may change; the copy taken before the call shows that the asset and risk
  // modes stay as they were.
  e.setCashMode(HoldingsWeightCashMode::exclude);
  EXPECT_EQ(e.weightConfig().accountCashMode, HoldingsWeightCashMode::exclude);
  EXPECT_EQ(e.weightConfig().assetCashMode, before.assetCashMode);
  EXPECT_EQ(e.weightConfig().riskCashMode, before.riskCashMode);
  EXPECT_EQ(e.cashModeSubtitle(), "Exclude cash");
  waitTask(e.frame()->saveTask());
  ASSERT_TRUE(e.frame()->result());
  // A new weight widget starts small, while the detail widget in the first test starts medium.
  EXPECT_EQ(e.frame()->result()->size, DashboardWidgetSize::small);
  EXPECT_EQ(e.frame()->result()->logicalId, std::optional<std::string>("holdings_weight|account|g2"));
  EXPECT_EQ(HoldingsWeightConfig::fromProps(e.frame()->result()->props).grouping, HoldingsWeightGrouping::account);

  // Editing: the grouping is fixed.
  Json props = defaultHoldingsWeightProps();
  props["grouping"] = "risk";
  // An existing widget is opened with the risk grouping, which differs from the asset default, so
  // the checks below cannot pass on the default by accident.
  HoldingsWidgetEditorModel edit(HoldingsEditorKind::weight, editArgs("w1"), dashboardWidgetRegistry(),
                                 workspaceWith({widget("w1", "holdings_weight", "medium", props)}), rec.services());
  EXPECT_TRUE(edit.groupingLocked());
  // On a locked editor the call is ignored without an error, and the grouping stays at risk.
  edit.setWeightGrouping("asset");
  EXPECT_EQ(edit.weightConfig().grouping, HoldingsWeightGrouping::risk);
}

// Builds a group as the page receives it, with one target for each subject and the given number of
// usages. The card texts count these two lists, so the arguments decide the numbers the tests
// expect.
DashboardTargetGroup pageGroup(std::string id, std::vector<std::string> subjects, int usages = 0) {
  DashboardTargetGroup g;
  g.id = id;
  // The id must be well formed, because the parsed spec is used without a check. Kind and grouping
  // come from the id alone and so cannot disagree with it.
  g.spec = *parseWidgetTargetGroupId(id);
  for (auto& s : subjects) {
    db::WidgetTargetRecord r;
    r.logicalId = id;
    r.subjectKey = s;
    // Weight groups store their targets under "weight"; for the other kinds "build" is enough, as
    // the page tests look only at how many targets there are.
    r.targetKey = g.spec.kind == "holdings_weight" ? "weight" : "build";
    r.targetValue = Decimal::parse("0.2");
    g.targets.push_back(r);
  }
  for (int i = 0; i < usages; ++i) g.usages.push_back({"home", DashboardOrientation::portrait, widget(id + "-w", g.spec.kind, "medium")});
  return g;
}

TEST(WidgetTargetGroupsPage, BucketsFilterAndCards) {
  englishEditors();
  // The groups are passed out of order on purpose, so the sorted ids below show that the page
  // orders them itself.
  std::vector<DashboardTargetGroup> groups{pageGroup("holdings_weight|account|a1", {"account:x"}, 1),
                                           pageGroup("holdings_pnl|p1", {"AAA"}),
                                           pageGroup("holdings_weight|asset|b1", {"asset:y", "cash"}, 2),
                                           pageGroup("holdings_detail|d1", {"AAA"})};
  // Without a filter the page only browses: it lists the groups of every kind passed in, and the
  // weight card checked below cannot be selected.
  WidgetTargetGroupsPageModel browser(std::nullopt, dashboardWidgetRegistry(), nullptr);
  browser.setGroups(groups);
  EXPECT_EQ(browser.listedIds(), (std::vector<std::string>{"holdings_detail|d1", "holdings_pnl|p1",
                                                           "holdings_weight|account|a1", "holdings_weight|asset|b1"}));
  EXPECT_EQ(browser.title(), "Component targets");
  const auto sections = browser.sections();
  // Four groups give three sections, because the account and asset weight groups share the last
  // one.
  ASSERT_EQ(sections.size(), 3);
  const auto weightCards = sections[2].toMap()["cards"].toList();
  // The counts come from pageGroup: a1 has one subject and one usage. The text keeps its plural
  // form for one.
  EXPECT_EQ(weightCards[0].toMap()["meta"].toString(),
            "Account weight · 1 targets · 1 components share this");
  EXPECT_FALSE(weightCards[0].toMap()["selectable"].toBool());
  EXPECT_TRUE(sections[0].toMap()["cards"].toList()[0].toMap()["meta"].toString().endsWith("No linked component"));

  // The third value is the id of the group the widget uses now. It does not narrow the list; it
  // marks the matching card as current.
  WidgetTargetGroupFilter f{"holdings_weight", HoldingsWeightGrouping::account, "holdings_weight|account|a1"};
  WidgetTargetGroupsPageModel chooser(f, dashboardWidgetRegistry(), nullptr);
  chooser.setGroups(groups);
  EXPECT_EQ(chooser.listedIds(), (std::vector<std::string>{"holdings_weight|account|a1"}));
  const auto card = chooser.sections()[0].toMap()["cards"].toList()[0].toMap();
  EXPECT_TRUE(card["current"].toBool());
  EXPECT_TRUE(card["selectable"].toBool());
  EXPECT_EQ(chooser.filterSummary(), QString::fromUtf8("Showing targets for Holdings weight · Account weight"));
  QStringList chosen;
  QObject::connect(&chooser, &WidgetTargetGroupsPageModel::finished, [&](const QString& id) { chosen << id; });
  chooser.select("holdings_weight|account|a1");
  chooser.select("holdings_weight|account|a1");  // closed: once only
  EXPECT_EQ(chosen, QStringList{"holdings_weight|account|a1"});

  // No match: the chooser's own empty text.
  WidgetTargetGroupsPageModel none(WidgetTargetGroupFilter{"holdings_weight", HoldingsWeightGrouping::risk, {}},
                                   dashboardWidgetRegistry(), nullptr);
  none.setGroups(groups);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.emptyText(), "No component targets match the current component and grouping.");
}

TEST(WidgetTargetGroupsPage, NewGroupIds) {
  englishEditors();
  // The filter leaves the grouping open, and the new id then falls back to asset, as the prefix
  // check shows.
  WidgetTargetGroupsPageModel weight(WidgetTargetGroupFilter{"holdings_weight", std::nullopt, {}},
                                     dashboardWidgetRegistry(), nullptr);
  const QString id = weight.createGroup();
  ASSERT_TRUE(id.startsWith("holdings_weight|asset|")) << id.toStdString();
  const QUuid uuid(id.mid(QStringLiteral("holdings_weight|asset|").size()));
  // What follows the prefix must be a random UUID. A malformed text gives an invalid QUuid whose
  // version is not Random, so this check covers the format as well.
  EXPECT_EQ(uuid.version(), QUuid::Random);
  EXPECT_NE(weight.createGroup(), id);
  // Nothing is stored: the chooser opened again does not list the new id.
  WidgetTargetGroupsPageModel again(WidgetTargetGroupFilter{"holdings_weight", HoldingsWeightGrouping::asset, {}},
                                    dashboardWidgetRegistry(), nullptr);
  again.setGroups({pageGroup("holdings_weight|asset|b1", {"asset:y"})});
  EXPECT_EQ(again.listedIds(), (std::vector<std::string>{"holdings_weight|asset|b1"}));
  weight.copyId(weight.newId());
  // The clipboard belongs to the GUI application, so this check needs a running QGuiApplication in
  // the test program.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), weight.newId());

  WidgetTargetGroupsPageModel detail(WidgetTargetGroupFilter{"holdings_detail", std::nullopt, {}},
                                     dashboardWidgetRegistry(), nullptr);
  QStringList chosen;
  QObject::connect(&detail, &WidgetTargetGroupsPageModel::finished, [&](const QString& i) { chosen << i; });
  const QString d = detail.createGroup();
  EXPECT_TRUE(d.startsWith("holdings_detail|"));
  // Only weight ids have a grouping part. A detail id is the kind and the UUID with a single
  // separator between them.
  EXPECT_EQ(d.count('|'), 1);
  // The order matters: once dismissed, the page must not report a group, even though one was
  // created and is ready to be used.
  detail.dismiss();  // the page went away before "Use this target group"
  detail.useNewGroup();
  EXPECT_TRUE(chosen.isEmpty());

  // The tile counts the targets of the chosen group, 0 without one.
  Recorder rec;
  HoldingsWidgetEditorModel e(HoldingsEditorKind::detail, editArgs("new"), dashboardWidgetRegistry(), workspaceWith({}),
                              rec.services());
  e.setTargetGroups({pageGroup("holdings_detail|d1", {"AAA", "BBB"})});
  // Two targets are loaded, but no group is chosen yet, so the count stays 0. Choosing d1 makes it
  // 2, one for each of AAA and BBB.
  EXPECT_TRUE(e.targetGroupSubtitle().startsWith("0 existing targets"));
  e.setLogicalId("holdings_detail|d1");
  EXPECT_TRUE(e.targetGroupSubtitle().startsWith("2 existing targets"));
}

}  // namespace
}  // namespace cindral::dashboard
