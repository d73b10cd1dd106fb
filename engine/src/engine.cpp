/*
 * Hosts an application module and the native plugins in one process and passes calls between them.
 * The constructor builds the QML engine and the window, and run() then loads the module and hands
 * it this object as its host. Calls in both directions go through dispatch(), which differs only
 * in the handler table it searches, and both the call and its answer are queued on the event loop.
 * Drawn frames, whether swapped on screen or grabbed while hidden, meet in frameDrawn(), which
 * runs the one-shot callback and may start the screenshot.
 */
#include "cindral/engine/engine.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

namespace cindral::engine {

namespace {

// With the usual Linux standard libraries this clock is CLOCK_MONOTONIC, so the value can be
// compared with times another process took on the same machine.
std::int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Engine::Engine(EngineProject project, int width, int height) : project_(std::move(project)) {
  qmlEngine_ = std::make_unique<QQmlEngine>();
  view_ = std::make_unique<QQuickWindow>();
  view_->resize(width, height);

  // The root item fills the view. The view's own size, not its content
  // item's: that one only follows once the view is on screen.
  auto fitRoot = [this] {
    if (rootItem_) rootItem_->setSize(QSizeF(view_->size()));
    if (startupItem_) startupItem_->setSize(QSizeF(view_->size()));
  };
  connect(view_.get(), &QWindow::widthChanged, this, fitRoot);
  connect(view_.get(), &QWindow::heightChanged, this, fitRoot);
  // Qt may emit this from its render thread. Naming this as the context makes the connection queue
  // over to the engine's thread, where frameDrawn() can touch the members without a lock.
  connect(view_.get(), &QQuickWindow::frameSwapped, this, [this] { frameDrawn(true); });
  // Qt ends the program on this error when nothing is connected to the signal, so the connection
  // itself is what leaves the decision to the handler.
  connect(view_.get(), &QQuickWindow::sceneGraphError, this,
          [this](QQuickWindow::SceneGraphError, const QString& message) {
            const std::string line = "the engine view cannot render: " + message.toStdString();
            if (fatalErrorHandler_) {
              fatalErrorHandler_(line);
            } else {
              std::fprintf(stderr, "engine: %s\n", line.c_str());
            }
          });
  // Queued: Qt.quit() may come from inside one of the view's own events.
  connect(qmlEngine_.get(), &QQmlEngine::quit, view_.get(), &QWindow::close, Qt::QueuedConnection);

  screenshotPath_ = qEnvironmentVariable("CINDRAL_ENGINE_SCREENSHOT");
}

Engine::~Engine() {
  // Plugins may hold on to the view; the view holds the module's items, which
  // must go before the QML engine that created them.
  registrars_.clear();
  pluginHandlers_.clear();
  moduleHandlers_.clear();
  delete rootItem_.data();
  delete startupItem_.data();
  view_.reset();
  qmlEngine_.reset();
}

void Engine::releaseLater() {
  // The callbacks belong to the owner that lets go of the engine here.
  nextFrameCallback_ = nullptr;
  fatalErrorHandler_ = nullptr;
  windowMessageDelegates_.clear();
  // Hiding can deliver window events at once, and the engine lives on until the deferred deletion
  // runs, so the owner's callbacks have to be gone before this call.
  view_->hide();
  deleteLater();
}

std::string Engine::run() {
  const QString path = resolveProjectPath(project_.modulePath);
  if (!QFileInfo::exists(path)) {
    return "the application module could not be loaded: " + path.toStdString() + ": no such file";
  }
  module_.setFileName(path);
  if (!module_.load()) {
    return "the application module could not be loaded: " + module_.errorString().toStdString();
  }
  const std::string entryName = project_.entryPointName.empty() ? kModuleEntryPointName : project_.entryPointName;
  auto entry = reinterpret_cast<ModuleEntryPoint>(module_.resolve(entryName.c_str()));
  if (!entry) {
    return "the application module has no entry point \"" + entryName + "\": " + path.toStdString();
  }
  // The module may keep argv; the storage lives as long as the engine.
  argumentStorage_ = project_.entryPointArguments;
  // The pointers refer to the strings in argumentStorage_, so they are built after that copy, and
  // changing the storage later would leave the module with dangling ones.
  argv_.clear();
  for (const std::string& argument : argumentStorage_) argv_.push_back(argument.c_str());
  // The closing null is not counted: two arguments give argc 2 and three entries here. There is no
  // program name, so argv[0] is the first project argument.
  argv_.push_back(nullptr);
  const int code = entry(this, static_cast<int>(argumentStorage_.size()), argv_.data());
  if (code != 0) {
    return "the application module failed to start (entry point returned " + std::to_string(code) + ")";
  }
  return {};
}

// Passing the current item again changes nothing, which keeps drop() from deleting the item in
// use. Null empties the view, start-up item included, and a start-up item is then accepted again.
void Engine::setRootItem(QQuickItem* item) {
  if (rootItem_ == item) return;
  drop(rootItem_);
  drop(startupItem_);
  rootItem_ = item;
  if (item) adopt(item);
  forceRedraw();
}

void Engine::setStartupItem(QQuickItem* item) {
  if (startupItem_ == item) return;
  if (rootItem_) {
    // Too late: the root item is already shown.
    if (item) item->deleteLater();
    return;
  }
  drop(startupItem_);
  startupItem_ = item;
  if (item) adopt(item);
  forceRedraw();
}

void Engine::adopt(QQuickItem* item) {
  QQuickItem* content = view_->contentItem();
  // The QObject parent gives the view ownership, while the visual parent set next is what gets the
  // item drawn. Neither implies the other.
  item->setParent(content);
  item->setParentItem(content);
  item->setSize(QSizeF(view_->size()));
}

void Engine::drop(QPointer<QQuickItem>& item) {
  if (!item) return;
  item->setParentItem(nullptr);
  // Deferred because the call may come from one of the item's own signal handlers. The item keeps
  // its QObject parent, so it still goes with the view if that is destroyed first.
  item->deleteLater();
  item = nullptr;
}

void Engine::invokeMethod(const std::string& channel, const std::string& method, const Json& args,
                          MethodReply reply) {
  dispatch(pluginHandlers_, channel, method, args, std::move(reply));
}

void Engine::setMethodHandler(const std::string& channel, MethodHandler handler) {
  if (handler) {
    moduleHandlers_[channel] = std::move(handler);
  } else {
    moduleHandlers_.erase(channel);
  }
}

void Engine::setPluginMethodHandler(const std::string& channel, MethodHandler handler) {
  if (handler) {
    pluginHandlers_[channel] = std::move(handler);
  } else {
    pluginHandlers_.erase(channel);
  }
}

void Engine::invokeModuleMethod(const std::string& channel, const std::string& method, const Json& args,
                                MethodReply reply) {
  dispatch(moduleHandlers_, channel, method, args, std::move(reply));
}

void Engine::dispatch(std::map<std::string, MethodHandler>& handlers, const std::string& channel,
                      const std::string& method, const Json& args, MethodReply reply) {
  // Handlers always run on a later turn of the event loop, so a caller never
  // sees its own call re-enter it.
  MethodReply once = replyOnceLater(std::move(reply));
  // The handler is looked up when the queued call runs, so one registered after the call but
  // before that turn still receives it. Arguments are copied, as the caller's may be gone by then.
  // The table is captured by reference, which holds because it is a member and Qt discards the
  // queued call once the engine is destroyed.
  QMetaObject::invokeMethod(
      this,
      [&handlers, channel, method, args, once] {
        auto found = handlers.find(channel);
        if (found == handlers.end()) {
          once(notImplemented(channel, method));
          return;
        }
        MethodHandler handler = found->second;  // a copy: the handler may replace itself
        try {
          handler(method, args, once);
        } catch (const std::exception& error) {
          // If the handler had already answered before it threw, this second answer is dropped by
          // the once wrapper.
          once(MethodError{"handler_error", error.what(), nullptr});
        }
      },
      Qt::QueuedConnection);
}

MethodReply Engine::replyOnceLater(MethodReply reply) {
  // Shared by all copies of the returned function, so the limit of one answer holds however often
  // a handler copies its reply. The flag is a plain bool, so answers must come on the engine's
  // thread.
  auto answered = std::make_shared<bool>(false);
  QPointer<Engine> self(this);
  return [self, answered, reply = std::move(reply)](MethodResult result) {
    if (*answered) {
      std::fprintf(stderr, "engine: a method call was answered twice; the second answer is dropped\n");
      return;
    }
    *answered = true;
    if (!reply || !self) return;
    QMetaObject::invokeMethod(
        self.data(), [reply, result = std::move(result)] { reply(result); }, Qt::QueuedConnection);
  };
}

PluginRegistrar& Engine::registrarForPlugin(const std::string& pluginName) {
  auto found = registrars_.find(pluginName);
  if (found != registrars_.end()) return *found->second;
  // The map sorts by name, so the order is kept apart: asking for "share" and then "biometrics"
  // leaves "share" first here.
  pluginOrder_.push_back(pluginName);
  auto& slot = registrars_[pluginName];
  slot = std::make_unique<PluginRegistrar>(*this, pluginName);
  return *slot;
}

void Engine::setNextFrameCallback(std::function<void()> callback) { nextFrameCallback_ = std::move(callback); }

// On screen, the update leads to frameSwapped and so to frameDrawn(). A hidden view gets no such
// signal, so a frame is queued instead, and the flag merges repeated requests into one. While
// hidden, the callback must be set before this call, or no frame is queued.
void Engine::forceRedraw() {
  if (view_->isExposed()) {
    view_->update();
    return;
  }
  // Nothing to draw before the module sets its start-up or root item, and no
  // reason to draw off screen when nobody waits for the frame.
  if ((!rootItem_ && !startupItem_) || !nextFrameCallback_ || hiddenFrameQueued_) return;
  hiddenFrameQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before rendering, so that the frame callback can itself ask for another hidden
    // frame.
    hiddenFrameQueued_ = false;
    renderHiddenFrame();
  });
}

void Engine::renderHiddenFrame() {
  // Checked again because the view may have been shown, or its items dropped, since the timer was
  // set. Once exposed, the ordinary swap runs the callback.
  if (view_->isExposed()) {
    view_->update();
    return;
  }
  if ((!rootItem_ && !startupItem_) || !nextFrameCallback_) return;
  // grabWindow draws the scene off screen when the view is not exposed.
  (void)view_->grabWindow();
  frameDrawn(false);
}

void Engine::frameDrawn(bool onScreen) {
  if (onScreen && firstFrameTime_ == 0 && (rootItem_ || startupItem_)) firstFrameTime_ = steadyNanoseconds();
  // The slot is emptied before the call, so a callback that sets a new one does not have it wiped
  // afterwards.
  if (auto callback = std::exchange(nextFrameCallback_, nullptr)) callback();
  if (onScreen) takeScreenshotAfterFrame();
}

void Engine::takeScreenshotAfterFrame() {
  if (screenshotPath_.isEmpty() || screenshotTaken_ || !rootItem_) return;
  // Set before the timer fires, since further frames may be swapped in between and would each
  // queue another grab.
  screenshotTaken_ = true;
  const std::int64_t shown = steadyNanoseconds();
  QTimer::singleShot(0, this, [this, shown] {
    QImage image = view_->grabWindow();
    image.setText(QStringLiteral("FirstFrame"), QString::number(firstFrameTime_));
    image.setText(QStringLiteral("RootFrame"), QString::number(shown));
    if (image.isNull() || !image.save(screenshotPath_, "PNG")) {
      std::fprintf(stderr, "engine: the screenshot could not be written to %s\n", qPrintable(screenshotPath_));
    }
    // Closes even when the write failed, so a check run does not wait for ever.
    view_->close();
  });
}

void Engine::reloadSystemFonts() { view_->update(); }

std::optional<std::intptr_t> Engine::handleTopLevelWindowMessage(QWindow* window, unsigned message,
                                                                 std::uintptr_t wparam, std::intptr_t lparam) {
  // A copy: a delegate may unregister itself.
  const auto delegates = windowMessageDelegates_;
  // Ids rise and the map is ordered, so delegates are asked in order of registration: if 2 of 1, 2
  // and 3 returns a result, 3 is not asked. One added meanwhile first sees the next message.
  for (const auto& [id, delegate] : delegates) {
    if (auto result = delegate(window, message, wparam, lparam)) return result;
  }
  return std::nullopt;
}

void Engine::setFatalErrorHandler(std::function<void(const std::string&)> handler) {
  fatalErrorHandler_ = std::move(handler);
}

int Engine::addWindowMessageDelegate(WindowMessageDelegate delegate) {
  // Ids start at 1 and are not reused after removal, so a stale id cannot remove a later delegate.
  const int id = nextDelegateId_++;
  windowMessageDelegates_[id] = std::move(delegate);
  return id;
}

void Engine::removeWindowMessageDelegate(int id) { windowMessageDelegates_.erase(id); }

unsigned dpiForMonitor(const QScreen* monitor) {
  if (!monitor) return 96;
  // Rounded to the nearest whole number rather than cut off: 119.6 gives 120.
  return static_cast<unsigned>(std::lround(monitor->logicalDotsPerInch()));
}

void resyncOutputStreams() {}

}  // namespace cindral::engine
