/*
 * Builds the view models of two asset pages from the container alone. The route match is ignored,
 * and no parent is passed, so the caller must take over the object.
 */
#include "features/assets/presentation/asset_pages.h"

#include "features/assets/presentation/asset_profiles_view_model.h"
#include "features/assets/presentation/unclassified_assets_view_model.h"

namespace cindral::assets {

QObject* makeAssetProfilesViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new AssetProfilesViewModel(scope);
}

QObject* makeUnclassifiedAssetsViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new UnclassifiedAssetsViewModel(scope);
}

}  // namespace cindral::assets
