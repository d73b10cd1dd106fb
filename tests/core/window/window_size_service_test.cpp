/*
 * The tests run WindowSizeService against a recording window, a timer on a hand-moved clock and an
 * in-memory store, so no test has to wait in real time. Data flows one way: initialize() sizes the
 * window and installs a listener, a resize event passes through that listener and starts the
 * timer, and advance() moves the clock and runs the callback that writes to the store. A test has
 * to call service() before advance(), because the timer pointer is null until then. The last test
 * swaps the recording window for a real QWindow but keeps the fake clock.
 */
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/logging/wait_task.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_service.h"
#include "core/window/qt_window_handle.h"
#include "core/window/window_size_service.h"

namespace cindral {

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into the unnamed
// namespace below, so it has to stand out here. A failed comparison then prints as "1280 x 820"
// instead of raw bytes.
inline void PrintTo(const LogicalSize& s, std::ostream* os) { *os << s.width << " x " << s.height; }

namespace {

using testing::waitTask;
using std::chrono::milliseconds;

// A timer driven by a hand-moved clock.
class FakeTimer final : public SingleShotTimer {
 public:
  explicit FakeTimer(const milliseconds* now) : now_(now) {}
  void start(milliseconds delay, std::function<void()> callback) override {
    // The deadline is absolute and a new start overwrites both it and the callback, so at most one
    // call is pending and each restart begins the full delay again.
    deadline_ = *now_ + delay;
    callback_ = std::move(callback);
    ++starts;
  }
  // An empty callback is what marks the timer as idle; the old deadline may stay.
  void cancel() override { callback_ = nullptr; }
  void fireDue() {
    // The callback is taken out before it runs, so it fires once per start and may itself call
    // start() without losing the new callback. The deadline counts as reached when it equals the
    // clock.
    if (callback_ && deadline_ <= *now_) std::exchange(callback_, nullptr)();
  }
  int starts = 0;

 private:
  // Points at the fixture's clock, which has to outlive the timer.
  const milliseconds* now_;
  milliseconds deadline_{0};
  std::function<void()> callback_;
};

class FakeWindow final : public WindowHandle {
 public:
  std::optional<DisplayMetrics> display() override {
    if (throwOnDisplay) throw std::runtime_error("no screen");
    return metrics;
  }
  void setMinimumSize(LogicalSize size) override {
    calls.push_back("minimum");
    minimum = size;
  }
  void setSize(LogicalSize s) override {
    // Throws before recording anything, so a refused call leaves both the call list and the size
    // untouched.
    if (throwOnSize) throw std::runtime_error("refused");
    calls.push_back("size");
    size = s;
  }
  void center() override { calls.push_back("center"); }
  void show() override { calls.push_back("show"); }
  void setEventListener(std::function<void(const WindowEvent&)> l) override { listener = std::move(l); }

  // Only reports a resize, without changing the stored size. Before a listener is installed it
  // does nothing.
  void resize(double w, double h) {
    if (listener) listener(WindowEvent{WindowEvent::Kind::resized, LogicalSize{w, h}});
  }

  std::optional<DisplayMetrics> metrics = DisplayMetrics{1920, 1080, 1};
  bool throwOnDisplay = false;
  bool throwOnSize = false;
  std::vector<std::string> calls;
  LogicalSize minimum, size;
  std::function<void(const WindowEvent&)> listener;
};

class WindowSizeTest : public ::testing::Test {
 protected:
  std::shared_ptr<PreferencesService> prefs() {
    // Created on first use so that a test can seed the store beforehand. Later services in the
    // same test share this instance.
    if (!prefs_) prefs_ = waitTask(PreferencesService::create(AppLogger::named(QStringLiteral("Cindral.偏好设置")), store));
    return prefs_;
  }
  std::unique_ptr<WindowSizeService> service() {
    auto timer = std::make_unique<FakeTimer>(&now);
    // The raw pointer is kept because ownership moves into the service on the next line. It
    // follows the newest service and is valid only while that service lives.
    timer_ = timer.get();
    return std::make_unique<WindowSizeService>(prefs(), std::move(timer));
  }
  void advance(milliseconds by) {
    now += by;
    timer_->fireDue();
  }
  // Counts all writes to the store, so tests compare it with an earlier reading.
  int savedCount() const { return store->writeCount(); }

  std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
  std::shared_ptr<PreferencesService> prefs_;
  milliseconds now{0};
  FakeTimer* timer_ = nullptr;
};

// The default is 1280 x 820 cut to the display: 1920 x 1080 at ratio 1.5 is 1280 x 720 logical, so
// the height becomes 720. A saved size counts only as a complete pair that reaches the minimum:
// 800 x 700 is dropped whole because 800 is under 960. A larger one is trimmed, to the display or,
// without one, to 2400 x 1600. On an 800 x 500 display the minimum itself shrinks to fit.
TEST(WindowGeometry, FirstSizeAndMinimum) {
  struct Case {
    const char* name;
    std::optional<DisplayMetrics> display;
    std::optional<double> savedWidth, savedHeight;
    LogicalSize minimum, size;
  };
  const Case cases[] = {
      {"1080p at 1.5", DisplayMetrics{1920, 1080, 1.5}, {}, {}, {960, 600}, {1280, 720}},
      {"4k at 1, capped", DisplayMetrics{3840, 2160, 1}, {}, {}, {960, 600}, {1280, 820}},
      {"saved larger than display", DisplayMetrics{1707, 960, 1}, 2000.0, 1400.0, {960, 600}, {1707, 960}},
      {"saved narrower than minimum", DisplayMetrics{1920, 1080, 1}, 800.0, 700.0, {960, 600}, {1280, 820}},
      {"only width saved", DisplayMetrics{1920, 1080, 1}, 1500.0, {}, {960, 600}, {1280, 820}},
      {"saved fits", DisplayMetrics{1920, 1080, 1}, 1500.0, 900.0, {960, 600}, {1500, 900}},
      {"no display", std::nullopt, 3000.0, 2000.0, {960, 600}, {2400, 1600}},
      {"ratio zero", DisplayMetrics{1920, 1080, 0}, {}, {}, {960, 600}, {1280, 820}},
      {"empty display", DisplayMetrics{0, 1080, 1}, {}, {}, {960, 600}, {1280, 820}},
      {"small display", DisplayMetrics{800, 500, 1}, 900.0, 900.0, {800, 500}, {800, 500}},
  };
  for (const Case& c : cases) {
    const WindowGeometry g = initialWindowGeometry(displayLogicalSize(c.display), c.savedWidth, c.savedHeight);
    EXPECT_EQ(g.minimum, c.minimum) << c.name;
    EXPECT_EQ(g.size, c.size) << c.name;
  }
}

TEST_F(WindowSizeTest, SetupSizesCentresAndShowsOnce) {
  // Seeding comes before service(), which creates the preferences on top of this store.
  store->seed(QStringLiteral("window_width"), 1400.0);
  store->seed(QStringLiteral("window_height"), 900.0);
  FakeWindow window;
  auto s = service();
  s->initialize(&window);
  EXPECT_TRUE(s->isInitialized());
  // Comparing the whole list checks order as well as number: the size has to be set before
  // centring, which depends on it, and showing comes last so that the window does not jump on
  // screen.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"minimum", "size", "center", "show"}));
  EXPECT_EQ(window.minimum, (LogicalSize{960, 600}));
  EXPECT_EQ(window.size, (LogicalSize{1400, 900}));
  EXPECT_TRUE(window.listener);
}

TEST_F(WindowSizeTest, BurstOfResizesSavesTheLastSizeOnce) {
  FakeWindow window;
  auto s = service();
  s->initialize(&window);
  const int before = savedCount();
  // The steps of 30 ms are far shorter than the 450 ms wait, so each resize postpones the save.
  // The tenth, 1009 x 709, comes at 270 ms with no step after it, which puts the deadline at 720
  // ms.
  for (int i = 0; i < 10; ++i) {
    window.resize(1000 + i, 700 + i);
    if (i < 9) advance(milliseconds(30));
  }
  // The clock reaches 719 ms, one short of the deadline; the next step lands exactly on it.
  advance(milliseconds(449));
  EXPECT_EQ(savedCount(), before);
  advance(milliseconds(1));
  EXPECT_EQ(savedCount(), before + 2);  // width, then height
  EXPECT_EQ(store->getDouble(QStringLiteral("window_width")), 1009.0);
  EXPECT_EQ(store->getDouble(QStringLiteral("window_height")), 709.0);
  advance(milliseconds(5000));
  EXPECT_EQ(savedCount(), before + 2);
}

TEST_F(WindowSizeTest, SizesBelowTheMinimumAndOtherEventsAreIgnored) {
  FakeWindow window;
  auto s = service();
  s->initialize(&window);
  window.resize(1200, 800);
  advance(milliseconds(200));
  // This event fails on width alone and the next on height alone, by a single unit, so both limits
  // are checked separately.
  window.resize(100, 800);  // minimising: neither saved nor restarting the wait
  window.resize(1200, 599);
  window.listener(WindowEvent{WindowEvent::Kind::moved, {}});
  // The clock is now at 450 ms, exactly the deadline of the first resize. Had an ignored event
  // restarted the wait, it would end at 650 ms and nothing would be stored yet.
  advance(milliseconds(250));
  EXPECT_EQ(store->getDouble(QStringLiteral("window_width")), 1200.0);
  EXPECT_EQ(store->getDouble(QStringLiteral("window_height")), 800.0);
  EXPECT_EQ(timer_->starts, 1);
}

TEST_F(WindowSizeTest, FailuresLeaveTheWindowAlone) {
  auto none = service();
  none->initialize(nullptr);
  EXPECT_FALSE(none->isInitialized());

  FakeWindow refusing;
  // A refused size ends the setup: the exception stays inside initialize() and no listener is left
  // on the window.
  refusing.throwOnSize = true;
  auto s = service();
  s->initialize(&refusing);
  EXPECT_FALSE(s->isInitialized());
  EXPECT_FALSE(refusing.listener);

  FakeWindow unmeasured;
  // A failing display query is milder than a refused size: setup goes on as if there were no
  // display and uses the default size.
  unmeasured.throwOnDisplay = true;
  auto t = service();
  t->initialize(&unmeasured);
  EXPECT_TRUE(t->isInitialized());
  EXPECT_EQ(unmeasured.size, (LogicalSize{1280, 820}));
}

TEST_F(WindowSizeTest, QtWindowGetsItsSizeAndReportsResizes) {
  QWindow window;
  QtWindowHandle handle(&window);
  auto s = service();
  s->initialize(&handle);
  // Lets Qt deliver the events caused by sizing and showing before the results are read.
  QCoreApplication::processEvents();
  ASSERT_TRUE(s->isInitialized());
  const QSize screen = window.screen()->size();
  const LogicalSize expected{std::min(1280.0, double(screen.width())), std::min(820.0, double(screen.height()))};
  EXPECT_EQ(window.size(), QSize(int(expected.width), int(expected.height)));
  EXPECT_TRUE(window.isVisible());

  // A size equal to the minimum is still saved; only smaller ones are ignored.
  window.resize(window.minimumSize());
  QCoreApplication::processEvents();
  advance(milliseconds(450));
  EXPECT_EQ(store->getDouble(QStringLiteral("window_width")), double(window.minimumWidth()));
  EXPECT_EQ(store->getDouble(QStringLiteral("window_height")), double(window.minimumHeight()));
}

}  // namespace
}  // namespace cindral
