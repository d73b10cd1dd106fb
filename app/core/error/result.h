#pragma once
// A value or the Failure that kept it from being made.

#include <utility>
#include <variant>

#include "core/error/failure.h"

namespace cindral {

template <class T>
struct Success {
  T value;
};

struct FailureResult {
  Failure failure;
};

template <class T>
class Result {
 public:
  Result(Success<T> success) : state_(std::move(success)) {}
  Result(FailureResult failure) : state_(std::move(failure)) {}

  static Result success(T value) { return Result(Success<T>{std::move(value)}); }
  static Result failure(Failure failure) { return Result(FailureResult{std::move(failure)}); }

  bool isSuccess() const { return std::holds_alternative<Success<T>>(state_); }
  bool isFailure() const { return !isSuccess(); }
  // Null when the result is the other one.
  const T* valueOrNull() const {
    const auto* s = std::get_if<Success<T>>(&state_);
    return s ? &s->value : nullptr;
  }
  const Failure* failureOrNull() const {
    const auto* f = std::get_if<FailureResult>(&state_);
    return f ? &f->failure : nullptr;
  }

  // Calls exactly one handler: onFailure(const Failure&) or onSuccess(const T&).
  template <class OnFailure, class OnSuccess>
  decltype(auto) fold(OnFailure&& onFailure, OnSuccess&& onSuccess) const {
    if (const auto* s = std::get_if<Success<T>>(&state_)) return std::forward<OnSuccess>(onSuccess)(s->value);
    return std::forward<OnFailure>(onFailure)(std::get<FailureResult>(state_).failure);
  }

 private:
  std::variant<Success<T>, FailureResult> state_;
};

}  // namespace cindral
