/*
 * Wires the quote sync, reconciliation and import services to the app's database, adding the
 * market-data client and a tagged logger where a service takes them. The builders read their
 * inputs with watch, so each service follows the objects it was built from.
 */
#pragma once
// The one quote sync service over the current database and market-data
// client: a database swap or a new client gives a new service.

#include <memory>

#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/market_data/market_data_providers.h"
#include "core/providers/providers.h"
#include "features/quotes/data/quote_import_service.h"
#include "features/quotes/data/quote_reconciliation_service.h"
#include "features/quotes/data/quote_sync_service.h"

namespace cindral::quotes {

// The set of assets being synced lives inside the service, so a newly built service starts with an
// empty one.
inline const Provider<std::shared_ptr<QuoteSyncService>> quoteSyncServiceProvider{
    "quoteSyncServiceProvider", [](Ref ref) {
      return std::make_shared<QuoteSyncService>(ref.watch(db::appDatabaseProvider),
                                                ref.watch(market_data::marketDataClientProvider),
                                                ref.watch(taggedLoggerProvider(QStringLiteral("行情"))));
    }};

// The database pointer is this service's whole state, so building it again loses nothing.
inline const Provider<std::shared_ptr<QuoteReconciliationService>> quoteReconciliationProvider{
    "quoteReconciliationProvider",
    [](Ref ref) { return std::make_shared<QuoteReconciliationService>(ref.watch(db::appDatabaseProvider)); }};

// Its own log tag keeps import lines apart from sync lines.
inline const Provider<std::shared_ptr<QuoteImportService>> quoteImportServiceProvider{
    "quoteImportServiceProvider", [](Ref ref) {
      return std::make_shared<QuoteImportService>(ref.watch(db::appDatabaseProvider),
                                                  ref.watch(taggedLoggerProvider(QStringLiteral("行情导入"))));
    }};

}  // namespace cindral::quotes
