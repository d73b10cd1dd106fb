#pragma once
// SyncOperationLock: keeps the operations that read or replace the synced
// data (full and pull-only sync runs, snapshot creation and restore) from
// overlapping. Each runs as one action of the same lock, strictly one after
// another in the order they were requested (first in, first out); an action
// starts only once the previous action's task has finished, whether it
// succeeded or failed.
//
//   co_await lock.synchronized<SyncRunSummary>(std::move(run));
//
// Single-threaded (the UI thread's event loop): it orders asynchronous
// actions and never blocks a thread. Not re-entrant: an action that asks the
// same lock for another action waits for itself forever, so code already
// inside the lock calls the unlocked entries instead.

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/providers/completer.h"

namespace cindral::sync {

class SyncOperationLock {
 public:
  SyncOperationLock() { tail_.complete(true); }
  SyncOperationLock(const SyncOperationLock&) = delete;
  SyncOperationLock& operator=(const SyncOperationLock&) = delete;

  // The action's result, or its failure rethrown, once every action
  // requested before it has finished and it has run.
  template <class T>
  QCoro::Task<T> synchronized(std::function<QCoro::Task<T>()> action) {
    // The new tail is in place before anything waits, so a request made
    // while this one waits queues behind it.
    compute::Completer<bool> previous = tail_;
    compute::Completer<bool> mine;
    tail_ = mine;
    co_await previous.future();
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
      try {
        co_await action();
      } catch (...) {
        error = std::current_exception();
      }
      mine.complete(true);
      if (error) std::rethrow_exception(error);
    } else {
      std::optional<T> result;
      try {
        result.emplace(co_await action());
      } catch (...) {
        error = std::current_exception();
      }
      mine.complete(true);
      if (error) std::rethrow_exception(error);
      co_return std::move(*result);
    }
  }

 private:
  compute::Completer<bool> tail_;
};

}  // namespace cindral::sync
