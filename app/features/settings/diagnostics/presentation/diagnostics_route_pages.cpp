/*
 * Builds one view model per diagnostics page from the provider container and, for two of the
 * pages, from values in the matched route. The page factories pass no parent, so the caller has to
 * take ownership of the returned object.
 */
#include "features/settings/diagnostics/presentation/diagnostics_route_pages.h"

#include "core/routing/route_matcher.h"
#include "features/settings/diagnostics/presentation/audit_view_models.h"
#include "features/settings/diagnostics/presentation/cash_audit_view_model.h"
#include "features/settings/diagnostics/presentation/diagnostics_section_view_model.h"
#include "features/settings/diagnostics/presentation/health_page_view_model.h"
#include "features/settings/diagnostics/presentation/holdings_snapshots_view_models.h"
#include "features/settings/diagnostics/presentation/import_runs_view_models.h"

namespace cindral::diagnostics {

QObject* makeHealthViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new HealthPageViewModel(scope, appHealthFixServices(scope));
}

// A missing and an empty account value both mean the list of all intervals. With "?account=a1" the
// view model opens the ledger of a1 instead.
QObject* makeCashAuditViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  std::optional<std::string> account;
  if (match.hasQuery("account") && !match.queryValue("account").isEmpty())
    account = match.queryValue("account").toStdString();
  return new CashAuditViewModel(scope, std::move(account));
}

QObject* makeFxConflictsViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new FxConflictsViewModel(scope);
}

QObject* makeLotsViewModel(ProviderContainer& scope, const router::RouteMatch&) { return new LotsViewModel(scope); }

QObject* makeHoldingsSnapshotsViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new HoldingsSnapshotsViewModel(scope);
}

QObject* makeImportHistoryViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new ImportHistoryViewModel(scope);
}

// The id is passed on as it stands in the path; whether such a run exists is not checked here.
QObject* makeImportRunDetailViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  return new ImportRunDetailViewModel(scope, match.param("id").toStdString());
}

// Unlike the page factories, this one takes a parent, which then deletes the object through Qt's
// ownership.
QObject* makeDiagnosticsSectionViewModel(ProviderContainer& scope, QObject* parent) {
  return new DiagnosticsSectionViewModel(scope, parent);
}

}  // namespace cindral::diagnostics
