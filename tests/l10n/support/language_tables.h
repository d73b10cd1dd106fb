/*
 * Builds the list of language tables on first use and finds one by its code, so that tests can
 * loop over the languages or ask for a single one. The list lives until the program ends, and
 * references to its tables stay valid as long.
 */
#pragma once

// Every language table once, with its code, for tests that look at a text in
// all twelve languages.

#include <QString>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "l10n/generated/app_localizations_de.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_es.h"
#include "l10n/generated/app_localizations_fr.h"
#include "l10n/generated/app_localizations_it.h"
#include "l10n/generated/app_localizations_ja.h"
#include "l10n/generated/app_localizations_ko.h"
#include "l10n/generated/app_localizations_pt.h"
#include "l10n/generated/app_localizations_ru.h"
#include "l10n/generated/app_localizations_tr.h"
#include "l10n/generated/app_localizations_zh.h"
#include "l10n/generated/app_localizations_zh_tw.h"

namespace cindral::l10n_test {

struct LanguageTable {
  std::string code;
  std::shared_ptr<const AppLocalizations> table;
};

// The order matters to callers: some tests take "en" at position 1 and "zh" at position 10. As a
// local static in an inline function, the list is built once and shared by all source files.
inline const std::vector<LanguageTable>& allTables() {
  static const std::vector<LanguageTable> tables = {
      {"de", std::make_shared<AppLocalizationsDe>()}, {"en", std::make_shared<AppLocalizationsEn>()},
      {"es", std::make_shared<AppLocalizationsEs>()}, {"fr", std::make_shared<AppLocalizationsFr>()},
      {"it", std::make_shared<AppLocalizationsIt>()}, {"ja", std::make_shared<AppLocalizationsJa>()},
      {"ko", std::make_shared<AppLocalizationsKo>()}, {"pt", std::make_shared<AppLocalizationsPt>()},
      {"ru", std::make_shared<AppLocalizationsRu>()}, {"tr", std::make_shared<AppLocalizationsTr>()},
      {"zh", std::make_shared<AppLocalizationsZh>()}, {"zh-TW", std::make_shared<AppLocalizationsZhTw>()},
  };
  return tables;
}

// Codes must match exactly: "zh-TW" is found, "zh_TW" throws. The exception makes the test fail
// instead of letting it go on with a wrong table.
inline const AppLocalizations& table(const std::string& code) {
  for (const auto& t : allTables()) {
    if (t.code == code) return *t.table;
  }
  throw std::invalid_argument("no table " + code);
}

// toStdString() gives UTF-8, so texts compare with plain string literals and read well in failure
// messages.
inline std::string u8(const QString& s) { return s.toStdString(); }

}  // namespace cindral::l10n_test
