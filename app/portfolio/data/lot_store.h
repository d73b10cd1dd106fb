/*
 * Declares the part of ProjectionRepository that clears stored lots; the class has no write
 * method, as persist fills the rows inside its own transaction.
 */
#pragma once
// LotStore: lot_records and lot_disposal_records, written with the whole
// projection.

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


class LotStore {
 public:
  explicit LotStore(std::shared_ptr<ProjectionStoreContext> context) : context_(std::move(context)) {}

  // Awaited by ProjectionRepository::clear after the valuations and state rows; if it throws, the
  // keyframes and snapshots are not cleared.
  QCoro::Task<void> clear();

 private:
  // The same context the repository and its other stores hold, so it lives until the last of them
  // goes.
  std::shared_ptr<ProjectionStoreContext> context_;
};

}  // namespace cindral::projection
