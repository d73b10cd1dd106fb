#pragma once
// The client of the API server's account endpoints. Every failure of the
// HTTP client becomes an AuthException (mapHttpFailure); replies are read
// leniently into the session values.

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "features/auth/domain/auth_exception.h"
#include "features/auth/domain/auth_session.h"

namespace cindral {

class HttpClient;
class HttpClientException;

// This device as described with every sign-in.
struct AuthDeviceInput {
  static constexpr int kMaxVersionLength = 64;

  QString nonce;
  QString platform = QStringLiteral("windows");
  QString name = QStringLiteral("Cindral on windows");
  std::optional<QString> osVersion;
  std::optional<QString> appVersion;

  Json toJson() const;
};

class DeviceInfoProvider {
 public:
  virtual ~DeviceInfoProvider() = default;
  // Never fails.
  virtual QCoro::Task<AuthDeviceInput> describe(QString nonce) = 0;
};

class DefaultDeviceInfoProvider final : public DeviceInfoProvider {
 public:
  // Either source may throw or give nothing; both default to the platform's.
  using VersionSource = std::function<std::optional<QString>()>;
  explicit DefaultDeviceInfoProvider(VersionSource appVersion = {}, VersionSource osVersion = {});
  QCoro::Task<AuthDeviceInput> describe(QString nonce) override;

 private:
  VersionSource appVersion_;
  VersionSource osVersion_;
};

// The Apple bridge's answer: texts are empty when missing or not strings.
struct AppleBridgeInfo {
  QString state;
  QString clientId;
  QString redirectUri;
};

class AuthGateway {
 public:
  virtual ~AuthGateway() = default;
  virtual QCoro::Task<AuthSession> loginWithAccount(QString account, AuthDeviceInput device, QString password) = 0;
  virtual QCoro::Task<AuthSession> loginWithGoogleDesktop(QString authorizationCode, QString codeVerifier,
                                                          AuthDeviceInput device, QString redirectUri) = 0;
  virtual QCoro::Task<AuthSession> loginWithGoogle(AuthDeviceInput device, QString identityToken) = 0;
  virtual QCoro::Task<AuthSession> loginWithApple(AuthDeviceInput device, QString nonce,
                                                  std::optional<QString> identityToken,
                                                  std::optional<QString> authorizationCode,
                                                  std::optional<QString> redirectUri) = 0;
  virtual QCoro::Task<AuthSession> refresh(QString refreshToken) = 0;
  // A 401 counts as success.
  virtual QCoro::Task<void> logout(QString accessToken) = 0;
  virtual QCoro::Task<QList<AuthDevice>> listDevices() = 0;
  virtual QCoro::Task<void> revokeDevice(QString deviceId) = 0;
  virtual QCoro::Task<void> deleteAccount() = 0;
};

class AuthApi final : public AuthGateway {
 public:
  static constexpr int kRefreshTimeoutMs = 60'000;

  explicit AuthApi(std::shared_ptr<HttpClient> client, AuthClock clock = systemAuthNow);

  QCoro::Task<AuthSession> loginWithAccount(QString account, AuthDeviceInput device, QString password) override;
  QCoro::Task<AuthSession> loginWithGoogleDesktop(QString authorizationCode, QString codeVerifier,
                                                  AuthDeviceInput device, QString redirectUri) override;
  QCoro::Task<AuthSession> loginWithGoogle(AuthDeviceInput device, QString identityToken) override;
  QCoro::Task<AuthSession> loginWithApple(AuthDeviceInput device, QString nonce, std::optional<QString> identityToken,
                                          std::optional<QString> authorizationCode,
                                          std::optional<QString> redirectUri) override;
  QCoro::Task<AuthSession> refresh(QString refreshToken) override;
  QCoro::Task<void> logout(QString accessToken) override;
  QCoro::Task<QList<AuthDevice>> listDevices() override;
  QCoro::Task<void> revokeDevice(QString deviceId) override;
  QCoro::Task<void> deleteAccount() override;

  // GET "/v1/auth/apple/bridge?port=..." over the same client; the flow
  // maps its failures itself.
  QCoro::Task<AppleBridgeInfo> appleBridge(quint16 port);

 private:
  QCoro::Task<AuthSession> postSession(QString path, Json body);

  std::shared_ptr<HttpClient> client_;
  AuthClock clock_;
};

// The reply body's object, or an empty object.
Json authReplyObject(const HttpClientException& error);
// The error mapping of every account call: the reply's "error" code and
// message (with the validation suffix), else "network_error" and the
// client's message or "Authentication failed.", and the HTTP status.
AuthException mapHttpFailure(const HttpClientException& error);

}  // namespace cindral
