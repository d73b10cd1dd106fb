/*
 * Applies size, position and visibility requests to a QWindow and turns its resize and move events
 * into listener calls. The constructor installs an event filter, through which the events arrive,
 * and the destructor takes it off again. Once the window is gone the requests do nothing and
 * display() gives none. The timer below keeps one pending callback and runs it once.
 */
#include "core/window/qt_window_handle.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace cindral {

QtWindowHandle::QtWindowHandle(QWindow* window) : window_(window) {
  if (window_) window_->installEventFilter(this);
}

QtWindowHandle::~QtWindowHandle() {
  if (window_) window_->removeEventFilter(this);
}

std::optional<DisplayMetrics> QtWindowHandle::display() {
  if (!window_) return std::nullopt;
  QScreen* screen = window_->screen();
  if (!screen) return std::nullopt;
  // Qt reports the screen in device-independent pixels.
  const double ratio = screen->devicePixelRatio();
  const QSize logical = screen->size();
  // Multiplied back to physical pixels: 1280 x 720 at a ratio of 1.5 gives 1920 x 1080.
  return DisplayMetrics{logical.width() * ratio, logical.height() * ratio, ratio};
}

void QtWindowHandle::setMinimumSize(LogicalSize size) {
  // Rounded up, so that a fraction never lowers the minimum: 960.2 becomes 961.
  if (window_) window_->setMinimumSize(QSize(static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height))));
}

void QtWindowHandle::setSize(LogicalSize size) {
  if (window_) window_->resize(static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
}

void QtWindowHandle::center() {
  if (!window_ || !window_->screen()) return;
  const QRect available = window_->screen()->availableGeometry();
  QRect frame(QPoint(0, 0), window_->size());
  frame.moveCenter(available.center());
  window_->setPosition(frame.topLeft());
}

void QtWindowHandle::show() {
  if (window_) window_->show();
}

void QtWindowHandle::setEventListener(std::function<void(const WindowEvent&)> listener) {
  listener_ = std::move(listener);
}

bool QtWindowHandle::eventFilter(QObject* watched, QEvent* event) {
  if (listener_ && watched == window_) {
    if (event->type() == QEvent::Resize) {
      const QSize size = static_cast<QResizeEvent*>(event)->size();
      listener_(WindowEvent{WindowEvent::Kind::resized, LogicalSize{double(size.width()), double(size.height())}});
    } else if (event->type() == QEvent::Move) {
      listener_(WindowEvent{WindowEvent::Kind::moved, {}});
    }
  }
  // The event is only observed; the base returns false, so the window still handles it.
  return QObject::eventFilter(watched, event);
}

QtSingleShotTimer::QtSingleShotTimer() {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // Moved to a local first, so the callback may call start() or cancel() without destroying the
    // function that is running.
    if (auto callback = std::move(callback_)) callback();
  });
}

void QtSingleShotTimer::start(std::chrono::milliseconds delay, std::function<void()> callback) {
  callback_ = std::move(callback);
  timer_.start(delay);
}

void QtSingleShotTimer::cancel() {
  timer_.stop();
  callback_ = nullptr;
}

}  // namespace cindral
