#pragma once
// Helpers for tests that talk to the engine: waiting on the event loop and
// calling a channel to its answer.

#include <chrono>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>

#include "cindral/engine/engine.h"
#include "support/pump_events.h"

namespace cindral::testing {

// Runs the event loop until condition() holds or the time is up.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 5000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Gives queued work a few turns of the loop (for checking that nothing happens).
inline void settle() { pumpEvents(5, 0); }

inline void flushDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Calls a plugin channel as the module does and waits for the answer.
inline std::optional<engine::MethodResult> callPlugin(engine::EngineHost& host, const std::string& channel,
                                                      const std::string& method,
                                                      const engine::Json& args = engine::Json::object(),
                                                      int timeoutMs = 5000) {
  std::optional<engine::MethodResult> answer;
  host.invokeMethod(channel, method, args, [&answer](engine::MethodResult result) { answer = std::move(result); });
  waitUntil([&] { return answer.has_value(); }, timeoutMs);
  return answer;
}

inline const engine::Json* valueOf(const std::optional<engine::MethodResult>& answer) {
  return answer ? std::get_if<engine::Json>(&*answer) : nullptr;
}

inline std::string errorCodeOf(const std::optional<engine::MethodResult>& answer) {
  if (!answer) return "<no answer>";
  const auto* error = std::get_if<engine::MethodError>(&*answer);
  return error ? error->code : "<no error>";
}

}  // namespace cindral::testing
