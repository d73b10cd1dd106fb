/*
 * Wraps an SQLCipher connection, its prepared statements and their values, and turns SQLite result
 * codes into SqliteError exceptions. Opening yields a connection that has already been given its
 * key; after that, scripts run statement by statement through exec, while single statements with
 * bound values come from a cache of compiled statements. The cache lends a statement out through a
 * handle whose destruction resets it and marks it free again, so handles must be gone before the
 * connection closes. Cells can be read as views into SQLite's memory or as owned copies.
 */
#include "core/database/sqlite_connection.h"

#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstring>

#include "core/config/private_files.h"
#include "core/database/schema_model.h"

namespace cindral::db {

namespace {

// For example "no such table: t (code 1) in: SELECT * FROM t"; without SQL the last part is left
// out.
std::string composeMessage(int extendedCode, const std::string& message, const std::string& sql) {
  std::string out = message;
  out += " (code ";
  out += std::to_string(extendedCode);
  out += ")";
  if (!sql.empty()) {
    out += " in: ";
    out += sql;
  }
  return out;
}

// Compares bytes as unsigned, since the bytes of non-ASCII UTF-8 characters would be negative in a
// signed char and be cut off as blanks.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// The base class is initialised first, so the full message is composed before sql is moved into
// its member.
SqliteError::SqliteError(int extendedCode, const std::string& message, std::string sql)
    : std::runtime_error(composeMessage(extendedCode, message, sql)),
      extendedCode_(extendedCode),
      sqliteMessage_(message),
      sql_(std::move(sql)) {}

// 64 digits spell a key of 32 bytes. As nothing but hex digits passes, the key cannot end the
// quoted text that open() puts it into.
bool isRawHexKey(std::string_view key) noexcept {
  if (key.size() != 64) return false;
  for (char c : key) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// SqliteStatement

SqliteStatement::SqliteStatement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}

// The source gives up its statement, so that just one of the two objects finalizes it. The
// database pointer is merely borrowed and may stay in both.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : stmt_(other.stmt_), db_(other.db_), names_(std::move(other.names_)) {
  other.stmt_ = nullptr;
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    db_ = other.db_;
    names_ = std::move(other.names_);
    other.stmt_ = nullptr;
  }
  return *this;
}

SqliteStatement::~SqliteStatement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// Reads the connection's most recent error, so call it before any other SQLite call on that
// connection. The SQL it adds has placeholders, not the bound values.
void SqliteStatement::fail(int rc) const {
  const int ext = db_ ? sqlite3_extended_errcode(db_) : rc;
  const char* msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  throw SqliteError(ext != 0 ? ext : rc, msg ? msg : "unknown error", std::string(sql()));
}

// Parameters count from 1, and the cases follow the order of the alternatives in SqlValue.
// SQLITE_TRANSIENT makes SQLite copy text and bytes, so the value may be gone before the statement
// is stepped.
void SqliteStatement::bind(int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  switch (value.index()) {
    case 0: rc = sqlite3_bind_null(stmt_, index); break;
    case 1: rc = sqlite3_bind_int64(stmt_, index, std::get<std::int64_t>(value)); break;
    case 2: rc = sqlite3_bind_double(stmt_, index, std::get<double>(value)); break;
    case 3: {
      const auto& s = std::get<std::string>(value);
      rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case 4: {
      const auto& b = std::get<SqlBlob>(value).bytes;
      rc = sqlite3_bind_blob64(stmt_, index, b.data(), b.size(), SQLITE_TRANSIENT);
      break;
    }
  }
  if (rc != SQLITE_OK) fail(rc);
}

// Demands an exact count because SQLite treats an unbound parameter as NULL without an error. A
// repeated ?1 counts once, and values[0] goes to parameter 1.
void SqliteStatement::bindAll(std::span<const SqlValue> values) {
  const int expected = sqlite3_bind_parameter_count(stmt_);
  if (static_cast<int>(values.size()) != expected) {
    throw SqliteError(SQLITE_RANGE,
                      "statement takes " + std::to_string(expected) + " values, given " +
                          std::to_string(values.size()),
                      std::string(sql()));
  }
  for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i) + 1, values[i]);
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Keep the error of the step itself; reset would report it again.
  const int ext = sqlite3_extended_errcode(db_);
  // Copied into a string at once, as the reset below may overwrite the text that SQLite returned.
  const std::string msg = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  throw SqliteError(ext != 0 ? ext : rc, msg, std::string(sql()));
}

void SqliteStatement::run() {
  while (step()) {
  }
}

// Bindings survive a reset, which is why clearBindings exists beside it. The result code is
// ignored: it repeats the failure that step() has already thrown.
void SqliteStatement::reset() noexcept {
  if (stmt_) sqlite3_reset(stmt_);
}

void SqliteStatement::clearBindings() noexcept {
  if (stmt_) sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::columnCount() const noexcept { return sqlite3_column_count(stmt_); }

std::string_view SqliteStatement::columnName(int index) const {
  const char* n = sqlite3_column_name(stmt_, index);
  return n ? std::string_view(n) : std::string_view();
}

// Builds the name map on the first lookup and keeps it for later rows, so reading by name costs
// one pass over the columns. With two columns named id at 0 and 2, the answer is 0.
int SqliteStatement::columnIndex(std::string_view name) const {
  if (!names_) {
    names_ = std::make_unique<std::unordered_map<std::string, int>>();
    const int n = columnCount();
    for (int i = 0; i < n; ++i) names_->emplace(std::string(columnName(i)), i);  // first one wins
  }
  const auto it = names_->find(std::string(name));
  return it == names_->end() ? -1 : it->second;
}

// Text and blob cells come back as views into SQLite's memory, valid until the statement is
// stepped, reset or finalized. Use value() for a copy that lasts longer.
SqlValueView SqliteStatement::valueAt(int index) const {
  SqlValueView v;
  // Through the cell's value: each sqlite3_column_* call looks the cell up
  // again, and a row of millions is read a cell at a time.
  sqlite3_value* cell = sqlite3_column_value(stmt_, index);
  switch (sqlite3_value_type(cell)) {
    case SQLITE_INTEGER:
      v.type = SqlType::Integer;
      v.integer = sqlite3_value_int64(cell);
      break;
    case SQLITE_FLOAT:
      v.type = SqlType::Real;
      v.real = sqlite3_value_double(cell);
      break;
    case SQLITE_TEXT: {
      v.type = SqlType::Text;
      const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(cell));
      // The text pointer is fetched before the length, because fetching it may convert the cell
      // and change its size. Taking the byte count also keeps text with embedded zero bytes whole.
      v.text = std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(cell)));
      break;
    }
    case SQLITE_BLOB: {
      v.type = SqlType::Blob;
      const auto* p = static_cast<const char*>(sqlite3_value_blob(cell));
      // Blobs share the text view of SqlValueView; the type tells them apart. SQLite returns a
      // null pointer for an empty blob, hence the fallback.
      v.text = std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(cell)));
      break;
    }
    default: v.type = SqlType::Null; break;
  }
  return v;
}

SqlValue SqliteStatement::value(int index) const {
  const SqlValueView v = valueAt(index);
  switch (v.type) {
    case SqlType::Null: return std::monostate{};
    case SqlType::Integer: return v.integer;
    case SqlType::Real: return v.real;
    case SqlType::Text: return std::string(v.text);
    case SqlType::Blob: return SqlBlob{std::vector<std::uint8_t>(v.text.begin(), v.text.end())};
  }
  return std::monostate{};
}

// Throws for an unknown name, so that a misspelt column is not mistaken for a NULL cell.
SqlValue SqliteStatement::value(std::string_view name) const {
  const int i = columnIndex(name);
  if (i < 0) throw std::out_of_range("no result column named " + std::string(name));
  return value(i);
}

// The view points at the statement's own copy of its text and ends with the statement. A
// moved-from object gives an empty view.
std::string_view SqliteStatement::sql() const noexcept {
  const char* s = stmt_ ? sqlite3_sql(stmt_) : nullptr;
  return s ? std::string_view(s) : std::string_view();
}

// ---------------------------------------------------------------------------
// CachedStatement

CachedStatement::CachedStatement(SqliteStatement* stmt, bool* inUse, std::unique_ptr<SqliteStatement> owned)
    : stmt_(stmt), inUse_(inUse), owned_(std::move(owned)) {}

// Both pointers are cleared in the source; otherwise its destructor would reset the statement and
// mark it free while the new handle still uses it.
CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : stmt_(other.stmt_), inUse_(other.inUse_), owned_(std::move(other.owned_)) {
  other.stmt_ = nullptr;
  other.inUse_ = nullptr;
}

// The reset ends a half-read query, which would otherwise keep its read lock, and clearing drops
// the bound values before the next borrower. An owned statement is still alive here, since members
// are destroyed after this body.
CachedStatement::~CachedStatement() {
  if (stmt_) {
    stmt_->reset();
    stmt_->clearBindings();
  }
  if (inUse_) *inUse_ = false;
}

// ---------------------------------------------------------------------------
// SqliteConnection

SqliteConnection::SqliteConnection(sqlite3* db, std::size_t cacheSize) : db_(db), cacheSize_(cacheSize) {}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : db_(other.db_),
      cacheSize_(other.cacheSize_),
      cache_(std::move(other.cache_)),
      lru_(std::move(other.lru_)),
      observer_(std::move(other.observer_)) {
  other.db_ = nullptr;
}

// Closes its own database first, then takes the other's. The source's null handle makes its later
// close() do nothing.
SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    cacheSize_ = other.cacheSize_;
    cache_ = std::move(other.cache_);
    lru_ = std::move(other.lru_);
    observer_ = std::move(other.observer_);
    other.db_ = nullptr;
  }
  return *this;
}

SqliteConnection::~SqliteConnection() { close(); }

// The key's form is checked before the file is touched, so a malformed key creates nothing. A
// well-formed but wrong key is not noticed here: SQLCipher reports it at the first read of the
// database.
SqliteConnection SqliteConnection::open(const std::string& path, const Options& options) {
  if (options.hexKey && !isRawHexKey(*options.hexKey)) {
    // Never echo the key, not even a wrong one.
    throw SqliteError(SQLITE_MISUSE, "database key must be 64 hexadecimal digits");
  }
  // NOMUTEX leaves out SQLite's own locking, so one connection must not be used by two threads at
  // once. The create option has no effect on a read-only open.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
  if (options.readOnly) {
    flags |= SQLITE_OPEN_READONLY;
  } else {
    flags |= SQLITE_OPEN_READWRITE;
    if (options.create) flags |= SQLITE_OPEN_CREATE;
  }
  // Just plain file names are created beforehand. An empty path is a temporary database,
  // ":memory:" has no file, and a "file:" URI is left for SQLite to parse.
  if ((flags & SQLITE_OPEN_CREATE) && !path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0) {
    // SQLite would create the file with the umask's mode (and its side
    // files after it); a ledger is for its owner only. A failure here is
    // left to the open, which reports it.
    (void)createPrivateFile(QString::fromStdString(path));
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. It holds the error, so code and
    // message are copied before the handle is closed; null means it could not be allocated.
    const int ext = db ? sqlite3_extended_errcode(db) : rc;
    const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw SqliteError(ext, msg + " (" + path + ")");
  }
  // Extended codes tell failures of one kind apart: a UNIQUE violation is 2067 (19 + 8 * 256)
  // instead of the plain constraint code 19.
  sqlite3_extended_result_codes(db, 1);
  // Double-quoted text is an identifier, never a string literal.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  SqliteConnection conn(db, options.statementCacheSize);
  conn.observer_ = options.statementObserver;
  if (options.hexKey) {
    try {
      // The key has to come before any statement that reads the database. The x'...' form passes
      // the bytes as the raw key, without deriving one from a passphrase. Going through exec keeps
      // this text out of the statement cache.
      conn.exec("PRAGMA key = \"x'" + *options.hexKey + "'\"");
    } catch (...) {
      conn.close();
      throw;
    }
  }
  return conn;
}

// Cached statements are finalized before the handle goes. sqlite3_close_v2 lets statements that
// still exist elsewhere finish, and releases the database with the last of them. A second call
// does nothing.
void SqliteConnection::close() {
  if (!db_) return;
  cache_.clear();
  lru_.clear();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void SqliteConnection::observe(std::string_view sql) const {
  if (!observer_) return;
  constexpr std::string_view keyPrefix = "PRAGMA key";
  sql = trimmed(sql);
  // substr shortens itself to the text's length, so a statement shorter than the prefix simply
  // compares unequal.
  if (sql.substr(0, keyPrefix.size()) == keyPrefix) {
    observer_("PRAGMA key = \"x'<key>'\"");
  } else {
    observer_(sql);
  }
}

void SqliteConnection::fail(int rc, std::string_view sql) const {
  const int ext = db_ ? sqlite3_extended_errcode(db_) : rc;
  const std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  // The key never goes into an error text.
  const bool secret = trimmed(sql).substr(0, 10) == "PRAGMA key";
  throw SqliteError(ext != 0 ? ext : rc, msg, secret ? std::string("PRAGMA key") : std::string(sql));
}

// Each statement is compiled only after the one before it has run, since an INSERT cannot compile
// until the CREATE TABLE ahead of it has taken effect. When one fails, the earlier ones stay
// applied unless the caller has opened a transaction or savepoint.
void SqliteConnection::exec(std::string_view script) {
  if (!db_) throw SqliteError(SQLITE_MISUSE, "database connection is closed");
  const char* p = script.data();
  const char* end = script.data() + script.size();
  while (p < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &stmt, &tail);
    if (rc != SQLITE_OK) fail(rc, std::string_view(p, static_cast<std::size_t>(end - p)));
    if (!stmt) break;  // only blanks or comments left
    // Owns the statement from here on, so it is finalized even when run() throws. Observing first
    // means a failing statement is reported too.
    SqliteStatement s(stmt, db_);
    observe(s.sql());
    s.run();
    p = tail;
  }
}

// Accepts exactly one statement. The persistent flag tells SQLite that it will be kept for long,
// so it spares the small memory pool meant for short-lived ones.
SqliteStatement SqliteConnection::prepareUncached(std::string_view sql) {
  if (!db_) throw SqliteError(SQLITE_MISUSE, "database connection is closed");
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &stmt, &tail);
  if (rc != SQLITE_OK) fail(rc, sql);
  if (!stmt) throw SqliteError(SQLITE_MISUSE, "no statement in the text", std::string(sql));
  // Blanks after the semicolon pass, but "SELECT 1; SELECT 2" is refused, and so is a trailing
  // comment. The raw statement has no owner yet and must be finalized before the throw.
  if (tail && !trimmed(std::string_view(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail))).empty()) {
    sqlite3_finalize(stmt);
    throw SqliteError(SQLITE_MISUSE, "more than one statement; use exec for scripts", std::string(sql));
  }
  return SqliteStatement(stmt, db_);
}

// Looks statements up by their exact text. A free entry is lent out; if it is already lent, as
// when a row callback runs the same query again, the caller gets a separate statement that its
// handle owns.
CachedStatement SqliteConnection::prepare(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    CacheEntry& e = it->second;
    // Splicing moves the node to the front without invalidating the iterator stored in the entry.
    lru_.splice(lru_.begin(), lru_, e.lru);
    if (!e.inUse) {
      e.inUse = true;
      return CachedStatement(e.stmt.get(), &e.inUse, nullptr);
    }
    auto fresh = std::make_unique<SqliteStatement>(prepareUncached(sql));
    SqliteStatement* raw = fresh.get();
    return CachedStatement(raw, nullptr, std::move(fresh));
  }
  // Compiled before anything is evicted, so SQL that does not compile leaves the cache as it was.
  auto stmt = std::make_unique<SqliteStatement>(prepareUncached(sql));
  if (cacheSize_ == 0) {
    SqliteStatement* raw = stmt.get();
    return CachedStatement(raw, nullptr, std::move(stmt));
  }
  // Evict the least recently used statements that are not lent out.
  auto victim = lru_.end();
  // Walks from the oldest entry to the newest. With size 2, order B, A and A lent out, A is
  // skipped and B is evicted. If all are lent out, nothing goes and the cache grows past its size
  // for a while.
  while (cache_.size() >= cacheSize_ && victim != lru_.begin()) {
    --victim;
    auto found = cache_.find(*victim);
    if (found != cache_.end() && !found->second.inUse) {
      cache_.erase(found);
      victim = lru_.erase(victim);
    }
  }
  lru_.emplace_front(sql);
  // Entered as in use, because it is lent to the caller straight away.
  auto [pos, inserted] = cache_.emplace(lru_.front(), CacheEntry{std::move(stmt), true, lru_.begin()});
  return CachedStatement(pos->second.stmt.get(), &pos->second.inUse, nullptr);
}

// Entries that are lent out stay, since their handles point into them.
void SqliteConnection::clearStatementCache() {
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->second.inUse) {
      ++it;
    } else {
      lru_.erase(it->second.lru);
      it = cache_.erase(it);
    }
  }
}

// The returned count is meaningful after INSERT, UPDATE or DELETE; other statements leave SQLite's
// previous count standing.
int SqliteConnection::execute(std::string_view sql, std::span<const SqlValue> args) {
  CachedStatement stmt = prepare(sql);
  stmt->bindAll(args);
  observe(sql);
  stmt->run();
  return sqlite3_changes(db_);
}

// The callback sees the live statement, so views it takes from a row end with the next step. If it
// throws, the handle still resets the statement.
void SqliteConnection::query(std::string_view sql, std::span<const SqlValue> args,
                             const std::function<void(const SqliteStatement&)>& onRow) {
  CachedStatement stmt = prepare(sql);
  stmt->bindAll(args);
  observe(sql);
  while (stmt->step()) onRow(*stmt);
}

// No row gives nullopt, while a row holding NULL gives a value that is itself NULL. Further rows
// are not read.
std::optional<SqlValue> SqliteConnection::queryValue(std::string_view sql, std::span<const SqlValue> args) {
  CachedStatement stmt = prepare(sql);
  stmt->bindAll(args);
  observe(sql);
  if (!stmt->step()) return std::nullopt;
  SqlValue v = stmt->columnCount() > 0 ? stmt->value(0) : SqlValue{};
  return v;
}

// A new database answers 0, which SchemaMigrator takes as the sign to create the schema. SQLite
// stores this number in 32 bits, so the cast loses nothing.
int SqliteConnection::userVersion() {
  const auto v = queryValue("PRAGMA user_version");
  if (!v || !std::holds_alternative<std::int64_t>(*v)) return 0;
  return static_cast<int>(std::get<std::int64_t>(*v));
}

void SqliteConnection::setUserVersion(int version) {
  // PRAGMA takes no bound values; the number is formatted, never user text.
  exec("PRAGMA user_version = " + std::to_string(version));
}

std::int64_t SqliteConnection::lastInsertRowid() const noexcept { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int SqliteConnection::changes() const noexcept { return db_ ? sqlite3_changes(db_) : 0; }

// SQLite leaves autocommit mode while a BEGIN or an outer SAVEPOINT is open.
bool SqliteConnection::inTransaction() const noexcept { return db_ && sqlite3_get_autocommit(db_) == 0; }

// ---------------------------------------------------------------------------
// RowMap and helpers

void RowMap::set(std::string name, SqlValue value) {
  // Setting an existing name replaces its value in place, so names stay unique and columns keep
  // their positions.
  for (auto& c : cells_) {
    if (c.first == name) {
      c.second = std::move(value);
      return;
    }
  }
  cells_.emplace_back(std::move(name), std::move(value));
}

int RowMap::columnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (cells_[i].first == name) return static_cast<int>(i);
  }
  return -1;
}

SqlValueView RowMap::valueAt(int index) const {
  SqlValueView v;
  // at() also catches the -1 that columnIndex returns for an unknown name: cast to an unsigned
  // size it is far out of range and throws. Text and blob views point into the cell, so they must
  // not be kept once the map changes.
  const SqlValue& s = cells_.at(static_cast<std::size_t>(index)).second;
  v.type = sqlTypeOf(s);
  switch (v.type) {
    case SqlType::Null: break;
    case SqlType::Integer: v.integer = std::get<std::int64_t>(s); break;
    case SqlType::Real: v.real = std::get<double>(s); break;
    case SqlType::Text: v.text = std::get<std::string>(s); break;
    case SqlType::Blob: {
      const auto& b = std::get<SqlBlob>(s).bytes;
      v.text = std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
      break;
    }
  }
  return v;
}

std::string describeSqlValue(const SqlValue& value) {
  switch (value.index()) {
    case 0: return "NULL";
    case 1: return std::to_string(std::get<std::int64_t>(value));
    case 2: {
      char buf[64];
      // 17 significant digits are enough to read the same double back, so 0.1 prints as
      // 0.10000000000000001. A whole number such as 2.0 prints as 2, like an integer.
      std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(value));
      return buf;
    }
    case 3: return quoteLiteral(std::get<std::string>(value));
    case 4: {
      static const char* digits = "0123456789abcdef";
      std::string out = "x'";
      for (auto b : std::get<SqlBlob>(value).bytes) {
        // High half first: the byte 31 gives 1 and then f.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
      }
      out += "'";
      return out;
    }
  }
  return "NULL";
}

}  // namespace cindral::db
