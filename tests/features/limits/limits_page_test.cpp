// The contribution limits page and dialog without a window.

#include <gtest/gtest.h>

#include <QDateTime>

#include "core/database/daos/dao_fixture.h"
#include "features/accounts/presentation/row_list_model.h"
#include "features/limits/data/contribution_limit_repository.h"
#include "features/limits/page_fakes.h"
#include "features/limits/presentation/limits_page_view_model.h"
#include "support/model_check.h"

namespace cindral::limits {
namespace {

using accounts::testing::Message;
using accounts::testing::PageTest;
using db::testing::pumpUntil;
using ledger::testing::waitTask;

// Tests the page view model and its dialog through their properties, the row model and the
// database. A test stores accounts, limits or activities first, then calls page(), which builds
// the view model on a fresh scope and waits for loading to end. Later changes arrive through the
// event loop, so the tests pump it until the rows settle. Messages go to the recording notifier,
// which lets a test check that a refused save was reported and a good one was silent.
class LimitsPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    repo = std::make_shared<ContributionLimitRepository>(db, outbox);
  }
  // The view model is built on the scope that the base TearDown resets, so it has to go first.
  void TearDown() override {
    vm.reset();
    PageTest::TearDown();
  }
  // Each test calls this once, because makeScope replaces the scope that an earlier view model was
  // built on.
  LimitsPageViewModel& page() {
    vm = std::make_unique<LimitsPageViewModel>(makeScope(), services);
    cindral::testing::checkModel(vm->rowsModel());
    EXPECT_TRUE(pumpUntil([&] { return !vm->loading(); }));
    return *vm;
  }
  // Writes a limit for 2024 past the dialog, so a test can use an account the dialog would not
  // offer. Both ends are local midnights, as the dialog stores them.
  void saveLimit(const std::string& accountId, const char* amount, const std::string& currency,
                 std::optional<std::string> id = std::nullopt) {
    ContributionLimitSaveRequest r;
    r.id = std::move(id);
    r.accountId = accountId;
    r.currency = currency;
    r.limitAmount = Decimal::parse(amount);
    r.name = "Annual";
    r.periodStart = db::UnixTime(QDate(2024, 1, 1).startOfDay().toSecsSinceEpoch());
    r.periodEnd = db::UnixTime(QDate(2024, 12, 31).startOfDay().toSecsSinceEpoch());
    waitTask(repo->save(r));
  }
  // Saves and waits until the dialog finished or failed.
  bool saveAndWait(LimitDialogViewModel& d) {
    bool saved = false;
    // Connected before save(), so a dialog that finishes at once is not missed.
    QObject::connect(&d, &LimitDialogViewModel::finished, [&](bool ok) { saved = ok; });
    d.save();
    // Busy is set as soon as a save starts. A refused input leaves it false, so the wait ends
    // straight away and the result is false.
    pumpUntil([&] { return saved || !d.busy(); });
    return saved;
  }

  std::shared_ptr<ContributionLimitRepository> repo;
  std::unique_ptr<LimitsPageViewModel> vm;
};

TEST_F(LimitsPageTest, WithoutAccountsTheAddActionDoesNothing) {
  // With no account there is nothing to attach a limit to: addLimit gives null and shows no
  // message.
  auto& p = page();
  EXPECT_TRUE(p.empty());
  EXPECT_EQ(p.addLimit(), nullptr);
  EXPECT_TRUE(notifier->messages.empty());
}

TEST_F(LimitsPageTest, RowsShowTheirUsageTheAccountIdWhenUnknownAndNoUsageWhenItFails) {
  const auto a = makeAccount("TFSA", "CAD");
  saveLimit(a.id, "100", "CAD");
  waitTask(activityRepo->save([&] {
    auto r = deposit(a.id, "40", QDateTime(QDate(2024, 3, 1), QTime(12, 0)).toSecsSinceEpoch());
    r.currency = "CAD";
    return r;
  }()));
  // The fixture's deposit is in USD and no rate is stored, so this 5 must show up as unconverted
  // and not in the used amount.
  waitTask(activityRepo->save(deposit(a.id, "5", QDateTime(QDate(2024, 3, 2), QTime(12, 0)).toSecsSinceEpoch())));
  // An account with deleted_at set is not among the page's accounts, so the limit on it has no
  // name to show and falls back to the id.
  exec("INSERT INTO account_records (id, name, type, currency, cost_basis_method, created_at, updated_at, deleted_at) "
       "VALUES ('old-acct', 'Old', 'cash', 'CAD', 'fifo', 1, 1, 2)");
  saveLimit("old-acct", "10", "CAD");

  auto& p = page();
  const auto& m = p.rowsModel();
  // A row can appear before its usage is measured, so the wait asks for hasUsage as well as the
  // row count.
  ASSERT_TRUE(pumpUntil([&] { return m.rowCount() == 2 && m.value(1, "hasUsage").toBool(); }));
  // Both limits share name and period, so their order is not fixed and the row is found by its
  // title.
  const int mine = m.value(0, "title").toString().contains("TFSA") ? 0 : 1;
  EXPECT_EQ(m.value(mine, "title").toString(), "Annual · TFSA");
  EXPECT_EQ(m.value(1 - mine, "title").toString(), "Annual · old-acct");
  EXPECT_EQ(m.value(mine, "period").toString(), "Jan 1, 2024 – Dec 31, 2024");
  EXPECT_EQ(m.value(mine, "usageLine").toString().toStdString(), "Used 40.00 / 100.00 · Remaining 60.00");
  // 40 CAD of 100 gives 0.4; the 5 USD has no part in it.
  EXPECT_DOUBLE_EQ(m.value(mine, "progress").toDouble(), 0.4);
  EXPECT_EQ(m.value(mine, "unconvertedLine").toString(), "Unconverted currencies: USD");

  // Without the activities to read, every usage fails.
  exec("DROP TABLE activity_records");
  bool settled = false;
  // Connected before the change that triggers the new measurement, so the signal cannot slip by.
  QObject::connect(&p, &LimitsPageViewModel::usagesSettled, [&] { settled = true; });
  waitTask(accountRepo->setArchived(a, true));  // a rebuild measures again
  ASSERT_TRUE(pumpUntil([&] { return settled; }));
  EXPECT_EQ(m.rowCount(), 2);
  for (int row : {0, 1}) {
    // The figures measured earlier must be cleared and not left standing, while the two rows
    // themselves stay.
    EXPECT_FALSE(m.value(row, "hasUsage").toBool());
    EXPECT_EQ(m.value(row, "usageLine").toString().toStdString(), "");
  }
}

TEST_F(LimitsPageTest, TheDialogOffersTwelveYearsAndTheAccountsCurrency) {
  makeAccount("A", "EUR");
  makeAccount("B", "JPY");
  auto& p = page();
  // The dialog needs accounts, and these load after the page is built, so addLimit is polled until
  // it stops returning null.
  ASSERT_TRUE(pumpUntil([&] { return p.addLimit() != nullptr; }));
  auto* d = p.addLimit();
  // The fixture's clock says 2024, so the list runs from next year, 2025, down to 2014: twelve
  // entries, with this year at index 1.
  EXPECT_EQ(d->yearLabels().size(), 12);
  EXPECT_EQ(d->yearLabels().front(), "2025");
  EXPECT_EQ(d->yearLabels().back(), "2014");
  EXPECT_EQ(d->yearIndex(), 1);  // this year
  EXPECT_EQ(d->property("name").toString(), "Annual");
  // Which account comes first is left open; the currency has to follow whichever one is selected.
  const int first = d->accountIndex();
  EXPECT_EQ(d->currency(), first == 0 ? "EUR" : "JPY");
  d->setAccountIndex(d->accountLabels().indexOf("B · JPY"));
  EXPECT_EQ(d->currency(), "JPY");
  // A typed currency replaces the account's and is put in upper case.
  d->setCurrency("chf");
  EXPECT_EQ(d->currency(), "CHF");
}

TEST_F(LimitsPageTest, TheDialogRefusesMissingZeroNegativeAmountsAndAnEmptyCurrency) {
  makeAccount("A", "EUR");
  auto& p = page();
  ASSERT_TRUE(pumpUntil([&] { return p.addLimit() != nullptr; }));
  auto* d = p.addLimit();
  struct Case {
    const char* amount;
    const char* currency;
  } cases[] = {{"", "EUR"}, {"0", "EUR"}, {"-5", "EUR"}, {"1,000", "EUR"}, {"abc", "EUR"}, {"10", "  "}};
  for (const auto& c : cases) {
    // The same dialog is used for all the cases, so a refusal must leave it open and ready for
    // another try.
    d->setProperty("amount", c.amount);
    d->setCurrency(c.currency);
    EXPECT_FALSE(saveAndWait(*d)) << c.amount << "/" << c.currency;
  }
  // One message for each refused save. The last one belongs to the blank currency, which gets the
  // same text as a bad number.
  EXPECT_EQ(notifier->messages.size(), std::size(cases));
  EXPECT_EQ(notifier->messages.back(), (Message{"Enter a valid number.", true}));
  EXPECT_EQ(text("SELECT count(*) FROM contribution_limit_records"), "0");
}

TEST_F(LimitsPageTest, ADoubleClickOnSaveInsertsOneLimitAndEditingKeepsTheId) {
  const auto a = makeAccount("A", "EUR");
  auto& p = page();
  ASSERT_TRUE(pumpUntil([&] { return p.addLimit() != nullptr; }));
  auto* d = p.addLimit();
  d->setProperty("amount", "7000");
  // A name of spaces falls back to "Annual", as the stored row below shows.
  d->setProperty("name", "   ");
  d->setYearIndex(0);
  d->save();
  // Busy must be true as soon as save() returns, before the event loop runs; that is what lets the
  // second call be ignored.
  EXPECT_TRUE(d->busy());
  d->save();
  ASSERT_TRUE(pumpUntil([&] { return p.rowsModel().rowCount() == 1; }));
  // The condition is never true, so this just runs the event loop until the time limit, giving a
  // second insert the chance to show itself.
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(text("SELECT count(*) || '|' || name || '|' || limit_amount || '|' || currency FROM "
                 "contribution_limit_records"),
            "1|Annual|7000|EUR");
  // Index 0 is 2025, stored as the local midnights that begin January 1 and December 31.
  EXPECT_EQ(text("SELECT period_start || '/' || period_end FROM contribution_limit_records"),
            std::to_string(QDate(2025, 1, 1).startOfDay().toSecsSinceEpoch()) + "/" +
                std::to_string(QDate(2025, 12, 31).startOfDay().toSecsSinceEpoch()));

  auto* edit = p.editLimit(0);
  EXPECT_EQ(edit->property("amount").toString(), "7000");
  // The year is worked back from the stored period, so an edited limit opens on its own year and
  // not on this year.
  EXPECT_EQ(edit->year(), 2025);
  edit->setProperty("amount", "6500.5");
  ASSERT_TRUE(saveAndWait(*edit));
  // Still one row, now with the new amount: the edit saved under the existing id.
  EXPECT_EQ(text("SELECT count(*) || '|' || limit_amount FROM contribution_limit_records"), "1|6500.5");

  p.remove(0);
  ASSERT_TRUE(pumpUntil([&] { return p.rowsModel().rowCount() == 0; }));
  // Creating, editing and removing without trouble show no message.
  EXPECT_TRUE(notifier->messages.empty());
}

}  // namespace
}  // namespace cindral::limits
