#pragma once
// Keeps the app-lock PIN as a salt and a hash in the credential store; the
// PIN itself is never stored. A PIN counts as set only while both entries
// exist. Errors of the store reach the caller.

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace cindral {

class PinHasher;
class SecureStorageService;

class AppLockService {
 public:
  static constexpr QStringView kSaltKey = u"app_lock_pin_salt";
  static constexpr QStringView kHashKey = u"app_lock_pin_hash";

  AppLockService(std::shared_ptr<SecureStorageService> storage, std::shared_ptr<const PinHasher> hasher);

  // A fresh salt and hash for the PIN. When the hash cannot be written the
  // pair that was stored before is put back (or both entries removed when
  // there was none) before the failure is reported, so the old PIN keeps
  // working instead of no PIN at all.
  QCoro::Task<void> setPin(QString pin);
  // False without hashing when either entry is missing.
  QCoro::Task<bool> verifyPin(QString pin);
  QCoro::Task<void> clearPin();

 private:
  std::shared_ptr<SecureStorageService> storage_;
  std::shared_ptr<const PinHasher> hasher_;
};

}  // namespace cindral
