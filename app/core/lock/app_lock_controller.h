#pragma once
// Owns the app lock: whether it is on and locked now, the relock after the
// app was away, the PIN attempts with their lock-out (every fifth wrong PIN
// locks PIN entry for 30 s; the count then starts again), unlocking by PIN
// or biometrics, and the settings operations. Wrong PINs in the settings
// dialogs count towards the same lock-out as those on the lock screen.
//
// PIN checks take turns: a check that arrives while another runs waits for
// it and then sees its outcome, so a burst of submits cannot get past the
// lock-out. Errors of secure storage and preferences reach the caller; the
// state keeps what was set before the failing step.

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/lock/app_lock_state.h"
#include "core/logging/app_logger.h"
#include "core/providers/providers.h"

namespace cindral {

class AppLockClock;
class AppLockService;
class BiometricService;
class PreferencesService;
namespace security {
class AsyncMutex;
}

class AppLockController : public Notifier<AppLockState> {
 public:
  static constexpr int kMaxFailedAttempts = 5;
  static constexpr std::chrono::seconds kLockoutDuration{30};

  AppLockController();
  ~AppLockController() override;

  // Biometric availability; the gate calls it once after its first frame.
  QCoro::Task<void> initialize();
  void lockNow();
  void handleAppBackgrounded();
  void handleAppResumed();
  QCoro::Task<bool> unlockWithPin(QString pin);
  QCoro::Task<bool> authenticateWithBiometrics(QString reason);
  QCoro::Task<void> enable(QString pin);
  QCoro::Task<bool> disableWithPin(QString pin);
  QCoro::Task<bool> changePin(QString currentPin, QString newPin);
  QCoro::Task<void> setLockTimeout(AppLockTimeout timeout);

  // The current state against the controller's clock.
  bool isLockedOut() const;
  int lockoutRemainingSeconds() const;

 protected:
  AppLockState build() override;

 private:
  enum class CheckKind { unlock, sensitive };
  QCoro::Task<bool> checkPin(QString pin, CheckKind kind);
  void registerFailure();
  void unlock();

  std::shared_ptr<PreferencesService> preferences_;
  std::shared_ptr<AppLockService> service_;
  std::shared_ptr<BiometricService> biometrics_;
  std::shared_ptr<const AppLockClock> clock_;
  std::optional<AppLogger> logger_;
  std::shared_ptr<security::AsyncMutex> pinChecks_;
  std::optional<std::chrono::milliseconds> backgroundAt_;
};

inline const NotifierProvider<AppLockController> appLockControllerProvider{"appLockControllerProvider",
                                                                           Lifetime::KeepAlive};

}  // namespace cindral
