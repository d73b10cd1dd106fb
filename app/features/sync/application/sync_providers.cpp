/*
 * Wires the sync's object graph, each service built from the providers it watches. An automatic
 * run goes from the scheduler through CloudSyncActivityController and cloudSyncRunProvider to
 * SyncController, which calls the engine. The engine and the snapshot service receive the same
 * operation lock. Callbacks handed to long-lived services hold weak pointers and lock them when
 * called, so they neither keep a replaced object alive nor form an ownership cycle. The remaining
 * providers turn repository streams into counters and ask the server for its summaries and the key
 * gate's verdict.
 */
#include "features/sync/application/sync_providers.h"

#include <QDir>

#include "core/database/database_providers.h"
#include "core/database/maintenance/database_files.h"
#include "core/logging/logging_providers.h"
#include "core/network/interceptors/network_providers.h"
#include "features/auth/data/account_switch_service.h"
#include "features/auth/application/auth_providers.h"
#include "features/auth/application/session_providers.h"
#include "features/mail/data/mail_unread.h"
#include "features/sync/application/sync_controllers.h"
#include "features/sync/application/sync_scheduler.h"
#include "features/sync/data/engine/sync_engine.h"
#include "features/sync/data/engine/sync_snapshot_service.h"
#include "features/sync/data/gateway/http_sync_gateway.h"
#include "features/sync/application/keys/sync_key_providers.h"
#include "features/sync/data/pairing/bip39.h"
#include "features/sync/data/pairing/sync_pairing_service.h"
#include "core/sync_outbox/sync_bookkeeping.h"
#include "core/sync_outbox/sync_outbox_repository.h"
#include "core/sync_outbox/sync_snapshot_repository.h"
#include "core/sync_outbox/sync_state_repository.h"
#include "features/sync/domain/crypto/xchacha_sync_cipher.h"
#include "core/sync_domain/sync_operation_lock.h"

namespace cindral::sync {

namespace {

// Kept under its concrete type because the one object serves as both the event cipher and the
// snapshot cipher.
const Provider<std::shared_ptr<XchachaSyncCipher>> xchachaCipherProvider{
    "xchachaCipherProvider", [](Ref ref) { return std::make_shared<XchachaSyncCipher>(ref.watch(syncKeyStoreProvider)); },
    Lifetime::KeepAlive};

// One gateway object, made without a logger, stands behind both the snapshot and the pairing
// interface.
const Provider<std::shared_ptr<HttpSyncGateway>> plainGatewayProvider{
    "plainSyncGatewayProvider", [](Ref ref) { return std::make_shared<HttpSyncGateway>(ref.watch(httpClientProvider)); },
    Lifetime::KeepAlive};

}  // namespace

const Provider<std::shared_ptr<SyncCipher>> syncCipherProvider{
    "syncCipherProvider", [](Ref ref) -> std::shared_ptr<SyncCipher> { return ref.watch(xchachaCipherProvider); },
    Lifetime::KeepAlive};

// Going through syncCipherProvider makes a replacement of the event cipher count here too. If the
// replacement is not an XchachaSyncCipher, the cast yields null.
const Provider<std::shared_ptr<SnapshotCipher>> snapshotCipherProvider{
    "snapshotCipherProvider",
    [](Ref ref) -> std::shared_ptr<SnapshotCipher> {
      // The same object as the event cipher.
      return std::dynamic_pointer_cast<XchachaSyncCipher>(ref.watch(syncCipherProvider));
    },
    Lifetime::KeepAlive};

// A separate object from the plain gateway, over the same HTTP client but with the sync logger.
const Provider<std::shared_ptr<SyncGateway>> syncGatewayProvider{
    "syncGatewayProvider",
    [](Ref ref) -> std::shared_ptr<SyncGateway> {
      return std::make_shared<HttpSyncGateway>(ref.watch(httpClientProvider),
                                               ref.watch(taggedLoggerProvider(QStringLiteral("同步"))));
    },
    Lifetime::KeepAlive};

const Provider<std::shared_ptr<SyncSnapshotGateway>> syncSnapshotGatewayProvider{
    "syncSnapshotGatewayProvider",
    [](Ref ref) -> std::shared_ptr<SyncSnapshotGateway> { return ref.watch(plainGatewayProvider); },
    Lifetime::KeepAlive};

const Provider<std::shared_ptr<SyncPairingGateway>> syncPairingGatewayProvider{
    "syncPairingGatewayProvider",
    [](Ref ref) -> std::shared_ptr<SyncPairingGateway> { return ref.watch(plainGatewayProvider); },
    Lifetime::KeepAlive};

// Watches nothing, so a new database or HTTP client does not replace the lock. An engine made
// after such a change therefore still contends for the same lock as work begun before it.
const Provider<std::shared_ptr<SyncOperationLock>> syncOperationLockProvider{
    "syncOperationLockProvider", [](Ref) { return std::make_shared<SyncOperationLock>(); }, Lifetime::KeepAlive};

const Provider<std::shared_ptr<SyncEngine>> syncEngineProvider{
    "syncEngineProvider",
    [](Ref ref) {
      return SyncEngine::create(ref.watch(db::appDatabaseProvider), ref.watch(syncGatewayProvider),
                                ref.watch(syncCipherProvider), ref.watch(syncOperationLockProvider));
    },
    Lifetime::KeepAlive};

const Provider<std::shared_ptr<SyncSnapshotRepository>> syncSnapshotRepositoryProvider{
    "syncSnapshotRepositoryProvider",
    [](Ref ref) { return std::make_shared<SyncSnapshotRepository>(*ref.watch(db::appDatabaseProvider)); },
    Lifetime::KeepAlive};

// Adds two hooks to the service's dependencies: beforeRestore stores a copy of the database, and
// afterRestore pulls through the engine. Both throw when their object is gone, so the service
// learns that the step did not happen.
const Provider<std::shared_ptr<SyncSnapshotService>> syncSnapshotServiceProvider{
    "syncSnapshotServiceProvider",
    [](Ref ref) {
      std::shared_ptr<db::AppDatabase> database = ref.watch(db::appDatabaseProvider);
      // Held weakly because the hook below outlives this function; a strong pointer would keep an
      // engine alive after a rebuild had replaced it.
      std::weak_ptr<SyncEngine> engine = ref.watch(syncEngineProvider);
      // Kept beside the database, in a folder of its own.
      const QString folder = QDir(db::databaseDirectory()).filePath(QStringLiteral("snapshot-restore-backups"));
      std::weak_ptr<db::AppDatabase> weakDatabase = database;
      SyncSnapshotService::Dependencies d;
      d.database = database;
      d.gateway = ref.watch(syncSnapshotGatewayProvider);
      d.syncGateway = ref.watch(syncGatewayProvider);
      d.cipher = ref.watch(snapshotCipherProvider);
      d.state = ref.watch(syncStateRepositoryProvider);
      d.lock = ref.watch(syncOperationLockProvider);
      d.beforeRestore = [weakDatabase, folder]() -> QCoro::Task<void> {
        // The inner lambda is the coroutine and has no captures: its parameters are copied into
        // the coroutine frame. Captures would live in the closure object, and would dangle if that
        // were destroyed while the coroutine is suspended. The other callbacks here use the same
        // form.
        return [](std::weak_ptr<db::AppDatabase> weak, QString f) -> QCoro::Task<void> {
          std::shared_ptr<db::AppDatabase> db = weak.lock();
          if (!db) throw SyncSnapshotException("The database is closed.");
          co_await storeDatabaseCopy(db, f);
        }(weakDatabase, folder);
      };
      d.afterRestore = [engine]() -> QCoro::Task<void> {
        return [](std::weak_ptr<SyncEngine> weak) -> QCoro::Task<void> {
          std::shared_ptr<SyncEngine> e = weak.lock();
          if (!e) throw SyncNotConfiguredException("Sync is not available.");
          co_await e->pullOnlyUnlocked(true);
        }(engine);
      };
      return std::make_shared<SyncSnapshotService>(std::move(d));
    },
    Lifetime::KeepAlive};

const Provider<std::shared_ptr<SyncPairingService>> syncPairingServiceProvider{
    "syncPairingServiceProvider",
    [](Ref ref) {
      // Checked once per build of the service. A damaged list is logged, and the service is still
      // made.
      if (!bip39::wordListIntact()) {
        ref.watch(taggedLoggerProvider(QStringLiteral("同步"))).error(QStringLiteral("恢复短语词表已损坏，无法使用恢复短语"));
      }
      return std::make_shared<SyncPairingService>(ref.watch(syncPairingGatewayProvider), ref.watch(syncKeyStoreProvider),
                                                  ref.watch(syncStateRepositoryProvider));
    },
    Lifetime::KeepAlive};

const Provider<std::shared_ptr<SyncController>> syncControllerProvider{
    "syncControllerProvider",
    [](Ref ref) {
      std::weak_ptr<AuthRepository> auth = ref.watch(authRepositoryProvider);
      SyncController::InvalidateSession invalidate = [auth](QString reason) -> QCoro::Task<void> {
        return [](std::weak_ptr<AuthRepository> weak, QString r) -> QCoro::Task<void> {
          // Unlike the snapshot hooks, a vanished repository is skipped without an exception;
          // SyncController then rethrows the error that led here.
          if (std::shared_ptr<AuthRepository> repository = weak.lock()) co_await repository->invalidateSession(r);
        }(auth, std::move(reason));
      };
      return std::make_shared<SyncController>(std::move(invalidate), ref.watch(syncEngineProvider),
                                              ref.watch(syncSnapshotServiceProvider));
    },
    Lifetime::KeepAlive};

const Provider<CloudSyncRun> cloudSyncRunProvider{
    "cloudSyncRunProvider",
    [](Ref ref) -> CloudSyncRun {
      // Read at call time, so a rebuilt controller is the one that runs.
      return [ref]() mutable -> QCoro::Task<SyncRunSummary> {
        // The controller travels as a parameter, so the coroutine frame owns it until the run
        // ends, even if its provider is rebuilt meanwhile.
        return [](std::shared_ptr<SyncController> controller) -> QCoro::Task<SyncRunSummary> {
          co_return co_await controller->run();
        }(ref.read(syncControllerProvider));
      };
    },
    Lifetime::KeepAlive};

const NotifierProvider<CloudSyncActivityController> cloudSyncActivityProvider{"cloudSyncActivityProvider",
                                                                             Lifetime::KeepAlive};

const Provider<std::shared_ptr<SyncScheduler>> syncSchedulerProvider{
    "syncSchedulerProvider",
    [](Ref ref) {
      SyncScheduler::Dependencies d;
      d.state = ref.watch(syncStateRepositoryProvider);
      d.network = ref.watch(networkInfoProvider);
      d.logger = ref.watch(taggedLoggerProvider(QStringLiteral("同步")));
      d.snapshots = ref.watch(syncSnapshotServiceProvider);
      d.snapshotRecords = ref.watch(syncSnapshotRepositoryProvider);
      // Automatic runs go through the activity controller rather than SyncController, so they join
      // a run a page has started, and their progress appears in the same state.
      std::weak_ptr<CloudSyncActivityController> weakActivity = ref.notifier(cloudSyncActivityProvider);
      d.run = [weakActivity]() -> QCoro::Task<SyncRunSummary> {
        return [](std::weak_ptr<CloudSyncActivityController> weak) -> QCoro::Task<SyncRunSummary> {
          std::shared_ptr<CloudSyncActivityController> controller = weak.lock();
          // SyncScheduler::attempt() swallows this exception type without logging, so a run that
          // comes too late ends quietly.
          if (!controller) throw SyncNotConfiguredException("Sync is not available.");
          co_return co_await controller->run();
        }(weakActivity);
      };
      std::weak_ptr<MailUnreadController> mail = ref.notifier(mailUnreadProvider);
      // A poll result is dropped when the unread controller no longer exists.
      d.onMail = [mail](const MailPoll& poll) {
        if (std::shared_ptr<MailUnreadController> m = mail.lock()) m->updateFromSync(poll);
      };
      // Building the scheduler does not start it: no timer runs until start() or kick() is called.
      auto scheduler = std::make_shared<SyncScheduler>(std::move(d));
      std::weak_ptr<SyncScheduler> weak = scheduler;
      // Stops the timers and the network subscription at disposal, even if another owner still
      // holds the scheduler. The weak pointer keeps this callback from being such an owner.
      ref.onDispose([weak] {
        if (std::shared_ptr<SyncScheduler> s = weak.lock()) s->stop();
      });
      return scheduler;
    },
    Lifetime::KeepAlive};

const StreamProvider<std::optional<db::SyncStateRecord>> syncStateProvider{
    "syncStateProvider", [](Ref ref) { return ref.watch(syncStateRepositoryProvider)->watch(); }, Lifetime::KeepAlive};

// Takes the number from the repository's count stream, where the next two providers count the rows
// of a watched list.
const StreamProvider<std::int64_t> syncPendingCountProvider{
    "syncPendingCountProvider", [](Ref ref) { return ref.watch(syncOutboxRepositoryProvider)->watchCountByStatus(); },
    Lifetime::KeepAlive};

// Emits again whenever the watched list does, with its length: three rows give 3.
const StreamProvider<std::int64_t> syncDeadCountProvider{
    "syncDeadCountProvider",
    [](Ref ref) {
      return ref.watch(syncOutboxRepositoryProvider)->watchByStatus().map([](const std::vector<db::SyncOutboxRecord>& rows) {
        return static_cast<std::int64_t>(rows.size());
      });
    },
    Lifetime::KeepAlive};

const StreamProvider<std::int64_t> syncConflictCountProvider{
    "syncConflictCountProvider",
    [](Ref ref) {
      return ref.watch(syncConflictRepositoryProvider)->watch().map([](const std::vector<db::SyncConflictRecord>& rows) {
        return static_cast<std::int64_t>(rows.size());
      });
    },
    Lifetime::KeepAlive};

// Watching the gateway means a rebuilt one triggers a fresh request. The local pointer holds the
// gateway until the answer arrives.
const FutureProvider<SyncCursorSummary> syncCursorProvider{
    "syncCursorProvider", [](Ref ref) -> QCoro::Task<SyncCursorSummary> {
      std::shared_ptr<SyncGateway> gateway = ref.watch(syncGatewayProvider);
      co_return co_await gateway->cursor();
    }};

const FutureProvider<SyncStatusSummary> syncStatusProvider{
    "syncStatusProvider", [](Ref ref) -> QCoro::Task<SyncStatusSummary> {
      std::shared_ptr<SyncGateway> gateway = ref.watch(syncGatewayProvider);
      co_return co_await gateway->status();
    }};

// Connects the signed-in user and the key store to evaluateSyncKeyGate(). Without a user
// controller the user id is empty, which the gate treats as signed out and allows.
const FutureProvider<SyncKeyGateState> syncKeyGateProvider{
    "syncKeyGateProvider", [](Ref ref) -> QCoro::Task<SyncKeyGateState> {
      std::shared_ptr<SessionUserIdController> user = ref.watch(sessionUserIdProvider);
      std::shared_ptr<SyncKeyStore> keys = ref.watch(syncKeyStoreProvider);
      if (user) {
        // The user id lives in a QObject; its change re-evaluates the gate.
        const QMetaObject::Connection c = QObject::connect(user.get(), &SessionUserIdController::userIdChanged,
                                                           user.get(), [ref]() mutable {
                                                             if (ref.mounted()) ref.invalidateSelf();
                                                           });
        // Each evaluation makes its own connection. Without this, three evaluations would leave
        // three connections, and one user change would invalidate three times.
        ref.onDispose([c] { QObject::disconnect(c); });
      }
      // Read after the connection is made, so a change while the gate is waiting on the store or
      // server starts a new evaluation.
      std::optional<QString> userId = user ? user->userId() : std::nullopt;
      // Read rather than watched, and only when the gate asks: marks that settle the question need
      // no gateway, and a rebuilt gateway does not by itself repeat the evaluation.
      std::function<std::shared_ptr<SyncGateway>()> gateway = [ref]() mutable { return ref.read(syncGatewayProvider); };
      co_return co_await evaluateSyncKeyGate(std::move(userId), std::move(keys), std::move(gateway));
    }};

}  // namespace cindral::sync
