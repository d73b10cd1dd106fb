#pragma once
// The application's entry points to a sync run.
// - SyncController runs the engine for the signed-in session: on
//   "snapshot_required" it restores a snapshot when the device holds nothing
//   that could be lost and runs again; on "device_revoked" or
//   "refresh_reused" it ends the cloud session.
// - CloudSyncActivityController is the one-at-a-time runner of the sync
//   pages, the data-sync widget and the scheduler: concurrent callers share
//   the run in progress, and it publishes how the last one ended.

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/providers.h"
#include "features/sync/data/engine/sync_engine.h"

namespace cindral::sync {

class SyncSnapshotService;

class SyncController {
 public:
  // Ends the cloud session with the given reason ("sync_device_revoked").
  using InvalidateSession = std::function<QCoro::Task<void>(QString reason)>;

  SyncController(InvalidateSession invalidateSession, std::shared_ptr<SyncEngine> engine,
                 std::shared_ptr<SyncSnapshotService> snapshots = nullptr);

  QCoro::Task<SyncRunSummary> run();
  QCoro::Task<SyncRunSummary> pullOnly();

 private:
  QCoro::Task<SyncRunSummary> runWith(bool full);
  QCoro::Task<bool> restoreIfSafe();

  InvalidateSession invalidateSession_;
  std::shared_ptr<SyncEngine> engine_;
  std::shared_ptr<SyncSnapshotService> snapshots_;
};

struct CloudSyncActivityState {
  bool running = false;
  std::optional<QDateTime> startedAt;
  std::optional<SyncRunSummary> lastSummary;
  std::exception_ptr lastError;
  std::optional<QDateTime> finishedAt;
};

using CloudSyncRun = std::function<QCoro::Task<SyncRunSummary>()>;

// The function a run calls: SyncController::run of the current controller.
extern const Provider<CloudSyncRun> cloudSyncRunProvider;

class CloudSyncActivityController : public Notifier<CloudSyncActivityState> {
 public:
  ~CloudSyncActivityController() override;
  // While a run is in progress every call shares it.
  QCoro::Task<SyncRunSummary> run();
  bool inProgress() const;

 protected:
  CloudSyncActivityState build() override { return {}; }

 private:
  struct Flight;
  static QCoro::Task<void> drive(CloudSyncActivityController* self, std::shared_ptr<bool> alive,
                                 std::shared_ptr<Flight> flight, CloudSyncRun runFunction);
  std::shared_ptr<Flight> flight_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const NotifierProvider<CloudSyncActivityController> cloudSyncActivityProvider;

}  // namespace cindral::sync
