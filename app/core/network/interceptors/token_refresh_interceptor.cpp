/*
 * Reacts to two failures of the API server: a 401 leads to a token refresh and a replay of the
 * request, and a 403 for a revoked device calls the revocation callback and is then passed on.
 * Concurrent 401s meet in refreshOnce, where the first runs the refresh and the others suspend on
 * the shared Refresh object until it has a result. Each call then replays its own request through
 * the client. Nothing is locked, so the calls on one interceptor must not run on several threads
 * at once.
 */
#include "core/network/interceptors/token_refresh_interceptor.h"

#include <coroutine>
#include <exception>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/network/http_client.h"
#include "core/network/interceptors/logging_interceptor.h"
#include "core/network/url_origin.h"

namespace cindral {

namespace {

bool isAuthPath(const RequestOptions& options) { return options.uri().path().contains(u"/v1/auth/"); }

// Rethrows the stored exception to learn its type; one that is neither an HTTP nor a standard
// exception gets a fixed text.
QString describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const HttpClientException& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}

}  // namespace

// The one refresh in flight: its result once done, and the calls waiting.
struct TokenRefreshInterceptor::Refresh {
  bool done = false;
  std::optional<QString> token;
  std::vector<std::coroutine_handle<>> waiters;

  // Holds a bare pointer, so the waiting coroutine must own the Refresh itself. It suspends only
  // while the refresh is unfinished, and its handle is resumed by refreshOnce.
  struct Awaiter {
    Refresh* refresh;
    bool await_ready() const noexcept { return refresh->done; }
    void await_suspend(std::coroutine_handle<> waiter) { refresh->waiters.push_back(waiter); }
    std::optional<QString> await_resume() const { return refresh->token; }
  };
};

TokenRefreshInterceptor::TokenRefreshInterceptor(std::weak_ptr<HttpClient> client, QUrl apiBaseUrl, AppLogger logger,
                                                 OnDeviceRevoked onDeviceRevoked,
                                                 RefreshAccessToken refreshAccessToken)
    : client_(std::move(client)),
      apiBaseUrl_(std::move(apiBaseUrl)),
      logger_(std::move(logger)),
      onDeviceRevoked_(std::move(onDeviceRevoked)),
      refreshAccessToken_(std::move(refreshAccessToken)) {}

TokenRefreshInterceptor::~TokenRefreshInterceptor() = default;

// Checks the type at every level, since get() would throw on a value that is not a string.
// {"error":{"code":"device_revoked"}} gives device_revoked; a list, a missing key or a numeric
// code gives nothing.
std::optional<QString> TokenRefreshInterceptor::errorCode(const HttpClientException& error) {
  const HttpResponse* response = error.response();
  if (!response || !response->data.json()) return std::nullopt;
  const Json& data = *response->data.json();
  if (!data.is_object()) return std::nullopt;
  const auto e = data.find("error");
  if (e == data.end() || !e->is_object()) return std::nullopt;
  const auto code = e->find("code");
  if (code == e->end() || !code->is_string()) return std::nullopt;
  return QString::fromStdString(code->get<std::string>());
}

// Turns an exception from the callback into "no token", so that refreshOnce goes on to wake its
// waiters. A missing callback and an empty token end the same way.
QCoro::Task<std::optional<QString>> TokenRefreshInterceptor::refresh() {
  std::optional<QString> token;
  std::exception_ptr failure;
  try {
    if (refreshAccessToken_) token = co_await refreshAccessToken_();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger_.warning(QStringLiteral("访问令牌刷新失败 | ") + describe(failure));
    co_return std::nullopt;
  }
  if (!token || token->isEmpty()) co_return std::nullopt;
  logger_.info(QStringLiteral("访问令牌已刷新，正在重放请求"));
  co_return token;
}

QCoro::Task<std::optional<QString>> TokenRefreshInterceptor::refreshOnce() {
  // Plain locals only around these co_awaits: GCC 12 mishandles objects
  // declared in conditions and non-trivial temporaries that live across one.
  const std::shared_ptr<Refresh> pending = inFlight_;
  // The local shared pointer keeps the Refresh alive while this call is suspended, even after
  // inFlight_ has been reset.
  if (pending) {
    Refresh::Awaiter awaiter{pending.get()};
    std::optional<QString> shared = co_await awaiter;
    co_return shared;
  }
  // The first 401 runs the refresh; those arriving meanwhile wait for it.
  auto own = std::make_shared<Refresh>();
  // Must be set before the co_await below, or a 401 arriving meanwhile would start a second
  // refresh.
  inFlight_ = own;
  std::optional<QString> token = co_await refresh();
  // The result is stored and inFlight_ cleared before anyone is resumed: a waiter runs on inside
  // resume(), reads the token at once, and a later 401 has to start a new refresh instead of
  // finding this finished one.
  own->token = token;
  own->done = true;
  if (inFlight_ == own) inFlight_.reset();
  // Moved to a local list, so that the loop does not depend on the shared one while resumed
  // coroutines run.
  const std::vector<std::coroutine_handle<>> waiters = std::move(own->waiters);
  own->waiters.clear();
  for (std::coroutine_handle<> waiter : waiters) waiter.resume();
  co_return token;
}

QCoro::Task<void> TokenRefreshInterceptor::onError(HttpClientException error, ErrorHandler& handler) {
  RequestOptions options = error.requestOptions();
  const std::optional<int> status = error.statusCode();
  const bool fromApi = sameOrigin(options.uri(), apiBaseUrl_);

  // An error without a readable code compares unequal, so other 403 answers fall through and are
  // passed on below. If the callback throws, that is logged and the caller still gets the 403.
  if (fromApi && !isAuthPath(options) && status == 403 && errorCode(error) == u"device_revoked") {
    std::exception_ptr failure;
    try {
      if (onDeviceRevoked_) co_await onDeviceRevoked_(QStringLiteral("device_revoked"));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) logger_.warning(QStringLiteral("设备撤销后清理会话失败 | ") + describe(failure));
    handler.next(std::move(error));
    co_return;
  }

  // The extra marks a replay, so a second 401 ends there instead of looping. A refresh call sent
  // to an auth path through this client must not come past this point, as it would wait for the
  // very refresh it belongs to.
  if (!fromApi || status != 401 || options.extra.value(kRetriedExtra.toString()).toBool() || isAuthPath(options)) {
    handler.next(std::move(error));
    co_return;
  }

  const std::optional<QString> token = co_await refreshOnce();
  // Locked only after the wait, during which the client may have gone away; the original 401 is
  // passed on then.
  const std::shared_ptr<HttpClient> client = client_.lock();
  if (!token || token->isEmpty() || !client) {
    handler.next(std::move(error));
    co_return;
  }
  options.extra.insert(kRetriedExtra.toString(), true);
  options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  try {
    handler.resolve(co_await client->fetch(std::move(options)));
  } catch (HttpClientException& replayFailure) {
    // The failure of the replay takes the place of the first 401.
    handler.next(std::move(replayFailure));
  }
}

std::shared_ptr<TokenRefreshInterceptor> attachTokenRefreshInterceptor(
    const std::shared_ptr<HttpClient>& client, AppLogger logger, TokenRefreshInterceptor::OnDeviceRevoked onDeviceRevoked,
    TokenRefreshInterceptor::RefreshAccessToken refreshAccessToken) {
  const auto& chain = client->interceptors();
  for (const auto& interceptor : chain) {
    // The interceptor already in the chain keeps its own callbacks; the ones passed in now are
    // dropped.
    if (auto existing = std::dynamic_pointer_cast<TokenRefreshInterceptor>(interceptor)) return existing;
  }
  auto interceptor = std::make_shared<TokenRefreshInterceptor>(client, QUrl(client->options().baseUrl),
                                                               std::move(logger), std::move(onDeviceRevoked),
                                                               std::move(refreshAccessToken));
  // With the chain request id, connectivity, auth, logging, retry the index is 3. Without logging
  // there are four entries and the index is 4, behind retry.
  std::size_t index = chain.size();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (std::dynamic_pointer_cast<LoggingInterceptor>(chain[i])) {
      index = i;
      break;
    }
  }
  client->insertInterceptor(index, interceptor);
  return interceptor;
}

}  // namespace cindral
