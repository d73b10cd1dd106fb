#pragma once
// Runs a task to completion in a nested event loop and gives its value or
// rethrows its error (QCoro::waitFor would wait forever on a task that
// throws).
//
// The task runs inside a plain coroutine function that takes everything by
// parameter: GCC 12 destroys some temporaries and lambda captures that live
// across a co_await twice, so nothing here is a temporary or a capture.

#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

namespace cindral::testing {

namespace wait_task_detail {

template <class T>
QCoro::Task<void> runInto(QEventLoop& loop, bool& done, std::optional<T>& result, std::exception_ptr& error,
                          QCoro::Task<T> task) {
  try {
    result.emplace(co_await std::move(task));
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
  loop.quit();
}

inline QCoro::Task<void> runVoid(QEventLoop& loop, bool& done, std::exception_ptr& error, QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
  loop.quit();
}

}  // namespace wait_task_detail

template <class T>
T waitTask(QCoro::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    wait_task_detail::runVoid(loop, done, error, std::move(task));
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> result;
    wait_task_detail::runInto(loop, done, result, error, std::move(task));
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}

}  // namespace cindral::testing
