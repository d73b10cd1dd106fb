// The cash adjustment on a real database file: the holdings-mode snapshot
// write (created, updated, revived, refused, outbox records, other entries
// kept) and the dialog model in both modes with its input rules.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/database/database_providers.h"
#include "core/domain/sync_ids.h"
#include "core/logging/logging_providers.h"
#include "features/accounts/presentation/detail/cash_adjustment.h"
#include "features/portfolio/data/holdings_snapshot_repository.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "l10n/generated/app_localizations_en.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::accounts {
namespace {

using projection::testing::waitTask;

// The day and the write time are fixed so that ids and timestamps can be compared exactly.
const QDate kCashDay(2024, 6, 10);
const db::UnixTime kCashNow(1718000000);

// Snapshot dates are stored as the local midnight of their day, in seconds.
std::string midnightOf(QDate day) { return std::to_string(day.startOfDay().toSecsSinceEpoch()); }

class CashAdjustmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    store = std::make_unique<projection::testing::LedgerDatabase>(dir.path());
    store->account("H");
    // H states its holdings and T keeps the mode it was created with, so the tests can reach both
    // ways of saving.
    store->exec("UPDATE account_records SET tracking_mode = 'holdings' WHERE id = 'H'");
    store->account("T");
    // The repository queues its sync records through an outbox service on the same database, so
    // both can be checked and rolled back together.
    snapshots = std::make_shared<portfolio::HoldingsSnapshotRepository>(
        store->db, std::make_shared<const sync::SyncOutboxService>(*store->db));
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::appDatabaseProvider.overrideWithValue(store->db),
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))});
  }
  // Released while the store, whose database it holds, is still alive.
  void TearDown() override { scope.reset(); }

  // The id is derived from the account and the day, so every save of one day meets the same row.
  std::string todayId() const { return SyncIds::holdingsSnapshot(QStringLiteral("H"), kCashDay).toStdString(); }
  // Calls the snapshot write directly, without the dialog. waitTask passes a failure on as an
  // exception, which the rollback test relies on.
  void save(const char* amount, QDate day = kCashDay) {
    waitTask(saveHoldingsCash(store->db, snapshots, {"H", "USD", Decimal::parse(amount), "Cash adjustment", day, kCashNow}));
  }
  // The store prints text values in single quotes. This takes the quotes off and leaves numbers as
  // they are.
  std::vector<std::string> rows(const std::string& sql) {
    auto out = store->lines(sql);
    for (auto& r : out) {
      if (r.size() >= 2 && r.front() == '\'') r = r.substr(1, r.size() - 2);
    }
    return out;
  }
  std::vector<std::string> balances(const std::string& snapshot) {
    // In SQL, joining NULL to text makes the whole result NULL, so columns that may be empty are
    // shown as a dash.
    return rows("SELECT kind || ' ' || currency || ' ' || amount || ' ' || ifnull(label, '-') || ' ' || "
                "ifnull(updated_at, '-') FROM snapshot_balance_records WHERE snapshot_id = '" + snapshot + "'");
  }
  std::vector<std::string> outbox() { return rows("SELECT entity || ':' || entity_id FROM sync_outbox_records"); }
  db::AccountRecord accountRow(const std::string& id) {
    // The result is dereferenced without a check, so the account must exist.
    return *store->run([id](db::DatabaseSession& s) {
      auto r = s.select(db::AccountRecordsTable(), "WHERE id = ?", std::vector<db::SqlValue>{id});
      return r.empty() ? std::optional<db::AccountRecord>() : std::optional<db::AccountRecord>(r.front());
    });
  }
  // The dialog's clock stands at 15:30 on kCashDay, so its saves land on the day that todayId
  // names.
  std::unique_ptr<CashAdjustViewModel> dialog(const char* account, const char* current) {
    return std::make_unique<CashAdjustViewModel>(*scope, accountRow(account), Decimal::parse(current),
                                                 [] { return QDateTime(kCashDay, QTime(15, 30)); });
  }

  QTemporaryDir dir;
  std::unique_ptr<projection::testing::LedgerDatabase> store;
  std::shared_ptr<portfolio::HoldingsSnapshotRepository> snapshots;
  std::unique_ptr<ProviderContainer> scope;
};

TEST_F(CashAdjustmentTest, FirstAdjustmentCreatesTodaysManualSnapshotWithOneCashEntry) {
  save("1500.25");
  // A new snapshot carries the passed-in time as created_at and has neither an update nor a delete
  // time.
  EXPECT_EQ(rows("SELECT id || ' ' || snapshot_date || ' ' || source || ' ' || created_at || ' ' || "
                 "ifnull(updated_at, '-') || ' ' || ifnull(deleted_at, '-') FROM holdings_snapshot_records"),
            std::vector<std::string>{todayId() + " " + midnightOf(kCashDay) + " manual " +
                                     std::to_string(kCashNow.seconds()) + " - -"});
  EXPECT_EQ(balances(todayId()), std::vector<std::string>{"cash USD 1500.25 Cash adjustment -"});
  // The save queues the account as well as the snapshot. The account record comes from the save
  // and not from the set-up: the tests whose save fails find the outbox empty.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"account:H", "holdings_snapshot:" + todayId()}));
}

TEST_F(CashAdjustmentTest, SecondAdjustmentOfTheDayUpdatesAmountAndLabelOnly) {
  save("100");
  // Plants a label and an update time so that the second save shows which columns it touches: the
  // label is written again and the 7 stays.
  store->exec("UPDATE snapshot_balance_records SET label = 'mine', updated_at = 7");
  save("80");
  EXPECT_EQ(store->count("holdings_snapshot_records"), 1);
  // 80 replaces 100; the amount stated is the new balance, not a change to it.
  EXPECT_EQ(balances(todayId()), std::vector<std::string>{"cash USD 80 Cash adjustment 7"});
}

TEST_F(CashAdjustmentTest, DeletedSnapshotOfTodayComesBackWithItsEntriesAndOthersStayUntouched) {
  const std::string id = todayId();
  store->asset("X");
  // A deleted snapshot under today's id, with a position, cash in another currency and a debt in
  // the account's own. None of these is USD cash, so the save has to add an entry and leave them
  // alone.
  store->exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, source, created_at, deleted_at) "
              "VALUES ('" + id + "', 'H', " + midnightOf(kCashDay) + ", 'csv', 1, 2);"
              "INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency) VALUES "
              "('p', '" + id + "', 'X', '9', 'USD');"
              "INSERT INTO snapshot_balance_records (id, snapshot_id, kind, currency, amount) VALUES "
              "('eur', '" + id + "', 'cash', 'EUR', '5'), ('debt', '" + id + "', 'liability', 'USD', '40');");
  save("250");
  // The snapshot keeps its source, csv, and its delete time is cleared. updated_at is joined
  // without ifnull, so a missing update time would fail the check.
  EXPECT_EQ(rows("SELECT source || ' ' || ifnull(deleted_at, '-') || ' ' || updated_at FROM holdings_snapshot_records"),
            std::vector<std::string>{"csv - " + std::to_string(kCashNow.seconds())});
  EXPECT_EQ(rows("SELECT asset_id || '=' || quantity FROM snapshot_position_records"), std::vector<std::string>{"X=9"});
  EXPECT_EQ(balances(id), (std::vector<std::string>{"cash EUR 5 - -", "cash USD 250 Cash adjustment -",
                                                    "liability USD 40 - -"}));
}

TEST_F(CashAdjustmentTest, TwoCashEntriesInTheAccountCurrencyRollEverythingBack) {
  const std::string id = todayId();
  // With two USD cash entries there is no single one to update, so the save has to refuse.
  store->exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, source, created_at, deleted_at) "
              "VALUES ('" + id + "', 'H', " + midnightOf(kCashDay) + ", 'manual', 1, 2);"
              "INSERT INTO snapshot_balance_records (id, snapshot_id, kind, currency, amount) VALUES "
              "('a', '" + id + "', 'cash', 'USD', '1'), ('b', '" + id + "', 'cash', 'USD', '2');");
  EXPECT_ANY_THROW(save("10"));
  // The delete time is still 2, so bringing the snapshot back is undone along with the rest of the
  // save.
  EXPECT_EQ(rows("SELECT ifnull(deleted_at, '-') FROM holdings_snapshot_records"), std::vector<std::string>{"2"});
  EXPECT_EQ(balances(id), (std::vector<std::string>{"cash USD 1 - -", "cash USD 2 - -"}));
  EXPECT_TRUE(outbox().empty());
}

TEST_F(CashAdjustmentTest, TransactionsModeBooksTheDifference) {
  struct Case {
    const char* stated;
    const char* expected;  // type and amount, or "" for nothing written
  };
  // The account holds 1200, so stating 1000 books a withdrawal of 200 and 1500 a deposit of 300. A
  // thousands separator, outer spaces and trailing zeros must not change the value read.
  const Case cases[] = {{"1000", "withdrawal 200"}, {"1500", "deposit 300"}, {"1,000", "withdrawal 200"},
                        {"1200", ""}, {" 1200.00 ", ""}};
  for (const Case& c : cases) {
    // The cases share one database, so the activity of the case before has to go first.
    store->exec("DELETE FROM activity_records");
    auto vm = dialog("T", "1200");
    EXPECT_EQ(vm->targetText(), QStringLiteral("1200"));
    QSignalSpy finished(vm.get(), &CashAdjustViewModel::finished);
    vm->setTargetText(QString::fromLatin1(c.stated));
    waitTask(vm->runSave());
    // The dialog finishes with success even when the balance already matches and nothing is
    // written.
    ASSERT_EQ(finished.count(), 1) << c.stated;
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    // The booked row is marked as changed by the user, already posted, and tied to no asset.
    const auto written = rows("SELECT type || ' ' || amount || ' ' || currency || ' ' || ifnull(notes, '-') || ' ' || "
                              "is_user_modified || ' ' || ifnull(asset_id, '-') || ' ' || status FROM activity_records");
    if (*c.expected) {
      EXPECT_EQ(written, std::vector<std::string>{std::string(c.expected) + " USD Manual cash adjustment 1 - posted"}) << c.stated;
    } else {
      EXPECT_TRUE(written.empty()) << c.stated;
    }
  }
}

TEST_F(CashAdjustmentTest, BlankOrNegativeInputDoesNothing) {
  for (const char* text : {"", "  ", "-5", "abc"}) {
    auto vm = dialog("T", "1200");
    QSignalSpy finished(vm.get(), &CashAdjustViewModel::finished);
    vm->setTargetText(QString::fromLatin1(text));
    waitTask(vm->runSave());
    // Rejected input emits no finished signal, so the dialog stays open and is not left in its
    // saving state.
    EXPECT_EQ(finished.count(), 0) << text;
    EXPECT_FALSE(vm->saving());
  }
  EXPECT_EQ(store->count("activity_records"), 0);
}

TEST_F(CashAdjustmentTest, HoldingsModeDialogWritesTheSnapshotAndNoActivity) {
  // The second round states the same 500 again. One snapshot with 500, not 1000, shows that the
  // save sets the balance and can be repeated.
  for (int i = 0; i < 2; ++i) {
    auto vm = dialog("H", "0");
    QSignalSpy finished(vm.get(), &CashAdjustViewModel::finished);
    vm->setTargetText(QStringLiteral("500"));
    waitTask(vm->runSave());
    ASSERT_EQ(finished.count(), 1);
  }
  EXPECT_EQ(store->count("activity_records"), 0);
  EXPECT_EQ(rows("SELECT id FROM holdings_snapshot_records"), std::vector<std::string>{todayId()});
  EXPECT_EQ(rows("SELECT amount FROM snapshot_balance_records WHERE kind = 'cash'"), std::vector<std::string>{"500"});
}

TEST_F(CashAdjustmentTest, FailedHoldingsSaveStaysOpenWithTheError) {
  // The trigger makes the database reject the cash entry, so the save fails partway through.
  store->exec("CREATE TRIGGER no_cash BEFORE INSERT ON snapshot_balance_records BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  auto vm = dialog("H", "0");
  QSignalSpy finished(vm.get(), &CashAdjustViewModel::finished);
  QSignalSpy errors(vm.get(), &CashAdjustViewModel::errorOccurred);
  vm->setTargetText(QStringLiteral("10"));
  waitTask(vm->runSave());
  EXPECT_EQ(finished.count(), 0);
  ASSERT_EQ(errors.count(), 1);
  EXPECT_FALSE(vm->saving());
  // The typed amount stays, so the user can try again.
  EXPECT_EQ(vm->targetText(), QStringLiteral("10"));
  // No snapshot remains without its cash entry: the failed insert takes the snapshot and the
  // queued records back with it.
  EXPECT_EQ(store->count("holdings_snapshot_records"), 0);
  EXPECT_TRUE(outbox().empty());
}

}  // namespace
}  // namespace cindral::accounts
