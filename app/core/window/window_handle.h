#pragma once
// What window sizing needs of the desktop window, so that the sizing rules
// run against a fake window and a fake timer in tests. Sizes are logical
// pixels.

#include <chrono>
#include <functional>
#include <optional>

namespace cindral {

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct DisplayMetrics {
  double physicalWidth = 0;
  double physicalHeight = 0;
  double devicePixelRatio = 1;
};

struct WindowEvent {
  enum class Kind { resized, moved, other };
  Kind kind = Kind::other;
  LogicalSize size;  // the new size of a resized event
};

class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  // The display of the window, or none when it cannot be measured.
  virtual std::optional<DisplayMetrics> display() = 0;
  virtual void setMinimumSize(LogicalSize size) = 0;
  virtual void setSize(LogicalSize size) = 0;
  virtual void center() = 0;
  virtual void show() = 0;
  virtual void setEventListener(std::function<void(const WindowEvent&)> listener) = 0;
};

// A restartable one-shot timer.
class SingleShotTimer {
 public:
  virtual ~SingleShotTimer() = default;
  virtual void start(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
  virtual void cancel() = 0;
};

}  // namespace cindral
