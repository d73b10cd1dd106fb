#pragma once
// SnapshotStore: projection_snapshot_records, each account's compacted
// daily snapshots, and the tails kept beside them.

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/daily_account_valuation_records.h"
#include "core/database/tables/projection_state_records.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "portfolio/data/projection_store.h"
#include "portfolio/data/projection_write.h"
#include "portfolio/domain/projection/cached_projection.h"
#include "portfolio/domain/projection/projection_plan.h"

namespace cindral::projection {


class SnapshotStore {
 public:
  explicit SnapshotStore(std::shared_ptr<ProjectionStoreContext> context) : context_(std::move(context)) {}

  // Writes the snapshot tails of the accounts whose tail the cache found
  // missing or stale and whose whole payload it read since, for rows that
  // still stand as they were then.
  QCoro::Task<void> mendSnapshotTails(const CachedProjection& cache);
  QCoro::Task<void> clear();

 private:
  std::shared_ptr<ProjectionStoreContext> context_;
};

}  // namespace cindral::projection
