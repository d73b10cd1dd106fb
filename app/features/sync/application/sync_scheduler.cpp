/*
 * Decides when automatic syncs happen and follows a successful one with a snapshot when that is
 * due. The periodic timer, a returning network and the retry timer all go through kick(), which
 * gathers them into one attempt(); start() attempts directly. An attempt checks the stored state,
 * the retry time and the network before it runs, and busy_ keeps runs from overlapping. The
 * coroutines are static and hold a QPointer, because the scheduler can be destroyed while they are
 * suspended; test it again after a co_await before using it.
 */
#include "features/sync/application/sync_scheduler.h"

#include <QTimer>

#include "core/network/network_info.h"
#include "features/sync/data/engine/sync_engine.h"
#include "features/sync/data/engine/sync_snapshot_service.h"
#include "core/sync_outbox/sync_snapshot_repository.h"
#include "core/sync_outbox/sync_state_repository.h"

namespace cindral::sync {

namespace {

enum Level { kDebug, kInfo, kWarning, kError };

QTimer* makeTimer(QObject* parent, const char* name, bool singleShot) {
  auto* t = new QTimer(parent);
  t->setObjectName(QString::fromLatin1(name));
  t->setSingleShot(singleShot);
  return t;
}

}  // namespace

SyncScheduler::SyncScheduler(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
  periodic_ = makeTimer(this, "periodicTimer", false);
  kick_ = makeTimer(this, "kickTimer", true);
  retry_ = makeTimer(this, "retryTimer", true);
  backgroundPause_ = makeTimer(this, "backgroundPauseTimer", true);
  connect(periodic_, &QTimer::timeout, this, [this] { kick(); });
  connect(kick_, &QTimer::timeout, this, [this] { attempt(QPointer<SyncScheduler>(this)); });
  // Passing through kick() replaces a pending kick instead of adding a second attempt beside it.
  connect(retry_, &QTimer::timeout, this, [this] { kick(std::chrono::milliseconds(0)); });
  connect(backgroundPause_, &QTimer::timeout, this, &SyncScheduler::onBackgroundPause);
}

SyncScheduler::~SyncScheduler() { stop(); }

QDateTime SyncScheduler::now() const { return d_.clock ? d_.clock() : QDateTime::currentDateTimeUtc(); }

void SyncScheduler::log(int level, const QString& message) const {
  if (!d_.logger) return;
  switch (level) {
    case kDebug: d_.logger->debug(message); break;
    case kInfo: d_.logger->info(message); break;
    case kWarning: d_.logger->warning(message); break;
    default: d_.logger->error(message); break;
  }
}

void SyncScheduler::start() {
  if (started_) return;
  started_ = true;
  pausedInBackground_ = false;
  backgroundedAt_.reset();
  backgroundPause_->stop();
  if (d_.network) {
    // Failing to listen is not fatal: the periodic timer still triggers attempts.
    try {
      QPointer<SyncScheduler> self(this);
      connectivity_ = d_.network->onStatusChange().listen([self](const bool& connected) {
        if (self && connected) self->kick();
      });
    } catch (const std::exception& e) {
      log(kDebug, QStringLiteral("同步调度器无法监听网络状态 | ") + QString::fromUtf8(e.what()));
    }
  }
  periodic_->start(static_cast<int>(d_.interval.count()));
  attempt(QPointer<SyncScheduler>(this));
}

// Restarts the single-shot timer, so a burst ends in one attempt timed from the last call: with a
// 500 ms delay, kicks at 0 and 300 ms give one attempt at 800 ms.
void SyncScheduler::kick(std::optional<std::chrono::milliseconds> delay) {
  kick_->stop();
  kick_->start(static_cast<int>(delay.value_or(d_.kickDelay).count()));
}

// Leaves the background marks alone, so that a pause can still be recognised on resume. A run
// already under way is not cancelled.
void SyncScheduler::internalStop() {
  started_ = false;
  connectivity_.cancel();
  periodic_->stop();
  kick_->stop();
  retry_->stop();
}

// Also forgets the background marks, so a later resume does not restart a scheduler that was
// stopped on purpose.
void SyncScheduler::stop() {
  internalStop();
  backgroundPause_->stop();
  backgroundedAt_.reset();
  pausedInBackground_ = false;
}

void SyncScheduler::handleAppBackgrounded() {
  // A repeated background event keeps the first time and does not postpone the pause.
  if (!started_ || backgroundedAt_) return;
  backgroundedAt_ = now();
  backgroundPause_->start(static_cast<int>(d_.backgroundPause.count()));
}

void SyncScheduler::handleAppResumed() {
  // Copied first, because the lines below reset these fields.
  const std::optional<QDateTime> away = backgroundedAt_;
  const bool paused = pausedInBackground_;
  const bool wasStarted = started_;
  backgroundPause_->stop();
  backgroundedAt_.reset();
  pausedInBackground_ = false;
  // Covers a pause timer that has not fired although the time has passed. With a pause of 600000
  // ms, coming back after 599000 ms changes nothing.
  const bool longAway = wasStarted && away && away->msecsTo(now()) >= d_.backgroundPause.count();
  if (paused || longAway) {
    log(kInfo, QStringLiteral("应用恢复前台，重启自动同步"));
    // start() returns at once while started_ is set, so it has to be cleared first.
    internalStop();
    start();
  }
}

void SyncScheduler::onBackgroundPause() {
  if (!started_ || !backgroundedAt_) return;
  pausedInBackground_ = true;
  log(kInfo, QStringLiteral("应用进入后台超过 10 分钟，暂停自动同步"));
  internalStop();
}

QCoro::Task<void> SyncScheduler::attempt(QPointer<SyncScheduler> self) {
  // Not awaited by anyone: every failure ends here.
  if (!self || self->busy_) co_return;
  try {
    std::shared_ptr<SyncStateRepository> state = self->d_.state;
    const db::SyncStateRecord row = co_await state->ensure();
    if (!self) co_return;
    const bool identity = row.workspaceId && !row.workspaceId->empty() && row.deviceId && !row.deviceId->empty();
    if (!row.enabled || !identity) {
      emit self->attemptFinished();
      co_return;
    }
    if (row.nextRetryAt) {
      const QDateTime retryAt = QDateTime::fromSecsSinceEpoch(row.nextRetryAt->seconds(), Qt::UTC);
      const qint64 remaining = self->now().msecsTo(retryAt);
      if (remaining > 0) {
        self->retry_->stop();
        // QTimer takes an int, at most 2147483647 ms or about 24.8 days. A 30-day wait fires at
        // that limit, and the next attempt finds the remaining five days and arms the timer again.
        self->retry_->start(static_cast<int>(std::min<qint64>(remaining, std::numeric_limits<int>::max())));
        emit self->attemptFinished();
        co_return;
      }
    }
    bool connected = true;
    if (std::shared_ptr<NetworkInfo> network = self->d_.network) {
      try {
        connected = co_await network->isConnected();
      } catch (...) {
        connected = true;  // an unanswered question is no reason to skip
      }
    }
    if (!self) co_return;
    if (!connected) {
      self->log(kDebug, QStringLiteral("同步跳过：网络不可用"));
      emit self->attemptFinished();
      co_return;
    }
    // Two attempts can both pass the first test and then wait above. No suspension lies between
    // this test and the assignment, so only one goes on.
    if (self->busy_) co_return;
    self->busy_ = true;
    std::optional<QString> failure;
    std::optional<QString> stopCode;
    try {
      // The local copy keeps the callback alive if the scheduler is destroyed during the run.
      RunFunction run = self->d_.run;
      const SyncRunSummary summary = co_await run();
      if (self) {
        self->log(kInfo, QStringLiteral("自动同步完成 | 推送=") + QString::number(summary.pushed) +
                             QStringLiteral(" 拉取=") + QString::number(summary.pulled) + QStringLiteral(" 应用=") +
                             QString::number(summary.applied) + QStringLiteral(" cursor=") +
                             QString::number(summary.cursor));
        if (summary.mail && self->d_.onMail) self->d_.onMail(*summary.mail);
        // Awaited while busy_ is still set, so no other run starts during the snapshot.
        co_await maybeSnapshot(self, summary.cursor);
      }
    } catch (const SyncNotConfiguredException&) {
    } catch (const SyncStoppedException& e) {
      stopCode = QString::fromStdString(e.code());
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    } catch (...) {
      failure = QStringLiteral("unknown error");
    }
    if (!self) co_return;
    self->busy_ = false;
    if (stopCode) self->log(kWarning, QStringLiteral("自动同步停止 | code=") + *stopCode);
    if (failure && self->d_.logger) self->d_.logger->error(QStringLiteral("自动同步失败"), *failure);
    emit self->attemptFinished();
  } catch (const std::exception& e) {
    if (self) {
      self->busy_ = false;
      if (self->d_.logger) self->d_.logger->error(QStringLiteral("自动同步失败"), QString::fromUtf8(e.what()));
      emit self->attemptFinished();
    }
  } catch (...) {
    if (self) {
      self->busy_ = false;
      self->log(kError, QStringLiteral("自动同步失败"));
      emit self->attemptFinished();
    }
  }
}

QCoro::Task<void> SyncScheduler::maybeSnapshot(QPointer<SyncScheduler> self, std::int64_t cursor) {
  // These copies hold the services across the waits, and the lookups below then need no access to
  // self.
  std::shared_ptr<SyncSnapshotService> service = self->d_.snapshots;
  std::shared_ptr<SyncSnapshotRepository> records = self->d_.snapshotRecords;
  std::shared_ptr<SyncStateRepository> state = self->d_.state;
  if (!service || !records) co_return;
  const QDateTime now = self->now();
  if (self->snapshotRetryAfter_ && now < *self->snapshotRetryAfter_) co_return;

  const std::optional<db::SyncSnapshotRecord> latest = co_await records->latest();
  bool due = false;
  if (!latest) {
    // With no snapshot yet, one is due when the cursor reaches the step, or else seven days
    // (604800 s) after the first sync.
    if (cursor >= kSnapshotCursorStep) {
      due = true;
    } else {
      const std::optional<QDateTime> first = co_await state->firstSyncAt();
      due = first && first->secsTo(now) >= 7 * 86400;
    }
  } else {
    const qint64 age = QDateTime::fromSecsSinceEpoch(latest->createdAt.seconds(), Qt::UTC).secsTo(now);
    // After 30 days a snapshot is renewed even if the cursor has not moved. A 10-day-old one at
    // seq 400 is due only once the cursor reaches 400 plus the step.
    due = age >= 30 * 86400 || (age >= 7 * 86400 && cursor - latest->seq >= kSnapshotCursorStep);
  }
  if (!due || !self) co_return;

  std::optional<QString> failure;
  // Caught here so that a failed snapshot is not reported as a failed sync.
  try {
    co_await service->createSnapshot();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  if (!self) co_return;
  if (failure) {
    // Counted from the time taken at the start of this check, not from the moment of failure.
    // Later syncs still run, but skip the snapshot until then.
    self->snapshotRetryAfter_ = now.addSecs(kSnapshotRetrySeconds);
    self->log(kWarning, QStringLiteral("自动快照失败，1 小时后再试 | ") + *failure);
  } else {
    self->snapshotRetryAfter_.reset();
    self->log(kInfo, QStringLiteral("自动快照已上传 | cursor=") + QString::number(cursor));
  }
}

}  // namespace cindral::sync
