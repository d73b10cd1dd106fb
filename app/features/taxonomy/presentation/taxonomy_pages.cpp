#include "features/taxonomy/presentation/taxonomy_pages.h"

#include "features/taxonomy/presentation/taxonomy_page_view_model.h"
#include "features/taxonomy/presentation/unclassified_assets_view_model.h"

namespace cindral::taxonomy {

QObject* makeTaxonomyPageViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new TaxonomyPageViewModel(scope);
}

QObject* makeUnclassifiedAssetsViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new UnclassifiedAssetsViewModel(scope);
}

}  // namespace cindral::taxonomy
