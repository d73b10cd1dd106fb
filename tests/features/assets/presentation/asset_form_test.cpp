// The asset form's search state, pick and save over a scripted search
// service, a hand-fired debounce and a real database.

#include <gtest/gtest.h>

#include "features/assets/presentation/asset_form_dialog.h"
#include "features/assets/presentation/asset_form_view_model.h"
#include "features/assets/presentation/screens_fixture.h"

namespace cindral::assets::testing {
namespace {

class AssetFormTest : public ScreensTest {};

// Tells whether the taxonomies have loaded into the form: five selectors, the first with more than
// one option. Picking a category before that would have nothing to pick from.
bool categoriesShown(const AssetFormViewModel& vm) {
  const QVariantList selectors = vm.taxonomySelectors();
  return selectors.size() == 5 && selectors[0].toMap().value("options").toStringList().size() > 1;
}

TEST_F(AssetFormTest, QuickKeystrokesStartOneSearchForTheFullTextAfterTheDebounce) {
  auto vm = form();
  // Each edit restarts the debounce, hence five starts but no search until fire() runs the timer
  // by hand.
  for (const char* text : {"A", "AA", "AAP", "AAPL", "AAPL5"}) vm->editSymbol(QString::fromLatin1(text));
  EXPECT_TRUE(search->searches.empty());
  EXPECT_EQ(timer->starts, 5);
  EXPECT_EQ(timer->lastInterval, 350);
  fire();
  ASSERT_EQ(search->searches.size(), 1u);
  EXPECT_EQ(search->searches[0]->query, "AAPL5");
  EXPECT_TRUE(vm->searching());
  std::vector<SearchResult> many;
  // Two more than the form shows: the list is cut to ten, and prices are requested for those ten
  // alone.
  for (int i = 0; i < 12; ++i) many.push_back(hit(("S" + std::to_string(i)).c_str(), "equity"));
  search->searches[0]->answer(many);
  EXPECT_FALSE(vm->searching());
  EXPECT_EQ(vm->hitCount(), 10);
  EXPECT_EQ(search->latests.size(), 10u);  // at most ten priced
}

// Each search gets a generation number, and an answer counts only if its number is still the
// current one.
TEST_F(AssetFormTest, ALateAnswerOfAnOlderSearchIsDroppedAndLogged) {
  auto vm = form();
  vm->editSymbol("AAP");
  fire();
  vm->editSymbol("MSF");
  fire();
  ASSERT_EQ(search->searches.size(), 2u);
  // The newer search answers first. The older answer then arrives with generation 1 while 2 is
  // current, so it must not replace the MSFT hit.
  search->searches[1]->answer({hit("MSFT", "equity")});
  search->searches[0]->answer({hit("AAPL", "equity"), hit("AAPX", "etf")});
  ASSERT_EQ(vm->hitCount(), 1);
  EXPECT_EQ(vm->results()[0].symbol, "MSFT");
  EXPECT_TRUE(lines().contains(QStringLiteral("[标的搜索] 丢弃过期结果 | query=\"AAP\" | generation=1 | 当前=2")))
      << lines().join(u'\n').toStdString();
}

TEST_F(AssetFormTest, EmptyingTheFieldCancelsTheSearchAndHidesHitsAndFailure) {
  auto vm = form();
  vm->editSymbol("AAP");
  fire();
  search->searches[0]->failNow();
  EXPECT_TRUE(vm->searchFailed());
  // Starts the debounce again without firing it, so there is a pending search for the empty text
  // to cancel.
  vm->editSymbol("AAPL");
  ASSERT_TRUE(timer->pending);
  vm->editSymbol("");
  EXPECT_FALSE(timer->pending);  // the pending search never runs
  EXPECT_FALSE(vm->searchFailed());
  EXPECT_EQ(vm->hitCount(), 0);
  // An emptied field reports its error at once, without waiting for a save.
  EXPECT_EQ(vm->symbolError(), "Enter a symbol.");

  // A price load still running when the field empties is stale: it keeps
  // its answer for later but shows nothing.
  vm->editSymbol("QQ");
  fire();
  // Index 1, because the search for "AAPL" was cancelled before it ever reached the service.
  search->searches[1]->answer({hit("QQQ", "etf", QStringLiteral("USD"))});
  vm->editSymbol("");
  search->latestFor("QQQ")->answer(quoteOf("400", "USD"));
  EXPECT_EQ(vm->hitCount(), 0);
  EXPECT_EQ(vm->priceText(), "");
  // The prices are kept by hit key, apart from the visible list, so the entry can be checked
  // although no hit is shown.
  const HitQuoteState& state = vm->priceMap().at(hit("QQQ", "etf", QStringLiteral("USD")).key());
  EXPECT_FALSE(state.loading);  // no spinner for the rest of the dialog's life
  ASSERT_TRUE(state.quote);
  EXPECT_TRUE(logged(QStringLiteral("[标的搜索] 丢弃过期取价 | QQQ")));
}

TEST_F(AssetFormTest, PickingAnEtfInHkdFillsTheFormAndEditingTheSymbolDropsThePick) {
  auto vm = form("USD");
  QStringList shownSymbols;
  // Emitted when the form itself sets the symbol text. The single entry below comes from the pick;
  // typing is not echoed back.
  QObject::connect(vm.get(), &AssetFormViewModel::symbolTextSet, [&](const QString& t) { shownSymbols << t; });
  vm->editSymbol("2800");
  fire();
  search->searches[0]->answer({hit("2800", "etf", QStringLiteral("HKD"))});
  vm->pickHit(0);
  EXPECT_EQ(shownSymbols, QStringList{"2800"});
  EXPECT_EQ(vm->instrumentType(), InstrumentType::etf);
  EXPECT_TRUE(vm->autoQuote());
  EXPECT_FALSE(vm->alternative());
  // The currency of the hit replaces the form's default of USD.
  EXPECT_EQ(vm->currency(), "HKD");
  EXPECT_EQ(vm->selectedProvider(), "YAHOO");
  EXPECT_EQ(vm->selectedMic(), "XMIC");
  EXPECT_EQ(vm->hitCount(), 0);
  // The price of the picked hit has been requested but not answered yet.
  EXPECT_TRUE(vm->pickLoading());

  // One changed character means that the text no longer names the picked asset, so automatic
  // quoting, provider, MIC and provider symbol go with the pick.
  vm->editSymbol("2800X");
  EXPECT_FALSE(vm->hasPick());
  EXPECT_FALSE(vm->autoQuote());
  EXPECT_FALSE(vm->selectedProvider());
  EXPECT_FALSE(vm->selectedMic());
  EXPECT_FALSE(vm->selectedProviderSymbol());
}

// A price that arrives after the pick fills in price and currency, but yields to what the user
// typed or chose. With GBP as the default, a quote in "hkd" turns the form to HKD, an empty quote
// currency leaves GBP, and a chosen EUR stays.
TEST_F(AssetFormTest, APriceFillsOnlyWhatTheUserLeftAlone) {
  struct Case {
    const char* name;
    bool typePrice;
    bool chooseCurrency;
    const char* quoteCurrency;
    const char* expectPrice;
    const char* expectCurrency;
  };
  const Case cases[] = {
      {"untouched", false, false, "hkd", "25.35", "HKD"},
      {"typed price", true, false, "HKD", "9", "HKD"},
      {"chosen currency", false, true, "HKD", "25.35", "EUR"},
      {"no usable currency", false, false, "", "25.35", "GBP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scripted service is shared by the cases, so old requests are dropped to make searches[0]
    // the one of this case.
    search->searches.clear();
    search->latests.clear();
    auto vm = form("GBP");
    if (c.typePrice) vm->editPrice("9");
    if (c.chooseCurrency) vm->selectCurrency(3);  // EUR
    vm->editSymbol("TRK");
    fire();
    search->searches[0]->answer({hit("TRK", "etf")});  // no currency on the hit
    vm->pickHit(0);
    if (c.chooseCurrency) vm->selectCurrency(3);  // the pick resets "chosen"
    // The trailing zero is deliberate: the form shows 25.35.
    search->latestFor("TRK")->answer(quoteOf("25.350", c.quoteCurrency));
    EXPECT_EQ(vm->priceText(), c.expectPrice);
    EXPECT_EQ(vm->currency(), c.expectCurrency);
    EXPECT_FALSE(vm->pickLoading());
  }
}

TEST_F(AssetFormTest, AFundHitShowsItsPriceWithFourDigitsAndAFailedPriceSaysSo) {
  auto vm = form();
  vm->editSymbol("F");
  fire();
  search->searches[0]->answer({hit("F1", "fund", QStringLiteral("CNY")), hit("F2", "equity")});
  search->latestFor("F1")->answer(quoteOf("1.2", "CNY"));
  // An empty answer stands for a failed price. The row must stop loading and say so instead of
  // waiting on.
  search->latestFor("F2")->answer(std::nullopt);
  const auto& rows = vm->hitsModel().rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].priceText.contains(QStringLiteral("1.2000"))) << rows[0].priceText.toStdString();
  EXPECT_EQ(rows[1].priceText, "No price yet");
  EXPECT_FALSE(rows[1].loading);
  EXPECT_EQ(rows[0].subtitle, "Exchange · CNY");
}

// Closing counts as cancelling: finished is emitted once, with false. The search still running is
// not waited for, and its answer is logged as stale, fills no hits and requests no prices.
TEST_F(AssetFormTest, ClosingWhilePendingIgnoresTheLateAnswers) {
  auto vm = form();
  std::vector<bool> finished;
  QObject::connect(vm.get(), &AssetFormViewModel::finished, [&](bool saved) { finished.push_back(saved); });
  vm->editSymbol("AAP");
  fire();
  vm->close();
  EXPECT_EQ(finished, std::vector<bool>{false});
  search->searches[0]->answer({hit("AAPL", "equity")});
  EXPECT_EQ(vm->hitCount(), 0);
  EXPECT_TRUE(search->latests.empty());
  EXPECT_TRUE(logged(QStringLiteral("[标的搜索] 丢弃过期结果 | query=\"AAP\"")));

  // The view model may even be gone when the answer arrives.
  auto other = form();
  other->editSymbol("MSF");
  fire();
  // Keeps the open request alive on its own, so that it can be answered after the view model is
  // destroyed. Nothing is expected afterwards; the test is that the answer reaches no dead object.
  auto pending = search->searches.back();
  other.reset();
  pending->answer({hit("MSFT", "equity")});
}

TEST_F(AssetFormTest, SaveCreatesTheAssetTodaysPriceAndTheAssignments) {
  // Writes the default categories, which the form then loads asynchronously. The wait below is
  // needed before one can be selected.
  waitTask(taxonomies()->ensureDefaults());
  auto vm = form("USD");
  ASSERT_TRUE(pumpUntil([&] { return categoriesShown(*vm); }));
  vm->editSymbol("QQQ");
  fire();
  search->searches[0]->answer({hit("QQQ", "etf", QStringLiteral("USD"))});
  vm->pickHit(0);
  search->latestFor("QQQ")->answer(quoteOf("401.5", "USD"));
  // Asset class is the first taxonomy; its first category is "Equity".
  vm->selectTaxonomyCategory(0, 1);
  std::optional<db::AssetRecord> answer;
  bool done = false;
  // The coroutine takes what it needs as parameters, which are kept in its frame. Captures would
  // live in the temporary lambda, which is gone once this statement ends, while the coroutine is
  // still suspended. It is already waiting for the result when save() runs.
  [](AssetFormViewModel* m, std::optional<db::AssetRecord>& out, bool& flag) -> QCoro::Task<void> {
    out = co_await assetFormResult(m);
    flag = true;
  }(vm.get(), answer, done);
  vm->save();
  // Set before save() returns, while the writes are still under way.
  EXPECT_TRUE(vm->saving());
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->quoteMode, "market");
  EXPECT_EQ(answer->preferredProvider, "YAHOO");
  EXPECT_EQ(answer->providerSymbol, "QQQ.P");
  // The price is stored as a manual quote although the asset itself is in market mode.
  EXPECT_EQ(textOf("SELECT close FROM quote_records WHERE asset_id='" + answer->id + "' AND source='manual'"),
            "401.5");
  EXPECT_EQ(count("asset_taxonomy_assignment_records", "asset_id='" + answer->id + "'"), 1);
}

// Values may sit in the view model for fields the form does not show. Without the advanced mode,
// saving leaves them out, and the OCC text is not read for option details either.
TEST_F(AssetFormTest, HiddenFieldsAreNotSavedAndZeroStoresNoPrice) {
  makeScope(false);
  auto vm = form("USD");
  EXPECT_FALSE(vm->advanced());
  EXPECT_EQ(vm->instrumentTypeLabels().size(), 8);  // the alternative types left out
  vm->editSymbol("ZED");
  vm->setName("Zed");
  vm->setIsin("US0000000001");
  vm->setCusip("123");
  vm->setFigi("BBG");
  vm->setOccSymbol("AAPL  240119P00150500");
  vm->setRiskCategory("high");
  vm->setCustomGroup("core");
  // Zero passes as a number, so the save goes ahead, but it adds no quote row.
  vm->editPrice("0");
  vm->save();
  ASSERT_TRUE(pumpUntil([&] { return vm->result().has_value(); }));
  const db::AssetRecord& a = *vm->result();
  EXPECT_FALSE(a.isin);
  EXPECT_FALSE(a.cusip);
  EXPECT_FALSE(a.figi);
  EXPECT_FALSE(a.occSymbol);
  EXPECT_FALSE(a.optionType);
  EXPECT_FALSE(a.riskCategory);
  EXPECT_FALSE(a.customGroup);
  EXPECT_EQ(a.quoteMode, "manual");
  EXPECT_EQ(count("quote_records"), 0);
}

TEST_F(AssetFormTest, ANonMatchingOccTextIsOnlyAnIdentifierAndAMatchingOneFillsTheOption) {
  // The second text follows the OCC layout: root, expiry 240119, P for a put, then the strike in
  // thousandths, so 00150500 is 150.5. The first does not fit it, so it is stored as it is and no
  // option type is derived.
  for (const auto& [text, option] : {std::pair{"NOT-AN-OCC", ""}, std::pair{"AAPL  240119P00150500", "put"}}) {
    auto vm = form("USD");
    // Two symbols, or the second round would find the asset of the first instead of creating one.
    vm->editSymbol(QString::fromLatin1(option).isEmpty() ? "OPT1" : "OPT2");
    vm->setName("Option");
    vm->setOccSymbol(QString::fromLatin1(text));
    vm->save();
    ASSERT_TRUE(pumpUntil([&] { return vm->result().has_value(); }));
    EXPECT_EQ(vm->result()->occSymbol, text);
    EXPECT_EQ(vm->result()->optionType.value_or(""), option);
    // An empty expected option marks the text that does not match, which has no strike to compare.
    if (*option) EXPECT_EQ(vm->result()->strike->toString(), "150.5");
  }
}

TEST_F(AssetFormTest, ValidationBlocksTheSaveAndARetryAfterAFailedWriteIsIdempotent) {
  waitTask(taxonomies()->ensureDefaults());
  auto vm = form("USD");
  ASSERT_TRUE(pumpUntil([&] { return categoriesShown(*vm); }));
  // On an empty form both errors appear together, and the save does not start.
  vm->save();
  EXPECT_EQ(vm->nameError(), "Enter a name.");
  EXPECT_EQ(vm->symbolError(), "Enter a symbol.");
  EXPECT_FALSE(vm->saving());
  EXPECT_TRUE(logged(QStringLiteral("[标的搜索] 保存校验未通过")));

  vm->editSymbol("RTY");
  vm->setName("Retry");
  vm->editPrice("abc");
  vm->save();
  EXPECT_EQ(vm->priceError(), "Enter a valid number.");
  vm->editPrice("12");
  vm->selectTaxonomyCategory(0, 1);
  // The chosen category goes away before the save: the third write fails.
  exec("UPDATE taxonomy_category_records SET deleted_at = 1 WHERE id = 'cat_ac_equity'");
  QStringList errors;
  QObject::connect(vm.get(), &AssetFormViewModel::errorShown, [&](const QString& m) { errors << m; });
  vm->save();
  ASSERT_TRUE(pumpUntil([&] { return !errors.isEmpty(); }));
  // The form stays open and ready after the failure, so that the user can try again.
  EXPECT_FALSE(vm->saving());
  EXPECT_FALSE(vm->closed());
  // The asset and its price were written before the assignment failed, and they stay; the save is
  // not undone as a whole.
  EXPECT_EQ(count("asset_records"), 1);
  EXPECT_EQ(count("quote_records"), 1);
  exec("UPDATE taxonomy_category_records SET deleted_at = NULL WHERE id = 'cat_ac_equity'");
  // The retry repeats all three writes. Asset and price find their existing rows again, so each
  // table ends up with one row.
  vm->save();
  ASSERT_TRUE(pumpUntil([&] { return vm->result().has_value(); }));
  EXPECT_EQ(count("asset_records"), 1);
  EXPECT_EQ(count("quote_records"), 1);
  EXPECT_EQ(count("asset_taxonomy_assignment_records"), 1);
}

TEST_F(AssetFormTest, OtherControls) {
  auto vm = form("SEK");
  // SEK is not among the eleven usual currencies, so it is added at the end.
  EXPECT_EQ(vm->currencyChoices().size(), 12);  // the default appended
  EXPECT_EQ(vm->currencyChoices().last(), "SEK");
  vm->setAutoQuote(true);
  vm->setAlternative(true);
  EXPECT_FALSE(vm->autoQuote());  // an alternative is valued by hand
  vm->selectInstrumentType(3);  // bond
  EXPECT_TRUE(vm->isBond());
  // Choosing an ordinary type such as bond takes the alternative flag back.
  EXPECT_FALSE(vm->alternative());
  vm->setAutoQuote(true);
  vm->selectInstrumentType(12);  // other
  EXPECT_FALSE(vm->autoQuote());
  // Too late for a purchase date, so it is ignored and the field stays empty. A maturity date may
  // lie further ahead: 2150 is accepted below.
  vm->setPurchaseDate(QDate(2101, 1, 1));
  EXPECT_EQ(vm->purchaseDateText(), "Optional");
  vm->setMaturityDate(QDate(2150, 6, 1));
  EXPECT_EQ(vm->maturityDateText(), "2150-06-01");
}

}  // namespace
}  // namespace cindral::assets::testing
