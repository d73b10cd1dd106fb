#include "core/database/database_session.h"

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
