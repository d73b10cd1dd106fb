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
#include "features/quotes/domain/quote_sync_models.h"
#include "features/quotes/domain/quote_sync_window.h"

namespace cindral::quotes {

enum class SyncPhase { probing, syncing, completed, failed };

struct QuoteSyncProgress {
  SyncPhase phase = SyncPhase::probing;
  QDateTime startedAt;
  int total = 0;
  int completed = 0;
  int succeeded = 0;
  int failed = 0;
  int skipped = 0;
  int quotesSynced = 0;
  std::optional<QString> currentSymbol;
  std::optional<QString> currentProvider;
  std::optional<QDateTime> finishedAt;
  std::optional<QString> error;
  friend bool operator==(const QuoteSyncProgress&, const QuoteSyncProgress&) = default;
};

struct MarketQuoteSyncPending {
  int count = 0;
  friend bool operator==(const MarketQuoteSyncPending&, const MarketQuoteSyncPending&) = default;
};

// Market-priced assets, cash placeholders left out, still waiting for their
// first successful quote sync (an asset that failed once and never
// succeeded no longer counts).
MarketQuoteSyncPending countPendingQuoteSyncs(const std::vector<db::AssetRecord>& assets,
                                              const std::vector<db::QuoteSyncStateRecord>& states);

// Pauses the portfolio projection while quotes are written; the start-up
// code points it at the projection coordinator's suspend and resume.
struct ProjectionPause {
  std::function<void()> suspend;
  std::function<void()> resume;
  // Ends once the run's first projection is there or failed. The start-up
  // sync waits on it: started earlier, it would discard a first full run
  // in progress and make the user's first numbers wait for the network.
  std::function<QCoro::Task<void>()> firstResult;
};

// Who asked for a run. A run at launch gives up when the probe reaches no
// provider (offline), instead of trying every asset against dead hosts.
enum class QuoteSyncTrigger { user, launch };

inline const Provider<ProjectionPause> quoteSyncProjectionPauseProvider{
    "quoteSyncProjectionPauseProvider", [](Ref) { return ProjectionPause{}; }, Lifetime::KeepAlive};

inline const StateProvider<bool> syncInProgressProvider{"syncInProgressProvider", [](Ref) { return false; },
                                                        Lifetime::KeepAlive};
inline const StateProvider<std::optional<QuoteSyncProgress>> syncProgressProvider{
    "syncProgressProvider", [](Ref) { return std::optional<QuoteSyncProgress>{}; }, Lifetime::KeepAlive};
inline const StateProvider<std::optional<SyncSummary>> lastSyncSummaryProvider{
    "lastSyncSummaryProvider", [](Ref) { return std::optional<SyncSummary>{}; }, Lifetime::KeepAlive};
inline const StateProvider<market_data::ProviderHealthMap> providerHealthProvider{
    "providerHealthProvider", [](Ref) { return market_data::ProviderHealthMap{}; }, Lifetime::KeepAlive};
inline const StateProvider<bool> startupQuoteSyncTriggeredProvider{
    "startupQuoteSyncTriggeredProvider", [](Ref) { return false; }, Lifetime::KeepAlive};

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
