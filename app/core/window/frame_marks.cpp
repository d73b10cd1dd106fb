#include "core/window/frame_marks.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>

#include <chrono>

namespace cindral {

namespace {

const QString& marksFile() {
  static const QString file = qEnvironmentVariable("CINDRAL_FRAME_MARKS");
  return file;
}

void write(const QByteArray& name) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  QFile out(marksFile());
  if (!out.open(QIODevice::Append | QIODevice::WriteOnly)) return;
  out.write(name + ' ' + QByteArray::number(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + '\n');
}

QQuickWindow* programWindow() {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (auto* quick = qobject_cast<QQuickWindow*>(w)) return quick;
  }
  return nullptr;
}

}  // namespace

void markNextFrame(const char* name) {
  if (marksFile().isEmpty()) return;
  static QSet<QByteArray> marked;
  const QByteArray key(name);
  if (marked.contains(key)) return;
  marked.insert(key);
  // After the bindings that show it have run: the frame after that.
  QTimer::singleShot(0, [key] {
    QQuickWindow* window = programWindow();
    if (!window) {
      write(key);
      return;
    }
    // Direct: a threaded render loop swaps on its own thread, and the
    // time is the swap's.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [key] { write(key); },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    window->update();
  });
}

}  // namespace cindral
