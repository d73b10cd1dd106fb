/*
 * Drives the models behind the editor's dialogs for accounts, risk thresholds, display currency
 * and single choices, with no window involved. The tests build a model from a stored choice, apply
 * edits as a user would and compare the result of save() with the texts shown along the way. The
 * account model also needs setAccounts(), because its counts and select-all state come from the
 * listed accounts as well as from the stored ids. Expected strings are English, so a global
 * environment installs texts and locale before the first test runs.
 */
#include "features/dashboard/presentation/editor/editor_dialogs.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "l10n/generated/app_localizations_en.h"

namespace cindral::dashboard {
namespace {

// Every test of this program reads the English texts and numbers.
class EnglishTexts : public ::testing::Environment {
 public:
  void SetUp() override {
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    QLocale::setDefault(QLocale(QStringLiteral("en")));
  }
};
// Runs while statics are initialised, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object: it must not be deleted here.
const auto* const kEnglishTexts = ::testing::AddGlobalTestEnvironment(new EnglishTexts);

// The last field marks an archived account. "c" is archived but still listed, so it counts towards
// the total of 3.
std::vector<EditorAccount> threeAccounts() {
  return {{"a", "Broker", "USD", false}, {"b", "Bank", "EUR", false}, {"c", "Old", "HKD", true}};
}

TEST(AccountSelectionDialogTest, UntickingOneOfAllKeepsTheOthersAndTickingAgainRestoresAll) {
  AccountSelectionDialogModel d(true, {});
  d.setAccounts(threeAccounts());
  EXPECT_EQ(d.selectAllState(), Qt::Checked);
  EXPECT_EQ(d.countText(), "3/3 accounts selected");
  d.toggleAccount("b", false);
  EXPECT_EQ(d.selectAllState(), Qt::PartiallyChecked);
  // Unticking under "all" has to name the rest: a, b, c without b leaves {a, c}, and the all flag
  // drops.
  EXPECT_EQ(d.save(), (DashboardAccountSelection{false, {"a", "c"}}));
  d.toggleAccount("b", true);
  // Once every listed account is ticked again the choice turns back into the all flag with no ids,
  // not into a list of three.
  EXPECT_EQ(d.save(), (DashboardAccountSelection{true, {}}));
  // The archived account says so.
  EXPECT_EQ(d.accountRows()[2].toMap().value("subtitle").toString(), "HKD · Archived");
}

TEST(AccountSelectionDialogTest, DeletedIdsAreKeptButNotCountedUntilTheChoiceIsComplete) {
  AccountSelectionDialogModel d(false, {"gone", "a"});
  d.setAccounts(threeAccounts());
  // Of the stored ids "gone" and "a" only "a" is listed, so the count is 1 of 3.
  EXPECT_EQ(d.countText(), "1/3 accounts selected");
  d.toggleAccount("b", true);
  // Saving keeps the unlisted id and gives the ids in sorted order.
  EXPECT_EQ(d.save(), (DashboardAccountSelection{false, {"a", "b", "gone"}}));
  d.toggleAccount("c", true);
  // With a, b and c ticked the listed accounts are complete, so "all" replaces the list and "gone"
  // is dropped with it.
  EXPECT_EQ(d.save(), (DashboardAccountSelection{true, {}}));
}

TEST(AccountSelectionDialogTest, SelectAllClearsOrSelectsEverything) {
  AccountSelectionDialogModel d(false, {"a"});
  d.setAccounts(threeAccounts());
  d.clickSelectAll();  // indeterminate: clears
  EXPECT_EQ(d.save(), (DashboardAccountSelection{false, {}}));
  EXPECT_EQ(d.countText(), "0/3 accounts selected");
  EXPECT_EQ(d.selectAllState(), Qt::Unchecked);
  // From the unchecked state the same click selects everything; only the partial and full states
  // clear.
  d.clickSelectAll();
  EXPECT_EQ(d.save(), (DashboardAccountSelection{true, {}}));
  // No accounts at all: "all" can still be ticked; unticking one is never complete.
  AccountSelectionDialogModel none(false, {});
  none.setAccounts({});
  none.clickSelectAll();
  EXPECT_TRUE(none.save().all);
}

// A widget made on a ledger without accounts must follow the accounts added
// later: "all" is the one choice there, and it reads as such.
TEST(AccountSelectionDialogTest, WithoutAccountsTheChoiceStaysAll) {
  AccountSelectionDialogModel fresh(true, {});
  fresh.setAccounts({});
  EXPECT_EQ(fresh.countText(), "All accounts");
  EXPECT_EQ(fresh.selectAllState(), Qt::Checked);
  fresh.clickSelectAll();  // would untick "all" with accounts listed
  fresh.clickSelectAll();
  EXPECT_EQ(fresh.save(), (DashboardAccountSelection{true, {}}));
  EXPECT_EQ(fresh.countText(), "All accounts");
  // An empty choice stored earlier opens as all; one naming deleted accounts is kept.
  AccountSelectionDialogModel empty(false, {});
  empty.setAccounts({});
  EXPECT_EQ(empty.save(), (DashboardAccountSelection{true, {}}));
  AccountSelectionDialogModel gone(false, {"gone"});
  gone.setAccounts({});
  EXPECT_EQ(gone.save(), (DashboardAccountSelection{false, {"gone"}}));
  EXPECT_EQ(gone.countText(), "0/0 accounts selected");
}

TEST(RiskThresholdDialogTest, OpensWithPercentTextsAndRanges) {
  // Bounds are stored as fractions and edited as percent texts, so 0.15 opens as "15". Each band
  // starts where the one before it ends.
  RiskThresholdDialogModel d(HoldingRiskThresholds{0.15, 0.25, 0.4});
  EXPECT_EQ(d.low(), "15");
  EXPECT_EQ(d.medium(), "25");
  EXPECT_EQ(d.high(), "40");
  EXPECT_EQ(d.lowLabel(), "Low risk max · 0%–15%");
  EXPECT_EQ(d.mediumLabel(), "Medium risk max · 15%–25%");
  EXPECT_EQ(d.highLabel(), "High risk max · 25%–40%");
  EXPECT_EQ(d.extremeLine(), "Extreme ≥ 40%");
  // The low bound appears in two labels, as the end of its own band and the start of the medium
  // one, so an empty text puts a dash in both.
  d.setLow("");
  EXPECT_EQ(d.lowLabel(), "Low risk max · 0%–—");
  EXPECT_EQ(d.mediumLabel(), "Medium risk max · —–25%");
}

TEST(RiskThresholdDialogTest, UneditedRoundedBoundSavesAsShown) {
  // 12.345% is shown with one decimal as "12.3". Saving reads the shown text, so even an untouched
  // field stores 0.123 and not 0.12345.
  RiskThresholdDialogModel d(HoldingRiskThresholds{0.12345, 0.25, 0.4});
  EXPECT_EQ(d.low(), "12.3");
  const auto saved = d.save();
  ASSERT_TRUE(saved.has_value());
  EXPECT_DOUBLE_EQ(saved->lowMax, 0.123);
  EXPECT_EQ(thresholdPercentText(0.125), "12.5");
}

TEST(RiskThresholdDialogTest, RejectsDisorderAndAcceptsCommasAndHighBounds) {
  struct Case {
    const char *low, *medium, *high;
    bool ok;
  };
  // Refused are a low bound of 0, two equal bounds, an empty text, a falling order (30 before 20)
  // and a text that is no number. A bound above 100% is accepted.
  for (const Case& c : {Case{"0", "25", "40", false}, Case{"25", "25", "40", false}, Case{"", "25", "40", false},
                        Case{"10", "30", "20", false}, Case{"1,5", "25", "150", true}, Case{"x", "25", "40", false}}) {
    RiskThresholdDialogModel d(HoldingRiskThresholds{});
    d.setLow(c.low);
    d.setMedium(c.medium);
    d.setHigh(c.high);
    const auto saved = d.save();
    EXPECT_EQ(saved.has_value(), c.ok) << c.low << " " << c.medium << " " << c.high;
    EXPECT_EQ(d.errorText().isEmpty(), c.ok);
    if (saved) {
      EXPECT_DOUBLE_EQ(saved->lowMax, 0.15);  // "1,5" reads as 15 once the comma is dropped
      EXPECT_DOUBLE_EQ(saved->highMax, 1.5);
    }
  }
  RiskThresholdDialogModel d(HoldingRiskThresholds{});
  d.setLow("0");
  EXPECT_FALSE(d.save());
  // The error goes away on the edit itself, before another save() checks the values.
  d.setLow("5");  // typing clears the error
  EXPECT_TRUE(d.errorText().isEmpty());
}

TEST(DisplayCurrencyDialogTest, FollowBaseIsTheEmptyTextAndUnknownCodesSurvive) {
  // No stored currency means following the base currency, which save() expresses as the empty
  // text.
  DisplayCurrencyDialogModel follow("CNY", std::nullopt);
  EXPECT_EQ(follow.save(), "");
  const QVariantList options = follow.options();
  ASSERT_EQ(options.size(), 12);
  // The first option stands for following the base and shows the base code as its subtitle.
  EXPECT_EQ(options[0].toMap().value("subtitle").toString(), "CNY");
  EXPECT_EQ(options[11].toMap().value("value").toString(), "CAD");
  follow.setSelected("JPY");
  EXPECT_EQ(follow.save(), "JPY");
  // A stored code comes back unchanged from save() as long as nothing else is selected.
  DisplayCurrencyDialogModel odd("USD", QStringLiteral("CHF"));
  EXPECT_EQ(odd.save(), "CHF");
}

TEST(ChoiceDialogTest, CashModesDependOnTheGrouping) {
  using G = HoldingsWeightGrouping;
  using C = HoldingsWeightCashMode;
  // Separate cash is not offered when grouping by asset or risk, so a stored "separate" opens as
  // exclude there. Include is valid for risk and stays; grouping by account offers all three.
  EXPECT_EQ(initialCashMode(G::asset, C::separate), C::exclude);
  EXPECT_EQ(initialCashMode(G::risk, C::include), C::include);
  EXPECT_EQ(initialCashMode(G::account, C::separate), C::separate);
  EXPECT_EQ(offeredCashModes(G::account), (std::vector<C>{C::include, C::exclude, C::separate}));
  // The factory returns a raw pointer that the caller owns, hence the unique_ptr. The stored mode
  // goes through the same fallback as above.
  std::unique_ptr<ChoiceDialogModel> d(ChoiceDialogModel::cashMode(G::risk, C::separate));
  EXPECT_EQ(d->save(), "exclude");
  EXPECT_EQ(d->options()[1].toMap().value("label").toString(), "Treat cash as a low-risk asset");
  d->setSelected("separate");  // not offered: ignored
  EXPECT_EQ(d->save(), "exclude");
  std::unique_ptr<ChoiceDialogModel> v(ChoiceDialogModel::viewMode("hint", HoldingsViewMode::detail));
  EXPECT_EQ(v->save(), "detail");
  v->setSelected("global");
  EXPECT_EQ(v->save(), "global");
}

}  // namespace
}  // namespace cindral::dashboard
