/*
 * Makes the taxonomy page's view model from the provider scope alone; the route match is ignored.
 */
#include "features/taxonomy/presentation/taxonomy_pages.h"

#include "features/taxonomy/presentation/taxonomy_page_view_model.h"

namespace cindral::taxonomy {

QObject* makeTaxonomyPageViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new TaxonomyPageViewModel(scope);
}

}  // namespace cindral::taxonomy
