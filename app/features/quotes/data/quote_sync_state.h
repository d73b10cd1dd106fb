#pragma once
// What a quote sync run shares while it runs: its progress, whether one is
// running, the last summary, the providers' health, and the pause of the
// portfolio projection around it. The controller writes them; data services
// and screens read them.

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/market_data/provider_health_service.h"
#include "core/providers/providers.h"
#include "features/quotes/domain/quote_sync_models.h"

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

}  // namespace cindral::quotes
