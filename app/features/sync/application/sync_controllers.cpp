/*
 * Runs the engine for a caller with one recovery step on certain stop codes, and lets concurrent
 * callers share a run. SyncController handles SyncStoppedException alone; other exceptions go
 * straight to its caller. CloudSyncActivityController keeps the shared run in a Flight: callers
 * await its completer while the detached drive() does the work, publishes the state and then
 * settles the completer.
 */
#include "features/sync/application/sync_controllers.h"

#include "features/sync/application/sync_providers.h"
#include "features/sync/data/engine/sync_snapshot_service.h"
#include "core/providers/completer.h"

namespace cindral::sync {

SyncController::SyncController(InvalidateSession invalidateSession, std::shared_ptr<SyncEngine> engine,
                               std::shared_ptr<SyncSnapshotService> snapshots)
    : invalidateSession_(std::move(invalidateSession)), engine_(std::move(engine)), snapshots_(std::move(snapshots)) {}

QCoro::Task<SyncRunSummary> SyncController::run() { return runWith(true); }
QCoro::Task<SyncRunSummary> SyncController::pullOnly() { return runWith(false); }

QCoro::Task<SyncRunSummary> SyncController::runWith(bool full) {
  std::shared_ptr<SyncEngine> engine = engine_;
  // C++ forbids co_await inside a catch handler, so the exception and its code are kept here and
  // the recovery happens after the try.
  std::exception_ptr error;
  std::string code;
  try {
    co_return full ? co_await engine->run() : co_await engine->pullOnly();
  } catch (const SyncStoppedException& e) {
    error = std::current_exception();
    code = e.code();
  }
  if (code == "snapshot_required") {
    // This second run stands outside the try: a further "snapshot_required" reaches the caller
    // instead of looping. Without a restore, the first error is rethrown below.
    if (co_await restoreIfSafe()) co_return full ? co_await engine->run() : co_await engine->pullOnly();
  } else if (full && (code == "device_revoked" || code == "refresh_reused") && invalidateSession_) {
    // Only a full run ends the session; pullOnly() just rethrows. "refresh_reused" gives the
    // reason "sync_refresh_reused", and the caller still receives the error afterwards.
    InvalidateSession invalidate = invalidateSession_;
    co_await invalidate(QString::fromStdString("sync_" + code));
  }
  std::rethrow_exception(error);
}

QCoro::Task<bool> SyncController::restoreIfSafe() {
  std::shared_ptr<SyncSnapshotService> snapshots = snapshots_;
  if (!snapshots) co_return false;
  try {
    const std::optional<SyncSnapshotResult> restored = co_await snapshots->bootstrapIfNeeded();
    co_return restored.has_value();
  } catch (...) {
    co_return false;
  }
}

// --- Activity

struct CloudSyncActivityController::Flight {
  compute::Completer<SyncRunSummary> result;
};

CloudSyncActivityController::~CloudSyncActivityController() { *alive_ = false; }

bool CloudSyncActivityController::inProgress() const { return flight_ != nullptr; }

QCoro::Task<SyncRunSummary> CloudSyncActivityController::run() {
  std::shared_ptr<Flight> flight = flight_;
  if (!flight) {
    flight = std::make_shared<Flight>();
    // Set before setState(), so a listener that calls run() from the state change joins this
    // flight.
    flight_ = flight;
    CloudSyncActivityState next = state();
    next.running = true;
    next.startedAt = QDateTime::currentDateTimeUtc();
    next.lastError = nullptr;
    setState(std::move(next));
    CloudSyncRun runFunction = ref().read(cloudSyncRunProvider);
    drive(this, alive_, flight, std::move(runFunction));
  }
  co_return co_await flight->result.future();
}

QCoro::Task<void> CloudSyncActivityController::drive(CloudSyncActivityController* self, std::shared_ptr<bool> alive,
                                                     std::shared_ptr<Flight> flight, CloudSyncRun runFunction) {
  // Not awaited by anyone: nothing may escape.
  std::optional<SyncRunSummary> summary;
  std::exception_ptr error;
  try {
    if (!runFunction) throw SyncNotConfiguredException("Sync is not available.");
    summary.emplace(co_await runFunction());
  } catch (...) {
    error = std::current_exception();
  }
  // The destructor clears this shared flag, so self is touched only while the controller exists.
  // The flight is settled either way, since callers may still be waiting on it.
  if (*alive) {
    if (self->flight_ == flight) self->flight_.reset();
    if (self->mounted()) {
      CloudSyncActivityState next = self->state();
      next.running = false;
      next.startedAt.reset();
      // A failed run leaves the previous summary in place.
      if (summary) next.lastSummary = summary;
      next.lastError = error;
      next.finishedAt = QDateTime::currentDateTimeUtc();
      self->setState(std::move(next));
    }
  }
  if (error) {
    flight->result.fail(error);
  } else {
    flight->result.complete(std::move(*summary));
  }
}

}  // namespace cindral::sync
