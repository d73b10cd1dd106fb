#include "core/database/database_session.h"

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
