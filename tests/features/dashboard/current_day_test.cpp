// The current-day stream against an injected clock and timer (TZ is
// Europe/Berlin for this program).
#include <gtest/gtest.h>

#include "core/database/daos/dao_fixture.h"
#include "core/window/window_handle.h"
#include "features/dashboard/data/current_day_provider.h"

namespace cindral::dashboard {
namespace {

// State shared by the injected clock and the timers made from it. They hold references to it, so
// it has to outlive the stream.
struct FakeTimers {
  QDateTime now;
  std::vector<std::chrono::milliseconds> delays;
  std::function<void()> pending;
  int cancels = 0;

  // Moves the clock to when the pending timer is due and fires it.
  void fire() {
    now = now.addMSecs(delays.back().count());
    // Emptied before the call because the callback arms the next timer; clearing it afterwards
    // would throw that one away.
    auto f = std::exchange(pending, nullptr);
    ASSERT_TRUE(f);
    f();
  }
};

// Keeps nothing itself, so the test can still see delays and cancels after the stream has let go
// of the timer.
class FakeTimer final : public SingleShotTimer {
 public:
  explicit FakeTimer(FakeTimers& t) : t_(t) {}
  void start(std::chrono::milliseconds delay, std::function<void()> callback) override {
    t_.delays.push_back(delay);
    t_.pending = std::move(callback);
  }
  void cancel() override {
    ++t_.cancels;
    t_.pending = nullptr;
  }

 private:
  FakeTimers& t_;
};

std::shared_ptr<const CurrentDayClock> clockOf(FakeTimers& t) {
  return std::make_shared<const CurrentDayClock>(
      CurrentDayClock{[&t] { return t.now; }, [&t] { return std::make_unique<FakeTimer>(t); }});
}

QDateTime local(int y, int m, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, mi, s), Qt::LocalTime);
}

TEST(CurrentDayTest, EmitsAtOnceAndOneSecondAfterEachLocalMidnight) {
  FakeTimers timers;
  timers.now = local(2024, 12, 31, 23, 59, 30);
  std::vector<std::string> days;
  auto sub = currentDayStream(clockOf(timers)).listen([&](const std::string& d) { days.push_back(d); });
  EXPECT_EQ(days, (std::vector<std::string>{"2024-12-31"}));
  // 30 s to midnight plus the extra second.
  EXPECT_EQ(timers.delays.back(), std::chrono::milliseconds(31'000));

  timers.fire();  // the year rolls over
  EXPECT_EQ(days.back(), "2025-01-01");
  EXPECT_EQ(timers.now, local(2025, 1, 1, 0, 0, 1));
  EXPECT_EQ(timers.delays.back(), std::chrono::milliseconds(24LL * 3600 * 1000));

  timers.now = local(2025, 1, 31, 12, 0);
  // fire() moves the clock by the last delay, so a zero keeps the time set above and only makes
  // the stream read it again.
  timers.delays.back() = std::chrono::milliseconds(0);
  timers.fire();
  EXPECT_EQ(days.back(), "2025-01-31");
  // Armed at noon on the 31st for 12 h and 1 s, which lands on 1 February at 00:00:01.
  timers.fire();  // the month rolls over
  EXPECT_EQ(days.back(), "2025-02-01");

  // A day of 23 hours: the clocks go forward on 30 March 2025 in Berlin.
  timers.now = local(2025, 3, 29, 23, 0);
  timers.delays.back() = std::chrono::milliseconds(0);
  timers.fire();
  // One hour to midnight plus one second.
  EXPECT_EQ(timers.delays.back(), std::chrono::milliseconds(3'601'000));
  timers.fire();
  EXPECT_EQ(days.back(), "2025-03-30");
  // From 00:00:01 the short day has 23 h less 1 s left, plus the extra second: 82'800'000 ms. A
  // fixed 24 h would fire an hour late, at 01:00:01 on the 31st.
  EXPECT_EQ(timers.delays.back(), std::chrono::milliseconds((23LL * 3600 - 1) * 1000 + 1000));

  sub.cancel();
  // Only ending the subscription cancels; firing and arming again does not.
  EXPECT_EQ(timers.cancels, 1);
  EXPECT_FALSE(timers.pending);
}

TEST(CurrentDayTest, ProviderUsesTheInjectedClock) {
  FakeTimers timers;
  timers.now = local(2025, 6, 1, 8, 0);
  ProviderContainer scope{{currentDayClockProvider.overrideWithValue(clockOf(timers))}};
  std::optional<std::string> day;
  auto sub = scope.listen(
      currentDayProvider,
      [&](const auto& v) {
        if (v.hasValue()) day = v.value();
      },
      ListenOptions{.fireImmediately = true});
  ASSERT_TRUE(db::testing::pumpUntil([&] { return day.has_value(); }));
  EXPECT_EQ(*day, "2025-06-01");
  // From 08:00 the timer runs 16 h and 1 s, so the clock reaches 2 June at 00:00:01.
  timers.fire();
  EXPECT_TRUE(db::testing::pumpUntil([&] { return day == std::optional<std::string>("2025-06-02"); }));
}

}  // namespace
}  // namespace cindral::dashboard
