#pragma once
// The stored quotes as a live list, and the FX service over them: any change
// of any quote, or a database swap, builds a fresh service.

#include <memory>
#include <vector>

#include "core/database/daos/quote_dao.h"
#include "core/database/database_providers.h"
#include "core/fx/fx_service.h"
#include "core/providers/providers.h"

namespace cindral {

inline const StreamProvider<std::vector<db::QuoteRecord>> fxQuotesProvider{
    "fxQuotesProvider", [](Ref ref) { return db::quoteDao(ref.watch(db::appDatabaseProvider)).watchAll(); }};

inline const FutureProvider<std::shared_ptr<FxService>> fxServiceProvider{
    "fxServiceProvider", [](Ref ref) -> QCoro::Task<std::shared_ptr<FxService>> {
      std::shared_ptr<db::AppDatabase> database = ref.watch(db::appDatabaseProvider);
      co_await ref.watchFuture(fxQuotesProvider);
      co_return co_await FxService::load(std::move(database));
    }};

}  // namespace cindral
