/*
 * Starts an engine and hands out its view behind one controller. Creation does not return null: on
 * failure the controller carries an error text and no engine, and the accessors then answer null
 * or nullopt.
 */
#include "cindral/engine/view_controller.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace cindral::engine {

std::unique_ptr<ViewController> ViewController::create(int width, int height, const EngineProject& project) {
  std::unique_ptr<ViewController> controller(new ViewController());
  // The cast gives null both without an application object and with a plain QCoreApplication.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    controller->error_ = "the engine view could not be created: Qt Quick needs a QGuiApplication";
    return controller;
  }
  auto engine = std::make_unique<Engine>(project, width, height);
  // An empty string means success. On failure the local unique_ptr destroys the engine on return,
  // so engine_ is non-null only after a successful run.
  if (std::string error = engine->run(); !error.empty()) {
    controller->error_ = std::move(error);
    return controller;
  }
  controller->engine_.reset(engine.release());
  return controller;
}

ViewController::~ViewController() = default;

QQuickWindow* ViewController::view() const { return engine_ ? &engine_->view() : nullptr; }

QWindow* ViewController::nativeWindow() const { return view(); }

std::optional<std::intptr_t> ViewController::handleTopLevelWindowProc(QWindow* window, unsigned message,
                                                                       std::uintptr_t wparam, std::intptr_t lparam) {
  if (!engine_) return std::nullopt;
  return engine_->handleTopLevelWindowMessage(window, message, wparam, lparam);
}

}  // namespace cindral::engine
