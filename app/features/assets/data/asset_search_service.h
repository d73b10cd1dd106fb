#pragma once
// AssetSearchService: the logged front of the instrument search and of the
// latest price of a search hit, for the asset form. Keeps no state.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/market_data/models.h"
#include "core/providers/providers.h"

namespace cindral::market_data {
class MarketDataClient;
}

namespace cindral::assets {

class AssetSearchService {
 public:
  AssetSearchService(std::shared_ptr<market_data::MarketDataClient> client, std::optional<AppLogger> logger);
  virtual ~AssetSearchService() = default;

  // The client's hits unchanged; errors are logged and rethrown.
  virtual QCoro::Task<std::vector<market_data::SearchResult>> search(QString query) const;
  // Nothing when the price cannot be had; never throws.
  virtual QCoro::Task<std::optional<market_data::MarketQuote>> latest(market_data::SearchResult hit) const;

  // "AAPL/Apple | 来源=YAHOO | 原生代码=AAPL | MIC=XNAS | 币种=USD"
  static QString describe(const market_data::SearchResult& hit);
  // Distinct provider ids in order of first appearance, or "未知".
  static QString sourcesOf(const std::vector<market_data::SearchResult>& hits);

 protected:
  AssetSearchService() = default;  // fakes

 private:
  std::shared_ptr<market_data::MarketDataClient> client_;
  std::optional<AppLogger> logger_;
};

extern const Provider<std::shared_ptr<AssetSearchService>> assetSearchServiceProvider;

}  // namespace cindral::assets
