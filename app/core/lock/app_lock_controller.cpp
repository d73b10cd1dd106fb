/*
 * Drives the published lock state from PIN checks, biometrics and the app's moves to and from the
 * background. build() has to run first, since it fills the pointers that the other methods use
 * unchecked. PINs to be verified go through checkPin, which queues them, refuses them during a
 * lock-out and counts failures; its callers then apply the result. Coroutines that change the
 * state after an await test mounted() first.
 */
#include "core/lock/app_lock_controller.h"

#include "core/lock/app_lock_clock.h"
#include "core/logging/logging_providers.h"
#include "core/preferences/preferences_providers.h"
#include "core/security/async_mutex.h"
#include "core/security/security_providers.h"

namespace cindral {

namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// Shared, so that a check still waiting for its turn keeps the mutex alive through its own copy.
AppLockController::AppLockController() : pinChecks_(std::make_shared<security::AsyncMutex>()) {}

AppLockController::~AppLockController() = default;

AppLockState AppLockController::build() {
  preferences_ = ref().watch(preferencesServiceProvider);
  service_ = ref().watch(appLockServiceProvider);
  biometrics_ = ref().watch(biometricServiceProvider);
  clock_ = ref().watch(appLockClockProvider);
  logger_ = ref().watch(taggedLoggerProvider(QStringLiteral("应用锁")));
  AppLockState state;
  state.enabled = preferences_->appLockEnabled();
  // An enabled lock starts out locked.
  state.locked = state.enabled;
  // A stored number that fits no timeout, such as 45, becomes immediately.
  state.timeout = appLockTimeoutFromSeconds(preferences_->appLockTimeoutSeconds());
  return state;
}

bool AppLockController::isLockedOut() const { return state().isLockedOut(clock_->monotonic()); }

int AppLockController::lockoutRemainingSeconds() const { return state().lockoutRemainingSeconds(clock_->monotonic()); }

QCoro::Task<void> AppLockController::initialize() {
  // The local copy keeps the service alive across the awaits, whatever happens to the controller
  // meanwhile.
  auto biometrics = biometrics_;
  const bool available = co_await biometrics->isAvailable();
  logger_->debug(QStringLiteral("检测生物识别可用性 | 可用=") + boolText(available));
  if (!mounted()) co_return;
  update([available](AppLockState s) {
    s.biometricAvailable = available;
    return s;
  });
}

void AppLockController::lockNow() {
  if (!state().enabled) return;
  // The attempt count and a running lock-out are left alone, so locking again does not reset them.
  update([](AppLockState s) {
    s.locked = true;
    s.busy = false;
    return s;
  });
  logger_->info(QStringLiteral("已立即锁定应用"));
}

void AppLockController::handleAppBackgrounded() {
  // Recorded even with the lock off or already locked; handleAppResumed decides whether it
  // matters.
  backgroundAt_ = clock_->monotonic();
  logger_->debug(QStringLiteral("应用进入后台，记录时间用于自动锁屏"));
}

void AppLockController::handleAppResumed() {
  // Taken and cleared before the early return, so an old departure is not measured again on a
  // later resume.
  const std::optional<std::chrono::milliseconds> leftAt = backgroundAt_;
  backgroundAt_.reset();
  const AppLockState& s = state();
  if (!s.enabled || s.locked || !leftAt) return;
  const std::chrono::milliseconds away = clock_->monotonic() - *leftAt;
  // The limit itself relocks: with one minute set, 59999 ms away leaves the app open and 60000 ms
  // locks it.
  const bool relock = s.timeout == AppLockTimeout::immediately || away >= appLockTimeoutDuration(s.timeout);
  logger_->debug(QStringLiteral("应用恢复前台 | 离开时长=%1ms | 超时设置=%2s | 是否重新锁定=%3")
                     .arg(away.count())
                     .arg(appLockTimeoutSeconds(s.timeout))
                     .arg(boolText(relock)));
  if (!relock) return;
  update([](AppLockState next) {
    next.locked = true;
    return next;
  });
  logger_->info(QStringLiteral("离开时间超过阈值，应用已自动锁定"));
}

void AppLockController::registerFailure() {
  // With four failures stored, n is 5, which is not below the maximum, so this failure starts the
  // lock-out.
  const int n = state().failedAttempts + 1;
  if (n < kMaxFailedAttempts) {
    update([n](AppLockState s) {
      s.failedAttempts = n;
      return s;
    });
    logger_->warning(QStringLiteral("PIN 校验失败 | 已失败=%1/%2").arg(n).arg(kMaxFailedAttempts));
    return;
  }
  const QDateTime until = clock_->now().addSecs(kLockoutDuration.count());
  // Nothing clears the deadline when it passes: isLockedOut() compares it with the clock and turns
  // false once 30000 ms are over.
  const std::chrono::milliseconds deadline = clock_->monotonic() + kLockoutDuration;
  update([until, deadline](AppLockState s) {
    s.failedAttempts = 0;
    s.lockoutUntil = until;
    s.lockoutDeadline = deadline;
    return s;
  });
  logger_->warning(
      QStringLiteral("PIN 连续失败 %1 次，已临时锁定 %2s").arg(n).arg(static_cast<qint64>(kLockoutDuration.count())));
}

void AppLockController::unlock() {
  // An absence that began before the unlock must not relock the app on the next resume.
  backgroundAt_.reset();
  update([](AppLockState s) {
    s.locked = false;
    s.busy = false;
    s.failedAttempts = 0;
    // Biometrics end here as well, so their success also lifts a PIN lock-out.
    s.lockoutUntil.reset();
    s.lockoutDeadline.reset();
    return s;
  });
}

QCoro::Task<bool> AppLockController::checkPin(QString pin, CheckKind kind) {
  auto mutex = pinChecks_;
  auto service = service_;
  co_await mutex->lock();
  // Held until the coroutine ends, through verifyPin and registerFailure, so the next check in
  // line sees the updated count.
  security::AsyncMutex::Guard guard(mutex);
  // Checked after the turn came: the check before may have started a lock-out.
  if (!mounted()) co_return false;
  // A refused PIN is neither verified nor counted, so trying during a lock-out does not prolong
  // it.
  if (isLockedOut()) {
    logger_->warning(kind == CheckKind::unlock ? QStringLiteral("应用锁处于临时锁定状态，拒绝 PIN 解锁")
                                               : QStringLiteral("应用锁处于临时锁定状态，拒绝敏感操作"));
    co_return false;
  }
  const bool ok = co_await service->verifyPin(std::move(pin));
  // The result still goes back without a controller; disableWithPin, for one, can then finish its
  // stored changes.
  if (!mounted()) co_return ok;
  if (!ok) registerFailure();
  co_return ok;
}

QCoro::Task<bool> AppLockController::unlockWithPin(QString pin) {
  const bool ok = co_await checkPin(std::move(pin), CheckKind::unlock);
  if (!ok || !mounted()) co_return false;
  logger_->info(QStringLiteral("应用锁已通过 PIN 解锁"));
  unlock();
  co_return true;
}

QCoro::Task<bool> AppLockController::authenticateWithBiometrics(QString reason) {
  const AppLockState& s = state();
  if (!s.biometricAvailable || s.busy) {
    logger_->debug(QStringLiteral("跳过生物识别 | 可用=%1 | 处理中=%2").arg(boolText(s.biometricAvailable), boolText(s.busy)));
    co_return false;
  }
  // Set before the await, so a second call meanwhile returns at the busy test instead of opening
  // another prompt.
  update([](AppLockState next) {
    next.busy = true;
    return next;
  });
  auto biometrics = biometrics_;
  const bool ok = co_await biometrics->authenticate(std::move(reason));
  if (!mounted()) co_return ok;
  if (ok) {
    logger_->info(QStringLiteral("应用锁已通过生物识别解锁"));
    unlock();
    co_return true;
  }
  logger_->warning(QStringLiteral("生物识别解锁失败"));
  // A failed check may show there is nobody to ask (no authentication
  // agent): then the lock stops offering it.
  const bool available = co_await biometrics->isAvailable();
  if (!mounted()) co_return false;
  // busy falls only now, together with the fresh availability, so no new prompt starts between the
  // two.
  update([available](AppLockState next) {
    next.busy = false;
    next.biometricAvailable = available;
    return next;
  });
  co_return false;
}

QCoro::Task<void> AppLockController::enable(QString pin) {
  auto service = service_;
  auto preferences = preferences_;
  // The PIN is stored before the flag: if setPin throws, the lock is not switched on without a
  // PIN.
  co_await service->setPin(std::move(pin));
  co_await preferences->setAppLockEnabled(true);
  if (!mounted()) co_return;
  update([](AppLockState s) {
    s.enabled = true;
    // The user has just set the PIN and stays in the app; the first lock comes later.
    s.locked = false;
    s.failedAttempts = 0;
    s.lockoutUntil.reset();
    s.lockoutDeadline.reset();
    return s;
  });
  logger_->info(QStringLiteral("应用锁已开启，PIN 设置完成"));
}

QCoro::Task<bool> AppLockController::disableWithPin(QString pin) {
  auto service = service_;
  auto preferences = preferences_;
  // The kind changes only the log text of a refusal; failures count as on the lock screen.
  const bool ok = co_await checkPin(std::move(pin), CheckKind::sensitive);
  if (!ok) {
    logger_->warning(QStringLiteral("关闭应用锁失败：PIN 校验未通过"));
    co_return false;
  }
  co_await service->clearPin();
  co_await preferences->setAppLockEnabled(false);
  // Both stores are already changed, so the answer is true even without a state to update.
  if (!mounted()) co_return true;
  update([](AppLockState s) {
    s.enabled = false;
    s.locked = false;
    s.failedAttempts = 0;
    s.lockoutUntil.reset();
    s.lockoutDeadline.reset();
    return s;
  });
  logger_->info(QStringLiteral("应用锁已关闭，PIN 已清除"));
  co_return true;
}

QCoro::Task<bool> AppLockController::changePin(QString currentPin, QString newPin) {
  auto service = service_;
  const bool ok = co_await checkPin(std::move(currentPin), CheckKind::sensitive);
  if (!ok) {
    logger_->warning(QStringLiteral("修改 PIN 失败：当前 PIN 校验未通过"));
    co_return false;
  }
  // Reached only after the current PIN passed; the published state holds no PIN and needs no
  // update.
  co_await service->setPin(std::move(newPin));
  logger_->info(QStringLiteral("应用锁 PIN 已更新"));
  co_return true;
}

QCoro::Task<void> AppLockController::setLockTimeout(AppLockTimeout timeout) {
  auto preferences = preferences_;
  // Copied because the log line comes after the await, when the member may be gone.
  const std::optional<AppLogger> logger = logger_;
  // Published before the write, so the new timeout applies at once and stays in force if storing
  // it fails.
  update([timeout](AppLockState s) {
    s.timeout = timeout;
    return s;
  });
  co_await preferences->setAppLockTimeoutSeconds(appLockTimeoutSeconds(timeout));
  logger->info(QStringLiteral("已更新自动锁屏时间 | %1s").arg(appLockTimeoutSeconds(timeout)));
}

}  // namespace cindral
