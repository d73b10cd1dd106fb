#include "core/database/app_database.h"

#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QObject>
#include <QStandardPaths>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/config/private_files.h"
#include "core/database/schema.h"
#include "core/database/schema_migration.h"
#include "core/database/tables.h"

namespace cindral::db {

namespace {

// SQLite's temporary files go to the system's temporary folder; set once,
// before the first file of the process is opened.
void setTemporaryDirectoryOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    const QByteArray dir = QDir::toNativeSeparators(QDir::tempPath()).toUtf8();
    sqlite3_temp_directory = sqlite3_mprintf("%s", dir.constData());
  });
}

// The write-ahead log: a commit appends its pages to one file and syncs it
// once, where the rollback journal syncs the journal twice, the file and
// the folder (13-24 ms a commit here, most of a small edit's time). A
// killed process loses nothing either way: the log is replayed at the next
// open. Left in its mode when the file cannot change it (another connection
// has it open). Measured by bench_projection and bench_import.
bool useWriteAheadLog(SqliteConnection& c) {
  bool wal = false;
  try {
    const std::optional<SqlValue> mode = c.queryValue("PRAGMA journal_mode = WAL");
    wal = mode && std::holds_alternative<std::string>(*mode) && std::get<std::string>(*mode) == "wal";
  } catch (const SqliteError&) {
  }
  // Every commit synced unless its transaction says otherwise.
  c.exec("PRAGMA synchronous = FULL");
  // After a large write (an import) the emptied log shrinks back to this.
  if (wal) c.exec("PRAGMA journal_size_limit = 67108864");
  return wal;
}

// Pages in the log from which the worker copies them into the file once it
// has nothing else to do, and from which it does so even while jobs wait.
// A checkpoint syncs the log and the file; between jobs it keeps that out
// of the commits that fill the log.
constexpr int kCheckpointPages = 1000;
constexpr int kForcedCheckpointPages = 16000;

QString documentsFolder(const QString& configured) {
  if (!configured.isEmpty()) return configured;
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

}  // namespace

namespace database_detail {

void resumeOnThread(QObject* target, std::coroutine_handle<> handle) {
  QMetaObject::invokeMethod(target, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

QObject* resumeTargetOfThisThread() {
  thread_local QObject target;
  return &target;
}

}  // namespace database_detail

// ---------------------------------------------------------------------------
// Watchers (owner thread only)

struct AppDatabase::Watchers {
  struct Entry {
    std::vector<std::string> tables;
    std::function<void(std::uint64_t)> rerun;
  };
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, Entry> entries;
  StreamController<std::set<std::string>> updates;
};

// ---------------------------------------------------------------------------
// Worker: one thread, one connection, jobs in order.

class AppDatabase::Worker {
 public:
  explicit Worker(AppDatabase& db) : db_(db), thread_([this] { loop(); }) {}

  ~Worker() { stopAndJoin(); }

  std::uint64_t submit(Job job) {
    {
      std::lock_guard lock(mutex_);
      if (!stopping_) {
        job.order = ++submitted_;
        const std::uint64_t order = job.order;
        jobs_.push_back(std::move(job));
        cv_.notify_one();
        return order;
      }
    }
    job.fail(std::make_exception_ptr(DatabaseClosedError()));
    return 0;
  }

  // Queued jobs still run; the connection closes after them. False when the
  // worker was already closing.
  bool requestClose(Job last) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    last.order = ++submitted_;
    jobs_.push_back(std::move(last));
    stopping_ = true;
    cv_.notify_one();
    return true;
  }

  bool closing() const {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void stopAndJoin() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      cv_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void loop() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      runJob(job);
      checkpointWhenDue();
    }
    session_.reset();
    connection_.reset();
  }

  void runJob(Job& job) {
    if (!job.opens) {
      // The closing job: the file is closed (its log copied into it and
      // removed) before the caller hears of it, so that what it does with
      // the file next finds it whole and alone.
      if (closing()) {
        session_.reset();
        connection_.reset();
      }
      job.run(*placeholderSession());
      return;
    }
    if (!openError_ && !session_) openOnce();
    if (openError_) {
      job.fail(openError_);
      return;
    }
    try {
      job.run(*session_);
    } catch (...) {
      job.fail(std::current_exception());
    }
    auto writes = session_->takeCommittedWrites();
    if (!writes.empty()) {
      db_.postToOwner([weak = db_.weak_from_this(), writes = std::move(writes), order = job.order]() mutable {
        if (auto db = weak.lock()) db->announceWrites(std::move(writes), order);
      });
    }
  }

  void checkpointWhenDue() {
    if (!connection_ || logPages_ < kCheckpointPages || connection_->inTransaction()) return;
    if (logPages_ < kForcedCheckpointPages) {
      std::lock_guard lock(mutex_);
      if (!jobs_.empty()) return;
    }
    int logged = 0;
    int copied = 0;
    const int rc =
        sqlite3_wal_checkpoint_v2(connection_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
    // Another connection reading keeps the rest in the log: tried again
    // after a later commit.
    if (rc == SQLITE_OK && copied >= logged) logPages_ = 0;
  }

  // Called by SQLite after each commit with the pages the log holds.
  static int afterCommit(void* worker, sqlite3*, const char*, int pages) {
    static_cast<Worker*>(worker)->logPages_ = pages;
    return SQLITE_OK;
  }

  void openOnce() {
    try {
      setTemporaryDirectoryOnce();
      const QString folder = documentsFolder(db_.options_.documentsDirectory);
      (void)createPrivateDirectories(folder);
      SqliteConnection::Options options;
      if (db_.key_) options.hexKey = db_.key_->toStdString();
      options.statementObserver = db_.options_.statementObserver;
      auto connection = std::make_unique<SqliteConnection>(
          SqliteConnection::open(db_.filePath().toStdString(), options));
      if (db_.key_) {
        // Decrypted temporary tables stay in memory.
        connection->exec("PRAGMA temp_store = MEMORY");
      }
      SchemaMigrator(*connection, db_.logger_).openDatabase();
      const bool wal = useWriteAheadLog(*connection);
      // The hook takes the place of SQLite's checkpoint inside the commit
      // that fills the log (see checkpointWhenDue).
      if (wal) sqlite3_wal_hook(connection->handle(), &Worker::afterCommit, this);
      connection_ = std::move(connection);
      session_ = std::make_unique<DatabaseSession>(*connection_);
      session_->setWriteAheadLog(wal);
    } catch (...) {
      // The file is closed (the unique_ptr went out of scope); every later
      // statement gets the same error.
      openError_ = std::current_exception();
    }
  }

  // The closing job needs no connection; give it an inert session.
  DatabaseSession* placeholderSession() {
    if (session_) return session_.get();
    if (!idle_) {
      idleConnection_ = std::make_unique<SqliteConnection>(SqliteConnection::open(":memory:"));
      idle_ = std::make_unique<DatabaseSession>(*idleConnection_);
    }
    return idle_.get();
  }

  AppDatabase& db_;
  std::unique_ptr<SqliteConnection> idleConnection_;
  std::unique_ptr<DatabaseSession> idle_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::uint64_t submitted_ = 0;  // under mutex_
  std::unique_ptr<SqliteConnection> connection_;
  std::unique_ptr<DatabaseSession> session_;
  std::exception_ptr openError_;
  int logPages_ = 0;  // worker thread only
  std::thread thread_;  // last: starts after everything above exists
};

// ---------------------------------------------------------------------------

std::shared_ptr<AppDatabase> AppDatabase::create(QString name, std::optional<QString> key, AppLogger logger,
                                                 Options options) {
  return std::shared_ptr<AppDatabase>(
      new AppDatabase(std::move(name), std::move(key), std::move(logger), std::move(options)));
}

AppDatabase::AppDatabase(QString name, std::optional<QString> key, AppLogger logger, Options options)
    : name_(std::move(name)),
      key_(std::move(key)),
      logger_(std::move(logger)),
      options_(std::move(options)),
      owner_(new QObject()),
      watchers_(std::make_unique<Watchers>()) {
  worker_ = std::make_unique<Worker>(*this);
  logger_.info(QStringLiteral("数据库连接已创建 | 类型=本地 SQLite | schema 版本=%1").arg(schemaVersion));
}

AppDatabase::~AppDatabase() {
  worker_->stopAndJoin();
  worker_.reset();
  delete owner_;  // drops anything still posted to it
}

QString AppDatabase::filePath() const { return documentsFolder(options_.documentsDirectory) + "/" + name_ + ".sqlite"; }

bool AppDatabase::isClosed() const noexcept { return worker_->closing(); }

std::uint64_t AppDatabase::submit(Job job) { return worker_->submit(std::move(job)); }

void AppDatabase::postToOwner(std::function<void()> fn) {
  QMetaObject::invokeMethod(owner_, std::move(fn), Qt::QueuedConnection);
}

std::uint64_t AppDatabase::addWatcher(std::vector<std::string> tables, std::function<void(std::uint64_t)> rerun) {
  const std::uint64_t id = watchers_->nextId++;
  watchers_->entries.emplace(id, Watchers::Entry{std::move(tables), std::move(rerun)});
  return id;
}

void AppDatabase::removeWatcher(std::uint64_t id) { watchers_->entries.erase(id); }

void AppDatabase::announceWrites(std::set<std::string> tables, std::uint64_t writer) {
  std::vector<std::function<void(std::uint64_t)>> due;
  for (const auto& [id, entry] : watchers_->entries) {
    for (const auto& t : entry.tables) {
      if (tables.contains(t)) {
        due.push_back(entry.rerun);
        break;
      }
    }
  }
  for (auto& rerun : due) rerun(writer);
  watchers_->updates.add(tables);
}

Stream<std::set<std::string>> AppDatabase::tableUpdates() const { return watchers_->updates.stream(); }

QCoro::Task<void> AppDatabase::close() {
  auto outcome = std::make_shared<database_detail::JobOutcome<void>>();
  Job last;
  last.run = [outcome](DatabaseSession&) { outcome->setValue({}); };
  last.fail = [outcome](std::exception_ptr) { outcome->setValue({}); };
  last.opens = false;
  if (!worker_->requestClose(std::move(last))) outcome->setValue({});
  database_detail::JobOutcome<void>::Awaiter awaiter{outcome};  // named: see run()
  co_await awaiter;
}

std::vector<AppDatabase::SchemaEntity> AppDatabase::allSchemaEntities() {
  std::vector<SchemaEntity> out;
  for (const TableDef* t : schema::tables()) out.push_back({t, nullptr});
  for (const IndexDef* i : schema::indexes()) out.push_back({nullptr, i});
  return out;
}

#define CINDRAL_DB_DEFINE_TABLE(Type, member) \
  Type AppDatabase::member() const { return Type(); }
CINDRAL_DB_TABLES(CINDRAL_DB_DEFINE_TABLE)
#undef CINDRAL_DB_DEFINE_TABLE

#define CINDRAL_DB_DEFINE_INDEX(member, name) \
  const IndexDef& AppDatabase::member() const { return *schema::findIndex(name); }
CINDRAL_DB_INDEXES(CINDRAL_DB_DEFINE_INDEX)
#undef CINDRAL_DB_DEFINE_INDEX

}  // namespace cindral::db
