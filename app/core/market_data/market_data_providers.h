#pragma once
// The user's provider priorities from app_kv, and the market-data client
// built over them: any change of a priority (or of the logger) builds a new
// client with fresh breaker, pacing and health state.

#include <memory>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/market_data/market_data_client.h"
#include "core/providers/providers.h"

namespace cindral::market_data {

// The service hosts; start-up or tests may override them.
inline const Provider<MarketDataEndpoints> marketDataEndpointsProvider{
    "marketDataEndpointsProvider", [](Ref) { return MarketDataEndpoints{}; }, Lifetime::KeepAlive};

inline const StreamProvider<ProviderPriorities> providerPrioritiesProvider{
    "providerPrioritiesProvider", [](Ref ref) {
      return db::appKvDao(ref.watch(db::appDatabaseProvider)).watchAll().map([](const db::KeyValueEntries& entries) {
        return prioritiesFromEntries(entries);
      });
    }};

inline const Provider<std::shared_ptr<MarketDataClient>> marketDataClientProvider{
    "marketDataClientProvider", [](Ref ref) {
      const AsyncValue<ProviderPriorities>& priorities = ref.watch(providerPrioritiesProvider);
      const ProviderPriorities* value = priorities.valueOrNull();
      return std::make_shared<MarketDataClient>(value ? *value : ProviderPriorities{},
                                                ref.watch(taggedLoggerProvider(QStringLiteral("行情源"))),
                                                ref.watch(marketDataEndpointsProvider));
    }};

}  // namespace cindral::market_data
