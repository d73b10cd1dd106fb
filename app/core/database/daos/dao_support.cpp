/*
 * Builds the pieces of long IN lists and writes rows in batches straight on SQLite statements. For
 * a list, the ids are made distinct and cut into chunks, and each chunk then gives the
 * placeholders and arguments of one statement. The batch writers all end in writeRows, which
 * reuses a prepared statement while the columns stay the same; the by-key forms first cut the
 * batch into runs by flags such as takenKeys returns. No transaction is opened here, so undoing a
 * batch that fails midway is left to the caller's transaction.
 */
#include "core/database/daos/dao_support.h"

#include <QDateTime>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_set>

namespace cindral::db::dao_detail {

std::vector<std::string> distinctInOrder(std::span<const std::string> items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  // Holds views into items rather than copies, which works because the input stays unchanged
  // during the call. For b, a, b the result is b, a.
  std::unordered_set<std::string_view> seen;
  seen.reserve(items.size());
  for (const auto& item : items) {
    if (seen.insert(item).second) out.push_back(item);
  }
  return out;
}

// Size 0 is refused because the loop would never advance. Five items in chunks of two give lengths
// 2, 2 and 1. The spans point into items, so the strings must outlive them.
std::vector<std::span<const std::string>> chunks(std::span<const std::string> items, std::size_t size) {
  if (size == 0) throw std::invalid_argument("chunk size 0");
  std::vector<std::span<const std::string>> out;
  for (std::size_t at = 0; at < items.size(); at += size) {
    out.push_back(items.subspan(at, std::min(size, items.size() - at)));
  }
  return out;
}

std::string inList(std::size_t n) {
  std::string out;
  // An upper bound: at most three characters per value plus the two parentheses, so n = 3 reserves
  // 11 and uses 9.
  out.reserve(n * 3 + 2);
  out += '(';
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ", ";
    out += '?';
  }
  out += ')';
  return out;
}

// The leading values are bound first, so their placeholders must stand before the IN list in the
// SQL text.
std::vector<SqlValue> textArgs(std::span<const std::string> items, std::vector<SqlValue> leading) {
  std::vector<SqlValue> args = std::move(leading);
  args.reserve(args.size() + items.size());
  for (const auto& item : items) args.emplace_back(item);
  return args;
}

QString utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Made from whole seconds, so the milliseconds always print as 000.
QString logTime(UnixTime t) {
  return QDateTime::fromSecsSinceEpoch(t.seconds()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// A floating-point cell is cut toward zero, 2.9 to 2; any other kind of value throws.
std::int64_t integerOf(const SqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) return static_cast<std::int64_t>(*d);
  throw std::runtime_error("expected an integer, got " + describeSqlValue(value));
}

namespace {

SqlStatement singleStatement(const TableDef& table, const ColumnMap& columns, BatchMode mode, const Describe& describe) {
  switch (mode) {
    case BatchMode::Insert: return buildInsert(table, columns, InsertMode::Insert, describe);
    case BatchMode::InsertOrReplace: return buildInsert(table, columns, InsertMode::InsertOrReplace, describe);
    case BatchMode::InsertOrUpdate: return buildInsertOrUpdate(table, columns, describe);
  }
  throw std::logic_error("unknown batch mode");
}

bool hasExpression(const ColumnMap& columns) {
  return std::any_of(columns.begin(), columns.end(), [](const BoundColumn& c) { return c.value.isExpression(); });
}

// Order counts as well as membership, since values are bound by position: the same columns in
// another order need a new statement.
bool sameColumns(const ColumnMap& a, const std::vector<std::uint16_t>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].column != b[i]) return false;
  }
  return true;
}

// One batch of rows, each a column map `rowAt(i)` gives (by value or by
// reference); `checked`: every row was validated already (CheckedColumns).
template <class RowAt>
void writeRows(DatabaseSession& s, const TableDef& table, std::size_t n, const RowAt& rowAt,
               const std::function<std::string(std::size_t)>& describe, BatchMode mode, bool checked) {
  // Returns before markWritten, so an empty batch does not mark the table as written.
  if (n == 0) return;
  std::vector<std::uint16_t> shape;  // the columns the prepared statement binds
  std::optional<CachedStatement> stmt;
  for (std::size_t i = 0; i < n; ++i) {
    const ColumnMap& columns = rowAt(i);
    const Describe describeRow = [&] { return describe(i); };
    // An expression is part of the SQL text and cannot be bound, so such a row runs as a statement
    // of its own. stmt and shape stay as they are for the next plain row.
    if (hasExpression(columns)) {
      s.connection().execute(singleStatement(table, columns, mode, describeRow));
      continue;
    }
    if (!stmt || !sameColumns(columns, shape)) {
      // Validates this row as well.
      const SqlStatement first = singleStatement(table, columns, mode, describeRow);
      // Lets go of the old statement before preparing the next, so this function never holds two
      // at once.
      stmt.reset();
      stmt.emplace(s.connection().prepare(first.sql));
      shape.clear();
      for (const auto& c : columns) shape.push_back(c.column);
    } else if (!checked) {
      VerificationResult result = validateColumns(table, columns, true);
      if (!result.isSuccess()) throw InvalidDataError(describe(i), std::move(result));
    }
    // Values go in by position and SQLite counts parameters from 1, so columns[0] binds to
    // parameter 1. This relies on the row having the same column order as the row the statement
    // was built from.
    sqlite3_stmt* h = (*stmt)->handle();
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const BoundValue& v = columns[c].value;
      const int at = static_cast<int>(c) + 1;
      switch (v.kind) {
        case BoundValue::Kind::Null: sqlite3_bind_null(h, at); break;
        case BoundValue::Kind::Integer: sqlite3_bind_int64(h, at, v.integer); break;
        case BoundValue::Kind::Text:
          // The map outlives the step below.
          sqlite3_bind_text(h, at, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
          break;
        case BoundValue::Kind::Expression: break;  // handled above
      }
    }
    (*stmt)->run();
    (*stmt)->reset();
    (*stmt)->clearBindings();
  }
  // Reached only when no row threw. The rows ran directly on the connection, so the session is
  // told here, once for the whole batch, which table changed.
  s.markWritten(table.sqlName);
}

// Runs of rows alike in `taken`, each as one batch.
template <class WriteRun>
void byTakenRuns(const std::vector<bool>& taken, std::size_t n, const WriteRun& write) {
  // Flags false, false, true, false give the runs [0,2), [2,3) and [3,4). Runs are not merged
  // across a gap, because a taken row may have to overwrite one inserted earlier in the batch.
  if (taken.size() != n) throw std::invalid_argument("writeBatchByKey: one flag per row");
  for (std::size_t from = 0; from < n;) {
    std::size_t to = from + 1;
    while (to < n && taken[to] == taken[from]) ++to;
    write(from, to, taken[from]);
    from = to;
  }
}

}  // namespace

void writeBatch(DatabaseSession& s, const TableDef& table, std::size_t n,
                const std::function<ColumnMap(std::size_t)>& columnsOf,
                const std::function<std::string(std::size_t)>& describe, BatchMode mode) {
  writeRows(s, table, n, columnsOf, describe, mode, false);
}

// The map is moved into the member before the check, so the body must validate columns_ and not
// the emptied parameter. describe is called only when validation fails.
CheckedColumns::CheckedColumns(const TableDef& table, ColumnMap columns, const std::function<std::string()>& describe)
    : columns_(std::move(columns)) {
  VerificationResult result = validateColumns(table, columns_, true);
  if (!result.isSuccess()) throw InvalidDataError(describe(), std::move(result));
}

void writeCheckedBatchByKey(DatabaseSession& s, const TableDef& table, std::span<const CheckedColumns> rows,
                            const std::function<std::string(std::size_t)>& describe, BatchMode takenMode,
                            const std::vector<bool>& taken) {
  byTakenRuns(taken, rows.size(), [&](std::size_t from, std::size_t to, bool isTaken) {
    // Indexes inside a run start at 0 and are shifted back by from: in a run starting at row 2, i
    // = 1 is row 3. The explicit reference return type keeps the lambda from copying each map.
    writeRows(
        s, table, to - from, [&](std::size_t i) -> const ColumnMap& { return rows[from + i].columns(); },
        [&](std::size_t i) { return describe(from + i); }, isTaken ? takenMode : BatchMode::Insert, true);
  });
}

// Unlike the checked form, each map is built by columnsOf when its row comes up and validated
// during the write, so an invalid row can fail after earlier rows have gone in.
void writeBatchByKey(DatabaseSession& s, const TableDef& table, std::size_t n,
                     const std::function<ColumnMap(std::size_t)>& columnsOf,
                     const std::function<std::string(std::size_t)>& describe, BatchMode takenMode,
                     const std::vector<bool>& taken) {
  byTakenRuns(taken, n, [&](std::size_t from, std::size_t to, bool isTaken) {
    writeBatch(
        s, table, to - from, [&](std::size_t i) { return columnsOf(from + i); },
        [&](std::size_t i) { return describe(from + i); }, isTaken ? takenMode : BatchMode::Insert);
  });
}

std::vector<bool> takenKeys(std::span<const std::string> keys, const std::unordered_set<std::string>& stored) {
  std::vector<bool> out(keys.size(), false);
  std::unordered_set<std::string_view> seen;
  seen.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // A stored key never enters seen, which loses nothing because its repeats are found in stored
    // too. Keys a, b, a, c with c stored give false, false, true, true.
    out[i] = stored.contains(keys[i]) || !seen.insert(keys[i]).second;
  }
  return out;
}

}  // namespace cindral::db::dao_detail
