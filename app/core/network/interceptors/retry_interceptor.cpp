/*
 * Handles failed calls by waiting and fetching the same request again through the client. The
 * attempt number is stored in the request's extras, so when a re-send fails in turn, the onError
 * call nested inside that fetch sees how many were made. The outer call then resolves or fails
 * with whatever the nested fetch brings.
 */
#include "core/network/interceptors/retry_interceptor.h"

#include <QCoroTimer>
#include <QTimer>

#include <algorithm>
#include <array>

#include "core/network/http_client.h"

namespace cindral {

namespace {

// Qt's default coarse timers may fire a little early; the waits are meant as
// at least their length.
QCoro::Task<void> waitAtLeast(std::chrono::milliseconds delay) {
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  timer.start(delay);
  co_await qCoro(timer).waitForTimeout();
}

}  // namespace

RetryInterceptor::RetryInterceptor(std::weak_ptr<HttpClient> client, std::optional<AppLogger> logger,
                                   std::vector<std::chrono::milliseconds> delays)
    : client_(std::move(client)), logger_(std::move(logger)), delays_(std::move(delays)) {}

bool RetryInterceptor::shouldRetry(const HttpClientException& error) {
  static constexpr std::array<int, 18> kTransient{408, 429, 440, 460, 499, 500, 502, 503, 504,
                                                  520, 521, 522, 523, 524, 525, 527, 598, 599};
  if (error.requestOptions().uri().path().contains(u"/v1/auth/")) return false;
  switch (error.kind()) {
    case HttpClientExceptionKind::badResponse: {
      const std::optional<int> status = error.statusCode();
      // A 503 is tried again, a 404 is final.
      return !status || std::find(kTransient.begin(), kTransient.end(), *status) != kTransient.end();
    }
    case HttpClientExceptionKind::cancel:
      return false;
    default:
      return !error.isFormatError();
  }
}

void RetryInterceptor::log(const QString& message) const {
  if (logger_) logger_->debug(QStringLiteral("请求重试 | ") + message);
}

QCoro::Task<void> RetryInterceptor::onError(HttpClientException error, ErrorHandler& handler) {
  // Copied, because the error itself must stay whole to be passed on if the retry is dropped.
  RequestOptions options = error.requestOptions();
  // A missing extra counts as 0: the first failure is attempt 1, the failed re-send attempt 2, and
  // the next would be 3, which exceeds kRetries and ends the series.
  const int attempt = options.extra.value(kAttemptExtra.toString(), 0).toInt() + 1;
  // The strong pointer is held through the wait and the fetch, so the client cannot vanish in
  // between.
  const std::shared_ptr<HttpClient> client = client_.lock();
  if (attempt > kRetries || !client || !shouldRetry(error)) {
    handler.next(std::move(error));
    co_return;
  }
  options.extra.insert(kAttemptExtra.toString(), attempt);
  // Attempt 1 takes the first delay and attempt 2 the second; past the end the last one repeats,
  // so a single delay serves both. An empty list means no wait.
  const std::chrono::milliseconds delay =
      delays_.empty() ? std::chrono::milliseconds(0)
                      : delays_[std::min<std::size_t>(static_cast<std::size_t>(attempt - 1), delays_.size() - 1)];
  log(u'[' + options.path + QStringLiteral("] An error occurred during request, trying again (attempt: ") +
      QString::number(attempt) + u'/' + QString::number(kRetries) + QStringLiteral(", wait ") +
      QString::number(delay.count()) + QStringLiteral(" ms, error: ") + error.error().value_or(error.toString()) +
      u')');
  co_await waitAtLeast(delay);
  // The call may have been cancelled during the wait; the caller then gets the original failure
  // and nothing is sent.
  if (options.cancelToken && options.cancelToken->isCancelled()) {
    log(QStringLiteral("Request was cancelled. Cancel retrying."));
    handler.next(std::move(error));
    co_return;
  }
  try {
    handler.resolve(co_await client->fetch(std::move(options)));
  } catch (HttpClientException& resent) {
    // The caller sees the failure of the last re-send, not the first one.
    handler.next(std::move(resent));
  }
}

}  // namespace cindral
