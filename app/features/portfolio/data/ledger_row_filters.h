#pragma once
// Filters over ledger rows, shared by the ledger's readers and the
// refresh that reads through them.

#include <memory>
#include <vector>

#include "core/database/tables/activity_records.h"
#include "core/domain/text_rules.h"

namespace cindral::portfolio::rowfilters {

template <class T>
using SharedRows = std::shared_ptr<const std::vector<T>>;

template <class T, class Keep>
SharedRows<T> filtered(const std::vector<T>& rows, Keep keep) {
  std::vector<T> out;
  for (const T& r : rows) {
    if (keep(r)) out.push_back(r);
  }
  return std::make_shared<const std::vector<T>>(std::move(out));
}

// Whether a row may be a split (its type or its override says so).
inline bool namesSplit(const db::ActivityRecord& a) {
  if (equalsIgnoreAsciiCase(trimmedText(a.type), "split")) return true;
  return a.activityTypeOverride && equalsIgnoreAsciiCase(trimmedText(*a.activityTypeOverride), "split");
}

}  // namespace cindral::portfolio::rowfilters
