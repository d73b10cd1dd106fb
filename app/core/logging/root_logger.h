#pragma once
// The root of the hierarchical logger: one level for every logger, and one
// record stream that every logger publishes on.
//
// Records may be created on any thread. They are delivered to the listeners
// on the application's main thread in the order they were created: at once
// when created there, otherwise through the main thread's event loop. Without
// a QCoreApplication they are delivered on the creating thread.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/logging/log_level.h"

namespace cindral {

struct LogRecord {
  LogLevel level;
  QString message;
  QString loggerName;
  QDateTime time;  // local time of creation
  std::optional<QString> error;
  std::optional<QString> stackTrace;
  std::uint64_t sequenceNumber = 0;
};

class RootLogger {
 public:
  using Listener = std::function<void(const LogRecord&)>;
  using Clock = std::function<QDateTime()>;

  // Stops delivery to its listener when cancelled or destroyed.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    void cancel();
    bool isActive() const;

    struct Slot;

   private:
    friend class RootLogger;
    explicit Subscription(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<Slot> slot_;
  };

  static LogLevel level();
  static void setLevel(LogLevel level);
  // The cheap check every logging call makes before it builds a record.
  static bool isLoggable(int levelValue);

  // Creates and publishes a record unless the root level excludes it.
  static void publish(const QString& loggerName, LogLevel level, const QString& message,
                      std::optional<QString> error = std::nullopt,
                      std::optional<QString> stackTrace = std::nullopt);

  static Subscription subscribe(Listener listener);

  // Replaces the source of record times (tests); an empty clock restores
  // the system's local time.
  static void setClock(Clock clock);

  // Delivers records still queued for the main thread (tests; the event loop
  // does this by itself).
  static void deliverPending();
};

}  // namespace cindral
