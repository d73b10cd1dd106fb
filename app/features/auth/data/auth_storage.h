#pragma once
// The session in the credential store. Entries (global keys, not per user):
// "auth_token" (the access token, read by the authorization interceptor),
// "auth_session" (the stored session JSON), "auth_last_user_id" and
// "auth_device_nonce". Store failures reach the caller; a corrupt stored
// session reads as no session.

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "features/auth/domain/auth_session.h"

namespace cindral {

class SecureStorageService;

namespace auth_storage_keys {
inline constexpr QStringView kToken = u"auth_token";
inline constexpr QStringView kSession = u"auth_session";
inline constexpr QStringView kLastUserId = u"auth_last_user_id";
inline constexpr QStringView kDeviceNonce = u"auth_device_nonce";
}  // namespace auth_storage_keys

class AuthStorage {
 public:
  virtual ~AuthStorage() = default;
  virtual QCoro::Task<void> saveSession(AuthSession session) = 0;
  virtual QCoro::Task<std::optional<AuthSession>> readSession() = 0;
  // True for a non-empty entry, readable or not.
  virtual QCoro::Task<bool> hasSession() = 0;
  virtual QCoro::Task<void> clearSession() = 0;
  virtual QCoro::Task<std::optional<QString>> lastUserId() = 0;
  // Nothing removes the entry.
  virtual QCoro::Task<void> saveLastUserId(std::optional<QString> userId) = 0;
  // "nonce_" and a UUID v4, made on first use and kept for the installation.
  virtual QCoro::Task<QString> deviceNonce() = 0;
};

class SecureAuthStorage final : public AuthStorage {
 public:
  static constexpr int kMinNonceLength = 16;

  explicit SecureAuthStorage(std::shared_ptr<SecureStorageService> storage, AuthClock clock = systemAuthNow);

  QCoro::Task<void> saveSession(AuthSession session) override;
  QCoro::Task<std::optional<AuthSession>> readSession() override;
  QCoro::Task<bool> hasSession() override;
  QCoro::Task<void> clearSession() override;
  QCoro::Task<std::optional<QString>> lastUserId() override;
  QCoro::Task<void> saveLastUserId(std::optional<QString> userId) override;
  QCoro::Task<QString> deviceNonce() override;

 private:
  std::shared_ptr<SecureStorageService> storage_;
  AuthClock clock_;
};

}  // namespace cindral
