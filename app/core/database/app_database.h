#pragma once
// AppDatabase: the one database object. It owns a background worker with the
// file's only connection; every statement, transaction and the one-time open
// (key set-up, creation or upgrade to version 30, open hook) run there, one
// after another. Callers on the owner (UI) thread await QCoro tasks.
//
//   auto db = AppDatabase::create("cindral", key, logger.child(u"数据库"));
//   auto rows = co_await db->run([](DatabaseSession& s) { return s.select(AccountRecordsTable()); });
//   auto write = [&](DatabaseSession& s) { s.insert(AccountRecordsTable(), companion); ... };
//   co_await db->transaction(std::move(write));  // named: GCC 12 destroys a capturing
//                                                 // lambda inside co_await twice
//   Stream<std::vector<AccountRecord>> live = db->watch<std::vector<AccountRecord>>(
//       {"account_records"}, [](DatabaseSession& s) { return s.select(AccountRecordsTable()); });
//
// A closure runs on the worker against the session; data-access code it
// calls takes that session, so it joins the caller's transaction and nothing
// else interleaves. Watch streams re-run their query after a commit that
// wrote one of their tables (as the writes name them), once per commit.
//
// The file keeps a write-ahead log: a commit syncs once (or, for derived
// rows, not at once: Durability::deferred), and the worker copies the log
// into the file between jobs. Anything that copies the file's bytes while
// it is open checkpoints first (DatabaseSession::checkpoint).

#include <QString>

#include <QCoroTask>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/database/database_session.h"
#include "core/database/schema_model.h"
#include "core/database/tables_fwd.h"
#include "core/logging/app_logger.h"
#include "core/providers/stream.h"

class QObject;

namespace cindral::db {

namespace database_detail {

// Resumes a coroutine on the thread that suspended it, through its event loop.
void resumeOnThread(QObject* target, std::coroutine_handle<> handle);
// A receiver that lives on the calling thread.
QObject* resumeTargetOfThisThread();

// The outcome of one job, handed from the worker to the awaiting coroutine.
template <class T>
class JobOutcome {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  void setValue(Value v) {
    std::coroutine_handle<> waiter;
    QObject* target = nullptr;
    {
      std::lock_guard lock(mutex_);
      value_.emplace(std::move(v));
      done_ = true;
      waiter = waiter_;
      target = target_;
    }
    if (waiter) resumeOnThread(target, waiter);
  }
  void setError(std::exception_ptr e) {
    std::coroutine_handle<> waiter;
    QObject* target = nullptr;
    {
      std::lock_guard lock(mutex_);
      error_ = std::move(e);
      done_ = true;
      waiter = waiter_;
      target = target_;
    }
    if (waiter) resumeOnThread(target, waiter);
  }

  struct Awaiter {
    std::shared_ptr<JobOutcome> outcome;
    bool await_ready() const {
      std::lock_guard lock(outcome->mutex_);
      return outcome->done_;
    }
    bool await_suspend(std::coroutine_handle<> h) const {
      QObject* target = resumeTargetOfThisThread();
      std::lock_guard lock(outcome->mutex_);
      if (outcome->done_) return false;
      outcome->waiter_ = h;
      outcome->target_ = target;
      return true;
    }
    T await_resume() const {
      if (outcome->error_) std::rethrow_exception(outcome->error_);
      if constexpr (!std::is_void_v<T>) return std::move(*outcome->value_);
    }
  };

 private:
  std::mutex mutex_;
  bool done_ = false;
  std::optional<Value> value_;
  std::exception_ptr error_;
  std::coroutine_handle<> waiter_;
  QObject* target_ = nullptr;
};

}  // namespace database_detail

// Every statement issued after close() fails with it.
class DatabaseClosedError : public std::runtime_error {
 public:
  DatabaseClosedError() : std::runtime_error("数据库已关闭") {}
};

class AppDatabase : public std::enable_shared_from_this<AppDatabase> {
 public:
  static constexpr int schemaVersion = 30;

  struct Options {
    // Folder of the file; empty: the standard documents folder.
    QString documentsDirectory;
    // Sees every statement the connection runs, on the worker (tests and
    // diagnostics; the key is never shown). May throw to stop the open.
    std::function<void(std::string_view sql)> statementObserver;
  };

  // Builds the connection object only; the file is opened by the first
  // statement. `key`: 64 hexadecimal digits, or nothing for a plain file.
  static std::shared_ptr<AppDatabase> create(QString name, std::optional<QString> key, AppLogger logger,
                                             Options options = {});
  ~AppDatabase();
  AppDatabase(const AppDatabase&) = delete;
  AppDatabase& operator=(const AppDatabase&) = delete;

  const QString& name() const noexcept { return name_; }
  // Documents folder + "/" + name + ".sqlite".
  QString filePath() const;
  const AppLogger& logger() const noexcept { return logger_; }
  bool isClosed() const noexcept;

  // The 36 tables and 32 indexes, in creation order.
#define CINDRAL_DB_DECLARE_TABLE(Type, member) Type member() const;
  CINDRAL_DB_TABLES(CINDRAL_DB_DECLARE_TABLE)
#undef CINDRAL_DB_DECLARE_TABLE
#define CINDRAL_DB_DECLARE_INDEX(member, name) const IndexDef& member() const;
  CINDRAL_DB_INDEXES(CINDRAL_DB_DECLARE_INDEX)
#undef CINDRAL_DB_DECLARE_INDEX
  // The 36 tables then the 32 indexes; triggers are installed apart.
  struct SchemaEntity {
    const TableDef* table = nullptr;
    const IndexDef* index = nullptr;
  };
  static std::vector<SchemaEntity> allSchemaEntities();

  // Runs fn(DatabaseSession&) on the worker outside any transaction.
  template <class F>
  auto run(F fn) -> QCoro::Task<std::invoke_result_t<F&, DatabaseSession&>>;
  // The same, waited for on the calling thread, which must not be the
  // worker. For callers off any event loop (a short-lived thread): nothing
  // is resumed on the caller's thread afterwards.
  template <class F>
  auto runBlocking(F fn) -> std::invoke_result_t<F&, DatabaseSession&>;
  // Runs fn inside one transaction; an exception rolls it back and reaches
  // the awaiting caller.
  template <class F>
  auto transaction(F fn, Durability durability = Durability::synced)
      -> QCoro::Task<std::invoke_result_t<F&, DatabaseSession&>>;
  // DatabaseSession::bulkTransaction on the worker.
  template <class F>
  auto bulkTransaction(F fn) -> QCoro::Task<std::invoke_result_t<F&, DatabaseSession&>> {
    using R = std::invoke_result_t<F&, DatabaseSession&>;
    auto job = [fn = std::move(fn)](DatabaseSession& s) mutable -> R { return s.bulkTransaction(fn); };
    return run(std::move(job));
  }
  // A batch is one transaction; its statements reuse their prepared forms.
  template <class F>
  auto batch(F fn) -> QCoro::Task<std::invoke_result_t<F&, DatabaseSession&>> {
    return transaction(std::move(fn));
  }

  // A stream of query results: one at once, one after each commit that wrote
  // one of `tables`. Listen on the owner thread.
  template <class T>
  Stream<T> watch(std::vector<std::string> tables, std::function<T(DatabaseSession&)> query);

  // The tables each commit wrote, on the owner thread.
  Stream<std::set<std::string>> tableUpdates() const;

  // Ends the connection and its worker once the statements already queued
  // have run; later statements fail with DatabaseClosedError.
  QCoro::Task<void> close();

 private:
  struct Job {
    std::function<void(DatabaseSession&)> run;
    std::function<void(std::exception_ptr)> fail;
    bool opens = true;  // false for the closing job: closing never opens the file
    std::uint64_t order = 0;  // its place in the queue, from 1; set by submit
  };
  class Worker;
  struct Watchers;

  AppDatabase(QString name, std::optional<QString> key, AppLogger logger, Options options);

  // The job's place in the queue (0 when the database is closing): jobs
  // run one after another in that order.
  std::uint64_t submit(Job job);
  // Runs fn on the owner thread, unless the database is gone by then.
  void postToOwner(std::function<void()> fn);
  // `rerun` gets the queue place of the job whose commit wrote the tables.
  std::uint64_t addWatcher(std::vector<std::string> tables, std::function<void(std::uint64_t)> rerun);
  void removeWatcher(std::uint64_t id);
  void announceWrites(std::set<std::string> tables, std::uint64_t writer);  // owner thread

  template <class R>
  static Job outcomeJob(std::shared_ptr<database_detail::JobOutcome<R>> outcome,
                        std::function<R(DatabaseSession&)> fn);

  QString name_;
  std::optional<QString> key_;
  AppLogger logger_;
  Options options_;
  QObject* owner_ = nullptr;  // lives on the owner thread; target of postToOwner
  std::unique_ptr<Watchers> watchers_;
  std::unique_ptr<Worker> worker_;
};

// ---------------------------------------------------------------------------

template <class R>
AppDatabase::Job AppDatabase::outcomeJob(std::shared_ptr<database_detail::JobOutcome<R>> outcome,
                                         std::function<R(DatabaseSession&)> fn) {
  Job job;
  job.run = [outcome, fn = std::move(fn)](DatabaseSession& s) {
    if constexpr (std::is_void_v<R>) {
      fn(s);
      outcome->setValue({});
    } else {
      outcome->setValue(fn(s));
    }
  };
  job.fail = [outcome](std::exception_ptr e) { outcome->setError(std::move(e)); };
  return job;
}

template <class F>
auto AppDatabase::run(F fn) -> QCoro::Task<std::invoke_result_t<F&, DatabaseSession&>> {
  using R = std::invoke_result_t<F&, DatabaseSession&>;
  auto outcome = std::make_shared<database_detail::JobOutcome<R>>();
  submit(outcomeJob<R>(outcome, std::function<R(DatabaseSession&)>(std::move(fn))));
  // A named awaiter: GCC 12 destroys a braced temporary operand of co_await twice.
  typename database_detail::JobOutcome<R>::Awaiter awaiter{outcome};
  if constexpr (std::is_void_v<R>) {
    co_await awaiter;
  } else {
    co_return co_await awaiter;
  }
}

template <class F>
auto AppDatabase::runBlocking(F fn) -> std::invoke_result_t<F&, DatabaseSession&> {
  using R = std::invoke_result_t<F&, DatabaseSession&>;
  auto promise = std::make_shared<std::promise<R>>();
  std::future<R> future = promise->get_future();
  Job job;
  job.run = [promise, fn = std::move(fn)](DatabaseSession& s) mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn(s);
        promise->set_value();
      } else {
        promise->set_value(fn(s));
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  };
  job.fail = [promise](std::exception_ptr e) {
    try {
      promise->set_exception(std::move(e));
    } catch (const std::future_error&) {
    }
  };
  submit(std::move(job));
  return future.get();
}

template <class F>
auto AppDatabase::transaction(F fn, Durability durability) -> QCoro::Task<std::invoke_result_t<F&, DatabaseSession&>> {
  using R = std::invoke_result_t<F&, DatabaseSession&>;
  auto inTransaction = [fn = std::move(fn), durability](DatabaseSession& s) mutable -> R {
    return s.transaction(fn, durability);
  };
  if constexpr (std::is_void_v<R>) {
    co_await run(std::move(inTransaction));
  } else {
    co_return co_await run(std::move(inTransaction));
  }
}

template <class T>
Stream<T> AppDatabase::watch(std::vector<std::string> tables, std::function<T(DatabaseSession&)> query) {
  std::weak_ptr<AppDatabase> weak = weak_from_this();
  return Stream<T>::fromSubscribe([weak, tables = std::move(tables),
                                   query = std::move(query)](StreamSink<T> sink) -> std::function<void()> {
    auto db = weak.lock();
    if (!db) {
      sink.close();
      return {};
    }
    // One query at a time per subscription; a change during a run asks for
    // one more run after it.
    struct State {
      bool running = false;
      bool again = false;
      std::uint64_t queued = 0;  // the running query's place in the queue
    };
    auto state = std::make_shared<State>();
    auto rerun = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakRerun = rerun;
    *rerun = [weak, query, sink, state, weakRerun] {
      auto db = weak.lock();
      if (!db || !sink.isActive()) return;
      if (state->running) {
        state->again = true;
        return;
      }
      state->running = true;
      auto finished = [state, weakRerun] {
        state->running = false;
        if (std::exchange(state->again, false)) {
          if (auto r = weakRerun.lock()) (*r)();
        }
      };
      Job job;
      job.run = [weak, query, sink, finished](DatabaseSession& s) {
        auto value = std::make_shared<T>(query(s));
        if (auto db = weak.lock()) {
          db->postToOwner([sink, value, finished] {
            sink.add(*value);
            finished();
          });
        }
      };
      job.fail = [weak, sink, finished](std::exception_ptr e) {
        if (auto db = weak.lock()) {
          db->postToOwner([sink, e, finished] {
            sink.addError(e);
            finished();
          });
        }
      };
      state->queued = db->submit(std::move(job));
    };
    // A query queued behind the writing job reads what it wrote: running it
    // again would only give the same rows twice (every reader of a start's
    // first write, queued while it ran).
    const std::uint64_t id = db->addWatcher(tables, [rerun, state](std::uint64_t writer) {
      if (state->running && state->queued > writer) return;
      (*rerun)();
    });
    (*rerun)();
    return [weak, id, rerun] {
      if (auto db = weak.lock()) db->removeWatcher(id);
    };
  });
}

}  // namespace cindral::db
