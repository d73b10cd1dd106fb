#include "features/settings/diagnostics/presentation/diagnostics_route_pages.h"

#include "features/settings/diagnostics/presentation/diagnostics_section_view_model.h"
#include "features/settings/diagnostics/presentation/health_page_view_model.h"

namespace cindral::diagnostics {

QObject* makeHealthViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new HealthPageViewModel(scope, appHealthFixServices(scope));
}

QObject* makeDiagnosticsSectionViewModel(ProviderContainer& scope, QObject* parent) {
  return new DiagnosticsSectionViewModel(scope, parent);
}

}  // namespace cindral::diagnostics
