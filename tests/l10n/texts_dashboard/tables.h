#pragma once

#include <algorithm>
#include <set>

#include "l10n/support/language_tables.h"

namespace cindral::dashboard_texts_test {

using l10n_test::allTables;
using l10n_test::LanguageTable;
using l10n_test::table;
using l10n_test::u8;

using Languages = std::set<std::string>;

// Positions of every occurrence of each marker, in text order; a marker is an
// argument value chosen so that it cannot occur in any fixed piece.
inline std::vector<QString> markersInOrder(const QString& text, const std::vector<QString>& markers) {
  std::vector<std::pair<qsizetype, QString>> found;
  for (const QString& m : markers) {
    for (qsizetype at = text.indexOf(m); at >= 0; at = text.indexOf(m, at + m.size())) found.emplace_back(at, m);
  }
  std::sort(found.begin(), found.end());
  std::vector<QString> order;
  for (const auto& f : found) order.push_back(f.second);
  return order;
}

}  // namespace cindral::dashboard_texts_test
