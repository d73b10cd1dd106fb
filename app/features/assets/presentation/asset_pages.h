#pragma once
// The view model of the asset profiles page as the route table makes it.

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::assets {

inline constexpr const char* kAssetProfilesPageUrl = "qrc:/cindral/features/assets/presentation/AssetProfilesPage.qml";

QObject* makeAssetProfilesViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::assets
