#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "core/logging/app_logger.h"
#include "core/network/interceptor.h"

namespace cindral {

class HttpClient;

// Turns a 401 of the API server into one token refresh and one replay of the
// request; every 401 that arrives while a refresh runs waits for that same
// refresh. A 403 with the error code "device_revoked" hands the revocation
// to the sign-in code. Answers of other hosts are passed on untouched: they
// neither trigger a refresh (the replay would carry the token there) nor
// sign the device out.
class TokenRefreshInterceptor final : public Interceptor {
 public:
  static constexpr QStringView kRetriedExtra = u"auth_retried";

  // The new access token, or nothing when there is none.
  using RefreshAccessToken = std::function<QCoro::Task<std::optional<QString>>()>;
  using OnDeviceRevoked = std::function<QCoro::Task<void>(QString reason)>;

  TokenRefreshInterceptor(std::weak_ptr<HttpClient> client, QUrl apiBaseUrl, AppLogger logger,
                          OnDeviceRevoked onDeviceRevoked, RefreshAccessToken refreshAccessToken);
  ~TokenRefreshInterceptor() override;

  QCoro::Task<void> onError(HttpClientException error, ErrorHandler& handler) override;

  // The text of "error"."code" of a JSON error answer.
  static std::optional<QString> errorCode(const HttpClientException& error);

 private:
  struct Refresh;
  QCoro::Task<std::optional<QString>> refreshOnce();
  QCoro::Task<std::optional<QString>> refresh();

  std::weak_ptr<HttpClient> client_;
  QUrl apiBaseUrl_;
  AppLogger logger_;
  OnDeviceRevoked onDeviceRevoked_;
  RefreshAccessToken refreshAccessToken_;
  std::shared_ptr<Refresh> inFlight_;
};

// Puts a TokenRefreshInterceptor right before the client's first
// LoggingInterceptor, or at the end of the chain without one; does nothing
// when the chain already has one. Returns the interceptor in the chain.
std::shared_ptr<TokenRefreshInterceptor> attachTokenRefreshInterceptor(
    const std::shared_ptr<HttpClient>& client, AppLogger logger, TokenRefreshInterceptor::OnDeviceRevoked onDeviceRevoked,
    TokenRefreshInterceptor::RefreshAccessToken refreshAccessToken);

}  // namespace cindral
