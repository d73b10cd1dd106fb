/*
 * Builds the limits page's view model with a new bridge, which the view model adopts if it has no
 * parent.
 */
#include "features/limits/presentation/limit_pages.h"

#include "features/limits/presentation/limits_page_view_model.h"

namespace cindral::limits {

QObject* makeLimitsPageViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  auto* bridge = new QmlPageBridge();
  return new LimitsPageViewModel(scope, bridgedServices(bridge), bridge);
}

}  // namespace cindral::limits
