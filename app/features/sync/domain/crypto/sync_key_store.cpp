/*
 * Hashes the raw root key to lower-case hex; the store overload reads the key first and wipes its
 * copy afterwards.
 */
#include "features/sync/domain/crypto/sync_key_store.h"

#include "core/security/crypto.h"

namespace cindral {

QString syncKeyFingerprintOf(QByteArrayView key) { return crypto::lowerHex(crypto::sha256(key)); }

QCoro::Task<QString> syncKeyFingerprint(SyncKeyStore& store) {
  QByteArray key = co_await store.rootKey();
  crypto::WipeOnExit wipeKey(key);
  co_return syncKeyFingerprintOf(key);
}

}  // namespace cindral
