#pragma once
// Storage of the user's 32-byte sync root key and the two marks beside it,
// and the fingerprint by which devices and the server compare keys without
// revealing them.

#include <QByteArray>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace cindral {

class SyncKeyStore {
 public:
  static constexpr int kRootKeyBytes = 32;

  virtual ~SyncKeyStore() = default;

  virtual QCoro::Task<void> setActiveUser(std::optional<QString> userId) = 0;
  // Creates and stores a random key when none is stored; never fails for a
  // missing key.
  virtual QCoro::Task<QByteArray> rootKey() = 0;
  virtual QCoro::Task<bool> hasKey() = 0;
  virtual QCoro::Task<bool> isTrusted() = 0;
  virtual QCoro::Task<bool> isRegistered() = 0;
  virtual QCoro::Task<void> markTrusted() = 0;
  virtual QCoro::Task<void> markRegistered() = 0;
  // An imported key; fails with SyncCryptoException for a wrong length.
  virtual QCoro::Task<void> setRootKey(QByteArray key) = 0;
  virtual QCoro::Task<void> clearRootKey() = 0;
};

// 64 lower-case hexadecimal digits: SHA-256 of the raw key bytes.
QString syncKeyFingerprintOf(QByteArrayView key);
QCoro::Task<QString> syncKeyFingerprint(SyncKeyStore& store);

}  // namespace cindral
