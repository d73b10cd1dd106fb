/*
 * Declares a window that owns its engine view and overrides the base window's creation,
 * destruction and message hooks to manage it.
 */
#pragma once
// The top-level window that hosts the engine's view.

#include <memory>

#include "cindral/engine/engine_project.h"
#include "cindral/engine/view_controller.h"
#include "runner/win32_window.h"

namespace cindral::runner {

class EngineWindow : public Win32Window {
 public:
  explicit EngineWindow(const engine::EngineProject& project);
  ~EngineWindow() override;

  engine::ViewController* viewController() const { return viewController_.get(); }

 protected:
  bool onCreated() override;
  void onDestroyed() override;
  win32::LRESULT handleMessage(win32::UINT message, win32::WPARAM wparam, win32::LPARAM lparam) override;

 private:
  engine::EngineProject project_;
  // Null until onCreated succeeds and again after onDestroyed, so users of viewController() must
  // check it.
  std::unique_ptr<engine::ViewController> viewController_;
};

}  // namespace cindral::runner
