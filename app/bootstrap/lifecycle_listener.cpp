/*
 * Translates application signals into a pause and a detach callback, with detached_ making the
 * detach a one-time, final step after which state changes are ignored.
 */
#include "bootstrap/lifecycle_listener.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "core/logging/log_pipeline.h"

namespace cindral {

LifecycleListener::LifecycleListener(std::function<void()> onPause, std::function<void()> onDetach, QObject* parent)
    : QObject(parent), onPause_(std::move(onPause)), onDetach_(std::move(onDetach)) {}

void LifecycleListener::applicationStateChanged(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive && !detached_ && onPause_) onPause_();
}

void LifecycleListener::aboutToQuit() {
  if (detached_) return;
  // Set before the callback runs, so a state change or second quit signal arriving during it does
  // nothing.
  detached_ = true;
  if (onDetach_) onDetach_();
}

LifecycleListener* LifecycleListener::installForLogPipeline() {
  // The application must already exist: it becomes the parent and deletes the listener. The
  // lambdas look up the pipeline when they fire, so one installed later is still found.
  auto* listener = new LifecycleListener(
      [] {
        if (auto pipeline = LogPipeline::current()) pipeline->flush();
      },
      [] {
        if (auto pipeline = LogPipeline::current()) pipeline->dispose();
      },
      QCoreApplication::instance());
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(app, &QGuiApplication::applicationStateChanged, listener,
                     [listener](Qt::ApplicationState state) { listener->applicationStateChanged(state); });
  }
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, listener,
                   [listener] { listener->aboutToQuit(); });
  return listener;
}

}  // namespace cindral
