#pragma once
// The application's projection driver on a database file: reads the
// ledger and the holdings snapshots of the file and runs one computation
// (see features/portfolio/data/projection_driver.h). Used by the
// command-line tool, its tests and the benchmarks.

#include <QCoroTask>

#include <memory>

#include "core/database/app_database.h"
#include "features/portfolio/data/projection_driver.h"
#include "platform/compute/projection_coordinator.h"
#include "portfolio/data/projection_repository.h"

namespace cindral::tools {

using portfolio::DriverOptions;
using portfolio::DriverOutcome;
using portfolio::millisText;

QCoro::Task<DriverOutcome> refreshProjection(std::shared_ptr<db::AppDatabase> database,
                                             projection::ProjectionCoordinator* coordinator, DriverOptions options);

}  // namespace cindral::tools
