// End to end on one encrypted database file: an activity CSV committed
// through the import service and its kernel check, its run opened, the
// refused row edited and retried, the duplicate forced; a holdings CSV
// imported from the snapshots page; then every written row read back with
// the sqlcipher shell after the file is closed.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include "core/csv/csv_file_picker_provider.h"
#include "core/domain/sync_ids.h"
#include "features/import/data/activity_import_service.h"
#include "features/import/data/import_providers.h"
#include "features/import/domain/csv_parser.h"
#include "features/settings/diagnostics/data/diagnostics_providers.h"
#include "features/settings/diagnostics/diagnostics_fixture.h"
#include "features/settings/diagnostics/presentation/holdings_snapshots_view_models.h"
#include "features/settings/diagnostics/presentation/import_runs_view_models.h"
#include "features/settings/diagnostics/presentation/variant_rows_model.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::diagnostics {
namespace {

using testing::DiagnosticsTest;
using testing::pumpUntil;
using testing::waitTask;

// 64 hex digits, passed in the x'...' form, which sqlcipher takes as the raw key without deriving
// one from a passphrase. It has to equal the key the fixture opens its database with.
const char* kShellKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

class FilePicker final : public CsvFilePicker {
 public:
  QCoro::Task<std::optional<PickedCsvFile>> pick() override {
    std::optional<PickedCsvFile> answer = next;
    co_return answer;
  }
  // Set by the test before an import, so no dialog is needed; left empty, the pick returns no
  // file.
  std::optional<PickedCsvFile> next;
};

csvimport::ImportParseResult parsed(const char* body) {
  // The header is fixed, so each body row must fill the eleven columns by position:
  // "2024-01-04,deposit,,,,7,,EUR,,," is an amount of 7 in EUR with the other columns empty.
  return csvimport::CsvParser().parse(
      QByteArray("date,type,symbol,quantity,unit_price,amount,fee,currency,account,notes,charges\n") + body, {});
}

// The query's rows as the shell prints them ("|" between cells).
QStringList shell(const QString& path, const QString& sql) {
  QProcess p;
  p.start(QStringLiteral("sqlcipher"), {path});
  // The key has to come first: sqlcipher can't read the file before it is set.
  p.write(QStringLiteral("PRAGMA key = \"x'%1'\";\n%2;\n").arg(QLatin1String(kShellKey), sql).toUtf8());
  // End of input makes the shell quit; without it the wait below would run into its 60 second
  // limit.
  p.closeWriteChannel();
  EXPECT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  lines.removeAll(QStringLiteral("ok"));
  return lines;
}

TEST_F(DiagnosticsTest, ImportRetryForceAndHoldingsReadBackWithTheShell) {
  // The final checks need the external shell, so without it the whole test is skipped before
  // anything is written.
  if (QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty()) GTEST_SKIP() << "sqlcipher missing";
  store->account("acc", "EUR");
  store->exec("UPDATE account_records SET name = 'Main' WHERE id = 'acc'");
  auto picker = std::make_shared<FilePicker>();
  // Replaces the fixture's container, on the same database, so that the picker can be overridden.
  // It comes before the first read, since the service below is taken from this container.
  scope = std::make_unique<ProviderContainer>(std::vector<Override>{
      db::databaseStateProvider.overrideWith(
          [database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral"))),
      csvFilePickerProvider.overrideWithValue(std::shared_ptr<CsvFilePicker>(picker))});
  // The import takes the whole account record, so it is read after the rename.
  const auto account = store->run([](db::DatabaseSession& s) {
    return s.select(db::AccountRecordsTable(), "WHERE id = 'acc'").front();
  });
  const auto service = scope->read(csvimport::activityImportServiceProvider);

  // An earlier file, so that its row is a duplicate in the next one.
  csvimport::ImportCommitOptions first;
  first.fileName = "first.csv";
  ASSERT_EQ(waitTask(service->commit(account, parsed("2024-01-04,deposit,,,,7,,EUR,,,\n"), first)).imported, 1);
  csvimport::ImportCommitOptions second;
  second.fileName = "second.csv";
  // One row for each outcome: the buy of 10 goes in, the sale of 15 fails because only 10 are
  // held, and the deposit repeats the one from first.csv.
  const auto result = waitTask(service->commit(
      account,
      parsed("2024-01-02,buy,AAPL,10,2.5,,,EUR,,,\n2024-01-03,sell,AAPL,15,3,,,EUR,,,\n2024-01-04,deposit,,,,7,,EUR,,,\n"),
      second));
  EXPECT_EQ(result.imported, 1);
  EXPECT_EQ(result.duplicates, 1);
  ASSERT_EQ(result.failedRows.size(), 1u);

  {
    // The run, as the history lists it and the detail opens it.
    scope->invalidate(importRunsProvider);
    ImportHistoryViewModel history(*scope);
    ASSERT_TRUE(pumpUntil([&] { return history.runRows().count() == 2; }, 20000));
    const std::string runId = store->run([](db::DatabaseSession& s) {
      return s.select(db::ImportRunRecordsTable(), "WHERE file_name = 'second.csv'").front().id;
    });
    // The run is found by its id, so the test doesn't depend on the order of the history; -1
    // remains if it isn't listed.
    int listed = -1;
    for (int i = 0; i < history.runRows().count(); ++i)
      if (history.runRows().value(i, "runId").toString().toStdString() == runId) listed = i;
    ASSERT_GE(listed, 0);
    EXPECT_EQ(history.runLocation(listed), QStringLiteral("/settings/imports/") + QString::fromStdString(runId));
    ImportRunDetailViewModel detail(*scope, runId);
    ASSERT_TRUE(pumpUntil([&] { return detail.rowList().count() == 3; }, 20000));
    // The condition is never true, so this pumps events for the full 200 ms and its result is
    // ignored.
    pumpUntil([] { return false; }, 200);  // the run row
    const auto& rows = detail.rowList();
    // The stored code in words.
    EXPECT_EQ(rows.value(1, "subtitle").toString(), AppLocalizations::of().importErrorOversell());
    // Rows count from 0: row 1 is the oversold sale, which can be edited, and row 2 the duplicate,
    // which can be forced.
    ASSERT_EQ(rows.value(1, "action").toString(), "edit");
    ASSERT_EQ(rows.value(2, "action").toString(), "force");
    QSignalSpy snacks(&detail, &ImportRunDetailViewModel::snackbarRequested);
    // 4 instead of 15 fits within the 10 held, so the kernel check passes this time.
    waitTask(detail.runEditAndRetry(1, {{"quantity", "4"}}));
    waitTask(detail.runForceImport(2));
    ASSERT_EQ(snacks.size(), 2);
    EXPECT_EQ(snacks[0][0].toString(), "Row imported");
    EXPECT_EQ(snacks[1][0].toString(), "Row imported");

    // The holdings file through the page.
    HoldingsSnapshotsViewModel page(*scope);
    ASSERT_TRUE(pumpUntil([&] { return page.status() == "data"; }, 20000));
    ASSERT_TRUE(pumpUntil([&] { return page.addEntry() != nullptr; }, 20000));  // the accounts are there
    QSignalSpy pageSnacks(&page, &HoldingsSnapshotsViewModel::snackbarRequested);
    // Drops anything shown while the page was loading, so the count below is the import's alone.
    pageSnacks.clear();
    // The byte order mark is a literal of its own because a hex escape takes every hex digit that
    // follows, and "acc" would be read as part of it. The rows name the account once by name and
    // once by id; the liability is the one that ends as an issue.
    picker->next = PickedCsvFile{
        "holdings.csv", QByteArray("\xEF\xBB\xBF" "account,date,kind,symbol,quantity,cost,currency,amount,label\n"
                                   "Main,2024-03-31,position,aapl,6,15,USD\n"
                                   "acc,2024-03-31T23:30:00-05:00,cash,,,,USD,1000,Broker cash\n"
                                   "Main,2024-03-31,liability,,,,,-1\n")};
    waitTask(page.runImport());
    ASSERT_EQ(pageSnacks.size(), 1);
    EXPECT_EQ(pageSnacks[0][0].toString(), "Imported 2 rows, 1 issues");

  }
  // The views go before the container they listen to, then the file closes.
  const QString path = store->db->filePath();
  scope.reset();
  store.reset();

  // second.csv has 3 rows: 1 valid, 1 in error and 1 duplicate. The later retry and force don't
  // change these counts.
  EXPECT_EQ(shell(path, "SELECT file_name, total_rows, valid_rows, error_rows, duplicate_rows FROM import_run_records "
                        "WHERE file_name IN ('first.csv', 'second.csv') ORDER BY started_at, file_name"),
            (QStringList{"first.csv|1|1|0|0", "second.csv|3|1|1|1"}));
  // Two rows were imported afterwards, yet there is a single "retry" run with one row.
  EXPECT_EQ(shell(path, "SELECT total_rows, valid_rows FROM import_run_records WHERE file_name = 'retry'"),
            QStringList{"1|1"});
  // Both deposits have the same date, so the source system decides their order, with CSV before
  // CSV_FORCE.
  EXPECT_EQ(shell(path, "SELECT type, currency, source_system FROM activity_records "
                        "ORDER BY activity_date, source_system"),
            (QStringList{"buy|EUR|CSV", "sell|EUR|CSV", "deposit|EUR|CSV", "deposit|EUR|CSV_FORCE"}));
  // The edited quantity was stored; the refused 15 left no row.
  EXPECT_EQ(shell(path, "SELECT quantity FROM activity_records WHERE type = 'sell'"), QStringList{"4"});
  EXPECT_EQ(shell(path, "SELECT h.id, h.source, p.quantity, p.cost_basis, p.currency FROM holdings_snapshot_records h "
                        "JOIN snapshot_position_records p ON p.snapshot_id = h.id"),
            QStringList{SyncIds::holdingsSnapshot("acc", QDate(2024, 3, 31)) + "|csv|6|15|USD"});
  // 23:30 at -05:00 on 31 March is 04:30 UTC on 1 April, so the cash belongs to a different
  // snapshot from the position dated 31 March.
  EXPECT_EQ(shell(path, "SELECT h.id, b.kind, b.amount, b.currency, b.label FROM holdings_snapshot_records h "
                        "JOIN snapshot_balance_records b ON b.snapshot_id = h.id"),
            QStringList{SyncIds::holdingsSnapshot("acc", QDate(2024, 4, 1)) + "|cash|1000|USD|Broker cash"});
  // Four activities were written: the first deposit, the buy, the edited sale and the forced
  // deposit. The two snapshots are the two dates of the holdings file, and the refused rows queued
  // nothing.
  EXPECT_EQ(shell(path, "SELECT entity, count(*) FROM sync_outbox_records WHERE entity IN ('activity', "
                        "'holdings_snapshot') GROUP BY entity ORDER BY entity"),
            (QStringList{"activity|4", "holdings_snapshot|2"}));
}

}  // namespace
}  // namespace cindral::diagnostics
