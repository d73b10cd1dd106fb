#pragma once
// SyncSnapshotService: encrypted full snapshots of the synced ledger. A
// snapshot is one compact JSON line per synced row ({"entity", "entityId",
// "payload"}), gzip-compressed, sealed with the snapshot key and stored by
// the server behind pre-signed addresses. Creates and uploads snapshots,
// restores the latest one (replacing every synced table in one
// transaction, after a local copy of the database was kept), and decides
// whether a fresh device should bootstrap from one.
//
// Create and restore take turns on the operation lock with sync runs; the
// pull after a restore runs inside the restore's turn (the after-restore
// hook must not take the lock).

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "features/sync/data/apply/sync_apply_service.h"
#include "features/sync/data/engine/snapshot_transfer.h"
#include "core/sync_outbox/sync_time.h"

namespace cindral {
class CancelToken;
class SnapshotCipher;
}  // namespace cindral

namespace cindral::db {
class AppDatabase;
class DatabaseSession;
}  // namespace cindral::db

namespace cindral::sync {

class SyncGateway;
class SyncOperationLock;
class SyncSnapshotGateway;
class SyncSnapshotRepository;
class SyncStateRepository;

enum class SyncRestorePhase { idle, selecting, downloading, replacing, catchingUp, ready, failed };

// "SyncRestorePhase.idle".
std::string toString(SyncRestorePhase phase);

struct SyncSnapshotResult {
  std::int64_t seq = 0;
  bool caughtUp = true;  // restore: whether the pull after it succeeded
  friend bool operator==(const SyncSnapshotResult&, const SyncSnapshotResult&) = default;
};

class SyncSnapshotService : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSchemaVersion = 1;
  static constexpr int kKeyVersion = 1;

  using Hook = std::function<QCoro::Task<void>()>;

  struct Dependencies {
    std::shared_ptr<db::AppDatabase> database;
    std::shared_ptr<SyncSnapshotGateway> gateway;
    std::shared_ptr<SyncGateway> syncGateway;  // acknowledges the restored sequence
    std::shared_ptr<SnapshotCipher> cipher;
    std::shared_ptr<SyncStateRepository> state;
    std::shared_ptr<SyncOperationLock> lock;  // optional
    Hook beforeRestore;                       // keeps a local copy of the database
    Hook afterRestore;                        // a pull-only run without the lock
    HttpSnapshotTransfer::Timings transferTimings{};
    SyncNowMs nowMs = systemNowMs;
    SyncApplyService::RebuildHook rebuild;  // default: the projection repository
  };

  explicit SyncSnapshotService(Dependencies dependencies, QObject* parent = nullptr);
  ~SyncSnapshotService() override;

  SyncRestorePhase restorePhase() const { return restorePhase_; }
  // 0..1 while an upload runs, nothing otherwise.
  std::optional<double> uploadProgress() const { return uploadProgress_; }

  QCoro::Task<SyncSnapshotResult> createSnapshot();
  void cancelUpload();
  QCoro::Task<SyncSnapshotResult> restoreLatest();
  QCoro::Task<std::optional<SyncSnapshotResult>> bootstrapIfNeeded();

  // The plaintext of a snapshot (exposed for tests): every line ended by "\n".
  static QByteArray exportLines(db::DatabaseSession& s);
  // Lines back into events (exposed for tests).
  static std::vector<SyncApplyEvent> parseLines(const QByteArray& text, const std::string& deviceId,
                                                std::int64_t seq, const std::string& snapshotId,
                                                std::int64_t nowMs);
  // Hard-deletes every synced table and the sync bookkeeping.
  static void clearSyncedTables(db::DatabaseSession& s);
  static bool hasBusinessData(db::DatabaseSession& s);
  static std::int64_t pendingOutboxCount(db::DatabaseSession& s);

 signals:
  void restorePhaseChanged();
  void uploadProgressChanged();

 private:
  struct Shared;
  QCoro::Task<SyncSnapshotResult> doCreate();
  QCoro::Task<SyncSnapshotResult> restoreSingleFlight();
  QCoro::Task<SyncSnapshotResult> doRestore();
  QCoro::Task<std::optional<SyncSnapshotResult>> doBootstrap();
  void setPhase(SyncRestorePhase phase);
  void setProgress(std::optional<double> progress);

  Dependencies d_;
  std::shared_ptr<SyncSnapshotRepository> records_;
  std::shared_ptr<SyncApplyService> apply_;
  std::shared_ptr<HttpSnapshotTransfer> transfer_;
  SyncRestorePhase restorePhase_ = SyncRestorePhase::idle;
  std::optional<double> uploadProgress_;
  std::shared_ptr<CancelToken> uploadCancel_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace cindral::sync
