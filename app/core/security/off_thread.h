#pragma once
// Runs slow, pure work (key derivations) on Qt's thread pool and lets the
// UI thread await its result without blocking its event loop. The work gets
// copies of its inputs; an exception it throws reaches the awaiting caller.

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <utility>
#include <variant>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace cindral::security {

template <class R>
QCoro::Task<R> runOffUiThread(std::function<R()> work) {
  using Outcome = std::variant<R, std::exception_ptr>;
  QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() -> Outcome {
    try {
      return Outcome(std::in_place_index<0>, work());
    } catch (...) {
      return Outcome(std::in_place_index<1>, std::current_exception());
    }
  });
  Outcome outcome = co_await future;
  if (outcome.index() == 1) std::rethrow_exception(std::get<1>(outcome));
  co_return std::move(std::get<0>(outcome));
}

}  // namespace cindral::security
