#pragma once
// The view model of the contribution limits page as the route table makes it.

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::limits {

inline constexpr const char* kLimitsPageUrl = "qrc:/cindral/features/limits/presentation/ContributionLimitsPage.qml";

QObject* makeLimitsPageViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::limits
