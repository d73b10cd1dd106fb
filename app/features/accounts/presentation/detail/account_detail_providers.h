#pragma once
// One-shot reads of one account for its detail page, keyed by the account
// id. They keep their value until the page invalidates them or the
// repository or database they watch is rebuilt.

#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/providers/providers.h"

namespace cindral::accounts {

struct AccountSnapshotView {
  db::HoldingsSnapshotRecord snapshot;
  std::vector<db::SnapshotPositionRecord> positions;
  std::vector<db::SnapshotBalanceRecord> balances;
  friend bool operator==(const AccountSnapshotView&, const AccountSnapshotView&) = default;
};

// Nothing for a missing or soft-deleted account.
extern const FutureProviderFamily<std::optional<db::AccountRecord>, std::string> accountDetailProvider;
// The account's live activities, newest first.
extern const FutureProviderFamily<std::vector<db::ActivityRecord>, std::string> accountActivitiesProvider;
// Live snapshots, newest first, each with its positions and balances.
extern const FutureProviderFamily<std::vector<AccountSnapshotView>, std::string> accountSnapshotsProvider;

}  // namespace cindral::accounts
