#pragma once
// StateRowStore: the rows of projection_state_records: the "@cache" row,
// the dirty markers and failures beside it, and the states rows.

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

// From codec version 6 the result's states, disposals and issues are in
// one row beside the "@cache" row (same generation).
inline constexpr std::string_view kLegacyStatesScope = "@states:6";
// From codec version 8 each account's state and disposals are in a row of
// their own ("@states:8:" and the account id) and "@states:8" is the index
// of those rows (see StatesIndexEntry). The index row has the generation
// the document names; each row the one its entry gives. A write with start
// days rewrites the rows of its accounts and the index.
inline constexpr std::string_view kStatesIndexScope = "@states:8";
inline constexpr std::string_view kStatesRowPrefix = "@states:8:";


class StateRowStore {
 public:
  explicit StateRowStore(std::shared_ptr<ProjectionStoreContext> context) : context_(std::move(context)) {}

  // The "@cache" row without its stored document (which can be large), or
  // nothing.
  QCoro::Task<std::optional<db::ProjectionStateRecord>> state();
  // Every stored account's states row text, in the index's order, as the
  // store is now or as a later write with `stamp` leaves it, read when
  // called (waiting for the database, as factsLoader); throws when another
  // write came in between or a row is not the one its index names.
  StoredStatesReader storedStatesReader(const CachedProjection& cache, std::string stamp);
  // Marker rows (not "@cache") with a dirty day, by scope then version.
  QCoro::Task<std::vector<ProjectionMarker>> pendingMarkers();
  // Clears account markers and deletes the others, each only when its row
  // still has the version that was read.
  QCoro::Task<void> consumeMarkers(std::vector<ProjectionMarker> markers);
  QCoro::Task<void> recordFailedMarkers(std::vector<ProjectionMarker> markers);
  QCoro::Task<void> saveFailure(std::int64_t generation, std::string message);
  // "@all" dirty from the day (kept when earlier).
  QCoro::Task<void> markDirty(db::UnixTime from);
  // Deletes every row of the table (the facts parts and series rows too).
  QCoro::Task<void> clear();

 private:
  std::shared_ptr<ProjectionStoreContext> context_;
};

}  // namespace cindral::projection
