// The stored key and flag read on a thread of their own: the values, the
// keyring's error, and the awaiting coroutine resumed on its own thread,
// whether the store answers at once or on a later turn of its loop.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <QCoroTimer>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "bootstrap/keyring_read_ahead.h"
#include "core/database/maintenance/database_encryption_key_service.h"
#include "core/security_storage/secure_storage_service.h"
#include "core/security_storage/secure_store.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;

// Notes the thread of every read; answers on a later turn of that thread's
// event loop when `later`.
class KeyringThreadStore final : public SecureStore {
 public:
  // The entry is made before any suspension or throw, so it names the thread that called read, and
  // a read that then fails is counted too.
  QCoro::Task<std::optional<QString>> read(QString key) override {
    {
      // The inner braces release the lock before the co_await below; held across it, the mutex
      // would stay locked for as long as the coroutine is suspended.
      std::lock_guard lock(mutex);
      reads.push_back({key, QThread::currentThread()});
    }
    // The timer fires only if the reading thread runs an event loop, so this also checks that the
    // thread does more than call read once. Without `later` the coroutine passes here without
    // suspending.
    if (later) co_await QCoro::sleepFor(1ms);
    if (failing) throw SecureStoreError(QStringLiteral("credential store locked"));
    auto it = values.find(key);
    if (it == values.end()) co_return std::nullopt;
    co_return std::optional<QString>(it->second);
  }
  QCoro::Task<void> write(QString, QString) override { co_return; }
  QCoro::Task<void> remove(QString) override { co_return; }

  struct Read {
    QString key;
    QThread* thread;
  };
  std::mutex mutex;
  std::vector<Read> reads;
  std::map<QString, QString> values;
  bool later = false;
  bool failing = false;
};

struct KeyringOutcome {
  bool done = false;
  std::optional<StoredKeySetting> value;
  QString error;
  QThread* resumedOn = nullptr;
};

// The outcome is a reference into the caller's frame and must outlive the coroutine; the store is
// taken by value, so the coroutine frame keeps it alive.
QCoro::Task<void> readInto(std::shared_ptr<KeyringThreadStore> store, KeyringOutcome& outcome) {
  auto service = std::make_shared<SecureStorageService>(store, std::nullopt);
  auto keys = std::make_shared<db::DatabaseEncryptionKeyService>(service);
  try {
    outcome.value = co_await readStoredKeyOnThread(keys);
  } catch (const SecureStoreError& e) {
    outcome.error = QString::fromUtf8(e.what());
  }
  // Both paths out of the try arrive here, so the thread is noted for a value and for an error
  // alike. `done` is set last because readAhead stops waiting on it.
  outcome.resumedOn = QThread::currentThread();
  outcome.done = true;
}

KeyringOutcome readAhead(std::shared_ptr<KeyringThreadStore> store) {
  KeyringOutcome outcome;
  // A QCoro task starts at once: readInto runs up to its first suspension on this line, and the
  // rest needs the events processed below. If the ten seconds run out, `done` is still false,
  // which is why the tests assert it before anything else.
  QCoro::Task<void> task = readInto(store, outcome);
  QDeadlineTimer deadline(10000);
  while (!outcome.done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return outcome;
}

TEST(KeyringReadAheadTest, ReadsBothValuesOffTheCallersThreadAndResumesOnIt) {
  struct Case {
    const char* name;
    bool later;
    std::map<QString, QString> stored;
    std::optional<QString> key;
    bool enabled;
  };
  const QString key = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  // In the last case the stored flag is "true", and the expected result is off: of the two flag
  // values tried, "1" counts as on.
  const std::vector<Case> cases = {
      {"at once, both stored", false, {{"database_encryption_key", key}, {"database_encryption_enabled", "1"}}, key, true},
      {"later, both stored", true, {{"database_encryption_key", key}, {"database_encryption_enabled", "1"}}, key, true},
      {"later, nothing stored", true, {}, std::nullopt, false},
      {"at once, flag other than 1", false, {{"database_encryption_enabled", "true"}}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<KeyringThreadStore>();
    store->later = c.later;
    store->values = c.stored;
    const KeyringOutcome outcome = readAhead(store);
    ASSERT_TRUE(outcome.done);
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->key, c.key);
    EXPECT_EQ(outcome.value->encryptionEnabled, c.enabled);
    EXPECT_EQ(outcome.resumedOn, QThread::currentThread());
    ASSERT_EQ(store->reads.size(), 2u);
    EXPECT_EQ(store->reads[0].key, QStringLiteral("database_encryption_key"));
    EXPECT_EQ(store->reads[1].key, QStringLiteral("database_encryption_enabled"));
    // The thread pointers are only compared, never dereferenced, so it does not matter whether the
    // reading thread still exists by now.
    EXPECT_NE(store->reads[0].thread, QThread::currentThread());
    EXPECT_EQ(store->reads[1].thread, store->reads[0].thread);
  }
}

TEST(KeyringReadAheadTest, TheKeyringsErrorReachesTheAwaitingCoroutine) {
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "later" : "at once");
    auto store = std::make_shared<KeyringThreadStore>();
    store->later = later;
    store->failing = true;
    const KeyringOutcome outcome = readAhead(store);
    ASSERT_TRUE(outcome.done);
    // The throw leaves the co_await before the assignment, so the value stays unset and the error
    // text alone tells what happened.
    EXPECT_FALSE(outcome.value);
    EXPECT_EQ(outcome.error, QStringLiteral("credential store locked"));
    EXPECT_EQ(outcome.resumedOn, QThread::currentThread());
    // The flag is not asked for once the key failed.
    EXPECT_EQ(store->reads.size(), 1u);
  }
}

}  // namespace
}  // namespace cindral
