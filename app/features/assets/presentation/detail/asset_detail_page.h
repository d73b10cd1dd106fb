#pragma once
// The asset detail page as the route table makes it.

#include <QString>

#include <functional>

class QObject;

namespace cindral {
class ProviderContainer;
}

namespace cindral::assets {

inline constexpr const char* kAssetDetailPageUrl =
    "qrc:/cindral/features/assets/presentation/detail/AssetDetailPage.qml";

struct AssetDetailLocations {
  std::function<QString(const QString& activityId)> transactionEdit;
};

QObject* makeAssetDetailViewModel(ProviderContainer& scope, const QString& assetId, AssetDetailLocations locations);

}  // namespace cindral::assets
