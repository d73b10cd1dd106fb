#pragma once

#include <QUrl>

#include <memory>

#include "core/logging/app_logger.h"
#include "core/network/interceptor.h"

namespace cindral {

class SecureStorageReader;

// True when the URL has the API base URL's scheme, host and port (a missing
// port counts as the scheme's default).
bool isApiOrigin(const QUrl& url, const QUrl& apiBaseUrl);
// https, or plain http to a loopback host (a local development server).
bool isSecureForToken(const QUrl& url);

// Attaches "Authorization: Bearer <token>" with the token stored under
// "auth_token". Only requests to the API server get it: pre-signed upload and
// download addresses on other hosts travel through the same client, and the
// token must never reach them, so any Authorization header is dropped there.
// Nor does it travel over plain http, loopback hosts excepted.
class AuthInterceptor final : public Interceptor {
 public:
  static constexpr QStringView kTokenKey = u"auth_token";

  AuthInterceptor(std::shared_ptr<SecureStorageReader> storage, AppLogger logger, QUrl apiBaseUrl);

  QCoro::Task<void> onRequest(RequestOptions options, RequestHandler& handler) override;
  QCoro::Task<void> onError(HttpClientException error, ErrorHandler& handler) override;

 private:
  std::shared_ptr<SecureStorageReader> storage_;
  AppLogger logger_;
  QUrl apiBaseUrl_;
};

}  // namespace cindral
