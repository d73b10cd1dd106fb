/*
 * Decides which text a category shows and which text goes back to storage after an edit. A fixed
 * table pairs each built-in id with a member function of the generated localisation class, so one
 * entry yields the name in whichever language table it is called on. A stored name equal to the
 * English text counts as untouched and is shown translated; any other is shown as stored. The save
 * path reuses the display path, so both agree on what the user saw.
 */
#include "features/taxonomy/domain/seeded_category_names.h"

#include <QLocale>

#include <array>
#include <memory>

#include "l10n/generated/app_localizations.h"

namespace cindral::taxonomy {

namespace {

using Text = QString (AppLocalizations::*)() const;

struct SeededName {
  std::string_view id;
  Text text;
};

// The size must equal the number of entries: a larger one would compile and leave trailing entries
// with an empty id and a null member pointer, which a lookup of an empty id would then call.
constexpr std::array<SeededName, 33> kSeededNames = {{
    {"cat_ac_equity", &AppLocalizations::taxonomySeedEquity},
    {"cat_ac_fixed_income", &AppLocalizations::taxonomySeedFixedIncome},
    {"cat_ac_cash", &AppLocalizations::taxonomySeedCash},
    {"cat_ac_real_estate", &AppLocalizations::taxonomySeedRealEstate},
    {"cat_ac_alternative", &AppLocalizations::taxonomySeedAlternative},
    {"cat_ac_other", &AppLocalizations::taxonomySeedOther},
    {"cat_sec_stock", &AppLocalizations::taxonomySeedStock},
    {"cat_sec_etf", &AppLocalizations::taxonomySeedEtf},
    {"cat_sec_fund", &AppLocalizations::taxonomySeedFund},
    {"cat_sec_bond", &AppLocalizations::taxonomySeedBond},
    {"cat_sec_option", &AppLocalizations::taxonomySeedOption},
    {"cat_sec_crypto", &AppLocalizations::taxonomySeedCrypto},
    {"cat_sec_other", &AppLocalizations::taxonomySeedOther},
    {"cat_risk_conservative", &AppLocalizations::taxonomySeedConservative},
    {"cat_risk_moderate", &AppLocalizations::taxonomySeedModerate},
    {"cat_risk_aggressive", &AppLocalizations::taxonomySeedAggressive},
    {"cat_sector_tech", &AppLocalizations::taxonomySeedTechnology},
    {"cat_sector_financials", &AppLocalizations::taxonomySeedFinancials},
    {"cat_sector_healthcare", &AppLocalizations::taxonomySeedHealthcare},
    {"cat_sector_consumer", &AppLocalizations::taxonomySeedConsumer},
    {"cat_sector_industrials", &AppLocalizations::taxonomySeedIndustrials},
    {"cat_sector_energy", &AppLocalizations::taxonomySeedEnergy},
    {"cat_sector_utilities", &AppLocalizations::taxonomySeedUtilities},
    {"cat_sector_materials", &AppLocalizations::taxonomySeedMaterials},
    {"cat_sector_communication", &AppLocalizations::taxonomySeedCommunication},
    {"cat_sector_other", &AppLocalizations::taxonomySeedOther},
    {"cat_region_na", &AppLocalizations::taxonomySeedNorthAmerica},
    {"cat_region_europe", &AppLocalizations::taxonomySeedEurope},
    {"cat_region_apac", &AppLocalizations::taxonomySeedAsiaPacific},
    {"cat_region_china", &AppLocalizations::taxonomySeedChina},
    {"cat_region_hk", &AppLocalizations::taxonomySeedHongKong},
    {"cat_region_em", &AppLocalizations::taxonomySeedEmergingMarkets},
    {"cat_region_other", &AppLocalizations::taxonomySeedOther},
}};

const SeededName* seededName(std::string_view id) {
  for (const SeededName& s : kSeededNames) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// The seeds are written with the English texts, whatever the user's language.
const AppLocalizations& english() {
  // Built on the first call and kept for the life of the process, so repeated label lookups do not
  // load the table again.
  static const std::unique_ptr<AppLocalizations> table = lookupAppLocalizations(QLocale(QLocale::English));
  return *table;
}

}  // namespace

bool isSeededCategory(std::string_view id) { return seededName(id) != nullptr; }

QString categoryDisplayName(const AppLocalizations& texts, std::string_view id, const QString& storedName) {
  const SeededName* seed = seededName(id);
  // The null test has to come first, since the comparison calls through seed. For cat_ac_cash, a
  // stored name matching the English text falls through to the translation, and so does a row the
  // user has renamed back to exactly that text.
  if (!seed || storedName != (english().*seed->text)()) return storedName;
  return (texts.*seed->text)();
}

QString categoryNameToStore(const AppLocalizations& texts, std::string_view id, const QString& storedName,
                            const QString& edited) {
  const QString clean = edited.trimmed();
  // Saving a translated label unchanged must keep the English name, or the row would stop
  // following the language. Only the edited text is trimmed, so blanks typed around the label do
  // not count as a rename.
  if (isSeededCategory(id) && clean == categoryDisplayName(texts, id, storedName)) return storedName;
  return clean;
}

}  // namespace cindral::taxonomy
