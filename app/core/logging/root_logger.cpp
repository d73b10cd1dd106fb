#include "core/logging/root_logger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace cindral {

struct RootLogger::Subscription::Slot {
  std::atomic<bool> active{true};
  Listener listener;
};

namespace {

struct Hub {
  std::atomic<int> level{LogLevel::info.value};
  std::mutex mutex;
  std::deque<LogRecord> queue;
  std::vector<std::shared_ptr<RootLogger::Subscription::Slot>> subscribers;
  std::uint64_t nextSequence = 0;
  bool draining = false;
  bool drainPosted = false;
  RootLogger::Clock clock;
};

Hub& hub() {
  static Hub* instance = new Hub;  // outlives every static that may still log
  return *instance;
}

bool onDeliveryThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

// Delivers queued records one at a time; a listener that logs only queues
// its record, which this loop then delivers after the current one.
void drain() {
  Hub& h = hub();
  std::unique_lock lock(h.mutex);
  if (h.draining) return;
  h.draining = true;
  while (!h.queue.empty()) {
    LogRecord record = std::move(h.queue.front());
    h.queue.pop_front();
    auto subscribers = h.subscribers;
    lock.unlock();
    for (const auto& slot : subscribers) {
      if (!slot->active.load()) continue;
      try {
        slot->listener(record);
      } catch (...) {
        // A listener must never break the code that logged.
      }
    }
    lock.lock();
  }
  h.draining = false;
}

void removeSlot(const std::shared_ptr<RootLogger::Subscription::Slot>& slot) {
  Hub& h = hub();
  std::lock_guard lock(h.mutex);
  std::erase(h.subscribers, slot);
}

}  // namespace

RootLogger::Subscription& RootLogger::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    cancel();
    slot_ = std::move(other.slot_);
  }
  return *this;
}

RootLogger::Subscription::~Subscription() { cancel(); }

void RootLogger::Subscription::cancel() {
  if (!slot_) return;
  slot_->active.store(false);
  removeSlot(slot_);
  slot_.reset();
}

bool RootLogger::Subscription::isActive() const { return slot_ && slot_->active.load(); }

LogLevel RootLogger::level() {
  const int value = hub().level.load();
  for (LogLevel level : {LogLevel::all, LogLevel::finest, LogLevel::finer, LogLevel::fine, LogLevel::config,
                         LogLevel::info, LogLevel::warning, LogLevel::severe, LogLevel::shout, LogLevel::off}) {
    if (level.value == value) return level;
  }
  return LogLevel{"LEVEL", value};
}

void RootLogger::setLevel(LogLevel level) { hub().level.store(level.value); }

bool RootLogger::isLoggable(int levelValue) { return levelValue >= hub().level.load(); }

void RootLogger::publish(const QString& loggerName, LogLevel level, const QString& message,
                         std::optional<QString> error, std::optional<QString> stackTrace) {
  if (!isLoggable(level.value)) return;
  Hub& h = hub();
  const bool here = onDeliveryThread();
  bool post = false;
  {
    std::lock_guard lock(h.mutex);
    LogRecord record{level, message, loggerName,
                     h.clock ? h.clock() : QDateTime::currentDateTime(),
                     std::move(error), std::move(stackTrace), h.nextSequence++};
    h.queue.push_back(std::move(record));
    if (!here && !h.drainPosted) {
      h.drainPosted = true;
      post = true;
    }
  }
  if (here) {
    drain();
  } else if (post) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
          {
            std::lock_guard lock(hub().mutex);
            hub().drainPosted = false;
          }
          drain();
        },
        Qt::QueuedConnection);
  }
}

RootLogger::Subscription RootLogger::subscribe(Listener listener) {
  auto slot = std::make_shared<Subscription::Slot>();
  slot->listener = std::move(listener);
  Hub& h = hub();
  std::lock_guard lock(h.mutex);
  h.subscribers.push_back(slot);
  return Subscription(slot);
}

void RootLogger::setClock(Clock clock) {
  std::lock_guard lock(hub().mutex);
  hub().clock = std::move(clock);
}

void RootLogger::deliverPending() {
  if (onDeliveryThread()) drain();
}

}  // namespace cindral
