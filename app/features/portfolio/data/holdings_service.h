#pragma once
// Holdings-mode accounts keep no activity ledger, only dated holdings
// snapshots. HoldingsService reads the live snapshots into one immutable
// HoldingsData and turns the snapshots of every holdings-mode account into
// what the kernel gives a ledger account (daily snapshots, a state with
// lots, a valuation series with daily flows), merged into a kernel result.

#include <QCoroTask>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "features/portfolio/domain/kernel/kernel_result.h"

namespace cindral::db {
class AppDatabase;
}  // namespace cindral::db

namespace cindral::portfolio {

// One live snapshot: its stored (local) date-time and its child rows.
struct HoldingsPoint {
  db::UnixTime date;
  std::vector<db::SnapshotPositionRecord> positions;
  std::vector<db::SnapshotBalanceRecord> balances;
};

struct HoldingsData {
  // Accounts with at least one live snapshot; points in ascending date order.
  std::map<std::string, std::vector<HoldingsPoint>> byAccount;

  bool isEmpty() const noexcept { return byAccount.empty(); }
  // The one shared empty value.
  static const std::shared_ptr<const HoldingsData>& empty();
};

using SharedHoldingsData = std::shared_ptr<const HoldingsData>;

class HoldingsService {
 public:
  explicit HoldingsService(std::shared_ptr<db::AppDatabase> database) : database_(std::move(database)) {}

  // Three queries whatever the number of snapshots; database errors propagate.
  QCoro::Task<SharedHoldingsData> load() const;

  // The result with every holdings-mode account added (the given result
  // itself when nothing is added). Writes nothing; runs on the result's
  // owner thread, since it resolves the result's surfaces.
  static kernel::SharedKernelResult augment(const std::vector<db::AccountRecord>& accounts,
                                            const kernel::KernelTime& now,
                                            const std::vector<db::AssetRecord>& assets,
                                            const std::string& baseCurrency, const HoldingsData& holdings,
                                            kernel::SharedKernelResult result, const std::string& timezone);

  const std::shared_ptr<db::AppDatabase>& database() const noexcept { return database_; }

 private:
  std::shared_ptr<db::AppDatabase> database_;
};

// Whether a stored tracking mode names holdings mode (trimmed, any case).
bool isHoldingsTrackingMode(std::string_view trackingMode);

}  // namespace cindral::portfolio
