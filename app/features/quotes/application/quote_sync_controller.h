#pragma once
// The one entry through which the application runs a quote
// synchronisation or a provider test. Around a run of the sync service it
// probes the providers, pauses the projection, publishes progress, rebuilds
// the quote conflicts, stores the report and publishes the summary. Runs
// take turns: a second call waits for the first to end, so no run resumes
// the projection while another still writes quotes.

#include <QCoroTask>
#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/asset_records.h"
#include "core/database/tables/quote_sync_state_records.h"
#include "core/market_data/provider_health_service.h"
#include "core/providers/providers.h"
#include "features/quotes/data/quote_sync_state.h"
#include "features/quotes/domain/quote_sync_models.h"
#include "features/quotes/domain/quote_sync_window.h"

namespace cindral::quotes {

struct MarketQuoteSyncPending {
  int count = 0;
  friend bool operator==(const MarketQuoteSyncPending&, const MarketQuoteSyncPending&) = default;
};

// Market-priced assets, cash placeholders left out, still waiting for their
// first successful quote sync (an asset that failed once and never
// succeeded no longer counts).
MarketQuoteSyncPending countPendingQuoteSyncs(const std::vector<db::AssetRecord>& assets,
                                              const std::vector<db::QuoteSyncStateRecord>& states);

// Who asked for a run. A run at launch gives up when the probe reaches no
// provider (offline), instead of trying every asset against dead hosts.
enum class QuoteSyncTrigger { user, launch };

// The report of the last run as stored; none when absent or unreadable.
extern const FutureProvider<std::optional<SyncReport>> lastSyncReportProvider;
extern const StreamProvider<std::vector<db::QuoteSyncStateRecord>> quoteSyncStatesProvider;
extern const StreamProvider<std::vector<db::AssetRecord>> quoteSyncAssetsProvider;
// 0 while the assets or the state rows have not loaded yet.
extern const Provider<MarketQuoteSyncPending> marketQuoteSyncPendingProvider;

class QuoteSyncController {
 public:
  explicit QuoteSyncController(Ref ref) : ref_(std::move(ref)) {}

  QCoro::Task<SyncSummary> sync(std::optional<std::vector<std::string>> assetIds = std::nullopt,
                                SyncMode mode = SyncMode::incremental,
                                QuoteSyncTrigger trigger = QuoteSyncTrigger::user);
  QCoro::Task<market_data::ProviderHealthMap> testProviders();

  bool isRunning() const { return running_ != nullptr; }

 private:
  struct Turn;
  QCoro::Task<SyncSummary> runOnce(std::optional<std::vector<std::string>> assetIds, SyncMode mode,
                                   QuoteSyncTrigger trigger);
  void publish(const QuoteSyncProgress& progress);

  Ref ref_;
  std::shared_ptr<Turn> running_;
};

inline const Provider<std::shared_ptr<QuoteSyncController>> quoteSyncControllerProvider{
    "quoteSyncControllerProvider", [](Ref ref) { return std::make_shared<QuoteSyncController>(ref); },
    Lifetime::KeepAlive};

}  // namespace cindral::quotes
