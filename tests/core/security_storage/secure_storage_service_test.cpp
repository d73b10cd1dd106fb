/*
 * Tests the storage service over an in-memory store: what it logs, how it finds its keys again,
 * and how it passes on errors. Besides the values, the service keeps an index of the keys it wrote
 * in the same store, which is what lets a service created later clear everything. Several tests
 * therefore build a second service on the shared store to play a later run. Log output is checked
 * through a LogCapture created just before the calls of interest.
 */
#include <gtest/gtest.h>

#include "core/logging/log_capture.h"
#include "core/logging/qt_test_printers.h"
#include "core/logging/wait_task.h"
#include "core/security_storage/in_memory_secure_store.h"
#include "core/security_storage/secure_storage_providers.h"
#include "core/security_storage/secure_storage_service.h"

namespace cindral {
namespace {

using testing::InMemorySecureStore;
using testing::LogCapture;
using testing::waitTask;

// The store is declared before the service that takes it, and tests reach past the service through
// this pointer to seed it, make it fail or inspect what is left.
class SecureStorageServiceTest : public ::testing::Test {
 protected:
  std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
  SecureStorageService service{store, AppLogger::named(QStringLiteral("Cindral.安全存储"))};
};

TEST_F(SecureStorageServiceTest, AccessesAreLoggedByKeyNeverByValue) {
  LogCapture capture;
  EXPECT_EQ(waitTask(service.read(QStringLiteral("auth_token"))), std::nullopt);
  waitTask(service.write(QStringLiteral("auth_token"), QStringLiteral("s3cr3t-token")));
  EXPECT_EQ(waitTask(service.read(QStringLiteral("auth_token"))), QStringLiteral("s3cr3t-token"));
  waitTask(service.write(QStringLiteral("auth_token"), QStringLiteral("n3w-token")));
  waitTask(service.remove(QStringLiteral("auth_token")));
  EXPECT_EQ(waitTask(service.read(QStringLiteral("auth_token"))), std::nullopt);

  // Compares the whole list, so an extra line, such as one for the upkeep of the index, would fail
  // as well. The first and last reads find nothing and say false, the middle one says true.
  EXPECT_EQ(capture.messages(), (QStringList{
                                    "读取安全存储 | key=auth_token | 是否存在=false",
                                    "写入安全存储成功 | key=auth_token",
                                    "读取安全存储 | key=auth_token | 是否存在=true",
                                    "写入安全存储成功 | key=auth_token",
                                    "删除安全存储 | key=auth_token",
                                    "读取安全存储 | key=auth_token | 是否存在=false",
                                }));
  // Reads are logged at a lower level than changes: record 0 is the first read, record 1 the first
  // write.
  EXPECT_EQ(capture.records()[0].level, LogLevel::fine);
  EXPECT_EQ(capture.records()[1].level, LogLevel::info);
  // Covers the first value, which was overwritten, as well as its replacement.
  EXPECT_FALSE(capture.all().contains(QStringLiteral("s3cr3t")));
  EXPECT_FALSE(capture.all().contains(QStringLiteral("n3w")));
}

TEST_F(SecureStorageServiceTest, DeleteAllRemovesEveryWrittenKey) {
  const QStringList keys{"database_encryption_key", "app_lock_pin_hash", "sync_root_key.user-1",
                         "sync_root_key_trusted.user-1"};
  for (const QString& key : keys) waitTask(service.write(key, QStringLiteral("v")));
  // Put into the store directly, so no index knows it and deleteAll() has to leave it alone.
  store->seed(QStringLiteral("written_by_someone_else"), QStringLiteral("x"));

  // A later run knows the keys through the stored index.
  SecureStorageService restarted(store, AppLogger::named(QStringLiteral("Cindral.安全存储")));
  LogCapture capture;
  waitTask(restarted.deleteAll());
  for (const QString& key : keys) EXPECT_EQ(waitTask(restarted.read(key)), std::nullopt) << key.toStdString();
  // One entry left means that the index itself was deleted along with the four keys.
  EXPECT_EQ(store->values().size(), 1u);
  EXPECT_TRUE(store->values().contains(QStringLiteral("written_by_someone_else")));
  EXPECT_EQ(capture.messagesAt(LogLevel::warning), QStringList{QStringLiteral("已清空全部安全存储")});

  // The index starts afresh.
  waitTask(restarted.write(QStringLiteral("auth_session"), QStringLiteral("v")));
  // The older service did not write this key. It succeeds only if deleteAll() takes the index from
  // the store at that moment and does not rely on what it remembers from its own writes.
  waitTask(service.deleteAll());
  EXPECT_EQ(waitTask(restarted.read(QStringLiteral("auth_session"))), std::nullopt);
}

TEST_F(SecureStorageServiceTest, OverlappingWritesAreAllIndexed) {
  // Every store access now goes through the event loop, so the three operations below are under
  // way together instead of finishing one by one.
  store->setAsynchronous(true);
  // Updating the index means reading it, adding a key and writing it back. If both writes read the
  // empty index at once, the later one would store only its own key and the other would be lost to
  // deleteAll(). Index updates therefore have to take turns.
  auto a = service.write(QStringLiteral("a"), QStringLiteral("1"));
  auto b = service.write(QStringLiteral("b"), QStringLiteral("2"));
  auto c = service.remove(QStringLiteral("never-written"));
  waitTask(std::move(a));
  waitTask(std::move(b));
  waitTask(std::move(c));
  SecureStorageService restarted(store, std::nullopt);
  waitTask(restarted.deleteAll());
  QStringList left;
  // Joined as key=value, so a failure names the entry that was missed. The index must be gone too.
  for (const auto& [key, value] : store->values()) left << key + QLatin1Char('=') + value;
  EXPECT_EQ(left, QStringList{});
}

// The service throws on without a log line of its own, leaving it to the caller to decide what to
// report.
TEST_F(SecureStorageServiceTest, StoreErrorsReachTheCallerUnlogged) {
  waitTask(service.write(QStringLiteral("k"), QStringLiteral("v")));
  store->setFailing(true);
  LogCapture capture;
  EXPECT_THROW(waitTask(service.read(QStringLiteral("k"))), SecureStoreError);
  EXPECT_THROW(waitTask(service.write(QStringLiteral("k"), QStringLiteral("w"))), SecureStoreError);
  EXPECT_THROW(waitTask(service.remove(QStringLiteral("k"))), SecureStoreError);
  EXPECT_THROW(waitTask(service.deleteAll()), SecureStoreError);
  EXPECT_TRUE(capture.messages().isEmpty());
  store->setFailing(false);
  // The old value is still there, so the refused write, remove and deleteAll() changed nothing.
  EXPECT_EQ(waitTask(service.read(QStringLiteral("k"))), QStringLiteral("v"));
}

// A service without a logger must stay silent for all three kinds of access, even for the warning
// that deleteAll() otherwise gives.
TEST_F(SecureStorageServiceTest, WithoutALoggerNothingIsLogged) {
  SecureStorageService silent(store, std::nullopt);
  LogCapture capture;
  waitTask(silent.write(QStringLiteral("k"), QStringLiteral("v")));
  waitTask(silent.read(QStringLiteral("k")));
  waitTask(silent.deleteAll());
  EXPECT_TRUE(capture.messages().isEmpty());
}

TEST_F(SecureStorageServiceTest, ProviderCanBeOverridden) {
  auto own = std::make_shared<SecureStorageService>(store, std::nullopt);
  ProviderContainer scope({secureStorageServiceProvider.overrideWithValue(own)});
  EXPECT_EQ(scope.read(secureStorageServiceProvider), own);
  // The same object seen through its reading interface: what is written through own shows up here.
  std::shared_ptr<SecureStorageReader> reader = scope.read(secureStorageServiceProvider);
  waitTask(own->write(QStringLiteral("auth_token"), QStringLiteral("t")));
  EXPECT_EQ(waitTask(reader->read(QStringLiteral("auth_token"))), QStringLiteral("t"));
}

}  // namespace
}  // namespace cindral
