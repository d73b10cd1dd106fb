/*
 * Works out the window's minimum and first size from the display and the saved size, applies them,
 * then saves later sizes once resizing pauses. The two free functions only calculate; the service
 * applies their result and starts listening last. Each accepted resize restarts one timer, so a
 * drag ends in a single save.
 */
#include "core/window/window_size_service.h"

#include <algorithm>
#include <cmath>

#include "core/preferences/preferences_service.h"
#include "core/window/qt_window_handle.h"

namespace cindral {

std::optional<LogicalSize> displayLogicalSize(const std::optional<DisplayMetrics>& display) {
  if (!display) return std::nullopt;
  const double r = display->devicePixelRatio;
  // Written as a negated test so that NaN is refused along with zero and negative ratios.
  if (!(r > 0)) return std::nullopt;
  const double width = display->physicalWidth / r;
  const double height = display->physicalHeight / r;
  if (!(width > 0 && height > 0)) return std::nullopt;
  return LogicalSize{std::min(width, kFallbackDisplaySize.width), std::min(height, kFallbackDisplaySize.height)};
}

WindowGeometry initialWindowGeometry(std::optional<LogicalSize> display, std::optional<double> savedWidth,
                                     std::optional<double> savedHeight) {
  const LogicalSize d = display.value_or(kFallbackDisplaySize);
  // A small display lowers the minimum: on 800 x 500 both minimum and default become 800 x 500. It
  // also keeps the lower bound of the clamps below within the upper one, as std::clamp requires.
  const LogicalSize m{std::min(kMinimumWindowSize.width, d.width), std::min(kMinimumWindowSize.height, d.height)};
  LogicalSize s{std::min(kDefaultWindowSize.width, d.width), std::min(kDefaultWindowSize.height, d.height)};
  // On a 1366 x 768 display a saved 1500 x 700 becomes 1366 x 700, while a saved 900 x 700 is too
  // narrow and gives the default, 1280 x 768.
  if (savedWidth && savedHeight && *savedWidth >= m.width && *savedHeight >= m.height) {
    s = LogicalSize{std::clamp(*savedWidth, m.width, d.width), std::clamp(*savedHeight, m.height, d.height)};
  }
  return WindowGeometry{m, s};
}

WindowSizeService::WindowSizeService(std::shared_ptr<PreferencesService> preferences,
                                     std::unique_ptr<SingleShotTimer> timer)
    : preferences_(std::move(preferences)), timer_(std::move(timer)) {}

WindowSizeService::~WindowSizeService() = default;

void WindowSizeService::initialize(WindowHandle* window) {
  if (!window) return;
  try {
    std::optional<LogicalSize> display;
    try {
      // A display that throws counts as unknown, so sizing goes on with the fallback size.
      display = displayLogicalSize(window->display());
    } catch (...) {
      display.reset();
    }
    const WindowGeometry geometry =
        initialWindowGeometry(display, preferences_->windowWidth(), preferences_->windowHeight());
    window->setMinimumSize(geometry.minimum);
    window->setSize(geometry.size);
    window->center();
    window->show();
    minimum_ = geometry.minimum;
    window->setEventListener([this](const WindowEvent& event) { onEvent(event); });
    initialized_ = true;
  } catch (...) {
    // The window keeps the runner's size; start-up goes on.
  }
}

void WindowSizeService::onEvent(const WindowEvent& event) {
  if (!initialized_ || event.kind != WindowEvent::Kind::resized || !minimum_) return;
  // Snapping and minimising pass through sizes below the minimum.
  if (event.size.width < minimum_->width || event.size.height < minimum_->height) return;
  timer_->cancel();
  const LogicalSize size = event.size;
  std::weak_ptr<PreferencesService> preferences = preferences_;
  timer_->start(kWindowSizeSaveDelay, [preferences, size] {
    if (auto prefs = preferences.lock()) {
      // Not awaited; a failed save is not observed here.
      prefs->setWindowSize(size.width, size.height);
    }
  });
}

QCoro::Task<void> initializeWindowSize(std::shared_ptr<PreferencesService> preferences, QWindow* window) {
  struct Process {
    std::unique_ptr<QtWindowHandle> handle;
    std::unique_ptr<WindowSizeService> service;
  };
  static Process* process = nullptr;  // lives for the rest of the run
  // Set before sizing, so a second call returns at once even if the first sizing failed. A null
  // window leaves it unset, and a later call can still do the work.
  if (process || !window) co_return;
  process = new Process;
  process->handle = std::make_unique<QtWindowHandle>(window);
  process->service = std::make_unique<WindowSizeService>(std::move(preferences), std::make_unique<QtSingleShotTimer>());
  process->service->initialize(process->handle.get());
}

}  // namespace cindral
