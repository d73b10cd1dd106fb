/*
 * Lets the sizing rules work on a real window and a real timer: the handle is both the QObject
 * that filters the window's events and the interface the rules call.
 */
#pragma once
// The window handle and timer over Qt: a QWindow (the engine's QQuickWindow)
// and a QTimer.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "core/window/window_handle.h"

class QWindow;

namespace cindral {

class QtWindowHandle final : public QObject, public WindowHandle {
 public:
  explicit QtWindowHandle(QWindow* window);
  ~QtWindowHandle() override;

  std::optional<DisplayMetrics> display() override;
  void setMinimumSize(LogicalSize size) override;
  void setSize(LogicalSize size) override;
  void center() override;
  void show() override;
  void setEventListener(std::function<void(const WindowEvent&)> listener) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Not owned; it turns null when the window is destroyed.
  QPointer<QWindow> window_;
  std::function<void(const WindowEvent&)> listener_;
};

class QtSingleShotTimer final : public SingleShotTimer {
 public:
  QtSingleShotTimer();
  void start(std::chrono::milliseconds delay, std::function<void()> callback) override;
  void cancel() override;

 private:
  QTimer timer_;
  // The one pending callback; a new start() replaces it and restarts the delay.
  std::function<void()> callback_;
};

}  // namespace cindral
