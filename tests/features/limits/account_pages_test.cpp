// The accounts, platforms and portfolios view models without a window, over
// real database files, with recording shell services.

#include <gtest/gtest.h>

#include "core/database/daos/dao_fixture.h"
#include "features/accounts/presentation/account_form_view_model.h"
#include "features/accounts/presentation/account_list.h"
#include "features/accounts/presentation/accounts_page_view_model.h"
#include "features/accounts/presentation/platforms_page_view_model.h"
#include "features/accounts/presentation/portfolios_page_view_model.h"
#include "features/accounts/presentation/row_list_model.h"
#include "features/limits/page_fakes.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_zh.h"
#include "support/model_check.h"

namespace cindral::accounts {
namespace {

using db::testing::pumpUntil;
using ledger::testing::waitTask;
using testing::Message;
using testing::PageTest;

// Drives the list builder and the accounts, form, platforms and portfolios view models against
// repositories over a real database. Page tests store rows first, build the view model on a scope
// and the fixture's services, then pump events until the expected rows arrive, because loads and
// saves finish asynchronously. Actions take a row index, and their effects are read back from
// three places: the live rows model, the recording confirmer, notifier and navigator, and the
// tables through SQL. A form is filled by property or setter, saved, and judged by its finished
// signal, its error texts and the stored row.
db::AccountRecord acct(const std::string& id, const std::string& name, std::optional<std::string> platform) {
  db::AccountRecord a;
  a.id = id;
  a.name = name;
  a.type = "securities";
  a.currency = "USD";
  a.costBasisMethod = "fifo";
  a.platformId = std::move(platform);
  return a;
}

// The kind is fixed because the list tests depend on the id and the name; the subtitle test shows
// the name as its first part.
db::PlatformRecord plat(const std::string& id, const std::string& name) {
  db::PlatformRecord p;
  p.id = id;
  p.name = name;
  p.kind = "broker";
  return p;
}

// Flattens the rows to one string each so that order and headers compare in one step: a header
// becomes "# " plus its text, an account its bare name. The account is dereferenced for non-header
// rows alone, since a header row need not hold one.
QStringList shape(const std::vector<AccountListRow>& rows) {
  QStringList out;
  for (const auto& r : rows) out << (r.header ? "# " + r.headerText : QString::fromStdString(r.account->name));
  return out;
}

class AccountListTest : public PageTest {};

// Names compare without regard to case, so "A" precedes "b" and "a" precedes "B". A header starts
// wherever the platform id differs from the row before, not where its label differs: "w" points to
// the unknown id "gone" and "x" has no id, so "No platform" appears twice. "Bank" and "bank" tie,
// which leaves the account names to decide; a, b, c then alternate p1, p2, p1 and give three
// headers. With an empty platform list there are no headers, even for an account that has a
// platform id.
TEST_F(AccountListTest, SortsByPlatformThenNameWithAHeaderWhereverThePlatformIdChanges) {
  const auto& texts = AppLocalizations::of();
  struct Case {
    const char* what;
    std::vector<db::PlatformRecord> platforms;
    std::vector<db::AccountRecord> accounts;
    QStringList expected;
  } cases[] = {
      {"no platforms: no headers",
       {},
       {acct("1", "b", std::nullopt), acct("2", "A", "gone")},
       {"A", "b"}},
      {"unassigned and unknown platforms last, under one header",
       {plat("p1", "zeta"), plat("p2", "Alpha")},
       {acct("1", "x", std::nullopt), acct("2", "y", "p1"), acct("3", "w", "gone"), acct("4", "B", "p2"),
        acct("5", "a", "p2")},
       {"# Alpha", "a", "B", "# zeta", "y", "# No platform", "w", "# No platform", "x"}},
      {"equal names, two ids: a header for each",
       {plat("p1", "Bank"), plat("p2", "bank")},
       {acct("1", "a", "p1"), acct("2", "b", "p2"), acct("3", "c", "p1")},
       {"# Bank", "a", "# bank", "b", "# Bank", "c"}},
      // U+1F600 is a surrogate pair (D83D...) and sorts before U+FF21 in
      // UTF-16, after it in UTF-8.
      {"UTF-16 code units",
       {plat("p1", "\xEF\xBC\xA1"), plat("p2", "\xF0\x9F\x98\x80")},
       {acct("1", "a", "p1"), acct("2", "b", "p2")},
       {"# \xF0\x9F\x98\x80", "b", "# \xEF\xBC\xA1", "a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shape(buildAccountListRows(c.accounts, c.platforms, texts)), c.expected) << c.what;
  }
}

// Parts are joined with " · " and absent ones drop out with their separator. A number made of
// blanks counts as absent, but a real one is shown untrimmed, which is why " 123 " leaves two
// spaces before the next dot. The cost basis method appears for securities and disappears for
// cash, though the record still says fifo.
TEST_F(AccountListTest, SubtitleNamesWhatTheAccountIs) {
  const auto& texts = AppLocalizations::of();
  auto a = acct("1", "Main", "p1");
  a.accountNumber = "  ";
  a.groupName = "Family";
  a.isArchived = true;
  EXPECT_EQ(accountSubtitle(a, plat("p1", "IB"), texts), "IB · Securities · USD · FIFO · Family · Archived");
  a.type = "cash";
  a.accountNumber = " 123 ";
  EXPECT_EQ(accountSubtitle(a, std::nullopt, texts), " 123  · Cash · USD · Family · Archived");
}

class AccountsPageTest : public PageTest {
 protected:
  // Builds the page and waits for its first load. The model is handed to checkModel before any
  // pumping, so the changes made while pumping come after that call. The callback maps an id to
  // the path that the navigator is later expected to record.
  AccountsPageViewModel& page() {
    vm = std::make_unique<AccountsPageViewModel>(makeScope(), services,
                                                 [](const QString& id) { return "/accounts/" + id; });
    cindral::testing::checkModel(vm->rowsModel());
    EXPECT_TRUE(pumpUntil([&] { return !vm->loading(); }));
    return *vm;
  }
  // Finds the row an action needs, skipping headers, which hold no account; the first match wins
  // and -1 means not listed. It serves as a wait condition too, and callers look the index up
  // again after each change because rows move when the list reloads.
  int rowOf(const std::string& name) {
    const auto& rows = vm->rowsModel().rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].account && rows[i].account->name == name) return static_cast<int>(i);
    }
    return -1;
  }
  // The view model was built on the base fixture's scope and services, so it has to go before the
  // base tears them down.
  void TearDown() override {
    vm.reset();
    PageTest::TearDown();
  }
  std::unique_ptr<AccountsPageViewModel> vm;
};

// One toggle serves both directions: archiving asks for confirmation, restoring goes straight
// ahead. The steps share one account, so the counts of requests and notices build up through the
// test.
TEST_F(AccountsPageTest, ArchiveAsksFirstRestoreDoesNotAndTheListFollows) {
  makeAccount("A");
  auto& p = page();
  ASSERT_TRUE(pumpUntil([&] { return rowOf("A") >= 0; }));

  confirmer->answer = false;
  p.toggleArchive(rowOf("A"));
  // The condition is never true, so this pumps for the whole allowance and gives an unwanted write
  // or notice time to show up. Checking at once could pass merely because nothing had run yet.
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(confirmer->requests.size(), 1u);
  EXPECT_EQ(confirmer->requests[0].title, "Archive account?");
  EXPECT_TRUE(notifier->messages.empty());
  EXPECT_GE(rowOf("A"), 0);

  confirmer->answer = true;
  p.toggleArchive(rowOf("A"));
  ASSERT_TRUE(pumpUntil([&] { return rowOf("A") < 0; }));  // gone from the active list
  // Exactly one notice after two attempts: the cancelled one added none.
  EXPECT_EQ(notifier->messages, (std::vector<Message>{{"Saved.", false}}));
  EXPECT_TRUE(p.empty());

  // The archived account has left the active list, so it has to be made visible before it has a
  // row to restore.
  p.toggleShowArchived();
  ASSERT_TRUE(pumpUntil([&] { return rowOf("A") >= 0; }));
  p.toggleArchive(rowOf("A"));
  // The row was already listed before the restore, so its presence cannot tell when the write is
  // done; the second notice can.
  ASSERT_TRUE(pumpUntil([&] { return notifier->messages.size() == 2; }));
  EXPECT_EQ(confirmer->requests.size(), 2u);  // restoring asked nothing
  EXPECT_EQ(text("SELECT is_archived FROM account_records"), "0");
}

// Deleting is soft: the row stays in the table and gets a deleted_at, so the same query returns
// "1" before and "0" after instead of finding no row.
TEST_F(AccountsPageTest, CancellingADeleteShowsNothingConfirmingDeletes) {
  const auto a = makeAccount("A");
  auto& p = page();
  ASSERT_TRUE(pumpUntil([&] { return rowOf("A") >= 0; }));
  confirmer->answer = false;
  p.remove(rowOf("A"));
  // Runs the full wait so that a delete going ahead despite the refusal would be seen below.
  pumpUntil([] { return false; }, 100);
  EXPECT_TRUE(notifier->messages.empty());
  EXPECT_TRUE(confirmer->requests.at(0).destructive);
  EXPECT_EQ(confirmer->requests.at(0).confirmLabel, "Delete");  // says what it does, not "Confirm"
  EXPECT_EQ(text("SELECT deleted_at IS NULL FROM account_records"), "1");

  confirmer->answer = true;
  p.remove(rowOf("A"));
  ASSERT_TRUE(pumpUntil([&] { return !notifier->messages.empty(); }));
  EXPECT_EQ(notifier->messages, (std::vector<Message>{{"Deleted.", false}}));
  EXPECT_EQ(text("SELECT deleted_at IS NULL FROM account_records"), "0");

  // The list reloads after the notice; wait for it before tapping where the row was.
  ASSERT_TRUE(pumpUntil([&] { return rowOf("A") < 0; }));
  // The list is empty, so index 0 is out of range, and the call has to do nothing rather than open
  // a stale id.
  p.openAccount(0);  // nothing left to open
  EXPECT_TRUE(navigator->locations.isEmpty());
}

TEST_F(AccountsPageTest, TappingAnAccountOpensItsDetailAndASavedFormSaysSo) {
  const auto a = makeAccount("A");
  auto& p = page();
  ASSERT_TRUE(pumpUntil([&] { return rowOf("A") >= 0; }));
  p.openAccount(rowOf("A"));
  EXPECT_EQ(navigator->locations, QStringList{"/accounts/" + QString::fromStdString(a.id)});

  // The form comes from the page view model, and saving it must reach the list without the test
  // asking for a reload; the wait below looks for the new name for that reason.
  auto* form = p.editAccount(rowOf("A"));
  ASSERT_TRUE(form);
  form->setProperty("name", "A2");
  form->save();
  ASSERT_TRUE(pumpUntil([&] { return rowOf("A2") >= 0; }));
  EXPECT_EQ(notifier->messages, (std::vector<Message>{{"Saved.", false}}));
}

// Builds the form directly instead of through a page, so a test decides exactly which platforms
// and portfolios it is offered, including lists that lack the account's own links.
class AccountFormTest : public PageTest {
 protected:
  // No account means a new one is being created; otherwise the form edits the given record. The
  // inputs are moved in, so each call makes an independent form.
  std::unique_ptr<AccountFormViewModel> form(std::optional<db::AccountRecord> account, QString base = "USD",
                                             bool advanced = false, std::vector<db::PlatformRecord> platforms = {},
                                             std::vector<db::PortfolioRecord> portfolios = {}) {
    AccountFormViewModel::Inputs in;
    in.repository = accountRepo;
    in.notifier = notifier;
    in.platforms = std::move(platforms);
    in.portfolios = std::move(portfolios);
    in.account = std::move(account);
    in.baseCurrency = std::move(base);
    in.advanced = advanced;
    return std::make_unique<AccountFormViewModel>(std::move(in));
  }
  // Saves and waits until the form finished or failed.
  bool saveAndWait(AccountFormViewModel& f) {
    bool saved = false;
    // Connected before the save starts, so a finish signalled during the call is not missed.
    QObject::connect(&f, &AccountFormViewModel::finished, [&](bool ok) { saved = ok; });
    f.save();
    // Ends on either outcome. A save refused by validation leaves the form not busy, so the wait
    // stops at once and the result stays false.
    pumpUntil([&] { return saved || !f.busy(); });
    return saved;
  }
};

// The base currency is added at the end when the standard choices lack it: CHF makes 11 into 12
// and is selected at index 11, while EUR is already among them and leaves 11.
TEST_F(AccountFormTest, ANewAccountWithoutAdvancedFieldsIsSecuritiesWacTransactionsInTheBaseCurrency) {
  auto f = form(std::nullopt, "CHF");
  EXPECT_FALSE(f->showAccounting());
  EXPECT_EQ(f->currencyChoices().size(), 12);
  EXPECT_EQ(f->currencyChoices().back(), "CHF");
  EXPECT_EQ(f->currencyIndex(), 11);
  f->setProperty("name", "  New ");
  ASSERT_TRUE(saveAndWait(*f));
  // Joins the columns so that one comparison checks the whole row. In SQL a NULL operand makes the
  // whole concatenation NULL, hence the coalesce around the three optional columns, which yields
  // "---" when none is set.
  EXPECT_EQ(text("SELECT name || '|' || type || '|' || cost_basis_method || '|' || tracking_mode || '|' || currency || "
                 "'|' || coalesce(platform_id, '-') || coalesce(portfolio_id, '-') || coalesce(group_name, '-') "
                 "FROM account_records"),
            "New|securities|wac|transactions|CHF|---");
  // An empty base currency falls back to USD instead of leaving the choice blank.
  EXPECT_EQ(form(std::nullopt, "")->currency(), "USD");
  EXPECT_EQ(form(std::nullopt, "EUR")->currencyChoices().size(), 11);
}

// The total is profit minus loss, with blank read as zero: "100" and "30" give "+$70.00". Outer
// spaces and exponents are accepted, so "1e2" is 100, but a grouping comma or a minus sign makes
// the field invalid. A plus sign marks positive totals, while zero has none.
TEST_F(AccountFormTest, HistoricalAmountsUseTheDecimalParser) {
  struct Case {
    const char* profit;
    const char* loss;
    bool valid;
    const char* total;
  } cases[] = {{"1,000", "", false, "+$0.00"}, {"0", "", true, "$0.00"},  {"100", "30", true, "+$70.00"},
               {"", "", true, "$0.00"},        {" 5 ", "", true, "+$5.00"}, {"-1", "", false, "$0.00"},
               {"", "abc", false, "$0.00"},     {"1e2", "", true, "+$100.00"}};
  for (const auto& c : cases) {
    // A fresh form for each case, so that no amount carries over from the one before.
    auto f = form(std::nullopt);
    f->setProperty("name", "A");
    f->setHistoricalProfit(c.profit);
    f->setHistoricalLoss(c.loss);
    const bool validBoth = AccountFormViewModel::validHistoricalAmount(c.profit) &&
                           AccountFormViewModel::validHistoricalAmount(c.loss);
    EXPECT_EQ(validBoth, c.valid) << c.profit << "/" << c.loss;
    // Totals are compared for valid pairs alone; the total given in an invalid case is not
    // checked.
    if (c.valid) EXPECT_EQ(f->totalText(), QString("Historical P&L total: ") + c.total) << c.profit << "/" << c.loss;
  }
  auto f = form(std::nullopt);
  f->setProperty("name", "A");
  f->setHistoricalProfit("1,000");
  // The name is filled in, so the bad amount is the one thing that can stop this save, and it has
  // to do so before a row is written.
  EXPECT_FALSE(saveAndWait(*f));
  EXPECT_EQ(f->profitError(), "Enter a valid non-negative amount.");
  EXPECT_EQ(text("SELECT count(*) FROM account_records"), "0");
}

// A form may show less than the account holds, and saving it must not erase what it could not
// show. Two kinds of value are covered: links to platforms and portfolios missing from the offered
// lists, and accounting fields hidden by the chosen type.
TEST_F(AccountFormTest, HiddenFieldsKeepTheirValuesAndUnknownLinksStayUnchanged) {
  auto stored = makeAccount("A");
  // Links to rows the lists no longer hold (soft-deleted on another device, say).
  exec("INSERT INTO platform_records (id, name, created_at, updated_at, deleted_at) VALUES ('gone', 'G', 1, 1, 2)");
  exec("INSERT INTO portfolio_records (id, name, created_at, updated_at, deleted_at) VALUES ('lost', 'L', 1, 1, 2)");
  exec("UPDATE account_records SET platform_id = 'gone', portfolio_id = 'lost', cost_basis_method = 'hifo', "
       "tracking_mode = 'holdings' WHERE id = '" + stored.id + "'");
  // Read again because the SQL above bypassed the record in memory; a form built on the old copy
  // would not know the links.
  stored = *waitTask(accountRepo->getById(stored.id));
  auto f = form(stored, "USD", true, {plat("p1", "IB")});
  EXPECT_EQ(f->platformIndex(), 0);  // shown as unassigned
  EXPECT_EQ(f->portfolioIndex(), 0);
  EXPECT_TRUE(f->showAccounting());
  // Changing the type hides the accounting fields while hifo and holdings are set, which is when a
  // save could replace them with defaults.
  f->setTypeIndex(1);  // cash
  EXPECT_FALSE(f->showAccounting());
  ASSERT_TRUE(saveAndWait(*f));
  // The type is the one value that changed; both links and both hidden fields come back as stored.
  EXPECT_EQ(text("SELECT type || '|' || platform_id || '|' || portfolio_id || '|' || cost_basis_method || '|' || "
                 "tracking_mode FROM account_records"),
            "cash|gone|lost|hifo|holdings");
}

// The first choice (no portfolio) counts to the default portfolio; the
// automatic one is not listed again under the same words, in any language,
// and an account linked to it keeps that link.
TEST_F(AccountFormTest, TheAutomaticPortfolioIsListedOnceInTheUsersLanguage) {
  auto portfolio = [](const char* id, const char* name, bool isDefault) {
    db::PortfolioRecord p;
    p.id = id;
    p.name = name;
    p.isDefault = isDefault;
    return p;
  };
  // The automatic portfolio is stored under this Chinese name whatever the language in use. The
  // default flag alone does not hide a portfolio from the list: "Main" is a default too and is
  // listed under its own name.
  const auto automatic = portfolio("auto", "默认组合", true);
  const auto growth = portfolio("growth", "Growth", false);
  struct Case {
    const char* what;
    std::vector<db::PortfolioRecord> portfolios;
    QStringList after;  // the labels after the first choice
  };
  const std::vector<Case> cases = {
      {"automatic default", {automatic, growth}, {"Growth"}},
      {"automatic default listed last", {growth, automatic}, {"Growth"}},
      {"a default of the user's own name", {portfolio("main", "Main", true), growth}, {"Main", "Growth"}},
      {"no portfolios", {}, {}},
  };
  for (const char* language : {"en", "zh"}) {
    // English is what the fixture starts with, so only the second pass installs texts. The first
    // label is then read from the installed texts, not spelled out.
    if (QByteArray(language) == "zh") AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
    const QString none = AppLocalizations::of().portfoliosDefault();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(language) + ": " + c.what);
      auto f = form(std::nullopt, "USD", true, {}, c.portfolios);
      EXPECT_EQ(f->portfolioLabels(), QStringList{none} + c.after);
    }
  }
  // The installed texts are shared by the whole process, so English has to be put back for the
  // rest of this test and for later ones.
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());

  auto stored = makeAccount("A");
  // The forms above used records in memory; from here on the account is saved with links, so the
  // portfolios have to be in the table too.
  exec("INSERT INTO portfolio_records (id, name, is_default, created_at, updated_at) VALUES ('auto', '默认组合', 1, 1, 1), "
       "('growth', 'Growth', 0, 1, 1)");
  exec("UPDATE account_records SET portfolio_id = 'auto' WHERE id = '" + stored.id + "'");
  stored = *waitTask(accountRepo->getById(stored.id));
  auto f = form(stored, "USD", true, {}, {automatic, growth});
  EXPECT_EQ(f->portfolioIndex(), 0);
  // Index 0 stands for two stored states, no link and a link to the automatic portfolio. Choosing
  // the index already shown is no change, so "auto" is kept.
  f->setPortfolioIndex(0);  // the choice it shows: the link stays
  ASSERT_TRUE(saveAndWait(*f));
  EXPECT_EQ(text("SELECT portfolio_id FROM account_records"), "auto");
  // The save changed the stored row, so the next form starts from a fresh read rather than from
  // the earlier record.
  f = form(*waitTask(accountRepo->getById(stored.id)), "USD", true, {}, {automatic, growth});
  f->setPortfolioIndex(1);
  EXPECT_EQ(f->portfolioIndex(), 1);
  ASSERT_TRUE(saveAndWait(*f));
  EXPECT_EQ(text("SELECT portfolio_id FROM account_records"), "growth");
  f = form(*waitTask(accountRepo->getById(stored.id)), "USD", true, {}, {automatic, growth});
  EXPECT_EQ(f->portfolioIndex(), 1);
  // Here index 0 is a real change, from 1, so the link is cleared to NULL and does not return to
  // "auto".
  f->setPortfolioIndex(0);
  ASSERT_TRUE(saveAndWait(*f));
  EXPECT_EQ(text("SELECT coalesce(portfolio_id, '-') FROM account_records"), "-");
}

// Shows the two ways a save can fail. A name of 200 characters ends in an error notice and stays
// in the field to be corrected; a name of blanks gets an error text beside the field.
TEST_F(AccountFormTest, AFailedSaveKeepsTheInputAndSaysWhy) {
  auto f = form(std::nullopt);
  f->setProperty("name", QString(200, 'x'));
  EXPECT_FALSE(saveAndWait(*f));
  EXPECT_FALSE(f->busy());
  ASSERT_EQ(notifier->messages.size(), 1u);
  EXPECT_TRUE(notifier->messages[0].isError);
  EXPECT_EQ(f->property("name").toString().size(), 200);
  f->setProperty("name", "   ");
  EXPECT_FALSE(saveAndWait(*f));
  EXPECT_EQ(f->nameError(), "Enter an account name.");
}

class PlatformsPageTest : public PageTest {
 protected:
  void TearDown() override {
    vm.reset();
    PageTest::TearDown();
  }
  std::unique_ptr<PlatformsPageViewModel> vm;
};

// The sort order comes first, so -1 leads in spite of its name; the other two tie and go by name
// without regard to case, "alpha" before "Zed". The kind "crypto-exchange" has no label of its own
// and reads as Broker with the broker icon.
TEST_F(PlatformsPageTest, RowsCountArchivedAccountsSortByOrderThenNameAndLabelUnknownKindsAsBrokers) {
  PlatformSaveRequest z;
  z.name = "Zed";
  z.kind = "crypto-exchange";
  const auto zed = waitTask(platformRepo->save(z));
  PlatformSaveRequest a;
  a.name = "alpha";
  a.kind = "bank";
  a.website = "bank.example";
  a.isActive = false;
  const auto alpha = waitTask(platformRepo->save(a));
  PlatformSaveRequest first;
  first.name = "Last by name";
  first.sortOrder = -1;
  waitTask(platformRepo->save(first));
  for (const char* n : {"1", "2"}) {
    AccountCreateRequest r;
    r.name = n;
    r.currency = "USD";
    r.platformId = zed.id;
    auto acc = waitTask(accountRepo->create(r));
    // One of Zed's two accounts is archived, so a count that left out archived accounts would say
    // 1.
    if (std::string(n) == "2") waitTask(accountRepo->setArchived(acc, true));
  }
  vm = std::make_unique<PlatformsPageViewModel>(makeScope(), services);
  // Waits for the count as well as the rows, since three rows alone do not show that the accounts
  // have been counted.
  ASSERT_TRUE(pumpUntil([&] {
    return vm->rowsModel().rowCount() == 3 && vm->rowsModel().value(2, "subtitle").toString().contains("2 Accounts");
  }));
  const auto& m = vm->rowsModel();
  EXPECT_EQ(m.value(0, "name"), "Last by name");
  EXPECT_EQ(m.value(1, "name"), "alpha");
  // A count of zero is still shown, and inactivity is spelled out; Zed's subtitle below has no
  // matching word for being active.
  EXPECT_EQ(m.value(1, "subtitle"), "Bank · bank.example · 0 Accounts · Inactive");
  EXPECT_EQ(m.value(1, "kindIcon"), "account_balance");
  EXPECT_EQ(m.value(1, "toggleLabel"), "Activate");
  EXPECT_EQ(m.value(2, "subtitle"), "Broker · 2 Accounts");
  EXPECT_EQ(m.value(2, "kindIcon"), "candlestick_chart");

  // m refers to the live model, so the reload after the save shows through it without fetching it
  // again.
  vm->toggleActive(1);
  ASSERT_TRUE(pumpUntil([&] { return m.value(1, "active").toBool(); }));
  EXPECT_EQ(notifier->messages, (std::vector<Message>{{"Saved.", false}}));
  confirmer->answer = false;
  // Nothing is pumped before the checks, so the request has to be recorded within this call.
  vm->remove(1);
  EXPECT_EQ(confirmer->requests.at(0).title, "Delete platform?");
  EXPECT_EQ(confirmer->requests.at(0).confirmLabel, "Delete");
  EXPECT_EQ(notifier->messages.size(), 1u);
  EXPECT_EQ(text("SELECT count(*) FROM platform_records WHERE deleted_at IS NULL"), "3");
}

// Parsing trims and then wants a whole number that fits 64 bits; anything else becomes 0 instead
// of an error. " -3 " gives -3, while "1.5" and a number of twenty digits give 0.
TEST_F(PlatformsPageTest, TheFormSavesSortOrderZeroForNonIntegersAndRefusesABlankName) {
  for (const auto& [input, expected] : std::vector<std::pair<QString, std::int64_t>>{
           {"12", 12}, {" -3 ", -3}, {"abc", 0}, {"1.5", 0}, {"", 0}, {"99999999999999999999", 0}}) {
    EXPECT_EQ(PlatformFormViewModel::parseSortOrder(input), expected) << input.toStdString();
  }
  PlatformFormViewModel f(platformRepo, notifier, std::nullopt);
  // The name is still blank, so the save is refused within the call and the form is not left busy;
  // the same form is then completed and saved.
  f.save();
  EXPECT_EQ(f.nameError(), "Required");
  EXPECT_FALSE(f.busy());
  f.setProperty("name", "N");
  f.setProperty("sortOrder", "x1");
  // Index 2 is stored as "manual", as the row below shows, and the unreadable sort order "x1" is
  // stored as 0.
  f.setKindIndex(2);
  bool saved = false;
  QObject::connect(&f, &PlatformFormViewModel::finished, [&](bool ok) { saved = ok; });
  f.save();
  ASSERT_TRUE(pumpUntil([&] { return saved; }));
  EXPECT_EQ(text("SELECT name || '|' || kind || '|' || sort_order || '|' || is_active FROM platform_records"),
            "N|manual|0|1");
}

// The text is trimmed, one leading hash is dropped, and the rest is read as a hexadecimal number
// whose low 24 bits are the colour: FF334155 gives 334155. Longer input passes while it fits a
// signed 64-bit value, so 7FFFFFFFFFFFFFFF gives FFFFFF and 8000000000000000, one more, gives
// none. A second hash or an 0x prefix is refused, and so is text with no digits.
TEST(PortfolioColor, AcceptsSixHexDigitsWithOrWithoutAHashAndNothingElse) {
  struct Case {
    std::optional<QString> text;
    std::optional<QColor> color;
  } cases[] = {{QString("#334155"), QColor(0x33, 0x41, 0x55)},
               {QString(" 334155 "), QColor(0x33, 0x41, 0x55)},
               {QString("#FF334155"), QColor(0x33, 0x41, 0x55)},  // alpha byte dropped
               {QString("#zz0000"), std::nullopt},
               {QString(""), std::nullopt},
               {QString("  "), std::nullopt},
               {std::nullopt, std::nullopt},
               {QString("#"), std::nullopt},
               {QString("##334155"), std::nullopt},
               {QString("#0x334155"), std::nullopt},
               {QString("#7FFFFFFFFFFFFFFF"), QColor(0xFF, 0xFF, 0xFF)},
               {QString("#8000000000000000"), std::nullopt},  // beyond 64 bits
               {QString("#FFFFFFFFFFFFFFFFFFFF334155"), std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(portfolioColorOf(c.text), c.color) << c.text.value_or("<none>").toStdString();
  }
}

class PortfoliosPageTest : public PageTest {
 protected:
  void TearDown() override {
    vm.reset();
    PageTest::TearDown();
  }
  std::unique_ptr<PortfoliosPageViewModel> vm;
};

// Follows one list from the automatic default at row 0 to a second portfolio at row 1. The signal
// connections stay in place to the end, so each later save sets the same flags again.
TEST_F(PortfoliosPageTest, CreatesRenamesAndRefusesToDeleteTheDefault) {
  vm = std::make_unique<PortfoliosPageViewModel>(makeScope(), services);
  cindral::testing::checkModel(vm->rowsModel());
  const auto& m = vm->rowsModel();
  ASSERT_TRUE(pumpUntil([&] { return m.rowCount() == 1; }));  // the default, made on first look
  EXPECT_TRUE(m.value(0, "isDefault").toBool());
  // The portfolio made automatically reads in the user's language; saving it
  // unrenamed keeps its stored name.
  EXPECT_EQ(m.value(0, "name"), "Default portfolio");
  bool kept = false;
  QObject::connect(vm.get(), &PortfoliosPageViewModel::actionFinished, [&] { kept = true; });
  // The prompt offers the translated name, not the stored one. Saving it untouched must not write
  // the translation back, or the portfolio would lose the name it is recognised by.
  auto* unchanged = vm->rename(0);
  EXPECT_EQ(unchanged->property("name").toString(), "Default portfolio");
  unchanged->setProperty("description", "mine");
  unchanged->save();
  // The signal and the reloaded row are separate events, so both are awaited before the table is
  // read.
  ASSERT_TRUE(pumpUntil([&] { return kept && m.value(0, "description") == "mine"; }));
  EXPECT_EQ(text("SELECT name FROM portfolio_records WHERE is_default = 1"), "默认组合");

  // The same prompt is used for the refused save and the good one, which shows that a blank name
  // leaves it usable.
  auto* prompt = vm->create();
  prompt->setProperty("name", "  ");
  prompt->save();  // blank name: stays open, nothing written
  prompt->setProperty("name", " Growth ");
  prompt->setProperty("color", " 334155");
  bool done = false;
  QObject::connect(vm.get(), &PortfoliosPageViewModel::actionFinished, [&] { done = true; });
  prompt->save();
  ASSERT_TRUE(pumpUntil([&] { return done && m.rowCount() == 2; }));
  EXPECT_EQ(m.value(1, "name"), "Growth");
  EXPECT_EQ(m.value(1, "color"), "#334155");
  // The colour is stored trimmed and as typed, without a hash, and the model adds the hash when it
  // is read. A description left out is stored as NULL, which the coalesce makes visible and tells
  // apart from an empty string.
  EXPECT_EQ(text("SELECT coalesce(description, '<null>') || '|' || color FROM portfolio_records WHERE name = 'Growth'"),
            "<null>|334155");

  // The flag is still true from the creation; without the reset it would say nothing about whether
  // the rename had finished.
  done = false;
  auto* rename = vm->rename(1);
  rename->setProperty("description", " long term ");
  rename->save();
  ASSERT_TRUE(pumpUntil([&] { return done && m.value(1, "description") == "long term"; }));

  // The default is refused with an ordinary notice rather than an error, and both portfolios stay
  // undeleted.
  vm->remove(0);
  EXPECT_EQ(notifier->messages, (std::vector<Message>{{"Default portfolio cannot be deleted", false}}));
  EXPECT_EQ(text("SELECT count(*) FROM portfolio_records WHERE deleted_at IS NULL"), "2");
}

// The selector keeps its choice as an id in selectedPortfolioProvider and works out the index from
// the current labels. Index 0 stands for no selection, so portfolios start at 1.
TEST_F(PortfoliosPageTest, TheSelectorsFirstItemClearsAndADeletedSelectionShowsNoItem) {
  auto& s = makeScope();
  const auto growth = waitTask(portfolioRepo->create("Growth"));
  PortfolioSelectorViewModel selector(s);
  ASSERT_TRUE(pumpUntil([&] { return selector.labels().size() == 2; }));
  EXPECT_EQ(selector.labels().front(), "All portfolios");
  EXPECT_EQ(selector.currentIndex(), 0);
  selector.choose(1);
  EXPECT_EQ(s.read(selectedPortfolioProvider), growth.id);
  EXPECT_EQ(selector.currentIndex(), 1);
  selector.choose(0);
  EXPECT_FALSE(s.read(selectedPortfolioProvider));
  selector.choose(1);
  waitTask(portfolioRepo->remove(growth.id));
  ASSERT_TRUE(pumpUntil([&] { return selector.labels().size() == 1; }));
  // Deleting the portfolio does not clear the selection. The kept id matches no label, so the
  // index is -1; a 0 would wrongly show "All portfolios" while a selection is still set.
  EXPECT_EQ(s.read(selectedPortfolioProvider), growth.id);
  EXPECT_EQ(selector.currentIndex(), -1);
}

}  // namespace
}  // namespace cindral::accounts
