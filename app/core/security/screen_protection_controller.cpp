/*
 * Keeps the capture-protection choice as notifier state and carries it to the guard: build loads
 * the saved value, initialize applies it, and setEnabled publishes, saves and then applies a new
 * one.
 */
#include "core/security/screen_protection_controller.h"

#include "core/preferences/preferences_providers.h"
#include "core/security/screen_guard.h"
#include "core/security/security_providers.h"

namespace cindral {

bool ScreenProtectionController::build() {
  preferences_ = ref().watch(preferencesServiceProvider);
  guard_ = ref().watch(screenGuardProvider);
  return preferences_->screenshotProtection();
}

QCoro::Task<void> ScreenProtectionController::initialize() {
  auto guard = guard_;
  if (state()) co_await guard->enable();
}

QCoro::Task<void> ScreenProtectionController::setEnabled(bool enabled) {
  // Local copies hold both objects across the awaits, even if build replaces the fields meanwhile.
  auto preferences = preferences_;
  auto guard = guard_;
  setState(enabled);
  co_await preferences->setScreenshotProtection(enabled);
  if (enabled) {
    co_await guard->enable();
  } else {
    co_await guard->disable();
  }
}

}  // namespace cindral
