#pragma once
// The single entry to market data: search for the asset form, the price of
// a picked search hit, daily history of an asset, the quote context of an
// asset, and the provider health check. Owns the four providers, their
// health service and the registry; a priority change builds a new client.

#include <QCoroTask>
#include <QDate>

#include <memory>
#include <optional>
#include <vector>

#include "core/database/tables/asset_records.h"
#include "core/logging/app_logger.h"
#include "core/market_data/market_data_provider.h"
#include "core/market_data/provider_health_service.h"
#include "core/market_data/provider_registry.h"

namespace cindral::market_data {

class MarketDataClient {
 public:
  MarketDataClient(ProviderPriorities priorities, std::optional<AppLogger> logger = std::nullopt,
                   MarketDataEndpoints endpoints = {});
  // Over given providers (tests).
  MarketDataClient(ProviderPriorities priorities, std::optional<AppLogger> logger,
                   std::vector<MarketDataProviderPtr> providers, MonotonicClock clock = {});

  QCoro::Task<std::vector<SearchResult>> search(QString query);
  QCoro::Task<MarketQuote> latestForSearchResult(SearchResult hit);
  std::optional<QuoteContext> contextForSearchResult(const SearchResult& hit) const;
  QuoteContext contextForAsset(const db::AssetRecord& asset) const;
  QCoro::Task<std::vector<MarketQuote>> history(db::AssetRecord asset, QDate first, QDate last);
  QCoro::Task<ProviderHealthMap> probe(bool force = false);

  const std::shared_ptr<ProviderRegistry>& registry() const { return registry_; }
  const std::shared_ptr<ProviderHealthService>& health() const { return health_; }
  const std::vector<MarketDataProviderPtr>& providers() const { return providers_; }

  // The kind of an asset's stored instrument type ("crypto" -> crypto, ...,
  // anything else -> equity).
  static InstrumentKind instrumentKindOf(const QString& instrumentType);

 private:
  std::vector<MarketDataProviderPtr> providers_;
  std::shared_ptr<ProviderHealthService> health_;
  std::shared_ptr<ProviderRegistry> registry_;
  std::optional<AppLogger> logger_;
};

// Every app_kv entry "provider.priority.<ID>" whose value is an integer.
ProviderPriorities prioritiesFromEntries(const std::vector<std::pair<QString, QString>>& entries);

}  // namespace cindral::market_data
