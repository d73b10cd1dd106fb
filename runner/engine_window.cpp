/*
 * Ties the engine's life to the native window: onCreated builds the view controller, registers the
 * plugins and places the view, and onDestroyed releases it. In between, window messages go to the
 * engine before the base class.
 */
#include "runner/engine_window.h"

#include <cstdio>

#include "runner/native_plugins.h"

namespace cindral::runner {

using namespace win32;

EngineWindow::EngineWindow(const engine::EngineProject& project) : project_(project) {}

EngineWindow::~EngineWindow() { viewController_.reset(); }

bool EngineWindow::onCreated() {
  if (!Win32Window::onCreated()) return false;

  const RECT frame = clientArea();
  viewController_ =
      engine::ViewController::create(frame.right - frame.left, frame.bottom - frame.top, project_);
  if (!viewController_->engine() || !viewController_->view()) {
    // The message belongs to the controller, so it is printed before the reset.
    std::fprintf(stderr, "Cindral: %s\n", viewController_->error().c_str());
    viewController_.reset();
    return false;
  }
  engine::Engine& engine = *viewController_->engine();
  registerNativePlugins(engine);
  setContent(viewController_->nativeWindow());

  // The callback is in place before the redraw is requested below, so that frame can show the
  // window.
  engine.setNextFrameCallback([this] { show(); });
  engine.setFatalErrorHandler([](const std::string& error) {
    std::fprintf(stderr, "Cindral: %s\n", error.c_str());
    // The 1 becomes the quit message's wParam, which runnerMain returns as the exit code.
    PostQuitMessage(1);
  });
  engine.forceRedraw();
  return true;
}

void EngineWindow::onDestroyed() {
  viewController_.reset();
  Win32Window::onDestroyed();
}

LRESULT EngineWindow::handleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (viewController_) {
    // A result from the engine ends the handling here, so neither the font reload nor the base
    // class sees that message.
    if (auto result = viewController_->handleTopLevelWindowProc(SurfaceOf(handle()), message, wparam, lparam)) {
      return *result;
    }
  }
  if (message == WM_FONTCHANGE && viewController_ && viewController_->engine()) {
    viewController_->engine()->reloadSystemFonts();
  }
  return Win32Window::handleMessage(message, wparam, lparam);
}

}  // namespace cindral::runner
