#include "core/window/frame_pacing.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>

#include <memory>

#include <qcoro/qcorosignal.h>

namespace cindral {

namespace {

// Lives on the UI thread: the render thread's signal reaches it queued,
// after the synchronisation it announces has let the UI thread go.
class SyncRelay : public QObject {
  Q_OBJECT
 signals:
  void synced();
};

}  // namespace

QCoro::Task<void> untilNextFrameSynced(QQuickWindow* window, std::chrono::milliseconds limit) {
  if (!window || !window->isExposed()) co_return;
  auto relay = std::make_unique<SyncRelay>();
  QObject::connect(window, &QQuickWindow::afterSynchronizing, relay.get(), &SyncRelay::synced,
                   Qt::QueuedConnection);
  window->update();
  co_await qCoro(relay.get(), &SyncRelay::synced, limit);
}

QCoro::Task<void> untilProgramFrameSynced(std::chrono::milliseconds limit) {
  QQuickWindow* window = nullptr;
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(w);
    if (quick && quick->isExposed()) {
      window = quick;
      break;
    }
  }
  co_await untilNextFrameSynced(window, limit);
}

}  // namespace cindral

#include "frame_pacing.moc"
