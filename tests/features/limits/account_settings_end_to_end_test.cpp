// The account settings pages end to end through one real database file:
// every write checked with plain SQL.

#include <gtest/gtest.h>

#include <QDateTime>

#include "core/database/daos/dao_fixture.h"
#include "features/accounts/presentation/account_form_view_model.h"
#include "features/accounts/presentation/account_list.h"
#include "features/accounts/presentation/accounts_page_view_model.h"
#include "features/accounts/presentation/platforms_page_view_model.h"
#include "features/accounts/presentation/portfolios_page_view_model.h"
#include "features/accounts/presentation/row_list_model.h"
#include "features/limits/page_fakes.h"
#include "features/limits/presentation/limits_page_view_model.h"
#include "core/sync_outbox/sync_payloads.h"

namespace cindral::accounts {
namespace {

using db::testing::pumpUntil;
using ledger::testing::waitTask;
using testing::PageTest;

// Drives the settings pages' view models one after another over one shared database, so each step
// works on rows the earlier ones left behind. The repositories seed platforms, a portfolio and
// accounts; the view models then create an account, rename a platform, delete a portfolio and add
// a limit. Saves and removals started from a page finish later on the event loop, so pumpUntil
// waits for a row count or a stored value before the SQL checks run. The order matters: the limit
// step uses the account made through the form.
class AccountSettingsEndToEnd : public PageTest {};

// The view models are locals built on the fixture's scope, so they are gone before TearDown resets
// that scope.
TEST_F(AccountSettingsEndToEnd, SeedCreateEditDeleteAndMeasure) {
  // Seed: two platforms, four accounts (one without a platform, one archived).
  PlatformSaveRequest ib;
  ib.name = "IB";
  ib.website = "ib.example";
  const auto p1 = waitTask(platformRepo->save(ib));
  PlatformSaveRequest bank;
  bank.name = "Bank";
  bank.kind = "bank";
  const auto p2 = waitTask(platformRepo->save(bank));
  waitTask(portfolioRepo->ensureDefault());
  const auto growth = waitTask(portfolioRepo->create("Growth"));
  // Every seeded account goes into the Growth portfolio, which the portfolio step below relies on.
  // The platform is optional: nullopt gives an account that belongs to none.
  auto make = [&](const char* name, std::optional<std::string> platform) {
    AccountCreateRequest r;
    r.name = name;
    r.currency = "USD";
    r.platformId = std::move(platform);
    r.portfolioId = growth.id;
    return waitTask(accountRepo->create(r));
  };
  make("Broker", p1.id);
  make("Checking", p2.id);
  make("Loose", std::nullopt);
  // The archived account stays off the accounts page but keeps its portfolio link, so the deletion
  // step can show that archived accounts are unlinked too.
  waitTask(accountRepo->setArchived(make("Old", p1.id), true));

  auto& scope = makeScope(true);
  AccountsPageViewModel accounts(scope, services, [](const QString& id) { return "/accounts/" + id; });
  // The headers are IB, Bank and one for the account without a platform; "Old" is archived and
  // adds no row.
  ASSERT_TRUE(pumpUntil([&] { return accounts.rowsModel().rowCount() == 6; }));  // 3 headers, 3 active

  // Create through the form with historical profit 100 and loss 30.
  clearOutbox();
  // The outbox was emptied just before, so what it holds afterwards comes from this form and not
  // from the seeding.
  auto* form = accounts.addAccount();
  form->setProperty("name", "New one");
  form->setHistoricalProfit("100");
  form->setHistoricalLoss("30");
  // 100 profit less 30 loss gives +70, formatted in the account currency before anything is saved.
  EXPECT_EQ(form->totalText(), "Historical P&L total: +$70.00");
  form->save();
  // The new account has no platform, so it joins the group "Loose" already opened: one more row,
  // no new header.
  ASSERT_TRUE(pumpUntil([&] { return accounts.rowsModel().rowCount() == 7; }));
  // Profit and loss are stored as JSON strings, not numbers, beside the cost basis method. The
  // comparison is on exact text, so key order counts as well.
  EXPECT_EQ(text("SELECT meta_json FROM account_records WHERE name = 'New one'"),
            R"({"accounting":{"costBasisMethod":"wac"},"historicalPnl":{"profit":"100","loss":"30"}})");
  const std::string id = text("SELECT id FROM account_records WHERE name = 'New one'");
  // SQLite allows plain columns next to count(*) and folds the table into one row. The leading 1
  // proves that one save queued one record and not several.
  EXPECT_EQ(text("SELECT count(*) || '|' || entity || '|' || entity_id || '|' || op FROM sync_outbox_records"),
            "1|account|" + id + "|upsert");
  // The expected payload is built from the account read back from the database, so the queued
  // record has to match the stored row and not just the form's input.
  EXPECT_EQ(text("SELECT payload FROM sync_outbox_records"),
            sync::SyncPayloads::account(*waitTask(accountRepo->getById(id))));

  // Edit a platform with its website cleared: the stored website stays.
  PlatformsPageViewModel platforms(scope, services);
  ASSERT_TRUE(pumpUntil([&] { return platforms.rowsModel().rowCount() == 2; }));
  // The row is looked up by name, so the test does not depend on how the page sorts platforms.
  const int ibRow = platforms.rowsModel().value(0, "name") == "IB" ? 0 : 1;
  auto* pform = platforms.editPlatform(ibRow);
  // Website and name change in the same save. The new name reaching the database proves the save
  // ran, so the unchanged website below cannot be the result of a save that did nothing.
  pform->setProperty("website", "");
  pform->setProperty("name", "IB Group");
  pform->save();
  ASSERT_TRUE(pumpUntil([&] { return text("SELECT name FROM platform_records WHERE id = '" + p1.id + "'") == "IB Group"; }));
  EXPECT_EQ(text("SELECT website FROM platform_records WHERE id = '" + p1.id + "'"), "ib.example");

  // Delete a portfolio: its accounts, archived ones too, lose the link.
  PortfoliosPageViewModel portfolios(scope, services);
  ASSERT_TRUE(pumpUntil([&] { return portfolios.rowsModel().rowCount() == 2; }));  // the default and Growth
  const int growthRow = portfolios.rowsModel().value(0, "name") == "Growth" ? 0 : 1;
  portfolios.remove(growthRow);
  ASSERT_TRUE(pumpUntil([&] { return portfolios.rowsModel().rowCount() == 1; }));
  // The query has no filter on archived accounts, so a link left on "Old" would make the count 1
  // instead of 0.
  EXPECT_EQ(text("SELECT count(*) FROM account_records WHERE portfolio_id IS NOT NULL"), "0");
  // The portfolio row is still there with deleted_at set; a removed row would give no "1" here.
  EXPECT_EQ(text("SELECT deleted_at IS NOT NULL FROM portfolio_records WHERE id = '" + growth.id + "'"), "1");

  // A limit and a deposit in a currency without a rate.
  limits::LimitsPageViewModel limitsPage(scope, services);
  // addLimit returns null as long as the page has no accounts to offer, so it is polled until the
  // accounts have arrived.
  ASSERT_TRUE(pumpUntil([&] { return limitsPage.addLimit() != nullptr; }));
  auto* dialog = limitsPage.addLimit();
  // Labels join name and currency with a middle dot, and both parts must match for indexOf to find
  // the account.
  dialog->setAccountIndex(dialog->accountLabels().indexOf("New one · USD"));
  dialog->setProperty("amount", "5000");
  dialog->setYearIndex(1);  // 2024, this year by the fixed clock
  dialog->save();
  ASSERT_TRUE(pumpUntil([&] { return limitsPage.rowsModel().rowCount() == 1; }));
  // The period's last day is December 31. Deposits at 15:30 and 18:00 on that day still have to
  // count, although the period end is stored as that day's midnight.
  auto dep = deposit(id, "250", QDateTime(QDate(2024, 12, 31), QTime(15, 30)).toSecsSinceEpoch());
  dep.currency = "SEK";
  waitTask(activityRepo->save(dep));
  waitTask(activityRepo->save(deposit(id, "100", QDateTime(QDate(2024, 12, 31), QTime(18, 0)).toSecsSinceEpoch())));
  waitTask(accountRepo->setArchived(*waitTask(accountRepo->getById(id)), true));  // any change re-measures
  ASSERT_TRUE(pumpUntil([&] {
    return limitsPage.rowsModel().value(0, "unconvertedLine").toString() == "Unconverted currencies: SEK";
  }));
  // The 100 USD is counted and the 250 SEK is left out for lack of a rate, so 5000 - 100 leaves
  // 4900.
  EXPECT_EQ(limitsPage.rowsModel().value(0, "usageLine").toString().toStdString(),
            "Used $100.00 / $5,000.00 · Remaining $4,900.00");
  // The name was never typed, so "Annual" is the dialog's default, and notes left alone are stored
  // as NULL rather than as empty text.
  EXPECT_EQ(text("SELECT name || '|' || limit_amount || '|' || currency || '|' || (notes IS NULL) FROM "
                 "contribution_limit_records"),
            "Annual|5000|USD|1");
}

}  // namespace
}  // namespace cindral::accounts
