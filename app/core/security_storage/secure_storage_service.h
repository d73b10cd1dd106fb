#pragma once
// Small secrets and flags as text by key in the credential store. Every
// access is logged by key, never by value, and only after it succeeded;
// errors of the store reach the caller.
//
// The credential store cannot list keys, so the service keeps an index of
// the keys it wrote (itself an entry of the store) for deleteAll. Index
// updates run one at a time and always start from the stored index.

#include <QString>
#include <QStringList>

#include <coroutine>
#include <deque>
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
  // Lets one index update run at a time on the UI thread.
  class IndexLock {
   public:
    struct Acquire {
      IndexLock* lock;
      bool await_ready() const noexcept;
      void await_suspend(std::coroutine_handle<> handle);
      void await_resume() const noexcept {}
    };
    Acquire acquire() { return Acquire{this}; }
    void release();

   private:
    bool held_ = false;
    std::deque<std::coroutine_handle<>> waiting_;
  };

  QCoro::Task<QStringList> loadIndex();
  QCoro::Task<void> storeIndex(QStringList keys);

  std::shared_ptr<SecureStore> store_;
  std::optional<AppLogger> logger_;
  std::shared_ptr<IndexLock> indexLock_ = std::make_shared<IndexLock>();
};

}  // namespace cindral
