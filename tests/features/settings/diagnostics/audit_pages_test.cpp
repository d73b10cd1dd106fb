// The cash audit, FX conflicts and lots view models on a real database file.
#include "features/settings/diagnostics/presentation/audit_view_models.h"
#include "features/settings/diagnostics/presentation/cash_audit_view_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "features/settings/diagnostics/data/health_ignore_repository.h"
#include "features/settings/diagnostics/diagnostics_fixture.h"
#include "features/settings/diagnostics/presentation/variant_rows_model.h"

namespace cindral::diagnostics {
namespace {

using testing::DiagnosticsTest;
using testing::pumpUntil;
using testing::waitTask;

TEST(CashAuditTextTest, ProposedDepositAndTypeIcons) {
  kernel::NegativeCashInterval i;
  i.lowestBalance = Decimal::parse("-120.50");
  i.latestBalance = Decimal::parse("-3");
  // The sign and the trailing zero are dropped: a lowest balance of -120.50 proposes 120.5.
  EXPECT_EQ(proposedDepositText(i), "120.5");
  // With a lowest balance of zero the latest balance is used, so -3 proposes 3.
  i.lowestBalance = Decimal(0);
  EXPECT_EQ(proposedDepositText(i), "3");
  // Neither balance is below zero, so there is nothing to propose and the text is empty.
  i.latestBalance = Decimal(0);
  EXPECT_EQ(proposedDepositText(i), "");
  EXPECT_EQ(activityTypeIcon("transfer_in"), "call_received");
  // An unknown type gets the fallback icon, not an empty name.
  EXPECT_EQ(activityTypeIcon("no such type"), "help_outline");
}

class AuditPagesTest : public DiagnosticsTest {
 protected:
  // "broker" withdraws 200 twenty days ago after a deposit of 79.50.
  void seedNegativeCash() {
    store->account("broker", "EUR");
    // This account gets no activities, so its own audit has to come out empty.
    store->account("other", "EUR");
    // Counted back from today, so the entries stay in the recent past whenever the test runs.
    const QDate d = QDate::currentDate().addDays(-20);
    store->activity("in", "broker", "deposit", testing::at(d.year(), d.month(), d.day()), std::nullopt,
                    {.amount = "79.50", .currency = "EUR"});
    // One day after the deposit, so the running balance is 79.50 and then 79.50 - 200 = -120.50,
    // where it stays.
    const QDate e = d.addDays(1);
    store->activity("out", "broker", "withdrawal", testing::at(e.year(), e.month(), e.day()), std::nullopt,
                    {.amount = "200", .currency = "EUR"});
  }
};

TEST_F(AuditPagesTest, CashAuditListAndLedger) {
  seedNegativeCash();
  // No account id means the list over all accounts; an id limits the view model to that account.
  CashAuditViewModel list(*scope, std::nullopt);
  // The status alone isn't enough: the intervals have to be there before the first one is read.
  ASSERT_TRUE(pumpUntil([&] { return list.status() == "data" && !list.intervals().isEmpty(); }, 20000));
  EXPECT_EQ(list.intervals()[0].toMap().value("title").toString(), "Account broker");
  QSignalSpy routes(&list, &CashAuditViewModel::routeRequested);
  list.openInterval(0);
  // Opening an interval only emits the route, with the account id in its query; moving there is
  // left to the receiver.
  ASSERT_EQ(routes.size(), 1);
  EXPECT_EQ(routes[0][0].toString(), "/settings/cash-audit?account=broker");

  CashAuditViewModel clean(*scope, std::string("other"));
  ASSERT_TRUE(pumpUntil([&] { return clean.status() == "data"; }, 20000));
  EXPECT_TRUE(clean.empty());

  CashAuditViewModel ledger(*scope, std::string("broker"));
  ASSERT_TRUE(pumpUntil([&] { return ledger.status() == "data" && ledger.ledgerRows().count() == 2; }, 20000));
  EXPECT_EQ(ledger.accountName(), "Account broker");
  EXPECT_EQ(ledger.proposedDeposit(), "120.5");
  // Row 0 is the deposit, which leaves the balance positive. Row 1 is the withdrawal that takes it
  // below zero, so it carries the flag and the warning icon.
  EXPECT_FALSE(ledger.ledgerRows().value(0, "flagged").toBool());
  EXPECT_TRUE(ledger.ledgerRows().value(1, "flagged").toBool());
  EXPECT_TRUE(ledger.ledgerRows().value(1, "negative").toBool());
  EXPECT_EQ(ledger.ledgerRows().value(1, "icon").toString(), "warning");
  // Without a rate to the base currency the summary's cash is no ending balance.
  EXPECT_EQ(ledger.ledgerRows().value(1, "balance").toString(), "-€120.50");
  EXPECT_EQ(ledger.ledgerRows().value(0, "balance").toString(), "+€79.50");
  ASSERT_FALSE(ledger.suspects().isEmpty());
  // The suspect is the withdrawal, named by its activity id and not by its row.
  EXPECT_EQ(ledger.suspects()[0].toMap().value("activityId").toString(), "out");

  // Letters write nothing; a number books a user-made deposit today with its outbox record.
  QSignalSpy snacks(&ledger, &CashAuditViewModel::snackbarRequested);
  waitTask(ledger.runAddDeposit("abc"));
  waitTask(ledger.runAddDeposit(""));
  // Still the two seeded activities: input that is not a number is dropped without a message.
  EXPECT_EQ(store->count("activity_records"), 2);
  EXPECT_EQ(snacks.size(), 0);
  // Taken just before the deposit, so records already queued don't affect the check.
  const auto outboxBefore = store->count("sync_outbox_records");
  // 120.5 is the proposed amount, which brings -120.50 back to zero.
  waitTask(ledger.runAddDeposit("120.5"));
  EXPECT_EQ(store->count("activity_records", "type = 'deposit' AND amount = '120.5' AND is_user_modified = 1 AND "
                                             "notes = 'Manual cash adjustment' AND account_id = 'broker'"),
            1);
  EXPECT_EQ(store->count("sync_outbox_records"), outboxBefore + 1);
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_EQ(snacks[0][0].toString(), "Saved.");

  // Ignoring stores the interval's key under "negativeCash".
  waitTask(ledger.runIgnore());
  const auto ignored = waitTask(scope->read(healthIgnoreRepositoryProvider)->getAll());
  ASSERT_EQ(ignored.size(), 1u);
  EXPECT_EQ(ignored[0].kind, "negativeCash");
  EXPECT_TRUE(ignored[0].key.starts_with("negative_cash|broker|")) << ignored[0].key;
}

TEST_F(AuditPagesTest, KeepingASourceRemovesTheOtherAndIsInTheHistory) {
  store->asset("FX", "EUR", "fx", "USD/EUR");
  const auto day = testing::at(2025, 3, 3);
  // Three sources quote the same asset on the same day. 0.9 and 0.95 are the two ends, with C's
  // 0.92 between them.
  for (const auto& [source, close] : {std::pair{"A", "0.9"}, std::pair{"B", "0.95"}, std::pair{"C", "0.92"}}) {
    store->exec(std::string("INSERT INTO quote_records (id, asset_id, day, close, currency, source, created_at) VALUES ('q") +
                source + "', 'FX', " + std::to_string(day.seconds()) + ", '" + close + "', 'EUR', '" + source + "', 1)");
  }
  FxConflictsViewModel vm(*scope);
  ASSERT_TRUE(pumpUntil([&] { return vm.status() == "data"; }, 20000));
  // The differing quotes alone list nothing; the conflict appears once the reconcile has run.
  EXPECT_TRUE(vm.empty());
  waitTask(vm.runReconcile());
  ASSERT_TRUE(pumpUntil([&] { return vm.conflictRows().count() == 1; }, 20000));
  EXPECT_EQ(vm.conflictRows().value(0, "title").toString(), "2025-03-03");
  // The row shows the lowest and the highest quote; C is not named.
  EXPECT_EQ(vm.conflictRows().value(0, "subtitle").toString(), "A 0.9 / B 0.95");
  EXPECT_EQ(vm.conflictRows().value(0, "keepA").toString(), "Keep A");

  // The only row and its first source, A.
  waitTask(vm.runKeep(0, 0));
  // C is no longer live either, though the row offered only A and B. The helper returns text in
  // SQL quotes, hence 'A' with them.
  EXPECT_EQ(store->lines("SELECT source FROM quote_records WHERE deleted_at IS NULL"), std::vector<std::string>{"'A'"});
  ASSERT_TRUE(pumpUntil([&] { return vm.empty(); }, 20000));
  // A spy records only what is emitted after it is made, so it has to come before runHistory.
  QSignalSpy history(&vm, &FxConflictsViewModel::historyReady);
  waitTask(vm.runHistory());
  ASSERT_EQ(history.size(), 1);
  const auto repairs = history[0][0].toList();
  ASSERT_EQ(repairs.size(), 1);
  EXPECT_EQ(repairs[0].toMap().value("title").toString(), "FX · 2025-03-03 · Keep A");
}

TEST_F(AuditPagesTest, LotsWithNamesOrIdsAndTheLatestDisposals) {
  store->account("live", "EUR");
  store->account("old", "EUR");
  // The lot of an archived account shows the account's id in its title, not its name.
  store->exec("UPDATE account_records SET is_archived = 1 WHERE id = 'old'");
  store->asset("X", "EUR", "equity", "XSYM");
  // l1 is used up, with 0 of 5 left, and l2 is untouched. The acquired_at values are seconds, so
  // 1000 falls on 1970-01-01.
  store->exec("INSERT INTO lot_records (id, account_id, asset_id, original_quantity, remaining_quantity, "
              "cost_basis_account, cost_basis_base, currency, acquired_at, created_at, updated_at) VALUES "
              "('l1', 'live', 'X', '5', '0', '0', '0', 'EUR', 1000, 1, 1), "
              "('l2', 'old', 'X', '2', '2', '20.5', '20.5', 'EUR', 2000, 1, 1)");
  LotsViewModel vm(*scope);
  ASSERT_TRUE(pumpUntil([&] { return vm.status() == "data" && vm.lotRows().count() == 2; }, 20000));
  // The names may arrive after the rows, so the full title is waited for separately.
  ASSERT_TRUE(pumpUntil([&] { return vm.lotRows().value(0, "title").toString() == "XSYM · Account live"; }, 20000));
  // With nothing remaining there is no quantity to divide the cost by, so the subtitle goes from
  // the 0 straight to the date.
  EXPECT_TRUE(vm.lotRows().value(0, "subtitle").toString().startsWith("0 · 1970-01-01"));
  EXPECT_EQ(vm.lotRows().value(1, "title").toString(), "XSYM · old");
  // Quantity and unit cost in the locale's formats, not the stored decimals.
  EXPECT_TRUE(vm.lotRows().value(1, "subtitle").toString().startsWith(QString::fromUtf8("2 @ €10.25 · ")))
      << vm.lotRows().value(1, "subtitle").toString().toStdString();
  EXPECT_EQ(vm.disposalRows().count(), 0);
}

}  // namespace
}  // namespace cindral::diagnostics
