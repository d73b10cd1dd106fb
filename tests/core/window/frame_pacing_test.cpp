// Waiting for the window's next frame: never for a window nothing renders,
// and for one that renders, not before that frame's synchronisation.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/window/frame_pacing.h"

namespace cindral {
namespace {

using std::chrono::milliseconds;

// Runs `task` while recording whether it ended and on which thread.
struct Watched {
  bool done = false;
  std::thread::id resumedOn;
};

QCoro::Task<void> watch(Watched& w, QCoro::Task<void> task) {
  co_await std::move(task);
  w.resumedOn = std::this_thread::get_id();
  w.done = true;
}

bool pumpUntil(const bool& flag, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!flag && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return flag;
}

TEST(FramePacingTest, AWindowNothingRendersIsNotWaitedFor) {
  Watched none;
  QCoro::Task<void> a = watch(none, untilNextFrameSynced(nullptr, milliseconds(5000)));
  EXPECT_TRUE(none.done);

  QQuickWindow hidden;
  Watched notShown;
  QCoro::Task<void> b = watch(notShown, untilNextFrameSynced(&hidden, milliseconds(5000)));
  EXPECT_TRUE(notShown.done);

  // Without an exposed window at all, the program's window is none.
  Watched program;
  QCoro::Task<void> c = watch(program, untilProgramFrameSynced(milliseconds(5000)));
  EXPECT_TRUE(program.done);
}

TEST(FramePacingTest, ResumesOnTheCallingThreadOnlyAfterTheNextFrameIsSynchronised) {
  QQuickWindow window;
  window.resize(120, 80);
  window.show();
  QElapsedTimer clock;
  clock.start();
  while (!window.isExposed() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(window.isExposed());
  // Frames already under way are not the one asked for.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

  std::atomic<int> syncs{0};
  QObject::connect(&window, &QQuickWindow::afterSynchronizing, &window, [&syncs] { ++syncs; }, Qt::DirectConnection);
  Watched w;
  // Long enough that only a frame ends the wait here.
  QCoro::Task<void> task = watch(w, untilNextFrameSynced(&window, milliseconds(60'000)));
  EXPECT_FALSE(w.done);
  EXPECT_EQ(syncs.load(), 0);
  ASSERT_TRUE(pumpUntil(w.done, 10'000));
  EXPECT_GE(syncs.load(), 1);
  EXPECT_EQ(w.resumedOn, std::this_thread::get_id());

  // The program's window is this one now.
  Watched program;
  const int before = syncs.load();
  QCoro::Task<void> again = watch(program, untilProgramFrameSynced(milliseconds(60'000)));
  EXPECT_FALSE(program.done);
  ASSERT_TRUE(pumpUntil(program.done, 10'000));
  EXPECT_GT(syncs.load(), before);
}

}  // namespace
}  // namespace cindral
