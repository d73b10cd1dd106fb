#pragma once
// The account detail page as the route table makes it.

#include <QString>

#include <functional>

class QObject;

namespace cindral {
class ProviderContainer;
}

namespace cindral::accounts {

inline constexpr const char* kAccountDetailPageUrl =
    "qrc:/cindral/features/accounts/presentation/detail/AccountDetailPage.qml";

// Where the page leads; the router names the locations.
struct AccountDetailLocations {
  std::function<QString(const QString& activityId)> transactionEdit;
  std::function<QString(const QString& accountId)> cashAudit;
  std::function<QString(const QString& assetId)> assetDetail;
};

// The page's model with its own bridge to the shell.
QObject* makeAccountDetailViewModel(ProviderContainer& scope, const QString& accountId,
                                    AccountDetailLocations locations);

}  // namespace cindral::accounts
