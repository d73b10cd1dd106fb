/*
 * Stores text values through a SecureStore and keeps a JSON array of the written keys as one more
 * entry. write, remove and deleteAll take the index lock, do their work and release it through a
 * guard at the end of their scope; read neither locks nor touches the index. The order of steps is
 * what keeps the index useful: write lists a key before storing its value, while remove and
 * deleteAll update the index last, so a step that fails leaves at worst a listed key without a
 * value.
 */
#include "core/security_storage/secure_storage_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

#include "core/security_storage/keychain_secure_store.h"

namespace cindral {

namespace {

// Absent text, invalid JSON and JSON that is not an array all give an empty list. Other entries
// are filtered: ["a",1,"a","b"] becomes a, b.
QStringList parseIndex(const std::optional<QString>& text) {
  QStringList keys;
  if (!text) return keys;
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
  for (const QJsonValue& value : document.array()) {
    if (value.isString() && !keys.contains(value.toString())) keys << value.toString();
  }
  return keys;
}

}  // namespace

SecureStorageService::SecureStorageService(std::shared_ptr<SecureStore> store, std::optional<AppLogger> logger)
    : store_(std::move(store)), logger_(std::move(logger)) {}

std::shared_ptr<SecureStorageService> SecureStorageService::createDefault(std::optional<AppLogger> logger) {
  return std::make_shared<SecureStorageService>(std::make_shared<KeychainSecureStore>(), std::move(logger));
}

// A free lock is taken here without suspending; otherwise the caller joins the queue in
// await_suspend and already owns the lock when it resumes.
bool SecureStorageService::IndexLock::Acquire::await_ready() const noexcept {
  if (lock->held_) return false;
  lock->held_ = true;
  return true;
}

void SecureStorageService::IndexLock::Acquire::await_suspend(std::coroutine_handle<> handle) {
  lock->waiting_.push_back(handle);
}

// With waiters, held_ stays true through the handover, so no newcomer can slip in between. If A
// holds and B and C wait, A's release resumes B, and C stays queued until B releases.
void SecureStorageService::IndexLock::release() {
  if (waiting_.empty()) {
    held_ = false;
    return;
  }
  // Hand the lock straight to the next waiter.
  auto next = waiting_.front();
  // Popped before resuming, because the waiter runs inside this call and may reach its own release
  // before it returns.
  waiting_.pop_front();
  next.resume();
}

namespace {

// Releases the index lock when the holding coroutine leaves its scope,
// by return or by exception.
struct IndexLockGuard {
  // A copy of the guard would release a second time, so it stays a single local, created only
  // after the lock is held.
  std::function<void()> release;
  ~IndexLockGuard() { release(); }
};

}  // namespace

QCoro::Task<QStringList> SecureStorageService::loadIndex() {
  auto store = store_;
  const std::optional<QString> text = co_await store->read(kKeyIndexKey.toString());
  co_return parseIndex(text);
}

QCoro::Task<void> SecureStorageService::storeIndex(QStringList keys) {
  auto store = store_;
  const QString text = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact));
  co_await store->write(kKeyIndexKey.toString(), text);
}

QCoro::Task<std::optional<QString>> SecureStorageService::read(QString key) {
  auto store = store_;
  std::optional<QString> value = co_await store->read(key);
  if (logger_) {
    logger_->debug(QStringLiteral("读取安全存储 | key=") + key + QStringLiteral(" | 是否存在=") +
                   (value ? QStringLiteral("true") : QStringLiteral("false")));
  }
  co_return value;
}

QCoro::Task<void> SecureStorageService::write(QString key, QString value) {
  auto store = store_;
  auto lock = indexLock_;
  co_await lock->acquire();
  IndexLockGuard guard{[lock] { lock->release(); }};
  // Indexed before the value is written, so no written key can be missed.
  QStringList keys = co_await loadIndex();
  // Overwriting a listed key skips the index write.
  if (!keys.contains(key)) {
    keys.append(key);
    co_await storeIndex(keys);
  }
  // If this fails the key stays listed, which deleteAll tolerates because removing an absent key
  // is no error.
  co_await store->write(key, std::move(value));
  if (logger_) logger_->info(QStringLiteral("写入安全存储成功 | key=") + key);
}

QCoro::Task<void> SecureStorageService::remove(QString key) {
  auto store = store_;
  auto lock = indexLock_;
  co_await lock->acquire();
  IndexLockGuard guard{[lock] { lock->release(); }};
  // The value goes first: if this throws, the index still names the key and deleteAll can find it.
  co_await store->remove(key);
  QStringList keys = co_await loadIndex();
  // removeAll returns how many entries it dropped, so an unlisted key causes no index write.
  if (keys.removeAll(key) > 0) co_await storeIndex(keys);
  if (logger_) logger_->info(QStringLiteral("删除安全存储 | key=") + key);
}

QCoro::Task<void> SecureStorageService::deleteAll() {
  auto store = store_;
  auto lock = indexLock_;
  co_await lock->acquire();
  IndexLockGuard guard{[lock] { lock->release(); }};
  const QStringList keys = co_await loadIndex();
  for (const QString& key : keys) co_await store->remove(key);
  // The index goes last. If a removal above throws, the full list survives and a second call can
  // start over.
  co_await store->remove(kKeyIndexKey.toString());
  if (logger_) logger_->warning(QStringLiteral("已清空全部安全存储"));
}

}  // namespace cindral
