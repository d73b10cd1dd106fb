/*
 * Covers the quick functions widget from stored props to taps, and the editor that changes them.
 * Props are resolved to at most four functions, which the widget model turns into cells and the
 * editor into a selection to toggle and reorder. Taps go through a set of callbacks that the tests
 * record, and editor saves go through the shared Recorder or, for a new widget, into the frame's
 * result. Whether app lock is on is passed in separately and changes how the lock function looks
 * and acts.
 */
#include "features/dashboard/presentation/widgets/quick_functions/quick_functions.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "editor_fixture.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

using namespace testing;
using F = DashboardQuickFunction;

// Compares functions by their stored ids, which makes a failed expectation readable.
std::vector<std::string> ids(const std::vector<F>& fs) {
  std::vector<std::string> out;
  for (F f : fs) out.emplace_back(storedId(f));
  return out;
}

TEST(QuickFunctionsTest, ResolveDropsRepeatsAndUnknownIdsAndTakesFour) {
  // The second lock_now, the unknown "nope" and the null are skipped without using up a place.
  // Five valid ids remain and the fifth, parse_mail_text, is cut.
  const Json props = Json::parse(
      R"({"functions": ["lock_now", "lock_now", "nope", null, "accounts", "data_sync", "mail_records", "parse_mail_text"]})");
  EXPECT_EQ(ids(resolveQuickFunctions(props)),
            (std::vector<std::string>{"lock_now", "accounts", "data_sync", "mail_records"}));
  // An empty list is a choice of its own and stays empty. Only a missing key or a value that is no
  // list falls back to the defaults.
  EXPECT_TRUE(resolveQuickFunctions(Json::parse(R"({"functions": []})")).empty());
  const std::vector<std::string> defaults{"accounts", "base_currency", "add_transaction", "mail_records"};
  EXPECT_EQ(ids(resolveQuickFunctions(Json::parse(R"({"functions": "accounts"})"))), defaults);
  EXPECT_EQ(ids(resolveQuickFunctions(Json::object())), defaults);
  EXPECT_EQ(defaultQuickFunctionsProps(), Json::parse(
      R"({"functions": ["accounts", "base_currency", "add_transaction", "mail_records"]})"));
}

struct Taps {
  std::vector<QString> pushed, replaced, messages;
  int locks = 0, exits = 0;
  // The callbacks capture this object, so it has to outlive the model that receives them.
  QuickFunctionActions actions() {
    QuickFunctionActions a;
    a.push = [this](const QString& l) { pushed.push_back(l); };
    a.replace = [this](const QString& l) { replaced.push_back(l); };
    a.lockNow = [this] { ++locks; };
    a.showMessage = [this](const QString& t) { messages.push_back(t); };
    a.exitEditing = [this] { ++exits; };
    return a;
  }
};

TEST(QuickFunctionsTest, LockNowWithoutAppLockIsDimmedAndExplains) {
  Taps taps;
  QuickFunctionsWidgetModel live(taps.actions());
  live.setInstance(widget("w", "quick_add", "small",
                          Json::parse(R"({"functions": ["lock_now", "add_transaction", "accounts"]})")));
  live.setLockEnabled(false);
  const QVariantList cells = live.cells();
  ASSERT_EQ(cells.size(), 3);
  EXPECT_FALSE(cells[0].toMap().value("active").toBool());
  EXPECT_EQ(cells[0].toMap().value("key").toString(), "quick_functions_lock_now");
  // The dimmed cell still takes the tap, but answers with a message instead of locking.
  live.tap(0);
  EXPECT_EQ(taps.locks, 0);
  ASSERT_EQ(taps.messages.size(), 1u);
  EXPECT_EQ(taps.messages[0], "Turn on app lock first");
  live.setLockEnabled(true);
  live.tap(0);
  EXPECT_EQ(taps.locks, 1);
  live.tap(1);
  live.tap(2);
  live.tap(3);  // an empty cell
  // Adding a transaction replaces the current route, whereas the accounts page is pushed on top of
  // it.
  EXPECT_EQ(taps.replaced, std::vector<QString>{"/transactions/new"});
  EXPECT_EQ(taps.pushed, std::vector<QString>{"/settings/accounts"});
  // Four taps hit a filled cell: the refused lock, the lock, and the two routes. The refused one
  // leaves editing as well; the tap on the empty cell does not.
  EXPECT_EQ(taps.exits, 4);

  // Without actions the model is a preview. It shows the lock function as active even with app
  // lock off.
  QuickFunctionsWidgetModel preview(std::nullopt);
  preview.setInstance(widget("w", "quick_add", "small", Json::parse(R"({"functions": ["lock_now"]})")));
  preview.setLockEnabled(false);
  EXPECT_TRUE(preview.cells()[0].toMap().value("active").toBool());
  preview.tap(0);  // does nothing, and has nothing to call
  EXPECT_FALSE(preview.interactive());
}

TEST(QuickFunctionsTest, EditorTogglesWithinFourAndReordersWithoutTheMovedItem) {
  Recorder rec;
  // The id "new" opens the editor for creating, so it starts from the default functions and needs
  // no widget in the workspace.
  QuickFunctionsEditorModel editor(editArgs("new"), dashboardWidgetRegistry(), workspaceWith({}), rec.services());
  EXPECT_EQ(ids(editor.selected()), (std::vector<std::string>{"accounts", "base_currency", "add_transaction",
                                                               "mail_records"}));
  EXPECT_EQ(editor.selectedNote(), "4/4 · Drag to reorder");
  // Four are already selected, so a fifth is refused with a message and the selection stays as it
  // was.
  editor.toggle(F::dataSync, true);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].first, "Select up to 4 functions");
  const QVariantList available = editor.availableRows();
  // At the limit the rows that are off are disabled, but the selected ones stay enabled, or
  // nothing could be swapped out.
  EXPECT_FALSE(available[5].toMap().value("enabled").toBool());  // data sync, off
  EXPECT_TRUE(available[3].toMap().value("enabled").toBool());   // accounts, on
  editor.toggle(F::baseCurrency, false);
  // Removing one made room; a newly ticked function goes to the end of the order.
  editor.toggle(F::lockNow, true);
  EXPECT_EQ(ids(editor.selected()), (std::vector<std::string>{"accounts", "add_transaction", "mail_records", "lock_now"}));
  // The target index counts the list with the moved item taken out: without accounts three items
  // remain, so 3 means the end.
  editor.reorder(0, 3);
  EXPECT_EQ(ids(editor.selected()), (std::vector<std::string>{"add_transaction", "mail_records", "lock_now", "accounts"}));
  editor.reorder(3, 0);
  EXPECT_EQ(ids(editor.selected()).front(), "accounts");
  editor.setLockEnabled(false);
  EXPECT_EQ(editor.selectedRows()[3].toMap().value("subtitle").toString(), "Turn on app lock first");
}

TEST(QuickFunctionsTest, CreatingUnchangedStoresTheDefaultsWithoutADataSource) {
  Recorder rec;
  QuickFunctionsEditorModel editor(editArgs("new"), dashboardWidgetRegistry(), workspaceWith({}), rec.services());
  // Creating writes nothing through the services, so the result is there as soon as save()
  // returns.
  editor.frame()->save();
  ASSERT_TRUE(editor.frame()->result().has_value());
  EXPECT_EQ(editor.frame()->result()->props, defaultQuickFunctionsProps());
  EXPECT_EQ(editor.frame()->result()->size, DashboardWidgetSize::small);
  EXPECT_FALSE(editor.frame()->result()->dataSource.has_value());
}

TEST(QuickFunctionsTest, SavingKeepsOtherPropsAndTheDataSource) {
  DashboardWidgetInstance w =
      widget("q1", "quick_add", "small", Json::parse(R"({"functions": ["accounts"], "extra": 7})"));
  w.dataSource = Json::parse(R"({"kind": "custom"})");
  Recorder rec;
  QuickFunctionsEditorModel editor(editArgs("q1"), dashboardWidgetRegistry(), workspaceWith({w}), rec.services());
  editor.toggle(F::dataSync, true);
  // The preview lays the selection over the stored props.
  EXPECT_EQ(editor.frame()->previewInstance().props["extra"], 7);
  EXPECT_EQ(editor.frame()->previewInstance().dataSource, w.dataSource);
  // An existing instance is saved by an asynchronous update, so the task has to be awaited.
  cindral::testing::waitTask(editor.frame()->saveTask());
  ASSERT_EQ(rec.updates.size(), 1u);
  // The new function list is merged into the stored props, so a key this editor does not know is
  // still there.
  EXPECT_EQ(*rec.updates[0].props, Json::parse(R"({"functions": ["accounts", "data_sync"], "extra": 7})"));
  EXPECT_FALSE(rec.updates[0].dataSource.has_value());  // unchanged
}

}  // namespace
}  // namespace cindral::dashboard
