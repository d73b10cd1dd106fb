#pragma once
// Small secrets and flags as text by key in the credential store. Every
// access is logged by key, never by value, and only after it succeeded;
// errors of the store reach the caller.
//
// The credential store cannot list keys, so the service keeps an index of
// the keys it wrote (itself an entry of the store) for deleteAll.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/logging/app_logger.h"

namespace cindral {

class SecureStore;

// The read-only view that the HTTP client depends on.
class SecureStorageReader {
 public:
  virtual ~SecureStorageReader() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
};

class SecureStorageService : public SecureStorageReader {
 public:
  // The entry that holds the index of written keys.
  static constexpr QStringView kKeyIndexKey = u"cindral.secure_storage.key_index";

  // Without a logger nothing is logged.
  SecureStorageService(std::shared_ptr<SecureStore> store, std::optional<AppLogger> logger);

  // Over the operating system's credential store.
  static std::shared_ptr<SecureStorageService> createDefault(std::optional<AppLogger> logger);

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value);
  QCoro::Task<void> remove(QString key);
  // Removes every key this application wrote.
  QCoro::Task<void> deleteAll();

 private:
  QCoro::Task<void> loadIndex();
  QCoro::Task<void> storeIndex();

  std::shared_ptr<SecureStore> store_;
  std::optional<AppLogger> logger_;
  std::optional<QStringList> index_;
};

}  // namespace cindral
