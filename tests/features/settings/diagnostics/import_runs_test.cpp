// Import history and the run detail's actions on a real database file:
// the row states, the stored draft's details, edit and retry as a new
// one-row run, forcing a duplicate.
#include "features/settings/diagnostics/presentation/import_runs_view_models.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/formatting/number_format.h"
#include "features/import/domain/import_models.h"
#include "features/settings/diagnostics/diagnostics_fixture.h"
#include "features/settings/diagnostics/presentation/variant_rows_model.h"

namespace cindral::diagnostics {
namespace {

using testing::DiagnosticsTest;
using testing::pumpUntil;
using testing::waitTask;

// Seeds import runs and their rows with SQL, then drives the history and run detail view models
// over them, checking both the shown texts and the rows an action leaves behind. Drafts are
// written by the import code's own toJsonText, so the view models read the format it produces, and
// a null fee is left out of the draft. The common seed has one completed run with a valid, a
// rejected and a duplicate row, and one run still marked running. Loading happens in the
// background, so tests wait for the expected row count before they address a row by index.
std::string draftJson(const char* date, const char* amount, const char* fee = nullptr, const char* currency = "EUR") {
  csvimport::ActivityDraft d;
  d.date = QDateTime(QDate::fromString(QString::fromLatin1(date), Qt::ISODate), QTime(0, 0));
  d.type = ActivityType::deposit;
  d.currency = currency;
  d.amount = Decimal::parse(amount);
  if (fee) d.fee = Decimal::parse(fee);
  return d.toJsonText();
}

class ImportRunsTest : public DiagnosticsTest {
 protected:
  void seedRun() {
    store->account("acc", "EUR");
    store->activity("orig", "acc", "deposit", testing::at(2025, 1, 2), std::nullopt, {.amount = "10", .currency = "EUR"});
    // This key is what row3 names in duplicate_of. Since row3 has no draft, the original activity
    // is where a forced import finds its amount of 10.
    store->exec("UPDATE activity_records SET idempotency_key = 'key-1' WHERE id = 'orig'");
    // 1735776000 is 2025-01-02 00:00 UTC, the date the history shows. The start of run0, 1000, is
    // far earlier, so it sorts after run1.
    store->exec("INSERT INTO import_run_records (id, account_id, status, total_rows, valid_rows, error_rows, "
                "duplicate_rows, started_at) VALUES ('run1', 'acc', 'completed', 3, 1, 1, 1, 1735776000), "
                "('run0', 'acc', 'running', 0, 0, 0, 0, 1000)");
    // Null pointers and an empty draft are written as NULL. The other values are pasted between
    // single quotes, so they must not contain a quote themselves.
    const auto insertRow = [&](const char* id, int n, bool valid, const char* error, const char* dup, const std::string& draft) {
      store->exec(std::string("INSERT INTO import_run_row_records (id, run_id, row_number, is_valid, error, duplicate_of, "
                              "source_values_json, draft_json) VALUES ('") +
                  id + "', 'run1', " + std::to_string(n) + ", " + (valid ? "1" : "0") + ", " +
                  (error ? "'" + std::string(error) + "'" : std::string("NULL")) + ", " +
                  (dup ? "'" + std::string(dup) + "'" : std::string("NULL")) + ", '[\"a\"]', " +
                  (draft.empty() ? std::string("NULL") : "'" + draft + "'") + ")");
    };
    insertRow("row1", 1, true, nullptr, nullptr, draftJson("2025-01-02", "10"));
    insertRow("row2", 2, false, "currencyMismatch", nullptr, draftJson("2025-01-03", "5", "1"));
    // This row has both an error text and a duplicate mark, so a test can tell which of them wins.
    insertRow("row3", 3, false, "x", "key-1", "");
  }
};

TEST_F(ImportRunsTest, HistoryRowsAndStates) {
  seedRun();
  ImportHistoryViewModel vm(*scope);
  ASSERT_TRUE(pumpUntil([&] { return vm.runRows().count() == 2; }, 20000));
  const auto& rows = vm.runRows();
  EXPECT_EQ(rows.value(0, "title").toString(), "csv");
  // 1/3 is the valid rows over the total; the error and duplicate counts follow.
  EXPECT_EQ(rows.value(0, "subtitle").toString(), "2025-01-02 · 1/3 · errors 1 · dup 1");
  EXPECT_EQ(rows.value(0, "icon").toString(), "check_circle");
  // A run that never got past 'running' is marked with the error icon, although its status text
  // stays 'running'.
  EXPECT_EQ(rows.value(1, "icon").toString(), "error");
  EXPECT_EQ(rows.value(1, "status").toString(), "running");
  EXPECT_EQ(vm.runLocation(0), "/settings/imports/run1");
}

// The runs are kept while the program runs; a run made since the history
// was last looked at shows when it is opened again.
TEST_F(ImportRunsTest, HistoryOpenedAgainShowsANewRun) {
  seedRun();
  {
    // The inner block destroys the first view model before the new run is written, while the scope
    // and what it has loaded live on.
    ImportHistoryViewModel first(*scope);
    ASSERT_TRUE(pumpUntil([&] { return first.runRows().count() == 2; }, 20000));
  }
  store->exec("INSERT INTO import_run_records (id, account_id, status, total_rows, valid_rows, error_rows, "
              "duplicate_rows, started_at) VALUES ('run2', 'acc', 'completed', 1, 1, 0, 0, 1800000000)");
  ImportHistoryViewModel again(*scope);
  ASSERT_TRUE(pumpUntil([&] { return again.runRows().count() == 3; }, 20000)) << again.runRows().count();
  // run2 starts at 1800000000, later than run1, so it takes index 0.
  EXPECT_EQ(again.runLocation(0), "/settings/imports/run2");
}

TEST_F(ImportRunsTest, RowStatesAndDetails) {
  seedRun();
  // The rejected row in dollars, for the euro account.
  store->exec("UPDATE import_run_row_records SET draft_json = '" + draftJson("2025-01-03", "5", "1", "USD") +
              "' WHERE id = 'row2'");
  ImportRunDetailViewModel vm(*scope, "run1");
  ASSERT_TRUE(pumpUntil([&] { return vm.rowList().count() == 3; }, 20000));
  const auto& rows = vm.rowList();
  // A valid row offers no action. The rejected row still has its draft and can be edited.
  EXPECT_EQ(rows.value(0, "action").toString(), "");
  EXPECT_EQ(rows.value(0, "subtitle").toString(), "valid");
  EXPECT_EQ(rows.value(1, "action").toString(), "edit");
  // The stored code in words, with the row's and the account's currency.
  EXPECT_TRUE(pumpUntil([&] {
    return rows.value(1, "subtitle").toString() == "CSV currency USD does not match account currency EUR.";
  }, 20000)) << rows.value(1, "subtitle").toString().toStdString();
  EXPECT_EQ(rows.value(2, "action").toString(), "force");  // a duplicate mark wins over the error text
  EXPECT_EQ(rows.value(2, "icon").toString(), "content_copy");
  EXPECT_FALSE(rows.value(2, "hasDraft").toBool());

  QStringList labels;
  QStringList values;
  for (const auto& p : vm.detailPairs(0)) {
    labels << p.toMap().value("label").toString();
    values << p.toMap().value("value").toString();
  }
  // The first row's draft has no fee, so no fee line appears: fields without a value are left out.
  EXPECT_EQ(labels, (QStringList{"Date", "Type", "Currency", "Amount"}));
  // The type by its name, the amount as money: no stored code, no bare decimal.
  EXPECT_EQ(values.value(1), "Deposit");
  // The expected text is built with the same default locale, so the check does not depend on how
  // the machine writes money.
  EXPECT_EQ(values.value(3), formatMoney(QLocale(), Decimal::parse("10"), u"EUR"));
  EXPECT_NE(values.value(3), "10");
  // A row without a draft gives an empty list, not an error.
  EXPECT_TRUE(vm.detailPairs(2).isEmpty());
  // Surrounding spaces are ignored and the numbers compare by value, so 1.50 equals 1.5. Text that
  // is no number and blank text both give no value.
  EXPECT_EQ(decimalOrNull(" 1.50 "), Decimal::parse("1.5"));
  EXPECT_FALSE(decimalOrNull("abc").has_value());
  EXPECT_FALSE(decimalOrNull("  ").has_value());
}

// A row refused when the file was read says what was wrong, with the field
// and the value the run's issue records keep; one without a record still
// reads as a sentence, never the bare state word.
TEST_F(ImportRunsTest, ARowRefusedWhenReadSaysWhatWasWrong) {
  // The common seed is not used here, because all four rows have to be refused ones.
  store->account("acc", "EUR");
  store->exec("INSERT INTO import_run_records (id, account_id, status, total_rows, valid_rows, error_rows, "
              "duplicate_rows, started_at) VALUES ('run1', 'acc', 'completed', 4, 0, 4, 0, 1735776000)");
  struct Case {
    int row;
    // One or more codes separated by commas, as the row's error column holds them.
    const char* codes;
    std::vector<std::pair<const char*, const char*>> recorded;  // field (or ""), value
    const char* shown;
  };
  // Row 2 needs only the field name, so its value is empty. Row 3 has a code but no issue record
  // and gets the general sentence. Row 4 has two codes, whose sentences are joined by a space; the
  // second reads the same without a record.
  const std::vector<Case> cases{
      {1, "invalidDate", {{"date", "2025-13-40"}}, "Invalid Date: 2025-13-40"},
      {2, "missingField", {{"symbol", ""}}, "Symbol is required."},
      {3, "invalidNumber", {}, "This row could not be read."},
      {4, "invalidType,oversell", {{"", "swap"}}, "Unknown type: swap Sell quantity exceeds the current position."},
  };
  for (const Case& c : cases) {
    const std::string n = std::to_string(c.row);
    store->exec("INSERT INTO import_run_row_records (id, run_id, row_number, is_valid, error, source_values_json) "
                "VALUES ('run1:" + n + "', 'run1', " + n + ", 0, '" + c.codes + "', '[\"a\"]')");
    int i = 0;
    for (const auto& [field, value] : c.recorded) {
      // An issue record holds a single code, so only the first is used: "invalidType,oversell" has
      // its comma at 11 and gives "invalidType". Without a comma find returns npos, and substr
      // then keeps the whole text.
      const std::string code = std::string(c.codes).substr(0, std::string(c.codes).find(','));
      store->exec("INSERT INTO import_issue_records (id, run_id, row_id, row_number, code, field, message, created_at) "
                  "VALUES ('run1:" + n + ":" + std::to_string(i++) + "', 'run1', 'run1:" + n + "', " + n + ", '" +
                  code + "', " + (*field ? "'" + std::string(field) + "'" : std::string("NULL")) + ", '" + value +
                  "', 1735776000)");
    }
  }
  ImportRunDetailViewModel vm(*scope, "run1");
  ASSERT_TRUE(pumpUntil([&] { return vm.rowList().count() == 4; }, 20000));
  const auto& rows = vm.rowList();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The list can show its rows before the issue records are read, so each sentence is waited
    // for. Rows follow their row number, which is why index i matches case i.
    EXPECT_TRUE(pumpUntil([&] { return rows.value(int(i), "subtitle").toString() == cases[i].shown; }, 5000))
        << "row " << cases[i].row << ": " << rows.value(int(i), "subtitle").toString().toStdString();
  }
}

TEST_F(ImportRunsTest, ForcingADuplicateTwiceWritesTwoActivities) {
  seedRun();
  ImportRunDetailViewModel vm(*scope, "run1");
  ASSERT_TRUE(pumpUntil([&] { return vm.rowList().count() == 3; }, 20000));
  QSignalSpy snacks(&vm, &ImportRunDetailViewModel::snackbarRequested);
  const auto outbox = store->count("sync_outbox_records");
  // Index 2 is row3, the duplicate. Forcing it bypasses the duplicate check, also for the copy
  // that the first call has just written.
  waitTask(vm.runForceImport(2));
  waitTask(vm.runForceImport(2));
  // Both activities carry the same key 'force:row3', so the key marks where they came from and
  // does not block the second one. The amount of 10 is that of the original activity.
  EXPECT_EQ(store->count("activity_records", "idempotency_key = 'force:row3' AND source_system = 'CSV_FORCE' AND "
                                             "source_record_id = 'row3' AND metadata_json = '[\"a\"]' AND amount = '10'"),
            2);
  // Each forced activity queues one sync record.
  EXPECT_EQ(store->count("sync_outbox_records"), outbox + 2);
  ASSERT_EQ(snacks.size(), 2);
  EXPECT_EQ(snacks[0][0].toString(), "Row imported");
}

TEST_F(ImportRunsTest, EditAndRetryIsAOneRowRun) {
  seedRun();
  ImportRunDetailViewModel vm(*scope, "run1");
  ASSERT_TRUE(pumpUntil([&] { return vm.rowList().count() == 3; }, 20000));
  // The condition is never true, so this simply lets events run until the limit is reached. The
  // false result is expected and therefore not checked.
  pumpUntil([] { return false; }, 200);  // the run row
  QSignalSpy snacks(&vm, &ImportRunDetailViewModel::snackbarRequested);
  // Only the fee and the date change; a cleared amount keeps the old one.
  waitTask(vm.runEditAndRetry(1, {{"date", "2025-01-05"}, {"amount", ""}, {"fee", "2"}, {"quantity", "x"}}));
  // The edit is saved into the original row's draft. It started as 2025-01-03 with amount 5 and
  // fee 1, and now has the new date and fee with the old amount.
  const auto draft = store->lines("SELECT draft_json FROM import_run_row_records WHERE id = 'row2'");
  ASSERT_EQ(draft.size(), 1u);
  EXPECT_NE(draft[0].find("\"fee\":\"2\""), std::string::npos) << draft[0];
  EXPECT_NE(draft[0].find("\"amount\":\"5\""), std::string::npos) << draft[0];
  EXPECT_NE(draft[0].find("2025-01-05"), std::string::npos) << draft[0];
  // The retry is recorded as a run of its own under the file name 'retry', separate from run1.
  EXPECT_EQ(store->count("import_run_records", "file_name = 'retry'"), 1);
  EXPECT_EQ(store->count("activity_records", "amount = '5' AND fee = '2'"), 1);
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_EQ(snacks[0][0].toString(), "Row imported");

  // The same row again is a duplicate now: no "Row imported".
  waitTask(vm.runEditAndRetry(1, {}));
  // With no edits the draft still matches the activity just written: same date, amount 5, fee 2.
  // The second run is recorded all the same, though it imports nothing.
  EXPECT_EQ(store->count("import_run_records", "file_name = 'retry'"), 2);
  ASSERT_EQ(snacks.size(), 2);
  EXPECT_NE(snacks[1][0].toString(), "Row imported");
  // The second value asks for the error style.
  EXPECT_TRUE(snacks[1][1].toBool());
}

}  // namespace
}  // namespace cindral::diagnostics
