#pragma once
// A thin synchronous wrapper over the SQLCipher C API: one connection, its
// prepared statements (with a cache), results by column name and index, the
// schema version, and errors that carry SQLite's extended result code.
//
// A connection belongs to one thread at a time; nothing here locks. The
// background worker of the database object owns its connection.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/database/row_source.h"
#include "core/database/sql_value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace cindral::db {

// Any failure reported by SQLite. `code()` is the primary result code
// (SQLITE_CONSTRAINT is 19, SQLITE_NOTADB 26), `extendedCode()` the extended
// one (SQLITE_CONSTRAINT_FOREIGNKEY is 787, ..._UNIQUE 2067, ..._CHECK 275).
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int extendedCode, const std::string& message, std::string sql = {});

  int code() const noexcept { return extendedCode_ & 0xff; }
  int extendedCode() const noexcept { return extendedCode_; }
  // SQLite's own message, without the statement.
  const std::string& sqliteMessage() const noexcept { return sqliteMessage_; }
  const std::string& sql() const noexcept { return sql_; }
  bool isConstraint() const noexcept { return code() == 19; }

 private:
  int extendedCode_;
  std::string sqliteMessage_;
  std::string sql_;
};

class SqliteStatement final : public RowSource {
 public:
  SqliteStatement(sqlite3_stmt* stmt, sqlite3* db);
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Parameters are numbered from 1.
  void bind(int index, const SqlValue& value);
  void bindAll(std::span<const SqlValue> values);
  // Steps once; true while a row is available.
  bool step();
  // Steps to the end; for statements that return no rows.
  void run();
  void reset() noexcept;
  void clearBindings() noexcept;

  int columnCount() const noexcept;
  std::string_view columnName(int index) const;
  int columnIndex(std::string_view name) const override;
  SqlValueView valueAt(int index) const override;
  SqlValue value(int index) const;
  SqlValue value(std::string_view name) const;  // throws when the column is absent

  std::string_view sql() const noexcept;
  sqlite3_stmt* handle() const noexcept { return stmt_; }

 private:
  void fail(int rc) const;

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  mutable std::unique_ptr<std::unordered_map<std::string, int>> names_;  // built on first lookup
};

class SqliteConnection;

// A statement borrowed from the connection's cache. Returning it (on
// destruction) resets it and clears its bindings. A statement already lent
// out is not lent twice: the second borrower gets a fresh one.
class CachedStatement {
 public:
  CachedStatement(CachedStatement&& other) noexcept;
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  ~CachedStatement();

  SqliteStatement& operator*() const noexcept { return *stmt_; }
  SqliteStatement* operator->() const noexcept { return stmt_; }

 private:
  friend class SqliteConnection;
  CachedStatement(SqliteStatement* stmt, bool* inUse, std::unique_ptr<SqliteStatement> owned);
  SqliteStatement* stmt_;
  bool* inUse_;
  std::unique_ptr<SqliteStatement> owned_;
};

class SqliteConnection {
 public:
  struct Options {
    // Raw key: 64 hexadecimal digits, applied as PRAGMA key = "x'...'" right
    // after opening. Nothing else is accepted.
    std::optional<std::string> hexKey;
    bool readOnly = false;
    bool create = true;  // create the file when missing (ignored when read-only)
    std::size_t statementCacheSize = 256;
    // See setStatementObserver; set here it also sees the key statement.
    std::function<void(std::string_view sql)> statementObserver;
  };

  // Opens a file path, or ":memory:". A failure while keying closes the file
  // before the error is passed on.
  static SqliteConnection open(const std::string& path, const Options& options);
  static SqliteConnection open(const std::string& path) { return open(path, Options{}); }

  SqliteConnection(SqliteConnection&& other) noexcept;
  SqliteConnection& operator=(SqliteConnection&& other) noexcept;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection();

  bool isOpen() const noexcept { return db_ != nullptr; }
  void close();

  // Runs a script of one or more statements without parameters.
  void exec(std::string_view script);
  // One statement with bound values; returns the number of changed rows.
  int execute(std::string_view sql, std::span<const SqlValue> args = {});
  int execute(const SqlStatement& statement) { return execute(statement.sql, statement.args); }

  // Calls onRow once per result row.
  void query(std::string_view sql, std::span<const SqlValue> args,
             const std::function<void(const SqliteStatement&)>& onRow);
  // The first column of the first row, or nothing when there is no row.
  std::optional<SqlValue> queryValue(std::string_view sql, std::span<const SqlValue> args = {});

  CachedStatement prepare(std::string_view sql);
  SqliteStatement prepareUncached(std::string_view sql);

  int userVersion();
  void setUserVersion(int version);

  std::int64_t lastInsertRowid() const noexcept;
  int changes() const noexcept;
  bool inTransaction() const noexcept;  // false in autocommit mode

  // Sees every statement this wrapper runs, before it runs; for tests and
  // diagnostics. The key statement is shown with the key replaced.
  using StatementObserver = std::function<void(std::string_view sql)>;
  void setStatementObserver(StatementObserver observer) { observer_ = std::move(observer); }

  sqlite3* handle() const noexcept { return db_; }
  std::size_t cachedStatementCount() const noexcept { return cache_.size(); }
  void clearStatementCache();

 private:
  SqliteConnection(sqlite3* db, std::size_t cacheSize);
  void observe(std::string_view sql) const;
  [[noreturn]] void fail(int rc, std::string_view sql) const;

  struct CacheEntry {
    std::unique_ptr<SqliteStatement> stmt;
    bool inUse = false;
    std::list<std::string>::iterator lru;
  };

  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

  sqlite3* db_ = nullptr;
  std::size_t cacheSize_ = 256;
  std::unordered_map<std::string, CacheEntry, StringHash, std::equal_to<>> cache_;
  std::list<std::string> lru_;  // most recently used first
  StatementObserver observer_;
};

// True for exactly 64 hexadecimal digits.
bool isRawHexKey(std::string_view key) noexcept;

}  // namespace cindral::db
