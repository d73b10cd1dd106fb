// The holdings CSV import on a real database file: the line splitter, every
// line rule of the fixture, snapshot ids, revival, one sync record per
// snapshot, and all-or-nothing on a failure.
#include "features/settings/diagnostics/data/holdings_csv_importer.h"

#include <gtest/gtest.h>

#include "core/domain/sync_ids.h"
#include "features/settings/diagnostics/diagnostics_fixture.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::diagnostics {
namespace {

using testing::DiagnosticsTest;
using testing::waitTask;

// Feeds CSV text to the holdings importer and compares the snapshot, balance, position and outbox
// tables with what each input line should have produced. Accounts and assets are passed in as
// lists, so seed has to run before they are loaded and the import starts. The main test mixes good
// and bad lines to show that a bad line becomes a numbered issue while the others go in. The last
// one breaks a table the import needs and checks that nothing was written.
TEST(SplitCsvLineTest, QuotesToggleAnywhere) {
  struct Case {
    const char* line;
    QStringList cells;
  };
  // A quote switches quoting on or off wherever it stands, so ab"c,d"e is the single cell abc,de.
  // A doubled quote inside quotes gives one quote, and an unclosed one swallows the rest of the
  // line. Spaces are kept, a trailing comma adds an empty cell, and an empty line is one empty
  // cell.
  const std::vector<Case> cases{
      {"a,\"b,c\",d", {"a", "b,c", "d"}},
      {"ab\"c,d\"e", {"abc,de"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"", {""}},
      {" a , b ,", {" a ", " b ", ""}},
      {"x,\"open,rest", {"x", "open,rest"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitCsvLine(QString::fromUtf8(c.line)), c.cells) << c.line;
}

// Puts the expected lines in a fixed order, so a test need not know how the derived snapshot ids
// compare with each other.
std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

class HoldingsImportTest : public DiagnosticsTest {
 protected:
  void seed() {
    store->account("A1", "EUR");
    // A name different from the id lets the fixture refer to the same account both ways.
    store->exec("UPDATE account_records SET name = 'Main' WHERE id = 'A1'");
    store->account("A2", "EUR");
    store->asset("AAPL", "USD");
    // A deleted snapshot for the day on which the fixture has a line for A2, so the import has
    // something to revive.
    store->exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, source, created_at, deleted_at) "
                "VALUES ('old', 'A2', " + std::to_string(QDateTime(QDate(2024, 2, 1), QTime(0, 0)).toSecsSinceEpoch()) +
                ", 'manual', 1, 5)");
    // A position of the deleted snapshot; it must not come back when the snapshot is revived.
    store->exec("INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency) "
                "VALUES ('gone', 'old', 'AAPL', '99', 'USD')");
  }
  HoldingsCsvImporter importer() {
    return HoldingsCsvImporter(store->db, std::make_shared<sync::SyncOutboxService>(*store->db));
  }
  std::vector<db::AccountRecord> accounts() {
    return store->run([](db::DatabaseSession& s) { return s.select(db::AccountRecordsTable(), "ORDER BY rowid"); });
  }
  std::vector<db::AssetRecord> assets() {
    return store->run([](db::DatabaseSession& s) { return s.select(db::AssetRecordsTable(), "ORDER BY rowid"); });
  }
};

// The byte order mark is a separate literal because a hex escape takes every hex digit after it,
// and the A and c of "Account" are hex digits. The trailing numbers are the ones the issues quote:
// blank and comment lines count, and a lone carriage return ends a line as well.
constexpr const char* kFixture =
    "\xEF\xBB\xBF" "Account,Date,Kind,Symbol,Quantity,Cost,Currency,Amount,Label\n"  // 1
    "# comment\n"                                                                    // 2
    "\n"                                                                             // 3
    "A1,2024-03-31,cash,,,,USD,1000,Broker cash\r\n"                                 // 4
    "A1,2024-03-31,cash,,,,USD\n"                                                    // 5 no amount cell
    "Main,2024-03-31,position,aapl,10\n"                                             // 6 by name
    "A1,2024-03-31\n"                                                                // 7
    "A1,2024-03-31,position\r"                                                       // 8
    "A1,2024-03-31T23:30:00-05:00,position,AAPL,-2,15.5\n"                           // 9 UTC day 2024-04-01
    "nobody,2024-03-31,cash,,,,,5\n"                                                 // 10
    "A1,2024-03-31,liability,,,,,7\n"                                                // 11 account currency
    "   # indented comment\n"                                                        // 12
    "A1,2024-03-31,csh,AAPL,1\n"                                                     // 13 unknown kind: a position
    "account,2024-01-01,cash,,,,,1\n"                                                // 14 not the first line
    "A2,2024-02-01,cash,,,,,3\n"                                                     // 15 revives "old"
    "A1,2024-03-31,cash,,,,,-1\n";                                                   // 16

TEST_F(HoldingsImportTest, FixtureLinesSnapshotsAndSyncRecords) {
  seed();
  // Taken after seeding, so only records added by the import are counted.
  const auto outboxBefore = store->count("sync_outbox_records");
  const HoldingsImportOutcome out = waitTask(importer().import(QByteArray(kFixture), accounts(), assets()));
  // The good lines are 4, 6, 9, 11, 13 and 15.
  EXPECT_EQ(out.imported, 6);
  EXPECT_EQ(out.issues, (QStringList{"5: invalid amount", "7: too few columns", "8: unknown asset or quantity",
                                      "10: unknown account or date", "14: unknown account or date",
                                      "16: invalid amount"}));
  EXPECT_EQ(holdingsImportMessage(out), "Imported 6 rows, 6 issues");

  const std::string march = SyncIds::holdingsSnapshot("A1", QDate(2024, 3, 31)).toStdString();
  const std::string april = SyncIds::holdingsSnapshot("A1", QDate(2024, 4, 1)).toStdString();
  // Snapshots are listed in the order the file first touches them. The revived one keeps its id
  // instead of getting one derived from account and date.
  EXPECT_EQ(out.snapshotIds, (std::vector<std::string>{march, april, "old"}));
  EXPECT_EQ(store->lines("SELECT id, source, deleted_at FROM holdings_snapshot_records"),
            sorted({"'" + april + "' | 'csv' | NULL", "'" + march + "' | 'csv' | NULL", "'old' | 'manual' | NULL"}));
  EXPECT_EQ(store->lines("SELECT snapshot_id, kind, currency, amount, label FROM snapshot_balance_records"),
            sorted({"'" + march + "' | 'cash' | 'USD' | '1000' | 'Broker cash'",
                    "'" + march + "' | 'liability' | 'EUR' | '7' | NULL", "'old' | 'cash' | 'EUR' | '3' | NULL"}));
  EXPECT_EQ(store->lines("SELECT snapshot_id, asset_id, quantity, cost_basis, currency FROM snapshot_position_records"),
            sorted({"'" + april + "' | 'AAPL' | '-2' | '15.5' | 'USD'", "'" + march + "' | 'AAPL' | '1' | NULL | 'USD'",
                    "'" + march + "' | 'AAPL' | '10' | NULL | 'USD'"}));
  // One record per snapshot, however many lines it took.
  EXPECT_EQ(store->count("sync_outbox_records"), outboxBefore + 3);
}

TEST_F(HoldingsImportTest, AFailureLeavesNothing) {
  seed();
  // The input line is valid, so the failure comes from the missing outbox table and not from
  // parsing.
  store->exec("DROP TABLE sync_outbox_records");
  EXPECT_ANY_THROW(waitTask(importer().import(QByteArray("A1,2024-03-31,cash,,,,,5\n"), accounts(), assets())));
  // The one row left is the deleted snapshot from seed, so the new snapshot and its balance were
  // rolled back together.
  EXPECT_EQ(store->count("holdings_snapshot_records"), 1);
  EXPECT_EQ(store->count("snapshot_balance_records"), 0);
}

}  // namespace
}  // namespace cindral::diagnostics
