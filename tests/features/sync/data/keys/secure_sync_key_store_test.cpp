/*
 * Checks how a user's 32-byte sync root key is created, validated, moved between entry names,
 * imported and cleared. The tests call the key store's coroutine methods through waitTask, and
 * seed or read the in-memory store underneath to see the raw entries. Both sides share that one
 * store, so a seeded value is what the next call finds. setActiveUser usually comes first, because
 * it decides which user's id is added to the entry names.
 */
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "core/logging/qt_test_printers.h"
#include "core/logging/wait_task.h"
#include "core/security_storage/in_memory_secure_store.h"
#include "core/security_storage/secure_storage_service.h"
#include "features/sync/data/keys/secure_sync_key_store.h"
#include "features/sync/domain/crypto/sync_crypto_exception.h"

namespace cindral {
namespace {

using testing::InMemorySecureStore;
using testing::waitTask;

class SecureSyncKeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { store->setAsynchronous(true); }
  // Reads the backing store directly, not through the key store. A missing entry gives nullopt and
  // an entry holding an empty string gives an empty value; the u2 case below depends on that
  // difference.
  std::optional<QString> entry(const char* key) const {
    auto it = store->values().find(QString::fromLatin1(key));
    if (it == store->values().end()) return std::nullopt;
    return it->second;
  }

  // Must stay above keys: members are initialised in declaration order, and the initialiser of
  // keys uses this pointer.
  std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
  SecureSyncKeyStore keys{std::make_shared<SecureStorageService>(store, std::nullopt)};
};

TEST_F(SecureSyncKeyStoreTest, CreatesOnceAndAcceptsOnlyValidKeys) {
  waitTask(keys.setActiveUser(QStringLiteral("u1")));
  EXPECT_FALSE(waitTask(keys.hasKey()));
  const QByteArray first = waitTask(keys.rootKey());
  EXPECT_EQ(first.size(), 32);
  EXPECT_EQ(entry("sync_root_key.u1"), QString::fromLatin1(first.toBase64()));
  EXPECT_EQ(waitTask(keys.rootKey()), first);
  EXPECT_TRUE(waitTask(keys.hasKey()));

  // Three ways to be invalid: proper base64 of 16 bytes instead of 32, text that is not base64,
  // and an empty value. Each counts as no key, and the next rootKey call puts a new one in its
  // place.
  for (const QString& bad : {QString::fromLatin1(QByteArray(16, 'k').toBase64()), QStringLiteral("not base64!"),
                             QString()}) {
    store->seed(QStringLiteral("sync_root_key.u1"), bad);
    EXPECT_FALSE(waitTask(keys.hasKey())) << bad.toStdString();
    const QByteArray replaced = waitTask(keys.rootKey());
    EXPECT_EQ(replaced.size(), 32);
    // The size check alone would accept a copy of the first key remembered in memory; the
    // inequality shows that a new key was made.
    EXPECT_NE(replaced, first);
  }
}

TEST_F(SecureSyncKeyStoreTest, OverlappingFirstCallsAgreeOnOneKey) {
  waitTask(keys.setActiveUser(QStringLiteral("u1")));
  QByteArray a, b, c;
  // Writes through references, so the key store and the three arrays must outlive the task.
  // waitTask holds the test until that is so.
  auto fetch = [](SecureSyncKeyStore& k, QByteArray& out) -> QCoro::Task<void> { out = co_await k.rootKey(); };
  auto both = [&]() -> QCoro::Task<void> {
    // A QCoro task starts running when it is created, so the three calls have begun before the
    // first co_await. Awaiting each call where it is made would run them one after another and
    // test no overlap.
    QCoro::Task<void> x = fetch(keys, a);
    QCoro::Task<void> y = fetch(keys, b);
    QCoro::Task<void> z = fetch(keys, c);
    co_await std::move(x);
    co_await std::move(y);
    co_await std::move(z);
  };
  waitTask(both());
  EXPECT_EQ(a.size(), 32);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  // Agreement among the callers is not enough: if a different key had been stored last, the next
  // read would return that one.
  EXPECT_EQ(entry("sync_root_key.u1"), QString::fromLatin1(a.toBase64()));
}

TEST_F(SecureSyncKeyStoreTest, TheUnscopedKeyMovesToTheFirstUserWithoutItsMarks) {
  const QString legacy = QString::fromLatin1(QByteArray(32, 'L').toBase64());
  store->seed(QStringLiteral("sync_root_key"), legacy);
  store->seed(QStringLiteral("sync_root_key_trusted"), QStringLiteral("true"));
  waitTask(keys.setActiveUser(QStringLiteral("u1")));
  EXPECT_EQ(entry("sync_root_key.u1"), legacy);
  EXPECT_EQ(entry("sync_root_key"), std::nullopt);
  EXPECT_EQ(entry("sync_root_key_trusted"), QStringLiteral("true"));
  // The mark stayed under the bare name, so it says nothing about u1, although the key itself
  // moved.
  EXPECT_FALSE(waitTask(keys.isTrusted()));

  // A user who already has an entry, even an empty one, leaves it alone.
  store->seed(QStringLiteral("sync_root_key"), legacy);
  store->seed(QStringLiteral("sync_root_key.u2"), QString());
  waitTask(keys.setActiveUser(QStringLiteral("u2")));
  EXPECT_EQ(entry("sync_root_key"), legacy);
  EXPECT_EQ(entry("sync_root_key.u2"), QString());

  // Without a user the bare names are the slot.
  waitTask(keys.setActiveUser(std::nullopt));
  EXPECT_EQ(waitTask(keys.rootKey()), QByteArray(32, 'L'));
  // Both bare entries are there again: the key was seeded a second time, and the mark was left
  // behind by the first move.
  EXPECT_TRUE(waitTask(keys.isTrusted()));
}

TEST_F(SecureSyncKeyStoreTest, MarksImportAndClear) {
  waitTask(keys.setActiveUser(QStringLiteral("u1")));
  store->seed(QStringLiteral("sync_root_key_trusted.u1"), QStringLiteral("true"));
  EXPECT_FALSE(waitTask(keys.isTrusted()));  // no key
  // Creating the key leaves the seeded mark alone, so the mark counts from here on.
  waitTask(keys.rootKey());
  EXPECT_TRUE(waitTask(keys.isTrusted()));
  // The comparison is exact: upper case does not count as a mark.
  store->seed(QStringLiteral("sync_root_key_trusted.u1"), QStringLiteral("TRUE"));
  EXPECT_FALSE(waitTask(keys.isTrusted()));
  waitTask(keys.markRegistered());
  EXPECT_TRUE(waitTask(keys.isRegistered()));

  const QByteArray imported(32, 'I');
  // An import sets the trust mark, which read "TRUE" a moment ago, and removes the registered
  // entry instead of writing a false value into it.
  waitTask(keys.setRootKey(imported));
  EXPECT_EQ(waitTask(keys.rootKey()), imported);
  EXPECT_TRUE(waitTask(keys.isTrusted()));
  EXPECT_FALSE(waitTask(keys.isRegistered()));
  EXPECT_EQ(entry("sync_root_key_registered.u1"), std::nullopt);

  // One byte short is refused before anything is replaced, so the earlier import is still the key.
  EXPECT_THROW(waitTask(keys.setRootKey(QByteArray(31, 'x'))), SyncCryptoException);
  EXPECT_EQ(waitTask(keys.rootKey()), imported);

  const QString fingerprint = waitTask(syncKeyFingerprint(keys));
  EXPECT_EQ(fingerprint.size(), 64);
  EXPECT_EQ(fingerprint, syncKeyFingerprintOf(imported));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(fingerprint).hasMatch());

  waitTask(keys.clearRootKey());
  EXPECT_EQ(entry("sync_root_key.u1"), std::nullopt);
  EXPECT_EQ(entry("sync_root_key_trusted.u1"), std::nullopt);
  EXPECT_FALSE(waitTask(keys.hasKey()));
}

TEST_F(SecureSyncKeyStoreTest, StoreErrorsPassThrough) {
  store->setFailing(true);
  // A failed read must not pass for a missing entry, or rootKey would make a new key while the old
  // one may still exist.
  EXPECT_THROW(waitTask(keys.rootKey()), SecureStoreError);
  EXPECT_THROW(waitTask(keys.setActiveUser(QStringLiteral("u1"))), SecureStoreError);
}

}  // namespace
}  // namespace cindral
