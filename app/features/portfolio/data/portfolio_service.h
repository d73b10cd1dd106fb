#pragma once
// The providers of the projection: kernelResultProvider publishes the one
// current KernelResult of the whole ledger (every screen with portfolio
// numbers derives from it) and drives the incremental projection; beside it
// the shared services it and other subsystems use.

#include <memory>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "features/portfolio/data/holdings_service.h"
#include "features/portfolio/domain/kernel/kernel_result.h"

namespace cindral::projection {
class ProjectionCoordinator;
class ProjectionRepository;
}  // namespace cindral::projection

namespace cindral::portfolio {

class FactsCache;

// A new repository with every database swap.
extern const Provider<std::shared_ptr<projection::ProjectionRepository>> projectionRepositoryProvider;
// One coordinator for the whole run (its run counter is the generation).
extern const Provider<std::shared_ptr<projection::ProjectionCoordinator>> projectionCoordinatorProvider;
extern const Provider<std::shared_ptr<HoldingsService>> holdingsServiceProvider;
// The live holdings snapshots; writers of snapshot rows invalidate it.
extern const FutureProvider<SharedHoldingsData> holdingsDataProvider;
// The facts of the latest written projection, for the whole run.
extern const Provider<std::shared_ptr<FactsCache>> factsCacheProvider;
// Completes once no quote synchronisation runs.
extern const FutureProvider<Completed> syncIdleProvider;
// The display currencies the dashboard widgets name. A stand-in giving none
// until the dashboard provides them.
extern const Provider<std::vector<std::string>> dashboardDisplayCurrenciesProvider;

// The current kernel result; recomputed when any of its inputs changes or
// when invalidated. The error is the failing step's (recorded first when
// it failed inside the projection's protected scope).
extern const FutureProvider<kernel::SharedKernelResult> kernelResultProvider;

// Start-up override that lets a quote synchronisation suspend and resume
// the projection coordinator.
Override quoteSyncProjectionPauseOverride();

}  // namespace cindral::portfolio
