/*
 * Streams the local day key, one Ticker per subscription. emitAndSchedule sends today's key, then
 * arms a single-shot timer for just after midnight, whose callback calls emitAndSchedule again.
 * The unsubscribe function holds the Ticker, and so the chain, alive.
 */
#include "features/dashboard/data/current_day_provider.h"

#include "core/domain/sync_ids.h"
#include "core/window/qt_window_handle.h"
#include "core/window/window_handle.h"

namespace cindral::dashboard {

namespace {

struct Ticker : std::enable_shared_from_this<Ticker> {
  std::shared_ptr<const CurrentDayClock> clock;
  StreamSink<std::string> sink;
  std::unique_ptr<SingleShotTimer> timer;

  Ticker(std::shared_ptr<const CurrentDayClock> c, StreamSink<std::string> s) : clock(std::move(c)), sink(std::move(s)) {}

  void emitAndSchedule() {
    // Converted to local time, so the day and the midnight below use one zone.
    const QDateTime now = clock->now().toLocalTime();
    sink.add(SyncIds::dayKey(now.date()).toStdString());
    // QDate rolls month and year ends over; a midnight that a zone skips
    // resolves to the first valid local time after it.
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0), Qt::LocalTime);
    // At 23:59:50.000 this waits 10000 + 1000 = 11000 ms; max keeps a midnight already past from
    // giving a negative wait.
    const qint64 delay = std::max<qint64>(0, now.msecsTo(midnight)) + 1000;
    // The Ticker owns the timer, so a strong pointer in the callback would form a cycle and keep
    // both alive.
    std::weak_ptr<Ticker> self = weak_from_this();
    timer->start(std::chrono::milliseconds(delay), [self] {
      if (auto t = self.lock(); t && t->sink.isActive()) t->emitAndSchedule();
    });
  }
};

}  // namespace

Stream<std::string> currentDayStream(std::shared_ptr<const CurrentDayClock> clock) {
  return Stream<std::string>::fromSubscribe([clock](StreamSink<std::string> sink) -> std::function<void()> {
    auto ticker = std::make_shared<Ticker>(clock, std::move(sink));
    // The timer must be in place before emitAndSchedule, which starts it.
    ticker->timer = clock->makeTimer();
    ticker->emitAndSchedule();
    return [ticker] {
      ticker->timer->cancel();
      ticker->sink.close();
    };
  });
}

const Provider<std::shared_ptr<const CurrentDayClock>> currentDayClockProvider{
    "currentDayClockProvider", [](Ref) {
      return std::make_shared<const CurrentDayClock>(
          CurrentDayClock{[] { return QDateTime::currentDateTime(); },
                          []() -> std::unique_ptr<SingleShotTimer> { return std::make_unique<QtSingleShotTimer>(); }});
    }};

const StreamProvider<std::string> currentDayProvider{
    "currentDayProvider", [](Ref ref) { return currentDayStream(ref.watch(currentDayClockProvider)); }};

}  // namespace cindral::dashboard
