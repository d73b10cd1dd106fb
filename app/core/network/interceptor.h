#pragma once
// One link of the HTTP client's chain. Handlers run in chain order in each of
// the three phases; each ends by deciding through its handler:
//
//   request:  next(options) to go on, resolve(response) to finish the call
//             with that response (no response handler runs), reject(error)
//             to fail the call at once (no error handler runs).
//   response: next(response) to go on, resolve(response) to end the phase
//             with it, reject(error) to fail the call (no error handler runs).
//   error:    next(error) to go on, resolve(response) to end the error phase
//             and give the caller that response, reject(error) to end the
//             phase with that error.
//
// A handler that decides nothing passes its item on unchanged. The chain owns
// the handler and awaits the task, so the reference stays valid across
// suspensions; the item itself is passed by value. An exception thrown by a
// handler ends the call with that exception.

#include <QCoroTask>

#include <optional>
#include <variant>

#include "core/network/http_types.h"

namespace cindral {

class RequestHandler {
 public:
  void next(RequestOptions options) { outcome_ = std::move(options); }
  void resolve(HttpResponse response) { outcome_ = std::move(response); }
  void reject(HttpClientException error) { outcome_ = std::move(error); }

  using Outcome = std::variant<std::monostate, RequestOptions, HttpResponse, HttpClientException>;
  Outcome& outcome() { return outcome_; }

 private:
  Outcome outcome_;
};

class ResponseHandler {
 public:
  void next(HttpResponse response) {
    outcome_ = std::move(response);
    final_ = false;
  }
  void resolve(HttpResponse response) {
    outcome_ = std::move(response);
    final_ = true;
  }
  void reject(HttpClientException error) { outcome_ = std::move(error); }

  using Outcome = std::variant<std::monostate, HttpResponse, HttpClientException>;
  Outcome& outcome() { return outcome_; }
  bool isFinal() const { return final_; }

 private:
  Outcome outcome_;
  bool final_ = false;
};

class ErrorHandler {
 public:
  void next(HttpClientException error) {
    outcome_ = std::move(error);
    final_ = false;
  }
  void resolve(HttpResponse response) { outcome_ = std::move(response); }
  void reject(HttpClientException error) {
    outcome_ = std::move(error);
    final_ = true;
  }

  using Outcome = std::variant<std::monostate, HttpResponse, HttpClientException>;
  Outcome& outcome() { return outcome_; }
  bool isFinal() const { return final_; }

 private:
  Outcome outcome_;
  bool final_ = false;
};

class Interceptor {
 public:
  virtual ~Interceptor() = default;

  virtual QCoro::Task<void> onRequest(RequestOptions options, RequestHandler& handler);
  virtual QCoro::Task<void> onResponse(HttpResponse response, ResponseHandler& handler);
  virtual QCoro::Task<void> onError(HttpClientException error, ErrorHandler& handler);
};

}  // namespace cindral
