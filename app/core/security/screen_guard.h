#pragma once
// Asks the operating system to keep the window out of screenshots and
// screen recordings. The flag records what was last requested, not whether
// the platform honoured it; a failed request is logged and ignored.

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/logging/app_logger.h"

namespace cindral {

// The three switches one operating system may offer; each may throw.
class ScreenCapturePlatform {
 public:
  virtual ~ScreenCapturePlatform() = default;
  virtual QCoro::Task<void> setPreventScreenshots(bool on) = 0;
  virtual QCoro::Task<void> setProtectDataLeakage(bool on) = 0;
  virtual QCoro::Task<void> setProtectDataLeakageWithBlur(bool on) = 0;
};

// The Linux desktop runner registers no such service: every request fails.
class UnsupportedScreenCapturePlatform final : public ScreenCapturePlatform {
 public:
  QCoro::Task<void> setPreventScreenshots(bool on) override;
  QCoro::Task<void> setProtectDataLeakage(bool on) override;
  QCoro::Task<void> setProtectDataLeakageWithBlur(bool on) override;
};

class ScreenGuard {
 public:
  ScreenGuard(std::shared_ptr<ScreenCapturePlatform> platform, std::optional<AppLogger> logger);

  bool enabled() const { return enabled_; }
  QCoro::Task<void> enable();
  QCoro::Task<void> disable();

 private:
  QCoro::Task<void> apply(bool on);

  std::shared_ptr<ScreenCapturePlatform> platform_;
  std::optional<AppLogger> logger_;
  bool enabled_ = false;
};

}  // namespace cindral
