#pragma once
// The HTTP client: an interceptor chain over QNetworkAccessManager. Every
// call composes request options from the client's settings, runs the request
// handlers, sends the request, and runs the response or error handlers
// (see interceptor.h). A re-send from an interceptor is a new fetch() of the
// same options and passes the whole chain again.
//
// Time-outs: connecting must finish within the connect time-out; while the
// body goes out no pause may exceed the send time-out, and while the answer
// arrives no pause may exceed the receive time-out. Over all of it, each
// attempt must end within its deadline, however the bytes trickle in.
//
// What arrives is bounded and checked: a body above the request's size cap
// fails, a body cut short of its Content-Length (or a connection lost
// mid-answer) is a connection error, and a 2xx body that a JSON request
// cannot decode is a format error, never an answer with nothing in it.
//
// Create it with create(); it lives on the UI thread, and a call in flight
// keeps it alive.

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

#include "core/network/http_types.h"

class QNetworkAccessManager;

namespace cindral {

class Interceptor;

struct HttpClientOptions {
  QString baseUrl;
  std::chrono::milliseconds connectTimeout{15'000};
  std::chrono::milliseconds sendTimeout{20'000};
  std::chrono::milliseconds receiveTimeout{20'000};
  // Per attempt, from sending to the last byte; 0: none. Requests may set
  // their own (RequestOptions::deadline).
  std::chrono::milliseconds deadline{60'000};
  // The most bytes of response body a request of this client accepts unless
  // it sets its own; 0: no limit.
  qint64 maxResponseBytes = kDefaultMaxResponseBytes;
  HttpHeaders headers{{QStringLiteral("Accept"), QStringLiteral("application/json")}};

  static constexpr qint64 kDefaultMaxResponseBytes = 16LL * 1024 * 1024;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  static std::shared_ptr<HttpClient> create(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientOptions& options() const { return options_; }

  const std::vector<std::shared_ptr<Interceptor>>& interceptors() const { return interceptors_; }
  void addInterceptor(std::shared_ptr<Interceptor> interceptor);
  void insertInterceptor(std::size_t index, std::shared_ptr<Interceptor> interceptor);

  // Options with the client's base URL, default headers, time-outs,
  // deadline and size cap.
  RequestOptions newRequest(QString method, QString path) const;

  // Runs the chain for these options. Throws HttpClientException for a
  // failure of the client, or whatever an interceptor threw.
  QCoro::Task<HttpResponse> fetch(RequestOptions options);

  QCoro::Task<HttpResponse> get(QString path, QueryParameters query = {});
  QCoro::Task<HttpResponse> send(QString method, QString path, HttpData data = {}, QueryParameters query = {});

 private:
  explicit HttpClient(HttpClientOptions options);
  // Sends the request once: a response with a 2xx status, or throws.
  QCoro::Task<HttpResponse> dispatch(RequestOptions options);

  HttpClientOptions options_;
  std::vector<std::shared_ptr<Interceptor>> interceptors_;
  std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace cindral
