// The real platform's start-up frame: handed to the engine as its start-up
// item, and awaited until it is on screen, only when a frame is coming.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <memory>

#include "bootstrap/bootstrap.h"
#include "cindral/engine/module_api.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_service.h"

namespace cindral {
namespace {

// A view and a QML engine; the start-up item goes into the view as the
// engine would put it.
class FrameHost final : public engine::EngineHost {
 public:
  QQmlEngine& qmlEngine() override { return engine; }
  QQuickWindow& view() override { return window; }
  void setRootItem(QQuickItem*) override { ADD_FAILURE() << "the start-up frame is no root item"; }
  // Keeps the pointer for the tests to count and gives the item the view's size at this moment; a
  // later resize of the window would not reach it.
  void setStartupItem(QQuickItem* item) override {
    startupItems.push_back(item);
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
  }
  void invokeMethod(const std::string&, const std::string&, const engine::Json&, engine::MethodReply reply) override {
    reply(engine::notImplemented("x", "y"));
  }
  void setMethodHandler(const std::string&, engine::MethodHandler) override {}

  QQmlEngine engine;
  QQuickWindow window;
  std::vector<QQuickItem*> startupItems;
};

// What showFrame saw when its wait ended: the number of frames swapped by then, which stays 0 if
// it never had to wait.
struct Outcome {
  bool done = false;
  int framesBeforeDone = 0;
};

// The platform, the outcome and the frame counter are references and must outlive the coroutine.
// The counter is read after the co_await, so it holds the value at the moment of resuming and not
// the one at the call.
QCoro::Task<void> showFrame(QtStartupPlatform& platform, std::shared_ptr<PreferencesService> preferences,
                            Outcome& outcome, const int& frames) {
  co_await platform.showStartupFrame(std::move(preferences));
  outcome.framesBeforeDone = frames;
  outcome.done = true;
}

class StartupFrameTest : public ::testing::Test {
 protected:
  std::shared_ptr<PreferencesService> preferences = std::make_shared<PreferencesService>(
      std::make_shared<InMemoryPreferencesStore>(), AppLogger::create(AppEnv::forEnvironment(AppEnvironment::dev)));
  FrameHost host;
  int factoryCalls = 0;
  // Compares addresses, so the factory must be given the very service passed to showStartupFrame
  // and not another one with equal settings. The call count lets the tests tell a factory that was
  // never asked from one whose item was dropped.
  StartupFrameFactory factory = [this](engine::EngineHost&, const PreferencesService& given) -> QQuickItem* {
    ++factoryCalls;
    EXPECT_EQ(&given, preferences.get());
    return new QQuickItem();
  };
};

TEST_F(StartupFrameTest, AShownWindowIsAwaitedUntilTheFrameIsOnScreen) {
  host.window.resize(200, 100);
  host.window.show();
  QtStartupPlatform platform(host, {}, factory);
  int frames = 0;
  // Connected before showStartupFrame is called. Qt runs directly connected slots in the order of
  // connection, so the count has gone up before a slot connected later can run.
  QObject::connect(&host.window, &QQuickWindow::frameSwapped, [&] { ++frames; });
  Outcome outcome;
  auto running = showFrame(platform, preferences, outcome, frames);
  // No events have been processed since the call, so the coroutine must be suspended here; the
  // item, however, has already been handed over.
  EXPECT_FALSE(outcome.done) << "nothing was drawn yet";
  ASSERT_EQ(host.startupItems.size(), 1u);
  EXPECT_EQ(host.startupItems.front()->size(), QSizeF(200, 100));
  QDeadlineTimer deadline(5000);
  while (!outcome.done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(outcome.done);
  EXPECT_GE(outcome.framesBeforeDone, 1);
}

TEST_F(StartupFrameTest, AHiddenWindowOrNoFrameIsNotAwaited) {
  {
    QtStartupPlatform platform(host, {}, factory);
    Outcome outcome;
    const int frames = 0;
    auto running = showFrame(platform, preferences, outcome, frames);
    // True without a single turn of the event loop: for a window that was never shown the
    // coroutine ran through without suspending.
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(host.startupItems.size(), 1u) << "the engine draws a hidden view's first frame itself";
  }
  const StartupFrameFactory nothing = [](engine::EngineHost&, const PreferencesService&) -> QQuickItem* { return nullptr; };
  // Two ways to have no frame: no factory at all, and a factory that returns null. The window is
  // shown in both, so a missing wait can come only from the missing frame.
  for (const StartupFrameFactory& none : {StartupFrameFactory{}, nothing}) {
    host.window.show();
    QtStartupPlatform platform(host, {}, none);
    Outcome outcome;
    const int frames = 0;
    auto running = showFrame(platform, preferences, outcome, frames);
    EXPECT_TRUE(outcome.done);
    // Still the one item from the hidden window above; neither turn may hand over a null item.
    EXPECT_EQ(host.startupItems.size(), 1u);
  }
  // The one call belongs to the hidden window, whose frame is still created although it is not
  // awaited.
  EXPECT_EQ(factoryCalls, 1);
}

}  // namespace
}  // namespace cindral
