// The automatic sync: start, kicks, the retry wait, connectivity, the
// background pause and the snapshot rule, on an injected clock. Timers are
// found by name and fired at once where a test needs them.

#include <QTimer>

#include <gtest/gtest.h>

#include "core/network/network_info.h"
#include "features/sync/application/sync_engine_support.h"
#include "features/sync/application/sync_scheduler.h"
#include "core/sync_outbox/sync_snapshot_repository.h"

namespace cindral::sync::testing {
namespace {

// Stands in for the platform's connectivity: tests set the answer or make the check throw, push
// status changes through the stream, and count subscriptions to catch a double start.
class FakeNetwork final : public NetworkInfo {
 public:
  bool connected = true;
  bool throws = false;
  int subscriptions = 0;
  StreamController<bool> changes;
  QCoro::Task<bool> isConnected() override {
    // The co_return below makes this a coroutine, so the exception reaches the scheduler when it
    // awaits the task, not at the call.
    if (throws) throw std::runtime_error("no answer");
    co_return connected;
  }
  Stream<bool> onStatusChange() override {
    ++subscriptions;
    return changes.stream();
  }
};

class SyncSchedulerTest : public SyncDevicesTest {
 protected:
  void SetUp() override {
    SyncDevicesTest::SetUp();
    a = &device("dev_a");
  }
  // The scheduler goes first, because its callbacks use this fixture and its dependencies belong
  // to device A.
  void TearDown() override {
    scheduler.reset();
    SyncDevicesTest::TearDown();
  }

  SyncScheduler& make(bool withSnapshots = false) {
    SyncScheduler::Dependencies d;
    d.state = a->state;
    d.network = network;
    d.run = [this]() -> QCoro::Task<SyncRunSummary> {
      // Counted before the error is thrown, so failed runs are included in the totals.
      ++runs;
      if (runError) std::rethrow_exception(runError);
      SyncRunSummary s;
      s.cursor = summaryCursor;
      co_return s;
    };
    if (withSnapshots) {
      d.snapshots = a->snapshots;
      d.snapshotRecords = std::make_shared<SyncSnapshotRepository>(*a->db, clock());
    }
    d.kickDelay = std::chrono::milliseconds(1000);
    // The scheduler reads the fixture's clock, which advanceSeconds moves. Qt timers do not follow
    // it, so tests move the clock and fire the timer separately.
    d.clock = [this] { return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC); };
    scheduler = std::make_unique<SyncScheduler>(std::move(d));
    QObject::connect(scheduler.get(), &SyncScheduler::attemptFinished, [this] { ++finished; });
    return *scheduler;
  }
  QTimer* timer(const char* name) { return scheduler->findChild<QTimer*>(QString::fromLatin1(name)); }
  // Fires a pending timer now and waits for the attempt it leads to.
  void fire(const char* name) {
    QTimer* t = timer(name);
    ASSERT_TRUE(t->isActive()) << name;
    // Restarting with 0 also overwrites the timer's interval, so a test must check the interval
    // before firing. The clock stays where it is. A failed assertion above leaves this helper but
    // not the calling test.
    t->start(0);
    QCoreApplication::processEvents();
  }
  // Waits for the next attempt to end (briefly, when none comes).
  void settle() {
    // Counts from the moment of the call, so an attempt that ended earlier does not satisfy the
    // wait. Running into the 1500 ms limit is not a failure; the caller's checks decide.
    const int target = finished + 1;
    db::testing::pumpUntil([&] { return finished >= target; }, 1500);
    QCoreApplication::processEvents();
  }
  // Lets pending events run where no attempt is expected.
  void quiet() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // Counts requests and not successes, so a prepare answered with an error is included.
  int prepares() { return static_cast<int>(server.requestsTo(QStringLiteral("/v1/sync/snapshot/prepare")).size()); }

  Device* a = nullptr;
  std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
  std::unique_ptr<SyncScheduler> scheduler;
  int runs = 0;
  int finished = 0;
  std::int64_t summaryCursor = 0;
  std::exception_ptr runError;
};

TEST_F(SyncSchedulerTest, StartAttemptsOnceAndASecondStartChangesNothing) {
  SyncScheduler& s = make();
  s.start();
  s.start();
  settle();
  EXPECT_EQ(runs, 1);
  // A second start that subscribed again would make each status change count twice.
  EXPECT_EQ(network->subscriptions, 1);
  EXPECT_TRUE(timer("periodicTimer")->isActive());
  EXPECT_EQ(timer("periodicTimer")->interval(), 300'000);
  // Back online: a kick a second later, which a later kick replaces.
  network->changes.add(true);
  EXPECT_TRUE(timer("kickTimer")->isActive());
  EXPECT_EQ(timer("kickTimer")->interval(), 1000);
  fire("kickTimer");
  settle();
  EXPECT_EQ(runs, 2);
  s.stop();
  EXPECT_FALSE(timer("periodicTimer")->isActive());
  // After stop, coming back online must no longer schedule anything.
  network->changes.add(true);
  EXPECT_FALSE(timer("kickTimer")->isActive());
}

TEST_F(SyncSchedulerTest, AStoredRetryTimeIsAwaitedAndThenAttemptedWithoutDelay) {
  // Stores a retry time 90 seconds ahead on the injected clock, before the scheduler exists, as if
  // left by an earlier session.
  waitTask(a->state->recordFailure("down", UnixTime::fromMilliseconds(nowMs() + 90'000), 1));
  SyncScheduler& s = make();
  s.start();
  settle();
  EXPECT_EQ(runs, 0);
  ASSERT_TRUE(timer("retryTimer")->isActive());
  EXPECT_EQ(timer("retryTimer")->interval(), 90'000);
  // Firing the timer does not move the injected clock, so the stored time is reached by hand
  // first.
  advanceSeconds(90);
  fire("retryTimer");
  // The retry goes through the kick timer with no delay, in place of the usual 1000 ms.
  EXPECT_EQ(timer("kickTimer")->interval(), 0);
  settle();
  EXPECT_EQ(runs, 1);
}

TEST_F(SyncSchedulerTest, SkipsWhenOffOrOfflineButNotWhenTheCheckFails) {
  SyncScheduler& s = make();
  network->connected = false;
  s.start();
  settle();
  EXPECT_EQ(runs, 0);
  network->connected = true;
  // A check that throws counts as online: the run goes ahead and the total becomes 1.
  network->throws = true;
  s.kick(std::chrono::milliseconds(0));
  settle();
  EXPECT_EQ(runs, 1);
  waitTask(a->state->setEnabled(false));
  s.kick(std::chrono::milliseconds(0));
  settle();
  EXPECT_EQ(runs, 1);
  // A failing run is caught; the timers stay.
  waitTask(a->state->setEnabled(true));
  // Two kinds of failure follow, a sync stop and a plain runtime error. Both runs count, taking
  // the total from 1 to 3, and neither may escape or stop the scheduler.
  runError = std::make_exception_ptr(SyncStoppedException("device_revoked", "revoked"));
  s.kick(std::chrono::milliseconds(0));
  settle();
  runError = std::make_exception_ptr(std::runtime_error("boom"));
  s.kick(std::chrono::milliseconds(0));
  settle();
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(s.started());
  EXPECT_TRUE(timer("periodicTimer")->isActive());
}

TEST_F(SyncSchedulerTest, TheBackgroundPausesAfterTenMinutesAndResumeRestarts) {
  SyncScheduler& s = make();
  s.start();
  settle();
  // Five minutes away: nothing but the background state cleared.
  s.handleAppBackgrounded();
  EXPECT_EQ(timer("backgroundPauseTimer")->interval(), 600'000);
  // Half of the 600 seconds allowed, so the return must cancel the pause timer without a new
  // attempt.
  advanceSeconds(300);
  s.handleAppResumed();
  quiet();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(timer("backgroundPauseTimer")->isActive());

  // Ten minutes: paused, and the return restarts with an attempt.
  s.handleAppBackgrounded();
  advanceSeconds(600);
  fire("backgroundPauseTimer");
  EXPECT_TRUE(s.pausedInBackground());
  EXPECT_FALSE(s.started());
  EXPECT_FALSE(timer("periodicTimer")->isActive());
  s.handleAppResumed();
  settle();
  EXPECT_TRUE(s.started());
  // One run from the start and one from the return after the pause.
  EXPECT_EQ(runs, 2);

  // Stopped: backgrounding is ignored; stop while paused stays stopped.
  s.stop();
  s.handleAppBackgrounded();
  EXPECT_FALSE(timer("backgroundPauseTimer")->isActive());
  s.handleAppResumed();
  quiet();
  EXPECT_FALSE(s.started());
  s.start();
  settle();
  s.handleAppBackgrounded();
  fire("backgroundPauseTimer");
  // Stopping during the pause must also drop the pause, or the next resume would start the
  // scheduler again.
  s.stop();
  s.handleAppResumed();
  quiet();
  EXPECT_FALSE(s.started());
  EXPECT_EQ(runs, 3);
}

TEST_F(SyncSchedulerTest, FirstSnapshotOfAWorkspaceAtFiveHundredEventsOrAWeekAfterTheFirstSync) {
  SyncScheduler& s = make(true);
  // Three days is under a week, so the age rule stays out of play and the event count decides: 499
  // gives no snapshot, 500 gives one.
  waitTask(a->state->markFirstSync(QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC).addDays(-3)));
  summaryCursor = 499;
  s.start();
  settle();
  EXPECT_EQ(prepares(), 0);
  summaryCursor = 500;
  s.kick(std::chrono::milliseconds(0));
  settle();
  EXPECT_EQ(prepares(), 1);
  EXPECT_TRUE(waitTask(SyncSnapshotRepository(*a->db).latest()).has_value());
}

TEST_F(SyncSchedulerTest, LaterSnapshotsByAgeAndEventsAndAFailureWaitsAnHour) {
  SyncScheduler& s = make(true);
  // The last snapshot, eight days old, at sequence 1000.
  const std::int64_t eightDaysAgo = nowMs() - 8 * 86'400'000LL;
  // The repository stamps a saved record with its own clock, so a fixed clock in the past
  // backdates it.
  SyncSnapshotRepository old(*a->db, [eightDaysAgo] { return eightDaysAgo; });
  waitTask(old.save("snap_old", 1000, "c"));
  // 1400 is 400 events past the snapshot at 1000, which is too few even though it is over a week
  // old. 1500 makes it 500, and the upload is tried.
  summaryCursor = 1400;
  s.start();
  settle();
  EXPECT_EQ(prepares(), 0);

  summaryCursor = 1500;
  server.injectFault(QStringLiteral("/v1/sync/snapshot/prepare"), FakeFault::error(503, "busy", "busy"));
  s.kick(std::chrono::milliseconds(0));
  settle();
  EXPECT_EQ(prepares(), 1);
  ASSERT_TRUE(s.snapshotRetryAfter().has_value());
  // One second short of the hour. The two steps of 3599 and 1 pin the boundary at 3600 seconds.
  advanceSeconds(3599);
  s.kick(std::chrono::milliseconds(0));
  settle();
  EXPECT_EQ(prepares(), 1);  // runs go on, uploads wait
  EXPECT_EQ(runs, 3);
  advanceSeconds(1);
  s.kick(std::chrono::milliseconds(0));
  settle();
  EXPECT_EQ(prepares(), 2);
  EXPECT_FALSE(s.snapshotRetryAfter().has_value());

  // A month without one: due whatever the cursor.
  a->run([](DatabaseSession& s) { s.connection().exec("DELETE FROM sync_snapshot_records"); });
  // The table is emptied first because the upload just made would otherwise be the latest record.
  // With 31 days of age, a single new event (1401 against 1400) is enough.
  const std::int64_t monthAgo = nowMs() - 31 * 86'400'000LL;
  SyncSnapshotRepository older(*a->db, [monthAgo] { return monthAgo; });
  waitTask(older.save("snap_older", 1400, "c"));
  summaryCursor = 1401;
  s.kick(std::chrono::milliseconds(0));
  settle();
  EXPECT_EQ(prepares(), 3);
}

}  // namespace
}  // namespace cindral::sync::testing
