/*
 * Checks PIN hashing by itself and then the lock service that stores its results. The hasher tests
 * compare with a fixed PBKDF2 vector, look at fresh salts and count timer ticks while a derivation
 * runs. The service tests stack AppLockService on SecureStorageService on FlakyStore, which passes
 * calls to an in-memory store but can refuse writes of one chosen key. waitTask drives a coroutine
 * to its result, so a failure inside one surfaces as an exception in the test that waits for it.
 */
#include <QTimer>

#include <gtest/gtest.h>

#include "core/logging/qt_test_printers.h"
#include "core/logging/wait_task.h"
#include "core/security/app_lock_service.h"
#include "core/security/pin_hasher.h"
#include "core/security_storage/in_memory_secure_store.h"
#include "core/security_storage/secure_storage_service.h"
#include "core/security_storage/secure_store.h"

namespace cindral {
namespace {

using testing::InMemorySecureStore;
using testing::waitTask;

TEST(PinHasherTest, MatchesAnIndependentPbkdf2AndComparesStrictly) {
  PinHasher hasher;
  // Made with another PBKDF2-HMAC-SHA256 implementation: 120000 rounds,
  // salt bytes 0..15.
  const QString salt = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
  const QString expected = QStringLiteral("jolpzq3YokNtH5OvKaaTwkTrbGWTkJMPxIMvhsqrMw4=");
  EXPECT_EQ(waitTask(hasher.hash(QStringLiteral("123456"), salt)), expected);
  EXPECT_TRUE(waitTask(hasher.verify(QStringLiteral("123456"), salt, expected)));

  // A 32-byte hash is 44 Base64 characters, the last being the '=' pad. Index 42 is thus the last
  // character that carries data, and a comparison that ignored the tail would accept this string.
  QString lastChanged = expected;
  lastChanged[42] = QLatin1Char('x');
  EXPECT_FALSE(waitTask(hasher.verify(QStringLiteral("123456"), salt, lastChanged)));
  // Dropping only the pad leaves the same data characters, so this fails on length alone.
  EXPECT_FALSE(waitTask(hasher.verify(QStringLiteral("123456"), salt, expected.left(43))));
  EXPECT_FALSE(waitTask(hasher.verify(QStringLiteral("654321"), salt, expected)));
  // A salt that does not decode is an error for the caller, not a hash over whatever bytes could
  // be salvaged.
  EXPECT_THROW(waitTask(hasher.hash(QStringLiteral("123456"), QStringLiteral("not base64!"))), std::invalid_argument);
}

TEST(PinHasherTest, SaltsAreFreshAndChangeTheHash) {
  // 1000 rounds keep the test quick; the properties checked here do not depend on the count.
  PinHasher hasher(1000);
  const QString a = hasher.generateSalt();
  const QString b = hasher.generateSalt();
  // Padded Base64 turns each started group of 3 bytes into 4 characters: 16 salt bytes make 6
  // groups and 24 characters, 32 hash bytes make 11 groups and 44.
  EXPECT_EQ(a.size(), 24);
  EXPECT_NE(a, b);
  const QString hashA = waitTask(hasher.hash(QStringLiteral("111111"), a));
  EXPECT_EQ(hashA.size(), 44);
  EXPECT_NE(hashA, waitTask(hasher.hash(QStringLiteral("111111"), b)));
  EXPECT_TRUE(waitTask(hasher.verify(QStringLiteral("111111"), a, hashA)));
}

TEST(PinHasherTest, TheUiEventLoopKeepsRunningDuringAVerification) {
  PinHasher hasher;  // the real 120000 rounds
  const QString salt = hasher.generateSalt();
  int ticks = 0;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start();
  // The expected hash can never match, as it decodes to 3 bytes. The answer matters less than the
  // time spent: ticks gather only while the wait turns the event loop and the derivation runs
  // elsewhere.
  EXPECT_FALSE(waitTask(hasher.verify(QStringLiteral("123456"), salt, QStringLiteral("AAAA"))));
  timer.stop();
  // A derivation on the UI thread would leave at most one pending tick.
  EXPECT_GE(ticks, 2);
}

// Fails the write of one key on demand.
class FlakyStore final : public SecureStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override { return inner.read(key); }
  // Not a coroutine, so the refusal is thrown by the call itself, before any task exists and
  // before the inner store is touched.
  QCoro::Task<void> write(QString key, QString value) override {
    if (key == failWritesOf) throw SecureStoreError(QStringLiteral("keyring locked"));
    return inner.write(key, value);
  }
  QCoro::Task<void> remove(QString key) override { return inner.remove(key); }

  InMemorySecureStore inner;
  // Empty refuses no named key, so clear() lifts the fault again.
  QString failWritesOf;
};

class AppLockServiceTest : public ::testing::Test {
 protected:
  // The three members are built in this order because each takes the one before it; the tests keep
  // the store pointer to inject faults underneath the service.
  std::shared_ptr<FlakyStore> store = std::make_shared<FlakyStore>();
  std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>(store, std::nullopt);
  AppLockService service{storage, std::make_shared<const PinHasher>(1000)};

  std::optional<QString> stored(QStringView key) { return waitTask(storage->read(key.toString())); }
};

TEST_F(AppLockServiceTest, SetVerifyAndClear) {
  // With nothing stored, verification answers false and does not throw.
  EXPECT_FALSE(waitTask(service.verifyPin(QStringLiteral("123456"))));
  waitTask(service.setPin(QStringLiteral("123456")));
  const auto salt = stored(AppLockService::kSaltKey);
  const auto hash = stored(AppLockService::kHashKey);
  ASSERT_TRUE(salt && hash);
  EXPECT_EQ(salt->size(), 24);
  EXPECT_EQ(hash->size(), 44);
  EXPECT_TRUE(waitTask(service.verifyPin(QStringLiteral("123456"))));
  EXPECT_FALSE(waitTask(service.verifyPin(QStringLiteral("123457"))));

  // Setting the same PIN again must draw a new salt, and with it the hash changes too.
  waitTask(service.setPin(QStringLiteral("123456")));
  EXPECT_NE(stored(AppLockService::kSaltKey), salt);
  EXPECT_NE(stored(AppLockService::kHashKey), hash);

  waitTask(service.clearPin());
  EXPECT_EQ(stored(AppLockService::kSaltKey), std::nullopt);
  EXPECT_EQ(stored(AppLockService::kHashKey), std::nullopt);
  EXPECT_FALSE(waitTask(service.verifyPin(QStringLiteral("123456"))));
}

// A stored hash fits only the salt it was made with. Were the new salt left beside the old hash,
// neither PIN would verify and the user would be locked out, so a failed change has to leave the
// old pair usable.
TEST_F(AppLockServiceTest, AFailedHashWriteKeepsTheOldPin) {
  waitTask(service.setPin(QStringLiteral("111111")));
  store->failWritesOf = AppLockService::kHashKey.toString();
  EXPECT_THROW(waitTask(service.setPin(QStringLiteral("222222"))), SecureStoreError);
  store->failWritesOf.clear();
  EXPECT_TRUE(waitTask(service.verifyPin(QStringLiteral("111111"))));
  EXPECT_FALSE(waitTask(service.verifyPin(QStringLiteral("222222"))));
}

// With no earlier PIN to fall back on, the failed attempt must remove its salt as well.
TEST_F(AppLockServiceTest, AFailedFirstPinLeavesNoHalfPair) {
  store->failWritesOf = AppLockService::kHashKey.toString();
  EXPECT_THROW(waitTask(service.setPin(QStringLiteral("222222"))), SecureStoreError);
  store->failWritesOf.clear();
  EXPECT_EQ(stored(AppLockService::kSaltKey), std::nullopt);
  EXPECT_EQ(stored(AppLockService::kHashKey), std::nullopt);
}

// A store that cannot be read is not a wrong PIN: the error is passed on instead of becoming
// false.
TEST_F(AppLockServiceTest, StoreErrorsReachTheCaller) {
  store->inner.setFailing(true);
  EXPECT_THROW(waitTask(service.verifyPin(QStringLiteral("123456"))), SecureStoreError);
  EXPECT_THROW(waitTask(service.clearPin()), SecureStoreError);
}

}  // namespace
}  // namespace cindral
