// The cumulative editor on the frame: which tiles show for a grouping,
// hidden settings keep their values, all five settings are saved and
// merged (an unknown key inside "riskThresholds" survives), a reset
// currency is saved as null, and the preview regroups at once.
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_editor.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/dashboard/presentation/editor/editor_dialogs.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_ui.h"
#include "l10n/generated/l10n_object.h"
#include "features/dashboard/presentation/editor/editor_fixture.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

using namespace testing;
using G = CumulativePnlGrouping;

class CumulativePnlEditorTest : public ::testing::Test {
 protected:
  // The tests compare whole English texts such as the risk summary, so the locale is fixed before
  // each editor is built.
  void SetUp() override { L10n::instance()->setLocale(QLocale(QLocale::English)); }
  // Supplies the editor's services and collects the updates a save sends, so a test can inspect
  // them without a real store.
  Recorder rec;
};

TEST_F(CumulativePnlEditorTest, TilesFollowTheGroupingAndHiddenValuesStay) {
  CumulativePnlEditorModel e(editArgs("new"), dashboardWidgetRegistry(), workspaceWith({}), rec.services());
  EXPECT_EQ(e.grouping(), G::asset);
  EXPECT_EQ(e.riskSummary(), "Low < 15% · Medium 15%–25% · High 25%–40% · Extreme ≥ 40%");
  EXPECT_EQ(e.currencySubtitle(), "Follow base currency (USD)");
  struct Case {
    const char* key;
    bool risk, historical;
  };
  // Asset shows neither optional tile, account shows just the historical switch and risk just the
  // thresholds. The order matters: the loop ends on risk, which the chip check and the unknown-key
  // check below rely on.
  for (const Case& c : {Case{"asset", false, false}, Case{"account", false, true}, Case{"risk", true, false}}) {
    e.setGrouping(QString::fromLatin1(c.key));
    EXPECT_EQ(e.showRiskThresholds(), c.risk) << c.key;
    EXPECT_EQ(e.showIncludeHistorical(), c.historical) << c.key;
  }
  const QVariantList chips = e.groupings();
  ASSERT_EQ(chips.size(), 3);
  EXPECT_EQ(chips[0].toMap().value("controlKey").toString(), "cumulative_pnl_grouping_asset");
  EXPECT_EQ(chips[1].toMap().value("label").toString(), "Account");
  EXPECT_TRUE(chips[2].toMap().value("selected").toBool());
  // An unknown key is ignored and the current grouping stays, with no fall back to asset.
  e.setGrouping(QStringLiteral("bogus"));
  EXPECT_EQ(e.grouping(), G::risk);

  // Thresholds set under risk, historical under account; both survive a
  // switch to asset and are saved.
  e.setRiskThresholds({0.1, 0.2, 0.6});
  e.setGrouping(G::account);
  e.setIncludeHistoricalPnl(true);
  e.setGrouping(G::asset);
  // Saving runs as a task, so the result can be read only after waiting for it.
  cindral::testing::waitTask(e.frame()->saveTask());
  ASSERT_TRUE(e.frame()->result().has_value());
  const Json& props = e.frame()->result()->props;
  EXPECT_EQ(props["grouping"], "asset");
  EXPECT_EQ(props["includeHistoricalPnl"], true);
  EXPECT_EQ(props["riskThresholds"]["highMax"], 0.6);
  EXPECT_EQ(props["showTitle"], true);
  // The key must be present with a null value, not left out. Checking this first also matters
  // because indexing a const Json object with a missing key is not valid.
  ASSERT_TRUE(props.contains("displayCurrency"));
  EXPECT_TRUE(props["displayCurrency"].is_null());
}

TEST_F(CumulativePnlEditorTest, SaveMergesIntoTheStoredProps) {
  Json stored = defaultCumulativePnlProps();
  // One unknown key sits inside a nested object and another at the top level, so a merge that
  // replaced riskThresholds as a whole would lose the note.
  stored["riskThresholds"]["note"] = "mine";
  stored["futureKey"] = 7;
  stored["displayCurrency"] = "EUR";
  auto w = widget("c1", "cumulative_pnl", "large", stored);
  CumulativePnlEditorModel e(editArgs("c1"), dashboardWidgetRegistry(), workspaceWith({w}), rec.services());
  EXPECT_EQ(e.displayCurrency(), std::optional<std::string>("EUR"));
  EXPECT_EQ(e.currencySubtitle(), "EUR");
  // The currency dialog's follow-base-currency choice resets it.
  auto* dialog = qobject_cast<DisplayCurrencyDialogModel*>(e.openCurrencyDialog());
  ASSERT_NE(dialog, nullptr);
  dialog->setSelected(QString());
  // The dialog edits its own selection; the editor's currency changes when the dialog is applied.
  e.applyCurrencyDialog(dialog);
  EXPECT_FALSE(e.displayCurrency().has_value());
  auto* risk = qobject_cast<RiskThresholdDialogModel*>(e.openRiskDialog());
  ASSERT_NE(risk, nullptr);
  // Only the high field changes. The text 50 is a percentage and is stored as 0.5, while the low
  // limit keeps its default of 0.15.
  risk->setHigh(QStringLiteral("50"));
  // The dialog's values must pass its own check before they are applied to the editor.
  ASSERT_TRUE(risk->trySave());
  e.applyRiskDialog(risk);
  e.setShowTitle(false);
  cindral::testing::waitTask(e.frame()->saveTask());
  // Saving a widget already in the workspace sends exactly one update, which carries both the
  // merged props and the size.
  ASSERT_EQ(rec.updates.size(), 1u);
  const Json& props = *rec.updates[0].props;
  EXPECT_EQ(props["futureKey"], 7);
  EXPECT_EQ(props["riskThresholds"]["note"], "mine");
  EXPECT_EQ(props["riskThresholds"]["highMax"], 0.5);
  EXPECT_EQ(props["riskThresholds"]["lowMax"], 0.15);
  EXPECT_TRUE(props["displayCurrency"].is_null());
  EXPECT_EQ(props["showTitle"], false);
  EXPECT_EQ(props["includeHistoricalPnl"], false);
  EXPECT_EQ(rec.updates[0].size, DashboardWidgetSize::large);
}

TEST_F(CumulativePnlEditorTest, PreviewRegroupsAtOnce) {
  CumulativePnlEditorModel e(editArgs("new"), dashboardWidgetRegistry(), workspaceWith({}), rec.services());
  // Reads the count from the preview chart on each call, so every check sees the state after the
  // latest setter.
  auto groupsOf = [&e] { return e.preview()->chart()->count(); };
  EXPECT_EQ(groupsOf(), 8);
  e.setGrouping(G::risk);
  EXPECT_EQ(groupsOf(), 5);
  e.setRiskThresholds({0.15, 0.25, 0.6});
  // Only the high limit moved, from 40% to 60%, so holdings can pass only from extreme to high.
  // The extreme group empties and the count drops from 5 to 4.
  EXPECT_EQ(groupsOf(), 4);
  e.setGrouping(G::account);
  // Takes a copy, so the comparison below is against the groups as they were before the switch
  // changed.
  const auto before = e.preview()->metrics()->groups;
  e.setIncludeHistoricalPnl(true);
  // The preview's sample groups do not depend on the historical setting, even under the account
  // grouping where its tile shows.
  EXPECT_EQ(e.preview()->metrics()->groups, before);
  e.setDisplayCurrency("JPY");
  EXPECT_EQ(e.preview()->title(), "Cumulative P&L · JPY");
  e.frame()->setSize(QStringLiteral("large"));
  EXPECT_TRUE(e.preview()->large());
  // The larger size reaches the preview through the frame, but the preview still does not react to
  // the pointer.
  EXPECT_FALSE(e.preview()->interactive());
}

}  // namespace
}  // namespace cindral::dashboard
