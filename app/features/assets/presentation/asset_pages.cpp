#include "features/assets/presentation/asset_pages.h"

#include "features/assets/presentation/asset_profiles_view_model.h"

namespace cindral::assets {

QObject* makeAssetProfilesViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new AssetProfilesViewModel(scope);
}

}  // namespace cindral::assets
