#pragma once
// AssetProfileSyncService: fills the empty descriptive fields (name while it
// is the bare symbol, sector, country, a default asset class) of every
// market-quoted asset from the providers' instrument profiles. Never
// overwrites a stored value, writes no outbox record (the fields stay on this
// device until another write of the asset records it), and never fails for
// a single asset.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>

#include "core/logging/app_logger.h"
#include "core/providers/providers.h"

namespace cindral::db {
class AppDatabase;
}
namespace cindral::market_data {
class MarketDataClient;
}

namespace cindral::assets {

struct AssetProfileSyncSummary {
  int scanned = 0;  // active, market-quoted assets
  int updated = 0;  // rows written
  int failed = 0;   // profile not fetched or not written
  friend bool operator==(const AssetProfileSyncSummary&, const AssetProfileSyncSummary&) = default;
};

// The asset class an instrument type implies ("fx" -> "cash", ...), or
// nothing; the type is trimmed and lower-cased first.
std::optional<std::string> defaultAssetClassOf(const std::string& instrumentType);

class AssetProfileSyncService {
 public:
  AssetProfileSyncService(std::shared_ptr<db::AppDatabase> database,
                          std::shared_ptr<market_data::MarketDataClient> client, std::optional<AppLogger> logger);
  virtual ~AssetProfileSyncService() = default;

  // One pass over the candidates, one after the other; only reading the
  // asset list can fail it.
  virtual QCoro::Task<AssetProfileSyncSummary> sync() const;

 private:
  std::shared_ptr<db::AppDatabase> database_;
  std::shared_ptr<market_data::MarketDataClient> client_;
  std::optional<AppLogger> logger_;
};

extern const Provider<std::shared_ptr<AssetProfileSyncService>> assetProfileSyncServiceProvider;

}  // namespace cindral::assets
