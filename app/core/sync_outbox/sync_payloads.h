#pragma once
// SyncPayloads: the JSON text of one synced row, the payload that every
// upsert event and every snapshot line carries and every peer reads back.
// Compact JSON (no white space), keys as the row's field names in column
// order. Texts as they stand, missing optional values as null, sort orders
// as numbers, flags as true/false, decimals as their canonical stored text
// in a string, times as "2024-03-01T08:00:00.000Z" (UTC; stored times are
// whole seconds, so the milliseconds are always 000).
//
// Pure: the caller reads the rows (inside its own transaction when it
// records an outbox change).

#include <string>
#include <vector>

#include "core/database/tables_fwd.h"
#include "core/database/unix_time.h"

namespace cindral::sync {

struct SyncPayloads {
  static std::string platform(const db::PlatformRecord& row);
  static std::string account(const db::AccountRecord& row);
  static std::string asset(const db::AssetRecord& row);
  static std::string portfolio(const db::PortfolioRecord& row);
  static std::string activity(const db::ActivityRecord& row);
  // The children in the order given, without the parent's id repeated;
  // empty lists give empty arrays.
  static std::string holdingsSnapshot(const db::HoldingsSnapshotRecord& snapshot,
                                      const std::vector<db::SnapshotPositionRecord>& positions,
                                      const std::vector<db::SnapshotBalanceRecord>& balances);
  static std::string manualQuote(const db::QuoteRecord& row);
  static std::string contributionLimit(const db::ContributionLimitRecord& row);
  // Exactly "key", "value" and "updatedAt", all three strings.
  static std::string appPreference(const std::string& key, const std::string& value, db::UnixTime updatedAt);
  static std::string taxonomy(const db::TaxonomyRecord& row);
  static std::string taxonomyCategory(const db::TaxonomyCategoryRecord& row);
  static std::string assetTaxonomyAssignment(const db::AssetTaxonomyAssignmentRecord& row);
  static std::string widgetTarget(const db::WidgetTargetRecord& row);
};

}  // namespace cindral::sync
