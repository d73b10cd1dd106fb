#pragma once
// The view model of the taxonomy page as the route table makes it.

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::taxonomy {

inline constexpr const char* kTaxonomyPageUrl = "qrc:/cindral/features/taxonomy/presentation/TaxonomyPage.qml";

QObject* makeTaxonomyPageViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::taxonomy
