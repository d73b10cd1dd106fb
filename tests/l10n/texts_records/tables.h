#pragma once

#include "l10n/support/language_tables.h"

namespace cindral::records_texts {

using l10n_test::allTables;
using l10n_test::LanguageTable;
using l10n_test::table;
using l10n_test::u8;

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
