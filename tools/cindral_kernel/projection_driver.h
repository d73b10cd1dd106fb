#pragma once
// One computation of the persisted projection, as the application's
// projection driver runs it: read the ledger, load the cached projection
// and the pending markers, plan, do the planned work (cache hit, facts
// only, quote-only revaluation, refold of some accounts from keyframes, or
// a full run), persist, consume the markers and produce one timing line.
// Used by the command-line tool, its tests and the benchmarks.

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/database/app_database.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "portfolio/application/projection_coordinator.h"
#include "portfolio/data/projection_repository.h"
#include "portfolio/domain/projection/projection_plan.h"

namespace cindral::tools {

struct DriverOptions {
  // The day to project to; today (local) when not given.
  std::optional<kernel::KernelDate> asOf;
  // The machine's zone id recorded with stored days; the system's when empty.
  std::string zoneId;
  // Receives the plan and progress lines ("[投影影响] ...").
  std::function<void(const std::string&)> log;
};

struct DriverOutcome {
  std::string path;  // "cache-hit", "facts-only", "revalue", "incremental" or "full"
  projection::MarkerProjectionPlan plan;
  kernel::SharedKernelResult result;
  std::string timingLine;  // "[投影耗时] ..."
};

QCoro::Task<DriverOutcome> refreshProjection(std::shared_ptr<db::AppDatabase> database,
                                             projection::ProjectionCoordinator* coordinator, DriverOptions options);

// Whole milliseconds with "ms".
std::string millisText(std::chrono::microseconds d);

}  // namespace cindral::tools
