#pragma once
// Row writing shared by the table families of the stored projection (internal
// to portfolio/data): direct inserts bound a column at a time, the match of
// a fresh row against the stored one, and the rewrite that keeps the rows
// that stay the same.

#include <sqlcipher/sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/database/app_database.h"
#include "core/database/daos/dao_support.h"
#include "features/portfolio/domain/kernel/kernel_result.h"

namespace cindral::projection::detail {

using namespace cindral::kernel;
using db::DatabaseSession;
using db::Durability;
using db::SqlValue;
using db::UnixTime;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// The text of a state row's snapshot_json, read through a blob handle
// straight into one string: a plain column read would first materialise
// the whole text inside SQLite and then copy it.
std::string storedText(DatabaseSession& s, std::int64_t rowid);

// A state row's snapshot_json opened for reading through a blob handle;
// each failure throws as a statement's would.
class StateTextBlob {
 public:
  StateTextBlob(DatabaseSession& s, std::int64_t rowid);
  StateTextBlob(const StateTextBlob&) = delete;
  StateTextBlob& operator=(const StateTextBlob&) = delete;
  ~StateTextBlob();

  std::size_t size() const;
  // The n bytes from `at` into `into`.
  void read(char* into, std::size_t n, std::size_t at) const;

 private:
  sqlite3* handle_;
  sqlite3_blob* blob_ = nullptr;
};
// The rows of the full write through prepared inserts of a table, each
// column taken straight from the row: the values writeBatch binds (decimals
// as their canonical text, days as stored seconds, texts as given, null for
// an empty optional), without a column map and its texts per row. Rows go
// in kBatch to a statement (one statement's own journal and setup for them
// all); finish() writes those still held. A table whose columns are not the
// ones named, in that order, or a row with a column left to its default
// takes the general path (after the rows held, so the rows keep their
// order).
template <class Companion>
class DirectRows {
 public:
  using Binder = void (*)(DirectRows&, const Companion&);
  static constexpr std::size_t kBatch = 32;

  // `columns` are bound, `defaulted` left to their defaults; together they
  // must be the table's columns in its order.
  DirectRows(DatabaseSession& s, const db::TableDef& def, std::vector<std::string_view> columns,
             std::vector<std::string_view> defaulted, Binder bind, std::size_t batch = kBatch)
      : DirectRows(s, def, std::move(columns), std::move(defaulted), bind, 0, batch) {}

  // The same columns written over a stored row by its rowid, the first
  // `keyColumns` (those that name the row, and so are the same) left alone.
  static DirectRows updating(DatabaseSession& s, const db::TableDef& def, std::vector<std::string_view> columns,
                             std::size_t keyColumns, Binder bind) {
    return DirectRows(s, def, std::move(columns), {}, bind, keyColumns, 1);
  }

  // Writes the row over the stored one with `rowid`; false when the row is
  // not of this writer's shape (nothing is written then).
  bool update(const Companion& row, std::int64_t rowid) {
    if (!statement_ || skip_ == 0 || !take(row, 0)) return false;
    sqlite3_stmt* st = (*statement_)->handle();
    for (std::size_t c = skip_; c < columns_; ++c) bindCell(st, static_cast<int>(c - skip_ + 1), c);
    sqlite3_bind_int64(st, static_cast<int>(columns_ - skip_ + 1), rowid);
    (*statement_)->run();
    (*statement_)->reset();
    written_ = true;
    return true;
  }

  void add(const Companion& row) {
    if (statement_ && skip_ == 0) {
      if (take(row, held_)) {
        if (++held_ == batchRows_) flush();
        return;
      }
      flush();
    }
    if constexpr (requires(const Companion& c) { c.toColumns(); }) {
      const std::vector<Companion> one{row};
      db::dao_detail::writeBatch(session_, def_, one.size(), [&](std::size_t) { return one[0].toColumns(); },
                     [&](std::size_t) { return one[0].toString(); }, db::dao_detail::BatchMode::Insert);
    } else {
      // Rows made cell by cell are written only where direct() holds.
      throw std::logic_error("a row of cells for a table of other columns");
    }
  }

  // Writes the rows held, and marks the table written once rows went in
  // directly.
  void finish() {
    flush();
    if (written_) session_.markWritten(def_.sqlName);
    written_ = false;
  }

  void text(const db::ColumnValue<std::string>& v) {
    if (!present(v)) return;
    if (isNull(v)) return null();
    Cell& cell = cells_[slot_ + at_++];
    cell.kind = Cell::Kind::text;
    // A row written at once is bound from its own text (a payload can be
    // megabytes); one held is copied.
    if (batchRows_ == 1) {
      cell.view = v.value();
      return;
    }
    cell.text.assign(v.value());
    cell.view = cell.text;
  }
  void decimal(const db::ColumnValue<Decimal>& v) {
    if (!present(v)) return;
    if (isNull(v)) return null();
    Cell& cell = cells_[slot_ + at_++];
    cell.kind = Cell::Kind::text;
    cell.text.clear();
    v.value().appendTo(cell.text);
    cell.view = cell.text;
  }
  void seconds(const db::ColumnValue<UnixTime>& v) {
    if (!present(v)) return;
    if (isNull(v)) return null();
    Cell& cell = cells_[slot_ + at_++];
    cell.kind = Cell::Kind::integer;
    cell.integer = v.value().seconds();
  }
  void integer(const db::ColumnValue<std::int64_t>& v) {
    if (!present(v)) return;
    if (isNull(v)) return null();
    Cell& cell = cells_[slot_ + at_++];
    cell.kind = Cell::Kind::integer;
    cell.integer = v.value();
  }
  // A cell made by the caller: a text (copied when the row is held) or an
  // integer.
  void rawText(std::string_view t) {
    if (!complete_ || at_ >= columns_) {
      complete_ = false;
      return;
    }
    Cell& cell = cells_[slot_ + at_++];
    cell.kind = Cell::Kind::text;
    if (batchRows_ == 1) {
      cell.view = t;
      return;
    }
    cell.text.assign(t);
    cell.view = cell.text;
  }
  void rawInteger(std::int64_t v) {
    if (!complete_ || at_ >= columns_) {
      complete_ = false;
      return;
    }
    Cell& cell = cells_[slot_ + at_++];
    cell.kind = Cell::Kind::integer;
    cell.integer = v;
  }
  void rawNull() {
    if (!complete_ || at_ >= columns_) {
      complete_ = false;
      return;
    }
    null();
  }
  // The row is not of the shape this writer binds.
  void fallBack() { complete_ = false; }
  // Whether the table has the columns named (rows go in directly).
  bool direct() const noexcept { return statement_.has_value(); }

 private:
  struct Cell {
    enum class Kind : std::uint8_t { null, integer, text };
    Kind kind = Kind::null;
    std::int64_t integer = 0;
    std::string text;
    std::string_view view;  // the text bound: `text` or the row's own
  };

  DirectRows(DatabaseSession& s, const db::TableDef& def, std::vector<std::string_view> columns,
             std::vector<std::string_view> defaulted, Binder bind, std::size_t keyColumns, std::size_t batch)
      : session_(s), def_(def), bind_(bind), batchRows_(std::clamp<std::size_t>(batch, 1, kBatch)),
        columns_(columns.size()), skip_(keyColumns) {
    if (skip_ > 0 && (skip_ >= columns.size() || !defaulted.empty())) return;
    std::size_t bound = 0;
    std::size_t left = 0;
    for (const db::ColumnDef& c : def.columns) {
      if (bound < columns.size() && c.sqlName == columns[bound]) {
        ++bound;
      } else if (left < defaulted.size() && c.sqlName == defaulted[left]) {
        ++left;
      } else {
        return;
      }
    }
    if (bound != columns.size() || left != defaulted.size()) return;
    cells_.resize(columns_ * batchRows_);
    if (skip_ > 0) {
      std::string sql = "UPDATE " + db::quoteIdentifier(def.sqlName) + " SET ";
      for (std::size_t i = skip_; i < columns.size(); ++i) {
        if (i > skip_) sql += ", ";
        sql += db::quoteIdentifier(columns[i]) + " = ?";
      }
      sql += " WHERE rowid = ?";
      statement_.emplace(s.connection().prepare(sql));
      return;
    }
    std::string sql = "INSERT INTO " + db::quoteIdentifier(def.sqlName) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) sql += ", ";
      sql += db::quoteIdentifier(columns[i]);
    }
    sql += ") VALUES ";
    std::string group = "(";
    for (std::size_t i = 0; i < columns.size(); ++i) group += i ? ", ?" : "?";
    group += ")";
    statement_.emplace(s.connection().prepare(sql + group));
    batchSql_ = sql + group;
    for (std::size_t r = 1; r < batchRows_; ++r) batchSql_ += ", " + group;
  }

  // Takes the row's values into the cells of row `at`; false when it is
  // not of this writer's shape.
  bool take(const Companion& row, std::size_t at) {
    slot_ = at * columns_;
    at_ = 0;
    complete_ = true;
    bind_(*this, row);
    return complete_ && at_ == columns_;
  }

  void bindCell(sqlite3_stmt* st, int parameter, std::size_t slot) {
    const Cell& cell = cells_[slot];
    switch (cell.kind) {
      case Cell::Kind::null: sqlite3_bind_null(st, parameter); break;
      case Cell::Kind::integer: sqlite3_bind_int64(st, parameter, cell.integer); break;
      case Cell::Kind::text:
        sqlite3_bind_text64(st, parameter, cell.view.data(), cell.view.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
    }
  }

  // Writes the rows held: a whole batch in one statement, fewer one by one.
  void flush() {
    if (held_ == 0) return;
    if (held_ == batchRows_ && batchRows_ > 1) {
      if (!batch_) batch_.emplace(session_.connection().prepare(batchSql_));
      sqlite3_stmt* st = (*batch_)->handle();
      for (std::size_t slot = 0; slot < batchRows_ * columns_; ++slot) bindCell(st, static_cast<int>(slot + 1), slot);
      held_ = 0;
      (*batch_)->run();
      (*batch_)->reset();
    } else {
      sqlite3_stmt* st = (*statement_)->handle();
      const std::size_t rows = held_;
      held_ = 0;
      for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns_; ++c) bindCell(st, static_cast<int>(c + 1), r * columns_ + c);
        (*statement_)->run();
        (*statement_)->reset();
      }
    }
    written_ = true;
  }

  void null() {
    Cell& cell = cells_[slot_ + at_++];
    cell.kind = Cell::Kind::null;
  }
  template <class T>
  static bool isNull(const db::ColumnValue<T>& v) {
    return v.state() == db::ColumnValue<T>::State::Null;
  }
  // A value or null (an absent column or an expression is for the general path).
  template <class T>
  bool present(const db::ColumnValue<T>& v) {
    const auto st = v.state();
    if (complete_ && at_ < columns_ &&
        (st == db::ColumnValue<T>::State::Value || st == db::ColumnValue<T>::State::Null)) {
      return true;
    }
    complete_ = false;
    return false;
  }

  DatabaseSession& session_;
  const db::TableDef& def_;
  Binder bind_;
  std::size_t batchRows_ = 1;
  std::optional<db::CachedStatement> statement_;
  std::optional<db::CachedStatement> batch_;
  std::string batchSql_;
  std::size_t columns_ = 0;
  std::vector<Cell> cells_;
  std::size_t skip_ = 0;
  std::size_t slot_ = 0;
  std::size_t at_ = 0;
  std::size_t held_ = 0;
  bool complete_ = true;
  bool written_ = false;
};
// Whether a stored row (the columns of a statement from `first` on, in the
// table's order) holds what a writer would bind for a row, in its first
// `compared` columns (those after them, its stamps, are not compared).
template <class Companion>
class StoredRowMatch {
 public:
  using Binder = void (*)(StoredRowMatch&, const Companion&);

  StoredRowMatch(Binder bind, std::size_t compared) : bind_(bind), compared_(compared) {}

  bool same(sqlite3_stmt* stored, int first, const Companion& row) {
    stored_ = stored;
    first_ = first;
    at_ = 0;
    same_ = true;
    bind_(*this, row);
    return same_ && at_ >= compared_;
  }

  void text(const db::ColumnValue<std::string>& v) {
    if (!take(v)) return;
    if (isNull(v)) return expectNull();
    expectText(v.value());
  }
  void decimal(const db::ColumnValue<Decimal>& v) {
    if (!take(v)) return;
    if (isNull(v)) return expectNull();
    text_.clear();
    v.value().appendTo(text_);
    expectText(text_);
  }
  void seconds(const db::ColumnValue<UnixTime>& v) {
    if (!take(v)) return;
    if (isNull(v)) return expectNull();
    expectInteger(v.value().seconds());
  }
  void integer(const db::ColumnValue<std::int64_t>& v) {
    if (!take(v)) return;
    if (isNull(v)) return expectNull();
    expectInteger(v.value());
  }
  void rawText(std::string_view t) {
    if (takeRaw()) expectText(t);
  }
  void rawInteger(std::int64_t v) {
    if (takeRaw()) expectInteger(v);
  }
  void rawNull() {
    if (takeRaw()) expectNull();
  }
  void fallBack() { same_ = false; }

 private:
  template <class T>
  static bool isNull(const db::ColumnValue<T>& v) {
    return v.state() == db::ColumnValue<T>::State::Null;
  }
  bool takeRaw() {
    const std::size_t column = at_++;
    if (!same_ || column >= compared_) return false;
    cell_ = sqlite3_column_value(stored_, first_ + static_cast<int>(column));
    return true;
  }
  // The next column, when it is still to be compared.
  template <class T>
  bool take(const db::ColumnValue<T>& v) {
    const std::size_t column = at_++;
    if (!same_ || column >= compared_) return false;
    const auto st = v.state();
    if (st != db::ColumnValue<T>::State::Value && st != db::ColumnValue<T>::State::Null) {
      same_ = false;
      return false;
    }
    // (One lookup of the cell: each sqlite3_column_* call makes its own.)
    cell_ = sqlite3_column_value(stored_, first_ + static_cast<int>(column));
    return true;
  }
  void expectNull() { same_ = sqlite3_value_type(cell_) == SQLITE_NULL; }
  void expectText(std::string_view t) {
    if (sqlite3_value_type(cell_) != SQLITE_TEXT) {
      same_ = false;
      return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(cell_));
    const auto n = static_cast<std::size_t>(sqlite3_value_bytes(cell_));
    same_ = n == t.size() && (n == 0 || std::memcmp(p, t.data(), n) == 0);
  }
  void expectInteger(std::int64_t value) {
    same_ = sqlite3_value_type(cell_) == SQLITE_INTEGER && sqlite3_value_int64(cell_) == value;
  }

  Binder bind_;
  std::size_t compared_;
  sqlite3_stmt* stored_ = nullptr;
  int first_ = 0;
  sqlite3_value* cell_ = nullptr;
  std::size_t at_ = 0;
  bool same_ = true;
  std::string text_;
};
void deleteRowids(DatabaseSession& s, std::string_view table, const std::vector<std::int64_t>& rowids);
// The full write's rows of a table against those stored, both in the
// order of an index that names each row once (its key: a text, and a day
// after it where the index has one). A stored row holding what the run's
// would, stamps aside, is left as it is; one that differs is written over in
// place; the rest are deleted or inserted. A run over an unchanged store
// then writes (and journals) none of the table's pages.
template <class Companion>
class RowRewrite {
 public:
  using Writer = DirectRows<Companion>;
  using Match = StoredRowMatch<Companion>;
  struct Shape {
    const db::TableDef* def = nullptr;
    std::vector<std::string_view> columns;  // the writer's, in the table's order
    std::vector<std::string_view> defaulted;
    std::size_t compared = 0;    // leading columns compared (those after them are stamps)
    std::size_t keyColumns = 0;  // leading columns that name the row: an update leaves them
    int textKey = 0;             // the key's columns, among `columns`
    int dayKey = -1;
    // What a stored row must also hold to match (its defaulted columns).
    std::string_view condition;
    typename Writer::Binder insert = nullptr;
    typename Match::Binder match = nullptr;
  };
  struct Key {
    std::string_view text;
    std::int64_t day = 0;
  };

  // The stored rows' read: the rowid, the writer's columns, the condition.
  static constexpr int kRowidColumn = 0;
  static constexpr int kFirstColumn = 1;

  RowRewrite(DatabaseSession& s, Shape shape) : s_(s), shape_(std::move(shape)), match_(shape_.match, shape_.compared),
        keyMatch_(shape_.match, shape_.keyColumns) {
    std::string sql = "SELECT rowid";
    for (std::string_view c : shape_.columns) sql += ", " + db::quoteIdentifier(c);
    sql += ", ";
    sql += shape_.condition.empty() ? std::string_view("1") : shape_.condition;
    sql += " FROM " + db::quoteIdentifier(shape_.def->sqlName) + " ORDER BY " +
           db::quoteIdentifier(shape_.columns.at(static_cast<std::size_t>(shape_.textKey)));
    if (shape_.dayKey >= 0) sql += ", " + db::quoteIdentifier(shape_.columns.at(static_cast<std::size_t>(shape_.dayKey)));
    stored_.emplace(s.connection().prepare(sql));
    more_ = (*stored_)->step();
  }

  // The run's rows in key order, each with the caller's number for it (its
  // row is made again for a write that waits for the end of the stored
  // rows); a row out of that order gives the rewrite up.
  void put(const Companion& row, Key key, std::uint32_t item) {
    if (broken_) return;
    if (last_ && !(std::tie(lastText_, lastDay_) < std::tie(key.text, key.day))) {
      broken_ = true;
      return;
    }
    last_ = true;
    lastText_.assign(key.text);
    lastDay_ = key.day;
    const int textColumn = kFirstColumn + shape_.textKey;
    const int dayColumn = kFirstColumn + shape_.dayKey;
    const int conditionColumn = kFirstColumn + static_cast<int>(shape_.columns.size());
    while (more_) {
      sqlite3_stmt* st = (*stored_)->handle();
      const std::int64_t rowid = sqlite3_column_int64(st, kRowidColumn);
      // A stored row whose key is not of its kind goes (it sorts apart from
      // the others).
      if (sqlite3_column_type(st, textColumn) != SQLITE_TEXT ||
          (shape_.dayKey >= 0 && sqlite3_column_type(st, dayColumn) != SQLITE_INTEGER)) {
        deletes_.push_back(rowid);
        more_ = (*stored_)->step();
        continue;
      }
      const std::string_view storedText(reinterpret_cast<const char*>(sqlite3_column_text(st, textColumn)),
                                        static_cast<std::size_t>(sqlite3_column_bytes(st, textColumn)));
      const std::int64_t storedDay = shape_.dayKey >= 0 ? sqlite3_column_int64(st, dayColumn) : 0;
      if (std::tie(storedText, storedDay) < std::tie(key.text, key.day)) {
        deletes_.push_back(rowid);
        more_ = (*stored_)->step();
        continue;
      }
      if (storedText == key.text && storedDay == key.day) {
        if (!keyMatch_.same(st, kFirstColumn, row)) {
          // Another name: the stored row goes before the run's takes its place.
          deletes_.push_back(rowid);
          inserts_.push_back(item);
        } else if (sqlite3_column_int64(st, conditionColumn) != 1 || !match_.same(st, kFirstColumn, row)) {
          updates_.emplace_back(rowid, item);
        }
        more_ = (*stored_)->step();
        return;
      }
      break;
    }
    if (more_) {
      inserts_.push_back(item);
      return;
    }
    // Past the last stored row the run's rows go straight in (the deletes
    // before them first).
    if (!inserter_) {
      stored_.reset();
      deleteHeld();
      inserter_.emplace(s_, *shape_.def, shape_.columns, shape_.defaulted, shape_.insert);
    }
    inserter_->add(row);
  }

  // Writes what differs, making each such row again with `rowOf(item)`;
  // false when the rows did not come in order (the table is then for the
  // caller to write whole).
  template <class RowOf>
  bool finish(RowOf&& rowOf) {
    if (broken_) {
      stored_.reset();
      return false;
    }
    while (more_) {
      deletes_.push_back(sqlite3_column_int64((*stored_)->handle(), kRowidColumn));
      more_ = (*stored_)->step();
    }
    stored_.reset();
    deleteHeld();
    const db::TableDef& def = *shape_.def;
    if (!inserter_) inserter_.emplace(s_, def, shape_.columns, shape_.defaulted, shape_.insert);
    Writer& inserter = *inserter_;
    if (!updates_.empty()) {
      // A row with defaulted columns is written whole again: an update would
      // leave the stored ones as they are.
      std::optional<Writer> updater;
      if (shape_.defaulted.empty()) updater.emplace(Writer::updating(s_, def, shape_.columns, shape_.keyColumns, shape_.insert));
      for (const auto& [rowid, item] : updates_) {
        decltype(auto) row = rowOf(item);
        if (updater && updater->update(row, rowid)) continue;
        deleteRowids(s_, def.sqlName, {rowid});
        inserter.add(row);
      }
      if (updater) updater->finish();
    }
    for (std::uint32_t item : inserts_) inserter.add(rowOf(item));
    inserter.finish();
    s_.markWritten(def.sqlName);
    return true;
  }

 private:
  // Deletes first: a row whose name moved frees it for the insert.
  void deleteHeld() {
    deleteRowids(s_, shape_.def->sqlName, deletes_);
    deletes_.clear();
  }

  DatabaseSession& s_;
  Shape shape_;
  Match match_;
  Match keyMatch_;
  std::optional<db::CachedStatement> stored_;
  bool more_ = false;
  bool broken_ = false;
  bool last_ = false;
  std::string lastText_;
  std::int64_t lastDay_ = 0;
  std::vector<std::int64_t> deletes_;
  std::vector<std::pair<std::int64_t, std::uint32_t>> updates_;
  std::vector<std::uint32_t> inserts_;
  std::optional<Writer> inserter_;  // once past the stored rows
};
// A table's rows written through a rewrite: `count` of them in key order,
// each made by `rowOf` and named by `keyOf`. Rows that turn out not to be
// in that order are written whole instead.
template <class Companion, class RowOf, class KeyOf>
void rewriteRows(DatabaseSession& s, typename RowRewrite<Companion>::Shape shape, std::uint32_t count, RowOf rowOf,
                 KeyOf keyOf) {
  {
    RowRewrite<Companion> rewrite(s, shape);
    for (std::uint32_t i = 0; i < count; ++i) {
      decltype(auto) row = rowOf(i);
      rewrite.put(row, keyOf(i), i);
    }
    if (rewrite.finish(rowOf)) return;
  }
  const db::TableDef& def = *shape.def;
  s.execute("DELETE FROM " + db::quoteIdentifier(def.sqlName), {}, {std::string(def.sqlName)});
  DirectRows<Companion> whole(s, def, shape.columns, shape.defaulted, shape.insert);
  for (std::uint32_t i = 0; i < count; ++i) whole.add(rowOf(i));
  whole.finish();
}
// Runs `job` in one transaction with the foreign keys checked once before
// the commit instead of at each row. With them enforced SQLite deletes every
// row of a table that takes part in a foreign key one at a time (each index
// updated, each page journaled) instead of emptying it at once. A violation
// fails the transaction as the enforced constraint would. The tables the
// full write empties are referred to only from one another, emptied
// children first; only the tables the job names in `rewritten` are checked
// (rows it left alone were checked when written). It is a bulk transaction:
// its pages go into the file once rather than through the write-ahead log.
// The check's time goes into `checked` when given.
template <class Job>
void withoutForeignKeyActions(DatabaseSession& s, Job& job, const std::vector<std::string_view>& rewritten,
                              std::chrono::microseconds* checked = nullptr) {
  const auto enforced = s.queryValue("PRAGMA foreign_keys");
  // Inside a transaction the setting cannot change: the job runs as it is.
  if (s.inTransaction() || !enforced || !std::holds_alternative<std::int64_t>(*enforced) ||
      std::get<std::int64_t>(*enforced) == 0) {
    s.bulkTransaction(job);
    return;
  }
  s.connection().exec("PRAGMA foreign_keys = OFF");
  try {
    s.bulkTransaction([&](DatabaseSession& t) {
      job(t);
      const auto checkStart = std::chrono::steady_clock::now();
      for (std::string_view table : rewritten) {
        const std::string sql = "PRAGMA foreign_key_check(" + db::quoteIdentifier(table) + ")";
        bool violated = false;
        t.connection().query(sql, {}, [&](const db::SqliteStatement&) { violated = true; });
        if (violated) throw db::SqliteError(SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed", sql);
      }
      if (checked) {
        *checked = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - checkStart);
      }
    });
  } catch (...) {
    s.connection().exec("PRAGMA foreign_keys = ON");
    throw;
  }
  s.connection().exec("PRAGMA foreign_keys = ON");
}
}  // namespace cindral::projection::detail
