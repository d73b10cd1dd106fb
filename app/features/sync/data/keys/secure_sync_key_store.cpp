/*
 * Keeps one root key per user slot, as base64 text in the credential store, with a trusted and a
 * registered mark beside it. Calls that return or test a key go through readValidKey(), so a
 * malformed entry counts as no key. Creating, importing, moving and clearing hold the slot's mutex
 * across their storage calls; setting a mark does not. setActiveUser() picks the slot that later
 * calls work on.
 */
#include "features/sync/data/keys/secure_sync_key_store.h"

#include "core/security/async_mutex.h"
#include "core/security/crypto.h"
#include "core/security_storage/secure_storage_service.h"
#include "features/sync/domain/crypto/sync_crypto_exception.h"

namespace cindral {

namespace {

const QString kTrue = QStringLiteral("true");

// Accepts only strict base64 of exactly kRootKeyBytes bytes. Absent, empty, undecodable and
// wrong-sized entries all give nothing, so callers cannot tell them apart.
std::optional<QByteArray> validKey(const std::optional<QString>& stored) {
  if (!stored || stored->isEmpty()) return std::nullopt;
  std::optional<QByteArray> bytes = crypto::decodeBase64Strict(*stored);
  if (!bytes || bytes->size() != SyncKeyStore::kRootKeyBytes) {
    if (bytes) crypto::wipe(*bytes);
    return std::nullopt;
  }
  return bytes;
}

QString toBase64(const QByteArray& key) { return QString::fromLatin1(key.toBase64()); }

}  // namespace

SecureSyncKeyStore::SecureSyncKeyStore(std::shared_ptr<SecureStorageService> storage) : storage_(std::move(storage)) {}

SecureSyncKeyStore::~SecureSyncKeyStore() = default;

QString SecureSyncKeyStore::entryKey(QStringView entry, const std::optional<QString>& userId) {
  if (!userId) return entry.toString();
  return entry.toString() + QLatin1Char('.') + *userId;
}

// Callers get their own pointer, which keeps the mutex alive while they wait; a reference into the
// hash might not outlast a later insertion.
std::shared_ptr<security::AsyncMutex> SecureSyncKeyStore::slotMutex(const QString& rootEntry) {
  std::shared_ptr<security::AsyncMutex>& mutex = slotMutexes_[rootEntry];
  if (!mutex) mutex = std::make_shared<security::AsyncMutex>();
  return mutex;
}

QCoro::Task<std::optional<QByteArray>> SecureSyncKeyStore::readValidKey(QString entry) {
  auto storage = storage_;
  const std::optional<QString> stored = co_await storage->read(entry);
  co_return validKey(stored);
}

QCoro::Task<void> SecureSyncKeyStore::setActiveUser(std::optional<QString> userId) {
  activeUserId_ = userId;
  if (!userId) co_return;
  auto storage = storage_;
  const QString userEntry = entryKey(kRootKeyEntry, userId);
  auto mutex = slotMutex(userEntry);
  co_await mutex->lock();
  security::AsyncMutex::Guard guard(mutex);
  const std::optional<QString> own = co_await storage->read(userEntry);
  // Any entry stops the move, even one that validKey() would refuse, so a filled slot is not
  // overwritten here.
  if (own) co_return;
  const QString unscoped = kRootKeyEntry.toString();
  const std::optional<QString> legacy = co_await storage->read(unscoped);
  if (!legacy) co_return;
  // Written before the old entry is removed, so a write that throws leaves the unscoped key in
  // place.
  co_await storage->write(userEntry, *legacy);
  co_await storage->remove(unscoped);
}

// The first read takes no lock, since an existing key needs no turn. Only when it finds none does
// the call wait for the mutex, look again and create a key.
QCoro::Task<QByteArray> SecureSyncKeyStore::rootKey() {
  auto storage = storage_;
  const QString entry = entryKey(kRootKeyEntry, activeUserId_);
  std::optional<QByteArray> existing = co_await readValidKey(entry);
  if (existing) co_return std::move(*existing);
  auto mutex = slotMutex(entry);
  co_await mutex->lock();
  security::AsyncMutex::Guard guard(mutex);
  // Whoever held the slot before may have created the key meanwhile.
  existing = co_await readValidKey(entry);
  if (existing) co_return std::move(*existing);
  QByteArray fresh = crypto::randomBytes(kRootKeyBytes);
  crypto::WipeOnExit wipeFresh(fresh);
  co_await storage->write(entry, toBase64(fresh));
  std::optional<QByteArray> stored = co_await readValidKey(entry);
  if (!stored) throw SyncCryptoException(QStringLiteral("Invalid sync root key."));
  co_return std::move(*stored);
}

QCoro::Task<bool> SecureSyncKeyStore::hasKey() {
  std::optional<QByteArray> key = co_await readValidKey(entryKey(kRootKeyEntry, activeUserId_));
  if (key) crypto::wipe(*key);
  co_return key.has_value();
}

// A mark counts only while the slot holds a valid key. The user is copied before the first wait,
// so the mark is read from the slot that was active at the call.
QCoro::Task<bool> SecureSyncKeyStore::markSet(QStringView mark) {
  auto storage = storage_;
  const std::optional<QString> user = activeUserId_;
  if (!co_await hasKey()) co_return false;
  const std::optional<QString> value = co_await storage->read(entryKey(mark, user));
  co_return value == kTrue;
}

QCoro::Task<bool> SecureSyncKeyStore::isTrusted() { return markSet(kTrustedEntry); }
QCoro::Task<bool> SecureSyncKeyStore::isRegistered() { return markSet(kRegisteredEntry); }

QCoro::Task<void> SecureSyncKeyStore::markTrusted() {
  auto storage = storage_;
  co_await storage->write(entryKey(kTrustedEntry, activeUserId_), kTrue);
}

QCoro::Task<void> SecureSyncKeyStore::markRegistered() {
  auto storage = storage_;
  co_await storage->write(entryKey(kRegisteredEntry, activeUserId_), kTrue);
}

QCoro::Task<void> SecureSyncKeyStore::setRootKey(QByteArray key) {
  crypto::WipeOnExit wipeKey(key);
  // Checked before the lock is taken, so a wrong-sized key leaves the slot untouched.
  if (key.size() != kRootKeyBytes) throw SyncCryptoException(QStringLiteral("Invalid sync root key."));
  auto storage = storage_;
  const std::optional<QString> user = activeUserId_;
  const QString entry = entryKey(kRootKeyEntry, user);
  auto mutex = slotMutex(entry);
  co_await mutex->lock();
  security::AsyncMutex::Guard guard(mutex);
  co_await storage->write(entry, toBase64(key));
  co_await storage->write(entryKey(kTrustedEntry, user), kTrue);
  // The registered mark belonged to the key just replaced; left in place, it would make
  // isRegistered() true for the new one.
  co_await storage->remove(entryKey(kRegisteredEntry, user));
}

QCoro::Task<void> SecureSyncKeyStore::clearRootKey() {
  auto storage = storage_;
  const std::optional<QString> user = activeUserId_;
  const QString entry = entryKey(kRootKeyEntry, user);
  auto mutex = slotMutex(entry);
  co_await mutex->lock();
  security::AsyncMutex::Guard guard(mutex);
  // One lock covers all three removals, so a waiting setRootKey() cannot have its new marks
  // removed by this call.
  co_await storage->remove(entry);
  co_await storage->remove(entryKey(kTrustedEntry, user));
  co_await storage->remove(entryKey(kRegisteredEntry, user));
}

}  // namespace cindral
