#pragma once
// Owns the engine and its view for the runner's window.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cindral/engine/engine.h"

class QWindow;

namespace cindral::engine {

class ViewController {
 public:
  // Never null. When the engine, its view or the module cannot be created or
  // loaded, engine() and view() are null and error() says why.
  static std::unique_ptr<ViewController> create(int width, int height, const EngineProject& project);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  Engine* engine() const { return engine_.get(); }
  QQuickWindow* view() const;
  // The view's native window, for the runner to adopt as its content.
  QWindow* nativeWindow() const;
  const std::string& error() const { return error_; }

  std::optional<std::intptr_t> handleTopLevelWindowProc(QWindow* window, unsigned message, std::uintptr_t wparam,
                                                        std::intptr_t lparam);

 private:
  ViewController() = default;
  struct ReleaseLater {
    void operator()(Engine* engine) const { engine->releaseLater(); }
  };
  std::unique_ptr<Engine, ReleaseLater> engine_;
  std::string error_;
};

}  // namespace cindral::engine
