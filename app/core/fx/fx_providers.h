#pragma once
// The FX service over the stored quotes: any write of the quotes, or a
// database swap, builds a fresh service.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/daos/quote_dao.h"
#include "core/database/database_providers.h"
#include "core/fx/fx_service.h"
#include "core/providers/providers.h"

namespace cindral {

// A count raised by every write of the quotes: the service reads the rates
// itself, so the list of every quote is neither built nor copied for it.
inline const StreamProvider<std::uint64_t> fxQuotesProvider{
    "fxQuotesProvider", [](Ref ref) {
      auto runs = std::make_shared<std::uint64_t>(0);
      return ref.watch(db::appDatabaseProvider)
          ->watch<std::uint64_t>({std::string(db::QuoteRecordsTable::kTableName)},
                                 [runs](db::DatabaseSession&) { return ++*runs; });
    }};

inline const FutureProvider<std::shared_ptr<FxService>> fxServiceProvider{
    "fxServiceProvider", [](Ref ref) -> QCoro::Task<std::shared_ptr<FxService>> {
      std::shared_ptr<db::AppDatabase> database = ref.watch(db::appDatabaseProvider);
      co_await ref.watchFuture(fxQuotesProvider);
      co_return co_await FxService::load(std::move(database));
    }};

}  // namespace cindral
