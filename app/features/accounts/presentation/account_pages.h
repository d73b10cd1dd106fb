#pragma once
// The view models of the account settings pages as the route table makes
// them: one per shown page, parented to it by the router, each with its own
// bridge to the shell's snack bar, confirmation dialog and navigation.

#include <QString>

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::accounts {

inline constexpr const char* kAccountsPageUrl = "qrc:/cindral/features/accounts/presentation/AccountsPage.qml";
inline constexpr const char* kPlatformsPageUrl = "qrc:/cindral/features/accounts/presentation/PlatformsPage.qml";
inline constexpr const char* kPortfoliosPageUrl = "qrc:/cindral/features/accounts/presentation/PortfoliosPage.qml";

// The account detail location is the router's to name.
QObject* makeAccountsPageViewModel(ProviderContainer& scope, QString (*accountDetail)(const QString& accountId));
QObject* makePlatformsPageViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makePortfoliosPageViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::accounts
