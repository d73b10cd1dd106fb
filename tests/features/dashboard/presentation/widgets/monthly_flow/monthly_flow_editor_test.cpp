/*
 * Drives the monthly flow editor from opening to saving, without a view. A test builds a workspace
 * with one stored widget, opens the editor on it, changes values directly or through a dialog
 * model, and then awaits the save. Dialogs hold their own draft, and the editor changes only when
 * a dialog is applied. The recorder takes the place of the real services, so the tests read what
 * was saved and which message was shown. Creating a widget ends in a draft on the frame instead of
 * an update.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/editor/editor_dialogs.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/widgets/monthly_flow/monthly_flow_ui.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

using json = nlohmann::ordered_json;
using C = MonthlyFlowChart;
using cindral::testing::waitTask;

// Collects what an editor sends out, in the order of the calls. Both lists are needed: a refused
// save shows up as a message with no update beside it.
struct FlowRecorder {
  std::vector<DashboardWorkspaceController::WidgetUpdate> updates;
  std::vector<std::pair<QString, bool>> messages;

  // The callbacks hold a pointer to this recorder, so it must outlive the editor and stay in
  // place. The tests declare it before the editor, which also destroys it later.
  WidgetEditorServices services() {
    WidgetEditorServices s;
    // The update is taken by value, so the coroutine owns it. There is nothing to wait for;
    // co_return is what makes the lambda a coroutine with the task type the service needs.
    s.updateWidget = [this](DashboardWorkspaceController::WidgetUpdate u) -> QCoro::Task<void> {
      updates.push_back(std::move(u));
      co_return;
    };
    s.showMessage = [this](const QString& text, bool isError) { messages.emplace_back(text, isError); };
    return s;
  }
};

// Holds one widget "mf" on the portrait side of the tab "home". Leaving out the data source stands
// for a widget that never stored one, which is different from storing an empty choice.
DashboardWorkspace flowWorkspace(json props, std::optional<json> dataSource = std::nullopt) {
  DashboardWidgetInstance w;
  w.id = "mf";
  w.type = "monthly_flow";
  w.size = "small";
  w.props = std::move(props);
  w.dataSource = std::move(dataSource);
  DashboardWorkspace ws;
  DashboardTab t;
  t.id = "home";
  t.portrait.widgets = {w};
  ws.tabs.push_back(std::move(t));
  return ws;
}

WidgetEditorArgs argsFor(std::string id) {
  WidgetEditorArgs a;
  a.instanceId = std::move(id);
  return a;
}

// The accounts are deliberately not in id order, and the last one is archived, so the tests can
// see both the sorting of saved ids and the archived mark.
std::vector<EditorAccount> threeAccounts() {
  return {{"c", "Cash", "USD", false}, {"a", "Broker", "HKD", false}, {"b", "Old", "EUR", true}};
}

TEST(MonthlyFlowEditorTest, OpensWithDefaultsWhenPropsAreMissing) {
  FlowRecorder rec;
  // The stored props are an empty object, so every value checked below comes from the defaults of
  // the config.
  MonthlyFlowEditorModel editor(argsFor("mf"), dashboardWidgetRegistry(), flowWorkspace(json::object()),
                                rec.services());
  EXPECT_FALSE(editor.frame()->showSizeSection());
  EXPECT_EQ(editor.frame()->previewCell(), 100);
  EXPECT_TRUE(editor.showTitle());
  EXPECT_EQ(editor.showTitleSubtitle(), "Shown");
  EXPECT_EQ(editor.chartMode(), MonthlyFlowChartMode::both);
  EXPECT_EQ(editor.chartSummary(), "Flow vs net worth · Flow vs limit");
  EXPECT_EQ(editor.limitText(), "250000");
  EXPECT_EQ(editor.currencySubtitle(), "Follow base currency (USD)");
  EXPECT_EQ(editor.limitSubtitle(), "USD 250000");
  // The preview draws the default widget: 39 % and 60 %.
  ASSERT_EQ(editor.preview()->sectionRows().size(), 2);
  EXPECT_EQ(editor.preview()->sectionRows()[0].toMap().value("percentLabel").toString(), "39%");
  EXPECT_EQ(editor.preview()->sectionRows()[1].toMap().value("percentLabel").toString(), "60%");
  // The preview must not react to taps as the widget on the dashboard may.
  EXPECT_FALSE(editor.preview()->tappable());
}

TEST(MonthlyFlowEditorTest, ChartDialogNeverReturnsAnEmptySet) {
  MonthlyFlowChartDialogModel dialog({C::netWorth, C::limit});
  EXPECT_TRUE(dialog.netWorth());
  EXPECT_TRUE(dialog.limit());
  dialog.setNetWorth(false);
  dialog.setLimit(false);
  // Both boxes are off, so save gives no value and sets the error. It does not fall back to a
  // default.
  EXPECT_FALSE(dialog.save());
  EXPECT_EQ(dialog.errorText(), "Select at least one chart");
  dialog.setLimit(true);  // ticking clears the error
  EXPECT_TRUE(dialog.errorText().isEmpty());
  EXPECT_EQ(dialog.save(), (std::vector<C>{C::limit}));

  // Only the limit stores ["limit"]; re-opening shows it ticked alone.
  FlowRecorder rec;
  MonthlyFlowEditorModel editor(argsFor("mf"), dashboardWidgetRegistry(), flowWorkspace(defaultMonthlyFlowProps()),
                                rec.services());
  auto* charts = qobject_cast<MonthlyFlowChartDialogModel*>(editor.openChartDialog());
  // The dialog is opened as a general object and cast to its own type. The check stops the test
  // before a null pointer is used.
  ASSERT_NE(charts, nullptr);
  charts->setNetWorth(false);
  // Until this call the editor still has both charts, because unticking changed only the draft of
  // the dialog.
  editor.applyChartDialog(charts);
  EXPECT_EQ(editor.chartMode(), MonthlyFlowChartMode::limit);
  EXPECT_EQ(editor.chartSummary(), "Flow vs limit");
  // The second dialog is filled from the editor, so it shows whether the applied choice was really
  // taken over.
  auto* again = qobject_cast<MonthlyFlowChartDialogModel*>(editor.openChartDialog());
  EXPECT_FALSE(again->netWorth());
  EXPECT_TRUE(again->limit());
  // A refused dialog changes nothing.
  again->setLimit(false);
  editor.applyChartDialog(again);
  EXPECT_EQ(editor.chartMode(), MonthlyFlowChartMode::limit);
  waitTask(editor.frame()->saveTask());
  ASSERT_EQ(rec.updates.size(), 1u);
  EXPECT_EQ((*rec.updates[0].props)["charts"], json::parse(R"(["limit"])"));
}

TEST(MonthlyFlowEditorTest, LimitDialogAndSaveRefuseLimitsNotAboveZero) {
  MonthlyFlowLimitDialogModel dialog(Decimal(250000), "USD");
  EXPECT_EQ(dialog.text(), "250000");
  // These cover zero in two spellings, a negative number, empty and blank text, and text that is
  // no number. All of them give the same error.
  for (const char* bad : {"0", "-1", "", "  ", "abc", "0.00"}) {
    SCOPED_TRACE(bad);
    dialog.setText(QString::fromUtf8(bad));
    EXPECT_FALSE(dialog.save());
    EXPECT_EQ(dialog.errorText(), "Enter a limit greater than 0.");
  }
  dialog.setText("12,");  // typing keeps the error until the next save
  EXPECT_FALSE(dialog.errorText().isEmpty());
  dialog.setText(" 12,500 ");
  EXPECT_EQ(dialog.save(), Decimal(12500));
  EXPECT_TRUE(dialog.errorText().isEmpty());

  FlowRecorder rec;
  MonthlyFlowEditorModel editor(argsFor("mf"), dashboardWidgetRegistry(),
                                flowWorkspace(json::parse(R"({"displayCurrency": "eur"})")), rec.services());
  auto* limit = qobject_cast<MonthlyFlowLimitDialogModel*>(editor.openLimitDialog());
  ASSERT_NE(limit, nullptr);
  // The currency is stored in lower case and reaches the dialog in upper case, as read by the
  // config.
  EXPECT_EQ(limit->currency(), "EUR");
  limit->setText("12,500");
  editor.applyLimitDialog(limit);
  EXPECT_EQ(editor.limitSubtitle(), "EUR 12500");

  // A text that slipped past the dialog is refused again on save.
  editor.setLimitText("-1");
  // The fallback is the default of 250000, not the 12500 applied just before.
  EXPECT_EQ(editor.limitSubtitle(), "EUR 250000");  // the draft falls back
  waitTask(editor.frame()->saveTask());
  // A refused save sends no update at all and shows a single message, marked as an error.
  EXPECT_TRUE(rec.updates.empty());
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0], std::make_pair(QStringLiteral("Enter a limit greater than 0."), true));
}

TEST(MonthlyFlowEditorTest, SaveKeepsUnknownKeysAndWritesTheFourKnownOnes) {
  FlowRecorder rec;
  // Holds the older currency key, an unknown key and two known ones, while charts and
  // displayCurrency are missing. The save must keep the first two and fill in the last two.
  const json stored = json::parse(R"({"limitCurrency": "hkd", "extra": 7, "showTitle": false, "limitAmount": 900})");
  MonthlyFlowEditorModel editor(argsFor("mf"), dashboardWidgetRegistry(), flowWorkspace(stored), rec.services());
  EXPECT_FALSE(editor.showTitle());
  EXPECT_EQ(editor.currencySubtitle(), "HKD");  // read from the legacy key
  // Follow base currency stores null.
  auto* currency = qobject_cast<DisplayCurrencyDialogModel*>(editor.openCurrencyDialog());
  ASSERT_NE(currency, nullptr);
  EXPECT_EQ(currency->selected(), "HKD");
  // The empty code stands for following the base currency.
  currency->setSelected("");
  editor.applyCurrencyDialog(currency);
  EXPECT_EQ(editor.currencySubtitle(), "Follow base currency (USD)");
  // Only the currency in front changes. The limit is not converted and stays 900.
  EXPECT_EQ(editor.limitSubtitle(), "USD 900");
  editor.setShowTitle(true);
  waitTask(editor.frame()->saveTask());
  ASSERT_EQ(rec.updates.size(), 1u);
  const auto& u = rec.updates[0];
  EXPECT_EQ(u.size, DashboardWidgetSize::small);
  // An ordered JSON object compares its keys in order: stored keys keep their places and the
  // missing ones are added at the end. The null for displayCurrency has to be written, because
  // limitCurrency is kept and a later read without the newer key would give HKD again.
  EXPECT_EQ(*u.props, json::parse(R"({"limitCurrency": "hkd", "extra": 7, "showTitle": true, "limitAmount": 900.0,
                                      "charts": ["net_worth", "limit"], "displayCurrency": null})"));
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].first, "Widget settings saved");
}

TEST(MonthlyFlowEditorTest, AccountChoiceRoundTripsThroughTheDataSource) {
  FlowRecorder rec;
  MonthlyFlowEditorModel editor(argsFor("mf"), dashboardWidgetRegistry(), flowWorkspace(defaultMonthlyFlowProps()),
                                rec.services());
  editor.frame()->setAccounts(threeAccounts());
  EXPECT_EQ(editor.frame()->accountSubtitle(), "3/3 accounts selected");
  auto* dialog = qobject_cast<AccountSelectionDialogModel*>(editor.frame()->openAccountDialog());
  ASSERT_NE(dialog, nullptr);
  // Archived accounts are marked.
  EXPECT_EQ(dialog->accountRows()[2].toMap().value("subtitle").toString(), "EUR · Archived");
  // The dialog opened with all three accounts ticked, so unticking one turns "all" into a list of
  // the other two.
  dialog->toggleAccount("a", false);
  editor.frame()->applyAccountDialog(dialog);
  waitTask(editor.frame()->saveTask());
  ASSERT_EQ(rec.updates.size(), 1u);
  // The ids are saved in sorted order, b before c, although the accounts were given as c, a, b.
  EXPECT_EQ(**rec.updates[0].dataSource, json::parse(R"({"kind": "accounts", "accountIds": ["b", "c"]})"));

  // Ticking the last one again is every account; "Select all" while partly
  // ticked clears everything and the preview shows the empty state.
  FlowRecorder rec2;
  // The source saved by the first editor is the stored source of this one, so the choice makes the
  // full round trip.
  MonthlyFlowEditorModel again(argsFor("mf"), dashboardWidgetRegistry(),
                               flowWorkspace(defaultMonthlyFlowProps(), **rec.updates[0].dataSource), rec2.services());
  again.frame()->setAccounts(threeAccounts());
  EXPECT_EQ(again.frame()->accountSubtitle(), "2/3 accounts selected");
  auto* d2 = qobject_cast<AccountSelectionDialogModel*>(again.frame()->openAccountDialog());
  d2->toggleAccount("a", true);
  // With every account ticked the dialog returns "all" instead of a list of three ids. Calling
  // save only reads the choice; the dialog can still be changed afterwards.
  EXPECT_TRUE(d2->save().all);
  d2->toggleAccount("a", false);
  EXPECT_EQ(d2->selectAllState(), Qt::PartiallyChecked);
  // From the partly ticked state a click clears the boxes instead of ticking the rest, so applying
  // the dialog leaves no account chosen.
  d2->clickSelectAll();
  again.frame()->applyAccountDialog(d2);
  EXPECT_EQ(again.preview()->emptyText(), "No accounts selected");
  waitTask(again.frame()->saveTask());
  ASSERT_EQ(rec2.updates.size(), 1u);
  // Choosing no account is saved as an empty list. Leaving the list out would read as all
  // accounts.
  EXPECT_EQ(**rec2.updates[0].dataSource, json::parse(R"({"kind": "accounts", "accountIds": []})"));
}

TEST(MonthlyFlowEditorTest, CreatingEndsWithASmallDraft) {
  FlowRecorder rec;
  // The workspace has no tabs, as creating does not look for a stored widget.
  MonthlyFlowEditorModel editor(argsFor("new"), dashboardWidgetRegistry(), DashboardWorkspace{}, rec.services());
  EXPECT_EQ(editor.limitText(), "250000");
  editor.setChartMode(MonthlyFlowChartMode::netWorth);
  waitTask(editor.frame()->saveTask());
  ASSERT_TRUE(editor.frame()->result());
  const DashboardWidgetDraft& draft = *editor.frame()->result();
  EXPECT_EQ(draft.type, "monthly_flow");
  EXPECT_EQ(draft.size, DashboardWidgetSize::small);
  EXPECT_EQ(draft.props, json::parse(R"({"showTitle": true, "charts": ["net_worth"], "limitAmount": 250000.0,
                                          "displayCurrency": null})"));
  // The draft names all accounts explicitly although the account dialog was never opened.
  EXPECT_EQ(draft.dataSource, json::parse(R"({"kind": "accounts", "all": true})"));
}

}  // namespace
}  // namespace cindral::dashboard
