/*
 * Keeps the session, last user id and device nonce as separate text entries in the secure store.
 * The access token gets its own entry beside the session JSON, and both are written and removed
 * together. Reading goes by the JSON entry alone.
 */
#include "features/auth/data/auth_storage.h"

#include <QUuid>

#include "core/security_storage/secure_storage_service.h"

namespace cindral {

using namespace auth_storage_keys;

namespace {
// Named keys: GCC 12 mishandles temporaries that live across a co_await.
const QString kTokenKey = kToken.toString();
const QString kSessionKey = kSession.toString();
const QString kLastUserIdKey = kLastUserId.toString();
const QString kDeviceNonceKey = kDeviceNonce.toString();
}  // namespace

// An empty clock is replaced because readSession calls it without a test.
SecureAuthStorage::SecureAuthStorage(std::shared_ptr<SecureStorageService> storage, AuthClock clock)
    : storage_(std::move(storage)), clock_(clock ? std::move(clock) : AuthClock(systemAuthNow)) {}

QCoro::Task<void> SecureAuthStorage::saveSession(AuthSession session) {
  const QString json = QString::fromStdString(session.toJson().dump());
  co_await storage_->write(kTokenKey, session.accessToken);
  co_await storage_->write(kSessionKey, json);
}

QCoro::Task<std::optional<AuthSession>> SecureAuthStorage::readSession() {
  const std::optional<QString> text = co_await storage_->read(kSessionKey);
  if (!text || text->isEmpty()) co_return std::nullopt;
  Json decoded;
  try {
    decoded = Json::parse(text->toStdString());
  } catch (const Json::parse_error&) {
    co_return std::nullopt;
  }
  if (!decoded.is_object()) co_return std::nullopt;
  co_return AuthSession::fromStoredJson(decoded, clock_());
}

QCoro::Task<bool> SecureAuthStorage::hasSession() {
  const std::optional<QString> text = co_await storage_->read(kSessionKey);
  // Does not parse, so true here with an empty readSession() means an undecodable entry.
  co_return text.has_value() && !text->isEmpty();
}

QCoro::Task<void> SecureAuthStorage::clearSession() {
  co_await storage_->remove(kTokenKey);
  co_await storage_->remove(kSessionKey);
}

QCoro::Task<std::optional<QString>> SecureAuthStorage::lastUserId() {
  std::optional<QString> id = co_await storage_->read(kLastUserIdKey);
  co_return id;
}

QCoro::Task<void> SecureAuthStorage::saveLastUserId(std::optional<QString> userId) {
  if (!userId) {
    co_await storage_->remove(kLastUserIdKey);
  } else {
    co_await storage_->write(kLastUserIdKey, *userId);
  }
}

QCoro::Task<QString> SecureAuthStorage::deviceNonce() {
  const std::optional<QString> stored = co_await storage_->read(kDeviceNonceKey);
  // A generated nonce has 6 + 36 = 42 characters; a stored one under 16 is replaced.
  if (stored && stored->size() >= kMinNonceLength) co_return QString(*stored);
  const QString nonce = QStringLiteral("nonce_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  // Written before it is returned, so a failed write throws instead of handing out a nonce that
  // would not last.
  co_await storage_->write(kDeviceNonceKey, nonce);
  co_return nonce;
}

}  // namespace cindral
