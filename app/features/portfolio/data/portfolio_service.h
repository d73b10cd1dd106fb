#pragma once
// The providers of the projection: kernelResultProvider publishes the one
// current KernelResult of the whole ledger (every screen with portfolio
// numbers derives from it) and drives the incremental projection; beside it
// the shared services it and other subsystems use.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/providers/providers.h"
#include "features/portfolio/data/holdings_service.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/portfolio_records.h"
#include "core/database/tables/projection_state_records.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/portfolio_summary.h"

namespace cindral::projection {
class ProjectionCoordinator;
class ProjectionRepository;
struct ProjectionProgress;
}  // namespace cindral::projection

namespace cindral::dashboard {
struct DashboardWorkspace;
}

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
// The display currencies the dashboard widgets name (upper-case codes,
// ascending). The workspace controller hands it every workspace it commits or
// adopts; the list is replaced only when it differs, so an unrelated
// dashboard edit starts no kernel run.
class DashboardDisplayCurrenciesController : public Notifier<std::vector<std::string>> {
 public:
  void updateFromWorkspace(const dashboard::DashboardWorkspace& workspace);

 protected:
  std::vector<std::string> build() override { return {}; }
};
extern const NotifierProvider<DashboardDisplayCurrenciesController> dashboardDisplayCurrenciesProvider;

class CacheHitAhead;
// A warm start's cache hit made ahead of the kernel result's first (none
// unless the start-up gave one); the shell starts it at its first frame.
extern const Provider<std::shared_ptr<CacheHitAhead>> cacheHitAheadProvider;
// Makes it for the just opened `database` and gives it to the providers.
Override cacheHitAheadOverride(std::shared_ptr<db::AppDatabase> database, AppLogger logger);

// The current kernel result; recomputed when any of its inputs changes or
// when invalidated. The error is the failing step's (recorded first when
// it failed inside the projection's protected scope).
extern const FutureProvider<kernel::SharedKernelResult> kernelResultProvider;

// The accounts of the selected portfolio, in list order; none means every
// account. Accounts without a portfolio belong to the default portfolio.
extern const FutureProvider<std::optional<std::vector<std::string>>> portfolioAccountIdsProvider;
// The summary of the current result, limited to the selected portfolio.
extern const FutureProvider<kernel::PortfolioSummary> portfolioSummaryProvider;
// The activity issues of the current result.
extern const FutureProvider<std::vector<kernel::ActivityIssue>> projectionIssuesProvider;
// The coordinator's progress now, then every progress event.
extern const StreamProvider<projection::ProjectionProgress> projectionProgressProvider;
// The stored "@cache" state row, read again on every progress event.
extern const FutureProvider<std::optional<db::ProjectionStateRecord>> projectionStateProvider;

// The account set of a selection (see portfolioAccountIdsProvider); the
// accounts are the active ones.
std::optional<std::vector<std::string>> portfolioAccountIds(const std::optional<std::string>& selectedId,
                                                            const std::vector<db::PortfolioRecord>& portfolios,
                                                            const std::vector<db::AccountRecord>& accounts);
// The summary provider's one log line, "[组合] asOf=… holdings=…".
std::string portfolioSummaryLogLine(const kernel::PortfolioSummary& summary);

// The pairs to the base currency of every account and asset quote
// currency, written before anything reads the assets: on a ledger's first
// start the kernel result would otherwise write them itself and be rebuilt
// by its own write (bench_window, a never-computed ledger). One database
// job, queued when this is called: what is queued after it reads the pairs,
// so the caller need not wait. A failure is logged; the kernel result
// writes what is missing.
QCoro::Task<void> ensureLedgerFxPairs(std::shared_ptr<db::AppDatabase> database, AppLogger logger);

// Start-up override that lets a quote synchronisation suspend and resume
// the projection coordinator.
Override quoteSyncProjectionPauseOverride();

}  // namespace cindral::portfolio
