#pragma once
// The user's provider priorities from app_kv, and the market-data client
// built over them: any change of a priority (or of the logger) builds a new
// client with fresh breaker, pacing and health state.

#include <memory>

#include "core/config/runtime_settings.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/market_data/market_data_client.h"
#include "core/providers/providers.h"

namespace cindral::market_data {

// The service hosts: the public ones, or the one server the installation's
// setting names; tests may override them.
inline const Provider<MarketDataEndpoints> marketDataEndpointsProvider{
    "marketDataEndpointsProvider",
    [](Ref ref) {
      const QString host = quoteServiceHost();
      if (host.isEmpty()) return MarketDataEndpoints{};
      if (std::optional<MarketDataEndpoints> one = endpointsOnOneHost(host)) {
        ref.watch(taggedLoggerProvider(QStringLiteral("行情源"))).info(QStringLiteral("quote services on %1").arg(host));
        return *one;
      }
      ref.watch(taggedLoggerProvider(QStringLiteral("行情源")))
          .warning(QStringLiteral("quote service host ignored (an https URL, or http on a loopback address): %1").arg(host));
      return MarketDataEndpoints{};
    },
    Lifetime::KeepAlive};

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
