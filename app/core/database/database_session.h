#pragma once
// DatabaseSession: the database as the worker sees it while it runs one job.
// Every closure handed to AppDatabase::run or ::transaction gets the session
// and works on it synchronously; data-access code called from such a closure
// takes the same session and so joins the caller's transaction.
//
// Writes name the tables they write; after the outermost transaction commits
// (or, outside a transaction, after the job), the watchers of those tables
// re-run their queries, once per commit.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/database/sqlite_connection.h"
#include "core/database/table.h"

namespace cindral::db {

// When a commit is on the disk. `synced`: before the commit returns (a power
// cut after it loses nothing). `deferred`, for rows derived from others and
// rebuilt from them when missing: the commit is in the write-ahead log at
// once, so a killed process loses nothing, and on the disk with the next
// synced commit or checkpoint; a power cut before that may undo the whole
// commit, never a part of it, and never a synced commit made after it. A
// file without the log syncs every commit.
enum class Durability { synced, deferred };

// The page cache of a bulk transaction, in KiB, taken only while it runs.
// With the default 2 MB an import of 50,000 rows wrote its pages out and
// read them back before its commit (540 MB written, 380 MB read; 420 and
// 260 MB with 32 MB). A spilled page is written and read back again,
// through the cipher on an encrypted file. `import` is for the import's
// writes: 128 MB spills far less (bench_import BM_ImportCommit, 50,000 rows
// into 200,000, load ~16: read 215 -> 122 MB, encrypted 5.9 s -> 4.7 s,
// peak 486 -> 572 MB; 256 MB gained nothing more). The projection's full
// write keeps 32 MB: with 128 it raised a cold start's peak at 200k by
// ~85 MB (bench_window BM_Window/200k/cold/offline: 1038 against 952 MB).
enum class BulkCache : std::int64_t { standard = 32768, import = 131072 };

class DatabaseSession {
 public:
  explicit DatabaseSession(SqliteConnection& connection) : db_(connection) {}
  DatabaseSession(const DatabaseSession&) = delete;
  DatabaseSession& operator=(const DatabaseSession&) = delete;

  SqliteConnection& connection() noexcept { return db_; }

  // A custom statement; `writes` names the tables it changes.
  int execute(std::string_view sql, std::span<const SqlValue> args = {},
              std::initializer_list<std::string_view> writes = {});
  int execute(const SqlStatement& statement, std::initializer_list<std::string_view> writes = {});
  void query(std::string_view sql, std::span<const SqlValue> args,
             const std::function<void(const SqliteStatement&)>& onRow);
  std::optional<SqlValue> queryValue(std::string_view sql, std::span<const SqlValue> args = {});

  // Rows of a table: "SELECT * FROM <table> <tail>", each mapped by the table.
  template <class TableT>
  std::vector<typename TableT::Row> select(const TableT& table, std::string_view tail = {},
                                           std::span<const SqlValue> args = {}) {
    std::vector<typename TableT::Row> rows;
    std::string sql = "SELECT * FROM " + quoteIdentifier(table.sqlName());
    if (!tail.empty()) {
      sql += ' ';
      sql += tail;
    }
    auto stmt = db_.prepare(sql);
    stmt->bindAll(args);
    std::optional<ColumnPlan> plan;
    while (stmt->step()) {
      if (!plan) plan.emplace(table.plan(*stmt));
      rows.push_back(table.map(*stmt, *plan));
    }
    return rows;
  }

  // Typed writes: validated first (InvalidDataError), the table marked written.
  template <class TableT, class Insertable>
  int insert(const TableT& table, const Insertable& values, InsertMode mode = InsertMode::Insert) {
    return write(table.sqlName(), table.insertStatement(values, mode));
  }
  template <class TableT, class Insertable>
  int insertOrUpdate(const TableT& table, const Insertable& values) {
    return write(table.sqlName(), table.insertOrUpdateStatement(values));
  }
  // 0 without running anything when the companion carries no value.
  template <class TableT>
  int update(const TableT& table, const typename TableT::Companion& values, std::string_view where,
             std::vector<SqlValue> whereArgs = {}) {
    auto stmt = table.updateStatement(values, where, std::move(whereArgs));
    return stmt ? write(table.sqlName(), *stmt) : 0;
  }
  template <class TableT>
  int remove(const TableT& table, std::string_view where, std::vector<SqlValue> whereArgs = {}) {
    return write(table.sqlName(), table.deleteStatement(where, std::move(whereArgs)));
  }

  // Runs fn inside a transaction: the outermost one is BEGIN/COMMIT, nested
  // ones are savepoints. An exception rolls back what fn did and propagates.
  // A deferred one nested in another commits with the outer one.
  template <class F>
  auto transaction(F&& fn, Durability durability = Durability::synced) -> std::invoke_result_t<F&, DatabaseSession&> {
    SyncScope sync(*this, durability);
    begin();
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F&, DatabaseSession&>>) {
        fn(*this);
        commit();
      } else {
        auto result = fn(*this);
        commit();
        return result;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }
  bool inTransaction() const noexcept { return depth_ > 0; }

  // A transaction that writes many new pages (an import). Under the
  // write-ahead log every page is written twice, into the log and from
  // there into the file; for this one the file runs under the rollback
  // journal, so new pages go into the file once and only the pages it
  // changes are journaled; a larger page cache keeps them from being
  // written out and read back before the commit. Synced like any; nested,
  // it joins the outer one.
  template <class F>
  auto bulkTransaction(F&& fn, BulkCache cache = BulkCache::standard) -> std::invoke_result_t<F&, DatabaseSession&> {
    BulkScope bulk(*this, cache);
    return transaction(fn);
  }

  // Inside a transaction under the rollback journal that will stay open a
  // while (a write held for a verdict): writes the changed pages into the
  // file and syncs it now, so that the commit has little left to sync. The
  // journal, synced before any page it guards was overwritten, still undoes
  // all of it after a crash; commit and rollback work as ever. Does
  // nothing elsewhere (bench_import: the commit's sync 0.6 -> ~0.1 s).
  void syncWrittenPages();

  // Whether the file keeps a write-ahead log (set by the database's worker
  // when it opens the file).
  bool writeAheadLog() const noexcept { return writeAheadLog_; }
  void setWriteAheadLog(bool on) noexcept { writeAheadLog_ = on; }
  // Copies every commit of the write-ahead log into the file and empties the
  // log, so that the file alone holds everything committed; outside a
  // transaction only. False when another connection kept it from ending;
  // true without a log.
  bool checkpoint();

  // Records a write that went around the helpers above.
  void markWritten(std::string_view table);

  // Tables written and committed since the last call (the worker's end of a job).
  std::set<std::string> takeCommittedWrites();

 private:
  int write(std::string_view table, const SqlStatement& statement);
  void begin();
  void commit();
  void rollback() noexcept;

  // Lowers the sync of an outermost deferred transaction for its commit.
  class SyncScope {
   public:
    SyncScope(DatabaseSession& s, Durability d);
    ~SyncScope();
    SyncScope(const SyncScope&) = delete;
    SyncScope& operator=(const SyncScope&) = delete;

   private:
    DatabaseSession* lowered_ = nullptr;
  };

  // Takes the file out of the log for an outermost bulk transaction and
  // gives it a larger page cache.
  class BulkScope {
   public:
    BulkScope(DatabaseSession& s, BulkCache cache);
    ~BulkScope();
    BulkScope(const BulkScope&) = delete;
    BulkScope& operator=(const BulkScope&) = delete;

   private:
    DatabaseSession* session_ = nullptr;
    std::int64_t cacheBefore_ = -2000;
    bool leftLog_ = false;
  };

  SqliteConnection& db_;
  bool writeAheadLog_ = false;
  int depth_ = 0;
  std::set<std::string> pending_;    // written inside the open transaction
  std::set<std::string> committed_;  // written and committed, not yet announced
};

}  // namespace cindral::db
