#pragma once
// A mutex for coroutines on one thread: lock() suspends until the holder
// lets go, waiters get it in arrival order. The Guard releases it when the
// holding coroutine leaves its scope, by return or by exception.

#include <coroutine>
#include <deque>
#include <memory>

namespace cindral::security {

class AsyncMutex {
 public:
  struct Acquire {
    AsyncMutex* mutex;
    bool await_ready() const noexcept {
      if (mutex->held_) return false;
      mutex->held_ = true;
      return true;
    }
    void await_suspend(std::coroutine_handle<> handle) { mutex->waiting_.push_back(handle); }
    void await_resume() const noexcept {}
  };

  class Guard {
   public:
    explicit Guard(std::shared_ptr<AsyncMutex> mutex) : mutex_(std::move(mutex)) {}
    ~Guard() {
      if (mutex_) mutex_->unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    std::shared_ptr<AsyncMutex> mutex_;
  };

  // co_await mutex->lock(); then AsyncMutex::Guard guard(mutex);
  Acquire lock() { return Acquire{this}; }
  bool isLocked() const { return held_; }

  void unlock() {
    if (waiting_.empty()) {
      held_ = false;
      return;
    }
    // Hand it straight to the next waiter.
    auto next = waiting_.front();
    waiting_.pop_front();
    next.resume();
  }

 private:
  bool held_ = false;
  std::deque<std::coroutine_handle<>> waiting_;
};

}  // namespace cindral::security
