#pragma once
// The published state of the app lock, and its relock timeouts.
//
// Lock-out and away time are measured on a monotonic clock (milliseconds
// since an arbitrary start), so changing the system time neither ends a
// lock-out early nor keeps the app unlocked after a long absence.
// lockoutUntil is the same end as local wall-clock time, for display.

#include <QDateTime>

#include <array>
#include <chrono>
#include <optional>

namespace cindral {

enum class AppLockTimeout { immediately, thirtySeconds, oneMinute, fiveMinutes };

inline constexpr std::array<AppLockTimeout, 4> kAppLockTimeouts{
    AppLockTimeout::immediately, AppLockTimeout::thirtySeconds, AppLockTimeout::oneMinute, AppLockTimeout::fiveMinutes};

constexpr int appLockTimeoutSeconds(AppLockTimeout timeout) {
  switch (timeout) {
    case AppLockTimeout::immediately: return 0;
    case AppLockTimeout::thirtySeconds: return 30;
    case AppLockTimeout::oneMinute: return 60;
    case AppLockTimeout::fiveMinutes: return 300;
  }
  return 0;
}

inline std::chrono::seconds appLockTimeoutDuration(AppLockTimeout timeout) {
  return std::chrono::seconds(appLockTimeoutSeconds(timeout));
}

// The first timeout of that many seconds; immediately for any other value.
constexpr AppLockTimeout appLockTimeoutFromSeconds(int seconds) {
  for (AppLockTimeout t : kAppLockTimeouts) {
    if (appLockTimeoutSeconds(t) == seconds) return t;
  }
  return AppLockTimeout::immediately;
}

struct AppLockState {
  bool enabled = false;
  bool locked = false;
  bool biometricAvailable = false;
  bool busy = false;
  int failedAttempts = 0;
  std::optional<QDateTime> lockoutUntil;
  // The lock-out's end on the monotonic clock.
  std::optional<std::chrono::milliseconds> lockoutDeadline;
  AppLockTimeout timeout = AppLockTimeout::immediately;

  bool isLockedOut(std::chrono::milliseconds monotonicNow) const {
    return lockoutDeadline && *lockoutDeadline > monotonicNow;
  }
  // Whole seconds left (fraction dropped), never below 0.
  int lockoutRemainingSeconds(std::chrono::milliseconds monotonicNow) const {
    if (!lockoutDeadline) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(*lockoutDeadline - monotonicNow).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

  friend bool operator==(const AppLockState&, const AppLockState&) = default;
};

}  // namespace cindral
