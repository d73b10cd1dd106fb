#include "bootstrap/keyring_read_ahead.h"

#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <coroutine>
#include <exception>
#include <mutex>
#include <utility>

#include "core/database/maintenance/database_encryption_key_service.h"

namespace cindral {

namespace {

// What the reading thread hands back. The awaiting side may arrive before
// or after the thread is done; the mutex orders the two.
struct Handover {
  std::mutex mutex;
  bool done = false;
  std::coroutine_handle<> waiting;
  // Lives on the awaiting thread: the resumption is posted to it.
  QObject receiver;
  StoredKeySetting value;
  std::exception_ptr error;

  void finish() {
    std::coroutine_handle<> resume;
    {
      std::lock_guard lock(mutex);
      done = true;
      resume = std::exchange(waiting, {});
    }
    if (resume) QMetaObject::invokeMethod(&receiver, [resume] { resume.resume(); }, Qt::QueuedConnection);
  }
};

class Finished {
 public:
  // Copies share the handover: QCoro may copy an awaitable.
  explicit Finished(std::shared_ptr<Handover> handover) : handover_(std::move(handover)) {}
  bool await_ready() const noexcept {
    std::lock_guard lock(handover_->mutex);
    return handover_->done;
  }
  bool await_suspend(std::coroutine_handle<> awaiting) noexcept {
    std::lock_guard lock(handover_->mutex);
    if (handover_->done) return false;
    handover_->waiting = awaiting;
    return true;
  }
  void await_resume() const noexcept {}

 private:
  std::shared_ptr<Handover> handover_;
};

QCoro::Task<void> readBoth(db::DatabaseEncryptionKeyService& keys, Handover& handover, bool& done, QEventLoop& loop) {
  try {
    handover.value.key = co_await keys.readKey();
    handover.value.encryptionEnabled = co_await keys.isEnabled();
  } catch (...) {
    handover.error = std::current_exception();
  }
  done = true;
  loop.quit();
}

}  // namespace

QCoro::Task<StoredKeySetting> readStoredKeyOnThread(std::shared_ptr<db::DatabaseEncryptionKeyService> keys) {
  auto handover = std::make_shared<Handover>();
  QThread* thread = QThread::create([keys, handover] {
    {
      QEventLoop loop;
      bool done = false;
      QCoro::Task<void> reading = readBoth(*keys, *handover, done, loop);
      if (!done) loop.exec();
    }
    handover->finish();
  });
  thread->setObjectName(QStringLiteral("keyring"));
  // Let go of on the thread that started it, once it has ended.
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
  co_await Finished(handover);
  if (handover->error) std::rethrow_exception(handover->error);
  co_return std::move(handover->value);
}

}  // namespace cindral
