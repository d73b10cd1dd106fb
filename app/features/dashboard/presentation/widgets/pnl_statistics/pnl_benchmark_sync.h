#pragma once
// Fetches the price history of one asset (a newly chosen benchmark): a
// quote sync with history backfill for that asset only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/providers/providers.h"
#include "features/quotes/application/quote_sync_controller.h"

namespace cindral::dashboard {

using PnlBenchmarkAssetSync = std::function<QCoro::Task<quotes::SyncSummary>(std::string assetId)>;

inline const Provider<PnlBenchmarkAssetSync> pnlBenchmarkAssetSyncProvider{
    "pnlBenchmarkAssetSyncProvider", [](Ref ref) -> PnlBenchmarkAssetSync {
      std::shared_ptr<quotes::QuoteSyncController> controller = ref.watch(quotes::quoteSyncControllerProvider);
      return [controller](std::string assetId) {
        return controller->sync(std::vector<std::string>{std::move(assetId)}, quotes::SyncMode::backfillHistory);
      };
    }};

}  // namespace cindral::dashboard
