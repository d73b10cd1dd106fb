/*
 * Decides for each request whether the stored token may go with it. The full URI is checked first
 * for the API origin, then for a protected transport; failing either strips the Authorization
 * header and lets the request go on without it. Storage is read once both checks pass, and afresh
 * each time, so a re-send picks up a token replaced in between.
 */
#include "core/network/interceptors/auth_interceptor.h"

#include <QHostAddress>

#include "core/network/log_redaction.h"
#include "core/network/url_origin.h"
#include "core/security_storage/secure_storage_service.h"

namespace cindral {

bool isApiOrigin(const QUrl& url, const QUrl& apiBaseUrl) { return sameOrigin(url, apiBaseUrl); }

bool isSecureForToken(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == u"https") return true;
  if (scheme != u"http") return false;
  const QString host = url.host().toLower();
  if (host == u"localhost") return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

AuthInterceptor::AuthInterceptor(std::shared_ptr<SecureStorageReader> storage, AppLogger logger, QUrl apiBaseUrl)
    : storage_(std::move(storage)), logger_(std::move(logger)), apiBaseUrl_(std::move(apiBaseUrl)) {}

QCoro::Task<void> AuthInterceptor::onRequest(RequestOptions options, RequestHandler& handler) {
  const QUrl uri = options.uri();
  if (!isApiOrigin(uri, apiBaseUrl_)) {
    options.headers.remove(u"Authorization");
    logger_.debug(QStringLiteral("目标不是 API 服务器，不附加认证令牌 | ") + options.method + u' ' + displayUri(uri));
    handler.next(std::move(options));
    co_return;
  }
  if (!isSecureForToken(uri)) {
    // The token never travels in clear, whatever the base URL says.
    options.headers.remove(u"Authorization");
    logger_.warning(QStringLiteral("目标不是 https，不附加认证令牌 | ") + options.method + u' ' + displayUri(uri));
    handler.next(std::move(options));
    co_return;
  }
  const std::optional<QString> token = co_await storage_->read(kTokenKey.toString());
  if (token && !token->isEmpty()) {
    options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    logger_.debug(QStringLiteral("已附加认证令牌 | ") + options.method + u' ' + displayUri(uri));
  } else {
    logger_.debug(QStringLiteral("未找到认证令牌，跳过认证头 | ") + options.method + u' ' + displayUri(uri));
  }
  handler.next(std::move(options));
}

QCoro::Task<void> AuthInterceptor::onError(HttpClientException error, ErrorHandler& handler) {
  // An error without a response has no status, and an empty optional never equals 401.
  if (error.statusCode() == 401) {
    // This reference points into the error, so it must not be used after the move below.
    const RequestOptions& o = error.requestOptions();
    logger_.debug(QStringLiteral("收到 401，交由刷新拦截器处理 | ") + o.method + u' ' + displayUri(o.uri()));
  }
  handler.next(std::move(error));
  co_return;
}

}  // namespace cindral
