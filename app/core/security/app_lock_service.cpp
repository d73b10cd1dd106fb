#include "core/security/app_lock_service.h"

#include <exception>
#include <optional>

#include "core/security/pin_hasher.h"
#include "core/security_storage/secure_storage_service.h"

namespace cindral {

AppLockService::AppLockService(std::shared_ptr<SecureStorageService> storage, std::shared_ptr<const PinHasher> hasher)
    : storage_(std::move(storage)), hasher_(std::move(hasher)) {}

QCoro::Task<void> AppLockService::setPin(QString pin) {
  // Keep members alive across the awaits even if the service is released.
  auto storage = storage_;
  auto hasher = hasher_;
  const QString salt = hasher->generateSalt();
  const QString hash = co_await hasher->hash(std::move(pin), salt);
  const std::optional<QString> oldSalt = co_await storage->read(kSaltKey.toString());
  const std::optional<QString> oldHash = co_await storage->read(kHashKey.toString());
  co_await storage->write(kSaltKey.toString(), salt);
  std::exception_ptr failure;
  try {
    co_await storage->write(kHashKey.toString(), hash);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // The new salt no longer matches the stored hash: put the old pair back.
  // The hash failure is the one reported; a failing restore adds nothing.
  try {
    if (oldSalt && oldHash) {
      co_await storage->write(kSaltKey.toString(), *oldSalt);
      co_await storage->write(kHashKey.toString(), *oldHash);
    } else {
      co_await storage->remove(kSaltKey.toString());
    }
  } catch (...) {
  }
  std::rethrow_exception(failure);
}

QCoro::Task<bool> AppLockService::verifyPin(QString pin) {
  auto storage = storage_;
  auto hasher = hasher_;
  const std::optional<QString> salt = co_await storage->read(kSaltKey.toString());
  const std::optional<QString> hash = co_await storage->read(kHashKey.toString());
  if (!salt || !hash) co_return false;
  co_return co_await hasher->verify(std::move(pin), *salt, *hash);
}

QCoro::Task<void> AppLockService::clearPin() {
  auto storage = storage_;
  co_await storage->remove(kSaltKey.toString());
  co_await storage->remove(kHashKey.toString());
}

}  // namespace cindral
