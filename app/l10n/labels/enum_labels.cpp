/*
 * Turns enum values and the words of allocation groupings into texts of the table passed in. The
 * functions keep no state and ask the table on each call, so a text fetched before a language
 * change stays as it was until the caller asks again. The enum switches have no default, which
 * lets a compiler that checks them report an enumerator without a case, and the return after each
 * switch takes what is left. Only allocationKeyLabel builds on another function here, for
 * instrument types.
 */
#include "l10n/labels/enum_labels.h"

#include "l10n/generated/app_localizations.h"

namespace cindral::l10n {

// A type added to the enum needs its case here, or it is shown as unknown without any error.
QString activityTypeLabel(const AppLocalizations& t, ActivityType type) {
  switch (type) {
    case ActivityType::buy: return t.typeBuy();
    case ActivityType::sell: return t.typeSell();
    case ActivityType::dividend: return t.typeDividend();
    case ActivityType::interest: return t.typeInterest();
    case ActivityType::deposit: return t.typeDeposit();
    case ActivityType::withdrawal: return t.typeWithdrawal();
    case ActivityType::transferIn: return t.typeTransferIn();
    case ActivityType::transferOut: return t.typeTransferOut();
    case ActivityType::fee: return t.typeFee();
    case ActivityType::tax: return t.typeTax();
    case ActivityType::split: return t.typeSplit();
    case ActivityType::credit: return t.typeCredit();
    case ActivityType::adjustment: return t.typeAdjustment();
    case ActivityType::unknown: break;
  }
  // A value past adjustment (a cast from a stored number) is shown as unknown too.
  return t.typeUnknown();
}

// Unlike the other enum switches here, this one has no case that breaks out: each listed subtype
// returns its own text.
QString activitySubtypeLabel(const AppLocalizations& t, ActivitySubtype subtype) {
  switch (subtype) {
    case ActivitySubtype::drip: return t.activitySubtypeDrip();
    case ActivitySubtype::stakingReward: return t.activitySubtypeStakingReward();
    case ActivitySubtype::dividendInKind: return t.activitySubtypeDividendInKind();
    case ActivitySubtype::bonus: return t.activitySubtypeBonus();
    case ActivitySubtype::rebate: return t.activitySubtypeRebate();
    case ActivitySubtype::refund: return t.activitySubtypeRefund();
    case ActivitySubtype::reimbursement: return t.activitySubtypeReimbursement();
    case ActivitySubtype::optionExpiry: return t.activitySubtypeOptionExpiry();
    case ActivitySubtype::positionOpen: return t.activitySubtypePositionOpen();
    case ActivitySubtype::positionClose: return t.activitySubtypePositionClose();
    case ActivitySubtype::returnOfCapital: return t.activitySubtypeReturnOfCapital();
    case ActivitySubtype::notionalDistribution: return t.activitySubtypeNotionalDistribution();
    case ActivitySubtype::conversionOut: return t.activitySubtypeConversionOut();
    case ActivitySubtype::conversionIn: return t.activitySubtypeConversionIn();
  }
  // Reached only by a number without a case above, such as one cast from storage. The text is the
  // one activityTypeLabel uses for unknown, so rewording it changes both.
  return t.typeUnknown();
}

QString instrumentTypeLabel(const AppLocalizations& t, InstrumentType type) {
  switch (type) {
    case InstrumentType::equity: return t.instrumentsEquity();
    case InstrumentType::etf: return t.instrumentsEtf();
    case InstrumentType::fund: return t.instrumentsFund();
    case InstrumentType::bond: return t.instrumentsBond();
    case InstrumentType::crypto: return t.instrumentsCrypto();
    case InstrumentType::fx: return t.instrumentsFx();
    case InstrumentType::privateEquity: return t.instrumentsPrivateEquity();
    case InstrumentType::property: return t.instrumentsProperty();
    case InstrumentType::vehicle: return t.instrumentsVehicle();
    case InstrumentType::collectible: return t.instrumentsCollectible();
    case InstrumentType::preciousMetal: return t.instrumentsPreciousMetal();
    case InstrumentType::liability: return t.instrumentsLiability();
    case InstrumentType::other: break;
  }
  // other comes here through its break, together with a number the switch does not list, so both
  // get the generic name.
  return t.instrumentsOther();
}

QString taxonomyKindLabel(const AppLocalizations& t, TaxonomyKind kind) {
  switch (kind) {
    case TaxonomyKind::assetClass: return t.taxonomyKindAssetClass();
    case TaxonomyKind::sector: return t.taxonomyKindSector();
    case TaxonomyKind::region: return t.taxonomyKindRegion();
    case TaxonomyKind::securityType: return t.taxonomyKindSecurityType();
    case TaxonomyKind::risk: return t.taxonomyKindRisk();
    case TaxonomyKind::custom: break;
  }
  // Stored kinds that name none of the six read as custom.
  return t.taxonomyKindCustom();
}

// The shared return is a real method's name, so a method added to the enum without a case would be
// shown as fifo rather than as something unknown.
QString costBasisMethodLabel(const AppLocalizations& t, CostBasisMethod method) {
  switch (method) {
    case CostBasisMethod::fifo: break;
    case CostBasisMethod::lifo: return t.costBasisLifo();
    case CostBasisMethod::hifo: return t.costBasisHifo();
    case CostBasisMethod::wac: return t.costBasisWac();
  }
  // fifo is also what an unreadable method falls back to.
  return t.costBasisFifo();
}

QString accountTypeLabel(const AppLocalizations& t, AccountType type) {
  switch (type) {
    case AccountType::securities: return t.typeSecurities();
    case AccountType::cash: return t.typeCash();
    case AccountType::creditCard: return t.typeCreditCard();
    case AccountType::crypto: return t.accountsTypeCrypto();
    case AccountType::other: break;
  }
  // Shared by other and by a number outside the enum. The text is separate from instrumentsOther,
  // so accounts and instruments can be worded differently.
  return t.accountsTypeOther();
}

// Tries the words common to all groupings, then those of the given one, and otherwise hands the
// key back unchanged. group has to match exactly, in lower case; key may vary in case except for
// the instrument types.
QString allocationKeyLabel(const AppLocalizations& t, QStringView group, QStringView key) {
  // Asset classes are typed by hand too ("Equity"), so the words match in any case.
  const auto is = [key](QStringView word) { return key.compare(word, Qt::CaseInsensitive) == 0; };
  // The words every grouping shares: cash rows and blank fields.
  if (is(u"cash")) return t.allocationLabelCash();
  // Tested before the group is looked at, so a custom group that somebody named "Unknown" is shown
  // translated as well.
  if (is(u"unknown")) return t.allocationLabelUnknown();
  if (group == u"class") {
    if (is(u"equity")) return t.allocationLabelEquity();
    // The underscore counts: "FIXED_INCOME" matches, while "Fixed Income" with a space does not
    // and is shown as typed.
    if (is(u"fixed_income")) return t.allocationLabelFixedIncome();
    if (is(u"crypto")) return t.allocationLabelCrypto();
    if (is(u"alternative")) return t.allocationLabelAlternative();
    if (is(u"liability")) return t.allocationLabelLiability();
  } else if (group == u"type") {
    // Kept for the round trip below. If "warrant" names no type, it reads back as equity, whose
    // storage key differs from "warrant", so the key is shown as it stands instead of as equity.
    // This comparison is case-sensitive.
    const std::string stored = key.toString().toStdString();
    const InstrumentType type = instrumentTypeFromStorage(stored);
    // Only a stored key names a type; anything else fell back to equity.
    if (storageKey(type) == stored) return instrumentTypeLabel(t, type);
  }
  // Sector, country, risk and custom keys end here, as do class words not listed above. An empty
  // key gives an empty text.
  return key.toString();
}

// Matches the exact lower-case name, so "Sector" gets the empty text. The headings for class and
// sector are the same table texts that taxonomyKindLabel uses.
QString allocationGroupLabel(const AppLocalizations& t, QStringView group) {
  if (group == u"class") return t.taxonomyKindAssetClass();
  if (group == u"sector") return t.taxonomyKindSector();
  if (group == u"country") return t.assetsCountry();
  if (group == u"type") return t.importLabelInstrumentType();
  if (group == u"risk") return t.assetsRiskCategory();
  if (group == u"custom") return t.assetsCustomGroup();
  return {};
}

}  // namespace cindral::l10n
