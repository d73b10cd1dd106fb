/*
 * Checks the app lock controller against in-memory stores and a clock moved by hand. Each test
 * builds an AppLockFixture, calls start to seed the settings, then drives the controller and
 * compares its state, the stored preferences and the captured log. The controller's operations are
 * coroutines, so waitTask runs them to their end before the next check. Time passes for the
 * controller only when a test advances the fake clock, which lets the tests hit limits to the
 * millisecond.
 */
#include <gtest/gtest.h>

#include "app/lock/app_lock_test_support.h"
#include "core/logging/log_capture.h"
#include "core/logging/qt_test_printers.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using testing::AppLockFixture;
using testing::LogCapture;
using testing::waitTask;

bool unlock(AppLockFixture& f, const char* pin) {
  return waitTask(f.controller()->unlockWithPin(QString::fromLatin1(pin)));
}

TEST(AppLockTimeoutTest, SecondsAndTheirReading) {
  EXPECT_EQ(appLockTimeoutSeconds(AppLockTimeout::fiveMinutes), 300);
  EXPECT_EQ(appLockTimeoutFromSeconds(60), AppLockTimeout::oneMinute);
  EXPECT_EQ(appLockTimeoutFromSeconds(30), AppLockTimeout::thirtySeconds);
  // 45 lies between two known choices and is not rounded to either; it and negative values read as
  // the strictest setting, locking at once.
  EXPECT_EQ(appLockTimeoutFromSeconds(45), AppLockTimeout::immediately);
  EXPECT_EQ(appLockTimeoutFromSeconds(-1), AppLockTimeout::immediately);
}

TEST(AppLockControllerTest, StartsLockedWhenOnAndUnlocksAfterWrongPins) {
  AppLockFixture f;
  // The stored timeout of 45 seconds is not one of the choices, so the state must show
  // immediately.
  f.start(true, 45);
  AppLockState s = f.state();
  EXPECT_TRUE(s.enabled && s.locked);
  EXPECT_FALSE(s.biometricAvailable);
  EXPECT_EQ(s.timeout, AppLockTimeout::immediately);

  LogCapture capture;
  // Four is one short of the lock-out, so the right PIN is still checked afterwards and clears the
  // count.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(unlock(f, "000000"));
  EXPECT_EQ(f.state().failedAttempts, 4);
  EXPECT_TRUE(unlock(f, "123456"));
  s = f.state();
  EXPECT_FALSE(s.locked);
  EXPECT_EQ(s.failedAttempts, 0);
  EXPECT_EQ(capture.messagesAt(LogLevel::warning).first(), QStringLiteral("PIN 校验失败 | 已失败=1/5"));
  EXPECT_TRUE(capture.messages().contains(QStringLiteral("应用锁已通过 PIN 解锁")));
}

TEST(AppLockControllerTest, EveryFifthWrongPinLocksOutForThirtySeconds) {
  AppLockFixture f;
  f.start(true);
  LogCapture capture;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(unlock(f, "000000"));
  AppLockState s = f.state();
  // The fifth failure starts the lock-out and sets the count back to 0, so the next round again
  // has five tries.
  EXPECT_EQ(s.failedAttempts, 0);
  EXPECT_TRUE(f.controller()->isLockedOut());
  EXPECT_EQ(f.controller()->lockoutRemainingSeconds(), 30);
  EXPECT_EQ(s.lockoutUntil, f.clock->now().addSecs(30));
  EXPECT_TRUE(capture.messagesAt(LogLevel::warning).contains(QStringLiteral("PIN 连续失败 5 次，已临时锁定 30s")));

  f.clock->advance(300ms);
  // 29.7 seconds are left and the answer is 29: the remainder is rounded down, not up.
  EXPECT_EQ(f.controller()->lockoutRemainingSeconds(), 29);
  // Refused unchecked, not counted.
  EXPECT_FALSE(unlock(f, "123456"));
  EXPECT_EQ(f.state().failedAttempts, 0);
  EXPECT_TRUE(f.state().locked);

  // 300 ms and 29700 ms make exactly 30 s, and the lock-out is already over at its end time, not
  // one tick later.
  f.clock->advance(29700ms);
  EXPECT_FALSE(f.controller()->isLockedOut());
  EXPECT_EQ(f.controller()->lockoutRemainingSeconds(), 0);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(unlock(f, "000000"));
  EXPECT_TRUE(f.controller()->isLockedOut());
  // A second lock-out lasts 30 seconds again; the duration does not grow.
  EXPECT_EQ(f.controller()->lockoutRemainingSeconds(), 30);
}

TEST(AppLockControllerTest, ChecksTakeTurnsSoABurstCannotPassTheLockout) {
  AppLockFixture f;
  f.start(true);
  // With a store that answers later, the nine checks can overlap. Without turns, all of them could
  // read the count before the first failure was recorded.
  f.secureStore->setAsynchronous(true);
  // Eight wrong PINs and then the right one, all submitted at once.
  std::vector<QCoro::Task<bool>> tasks;
  for (int i = 0; i < 8; ++i) tasks.push_back(f.controller()->unlockWithPin(QStringLiteral("000000")));
  tasks.push_back(f.controller()->unlockWithPin(QStringLiteral("123456")));
  // The tasks are taken by value, so they live in the coroutine's own frame while it waits for
  // them one after the other.
  auto all = [](std::vector<QCoro::Task<bool>> ts) -> QCoro::Task<int> {
    int passed = 0;
    for (auto& t : ts) passed += (co_await std::move(t)) ? 1 : 0;
    co_return passed;
  };
  EXPECT_EQ(waitTask(all(std::move(tasks))), 0);
  EXPECT_TRUE(f.controller()->isLockedOut());
  EXPECT_TRUE(f.state().locked);
  // Five wrong PINs start the lock-out and reset the count; the other three and the right one are
  // refused without being counted.
  EXPECT_EQ(f.state().failedAttempts, 0);
}

TEST(AppLockControllerTest, RelockAfterTheTimeoutOnTheMonotonicClock) {
  AppLockFixture f;
  f.start(false);
  waitTask(f.controller()->enable(QStringLiteral("123456")));
  waitTask(f.controller()->setLockTimeout(AppLockTimeout::oneMinute));
  EXPECT_EQ(f.preferences->appLockTimeoutSeconds(), 60);

  f.controller()->handleAppBackgrounded();
  // One second short of the timeout, so resuming must not lock.
  f.clock->advance(59s);
  f.clock->wall = f.clock->wall.addDays(-1);  // the wall clock going back changes nothing
  f.controller()->handleAppResumed();
  EXPECT_FALSE(f.state().locked);

  f.controller()->handleAppBackgrounded();
  // Exactly the timeout is enough: the comparison includes the limit.
  f.clock->advance(60s);
  LogCapture capture;
  f.controller()->handleAppResumed();
  EXPECT_TRUE(f.state().locked);
  EXPECT_TRUE(capture.messages().contains(QStringLiteral("应用恢复前台 | 离开时长=60000ms | 超时设置=60s | 是否重新锁定=true")));

  // Resumed while locked: stays locked, and the background time is gone.
  f.controller()->handleAppResumed();
  EXPECT_TRUE(unlock(f, "123456"));
  // No backgrounding came before this resume. A background time left over from earlier would lock
  // the app again here.
  f.controller()->handleAppResumed();
  EXPECT_FALSE(f.state().locked);

  waitTask(f.controller()->setLockTimeout(AppLockTimeout::immediately));
  // The clock does not move in between: with immediately, an absence of 0 ms already locks.
  f.controller()->handleAppBackgrounded();
  f.controller()->handleAppResumed();
  EXPECT_TRUE(f.state().locked);
}

TEST(AppLockControllerTest, SettingsOperationsAndLockNow) {
  AppLockFixture f;
  f.start(false);
  // With the lock off there is no PIN to unlock with, so neither lockNow nor a trip to the
  // background may lock.
  f.controller()->lockNow();
  EXPECT_FALSE(f.state().locked);
  f.controller()->handleAppBackgrounded();
  f.controller()->handleAppResumed();
  EXPECT_FALSE(f.state().locked);

  waitTask(f.controller()->enable(QStringLiteral("111111")));
  EXPECT_TRUE(f.state().enabled);
  EXPECT_FALSE(f.state().locked);
  EXPECT_TRUE(f.preferences->appLockEnabled());
  f.controller()->lockNow();
  EXPECT_TRUE(f.state().locked);
  EXPECT_TRUE(unlock(f, "111111"));

  EXPECT_FALSE(waitTask(f.controller()->changePin(QStringLiteral("000000"), QStringLiteral("222222"))));
  EXPECT_EQ(f.state().failedAttempts, 1);
  EXPECT_TRUE(waitTask(f.controller()->changePin(QStringLiteral("111111"), QStringLiteral("222222"))));
  // A correct PIN in settings does not reset the count.
  EXPECT_EQ(f.state().failedAttempts, 1);
  // 111111 is the old PIN since changePin succeeded. These four failures join the one from
  // changePin, and the fifth in all starts the lock-out, so settings and lock screen share one
  // count.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(waitTask(f.controller()->disableWithPin(QStringLiteral("111111"))));
  EXPECT_TRUE(f.controller()->isLockedOut());
  // The right PIN is refused as well while the lock-out runs.
  EXPECT_FALSE(waitTask(f.controller()->disableWithPin(QStringLiteral("222222"))));
  f.clock->advance(30s);
  EXPECT_TRUE(waitTask(f.controller()->disableWithPin(QStringLiteral("222222"))));
  EXPECT_FALSE(f.state().enabled);
  EXPECT_FALSE(f.preferences->appLockEnabled());
  EXPECT_TRUE(f.secureStore->values().empty() ||
              !f.secureStore->values().contains(QStringLiteral("app_lock_pin_hash")));
}

TEST(AppLockControllerTest, AFailingEnableLeavesTheLockOff) {
  AppLockFixture f;
  f.start(false);
  f.secureStore->setFailing(true);
  // The exception must reach the caller, and neither the state nor the preference may say enabled,
  // or the app would ask for a PIN that was never stored.
  EXPECT_ANY_THROW(waitTask(f.controller()->enable(QStringLiteral("111111"))));
  EXPECT_FALSE(f.state().enabled);
  EXPECT_FALSE(f.preferences->appLockEnabled());
}

TEST(AppLockControllerTest, BiometricUnlockIsGuardedAndDoesNotCountAsAWrongPin) {
  AppLockFixture f;
  f.start(true);
  EXPECT_FALSE(waitTask(f.controller()->authenticateWithBiometrics(QStringLiteral("Unlock Cindral"))));
  // An empty list proves that the platform was never asked, not merely that it refused.
  EXPECT_TRUE(f.biometrics->reasons.isEmpty());

  f.biometrics->available = true;
  // initialize reads the availability again; changing the fake alone does not alter the
  // controller's state.
  waitTask(f.controller()->initialize());
  EXPECT_TRUE(f.state().biometricAvailable);
  f.biometrics->succeed = false;
  EXPECT_FALSE(waitTask(f.controller()->authenticateWithBiometrics(QStringLiteral("Unlock Cindral"))));
  EXPECT_FALSE(f.state().busy);
  EXPECT_EQ(f.state().failedAttempts, 0);
  EXPECT_TRUE(f.state().biometricAvailable);

  // Possible during a lock-out.
  for (int i = 0; i < 5; ++i) unlock(f, "000000");
  EXPECT_TRUE(f.controller()->isLockedOut());
  f.biometrics->succeed = true;
  EXPECT_TRUE(waitTask(f.controller()->authenticateWithBiometrics(QStringLiteral("Unlock Cindral"))));
  EXPECT_FALSE(f.state().locked);
  // A successful biometric check also ends the lock-out that the wrong PINs started.
  EXPECT_FALSE(f.controller()->isLockedOut());
  // Two entries for three calls: the first call was stopped before it reached the platform.
  EXPECT_EQ(f.biometrics->reasons, (QStringList{"Unlock Cindral", "Unlock Cindral"}));
}

// A failed check that leaves the platform unable to ask anyone (no agent)
// withdraws the choice instead of offering it again.
TEST(AppLockControllerTest, AFailedBiometricCheckThatEndsAvailabilityWithdrawsTheChoice) {
  AppLockFixture f;
  f.start(true);
  f.biometrics->available = true;
  waitTask(f.controller()->initialize());
  ASSERT_TRUE(f.state().biometricAvailable);
  f.biometrics->succeed = false;
  f.biometrics->available = false;
  // initialize is not called after this, so the controller itself has to refresh the availability
  // once the check fails.
  EXPECT_FALSE(waitTask(f.controller()->authenticateWithBiometrics(QStringLiteral("Unlock Cindral"))));
  EXPECT_FALSE(f.state().biometricAvailable);
  EXPECT_FALSE(f.state().busy);
  EXPECT_TRUE(f.state().locked);
}

}  // namespace
}  // namespace cindral
