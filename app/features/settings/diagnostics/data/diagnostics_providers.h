#pragma once
// What the data tools read: the health report, the cash audit, import runs
// and their rows, lots and disposals, holdings snapshots, FX conflicts, the
// freshness report and the projection rebuild action. None is disposed on
// its own; the pages invalidate the ones whose data they changed.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/fx_conflict_records.h"
#include "core/database/tables/fx_conflict_resolution_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/import_issue_records.h"
#include "core/database/tables/import_run_records.h"
#include "core/database/tables/import_run_row_records.h"
#include "core/database/tables/lot_disposal_records.h"
#include "core/database/tables/lot_records.h"
#include "core/providers/providers.h"
#include "features/portfolio/data/freshness_service.h"
#include "features/portfolio/domain/cash_audit.h"
#include "features/portfolio/domain/health_report.h"

namespace cindral::diagnostics {

inline constexpr int kImportRunsLimit = 100;
inline constexpr int kDisposalsLimit = 200;
inline constexpr int kFxHistoryLimit = 100;
// While the base-currency setting has no value.
inline constexpr const char* kFallbackBaseCurrency = "USD";

extern const FutureProvider<kernel::HealthReport> healthReportProvider;
// Credit-card accounts never give an interval.
extern const FutureProvider<std::vector<kernel::NegativeCashInterval>> cashAuditProvider;
// Newest first.
extern const FutureProvider<std::vector<db::ImportRunRecord>> importRunsProvider;
extern const FutureProviderFamily<std::optional<db::ImportRunRecord>, std::string> importRunProvider;
// By row number.
extern const FutureProviderFamily<std::vector<db::ImportRunRowRecord>, std::string> importRunRowsProvider;
// What each refused row of a run was refused for, with the field and value
// named; by row number.
extern const FutureProviderFamily<std::vector<db::ImportIssueRecord>, std::string> importRunIssuesProvider;
extern const FutureProvider<std::vector<db::LotRecord>> allLotsProvider;
// The latest disposals first.
extern const FutureProvider<std::vector<db::LotDisposalRecord>> allDisposalsProvider;
// Live snapshots, latest day first.
extern const FutureProvider<std::vector<db::HoldingsSnapshotRecord>> holdingsSnapshotsProvider;
extern const FutureProvider<std::vector<db::FxConflictRecord>> fxConflictsProvider;
extern const FutureProvider<std::vector<db::FxConflictResolutionRecord>> fxConflictHistoryProvider;
// Clears the stored projection, marks everything dirty and completes once
// the recomputed kernel result is there.
using ProjectionRebuildAction = std::function<QCoro::Task<void>()>;
extern const Provider<ProjectionRebuildAction> projectionRebuildProvider;
// Not watching the tables: changes with a database swap or an invalidation.
extern const FutureProvider<portfolio::FreshnessReport> freshnessReportProvider;

}  // namespace cindral::diagnostics
