#pragma once
// Gives the window its minimum and first size (the size the user left it at,
// or a default that fits the display), centres and shows it, then saves the
// size 450 ms after the last resize.

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/window/window_handle.h"

class QWindow;

namespace cindral {

class PreferencesService;

inline constexpr LogicalSize kFallbackDisplaySize{2400, 1600};
inline constexpr LogicalSize kMinimumWindowSize{960, 600};
inline constexpr LogicalSize kDefaultWindowSize{1280, 820};
inline constexpr std::chrono::milliseconds kWindowSizeSaveDelay{450};

// The display's logical size capped at 2400 x 1600, or none.
std::optional<LogicalSize> displayLogicalSize(const std::optional<DisplayMetrics>& display);

struct WindowGeometry {
  LogicalSize minimum;
  LogicalSize size;
};
// The minimum and first size for a display (none: the fallback size) and
// the saved size, if both dimensions were saved.
WindowGeometry initialWindowGeometry(std::optional<LogicalSize> display, std::optional<double> savedWidth,
                                     std::optional<double> savedHeight);

class WindowSizeService {
 public:
  WindowSizeService(std::shared_ptr<PreferencesService> preferences, std::unique_ptr<SingleShotTimer> timer);
  ~WindowSizeService();

  // Sizes, centres and shows the window and starts listening; errors of the
  // window are swallowed (the window keeps its size). Without a window,
  // nothing happens.
  void initialize(WindowHandle* window);

  bool isInitialized() const { return initialized_; }
  const std::optional<LogicalSize>& minimum() const { return minimum_; }

 private:
  void onEvent(const WindowEvent& event);

  std::shared_ptr<PreferencesService> preferences_;
  std::unique_ptr<SingleShotTimer> timer_;
  std::optional<LogicalSize> minimum_;
  bool initialized_ = false;
};

// Start-up's call: sizes the engine's window once per process; the service
// lives for the rest of the run.
QCoro::Task<void> initializeWindowSize(std::shared_ptr<PreferencesService> preferences, QWindow* window);

}  // namespace cindral
