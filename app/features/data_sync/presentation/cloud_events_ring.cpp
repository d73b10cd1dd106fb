/*
 * Turns the counters of one sync state into weighted ring segments and a single status text. The
 * segments ignore signedIn and running, while the status tests those two before any counter.
 */
#include "features/data_sync/presentation/cloud_events_ring.h"

#include "l10n/generated/app_localizations.h"

namespace cindral::data_sync {

std::vector<SyncRingSegment> CloudEventsRingState::segments(const QColor& error, const QColor& pendingColor,
                                                            const QColor& success) const {
  if (processed == 0 && !hasError() && pending == 0) return {{1, success}};
  std::vector<SyncRingSegment> out;
  const int troubled = dead + conflicts;
  if (processed > 0) out.push_back({static_cast<double>(processed), success});
  if (troubled > 0) out.push_back({static_cast<double>(troubled), error});
  // A failed run without counted trouble still shows, with weight 1: 9 processed gives 9 parts
  // success to 1 part error.
  if (troubled == 0 && lastRunFailed) out.push_back({1, error});
  if (pending > 0) out.push_back({static_cast<double>(pending), pendingColor});
  return out;
}

QString CloudEventsRingState::status(const AppLocalizations& texts) const {
  // The first match wins, so 5 pending beside 1 dead reports only the dead letters.
  if (!signedIn) return texts.dataSyncNotConnected();
  if (running) return texts.dataSyncSyncing();
  if (dead > 0 && conflicts > 0)
    return texts.cloudSyncDeadLetters() + QStringLiteral(" · ") + texts.cloudSyncConflicts();
  if (dead > 0) return texts.cloudSyncDeadLetters();
  if (conflicts > 0) return texts.cloudSyncConflicts();
  if (lastRunFailed) return texts.dataSyncHasIssues();
  if (pending < 1) return texts.dataSyncSynced();
  return texts.dataSyncPendingUpload(pending);
}

}  // namespace cindral::data_sync
