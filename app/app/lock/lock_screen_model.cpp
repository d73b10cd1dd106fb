/*
 * Answers the lock screen's questions from the lock controller's current state and passes unlock
 * attempts to it. Only the error text, the choice of PIN over biometrics and the countdown flag
 * are kept here. An attempt runs as a coroutine that the model may not outlive, so each one checks
 * a guarded pointer after its wait.
 */
#include "app/lock/lock_screen_model.h"

#include <QPointer>

#include "core/lock/app_lock_controller.h"
#include "l10n/generated/app_localizations.h"

namespace cindral {

LockScreenModel::LockScreenModel(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {
  subscription_ = container.listen(appLockControllerProvider, [this](const AppLockState&) {
    countdownShown_ = lockedOut();
    emit changed();
  });
  // Set before the timer starts: a lock-out that is on at creation but over before the first tick
  // still gets its closing changed().
  countdownShown_ = lockedOut();
  countdown_.setInterval(1000);
  connect(&countdown_, &QTimer::timeout, this, [this] {
    // Only while the lock-out text is on screen; the tick after it ends
    // brings the input back.
    const bool now = lockedOut();
    if (now || countdownShown_) emit changed();
    countdownShown_ = now;
  });
  countdown_.start();
}

bool LockScreenModel::busy() const { return container_.read(appLockControllerProvider).busy; }

bool LockScreenModel::lockedOut() const { return container_.notifier(appLockControllerProvider)->isLockedOut(); }

QString LockScreenModel::lockoutText() const {
  const int seconds = container_.notifier(appLockControllerProvider)->lockoutRemainingSeconds();
  return AppLocalizations::of().pinLockedOut(seconds);
}

// With biometrics available and usePin_ false this is false and the button shows instead; usePin()
// swaps the two. Without biometrics the PIN entry shows at once.
bool LockScreenModel::showPinEntry() const {
  if (lockedOut()) return false;
  return !container_.read(appLockControllerProvider).biometricAvailable || usePin_;
}

bool LockScreenModel::showBiometricButton() const { return !lockedOut() && !showPinEntry(); }

void LockScreenModel::setError(QString text) {
  errorText_ = std::move(text);
  emit changed();
}

void LockScreenModel::submit(const QString& pin) {
  // A wrong length never reaches the controller, and the field keeps what was typed.
  if (pin.size() != 6) {
    setError(AppLocalizations::of().pinLength());
    return;
  }
  runSubmit(pin);
}

// The PIN is taken by value, as the caller's string may be gone once the coroutine suspends.
QCoro::Task<void> LockScreenModel::runSubmit(QString pin) {
  QPointer<LockScreenModel> self(this);
  auto controller = container_.notifier(appLockControllerProvider);
  const bool ok = co_await controller->unlockWithPin(std::move(pin));
  // On success the gate removes the lock screen.
  if (ok || !self) co_return;
  emit clearPinField();
  // The attempt just made may have started a lock-out, so this is asked after the wait. The
  // seconds in this text stay fixed, while lockoutText() counts on.
  setError(lockedOut() ? lockoutText() : AppLocalizations::of().pinIncorrect());
  emit focusPinField();
}

void LockScreenModel::useBiometrics() { runBiometrics(); }

QCoro::Task<void> LockScreenModel::runBiometrics() {
  QPointer<LockScreenModel> self(this);
  setError({});
  auto controller = container_.notifier(appLockControllerProvider);
  const bool ok = co_await controller->authenticateWithBiometrics(AppLocalizations::of().lockBiometricPrompt());
  if (ok || !self) co_return;
  setError(AppLocalizations::of().lockFailed());
}

void LockScreenModel::usePin() {
  usePin_ = true;
  errorText_.clear();
  emit changed();
  emit focusPinField();
}

}  // namespace cindral
