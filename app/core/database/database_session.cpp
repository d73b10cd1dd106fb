#include "core/database/database_session.h"

#include <sqlcipher/sqlite3.h>

#include <stdexcept>

namespace cindral::db {

int DatabaseSession::execute(std::string_view sql, std::span<const SqlValue> args,
                             std::initializer_list<std::string_view> writes) {
  const int changed = db_.execute(sql, args);
  for (auto t : writes) markWritten(t);
  return changed;
}

int DatabaseSession::execute(const SqlStatement& statement, std::initializer_list<std::string_view> writes) {
  return execute(statement.sql, statement.args, writes);
}

void DatabaseSession::query(std::string_view sql, std::span<const SqlValue> args,
                            const std::function<void(const SqliteStatement&)>& onRow) {
  db_.query(sql, args, onRow);
}

std::optional<SqlValue> DatabaseSession::queryValue(std::string_view sql, std::span<const SqlValue> args) {
  return db_.queryValue(sql, args);
}

int DatabaseSession::write(std::string_view table, const SqlStatement& statement) {
  const int changed = db_.execute(statement);
  markWritten(table);
  return changed;
}

void DatabaseSession::markWritten(std::string_view table) {
  if (depth_ > 0) {
    pending_.emplace(table);
  } else {
    committed_.emplace(table);  // autocommit: already durable
  }
}

// SQLite takes a new sync level only outside a transaction; it holds for
// the commits after it, so the synced level comes back before the next job.
DatabaseSession::SyncScope::SyncScope(DatabaseSession& s, Durability d) {
  if (d != Durability::deferred || !s.writeAheadLog_ || s.depth_ > 0) return;
  s.db_.exec("PRAGMA synchronous = NORMAL");
  lowered_ = &s;
}

DatabaseSession::SyncScope::~SyncScope() {
  if (!lowered_) return;
  try {
    lowered_->db_.exec("PRAGMA synchronous = FULL");
  } catch (...) {
    // Only inside a transaction does SQLite refuse it, and this runs after
    // the outermost one ended.
  }
}

namespace {

bool journalModeIs(SqliteConnection& c, const char* set, std::string_view expected) {
  const std::optional<SqlValue> mode = c.queryValue(std::string("PRAGMA journal_mode = ") + set);
  return mode && std::holds_alternative<std::string>(*mode) && std::get<std::string>(*mode) == expected;
}

// The page cache of a bulk transaction, in KiB (negative, as PRAGMA
// cache_size takes it). With the default 2 MB an import of 50,000 rows
// wrote its pages out and read them back before its commit: 540 MB written
// and 380 MB read against 420 MB and 260 MB with 32 MB. A page spilled
// before the commit is written and read back again, through the cipher on
// an encrypted file, and a spill under the rollback journal may sync the
// journal first; 128 MB spills far less (bench_import BM_ImportCommit,
// 50,000 rows into 200,000, at load ~16: read 215 -> 122 MB, encrypted
// 5.9 s (5.4-7.0) -> 4.7 s (4.4-4.9), peak 486 -> 572 MB); 256 MB gained
// nothing more. Taken only while the bulk transaction runs.
constexpr std::int64_t kBulkCacheKib = -131072;

}  // namespace

// Leaving the log copies it into the file first; a file that cannot leave
// it (another connection has it open) writes through the log as always.
DatabaseSession::BulkScope::BulkScope(DatabaseSession& s) {
  if (s.depth_ > 0) return;
  // Raised only: a caller may have set a larger one already.
  const std::optional<SqlValue> cache = s.db_.queryValue("PRAGMA cache_size");
  if (cache && std::holds_alternative<std::int64_t>(*cache)) cacheBefore_ = std::get<std::int64_t>(*cache);
  std::int64_t pageSize = 4096;
  if (const auto page = s.db_.queryValue("PRAGMA page_size"); page && std::holds_alternative<std::int64_t>(*page)) {
    pageSize = std::get<std::int64_t>(*page);
  }
  const std::int64_t bytesBefore = cacheBefore_ < 0 ? -cacheBefore_ * 1024 : cacheBefore_ * pageSize;
  if (bytesBefore < -kBulkCacheKib * 1024) s.db_.exec("PRAGMA cache_size = " + std::to_string(kBulkCacheKib));
  session_ = &s;
  if (!s.writeAheadLog_) return;
  try {
    if (!journalModeIs(s.db_, "DELETE", "delete")) return;
  } catch (const SqliteError&) {
    return;
  }
  s.writeAheadLog_ = false;
  leftLog_ = true;
}

DatabaseSession::BulkScope::~BulkScope() {
  if (!session_) return;
  try {
    session_->db_.exec("PRAGMA cache_size = " + std::to_string(cacheBefore_));
  } catch (...) {
  }
  if (!leftLog_) return;
  try {
    session_->writeAheadLog_ = journalModeIs(session_->db_, "WAL", "wal");
  } catch (...) {
    // Stays under the rollback journal, which the session now knows.
  }
}

void DatabaseSession::syncWrittenPages() {
  if (depth_ == 0 || writeAheadLog_) return;
  sqlite3* handle = db_.handle();
  // Busy or failed: the commit writes and syncs everything as always.
  if (sqlite3_db_cacheflush(handle) != SQLITE_OK) return;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods) {
    return;
  }
  (void)file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
}

bool DatabaseSession::checkpoint() {
  if (!writeAheadLog_) return true;
  if (depth_ > 0) throw std::logic_error("checkpoint inside a transaction");
  // Its first column is 1 when another connection kept it from finishing.
  const std::optional<SqlValue> busy = db_.queryValue("PRAGMA wal_checkpoint(TRUNCATE)");
  return busy && std::holds_alternative<std::int64_t>(*busy) && std::get<std::int64_t>(*busy) == 0;
}

std::set<std::string> DatabaseSession::takeCommittedWrites() { return std::exchange(committed_, {}); }

void DatabaseSession::begin() {
  if (depth_ == 0) {
    db_.exec("BEGIN");
  } else {
    db_.exec("SAVEPOINT session_" + std::to_string(depth_));
  }
  ++depth_;
}

void DatabaseSession::commit() {
  --depth_;
  if (depth_ == 0) {
    try {
      db_.exec("COMMIT");
    } catch (...) {
      ++depth_;  // still open; rollback() closes it
      throw;
    }
    committed_.merge(pending_);
    pending_.clear();
  } else {
    try {
      db_.exec("RELEASE session_" + std::to_string(depth_));
    } catch (...) {
      ++depth_;
      throw;
    }
  }
}

void DatabaseSession::rollback() noexcept {
  if (depth_ <= 0) return;
  --depth_;
  try {
    if (depth_ == 0) {
      if (db_.inTransaction()) db_.exec("ROLLBACK");
      pending_.clear();
    } else {
      // The outer transaction goes on; its watchers may re-run once for nothing.
      db_.exec("ROLLBACK TO session_" + std::to_string(depth_) + "; RELEASE session_" + std::to_string(depth_));
    }
  } catch (...) {
  }
}

}  // namespace cindral::db
