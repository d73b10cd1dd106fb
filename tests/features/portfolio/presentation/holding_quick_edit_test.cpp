// The quick edit of a holdings-mode position on a real database file: the
// snapshot of today (copied, reused or revived), the position rows, the
// outbox records in the same transaction, the dialog's input rules, and the
// page end to end through the projection.
#include <gtest/gtest.h>

#include <QDate>
#include <QTemporaryDir>

#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/domain/sync_ids.h"
#include "core/logging/logging_providers.h"
#include "features/portfolio/data/holdings_snapshot_repository.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/presentation/holding_quick_edit_dialog.h"
#include "features/portfolio/presentation/portfolio_home_page.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/l10n_object.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::portfolio {
namespace {

using db::testing::pumpUntil;
using projection::testing::waitTask;

// Day and instant are passed separately in an edit. These two agree: the instant is 06:13:20 UTC
// on that day.
const QDate kToday(2024, 6, 10);
const db::UnixTime kNow(1718000000);

// Start of the day in the machine's local time zone, as the rows' snapshot_date is compared with
// this value.
std::int64_t midnight(QDate day) { return day.startOfDay().toSecsSinceEpoch(); }

// Each test gets its own database file with one holdings-mode account "H" and two assets, and no
// snapshot until it seeds or saves one. Tests write through save() and read the tables back as
// short text lines.
class QuickEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_unique<projection::testing::LedgerDatabase>(dir.path());
    store->account("H");
    store->exec("UPDATE account_records SET tracking_mode = 'holdings' WHERE id = 'H'");
    store->asset("X");
    store->asset("Y");
    // The repository and its outbox service work on the same database as the test's own SQL, so a
    // trigger set up by a test also hits the repository's writes.
    snapshots = std::make_shared<HoldingsSnapshotRepository>(
        store->db, std::make_shared<const sync::SyncOutboxService>(*store->db));
  }
  // The snapshot of an earlier day with X, Y and a cash balance.
  void seedEarlier(QDate day) {
    // X has a price and a cost basis of 50 for 5 units, which is 10 each; Y has no price. The two
    // show whether a copy keeps a value as well as a null.
    store->exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, source, created_at) VALUES "
                "('old', 'H', " + std::to_string(midnight(day)) + ", 'manual', 1);"
                "INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, price, currency, cost_basis) "
                "VALUES ('px', 'old', 'X', '5', '12', 'USD', '50'), ('py', 'old', 'Y', '7', NULL, 'USD', '70');"
                "INSERT INTO snapshot_balance_records (id, snapshot_id, kind, currency, amount) VALUES "
                "('bc', 'old', 'cash', 'USD', '100');");
  }
  // The cost is an average per unit, while the table stores the basis of the whole position: 8 at
  // 11.125 is stored as 89.
  HoldingQuickEdit edit(const char* asset, const char* qty, const char* cost) const {
    return {"H", asset, "USD", Decimal::parse(qty), Decimal::parse(cost), kToday, kNow};
  }
  void save(const HoldingQuickEdit& e) { waitTask(saveHoldingQuickEdit(store->db, snapshots, e)); }
  // Rows of one text column, unquoted, sorted.
  std::vector<std::string> textLines(const std::string& sql) {
    auto rows = store->lines(sql);
    // Text values come back as quoted SQL literals, so 'X=5' becomes X=5. The size is checked
    // before front(), which needs a non-empty string.
    for (auto& r : rows) {
      if (r.size() >= 2 && r.front() == '\'') r = r.substr(1, r.size() - 2);
    }
    return rows;
  }
  // The id follows from the account and the day alone. That lets a test name today's snapshot in
  // advance, and it is why a second edit of the same day meets the same row.
  std::string todayId() const { return SyncIds::holdingsSnapshot(QStringLiteral("H"), kToday).toStdString(); }
  // One line per position in the form asset=quantity@basis/price, with "-" for a null: X=5@50/12
  // or Y=7@70/-.
  std::vector<std::string> positions(const std::string& snapshot) {
    return textLines("SELECT asset_id || '=' || quantity || '@' || ifnull(cost_basis, '-') || '/' || "
                        "ifnull(price, '-') FROM snapshot_position_records WHERE snapshot_id = '" + snapshot + "'");
  }
  std::vector<std::string> outbox() {
    return textLines("SELECT entity || ':' || entity_id FROM sync_outbox_records");
  }

  // Declared first and so destroyed last: the repository and the database go before the directory
  // that holds the file.
  QTemporaryDir dir;
  std::unique_ptr<projection::testing::LedgerDatabase> store;
  std::shared_ptr<HoldingsSnapshotRepository> snapshots;
};

TEST_F(QuickEditTest, NewSnapshotOfTodayStartsFromTheLatestEarlierOne) {
  seedEarlier(kToday.addDays(-3));
  save(edit("X", "8", "11.125"));
  const std::string id = todayId();
  // The new row carries today's midnight, the edit's instant as created_at, and no updated_at,
  // since it was inserted and not changed.
  EXPECT_EQ(textLines("SELECT id || ' ' || snapshot_date || ' ' || source || ' ' || created_at || ' ' || "
                         "ifnull(updated_at, '-') FROM holdings_snapshot_records WHERE account_id = 'H' "
                         "AND id <> 'old'"),
            std::vector<std::string>{id + " " + std::to_string(midnight(kToday)) + " manual " +
                                     std::to_string(kNow.seconds()) + " -"});
  // X edited (price kept), Y and the cash carried over under new ids.
  EXPECT_EQ(positions(id), (std::vector<std::string>{"X=8@89/12", "Y=7@70/-"}));
  EXPECT_EQ(store->count("snapshot_balance_records", "snapshot_id = '" + id + "' AND amount = '100'"), 1);
  // The copied rows must not take over the old ones: px and py still belong to the earlier
  // snapshot, with their old figures.
  EXPECT_EQ(store->count("snapshot_position_records", "id IN ('px', 'py') AND snapshot_id = 'old'"), 2);
  EXPECT_EQ(positions("old"), (std::vector<std::string>{"X=5@50/12", "Y=7@70/-"}));
  const auto records = outbox();
  // The save leaves exactly one record for the snapshot and one for its account.
  EXPECT_EQ(std::count(records.begin(), records.end(), "holdings_snapshot:" + id), 1) << ::testing::PrintToString(records);
  EXPECT_EQ(std::count(records.begin(), records.end(), "account:H"), 1) << ::testing::PrintToString(records);
}

// The second save replaces quantity and basis instead of adding to them. 3 times
// 0.333333333333333333 is 0.999999999999999999, a value that rounding to fewer places would turn
// into 1. No earlier snapshot exists, so there is no price to carry over.
TEST_F(QuickEditTest, SecondEditOfTheDayUpdatesTheSameRows) {
  save(edit("X", "1000", "2"));
  save(edit("X", "3", "0.333333333333333333"));
  EXPECT_EQ(store->count("holdings_snapshot_records"), 1);
  // The exact product, no rounding.
  EXPECT_EQ(positions(todayId()), std::vector<std::string>{"X=3@0.999999999999999999/-"});
}

TEST_F(QuickEditTest, ZeroRemovesThePositionAndStillRecords) {
  save(edit("Y", "0", "1"));  // nothing there: an empty snapshot of today
  EXPECT_EQ(store->count("holdings_snapshot_records", "id = '" + todayId() + "'"), 1);
  EXPECT_TRUE(positions(todayId()).empty());
  // Even an edit that leaves no position writes a snapshot and its two outbox records, one for the
  // snapshot and one for the account.
  EXPECT_EQ(outbox().size(), 2u);
  save(edit("X", "4", "1"));
  // Removes the row that the edit just before it wrote.
  save(edit("X", "0", "1"));
  EXPECT_TRUE(positions(todayId()).empty());
}

// Today's id is already taken by a deleted row, so the save has to bring that row back. It clears
// deleted_at, sets updated_at to the edit's instant and keeps the position Y that was still
// attached, with its basis still null.
TEST_F(QuickEditTest, DeletedSnapshotOfTodayIsRevivedWithItsPositions) {
  const std::string id = todayId();
  store->exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, source, created_at, deleted_at) "
              "VALUES ('" + id + "', 'H', " + std::to_string(midnight(kToday)) + ", 'manual', 1, 2);"
              "INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency) VALUES "
              "('kept', '" + id + "', 'Y', '9', 'USD');");
  save(edit("X", "2", "5"));
  EXPECT_EQ(textLines("SELECT ifnull(deleted_at, '-') || ' ' || updated_at FROM holdings_snapshot_records"),
            std::vector<std::string>{"- " + std::to_string(kNow.seconds())});
  EXPECT_EQ(positions(id), (std::vector<std::string>{"X=2@10/-", "Y=9@-/-"}));
}

TEST_F(QuickEditTest, OutboxFailureKeepsNothing) {
  seedEarlier(kToday.addDays(-1));
  // Only the insert of the account's record fails, so the snapshot, its positions and its own
  // outbox record would stay behind if they were not in the same transaction.
  store->exec("CREATE TRIGGER outbox_down BEFORE INSERT ON sync_outbox_records "
              "WHEN NEW.entity = 'account' BEGIN SELECT RAISE(ABORT, 'outbox down'); END;");
  EXPECT_ANY_THROW(save(edit("X", "8", "1")));
  // What is left is the seeded snapshot with its two positions, and the outbox is empty.
  EXPECT_EQ(store->count("holdings_snapshot_records"), 1);
  EXPECT_EQ(store->count("snapshot_position_records"), 2);
  EXPECT_EQ(store->count("sync_outbox_records"), 0);
}

TEST(QuickEditDialogTest, InvalidInputDoesNothingAndFailureKeepsTheDialog) {
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  std::vector<HoldingQuickEdit> saved;
  bool fail = false;
  // The captures live in the lambda and not in the coroutine, so the lambda is a named local that
  // lasts for the whole test. The edit is recorded before the throw, which makes saved count the
  // attempts and not the successes.
  auto save = [&](HoldingQuickEdit e) -> QCoro::Task<void> {
    saved.push_back(e);
    if (fail) throw std::runtime_error("disk full");
    co_return;
  };
  QStringList errors;
  HoldingQuickEditTarget target{"H", "X", "X", "USD", Decimal::parse("5"), Decimal::parse("2.5")};
  // The last argument supplies day and instant when a save is made, so the edit can be checked
  // against kToday.
  HoldingQuickEditViewModel vm(target, save, [&](const QString& m) { errors << m; },
                               [] { return std::make_pair(kToday, kNow); });
  EXPECT_EQ(vm.property("quantity").toString(), QStringLiteral("5"));
  EXPECT_EQ(vm.property("averageCost").toString(), QStringLiteral("2.5"));
  EXPECT_EQ(vm.averageCostLabel(), AppLocalizationsEn().portfolioAverageCost() + QStringLiteral(" · USD"));
  std::vector<bool> finished;
  QObject::connect(&vm, &HoldingQuickEditViewModel::finished, [&](bool s) { finished.push_back(s); });
  // A negative quantity, an empty quantity, an empty cost and a text that is no number: each must
  // stop save() before it calls the save function or emits finished.
  for (const auto& [qty, cost] : std::vector<std::pair<const char*, const char*>>{{"-1", "2"}, {"", "2"}, {"1", ""},
                                                                                 {"abc", "1"}}) {
    vm.setProperty("quantity", QString::fromLatin1(qty));
    vm.setProperty("averageCost", QString::fromLatin1(cost));
    vm.save();
  }
  EXPECT_TRUE(saved.empty());
  EXPECT_TRUE(finished.empty());
  fail = true;
  // Both inputs are valid: the group separator is accepted and gives 1000, and a cost, unlike a
  // quantity, may be negative.
  vm.setProperty("quantity", QStringLiteral("1,000"));
  vm.setProperty("averageCost", QStringLiteral("-3"));
  vm.save();
  // save() returns before its task has to be done, so the test runs the event loop until the error
  // arrives.
  ASSERT_TRUE(pumpUntil([&] { return !errors.isEmpty(); }));
  EXPECT_EQ(errors, QStringList{QStringLiteral("disk full")});
  // The failure resets the saving state and doesn't emit finished, so the dialog stays open with
  // its inputs and can be saved again.
  EXPECT_FALSE(vm.saving());
  EXPECT_TRUE(finished.empty());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].quantity, Decimal(1000));
  EXPECT_EQ(saved[0].averageCost, Decimal(-3));
  EXPECT_EQ(saved[0].day, kToday);
  fail = false;
  // Tries again with the inputs left as they were. Now finished is emitted once, with true.
  vm.save();
  ASSERT_TRUE(pumpUntil([&] { return !finished.empty(); }));
  EXPECT_EQ(finished, std::vector<bool>{true});
}

// Keeps each message with its error flag, which gives the page test something to wait on.
class RecordingNotifier final : public PageNotifier {
 public:
  void showMessage(const QString& message, bool isError) override { messages.push_back({message, isError}); }
  std::vector<std::pair<QString, bool>> messages;
};

class FixedPageClock final : public PageClock {
 public:
  // Returns the real current date. The page test takes the same date for its seeded rows, its
  // quote and the snapshot id it expects.
  QDate today() const override { return QDate::currentDate(); }
};

// Goes the whole way: seeded rows are projected into the page's list, the dialog is opened from a
// row and saved, and the changed quantity must come back through a new projection. The stored rows
// and outbox records are checked last.
TEST_F(QuickEditTest, PageEditEndToEndThroughTheProjection) {
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  L10n::instance()->setLocale(QLocale(QLocale::English));
  const QDate today = QDate::currentDate();
  seedEarlier(today.addDays(-4));
  store->quote("X", projection::testing::at(today.year(), today.month(), today.day()), "12");
  auto notifier = std::make_shared<RecordingNotifier>();
  ProviderContainer scope(std::vector<Override>{
      db::databaseStateProvider.overrideWith(
          [database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
      appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))});
  PortfolioHomeViewModel vm(scope, {notifier, nullptr, nullptr, std::make_shared<FixedPageClock>()}, nullptr);
  const auto& rows = vm.rowsModel();
  // Gives the row of a symbol or -1. Rows are looked up anew each time, because a reload of the
  // list may move or remove them.
  auto findRow = [&](const char* symbol) {
    for (int r = 0; r < rows.rowCount(); ++r) {
      if (rows.data(rows.index(r), HoldingsRowsModel::SymbolRole).toString() == QLatin1String(symbol)) return r;
    }
    return -1;
  };
  ASSERT_TRUE(pumpUntil([&] { return findRow("X") >= 0 && findRow("Y") >= 0; }, 30000));
  EXPECT_TRUE(rows.data(rows.index(findRow("X")), HoldingsRowsModel::EditableRole).toBool());
  EXPECT_EQ(rows.data(rows.index(findRow("X")), HoldingsRowsModel::QuantityRole).toString(), QStringLiteral("5"));
  // The cast gives null both when no dialog is opened and when the object is of another type, so
  // the next line covers both.
  auto* dialog = qobject_cast<HoldingQuickEditViewModel*>(vm.editHolding(findRow("X")));
  ASSERT_NE(dialog, nullptr);
  // Pre-filled from the stored position: 50 / 5 in the position's currency.
  EXPECT_EQ(dialog->property("averageCost").toString(), QStringLiteral("10"));
  // Only the quantity changes. The average stays at the pre-filled 10, so the stored basis becomes
  // 6 times 10, which is 60.
  dialog->setProperty("quantity", QStringLiteral("6"));
  dialog->save();
  ASSERT_TRUE(pumpUntil([&] { return !notifier->messages.empty(); }, 10000));
  EXPECT_EQ(notifier->messages.front(), std::make_pair(AppLocalizationsEn().commonSaveSuccess(), false));
  // The success message reports the save, not the new projection, so the row is waited for
  // separately. During the reload it may be absent, which the check for r >= 0 allows for.
  ASSERT_TRUE(pumpUntil(
      [&] {
        const int r = findRow("X");
        return r >= 0 && rows.data(rows.index(r), HoldingsRowsModel::QuantityRole).toString() == QStringLiteral("6");
      },
      30000));
  EXPECT_GE(findRow("Y"), 0);  // the other position is still held today
  const std::string id = SyncIds::holdingsSnapshot(QStringLiteral("H"), today).toStdString();
  // X keeps the price of 12 from the earlier snapshot, and Y was copied unchanged.
  EXPECT_EQ(positions(id), (std::vector<std::string>{"X=6@60/12", "Y=7@70/-"}));
  EXPECT_EQ(store->count("sync_outbox_records", "entity = 'account'"), 1);
  EXPECT_EQ(store->count("sync_outbox_records", "entity = 'holdings_snapshot'"), 1);
}

}  // namespace
}  // namespace cindral::portfolio
