// The form, the pairing part, the charges editor and the exchange dialog
// over their view models and a real database file: what they show, what
// they refuse, and what a save writes.

#include <gtest/gtest.h>

#include <set>

#include "core/routing/route_matcher.h"
#include "core/database/database_providers.h"
#include "core/formatting/number_format.h"
#include "core/providers/providers.h"
#include "features/activities/ledger_fixture.h"
#include "features/activities/presentation/activity_charges_editor_view_model.h"
#include "features/activities/presentation/activity_form_view_model.h"
#include "features/activities/presentation/activity_pages.h"
#include "features/activities/presentation/same_account_fx_view_model.h"
#include "features/assets/data/asset_repository.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/model_check.h"

namespace cindral::activities {
namespace {

using db::testing::pumpUntil;
using ledger::testing::waitTask;

// The tests drive view models through their setters, pump the event loop until an asynchronous
// read or save has settled, and then check the view model or read the written rows back by SQL.
// Rows that must exist beforehand go straight through the repository, so a form opened by id meets
// data it did not write itself. Accounts and assets are made anew for each fixture test. The clock
// is fixed here so that the default day, the partner window and the FX time stamp have known
// values.
const QDateTime kNow(QDate(2024, 3, 10), QTime(15, 30));

// Builds an asset in memory only, for tests that need a list entry and no stored row. The symbol
// is copied rather than moved because the name is built from it afterwards.
db::AssetRecord assetRow(std::string id, std::string symbol) {
  db::AssetRecord a;
  a.id = std::move(id);
  a.symbol = symbol;
  a.name = symbol + " Inc";
  a.quoteCurrency = "USD";
  return a;
}

// Holds what the form tests share. Every view model made by form() reports into the same result
// and lastMessage, so these describe the latest signal from any of them, and saveAndWait() clears
// both before each save.
class ActivityFormTest : public ledger::testing::LedgerTest {
 protected:
  // The base set-up goes first because the accounts and assets are stored through members
  // inherited from it. English is installed because the tests compare labels and messages word for
  // word.
  void SetUp() override {
    LedgerTest::SetUp();
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    usd = makeAccount("Broker", "USD");
    cny = makeAccount("Bank", "CNY");
    aapl = storedAsset("AAPL");
    msft = storedAsset("MSFT");
  }

  // Returns a form whose load has settled, which may mean "form" or "notFound", so the caller
  // still has to check the page state. The signals are connected before any data goes in, so that
  // none is missed. The lists are fixed: account index 0 is usd and 1 is cny; asset index 0 is the
  // "Select asset" entry, 1 is aapl and 2 is msft.
  std::unique_ptr<ActivityFormViewModel> form(std::optional<std::string> id = std::nullopt, bool advanced = false,
                                              bool extra = false) {
    ActivityFormViewModel::Deps deps;
    deps.repository = activityRepo;
    deps.now = [] { return kNow; };
    auto vm = std::make_unique<ActivityFormViewModel>(std::move(deps), std::move(id));
    QObject::connect(vm.get(), &ActivityFormViewModel::message, [this](const QString& text, bool error) {
      lastMessage = text;
      lastWasError = error;
    });
    QObject::connect(vm.get(), &ActivityFormViewModel::finished, [this](int r) { result = r; });
    vm->setFeatures(advanced, extra);
    vm->setAssets({aapl, msft});
    vm->setAccounts({usd, cny});
    EXPECT_TRUE(pumpUntil([&] { return vm->pageState() != "loadingActivity"; }));
    return vm;
  }

  // True only if the form finished with the saved code. A refusal by save() returns at once;
  // otherwise the wait ends on the finished signal or when the form is no longer busy, so a save
  // that fails with a message alone does not hang the test.
  bool saveAndWait(ActivityFormViewModel& vm) {
    // Without this reset, the result of an earlier save in the same test would end the wait at
    // once and count as success.
    result.reset();
    lastMessage.clear();
    if (!vm.save()) return false;
    EXPECT_TRUE(pumpUntil([&] { return result.has_value() || !vm.busy(); }));
    return result == static_cast<int>(ActivityFormResult::saved);
  }

  // Stores an activity past the form and its checks, and returns its id.
  std::string saveActivity(ActivitySaveRequest r) { return waitTask(activityRepo->save(std::move(r))); }

  // The currency is USD whichever account is given, so a leg in the cny account holds USD too.
  // Tests that care about the currency set it themselves.
  ActivitySaveRequest leg(const std::string& account, ActivityType type, const char* amount, QDateTime at,
                          std::string status = "posted") {
    ActivitySaveRequest r;
    r.accountId = account;
    r.activityDate = db::UnixTime(at.toSecsSinceEpoch());
    r.amount = Decimal::parse(amount);
    r.currency = "USD";
    r.type = type;
    r.status = std::move(status);
    return r;
  }

  // Stores the asset in the database, unlike assetRow(), so that the route factory test can read
  // it back through the providers.
  db::AssetRecord storedAsset(const char* symbol) {
    assets::AssetRepository repo(db, std::nullopt, outbox);
    assets::AssetFindOrCreateRequest r;
    r.name = std::string(symbol) + " Inc";
    r.symbol = symbol;
    r.quoteCurrency = "USD";
    return waitTask(repo.findOrCreate(std::move(r)));
  }

  // Counts activity rows only, since the set-up passes the same outbox to the asset repository and
  // its rows must not disturb the count.
  int activityOutboxCount() {
    int n = 0;
    for (const auto& row : outboxRows()) n += row.entity == "activity";
    return n;
  }

  db::AccountRecord usd, cny;
  db::AssetRecord aapl, msft;
  // The code carried by the finished signal; empty means that no form has finished since the last
  // reset.
  std::optional<int> result;
  QString lastMessage;
  bool lastWasError = false;
};

// The day comes from the injected clock, the account is the first in the list, and the currency is
// that account's.
TEST_F(ActivityFormTest, NewActivityStartsAsBuyTodayInTheFirstAccount) {
  auto vm = form();
  EXPECT_EQ(vm->pageState(), "form");
  EXPECT_EQ(vm->type(), ActivityType::buy);
  EXPECT_EQ(vm->accountId(), usd.id);
  EXPECT_EQ(vm->day(), QDate(2024, 3, 10));
  EXPECT_EQ(vm->status(), "posted");
  EXPECT_EQ(vm->currency(), "USD");
  EXPECT_EQ(vm->title(), "Add transaction");
  EXPECT_FALSE(vm->pair().visible());
}

TEST_F(ActivityFormTest, PageStatesBeforeTheForm) {
  ActivityFormViewModel::Deps deps;
  deps.repository = activityRepo;
  ActivityFormViewModel vm(deps, std::nullopt);
  EXPECT_EQ(vm.pageState(), "loadingAccounts");
  // The failure is not final: the next setAccounts() replaces it, here with an empty list, which
  // has a state of its own.
  vm.setAccountsFailed();
  EXPECT_EQ(vm.pageState(), "accountsError");
  vm.setAccounts({});
  EXPECT_EQ(vm.pageState(), "noAccounts");

  auto missing = form("no-such-id");
  EXPECT_EQ(missing->pageState(), "notFound");
}

TEST_F(ActivityFormTest, AFailingReadShowsTheErrorInsteadOfLoadingForEver) {
  // With the table gone the read itself fails, as opposed to finding no row. Both must leave the
  // loading state, and both end in "notFound".
  exec("DROP TABLE activity_records");
  auto vm = form("any");
  EXPECT_EQ(vm->pageState(), "notFound");
}

TEST_F(ActivityFormTest, ComputedAmountUntilTheUserTypesOne) {
  auto vm = form(std::nullopt, true);
  vm->setQuantity("10");
  vm->setUnitPrice("2.5");
  vm->setFee("1");
  vm->setTax("0.5");
  // 10 × 2.5 + 1 + 0.5 = 26.5 for a buy. A sell takes the fee and tax off instead: 25 - 1.5 =
  // 23.5.
  EXPECT_EQ(vm->amount(), "26.5");
  vm->selectType(ActivityType::sell);
  EXPECT_EQ(vm->amount(), "23.5");
  // A typed amount wins over the derived one, so the new quantity below leaves it alone until the
  // type changes.
  vm->setAmount("20");
  vm->setQuantity("11");
  EXPECT_EQ(vm->amount(), "20");
  EXPECT_TRUE(vm->amountEdited());
  // Changing the type discards the typed amount and derives it afresh from the current inputs.
  vm->selectType(ActivityType::buy);
  EXPECT_FALSE(vm->amountEdited());
  EXPECT_EQ(vm->amount(), "29"); // 11 × 2.5 + 1 + 0.5
}

// A saved trade whose amount the form derived follows a new price; one whose
// amount the user typed keeps it and says that it no longer matches.
TEST_F(ActivityFormTest, AnEditedTradeFollowsItsPriceWhereTheFormDerivedItsAmount) {
  // Stores the same buy of 50 at 100 with a fee of 5 each time; only the stored amount differs.
  auto trade = [&](const char* amount) {
    ActivitySaveRequest r = leg(usd.id, ActivityType::buy, amount, kNow);
    r.assetId = aapl.id;
    r.quantity = Decimal(50);
    r.unitPrice = Decimal(100);
    r.fee = Decimal(5);
    return saveActivity(std::move(r));
  };
  // One stored amount, whether the form should treat it as derived, and what it should read once
  // the price drops from 100 to 90: 50 × 90 + 5 = 4505.
  struct Case {
    const char* stored;
    bool follows;
    const char* afterPrice;
  };
  const Case cases[] = {
      {"5005", true, "4505"},    // 50 × 100 + 5, as the form derives it
      {"-5005", true, "-4505"},  // the same with the sign turned, as some imports store a buy
      {"5000", false, "5000"},   // typed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    auto vm = form(trade(c.stored));
    // Nothing stored tells who made the amount. The test expects the form to work it out on
    // loading: an amount equal to the derived 5005 in either sign follows the price, any other
    // counts as typed.
    EXPECT_EQ(vm->amountEdited(), !c.follows);
    EXPECT_EQ(vm->amountNote(), c.follows ? QString() : QStringLiteral("Does not match quantity × price and fees (5005)"));
    vm->setUnitPrice("90");
    EXPECT_EQ(vm->amount(), c.afterPrice);
    EXPECT_EQ(vm->amountNote(), c.follows ? QString() : QStringLiteral("Does not match quantity × price and fees (4505)"));
    // The saved amount must keep the sign it was stored with, so -5005 goes out as -4505 and not
    // as 4505.
    if (c.follows) {
      ASSERT_TRUE(saveAndWait(*vm));
      EXPECT_EQ(vm->saveRequest().amount, Decimal::parse(c.afterPrice));
    }
  }
  // A typed amount that matches again says nothing.
  auto typed = form(trade("5000"));
  // At this point 4505 differs from the derived 5005. The price of 90 brings the derived amount to
  // 4505 as well, and the note goes away although the amount was typed.
  typed->setAmount("4505");
  typed->setUnitPrice("90");
  EXPECT_EQ(typed->amountNote(), "");
}

TEST_F(ActivityFormTest, TypeChangeDropsAnUnsupportedAssetAndSubtype) {
  // Both feature flags are on, since the test picks a subtype as well as an asset.
  auto vm = form(std::nullopt, true, true);
  vm->selectAsset(1);
  vm->selectSubtype(1);
  EXPECT_EQ(vm->assetId(), aapl.id);
  EXPECT_EQ(vm->subtype(), ActivitySubtype::positionOpen);
  // A sell takes both the asset and positionOpen, so the change keeps them; a deposit takes
  // neither and clears both.
  vm->selectType(ActivityType::sell);
  EXPECT_EQ(vm->assetId(), aapl.id);
  EXPECT_EQ(vm->subtype(), ActivitySubtype::positionOpen);
  vm->selectType(ActivityType::deposit);
  EXPECT_EQ(vm->assetId(), std::nullopt);
  EXPECT_EQ(vm->subtype(), std::nullopt);
}

TEST_F(ActivityFormTest, EditedDividendWithoutExtraTypesAppendsDividend) {
  // Dividend is not among the types listed without the extra flag. The stored type is added at the
  // end of the list, at index 5, so that editing does not force another type on the activity.
  auto r = leg(usd.id, ActivityType::dividend, "5", kNow);
  const std::string id = saveActivity(r);
  auto vm = form(id);
  EXPECT_EQ(vm->typeLabels(), (QStringList{"Buy", "Sell", "Deposit", "Withdrawal", "Split", "Dividend"}));
  EXPECT_EQ(vm->typeIndex(), 5);
  EXPECT_EQ(vm->title(), "Edit transaction");
  EXPECT_FALSE(vm->saveRequest().isExternal.has_value());
}

TEST_F(ActivityFormTest, ChecksRefuseWhatCannotBeSaved) {
  auto vm = form();
  // Buy without an asset.
  vm->setQuantity("10");
  vm->setUnitPrice("2.5");
  // A new form starts as a buy, which needs an asset. The refusal comes straight from save(), so
  // there is nothing to wait for.
  EXPECT_FALSE(vm->save());
  EXPECT_EQ(vm->fieldError(ActivityFormViewModel::Field::asset), FieldError::assetRequired);
  vm->selectAsset(1);
  // A fee of 0 is refused; an empty one passes.
  vm->setFee("0");
  EXPECT_FALSE(vm->save());
  EXPECT_EQ(vm->fieldError(ActivityFormViewModel::Field::fee), FieldError::invalidNumber);
  EXPECT_EQ(vm->feeErrorText(), "Enter a valid number.");
  // Each save judges all fields anew: the fee error from the last attempt goes away while the
  // quantity gets one.
  vm->setQuantity("");
  vm->setFee("");
  EXPECT_FALSE(vm->save());
  EXPECT_EQ(vm->fieldError(ActivityFormViewModel::Field::quantity), FieldError::required);
  EXPECT_EQ(vm->fieldError(ActivityFormViewModel::Field::fee), FieldError::none);
  EXPECT_EQ(activityOutboxCount(), 0);

  // A negative deposit passes; thousands commas are read without them.
  vm->selectType(ActivityType::deposit);
  // The comma is dropped before parsing, giving -1250.5. The quantity is still blank, which a
  // deposit allows and a buy did not.
  vm->setAmount("-1,250.5");
  ASSERT_TRUE(saveAndWait(*vm));
  EXPECT_EQ(text("SELECT amount FROM activity_records WHERE type = 'deposit'"), "-1250.5");
}

TEST_F(ActivityFormTest, SplitFactorAndRatio) {
  auto vm = form();
  vm->selectType(ActivityType::split);
  vm->selectAsset(1);
  vm->selectSplitMode(1);
  // A factor of 1 would change nothing, so it is refused like a malformed number.
  vm->setSplitFactor("1");
  EXPECT_FALSE(vm->save());
  EXPECT_EQ(vm->fieldError(ActivityFormViewModel::Field::splitFactor), FieldError::invalidNumber);
  vm->setSplitFactor("10");
  // In mode 1 the factor is the divisor: 10 is stored as the ratio 1/10 = 0.1. Opening the saved
  // split turns 0.1 back into mode 1 with factor 10.
  EXPECT_EQ(vm->saveRequest().splitRatio->toString(), "0.1");
  EXPECT_EQ(vm->saveRequest().amount, std::nullopt);
  ASSERT_TRUE(saveAndWait(*vm)) << lastMessage.toStdString();
  const std::string id = text("SELECT id FROM activity_records WHERE type = 'split'");

  auto edit = form(id);
  EXPECT_EQ(edit->splitModeIndex(), 1);
  EXPECT_EQ(edit->splitFactor(), "10");

  auto r = leg(usd.id, ActivityType::split, "0", kNow);
  // leg() always sets an amount, while the form sends none for a split, so it is taken out here to
  // match.
  r.amount.reset();
  r.assetId = aapl.id;
  // One third cut to twelve places. Its inverse is slightly over 3, and the form must show a plain
  // 3 rather than the long remainder.
  r.splitRatio = Decimal::parse("0.333333333333");
  auto third = form(saveActivity(r));
  EXPECT_EQ(third->splitFactor(), "3");
  r.id.reset();
  // A ratio of 1 gives no usable factor, so the form falls back to mode 0 with the field blank.
  r.splitRatio = Decimal(1);
  auto one = form(saveActivity(r));
  EXPECT_EQ(one->splitModeIndex(), 0);
  EXPECT_EQ(one->splitFactor(), "");
}

TEST_F(ActivityFormTest, ChargesCheckCountsHiddenFieldsToo) {
  auto vm = form(std::nullopt, true);
  vm->selectType(ActivityType::deposit);
  vm->setAmount("100");
  vm->setFee("3");
  // The fee line matches the fee of 3, but the tax line of 1 stands against an empty tax input, so
  // the totals differ.
  vm->setChargeLines({{"fee", "commission", Decimal(3)}, {"tax", "stamp", Decimal(1)}});
  EXPECT_FALSE(saveAndWait(*vm));
  EXPECT_EQ(lastMessage, "Charge lines must add up to the fee and tax totals.");
  EXPECT_TRUE(lastWasError);
  // Without advanced fields the tax input is hidden, and still counted.
  vm->setFeatures(false, false);
  EXPECT_FALSE(vm->taxVisible());
  EXPECT_FALSE(saveAndWait(*vm));
  // The setter works while the input is hidden. With the tax at 1 both totals agree and the save
  // goes through.
  vm->setTax("1");
  ASSERT_TRUE(saveAndWait(*vm));
  EXPECT_EQ(text("SELECT tax FROM activity_records"), "1");
  // The charge lines are kept inside the metadata JSON, while the fee and tax columns hold the
  // totals.
  EXPECT_NE(text("SELECT metadata_json FROM activity_records").find("stamp"), std::string::npos);
}

TEST_F(ActivityFormTest, SaveMappingKeepsHiddenValuesAndSendsExternalOnlyForTransfers) {
  auto r = leg(usd.id, ActivityType::deposit, "100", kNow);
  // A deposit shows neither the quantity nor, without advanced fields, the tax. The request must
  // still carry both, or opening and saving would wipe stored values the user never saw.
  r.quantity = Decimal(7);
  r.tax = Decimal::parse("0.5");
  r.currency = "";
  const std::string id = saveActivity(r);
  auto vm = form(id);
  EXPECT_FALSE(vm->quantityVisible());
  EXPECT_FALSE(vm->taxVisible());
  const ActivitySaveRequest req = vm->saveRequest();
  EXPECT_EQ(req.quantity, Decimal(7));
  EXPECT_EQ(req.tax, Decimal::parse("0.5"));
  EXPECT_EQ(req.currency, "USD");  // the account's when the stored one is blank
  EXPECT_FALSE(req.isExternal.has_value());
  EXPECT_EQ(req.isUserModified, true);
  vm->selectType(ActivityType::transferIn);
  // For a transfer the flag is sent even when false; for other types it is left unset, which is a
  // different thing.
  EXPECT_EQ(vm->saveRequest().isExternal, false);
  vm->setExternal(true);
  EXPECT_EQ(vm->saveRequest().isExternal, true);
}

TEST_F(ActivityFormTest, AccountChangeAndBackRestoresCurrencyAndRate) {
  auto r = leg(usd.id, ActivityType::deposit, "100", kNow);
  r.currency = "EUR";
  r.fxRate = Decimal::parse("1.1");
  auto vm = form(saveActivity(r));
  EXPECT_EQ(vm->currency(), "EUR");
  // Another account brings its own currency and drops the rate, which belonged to the old pair of
  // currencies. Going back to the stored account restores the stored EUR and 1.1.
  vm->selectAccount(1);
  EXPECT_EQ(vm->currency(), "CNY");
  EXPECT_EQ(vm->fxRate(), std::nullopt);
  vm->selectAccount(0);
  EXPECT_EQ(vm->currency(), "EUR");
  EXPECT_EQ(vm->fxRate(), Decimal::parse("1.1"));
}

TEST_F(ActivityFormTest, ClearedSettlementOverrideAndRateStayCleared) {
  auto r = leg(usd.id, ActivityType::deposit, "100", kNow);
  r.settlementDate = db::UnixTime(kNow.addDays(2).toSecsSinceEpoch());
  r.activityTypeOverride = "interest";
  r.fxRate = Decimal::parse("1.1");
  const std::string id = saveActivity(r);
  auto vm = form(id, true);
  EXPECT_TRUE(vm->hasSettlement());
  EXPECT_EQ(vm->settlementText(), "2024-03-12");
  EXPECT_EQ(vm->overrideIndex(), 4);
  vm->clearSettlement();
  // Index 0 means no override, just as index 4 stood for the stored "interest".
  vm->selectOverride(0);
  // Moving to the CNY account drops the rate. The save has to write the three emptied values as
  // nulls; leaving them out of the update would keep the old ones.
  vm->selectAccount(1);
  ASSERT_TRUE(saveAndWait(*vm));
  const db::ActivityRecord saved = activity(id);
  EXPECT_EQ(saved.settlementDate, std::nullopt);
  EXPECT_EQ(saved.activityTypeOverride, std::nullopt);
  EXPECT_EQ(saved.fxRate, std::nullopt);
  EXPECT_EQ(saved.accountId, cny.id);
  EXPECT_EQ(saved.currency, "CNY");
}

TEST_F(ActivityFormTest, AnUnlistedAccountIsKeptAndShownAsUnknown) {
  // Stored in the database but left out of the list that form() hands over, so the form knows its
  // id and nothing else about it.
  auto other = makeAccount("Closed", "HKD");
  auto r = leg(other.id, ActivityType::deposit, "100", kNow);
  r.currency = "";
  const std::string id = saveActivity(r);
  auto vm = form(id);  // lists usd and cny only
  // The form adds one entry after the two listed accounts, so the activity keeps its account
  // instead of moving silently to the first one.
  EXPECT_EQ(vm->accountLabels().last(), "Unknown account");
  EXPECT_EQ(vm->accountIndex(), 2);
  EXPECT_EQ(vm->currency(), "USD");  // the blank stored currency still falls back
  ASSERT_TRUE(saveAndWait(*vm));
  EXPECT_EQ(activity(id).accountId, other.id);
  vm->selectAccount(1);
  EXPECT_EQ(vm->accountId(), cny.id);
  // The extra entry stays in the list after another account was picked, so the choice can be
  // undone.
  vm->selectAccount(2);
  EXPECT_EQ(vm->accountId(), other.id);
}

TEST_F(ActivityFormTest, DeleteRemovesTheActivity) {
  const std::string id = saveActivity(leg(usd.id, ActivityType::deposit, "100", kNow));
  auto vm = form(id);
  vm->deleteActivity();
  ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, static_cast<int>(ActivityFormResult::deleted));
  // Deletion only marks the row: it stays in the table with deleted_at set.
  EXPECT_EQ(text("SELECT deleted_at IS NOT NULL FROM activity_records WHERE id = '" + id + "'"), "1");
}

TEST_F(ActivityFormTest, NewAssetGoesThroughTheOpenerWithTheAccountCurrency) {
  // Built by hand because form() supplies no opener.
  ActivityFormViewModel::Deps deps;
  deps.repository = activityRepo;
  QString asked;
  // The currency is taken by value so that the coroutine owns its copy. The captured reference is
  // reached through the lambda object, which therefore has to outlive the running coroutine.
  deps.openAssetForm = [&asked](QString currency) -> QCoro::Task<std::optional<std::string>> {
    asked = currency;
    co_return std::string("a2");
  };
  ActivityFormViewModel vm(deps, std::nullopt);
  vm.setAssets({assetRow("a1", "AAPL"), assetRow("a2", "MSFT")});
  vm.setAccounts({cny});
  vm.createAsset();
  ASSERT_TRUE(pumpUntil([&] { return vm.assetId().has_value(); }));
  EXPECT_EQ(asked, "CNY");
  // "a2" is the second asset, and index 0 is the empty choice, so the index is 2.
  EXPECT_EQ(vm.assetIndex(), 2);

  // Without an opener the QML hook is asked.
  ActivityFormViewModel bare({activityRepo, {}, {}}, std::nullopt);
  QString requested;
  QObject::connect(&bare, &ActivityFormViewModel::assetFormRequested, [&](const QString& c) { requested = c; });
  bare.setAccounts({usd});
  bare.createAsset();
  EXPECT_EQ(requested, "USD");
  // This form was never given any assets, so the id is accepted before the list contains it.
  bare.useCreatedAsset("a1");
  EXPECT_EQ(bare.assetId(), "a1");
}

TEST_F(ActivityFormTest, TheRouteFactoryFeedsTheFormFromItsProviders) {
  const std::string id = saveActivity(leg(usd.id, ActivityType::deposit, "100", kNow));
  // Only the database is overridden; the accounts, the assets and the activity must reach the form
  // through the real providers on top of it.
  ProviderContainer scope{{db::appDatabaseProvider.overrideWithValue(db)}};
  router::RouteMatch edit;
  edit.pathParams[QStringLiteral("id")] = QString::fromStdString(id);
  // The factory hands over ownership. The scope is declared earlier, so it outlives the view model
  // made from it.
  std::unique_ptr<QObject> object(makeActivityFormViewModel(scope, edit));
  auto* vm = qobject_cast<ActivityFormViewModel*>(object.get());
  ASSERT_TRUE(vm);
  // The assets can arrive after the form state is reached, so the wait covers both.
  ASSERT_TRUE(pumpUntil([&] { return vm->pageState() == "form" && vm->assets().size() == 2; }));
  EXPECT_TRUE(vm->editing());
  EXPECT_EQ(vm->accounts().size(), 2u);
  EXPECT_EQ(vm->amount(), "100");
  EXPECT_FALSE(vm->advanced());

  // A route match without an id parameter opens an empty form for a new activity.
  std::unique_ptr<QObject> fresh(makeActivityFormViewModel(scope, router::RouteMatch{}));
  auto* added = qobject_cast<ActivityFormViewModel*>(fresh.get());
  ASSERT_TRUE(pumpUntil([&] { return added->pageState() == "form"; }));
  EXPECT_FALSE(added->editing());
}

// ---------------------------------------------------------------- charges

TEST(ActivityChargesEditor, StrictAmountsBlankLabelsAndStableRows) {
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  ActivityChargesEditorViewModel empty({});
  cindral::testing::checkModel(&empty);
  EXPECT_TRUE(empty.empty());
  // Saving no rows is valid and gives an empty list, whereas a result that is not set means that
  // nothing was saved.
  ASSERT_TRUE(empty.save());
  EXPECT_TRUE(empty.result()->empty());

  ActivityChargesEditorViewModel vm({{"fee", "commission", Decimal::parse("1.5")}});
  cindral::testing::checkModel(&vm);
  EXPECT_EQ(vm.amount(0), "1.5");
  vm.addRow();
  vm.setLabel(1, "stamp");
  // The comma is refused here, whereas the amount field of the form reads past it.
  vm.setAmount(1, "1,5");
  EXPECT_FALSE(vm.save());
  vm.setAmount(1, "-1");
  EXPECT_FALSE(vm.save());
  // A zero with blanks around it is a valid amount, so the refusal below can only come from the
  // blank label.
  vm.setAmount(1, " 0 ");
  vm.setLabel(1, "   ");
  EXPECT_FALSE(vm.save());
  EXPECT_FALSE(vm.result().has_value());
  vm.setLabel(1, " stamp ");
  // Category index 1 is tax. The saved line shows that the label was trimmed too.
  vm.setCategory(1, 1);
  ASSERT_TRUE(vm.save());
  ASSERT_EQ(vm.result()->size(), 2u);
  EXPECT_EQ((*vm.result())[1], (ActivityChargeLine{"tax", "stamp", Decimal(0)}));
  // Only tax lines count towards this total: the 1.5 belongs to the fee line.
  EXPECT_EQ(ActivityChargeLine::taxTotal(*vm.result()), Decimal(0));

  ActivityChargesEditorViewModel three({});
  cindral::testing::checkModel(&three);
  for (int i = 0; i < 3; ++i) {
    three.addRow();
    three.setLabel(i, QStringLiteral("line %1").arg(i));
  }
  // Removing the middle row moves the last one from index 2 to 1. Its id must move with it, so
  // that the view keeps each row tied to its own inputs.
  const int firstId = three.rowId(0), lastId = three.rowId(2);
  three.removeRow(1);
  ASSERT_EQ(three.count(), 2);
  EXPECT_EQ(three.label(0), "line 0");
  EXPECT_EQ(three.label(1), "line 2");
  EXPECT_EQ(three.rowId(0), firstId);
  EXPECT_EQ(three.rowId(1), lastId);
}

// ---------------------------------------------------------------- pairing

TEST_F(ActivityFormTest, CandidatesComeFromTheDatabase) {
  // The form stands on 10 March. The 3rd and the 17th are the outermost days kept, and the window
  // goes by calendar day: 23:59 on the 17th is in, midnight one minute later is out. The amounts 1
  // to 5 serve only to tell the legs apart.
  auto day = [](int d, int h = 0, int m = 0) { return QDateTime(QDate(2024, 3, d), QTime(h, m)); };
  saveActivity(leg(cny.id, ActivityType::transferOut, "1", day(3)));
  saveActivity(leg(cny.id, ActivityType::transferOut, "2", day(17, 23, 59)));
  saveActivity(leg(cny.id, ActivityType::transferOut, "3", day(2)));
  saveActivity(leg(cny.id, ActivityType::transferOut, "4", day(18)));
  // On the very day of the form, so only its pending status can keep it out.
  saveActivity(leg(cny.id, ActivityType::transferOut, "5", day(10), "pending"));
  auto vm = form(std::nullopt, false, true);
  vm->selectType(ActivityType::transferIn);
  ASSERT_TRUE(vm->pair().visible());
  bool ready = false;
  // Connected before the selection is opened, so that the signal cannot slip by before anyone
  // listens.
  QObject::connect(&vm->pair(), &ActivityPairViewModel::selectionReady, [&] { ready = true; });
  vm->pair().openSelection();
  ASSERT_TRUE(pumpUntil([&] { return ready; }));
  // Both lie 7 whole days away: by id.
  const auto& kept = vm->pair().candidates();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_LT(kept[0].id, kept[1].id);
  // Compared as a set because the order by id need not follow the order of saving.
  std::set<std::string> amounts{kept[0].amount->toString(), kept[1].amount->toString()};
  EXPECT_EQ(amounts, (std::set<std::string>{"1", "2"}));
  EXPECT_EQ(vm->pair().candidateItems().size(), 2);
}

TEST_F(ActivityFormTest, PickingAnUngroupedPartnerRelinksUnderTheStoredGroup) {
  const std::string a = saveActivity(leg(usd.id, ActivityType::transferIn, "10", kNow));
  const std::string b = saveActivity(leg(cny.id, ActivityType::transferOut, "10", kNow));
  const std::string c = saveActivity(leg(cny.id, ActivityType::transferOut, "10", kNow));
  // Gives a and b a known group name, so the test can see whether relinking keeps it.
  waitTask(activityRepo->linkPair(a, b, std::string("G")));
  auto vm = form(a, false, true);
  // The stored partner may arrive after the form has loaded, so it needs a wait of its own.
  ASSERT_TRUE(pumpUntil([&] { return vm->pair().hasPair(); }));
  EXPECT_EQ(vm->pair().pairRecord()->id, b);
  EXPECT_TRUE(vm->pair().subtitle().startsWith("transfer_out · 2024-03-10 · 10"));
  bool ready = false;
  QObject::connect(&vm->pair(), &ActivityPairViewModel::selectionReady, [&] { ready = true; });
  vm->pair().openSelection();
  ASSERT_TRUE(pumpUntil([&] { return ready; }));
  int indexOfC = -1;
  // The candidates are looked up by id, since their order is not known in advance. The check after
  // the loop keeps -1 from reaching choose().
  for (std::size_t i = 0; i < vm->pair().candidates().size(); ++i) {
    if (vm->pair().candidates()[i].id == c) indexOfC = static_cast<int>(i);
  }
  ASSERT_GE(indexOfC, 0);
  // Choosing only remembers the partner; the database changes with the form's save. Then a keeps
  // "G", c joins it, and the former partner b is released.
  vm->pair().choose(indexOfC);
  EXPECT_EQ(text("SELECT source_group_id FROM activity_records WHERE id = '" + c + "'"), "<null>");  // nothing yet
  ASSERT_TRUE(saveAndWait(*vm));
  EXPECT_EQ(activity(a).sourceGroupId, "G");
  EXPECT_EQ(activity(c).sourceGroupId, "G");
  EXPECT_EQ(activity(b).sourceGroupId, std::nullopt);
}

TEST_F(ActivityFormTest, UnlinkThenSaveClearsBothLegs) {
  const std::string a = saveActivity(leg(usd.id, ActivityType::transferIn, "10", kNow));
  const std::string b = saveActivity(leg(cny.id, ActivityType::transferOut, "10", kNow));
  waitTask(activityRepo->linkPair(a, b));
  auto vm = form(a, false, true);
  ASSERT_TRUE(pumpUntil([&] { return vm->pair().hasPair(); }));
  // Only sets a flag and hides the pair. The stored group is still there until the save clears it
  // on both legs.
  vm->pair().unlink();
  EXPECT_TRUE(vm->pair().unlinkFlag());
  EXPECT_FALSE(vm->pair().hasPair());
  EXPECT_TRUE(activity(a).sourceGroupId.has_value());
  ASSERT_TRUE(saveAndWait(*vm));
  EXPECT_EQ(activity(a).sourceGroupId, std::nullopt);
  EXPECT_EQ(activity(b).sourceGroupId, std::nullopt);
}

TEST_F(ActivityFormTest, CounterpartDraftNeedsAnAmountOrAQuantity) {
  auto vm = form(std::nullopt, false, true);
  vm->selectType(ActivityType::transferIn);
  // An amount of 0 does not satisfy the dialog by itself; the quantity of 5 does. Both are copied
  // into the dialog, and the type is turned round.
  vm->setAmount("0");
  vm->setQuantity("5");
  CounterpartDialogViewModel* dialog = vm->pair().createCounterpart();
  EXPECT_EQ(dialog->type(), ActivityType::transferOut);
  EXPECT_EQ(dialog->amount(), "0");
  EXPECT_EQ(dialog->quantity(), "5");
  EXPECT_EQ(dialog->accountIndex(), 0);
  // Moves the leg to the other account, whose currency then shows in the amount label.
  dialog->selectAccount(1);
  EXPECT_EQ(dialog->amountLabel(), "Amount · CNY");
  ASSERT_TRUE(dialog->save());
  ASSERT_TRUE(vm->pair().hasDraft());
  EXPECT_EQ(vm->pair().draft()->accountId, cny.id);
  EXPECT_EQ(vm->pair().draft()->type, ActivityType::transferOut);

  CounterpartDialogViewModel* none = vm->pair().createCounterpart();
  // The amount is still the 0 copied from the form, so without a quantity, or with a quantity of
  // 0, the leg would move nothing. An amount of 3 alone is enough.
  none->setQuantity("");
  EXPECT_FALSE(none->save());
  none->setQuantity("0");
  EXPECT_FALSE(none->save());
  none->setAmount("3");
  EXPECT_TRUE(none->save());
  EXPECT_EQ(activityOutboxCount(), 0);  // nothing written before the form's save
}

TEST_F(ActivityFormTest, ConversionCounterpartIsAnAdjustmentWithAnotherAsset) {
  auto vm = form(std::nullopt, true, true);
  vm->selectType(ActivityType::adjustment);
  vm->selectSubtype(4);  // conversionOut
  ASSERT_EQ(vm->subtype(), ActivitySubtype::conversionOut);
  vm->selectAssetId(aapl.id);
  ASSERT_TRUE(vm->pair().visible());
  vm->setQuantity("5");
  // A transfer's counterpart changes its type. Here the type stays adjustment and the subtype is
  // turned round, from conversionOut to conversionIn.
  CounterpartDialogViewModel* dialog = vm->pair().createCounterpart();
  EXPECT_EQ(dialog->type(), ActivityType::adjustment);
  EXPECT_EQ(dialog->subtype(), ActivitySubtype::conversionIn);
  EXPECT_TRUE(dialog->assetVisible());
  // The asset of the form is left out, since a conversion needs a different one on the other side.
  // Index 1 is therefore msft here, although it is aapl in the form.
  EXPECT_EQ(dialog->assetLabels(), (QStringList{"Select asset", "MSFT · MSFT Inc"}));
  EXPECT_FALSE(dialog->save());
  EXPECT_EQ(dialog->assetError(), "Select an asset.");
  dialog->selectAsset(1);
  ASSERT_TRUE(dialog->save());
  EXPECT_EQ(vm->pair().draft()->assetId, msft.id);
  EXPECT_TRUE(isAllowedFor(*vm->pair().draft()->subtype, vm->pair().draft()->type));
}

// ------------------------------------------------------------ end to end

TEST_F(ActivityFormTest, RecordABuyThroughTheForm) {
  auto vm = form();
  vm->selectAsset(1);
  vm->setQuantity("10");
  vm->setUnitPrice("2.5");
  vm->setFee("1");
  EXPECT_EQ(vm->amount(), "26");
  // Cleared after the set-up, so that the single row expected below can only come from this save.
  clearOutbox();
  const std::int64_t before = markerVersion(usd.id);
  ASSERT_TRUE(saveAndWait(*vm));
  // In SQL a null makes the whole joined string null, so one unset column is enough to fail this
  // comparison.
  EXPECT_EQ(text("SELECT type || ' ' || quantity || ' ' || unit_price || ' ' || fee || ' ' || amount || ' ' || currency"
                 " || ' ' || asset_id FROM activity_records"),
            "buy 10 2.5 1 26 USD " + aapl.id);
  EXPECT_EQ(text("SELECT account_id FROM activity_records"), usd.id);
  EXPECT_EQ(text("SELECT is_user_modified FROM activity_records"), "1");
  const auto rows = outboxRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].entity, "activity");
  EXPECT_EQ(rows[0].op, "upsert");
  EXPECT_GT(markerVersion(usd.id), before);
}

TEST_F(ActivityFormTest, RecordATransferInAndPickItsCounterpart) {
  // Saved the day before, which is well inside the partner window.
  const std::string out = saveActivity(leg(cny.id, ActivityType::transferOut, "100", kNow.addDays(-1)));
  auto vm = form(std::nullopt, false, true);
  vm->selectType(ActivityType::transferIn);
  vm->setAmount("100");
  bool ready = false;
  QObject::connect(&vm->pair(), &ActivityPairViewModel::selectionReady, [&] { ready = true; });
  vm->pair().openSelection();
  ASSERT_TRUE(pumpUntil([&] { return ready; }));
  ASSERT_EQ(vm->pair().candidates().size(), 1u);
  vm->pair().choose(0);
  ASSERT_TRUE(saveAndWait(*vm));
  const std::string in = text("SELECT id FROM activity_records WHERE type = 'transfer_in'");
  const std::string group = text("SELECT source_group_id FROM activity_records WHERE id = '" + in + "'");
  // True if the group starts with "link:". Neither leg had a group before, so the save had to make
  // one and write it to both.
  EXPECT_EQ(group.rfind("link:", 0), 0u) << group;
  EXPECT_EQ(activity(out).sourceGroupId, group);
}

TEST_F(ActivityFormTest, ADraftedCounterpartIsSavedAndLinked) {
  auto vm = form(std::nullopt, false, true);
  vm->selectType(ActivityType::transferOut);
  vm->setAmount("50");
  CounterpartDialogViewModel* dialog = vm->pair().createCounterpart();
  // The draft takes the amount of 50 from the form; only the account and the notes are set here.
  dialog->selectAccount(1);
  dialog->setNotes("  moved  ");
  ASSERT_TRUE(dialog->save());
  ASSERT_TRUE(saveAndWait(*vm));
  const std::string in = text("SELECT id FROM activity_records WHERE type = 'transfer_in'");
  // This local hides the fixture's leg() for the rest of the test.
  const db::ActivityRecord leg = activity(in);
  EXPECT_EQ(leg.accountId, cny.id);
  EXPECT_EQ(leg.notes, "moved");
  EXPECT_EQ(leg.amount, Decimal(50));
  const std::string outId = text("SELECT id FROM activity_records WHERE type = 'transfer_out'");
  // A generated group names both legs, the outgoing one first, although here that is the form's
  // own activity.
  EXPECT_EQ(leg.sourceGroupId, "link:" + outId + ":" + in);
  EXPECT_EQ(activity(outId).sourceGroupId, leg.sourceGroupId);
}

// ------------------------------------------------------------ FX dialog

TEST_F(ActivityFormTest, FxDialogChecksInOrderThenWritesBothLegs) {
  // Without an account there is nothing to convert in, so no dialog is made.
  EXPECT_EQ(makeSameAccountFxDialog(activityRepo, {}, nullptr), nullptr);
  std::unique_ptr<SameAccountFxViewModel> vm(
      makeSameAccountFxDialog(activityRepo, {cny, usd}, nullptr, [] { return kNow; }));
  QString msg;
  std::optional<bool> done;
  QObject::connect(vm.get(), &SameAccountFxViewModel::message, [&](const QString& t, bool) { msg = t; });
  QObject::connect(vm.get(), &SameAccountFxViewModel::finished, [&](bool s) { done = s; });
  EXPECT_EQ(vm->fromCurrency(), "CNY");
  // The codes are compared without blanks and letter case, so this equals the account's CNY. The
  // currencies are checked before the amounts, which are still unset.
  vm->setToCurrency(" cny ");
  vm->save();
  EXPECT_EQ(msg, "Choose two different currencies");
  vm->setToCurrency("usd");
  vm->setFromAmount("0");
  vm->save();
  EXPECT_EQ(msg, "Enter a valid number.");

  vm->setFromAmount("3");
  vm->setToAmount("1");
  // The rate is the amount received over the amount given: 1 / 3, shown to eight places. 781.5 /
  // 100 is shown as 7.815, without trailing zeros.
  EXPECT_EQ(vm->rateText(), "1 CNY = 0.33333333 USD");
  vm->setFromAmount("100");
  vm->setToAmount("781.5");
  EXPECT_EQ(vm->rateText(), "1 CNY = 7.815 USD");

  // The source currency follows the account, while the typed target stays as it is, even though
  // both now name the same currency.
  vm->selectAccount(1);
  EXPECT_EQ(vm->fromCurrency(), "USD");
  EXPECT_EQ(vm->toCurrency(), "usd");
  vm->selectAccount(0);
  EXPECT_EQ(vm->dateTime(), kNow);  // untouched: the current time of day

  vm->setFromAmount("1000");
  vm->setToAmount("140");
  clearOutbox();
  vm->save();
  ASSERT_TRUE(pumpUntil([&] { return done.has_value(); }));
  EXPECT_TRUE(*done);
  EXPECT_EQ(msg, "FX conversion created");
  EXPECT_EQ(text("SELECT COUNT(DISTINCT source_group_id) || ' ' || COUNT(*) FROM activity_records"), "1 2");
  EXPECT_EQ(text("SELECT substr(source_group_id, 1, 3) FROM activity_records LIMIT 1"), "fx:");
  EXPECT_EQ(text("SELECT fx_rate FROM activity_records WHERE type = 'transfer_out'"), "1");
  // The stored rate runs the other way from the one on screen: 1000 given / 140 received =
  // 7.1428…, while the outgoing leg carries 1.
  EXPECT_EQ(text("SELECT fx_rate FROM activity_records WHERE type = 'transfer_in'"), "7.142857142857142857");
  EXPECT_EQ(text("SELECT activity_date FROM activity_records LIMIT 1"), std::to_string(kNow.toSecsSinceEpoch()));
  // One outbox row for each leg.
  EXPECT_EQ(outboxRows().size(), 2u);

  std::unique_ptr<SameAccountFxViewModel> picked(makeSameAccountFxDialog(activityRepo, {cny}, nullptr));
  // Picking a day replaces the current time of day with midnight.
  picked->setDay(QDate(2024, 2, 1));
  EXPECT_EQ(picked->dateTime(), QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
}

}  // namespace
}  // namespace cindral::activities
