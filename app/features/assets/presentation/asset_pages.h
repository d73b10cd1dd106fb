#pragma once
// The view models of the asset profiles and unclassified assets pages as the
// route table makes them.

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::assets {

inline constexpr const char* kAssetProfilesPageUrl = "qrc:/cindral/features/assets/presentation/AssetProfilesPage.qml";
inline constexpr const char* kUnclassifiedAssetsPageUrl =
    "qrc:/cindral/features/assets/presentation/UnclassifiedAssetsPage.qml";

QObject* makeAssetProfilesViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeUnclassifiedAssetsViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::assets
