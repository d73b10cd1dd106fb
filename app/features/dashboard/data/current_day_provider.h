#pragma once
// The local day key ("YYYY-MM-DD", the device's zone), emitted at once and
// again about one second after each local midnight, so that day-dependent
// providers recompute when the day changes.

#include <QDateTime>

#include <functional>
#include <memory>
#include <string>

#include "core/providers/providers.h"
#include "core/providers/stream.h"

namespace cindral {
class SingleShotTimer;
}

namespace cindral::dashboard {

struct CurrentDayClock {
  std::function<QDateTime()> now;  // local time
  std::function<std::unique_ptr<SingleShotTimer>()> makeTimer;
};

// One pending timer per listener; cancelling the subscription stops it.
Stream<std::string> currentDayStream(std::shared_ptr<const CurrentDayClock> clock);

// The system clock and a Qt timer; tests override it.
extern const Provider<std::shared_ptr<const CurrentDayClock>> currentDayClockProvider;
extern const StreamProvider<std::string> currentDayProvider;

}  // namespace cindral::dashboard
