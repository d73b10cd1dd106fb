#pragma once
// The sync's services for the run, each made once over the current
// database and the API's HTTP client and rebuilt when either changes, and
// the live counters and server summaries the sync screens show. All stay
// alive with the container except the two server summaries.

#include <cstdint>
#include <memory>
#include <optional>

#include "core/database/tables/sync_state_records.h"
#include "core/providers/providers.h"
#include "features/sync/application/sync_key_gate.h"
#include "features/sync/data/gateway/sync_gateway.h"

namespace cindral {
class SyncCipher;
class SnapshotCipher;
}  // namespace cindral

namespace cindral::sync {

class SyncController;
class SyncEngine;
class SyncOperationLock;
class SyncPairingService;
class SyncScheduler;
class SyncSnapshotRepository;
class SyncSnapshotService;

extern const Provider<std::shared_ptr<SyncCipher>> syncCipherProvider;
extern const Provider<std::shared_ptr<SnapshotCipher>> snapshotCipherProvider;
extern const Provider<std::shared_ptr<SyncGateway>> syncGatewayProvider;
extern const Provider<std::shared_ptr<SyncSnapshotGateway>> syncSnapshotGatewayProvider;
extern const Provider<std::shared_ptr<SyncPairingGateway>> syncPairingGatewayProvider;
extern const Provider<std::shared_ptr<SyncOperationLock>> syncOperationLockProvider;
extern const Provider<std::shared_ptr<SyncEngine>> syncEngineProvider;
extern const Provider<std::shared_ptr<SyncSnapshotRepository>> syncSnapshotRepositoryProvider;
extern const Provider<std::shared_ptr<SyncSnapshotService>> syncSnapshotServiceProvider;
extern const Provider<std::shared_ptr<SyncPairingService>> syncPairingServiceProvider;
extern const Provider<std::shared_ptr<SyncController>> syncControllerProvider;
extern const Provider<std::shared_ptr<SyncScheduler>> syncSchedulerProvider;

extern const StreamProvider<std::optional<db::SyncStateRecord>> syncStateProvider;
extern const StreamProvider<std::int64_t> syncPendingCountProvider;
// Both counts stop at their lists' lengths: 200 dead rows, 100 conflicts.
extern const StreamProvider<std::int64_t> syncDeadCountProvider;
extern const StreamProvider<std::int64_t> syncConflictCountProvider;
extern const FutureProvider<SyncCursorSummary> syncCursorProvider;
extern const FutureProvider<SyncStatusSummary> syncStatusProvider;

// Evaluated again whenever something starts watching it, when it is
// invalidated (after a phrase import or a pairing) and when the signed-in
// user changes.
extern const FutureProvider<SyncKeyGateState> syncKeyGateProvider;

}  // namespace cindral::sync
