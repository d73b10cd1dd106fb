#pragma once
// Lets queued work run in tests: posted events, queued signal connections,
// deferred deletes and the results that worker threads post back.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QtCore/qtestsupport_core.h>

#include <functional>

namespace cindral::testing {

// `rounds` passes over the event queue; each also waits `waitMs` so that
// timers and other threads' posted results can come in (0: no wait).
inline void pumpEvents(int rounds = 10, int waitMs = 5) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (waitMs > 0) QTest::qWait(waitMs);
  }
}

// Pumps until `done` holds or `timeoutMs` has passed; whether it holds.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 2000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(1);
  }
  return true;
}

}  // namespace cindral::testing
