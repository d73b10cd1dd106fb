#include "core/security_storage/secure_storage_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "core/security_storage/keychain_secure_store.h"

namespace cindral {

namespace {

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

QCoro::Task<void> SecureStorageService::loadIndex() {
  if (index_) co_return;
  auto store = store_;
  const std::optional<QString> text = co_await store->read(kKeyIndexKey.toString());
  // Another call may have loaded (and changed) it meanwhile.
  if (!index_) index_ = parseIndex(text);
}

QCoro::Task<void> SecureStorageService::storeIndex() {
  auto store = store_;
  const QString text = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(*index_)).toJson(QJsonDocument::Compact));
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
  co_await loadIndex();
  // Indexed before the value is written, so no written key can be missed.
  if (!index_->contains(key)) {
    index_->append(key);
    co_await storeIndex();
  }
  co_await store->write(key, std::move(value));
  if (logger_) logger_->info(QStringLiteral("写入安全存储成功 | key=") + key);
}

QCoro::Task<void> SecureStorageService::remove(QString key) {
  auto store = store_;
  co_await store->remove(key);
  co_await loadIndex();
  if (index_->removeAll(key) > 0) co_await storeIndex();
  if (logger_) logger_->info(QStringLiteral("删除安全存储 | key=") + key);
}

QCoro::Task<void> SecureStorageService::deleteAll() {
  auto store = store_;
  co_await loadIndex();
  const QStringList keys = *index_;
  for (const QString& key : keys) {
    co_await store->remove(key);
    index_->removeAll(key);
  }
  co_await store->remove(kKeyIndexKey.toString());
  index_ = QStringList{};
  if (logger_) logger_->warning(QStringLiteral("已清空全部安全存储"));
}

}  // namespace cindral
