/*
 * Runs QtKeychain jobs as coroutines. Each operation configures a job, awaits it through
 * JobFinished and then reads the outcome from the job, which the coroutine still owns. Errors
 * leave as SecureStoreError through fail, except a missing entry: read returns nothing for it and
 * remove counts it as done.
 */
#include "core/security_storage/keychain_secure_store.h"

#include <QObject>

#include <coroutine>
#include <memory>

#include <qt6keychain/keychain.h>

namespace cindral {

namespace {

// The coroutine resumes inside an event delivered to the job itself, so a plain delete at its end
// would destroy an object still handling that event.
struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename Job>
using JobPtr = std::unique_ptr<Job, DeleteLater>;

// Connects before the job starts (a job may finish inside start()) and
// resumes from the event loop, never inside the job's own signal. Copies
// share one state, as QCoro may copy an awaitable.
class JobFinished {
 public:
  explicit JobFinished(QKeychain::Job* job) : state_(std::make_shared<State>()) {
    // The slot holds the state weakly: if the awaiting coroutine is gone by the time the signal is
    // delivered, the lock fails and no dead handle is resumed.
    std::weak_ptr<State> weak = state_;
    state_->connection = QObject::connect(
        job, &QKeychain::Job::finished, job,
        [weak](QKeychain::Job*) {
          auto state = weak.lock();
          if (!state) return;
          state->done = true;
          // The handle is emptied before resuming, because the coroutine may run to its end in
          // that call; the local state pointer keeps the state valid until then.
          if (state->waiting) std::exchange(state->waiting, {}).resume();
        },
        Qt::QueuedConnection);
    job->start();
  }

  // The queued slot sets done, so a job that finishes inside start() still suspends here first and
  // is resumed later.
  bool await_ready() const noexcept { return state_->done; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { state_->waiting = handle; }
  void await_resume() const noexcept { QObject::disconnect(state_->connection); }

 private:
  struct State {
    QMetaObject::Connection connection;
    std::coroutine_handle<> waiting;
    bool done = false;
  };
  std::shared_ptr<State> state_;
};

// The message carries the operation, key, error text and numeric code, but not the value.
[[noreturn]] void fail(const QKeychain::Job& job, const char* what, const QString& key) {
  throw SecureStoreError(QStringLiteral("%1 %2: %3 (%4)")
                             .arg(QString::fromLatin1(what), key, job.errorString())
                             .arg(static_cast<int>(job.error())));
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
  JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(service_));
  // The error and text are read after the job has finished, so it must not delete itself; JobPtr
  // does that.
  job->setAutoDelete(false);
  // With the fallback off, a missing keyring shows up as a job error and not as a plain-text
  // entry.
  job->setInsecureFallback(false);
  job->setKey(key);
  co_await JobFinished(job.get());
  // Has to come before the general check, or an absent key would throw.
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) fail(*job, "read", key);
  co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value) {
  JobPtr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(service_));
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(key);
  job->setTextData(value);
  co_await JobFinished(job.get());
  if (job->error() != QKeychain::NoError) fail(*job, "write", key);
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
  JobPtr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(service_));
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->setKey(key);
  co_await JobFinished(job.get());
  if (job->error() == QKeychain::EntryNotFound) co_return;
  if (job->error() != QKeychain::NoError) fail(*job, "delete", key);
}

}  // namespace cindral
