#pragma once
// The view models of the taxonomy pages as the route table makes them.

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::taxonomy {

inline constexpr const char* kTaxonomyPageUrl = "qrc:/cindral/features/taxonomy/presentation/TaxonomyPage.qml";
inline constexpr const char* kUnclassifiedAssetsPageUrl =
    "qrc:/cindral/features/taxonomy/presentation/UnclassifiedAssetsPage.qml";

QObject* makeTaxonomyPageViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeUnclassifiedAssetsViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::taxonomy
