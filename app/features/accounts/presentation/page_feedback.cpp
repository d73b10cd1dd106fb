/*
 * Awaits an operation that reports trouble by throwing, so that callers can test a text instead.
 */
#include "features/accounts/presentation/page_feedback.h"

#include "core/error/failure.h"

namespace cindral::accounts {

QCoro::Task<QString> failureOf(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    co_return failureText(std::current_exception());
  }
  co_return QString();
}

}  // namespace cindral::accounts
