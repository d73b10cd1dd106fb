#pragma once
// A value that arrives later, awaited by any number of coroutines: the
// producer calls complete or fail once, and every waiter resumes with a copy
// of the value (or the error). Single-threaded: use it on one event loop.

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace cindral::compute {

template <class T>
class Completer {
 public:
  Completer() : s_(std::make_shared<State>()) {}

  bool isCompleted() const noexcept { return s_->done; }

  // The first completion wins; later ones are ignored.
  void complete(T value) {
    if (s_->done) return;
    s_->value.emplace(std::move(value));
    finish();
  }
  void fail(std::exception_ptr error) {
    if (s_->done) return;
    s_->error = std::move(error);
    finish();
  }

  // Waits for the value; rethrows the failure.
  QCoro::Task<T> future() const {
    std::shared_ptr<State> s = s_;
    // A named awaiter: GCC 12 destroys aggregate temporaries of a co_await
    // expression twice.
    Awaiter awaiter{s};
    co_await awaiter;
    if (s->error) std::rethrow_exception(s->error);
    // Const: QCoro moves out of a non-const lvalue, and other waiters need
    // the value too.
    const T& value = *s->value;
    co_return value;
  }

 private:
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
  };
  struct Awaiter {
    std::shared_ptr<State> s;
    bool await_ready() const noexcept { return s->done; }
    void await_suspend(std::coroutine_handle<> h) { s->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };

  void finish() {
    s_->done = true;
    std::vector<std::coroutine_handle<>> waiters = std::move(s_->waiters);
    std::shared_ptr<State> keep = s_;  // a waiter may drop the last completer
    for (std::coroutine_handle<> h : waiters) h.resume();
  }

  std::shared_ptr<State> s_;
};

}  // namespace cindral::compute
