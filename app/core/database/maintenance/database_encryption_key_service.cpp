/*
 * Keeps the database key and the encryption flag in secure storage, and makes a key when none
 * fits. Each coroutine copies the storage pointer into a local before it first suspends, so the
 * store stays alive even if the service is destroyed meanwhile.
 */
#include "core/database/maintenance/database_encryption_key_service.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

#include "core/security_storage/secure_storage_service.h"

namespace cindral::db {

DatabaseEncryptionKeyService::DatabaseEncryptionKeyService(std::shared_ptr<SecureStorageService> storage)
    : storage_(std::move(storage)) {}

QString DatabaseEncryptionKeyService::generateKey() {
  if (sodium_init() < 0) throw std::runtime_error("secure random source unavailable");
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  static constexpr char digits[] = "0123456789abcdef";
  QString key;
  key.reserve(64);
  for (unsigned char byte : bytes) {
    // High half first: byte 0x3f becomes 3, then f, so 32 bytes give 64 digits.
    key += QLatin1Char(digits[byte >> 4]);
    key += QLatin1Char(digits[byte & 0x0f]);
  }
  // Unlike a plain memset just before the return, this wipe is not optimised away.
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

QCoro::Task<std::optional<QString>> DatabaseEncryptionKeyService::readKey() {
  auto storage = storage_;
  std::optional<QString> stored = co_await storage->read(kKeyEntry.toString());
  co_return stored;
}

QCoro::Task<QString> DatabaseEncryptionKeyService::ensureKey() {
  auto storage = storage_;
  std::optional<QString> stored = co_await storage->read(kKeyEntry.toString());
  // The test here is on length alone; a text of another length is overwritten with a new key.
  if (stored && stored->size() == 64) co_return *stored;
  QString key = generateKey();
  co_await storage->write(kKeyEntry.toString(), key);
  co_return key;
}

QCoro::Task<bool> DatabaseEncryptionKeyService::isEnabled() {
  auto storage = storage_;
  const std::optional<QString> stored = co_await storage->read(kEnabledEntry.toString());
  co_return stored && *stored == QStringLiteral("1");
}

QCoro::Task<void> DatabaseEncryptionKeyService::setEnabled(bool enabled) {
  auto storage = storage_;
  co_await storage->write(kEnabledEntry.toString(), enabled ? QStringLiteral("1") : QStringLiteral("0"));
}

}  // namespace cindral::db
