/*
 * Supplies the diagnostics pages with data through providers that are kept alive once made. Most
 * of them run one fixed query on the current database and give its rows. The health report is
 * built in a chain instead: the kernel result and the accounts feed the cash audit, whose
 * intervals go with the ignored keys into the health check. The rebuild action drives the same
 * chain from its start, because it invalidates the kernel result that the audit depends on.
 */
#include "features/settings/diagnostics/data/diagnostics_providers.h"

#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "core/domain/domain_enums.h"
#include "core/finance_settings/finance_settings.h"
#include "features/accounts/data/account_repository.h"
#include "features/activities/data/activity_repository.h"
#include "features/portfolio/data/health_service.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/data/provider_wait.h"
#include "features/quotes/data/quote_reconciliation_service.h"
#include "features/quotes/data/quote_sync_providers.h"
#include "features/settings/diagnostics/data/health_ignore_repository.h"
#include "portfolio/data/projection_repository.h"

namespace cindral::diagnostics {

namespace {

using portfolio::ready;

// Everything is taken by value because this coroutine can outlive the caller's locals: the frame
// keeps the database alive until the read is done. The args fill the question marks of the tail in
// order.
template <class TableT>
QCoro::Task<std::vector<typename TableT::Row>> selectAll(std::shared_ptr<db::AppDatabase> database, std::string tail,
                                                        std::vector<db::SqlValue> args = {}) {
  auto read = [tail = std::move(tail), args = std::move(args)](db::DatabaseSession& s) {
    return s.select(TableT(), tail, args);
  };
  co_return co_await database->run(std::move(read));
}

// An id with no row gives nullopt, not an error.
QCoro::Task<std::optional<db::ImportRunRecord>> findRun(std::shared_ptr<db::AppDatabase> database, std::string runId) {
  std::vector<db::SqlValue> args;
  args.emplace_back(std::move(runId));
  auto rows = co_await selectAll<db::ImportRunRecordsTable>(std::move(database), "WHERE id = ? LIMIT 1", std::move(args));
  if (rows.empty()) co_return std::nullopt;
  co_return std::move(rows.front());
}

}  // namespace

const FutureProvider<std::vector<kernel::NegativeCashInterval>> cashAuditProvider{
    "cashAuditProvider",
    [](Ref ref) -> QCoro::Task<std::vector<kernel::NegativeCashInterval>> {
      const auto result = *co_await ready(ref, portfolio::kernelResultProvider);
      const auto accounts = co_await ready(ref, accounts::accountsProvider);
      // Watched but not awaited: while the setting has no value the audit runs with an empty zone
      // name, and it runs again when the value arrives.
      const AsyncValue<QString> zone = ref.watch(timezoneProvider);
      const std::string timeZone = zone.valueOrNull() ? zone.valueOrNull()->toStdString() : std::string();
      // Used twice below, to keep credit cards out of the flagged accounts and again in the
      // detection itself.
      std::unordered_set<std::string> creditCards;
      for (const auto& a : *accounts)
        if (accountTypeFromStorage(a.type) == AccountType::creditCard) creditCards.insert(a.id);
      // Only the flagged accounts' rows: the whole ledger's full records were
      // read and held for the session by the health and cash audit pages
      // (at 200,000 activities the health page's peak fell from 1131-1158
      // to 1074-1131 MB; bench_window BM_WindowPages/200k with
      // CINDRAL_BENCH_WALK=nav.dashboard,/settings/health,nav.dashboard).
      const std::vector<std::string> flagged = kernel::accountsWithNegativeCash(result->accountSeries(), creditCards);
      // Every read queued before the first wait, not one after another.
      for (const std::string& accountId : flagged) ref.watch(activities::accountActivitiesProvider(accountId));
      // Grouped by account in the order of flagged, not sorted by time across accounts. With no
      // flagged account it stays empty and the detection still runs.
      std::vector<db::ActivityRecord> own;
      for (const std::string& accountId : flagged) {
        // The awaited value is itself a pointer, hence the test for null before its rows are
        // copied.
        const auto rows = *co_await ready(ref, activities::accountActivitiesProvider(accountId));
        if (rows) own.insert(own.end(), rows->begin(), rows->end());
      }
      co_return kernel::detectNegativeCash(result->accountSeries(), own, creditCards, timeZone,
                                           kernel::CashAuditSources::of(*result));
    },
    Lifetime::KeepAlive};

const FutureProvider<kernel::HealthReport> healthReportProvider{
    "healthReportProvider",
    [](Ref ref) -> QCoro::Task<kernel::HealthReport> {
      // Both inputs are awaited through their providers, so a new audit or a new set of ignored
      // keys makes a new report.
      const auto intervals = co_await ready(ref, cashAuditProvider);
      const auto ignored = co_await ready(ref, healthIgnoredKeysProvider);
      const AsyncValue<QString> base = ref.watch(baseCurrencyProvider);
      std::string currency = base.valueOrNull() ? base.valueOrNull()->toStdString() : std::string(kFallbackBaseCurrency);
      // The service is a local of this coroutine and must live until the check completes. Handing
      // back its task without awaiting it here would destroy the service first.
      portfolio::HealthService service(ref.watch(db::appDatabaseProvider));
      co_return co_await service.check(std::move(currency), *ignored, *intervals);
    },
    Lifetime::KeepAlive};

// The limit is a constant written into the query text, giving "LIMIT 100". With 101 runs the
// oldest is missing from this list, yet importRunProvider still finds it by id.
const FutureProvider<std::vector<db::ImportRunRecord>> importRunsProvider{
    "importRunsProvider",
    [](Ref ref) {
      return selectAll<db::ImportRunRecordsTable>(ref.watch(db::appDatabaseProvider),
                                                  "ORDER BY started_at DESC LIMIT " + std::to_string(kImportRunsLimit));
    },
    Lifetime::KeepAlive};

const FutureProviderFamily<std::optional<db::ImportRunRecord>, std::string> importRunProvider{
    "importRunProvider",
    [](Ref ref, const std::string& runId) { return findRun(ref.watch(db::appDatabaseProvider), runId); },
    Lifetime::KeepAlive};

// The run id is bound as a parameter and never joined into the query text. A run without rows
// gives an empty list.
const FutureProviderFamily<std::vector<db::ImportRunRowRecord>, std::string> importRunRowsProvider{
    "importRunRowsProvider",
    [](Ref ref, const std::string& runId) {
      std::vector<db::SqlValue> args;
      args.emplace_back(runId);
      return selectAll<db::ImportRunRowRecordsTable>(ref.watch(db::appDatabaseProvider),
                                                     "WHERE run_id = ? ORDER BY row_number ASC", std::move(args));
    },
    Lifetime::KeepAlive};

// One row can have several issues, so the id breaks ties: two issues of row 7 keep the same order
// on every read.
const FutureProviderFamily<std::vector<db::ImportIssueRecord>, std::string> importRunIssuesProvider{
    "importRunIssuesProvider",
    [](Ref ref, const std::string& runId) {
      std::vector<db::SqlValue> args;
      args.emplace_back(runId);
      return selectAll<db::ImportIssueRecordsTable>(ref.watch(db::appDatabaseProvider),
                                                    "WHERE run_id = ? ORDER BY row_number ASC, id ASC", std::move(args));
    },
    Lifetime::KeepAlive};

// Oldest lot first and without a limit, while the disposals below stop at 200.
const FutureProvider<std::vector<db::LotRecord>> allLotsProvider{
    "allLotsProvider",
    [](Ref ref) { return selectAll<db::LotRecordsTable>(ref.watch(db::appDatabaseProvider), "ORDER BY acquired_at ASC"); },
    Lifetime::KeepAlive};

const FutureProvider<std::vector<db::LotDisposalRecord>> allDisposalsProvider{
    "allDisposalsProvider",
    [](Ref ref) {
      return selectAll<db::LotDisposalRecordsTable>(
          ref.watch(db::appDatabaseProvider), "ORDER BY disposed_at DESC LIMIT " + std::to_string(kDisposalsLimit));
    },
    Lifetime::KeepAlive};

// Rows with deleted_at set stay in the table and are filtered out here.
const FutureProvider<std::vector<db::HoldingsSnapshotRecord>> holdingsSnapshotsProvider{
    "holdingsSnapshotsProvider",
    [](Ref ref) {
      return selectAll<db::HoldingsSnapshotRecordsTable>(ref.watch(db::appDatabaseProvider),
                                                         "WHERE deleted_at IS NULL ORDER BY snapshot_date DESC");
    },
    Lifetime::KeepAlive};

// The conflicts come from the reconciliation service, while the history below is read straight
// from its table.
const FutureProvider<std::vector<db::FxConflictRecord>> fxConflictsProvider{
    "fxConflictsProvider",
    [](Ref ref) { return ref.watch(quotes::quoteReconciliationProvider)->list(); },
    Lifetime::KeepAlive};

const FutureProvider<std::vector<db::FxConflictResolutionRecord>> fxConflictHistoryProvider{
    "fxConflictHistoryProvider",
    [](Ref ref) {
      return selectAll<db::FxConflictResolutionRecordsTable>(
          ref.watch(db::appDatabaseProvider), "ORDER BY resolved_at DESC LIMIT " + std::to_string(kFxHistoryLimit));
    },
    Lifetime::KeepAlive};

const Provider<ProjectionRebuildAction> projectionRebuildProvider{
    "projectionRebuildProvider",
    [](Ref ref) -> ProjectionRebuildAction {
      // Gives a function to call later; making the provider rebuilds nothing.
      return [ref]() -> QCoro::Task<void> {
        // The captured ref belongs to the function object, which may be gone while the coroutine
        // is suspended. The copy lives in the coroutine frame, so use self and not ref after the
        // first wait.
        Ref self = ref;
        // Read and not watched, since this runs when the action is called and not while the
        // provider is being built.
        const auto repository = self.read(portfolio::projectionRepositoryProvider);
        co_await repository->rebuild();
        // Must follow the finished rebuild; invalidated earlier, the kernel result could be
        // computed again from the old projection. The wait on the next line passes a failed
        // computation on to the caller.
        self.invalidate(portfolio::kernelResultProvider);
        co_await self.future(portfolio::kernelResultProvider);
      };
    },
    Lifetime::KeepAlive};

const FutureProvider<portfolio::FreshnessReport> freshnessReportProvider{
    "freshnessReportProvider",
    [](Ref ref) -> QCoro::Task<portfolio::FreshnessReport> {
      // Has to outlive the wait on its check, as the health service above does.
      const portfolio::FreshnessService service(ref.watch(db::appDatabaseProvider));
      co_return co_await service.check();
    },
    Lifetime::KeepAlive};

}  // namespace cindral::diagnostics
