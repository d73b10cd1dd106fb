/*
 * Switches screen-capture protection on or off through a platform object and logs the outcome.
 * Enabling and disabling change the flag first and then send three requests in order; a platform
 * failure ends up as a warning, not as an exception for the caller.
 */
#include "core/security/screen_guard.h"

#include <exception>
#include <stdexcept>

namespace cindral {

namespace {

// Needs a non-null pointer, since rethrowing a null one is undefined; apply calls it only after a
// catch has filled it.
QString describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

QCoro::Task<void> unsupported() {
  throw std::runtime_error("screen-capture protection is not available on this platform");
  // Never reached, but it makes this a coroutine, so the exception is stored in the task and
  // surfaces at the co_await.
  co_return;
}

}  // namespace

QCoro::Task<void> UnsupportedScreenCapturePlatform::setPreventScreenshots(bool) { return unsupported(); }
QCoro::Task<void> UnsupportedScreenCapturePlatform::setProtectDataLeakage(bool) { return unsupported(); }
QCoro::Task<void> UnsupportedScreenCapturePlatform::setProtectDataLeakageWithBlur(bool) { return unsupported(); }

ScreenGuard::ScreenGuard(std::shared_ptr<ScreenCapturePlatform> platform, std::optional<AppLogger> logger)
    : platform_(std::move(platform)), logger_(std::move(logger)) {}

QCoro::Task<void> ScreenGuard::enable() {
  if (enabled_) co_return;
  // Set before the await, so a second call during the suspension returns at once instead of
  // repeating the requests. It stays set after a failure, so another attempt needs disable first.
  enabled_ = true;
  co_await apply(true);
}

QCoro::Task<void> ScreenGuard::disable() {
  if (!enabled_) co_return;
  enabled_ = false;
  co_await apply(false);
}

QCoro::Task<void> ScreenGuard::apply(bool on) {
  // Platform and logger are copied into the frame, so nothing after a suspension depends on the
  // guard still existing.
  auto platform = platform_;
  const std::optional<AppLogger> logger = logger_;
  std::exception_ptr failure;
  try {
    // The first switch that throws skips the remaining ones, and those already made are not
    // undone.
    co_await platform->setPreventScreenshots(on);
    co_await platform->setProtectDataLeakage(on);
    co_await platform->setProtectDataLeakageWithBlur(on);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!logger) co_return;
  if (!failure) {
    logger->info(on ? QStringLiteral("截屏保护已开启") : QStringLiteral("截屏保护已关闭"));
  } else {
    logger->warning(on ? QStringLiteral("当前平台不支持截屏保护，已忽略该请求") : QStringLiteral("关闭截屏保护失败，已忽略该请求"),
                    describe(failure));
  }
}

}  // namespace cindral
