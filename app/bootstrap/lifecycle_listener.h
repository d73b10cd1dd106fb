#pragma once
// Keeps the log file safe across the application's life: flushes the log
// pipeline whenever the application leaves the active state (the window
// loses focus, is hidden or suspended) and disposes it when the application
// quits. Registered once at start-up for the whole run.

#include <QObject>

#include <functional>

namespace cindral {

class LifecycleListener : public QObject {
 public:
  LifecycleListener(std::function<void()> onPause, std::function<void()> onDetach, QObject* parent = nullptr);

  void applicationStateChanged(Qt::ApplicationState state);
  void aboutToQuit();

  // Listens to the running application, acting on the current log pipeline.
  static LifecycleListener* installForLogPipeline();

 private:
  std::function<void()> onPause_;
  std::function<void()> onDetach_;
  bool detached_ = false;
};

}  // namespace cindral
