// The holdings snapshots page, its detail dialog and the entry form over a
// real database file: what a save writes (snapshot, entry, tracking mode,
// sync records) in one transaction, the form's rules, and the page's list,
// delete, add and import.
#include "features/settings/diagnostics/presentation/holdings_snapshots_view_models.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/csv/csv_file_picker_provider.h"
#include "core/domain/sync_ids.h"
#include "features/portfolio/data/holdings_snapshot_repository.h"
#include "features/settings/diagnostics/data/holdings_entries.h"
#include "features/settings/diagnostics/diagnostics_fixture.h"
#include "features/settings/diagnostics/presentation/variant_rows_model.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "support/model_check.h"

namespace cindral::diagnostics {
namespace {

using testing::DiagnosticsTest;
using testing::pumpUntil;
using testing::waitTask;

// Drives the view models as the page does, then reads the tables back with SQL, so the tests check
// stored rows as well as what the models show. The fixture seeds one euro account and two assets,
// and one outbox service is shared by the entry writer and its snapshot repository. The form tests
// build the entry model straight from that writer. The dialog and page tests go through the
// provider scope, which loads in the background, so they pump the event loop before they look at
// rows. Saves, deletes and imports are tasks and have to be waited for before the tables are read.
class SnapshotPicker final : public CsvFilePicker {
 public:
  QCoro::Task<std::optional<PickedCsvFile>> pick() override {
    // The answer is a copy, so every pick gives the same file again until a test changes or resets
    // next.
    std::optional<PickedCsvFile> answer = next;
    co_return answer;
  }
  // An empty value stands for a user who closed the picker without choosing. Tests keep their own
  // pointer to the picker and change this between imports.
  std::optional<PickedCsvFile> next;
};

// Local midnight of the day in Unix seconds, the form snapshot_date is stored in. In a UTC zone
// 2024-01-31 gives 1706659200. It has to use the same midnight as the writer, or the seeded rows
// would not count as the same day as a saved entry.
std::int64_t dayStart(QDate d) { return QDateTime(d, QTime(0, 0)).toSecsSinceEpoch(); }

class HoldingsSnapshotsTest : public DiagnosticsTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, because the seeding below works on its store.
    DiagnosticsTest::SetUp();
    store->account("A1", "EUR");
    store->exec("UPDATE account_records SET name = 'Main' WHERE id = 'A1'");
    // The order of the two inserts matters: assets() returns them by rowid, so AAPL is index 0,
    // which a new form starts with, and SAP is index 1.
    store->asset("AAPL", "USD");
    store->asset("SAP", "EUR");
    // The writer and the repository get this same service, so a save's sync records go through one
    // outbox.
    outbox = std::make_shared<sync::SyncOutboxService>(*store->db);
    writer = std::make_shared<HoldingsEntryWriter>(
        store->db, outbox, std::make_shared<portfolio::HoldingsSnapshotRepository>(store->db, outbox));
  }
  // Rowid order keeps the seeded order, so front() is A1. Archived accounts are included, as
  // nothing is filtered here.
  std::vector<db::AccountRecord> accounts() {
    return store->run([](db::DatabaseSession& s) { return s.select(db::AccountRecordsTable(), "ORDER BY rowid"); });
  }
  std::vector<db::AssetRecord> assets() {
    return store->run([](db::DatabaseSession& s) { return s.select(db::AssetRecordsTable(), "ORDER BY rowid"); });
  }
  // Looks the snapshot up by id whether or not it is marked deleted. The id must exist, because
  // front() needs at least one row.
  db::HoldingsSnapshotRecord snapshot(const std::string& id) {
    return store->run([id](db::DatabaseSession& s) {
      const std::vector<db::SqlValue> args{db::SqlValue(id)};
      return s.select(db::HoldingsSnapshotRecordsTable(), "WHERE id = ?", args).front();
    });
  }
  // The form as the page opens it: every account and asset, no snapshot.
  std::unique_ptr<HoldingEntryViewModel> pageEntry(QDate day, std::vector<db::AssetRecord> list) {
    // The three empty values are the snapshot, the position and the balance to edit. Without them
    // the form makes a new entry; the editing cases further down fill them in.
    HoldingEntryViewModel::Inputs in{accounts(), std::move(list), std::nullopt, std::nullopt, std::nullopt, true};
    return std::make_unique<HoldingEntryViewModel>(writer, AppLogger::named(QStringLiteral("Cindral.test")),
                                                   std::move(in), day);
  }
  std::unique_ptr<HoldingEntryViewModel> pageEntry(QDate day) { return pageEntry(day, assets()); }

  std::shared_ptr<sync::SyncOutboxService> outbox;
  std::shared_ptr<HoldingsEntryWriter> writer;
};

// The snapshot id is derived from the account and the day. That lets the test work it out before
// saving, and it is why a second entry for the same day can be expected under the same id.
TEST_F(HoldingsSnapshotsTest, FirstEntryCreatesTheManualSnapshotAndSwitchesTheAccount) {
  const QDate day(2024, 3, 31);
  const std::string id = SyncIds::holdingsSnapshot("A1", day).toStdString();
  auto form = pageEntry(day);
  EXPECT_EQ(form->kind(), "position");
  EXPECT_EQ(form->currency(), "USD");  // the first asset's
  // The spaces around the number are dropped: the stored quantity is '10'.
  form->setProperty("quantityText", " 10 ");
  form->setProperty("costBasisText", "1500.25");
  // A spy only records signals sent after it is connected, so it has to exist before the save
  // runs.
  QSignalSpy finished(form.get(), &HoldingEntryViewModel::finished);
  ASSERT_TRUE(waitTask(form->runSave()));
  ASSERT_EQ(finished.count(), 1);
  // The signal's argument tells whoever opened the form that something was saved.
  EXPECT_TRUE(finished.front().front().toBool());

  EXPECT_EQ(store->lines("SELECT id, account_id, snapshot_date, source, deleted_at FROM holdings_snapshot_records"),
            std::vector<std::string>{"'" + id + "' | 'A1' | " + std::to_string(dayStart(day)) + " | 'manual' | NULL"});
  EXPECT_EQ(store->lines("SELECT snapshot_id, asset_id, quantity, cost_basis, currency FROM snapshot_position_records"),
            std::vector<std::string>{"'" + id + "' | 'AAPL' | '10' | '1500.25' | 'USD'"});
  // The account starts in 'transactions' mode, as the rollback test shows, and the first holdings
  // entry switches it.
  EXPECT_EQ(store->lines("SELECT tracking_mode FROM account_records WHERE id = 'A1'"),
            std::vector<std::string>{"'holdings'"});
  // One save queues two records: the account, because its mode changed, and the snapshot as a
  // whole. The position gets no record of its own, since it travels in the snapshot's payload.
  EXPECT_EQ(store->lines("SELECT entity, entity_id FROM sync_outbox_records"),  // sorted
            (std::vector<std::string>{"'account' | 'A1'", "'holdings_snapshot' | '" + id + "'"}));

  // A second entry of the same account and day lands in the same snapshot.
  auto second = pageEntry(day);
  // Index 1 is cash. An amount of zero is allowed, and a label made only of spaces is stored as
  // NULL. The currency stays the USD that the form took from its first asset.
  second->setKindIndex(1);
  second->setProperty("amountText", "0");
  second->setProperty("labelText", "  ");
  ASSERT_TRUE(waitTask(second->runSave()));
  EXPECT_EQ(store->count("holdings_snapshot_records"), 1);
  EXPECT_EQ(store->lines("SELECT snapshot_id, kind, currency, amount, label FROM snapshot_balance_records"),
            std::vector<std::string>{"'" + id + "' | 'cash' | 'USD' | '0' | NULL"});
}

// The seeded id 'old' is not the one derived from account and day, so the save has to find the
// snapshot by its account and date. If it went by id alone, a second snapshot would appear beside
// the deleted one.
TEST_F(HoldingsSnapshotsTest, AnEntryForADeletedSnapshotRevivesItEmpty) {
  const QDate day(2024, 2, 1);
  store->exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, source, created_at, deleted_at) "
              "VALUES ('old', 'A1', " + std::to_string(dayStart(day)) + ", 'csv', 1, 5)");
  store->exec("INSERT INTO snapshot_balance_records (id, snapshot_id, kind, currency, amount) "
              "VALUES ('gone', 'old', 'cash', 'EUR', '99')");
  auto form = pageEntry(day);
  form->setProperty("quantityText", "3");
  ASSERT_TRUE(waitTask(form->runSave()));
  // The revived row keeps its id and its 'csv' source; only the deletion mark is cleared.
  EXPECT_EQ(store->lines("SELECT id, source, deleted_at FROM holdings_snapshot_records"),
            std::vector<std::string>{"'old' | 'csv' | NULL"});
  // The balance of 99 belonged to the deleted state and must not come back with the snapshot, so
  // just the new position is left.
  EXPECT_EQ(store->count("snapshot_balance_records"), 0);
  EXPECT_EQ(store->count("snapshot_position_records", "snapshot_id = 'old'"), 1);
}

TEST_F(HoldingsSnapshotsTest, InvalidValuesAreNotSaved) {
  struct Case {
    int kind;  // 0 position, 1 cash, 2 liability
    const char* value;
    bool saves;
  };
  // A quantity has to be above zero, while an amount may be zero but not negative. So "0" is
  // refused for a position and saved for a liability. Text that is no number, or is missing, is
  // refused as well.
  const std::vector<Case> cases{{0, "0", false},   {0, "-1", false}, {0, "abc", false}, {0, "", false},
                                {1, "-5", false},  {1, "x", false},  {2, "0", true},    {0, "0.5", true}};
  int saved = 0;
  for (const auto& c : cases) {
    auto form = pageEntry(QDate(2024, 1, 2));
    form->setKindIndex(c.kind);
    // Positions read their number from quantityText and the two balance kinds from amountText, so
    // the value has to go into the field that matches the kind.
    form->setProperty(c.kind == 0 ? "quantityText" : "amountText", QString::fromLatin1(c.value));
    EXPECT_EQ(waitTask(form->runSave()), c.saves) << c.kind << " " << c.value;
    if (c.saves) ++saved;
  }
  // Two cases save, the liability of 0 and the position of 0.5, so the sum must be 2. A refused
  // case that still wrote an entry would make it larger.
  EXPECT_EQ(store->count("snapshot_position_records") + store->count("snapshot_balance_records"), saved);
}

TEST_F(HoldingsSnapshotsTest, CostBasisAssetCurrencyAndTheCurrencyList) {
  auto form = pageEntry(QDate(2024, 1, 2));
  // A position takes its currency from its asset, so the currency choice is locked until the kind
  // is a balance.
  EXPECT_FALSE(form->isCurrencyEnabled());
  form->setAssetIndex(1);  // SAP
  EXPECT_EQ(form->currency(), "EUR");
  form->setCurrencyIndex(0);  // ignored for a position
  EXPECT_EQ(form->currency(), "EUR");
  form->setProperty("quantityText", "2");
  // Unlike the quantity, an unreadable cost basis does not stop the save. It is stored as NULL,
  // the same as no cost basis.
  form->setProperty("costBasisText", "not a number");
  ASSERT_TRUE(waitTask(form->runSave()));
  EXPECT_EQ(store->lines("SELECT asset_id, currency, cost_basis FROM snapshot_position_records"),
            std::vector<std::string>{"'SAP' | 'EUR' | NULL"});

  // Editing with an emptied cost basis clears it; price and updated time stay.
  store->exec("UPDATE snapshot_position_records SET cost_basis = '40', price = '20', updated_at = 77");
  // Read after the update above, so the edit form starts from cost basis 40 and the price and time
  // that must survive the save.
  const auto position = store->run([](db::DatabaseSession& s) { return s.select(db::SnapshotPositionRecordsTable()); });
  const auto snap = snapshot(position.front().snapshotId);
  HoldingEntryViewModel::Inputs in{{accounts().front()}, assets(), snap, position.front(), std::nullopt, false};
  // The day 2030-01-01 differs from the snapshot's own on purpose: an edit stays in its snapshot
  // whatever day is passed in.
  HoldingEntryViewModel edit(writer, AppLogger::named(QStringLiteral("Cindral.test")), std::move(in), QDate(2030, 1, 1));
  EXPECT_TRUE(edit.editing());
  EXPECT_FALSE(edit.showDate());
  EXPECT_EQ(edit.property("costBasisText").toString(), "40");
  edit.setKindIndex(1);  // the kind is fixed while editing
  EXPECT_TRUE(edit.isPosition());
  edit.setProperty("costBasisText", "");
  edit.setProperty("quantityText", "4");
  ASSERT_TRUE(waitTask(edit.runSave()));
  EXPECT_EQ(store->lines("SELECT quantity, cost_basis, price, updated_at FROM snapshot_position_records"),
            std::vector<std::string>{"'4' | NULL | '20' | 77"});
  // Still one snapshot, so the 2030 day did not create another.
  EXPECT_EQ(store->count("holdings_snapshot_records"), 1);

  // A balance in a currency outside the fixed list lists it last.
  db::SnapshotBalanceRecord chf;
  // This balance is built in memory and never stored. The form only has to display it, so no row
  // is needed.
  chf.id = "b";
  chf.snapshotId = snap.id;
  chf.kind = "liability";
  chf.currency = "CHF";
  chf.amount = Decimal::parse("12.50");
  HoldingEntryViewModel::Inputs bin{{accounts().front()}, {}, snap, std::nullopt, chf, false};
  HoldingEntryViewModel balance(writer, AppLogger::named(QStringLiteral("Cindral.test")), std::move(bin), QDate());
  // The fixed list has 11 currencies. CHF is not among them, so it is added as the twelfth and
  // selected at index 11, counted from zero.
  EXPECT_EQ(balance.currencies().size(), 12);
  EXPECT_EQ(balance.currencies().back(), "CHF");
  EXPECT_EQ(balance.currencyIndex(), 11);
  // The number is shown without its trailing zero: 12.50 becomes 12.5.
  EXPECT_EQ(balance.property("amountText").toString(), "12.5");
  EXPECT_EQ(balance.kindIndex(), 2);
}

TEST_F(HoldingsSnapshotsTest, WithoutAssetsAnEntryStartsAsCashAndAPositionCannotBeSaved) {
  auto form = pageEntry(QDate(2024, 1, 2), {});
  EXPECT_EQ(form->kind(), "cash");
  EXPECT_EQ(form->currency(), "EUR");  // the first account's
  // Switching to a position by hand is still possible, but with no asset to select the index is -1
  // and the save is refused before anything is written, the snapshot included.
  form->setKindIndex(0);
  form->setProperty("quantityText", "5");
  EXPECT_EQ(form->assetIndex(), -1);
  EXPECT_FALSE(waitTask(form->runSave()));
  EXPECT_EQ(store->count("holdings_snapshot_records"), 0);
}

TEST_F(HoldingsSnapshotsTest, AFailingRecordRollsBackEverything) {
  // The trigger aborts inserts into the outbox, so the save breaks at its sync record while the
  // form's own values are valid. The snapshot, the position and the mode change must then be
  // undone with it.
  store->exec("CREATE TRIGGER no_outbox BEFORE INSERT ON sync_outbox_records BEGIN SELECT RAISE(ABORT, 'boom'); END");
  auto form = pageEntry(QDate(2024, 1, 2));
  form->setProperty("quantityText", "1");
  QSignalSpy finished(form.get(), &HoldingEntryViewModel::finished);
  EXPECT_FALSE(waitTask(form->runSave()));
  EXPECT_EQ(finished.count(), 0);  // the form stays open
  // The busy state has to end after a failure too, or the open form could not be used to try
  // again.
  EXPECT_FALSE(form->busy());
  EXPECT_EQ(store->count("holdings_snapshot_records"), 0);
  EXPECT_EQ(store->count("snapshot_position_records"), 0);
  EXPECT_EQ(store->lines("SELECT tracking_mode FROM account_records WHERE id = 'A1'"),
            std::vector<std::string>{"'transactions'"});
}

TEST_F(HoldingsSnapshotsTest, TheDetailDialogListsEditsAndDeletesEntries) {
  const QDate day(2024, 5, 6);
  // The seeded row uses the derived id, so it looks just like a snapshot the form would have made.
  const std::string id = SyncIds::holdingsSnapshot("A1", day).toStdString();
  store->exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, created_at) VALUES ('" + id +
              "', 'A1', " + std::to_string(dayStart(day)) + ", 1)");
  store->exec("INSERT INTO snapshot_balance_records (id, snapshot_id, kind, currency, amount, label) VALUES "
              "('b1', '" + id + "', 'liability', 'EUR', '250.00', NULL), ('b2', '" + id +
              "', 'cash', 'USD', '10', 'Broker cash')");
  store->exec("INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency, cost_basis) VALUES "
              "('p1', '" + id + "', 'AAPL', '1.50', 'USD', '300'), ('p2', '" + id + "', 'SAP', '2', 'USD', NULL)");
  // This checks the fallback for an unknown asset. The dialog below is given only AAPL, so the
  // other row must show the id SAP and not the new symbol SAP.DE.
  store->exec("UPDATE asset_records SET symbol = 'SAP.DE' WHERE id = 'SAP'");
  auto account = accounts().front();

  SnapshotDetailViewModel detail(*scope, snapshot(id), account, {assets().front()});
  ASSERT_TRUE(pumpUntil([&] { return !detail.loading(); }, 20000));
  EXPECT_EQ(detail.title(), "Main · 2024-05-06");
  const auto& rows = detail.entryRows();
  // Positions come first and balances after them: p1, p2, b1, b2. The row indexes used below count
  // through this combined list.
  ASSERT_EQ(rows.count(), 4);
  // Each row is joined into one string so that a mismatch shows the whole list. A position has no
  // trailing amount and shows "-" where the cost basis is NULL; a balance without a label uses its
  // kind as title.
  std::vector<QString> shown;
  for (int i = 0; i < rows.count(); ++i)
    shown.push_back(rows.value(i, "iconName").toString() + " " + rows.value(i, "title").toString() + " | " +
                    rows.value(i, "subtitle").toString() + " | " + rows.value(i, "trailing").toString());
  // Amounts in the money format of the locale.
  EXPECT_EQ(shown, (std::vector<QString>{"show_chart AAPL | 1.5 · USD · $300.00 | ", "show_chart SAP | 2 · USD · - | ",
                                         QString::fromUtf8("trending_down liability | liability · EUR | €250.00"),
                                         "account_balance_wallet Broker cash | cash · USD | $10.00"}));

  // Deleting takes effect at once and records the rest of the snapshot.
  const auto outboxBefore = store->count("sync_outbox_records");
  // Index 1 is p2, the SAP position.
  waitTask(detail.runDelete(1));
  EXPECT_EQ(store->lines("SELECT id FROM snapshot_position_records"), std::vector<std::string>{"'p1'"});
  // The delete queues one record for the whole snapshot. Its payload lists what is left, so p1
  // must be in it and p2 must not.
  EXPECT_EQ(store->count("sync_outbox_records"), outboxBefore + 1);
  const auto payload = store->lines("SELECT payload FROM sync_outbox_records ORDER BY rowid DESC LIMIT 1").front();
  EXPECT_NE(payload.find("p1"), std::string::npos);
  EXPECT_EQ(payload.find("p2"), std::string::npos);
  EXPECT_EQ(rows.count(), 3);

  // Editing a balance opens the form on it, without assets.
  HoldingEntryViewModel* edit = detail.editEntry(1);
  // After the delete the rows are p1, b1, b2, so index 1 is now the 250 euro liability.
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->kind(), "liability");
  EXPECT_TRUE(edit->assetLabels().isEmpty());
  EXPECT_FALSE(edit->chooseAccount());
  edit->setProperty("amountText", "300");
  ASSERT_TRUE(waitTask(edit->runSave()));
  // The save is done at this point, but the list reloads afterwards, so the new amount is waited
  // for. The count stays 3 because an edit replaces the entry.
  ASSERT_TRUE(pumpUntil([&] { return rows.count() == 3 && rows.value(1, "trailing") == QString::fromUtf8("€300.00"); }, 20000));

  // Without its account the dialog lists but neither adds nor edits.
  SnapshotDetailViewModel orphan(*scope, snapshot(id), std::nullopt, {});
  ASSERT_TRUE(pumpUntil([&] { return !orphan.loading(); }, 20000));
  // With no account record the title falls back to the account id.
  EXPECT_TRUE(orphan.title().startsWith("A1 · "));
  EXPECT_FALSE(orphan.canAdd());
  EXPECT_EQ(orphan.addEntry(), nullptr);
  EXPECT_EQ(orphan.editEntry(0), nullptr);
  EXPECT_EQ(orphan.entryRows().value(0, "title"), "AAPL");  // the asset id without the list
}

TEST_F(HoldingsSnapshotsTest, ThePageListsDeletesAddsAndImports) {
  store->account("A2", "USD");
  // A2 is archived before the page opens. It owns the newer snapshot, so it is row 0 and shows how
  // an archived account is listed.
  store->exec("UPDATE account_records SET is_archived = 1 WHERE id = 'A2'");
  store->exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, source, created_at) VALUES "
              "('s1', 'A1', " + std::to_string(dayStart(QDate(2024, 1, 31))) + ", 'csv', 1), "
              "('s2', 'A2', " + std::to_string(dayStart(QDate(2024, 2, 29))) + ", 'manual', 1)");
  auto picker = std::make_shared<SnapshotPicker>();
  // The scope is rebuilt with the fake picker before the page is created from it. It shares the
  // store's database, so the SQL checks below see what the page writes.
  scope = std::make_unique<ProviderContainer>(std::vector<Override>{
      db::databaseStateProvider.overrideWith(
          [database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral"))),
      csvFilePickerProvider.overrideWithValue(std::shared_ptr<CsvFilePicker>(picker))});

  HoldingsSnapshotsViewModel page(*scope);
  cindral::testing::checkModel(page.snapshotRows());
  QSignalSpy snacks(&page, &HoldingsSnapshotsViewModel::snackbarRequested);
  const auto& rows = page.snapshotRows();
  ASSERT_TRUE(pumpUntil([&] { return page.status() == "data" && rows.count() == 2; }, 20000));
  // The account names can arrive after the rows, so the title needs a wait of its own.
  ASSERT_TRUE(pumpUntil([&] { return rows.value(1, "title") == "Main"; }, 20000));
  // Newest day first; an archived account shows its id.
  EXPECT_EQ(rows.value(0, "title"), "A2");
  // The source in words, not its stored code.
  EXPECT_EQ(rows.value(0, "subtitle"), "2024-02-29 · Entered by hand");
  EXPECT_EQ(rows.value(1, "subtitle"), "2024-01-31 · Imported from CSV");

  // Row 0 is s2. Deleting hides it from the list but keeps the row with deleted_at set.
  waitTask(page.runDelete(0));
  ASSERT_TRUE(pumpUntil([&] { return rows.count() == 1; }, 20000));
  // takeFirst also empties the spy, so the next check sees only newer messages. The second value
  // is false for a plain message and true for the error style.
  EXPECT_EQ(snacks.takeFirst(), (QVariantList{"Deleted.", false}));
  EXPECT_EQ(store->count("snapshot_position_records"), 0);
  EXPECT_EQ(store->count("holdings_snapshot_records", "deleted_at IS NOT NULL"), 1);

  // Adding from the page chooses among the active accounts, then confirms.
  HoldingEntryViewModel* form = page.addEntry();
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->chooseAccount());
  EXPECT_TRUE(form->showDate());
  // A2 is left out because it is archived.
  EXPECT_EQ(form->accountLabels(), QStringList{"Main"});
  form->setProperty("quantityText", "1");
  ASSERT_TRUE(waitTask(form->runSave()));
  ASSERT_TRUE(pumpUntil([&] { return rows.count() == 2; }, 20000));
  EXPECT_EQ(snacks.takeFirst(), (QVariantList{"Snapshot saved", false}));

  // Import: issues turn the message into the error style; nothing picked, nothing done.
  picker->next = PickedCsvFile{"h.csv", QByteArray("Main,2024-01-31,cash,,,,,5\nMain,2024-01-31\nnobody,2024-01-01,cash\n")};
  // The first line is a cash balance of 5 for Main. The second stops after the date and the third
  // names an account that does not exist, which makes one imported row and two issues.
  waitTask(page.runImport());
  EXPECT_EQ(snacks.takeFirst(), (QVariantList{"Imported 1 rows, 2 issues", true}));
  // The balance went into the existing snapshot s1, which has the same account and day as the
  // imported line.
  EXPECT_EQ(store->count("snapshot_balance_records", "snapshot_id = 's1'"), 1);
  picker->next.reset();
  waitTask(page.runImport());
  EXPECT_TRUE(snacks.isEmpty());
  // A failing import shows its error and leaves nothing.
  store->exec("DROP TABLE sync_outbox_records");
  // The line itself is valid, so the failure can only come from the dropped outbox table.
  picker->next = PickedCsvFile{"h.csv", QByteArray("Main,2024-01-31,cash,,,,,6\n")};
  waitTask(page.runImport());
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_TRUE(snacks.front().at(1).toBool());
  // The count is unchanged, so the balance of 6 was not added beside the earlier one.
  EXPECT_EQ(store->count("snapshot_balance_records", "snapshot_id = 's1'"), 1);
}

TEST_F(HoldingsSnapshotsTest, AddingWithoutAnActiveAccountOnlySaysSo) {
  // There is no WHERE clause, so every account is archived and none is left to choose from.
  store->exec("UPDATE account_records SET is_archived = 1");
  HoldingsSnapshotsViewModel page(*scope);
  cindral::testing::checkModel(page.snapshotRows());
  QSignalSpy snacks(&page, &HoldingsSnapshotsViewModel::snackbarRequested);
  ASSERT_TRUE(pumpUntil([&] { return page.status() == "data"; }, 20000));
  EXPECT_TRUE(page.empty());
  // A null form tells the page that there is no dialog to open; the message is already sent when
  // the call returns.
  EXPECT_EQ(page.addEntry(), nullptr);
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_EQ(snacks.front().front(), "No holdings snapshots yet");
}

}  // namespace
}  // namespace cindral::diagnostics
