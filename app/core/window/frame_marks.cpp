#include "core/window/frame_marks.h"

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

namespace cindral {

namespace {

const QString& marksFile() {
  static const QString file = qEnvironmentVariable("CINDRAL_FRAME_MARKS");
  return file;
}

std::int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void writeAt(const QByteArray& name, std::int64_t at) {
  QFile out(marksFile());
  if (!out.open(QIODevice::Append | QIODevice::WriteOnly)) return;
  out.write(name + ' ' + QByteArray::number(at) + '\n');
}

void write(const QByteArray& name) { writeAt(name, steadyNanoseconds()); }

QQuickWindow* programWindow() {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (auto* quick = qobject_cast<QQuickWindow*>(w)) return quick;
  }
  return nullptr;
}

// Runs on the GUI thread once the "numbers" mark is written.
std::function<void()>& onNumbers() {
  static std::function<void()> then;
  return then;
}

void afterMark(const QByteArray& key) {
  if (key != "numbers" || !onNumbers()) return;
  QMetaObject::invokeMethod(qApp, [] {
    if (auto then = std::exchange(onNumbers(), {})) then();
  }, Qt::QueuedConnection);
}

// Taps each entry once the window has been quiet for kQuietMs; a step ends
// when no frame came for kQuietMs after the tap (or after kStepMaxMs).
class FrameWalk : public QObject {
 public:
  static constexpr int kQuietMs = 1'500;
  static constexpr int kStepMaxMs = 60'000;

  FrameWalk(QQuickWindow* window, QStringList ids, std::function<void(const QString&)> tap)
      : QObject(window), window_(window), ids_(std::move(ids)), tap_(std::move(tap)) {
    // Direct: a threaded render loop swaps on its own thread.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
          const std::int64_t now = steadyNanoseconds();
          lastFrame_.store(now);
          if (awaitingFirst_.exchange(false)) firstFrame_.store(now);
        },
        Qt::DirectConnection);
    lastFrame_.store(steadyNanoseconds());
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, &FrameWalk::check);
    poll_.start();
  }

 private:
  void check() {
    const std::int64_t now = steadyNanoseconds();
    const std::int64_t last = lastFrame_.load();
    const bool quiet = now - last > std::int64_t{kQuietMs} * 1'000'000;
    if (step_ >= 0) {
      const QByteArray id = ids_[step_].toUtf8();
      if (!shown_ && !awaitingFirst_.load()) {
        shown_ = true;
        writeAt("shown:" + id, firstFrame_.load());
      }
      const bool overdue = now - tappedAt_ > std::int64_t{kStepMaxMs} * 1'000'000;
      if (!(shown_ && quiet) && !overdue) return;
      writeAt("settled:" + id, shown_ ? last : now);
    } else if (!quiet) {
      return;
    }
    if (++step_ >= ids_.size()) {
      poll_.stop();
      write("walked");
      return;
    }
    shown_ = false;
    tappedAt_ = steadyNanoseconds();
    writeAt("tap:" + ids_[step_].toUtf8(), tappedAt_);
    tap_(ids_[step_]);
    // A frame showing the tap is synced from this thread, after this.
    awaitingFirst_.store(true);
    if (window_) window_->update();
  }

  QPointer<QQuickWindow> window_;
  QStringList ids_;
  std::function<void(const QString&)> tap_;
  QTimer poll_;
  std::atomic<std::int64_t> lastFrame_{0};
  std::atomic<std::int64_t> firstFrame_{0};  // the first after the tap
  std::atomic<bool> awaitingFirst_{false};
  std::int64_t tappedAt_ = 0;
  int step_ = -1;
  bool shown_ = false;
};

}  // namespace

void markNextFrame(const char* name) {
  if (marksFile().isEmpty()) return;
  static QSet<QByteArray> marked;
  const QByteArray key(name);
  if (marked.contains(key)) return;
  marked.insert(key);
  QQuickWindow* window = programWindow();
  if (!window) {
    QTimer::singleShot(0, [key] {
      write(key);
      afterMark(key);
    });
    return;
  }
  // The first swap of a frame synchronised after this call, which holds
  // what the caller and its bindings set: a frame already in flight shows
  // what was there before. Direct: a threaded render loop synchronises and
  // swaps on its own thread, and the time is the swap's.
  auto synced = std::make_shared<std::atomic<bool>>(false);
  QObject::connect(
      window, &QQuickWindow::afterSynchronizing, window, [synced] { synced->store(true); },
      static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
  auto swapped = std::make_shared<QMetaObject::Connection>();
  *swapped = QObject::connect(
      window, &QQuickWindow::frameSwapped, window,
      [key, synced, swapped] {
        if (!synced->load()) return;
        QObject::disconnect(*swapped);
        write(key);
        afterMark(key);
      },
      Qt::DirectConnection);
  window->update();
}

void startFrameWalk(std::function<void(const QString&)> tap) {
  if (marksFile().isEmpty()) return;
  const QStringList ids = qEnvironmentVariable("CINDRAL_FRAME_WALK").split(u',', Qt::SkipEmptyParts);
  if (ids.isEmpty()) return;
  onNumbers() = [ids, tap = std::move(tap)] {
    if (QQuickWindow* window = programWindow()) new FrameWalk(window, ids, tap);
  };
}

}  // namespace cindral
