#pragma once

// Every language table once, with its code, for tests that look at one text
// in all twelve languages.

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

namespace cindral::records_texts {

struct Lang {
  std::string code;
  std::shared_ptr<const AppLocalizations> table;
};

inline const std::vector<Lang>& languages() {
  static const std::vector<Lang> all = {
      {"de", std::make_shared<AppLocalizationsDe>()}, {"en", std::make_shared<AppLocalizationsEn>()},
      {"es", std::make_shared<AppLocalizationsEs>()}, {"fr", std::make_shared<AppLocalizationsFr>()},
      {"it", std::make_shared<AppLocalizationsIt>()}, {"ja", std::make_shared<AppLocalizationsJa>()},
      {"ko", std::make_shared<AppLocalizationsKo>()}, {"pt", std::make_shared<AppLocalizationsPt>()},
      {"ru", std::make_shared<AppLocalizationsRu>()}, {"tr", std::make_shared<AppLocalizationsTr>()},
      {"zh", std::make_shared<AppLocalizationsZh>()}, {"zh-TW", std::make_shared<AppLocalizationsZhTw>()},
  };
  return all;
}

inline const AppLocalizations& lang(const std::string& code) {
  for (const auto& l : languages()) {
    if (l.code == code) return *l.table;
  }
  throw std::invalid_argument("no table " + code);
}

inline std::string u8(const QString& s) { return s.toStdString(); }

// Offsets of the markers in s, in the order given; npos for a missing one.
inline std::vector<size_t> offsets(const std::string& s, const std::vector<std::string>& markers) {
  std::vector<size_t> out;
  for (const auto& m : markers) out.push_back(s.find(m));
  return out;
}

inline bool inOrder(const std::vector<size_t>& p) {
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == std::string::npos || (i > 0 && p[i] <= p[i - 1])) return false;
  }
  return true;
}

inline int occurrences(const QString& s, const QString& part) { return static_cast<int>(s.count(part)); }

}  // namespace cindral::records_texts
