/*
 * Tests how the database key and the enabled flag are created, read and stored, using an in-memory
 * store beneath the real storage service. Tasks are run to completion through runTask, which also
 * rethrows their errors. The tests reach into the store's map directly, both to plant values that
 * the service would not write itself and to see what it really saved.
 */
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>

#include <qcoro/qcorotask.h>

#include "core/database/maintenance/database_encryption_key_service.h"
#include "core/security_storage/secure_storage_service.h"
#include "maintenance_test_support.h"

namespace cindral::db {
namespace {

using testing::MemorySecureStore;
using testing::runTask;

// The store is shared with the service, so a test can change or inspect entries behind its back.
// It must be declared before the service, whose initializer uses it.
struct KeyServiceFixture {
  std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
  DatabaseEncryptionKeyService service{std::make_shared<SecureStorageService>(store, std::nullopt)};
  // Looks in the map without going through the service, so it still works when the store is told
  // to refuse reads.
  std::optional<QString> stored(QStringView key) const {
    auto it = store->values.find(key.toString());
    return it == store->values.end() ? std::nullopt : std::optional<QString>(it->second);
  }
};

bool isLowerHexKey(const QString& key) {
  // Sixty-four hex digits stand for 32 bytes. Upper-case digits do not match.
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
  return pattern.match(key).hasMatch();
}

TEST(DatabaseEncryptionKeyServiceTest, EnsureKeyMakesOneKeyAndKeepsIt) {
  KeyServiceFixture f;
  // Reading must not create a key; that is left to ensureKey.
  EXPECT_EQ(runTask(f.service.readKey()), std::nullopt);

  const QString first = runTask(f.service.ensureKey());
  EXPECT_TRUE(isLowerHexKey(first)) << first.toStdString();
  EXPECT_EQ(f.stored(DatabaseEncryptionKeyService::kKeyEntry), first);
  EXPECT_EQ(runTask(f.service.ensureKey()), first);
  EXPECT_EQ(runTask(f.service.readKey()), first);
}

TEST(DatabaseEncryptionKeyServiceTest, StoredKeyOfWrongLengthIsReplacedButSixtyFourCharactersAreKept) {
  KeyServiceFixture f;
  // Each character is a valid hex digit, so the length of 63 is the one reason to replace this
  // key.
  const QString shortKey = QString(63, QLatin1Char('a'));
  f.store->values[DatabaseEncryptionKeyService::kKeyEntry.toString()] = shortKey;
  const QString made = runTask(f.service.ensureKey());
  EXPECT_NE(made, shortKey);
  EXPECT_TRUE(isLowerHexKey(made));
  EXPECT_EQ(f.stored(DatabaseEncryptionKeyService::kKeyEntry), made);

  // Returned as stored; the key clause refuses it later.
  const QString oddKey = QString(64, QLatin1Char('z'));
  f.store->values[DatabaseEncryptionKeyService::kKeyEntry.toString()] = oddKey;
  // The letter z is no hex digit, yet the key is kept: at this stage the length alone decides.
  EXPECT_EQ(runTask(f.service.ensureKey()), oddKey);
  EXPECT_EQ(runTask(f.service.readKey()), oddKey);
}

TEST(DatabaseEncryptionKeyServiceTest, OnlyAStoredOneMeansEnabled) {
  KeyServiceFixture f;
  EXPECT_FALSE(runTask(f.service.isEnabled()));
  // The value " 1" shows that the text is not trimmed, and "true" that it is not read as a boolean
  // word.
  for (const char* text : {"true", "0", "", " 1", "yes"}) {
    f.store->values[DatabaseEncryptionKeyService::kEnabledEntry.toString()] = QString::fromLatin1(text);
    EXPECT_FALSE(runTask(f.service.isEnabled())) << text;
  }
  runTask(f.service.setEnabled(true));
  EXPECT_EQ(f.stored(DatabaseEncryptionKeyService::kEnabledEntry), QStringLiteral("1"));
  EXPECT_TRUE(runTask(f.service.isEnabled()));
  runTask(f.service.setEnabled(false));
  // Switching off writes "0" and keeps the entry rather than removing it.
  EXPECT_EQ(f.stored(DatabaseEncryptionKeyService::kEnabledEntry), QStringLiteral("0"));
  EXPECT_FALSE(runTask(f.service.isEnabled()));
}

TEST(DatabaseEncryptionKeyServiceTest, StoreErrorsReachTheCallerAndNoKeyIsReturned) {
  KeyServiceFixture f;
  // Reads still work at this point, so the error comes from saving the new key. A key that could
  // not be saved must not reach the caller, who might encrypt data with it and be unable to find
  // it again.
  f.store->failWrites = true;
  EXPECT_THROW(runTask(f.service.ensureKey()), SecureStoreError);
  EXPECT_EQ(f.stored(DatabaseEncryptionKeyService::kKeyEntry), std::nullopt);
  f.store->failReads = true;
  EXPECT_THROW(runTask(f.service.readKey()), SecureStoreError);
  EXPECT_THROW(runTask(f.service.isEnabled()), SecureStoreError);
}

TEST(DatabaseEncryptionKeyServiceTest, GeneratedKeysDiffer) {
  const QString a = DatabaseEncryptionKeyService::generateKey();
  const QString b = DatabaseEncryptionKeyService::generateKey();
  EXPECT_TRUE(isLowerHexKey(a));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace cindral::db
