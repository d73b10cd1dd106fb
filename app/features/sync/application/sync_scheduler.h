#pragma once
// SyncScheduler: the automatic sync while a user is signed in and the
// workspace key is in place: one attempt at start, one every interval
// (300 s), one a second after the network comes back or someone kicks,
// and one at the retry time the engine stored after a failure. After a
// successful run it uploads a snapshot when one is due. After 600 s in the
// background it pauses, and restarts on return.
//
// Timers are children named "periodicTimer", "kickTimer", "retryTimer" and
// "backgroundPauseTimer"; time comparisons use the given clock.

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/logging/app_logger.h"
#include "core/providers/stream.h"
#include "features/mail/data/mail_poll.h"

class QTimer;

namespace cindral {
class NetworkInfo;
}

namespace cindral::sync {

class SyncSnapshotRepository;
class SyncSnapshotService;
class SyncStateRepository;
struct SyncRunSummary;

class SyncScheduler : public QObject {
  Q_OBJECT
 public:
  using RunFunction = std::function<QCoro::Task<SyncRunSummary>()>;
  using MailCallback = std::function<void(const MailPoll&)>;
  using Clock = std::function<QDateTime()>;

  struct Dependencies {
    std::shared_ptr<SyncStateRepository> state;
    std::shared_ptr<NetworkInfo> network;
    RunFunction run;
    std::optional<AppLogger> logger;
    std::shared_ptr<SyncSnapshotService> snapshots;        // optional
    std::shared_ptr<SyncSnapshotRepository> snapshotRecords;  // optional
    MailCallback onMail;
    std::chrono::milliseconds interval{300'000};
    std::chrono::milliseconds kickDelay{1'000};
    std::chrono::milliseconds backgroundPause{600'000};
    Clock clock;  // default: the system clock (UTC)
  };

  static constexpr std::int64_t kSnapshotCursorStep = 500;
  static constexpr std::int64_t kSnapshotRetrySeconds = 3600;

  explicit SyncScheduler(Dependencies dependencies, QObject* parent = nullptr);
  ~SyncScheduler() override;

  void start();
  void kick(std::optional<std::chrono::milliseconds> delay = std::nullopt);
  void stop();
  void handleAppBackgrounded();
  void handleAppResumed();

  bool started() const { return started_; }
  bool busy() const { return busy_; }
  bool pausedInBackground() const { return pausedInBackground_; }
  std::optional<QDateTime> snapshotRetryAfter() const { return snapshotRetryAfter_; }

 signals:
  void attemptFinished();  // an attempt ended, whatever it did (tests)

 private:
  static QCoro::Task<void> attempt(QPointer<SyncScheduler> self);
  static QCoro::Task<void> maybeSnapshot(QPointer<SyncScheduler> self, std::int64_t cursor);
  void internalStop();
  void onBackgroundPause();
  QDateTime now() const;
  void log(int level, const QString& message) const;

  Dependencies d_;
  bool started_ = false;
  bool busy_ = false;
  bool pausedInBackground_ = false;
  std::optional<QDateTime> backgroundedAt_;
  std::optional<QDateTime> snapshotRetryAfter_;
  StreamSubscription connectivity_;
  QTimer* periodic_ = nullptr;
  QTimer* kick_ = nullptr;
  QTimer* retry_ = nullptr;
  QTimer* backgroundPause_ = nullptr;
};

}  // namespace cindral::sync
