/*
 * Gives the app lock its two time sources behind an interface, with the system's clocks as the
 * provider's default and one kept-alive instance.
 */
#pragma once
// Wall-clock and monotonic time for the app lock; tests move a fake one.

#include <QDateTime>

#include <chrono>
#include <memory>

#include "core/providers/providers.h"

namespace cindral {

class AppLockClock {
 public:
  virtual ~AppLockClock() = default;
  virtual QDateTime now() const = 0;
  virtual std::chrono::milliseconds monotonic() const = 0;
};

class SystemAppLockClock final : public AppLockClock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
  std::chrono::milliseconds monotonic() const override {
    // steady_clock never runs backwards, so the difference of two readings is a real duration; a
    // single reading says nothing about the date.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  }
};

inline const Provider<std::shared_ptr<const AppLockClock>> appLockClockProvider{
    "appLockClockProvider", [](Ref) -> std::shared_ptr<const AppLockClock> {
      return std::make_shared<SystemAppLockClock>();
    },
    Lifetime::KeepAlive};

}  // namespace cindral
