/*
 * Turns column maps into checked, parameterised SQL, and turns result rows back into typed values.
 * On the way out, the insert and update builders validate the map first, then append SQL text and
 * arguments side by side, so the order of the arguments has to match the order of the question
 * marks. On the way in, a column plan resolves names to result positions once and the row reader
 * converts cells through it. A column's index in the table definition ties these steps together:
 * maps, plans and error messages all use it. The text and JSON helpers at the end of the reading
 * half render the same value types for output.
 */
#include "core/database/table.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/database/converters/decimal_text_converter.h"

namespace cindral::db {

// ---------------------------------------------------------------------------
// Column maps

const BoundValue* findBound(const ColumnMap& map, std::size_t column) noexcept {
  // A linear scan, so when a column was bound twice the first entry wins; bindColumn appends
  // without looking for an earlier one.
  for (const auto& c : map) {
    if (c.column == column) return &c.value;
  }
  return nullptr;
}

void bindColumn(ColumnMap& m, std::uint16_t col, const std::string& v) { m.push_back({col, BoundValue::ofText(v)}); }
void bindColumn(ColumnMap& m, std::uint16_t col, std::int64_t v) { m.push_back({col, BoundValue::ofInteger(v)}); }
// The explicit 64-bit type picks the integer overload; a plain int would convert equally well to
// bool and to int64_t and make the call ambiguous.
void bindColumn(ColumnMap& m, std::uint16_t col, bool v) { bindColumn(m, col, std::int64_t{v ? 1 : 0}); }
// Stored as whole seconds, whereas setJson writes the same type in milliseconds.
void bindColumn(ColumnMap& m, std::uint16_t col, UnixTime v) { bindColumn(m, col, v.seconds()); }
void bindColumn(ColumnMap& m, std::uint16_t col, const Decimal& v) {
  m.push_back({col, BoundValue::ofText(DecimalTextConverter::toSql(v))});
}

// ---------------------------------------------------------------------------
// Validation

bool VerificationResult::hasFailureFor(std::string_view field) const noexcept {
  for (const auto& f : failures) {
    if (f.field == field) return true;
  }
  return false;
}

namespace reasons {
std::string tooShort(int minimum) { return "Must at least be " + std::to_string(minimum) + " characters long."; }
std::string tooLong(int maximum) { return "Must at most be " + std::to_string(maximum) + " characters long."; }
}  // namespace reasons

std::size_t utf16Length(std::string_view utf8) noexcept {
  std::size_t n = 0;
  // The bytes must be read as unsigned: with a signed char, lead bytes are negative and the 0xF0
  // test could not match. A two-byte "é" (C3 A9) counts 1; a four-byte emoji (F0 9F 98 80) counts
  // 2, both from its first byte.
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++n;  // a lead byte (or a stray byte) starts a character
    if (c >= 0xF0) ++n;           // four-byte sequences need a surrogate pair
  }
  return n;
}

// Walks the table's columns rather than the map, so failures come out in table order and all of
// them are collected instead of stopping at the first. An absent column matters only on insert; an
// update may leave out anything.
VerificationResult validateColumns(const TableDef& table, const ColumnMap& columns, bool isInserting) {
  VerificationResult result;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDef& col = table.columns[i];
    // Decimal columns are passed over entirely, so neither a null nor a missing one is reported
    // here.
    if (col.isDecimal()) continue;
    const BoundValue* v = findBound(columns, i);
    if (v) {
      // The result of an SQL expression is known only to the database, so there is nothing to
      // measure or test for null.
      if (v->isExpression()) continue;
      if (v->isNull()) {
        if (!col.nullable) result.failures.push_back({std::string(col.fieldName), std::string(reasons::kNotNullable)});
        continue;
      }
      if (col.hasLengthBounds()) {
        if (v->kind == BoundValue::Kind::Text) {
          const auto len = static_cast<long long>(utf16Length(v->text));
          // A negative bound means that side is unlimited. With a minimum of 1 and a maximum of
          // 32, an empty string fails the first test and 33 units fail the second; both limits are
          // themselves allowed.
          if (col.minLength >= 0 && len < col.minLength) {
            result.failures.push_back({std::string(col.fieldName), reasons::tooShort(col.minLength)});
          } else if (col.maxLength >= 0 && len > col.maxLength) {
            result.failures.push_back({std::string(col.fieldName), reasons::tooLong(col.maxLength)});
          }
        }
      }
    } else if (isInserting && col.requiredOnInsert) {
      result.failures.push_back({std::string(col.fieldName), std::string(reasons::kRequired)});
    }
  }
  return result;
}

namespace {

std::string invalidDataText(const std::string& insertableText, const VerificationResult& result) {
  std::string out = "Sorry, ";
  out += insertableText;
  out += " cannot be used for that because: \n";
  for (const auto& f : result.failures) {
    out += "• ";
    out += f.field;
    out += ": ";
    out += f.reason;
    out += "\n";
  }
  return out;
}

}  // namespace

// The base class is initialised before result_, so the message is built from the failures before
// they are moved away.
InvalidDataError::InvalidDataError(const std::string& insertableText, VerificationResult result)
    : std::invalid_argument(invalidDataText(insertableText, result)), result_(std::move(result)) {}

// ---------------------------------------------------------------------------
// Reading rows

RowMappingError::RowMappingError(std::string_view table, std::string_view column, const std::string& problem)
    : std::runtime_error(std::string(table) + "." + std::string(column) + ": " + problem) {}

// Entry i holds the result position of table column i, so rows of the same query can be read
// without further name lookups. With a prefix "u", column "id" is looked up as "u.id", the alias
// that TableBase::selectList writes for the same prefix.
ColumnPlan::ColumnPlan(const TableDef& table, const RowSource& row, std::string_view tablePrefix) {
  indexes_.reserve(table.columns.size());
  std::string name;
  for (const auto& c : table.columns) {
    if (tablePrefix.empty()) {
      indexes_.push_back(row.columnIndex(c.sqlName));
    } else {
      name.assign(tablePrefix);
      name += '.';
      name += c.sqlName;
      indexes_.push_back(row.columnIndex(name));
    }
  }
}

// A column absent from the result and a NULL cell both come back as nullopt. The opt readers pass
// that on, while required() turns it into an error.
std::optional<SqlValueView> RowReader::cell(std::size_t col) const {
  const int idx = plan_.indexOf(col);
  if (idx < 0) return std::nullopt;
  SqlValueView v = row_.valueAt(idx);
  if (v.type == SqlType::Null) return std::nullopt;
  return v;
}

SqlValueView RowReader::required(std::size_t col) const {
  auto v = cell(col);
  if (!v) throw RowMappingError(table_.sqlName, table_.columns[col].sqlName, "NOT NULL column is missing or NULL");
  return *v;
}

namespace {

std::string realText(double d) {
  char buf[64];
  // Seventeen significant digits are enough to read back the same double, at the price of forms
  // such as 0.10000000000000001 for 0.1.
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

std::string viewText(const SqlValueView& v) {
  switch (v.type) {
    case SqlType::Integer: return std::to_string(v.integer);
    case SqlType::Real: return realText(v.real);
    case SqlType::Text:
    case SqlType::Blob: return std::string(v.text);
    case SqlType::Null: break;
  }
  return {};
}

}  // namespace

// Accepts the storage classes SQLite may hand back for an integer column and throws for whatever
// cannot be converted, including values outside 64 bits.
std::int64_t RowReader::toInteger(std::size_t col, const SqlValueView& v) const {
  switch (v.type) {
    case SqlType::Integer: return v.integer;
    case SqlType::Real: {
      const double t = std::trunc(v.real);
      // The upper bound is exclusive because this double is exactly 2^63, one more than the
      // largest int64_t, while the lower bound -2^63 fits. Casting a value outside the range would
      // be undefined. Truncation goes towards zero: 2.9 gives 2 and -2.9 gives -2.
      if (std::isfinite(t) && t >= -9.2233720368547758e18 && t < 9.2233720368547758e18) {
        return static_cast<std::int64_t>(t);
      }
      break;
    }
    case SqlType::Text: {
      std::string_view s = v.text;
      while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      // std::from_chars does not accept a leading plus, so it is dropped first: " +42 " reads as
      // 42.
      if (!s.empty() && s.front() == '+') s.remove_prefix(1);
      std::int64_t out = 0;
      const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
      // The whole text must be consumed, so "42abc" is rejected although from_chars parses its
      // first two digits.
      if (!s.empty() && ec == std::errc() && p == s.data() + s.size()) return out;
      break;
    }
    case SqlType::Blob:
    case SqlType::Null: break;
  }
  throw RowMappingError(table_.sqlName, table_.columns[col].sqlName, "not an integer: " + viewText(v));
}

std::string RowReader::text(std::size_t col) const { return viewText(required(col)); }

std::optional<std::string> RowReader::optText(std::size_t col) const {
  auto v = cell(col);
  if (!v) return std::nullopt;
  return viewText(*v);
}

std::int64_t RowReader::integer(std::size_t col) const { return toInteger(col, required(col)); }

// Only a missing or NULL cell gives nullopt; a present value that is not an integer still throws.
std::optional<std::int64_t> RowReader::optInteger(std::size_t col) const {
  auto v = cell(col);
  if (!v) return std::nullopt;
  return toInteger(col, *v);
}

bool RowReader::boolean(std::size_t col) const { return integer(col) != 0; }

std::optional<bool> RowReader::optBoolean(std::size_t col) const {
  auto v = optInteger(col);
  if (!v) return std::nullopt;
  return *v != 0;
}

UnixTime RowReader::time(std::size_t col) const { return UnixTime(integer(col)); }

std::optional<UnixTime> RowReader::optTime(std::size_t col) const {
  auto v = optInteger(col);
  if (!v) return std::nullopt;
  return UnixTime(*v);
}

// Integers and text are accepted. A real is refused, as a binary double cannot hold most decimal
// fractions exactly.
Decimal RowReader::toDecimal(std::size_t col, const SqlValueView& v) const {
  if (v.type == SqlType::Integer) return Decimal(static_cast<long long>(v.integer));
  if (v.type != SqlType::Text) {
    throw RowMappingError(table_.sqlName, table_.columns[col].sqlName, "not decimal text: " + viewText(v));
  }
  return DecimalTextConverter::fromSql(v.text);
}

Decimal RowReader::decimal(std::size_t col) const { return toDecimal(col, required(col)); }

std::optional<Decimal> RowReader::optDecimal(std::size_t col) const {
  const std::optional<SqlValueView> v = cell(col);
  if (!v) return std::nullopt;
  return toDecimal(col, *v);
}

// ---------------------------------------------------------------------------
// Text forms and JSON

void appendValueText(std::string& out, const std::string& v) { out += v; }
void appendValueText(std::string& out, std::int64_t v) { out += std::to_string(v); }
void appendValueText(std::string& out, bool v) { out += v ? "true" : "false"; }
void appendValueText(std::string& out, UnixTime v) { out += v.toIso8601(); }
void appendValueText(std::string& out, const Decimal& v) { out += DecimalTextConverter::toSql(v); }

TextForm::TextForm(std::string_view typeName) {
  out_.reserve(256);
  out_ += typeName;
  out_ += '(';
}

// Has to run before each field is appended; it writes the comma for all but the first.
void TextForm::separate() {
  if (!first_) out_ += ", ";
  first_ = false;
}

std::string TextForm::finish() {
  out_ += ')';
  // Moves the buffer out, so this must be the last call on the object.
  return std::move(out_);
}

void setJson(nlohmann::ordered_json& j, std::string_view key, const std::string& v) { j[std::string(key)] = v; }
void setJson(nlohmann::ordered_json& j, std::string_view key, std::int64_t v) { j[std::string(key)] = v; }
void setJson(nlohmann::ordered_json& j, std::string_view key, bool v) { j[std::string(key)] = v; }
void setJson(nlohmann::ordered_json& j, std::string_view key, UnixTime v) { j[std::string(key)] = v.milliseconds(); }
void setJson(nlohmann::ordered_json& j, std::string_view key, const Decimal& v) {
  // Written as a JSON string, so a reader that parses numbers as doubles cannot round it.
  j[std::string(key)] = DecimalTextConverter::toSql(v);
}
void setJsonNull(nlohmann::ordered_json& j, std::string_view key) { j[std::string(key)] = nullptr; }

// ---------------------------------------------------------------------------
// Statements

std::string sqlPlaceholders(std::size_t n) {
  std::string out;
  // Slightly more than needed: n marks take 3n - 2 characters, so 3 gives the seven of "?, ?, ?".
  // Zero gives an empty string.
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ", ";
    out += '?';
  }
  return out;
}

namespace {

void ensureValid(const TableDef& table, const ColumnMap& columns, bool isInserting, const Describe& describe) {
  VerificationResult r = validateColumns(table, columns, isInserting);
  // The description is produced only on failure; without a callback the table's row name stands
  // in.
  if (!r.isSuccess()) throw InvalidDataError(describe ? describe() : std::string(table.rowName), std::move(r));
}

// Appends the SQL of a bound value and, unless it is an expression, its argument.
void appendValue(std::string& sql, std::vector<SqlValue>& args, const BoundValue& v) {
  switch (v.kind) {
    case BoundValue::Kind::Null:
      sql += '?';
      // Null is bound like any other value, which keeps one argument for each question mark.
      args.emplace_back(std::monostate{});
      break;
    case BoundValue::Kind::Integer:
      sql += '?';
      args.emplace_back(v.integer);
      break;
    case BoundValue::Kind::Text:
      sql += '?';
      args.emplace_back(v.text);
      break;
    case BoundValue::Kind::Expression:
      // The expression goes into the SQL unescaped and adds no argument, so it must be valid SQL
      // by itself. The parentheses keep it a single operand.
      sql += '(';
      sql += v.text;
      sql += ')';
      break;
  }
}

void checkArgCount(const SqlStatement& s) {
  // Runs on the finished statement, so values from the SET part and from the WHERE clause count
  // towards the same limit.
  if (s.args.size() > static_cast<std::size_t>(kMaxBoundVariables)) {
    throw std::length_error("statement binds " + std::to_string(s.args.size()) + " values, more than " +
                            std::to_string(kMaxBoundVariables));
  }
}

SqlStatement insertSql(const TableDef& table, const ColumnMap& columns, std::string_view verb) {
  SqlStatement s;
  s.sql.reserve(64 + columns.size() * 24);
  s.sql += verb;
  s.sql += ' ';
  s.sql += quoteIdentifier(table.sqlName);
  if (columns.empty()) {
    // SQLite does not accept an empty column list, so a row made only of defaults needs this form.
    s.sql += " DEFAULT VALUES";
    return s;
  }
  s.sql += " (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) s.sql += ", ";
    s.sql += quoteIdentifier(table.columns[columns[i].column].sqlName);
  }
  s.sql += ") VALUES (";
  s.args.reserve(columns.size());
  // Same order as the name list above, which is what pairs names with values. Binding a to 5 and b
  // to an expression yields VALUES (?, (expression)) with one argument.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) s.sql += ", ";
    appendValue(s.sql, s.args, columns[i].value);
  }
  s.sql += ')';
  return s;
}

// Must be called after the SET values are in place, since plain question marks are numbered from
// left to right. An empty condition writes no WHERE, so the statement covers every row; the
// arguments are appended even then and should be empty too.
void appendWhere(SqlStatement& s, std::string_view where, std::vector<SqlValue>&& whereArgs) {
  if (!where.empty()) {
    s.sql += " WHERE ";
    s.sql += where;
  }
  for (auto& a : whereArgs) s.args.push_back(std::move(a));
}

}  // namespace

SqlStatement buildInsert(const TableDef& table, const ColumnMap& columns, InsertMode mode,
                         const Describe& describe) {
  ensureValid(table, columns, true, describe);
  std::string_view verb = "INSERT INTO";
  if (mode == InsertMode::InsertOrIgnore) verb = "INSERT OR IGNORE INTO";
  if (mode == InsertMode::InsertOrReplace) verb = "INSERT OR REPLACE INTO";
  SqlStatement s = insertSql(table, columns, verb);
  checkArgCount(s);
  return s;
}

// Inserts a row or, when its primary key already exists, overwrites just the columns present in
// the map; the others keep their stored values. A conflict on a different unique constraint is not
// caught by this clause and still fails.
SqlStatement buildInsertOrUpdate(const TableDef& table, const ColumnMap& columns, const Describe& describe) {
  ensureValid(table, columns, true, describe);
  SqlStatement s = insertSql(table, columns, "INSERT INTO");
  // SQLite's grammar allows no conflict clause after DEFAULT VALUES, so an empty map stays a plain
  // insert.
  if (!columns.empty()) {
    s.sql += " ON CONFLICT (";
    for (std::size_t i = 0; i < table.primaryKey.size(); ++i) {
      if (i > 0) s.sql += ", ";
      s.sql += quoteIdentifier(table.columns[table.primaryKey[i]].sqlName);
    }
    s.sql += ") DO UPDATE SET ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) s.sql += ", ";
      const std::string name = quoteIdentifier(table.columns[columns[i].column].sqlName);
      s.sql += name;
      // "excluded" names the row that failed to insert, so its values are reused without binding
      // them a second time.
      s.sql += " = excluded.";
      s.sql += name;
    }
  }
  checkArgCount(s);
  return s;
}

std::optional<SqlStatement> buildUpdate(const TableDef& table, const ColumnMap& columns, std::string_view where,
                                        std::vector<SqlValue> whereArgs, const Describe& describe) {
  ensureValid(table, columns, false, describe);
  // SET needs at least one assignment; nullopt tells the caller there is nothing to run.
  if (columns.empty()) return std::nullopt;
  SqlStatement s;
  s.sql = "UPDATE ";
  s.sql += quoteIdentifier(table.sqlName);
  s.sql += " SET ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) s.sql += ", ";
    s.sql += quoteIdentifier(table.columns[columns[i].column].sqlName);
    s.sql += " = ";
    appendValue(s.sql, s.args, columns[i].value);
  }
  appendWhere(s, where, std::move(whereArgs));
  checkArgCount(s);
  return s;
}

SqlStatement buildDelete(const TableDef& table, std::string_view where, std::vector<SqlValue> whereArgs) {
  SqlStatement s;
  s.sql = "DELETE FROM ";
  s.sql += quoteIdentifier(table.sqlName);
  appendWhere(s, where, std::move(whereArgs));
  checkArgCount(s);
  return s;
}

// ---------------------------------------------------------------------------
// Table classes

std::string ColumnRef::qualified() const {
  std::string out = quoteIdentifier(table_);
  out += '.';
  out += quoteIdentifier(def_->sqlName);
  return out;
}

std::vector<ColumnRef> TableBase::primaryKey() const {
  std::vector<ColumnRef> out;
  // Keeps the order of the key definition, which matters for composite keys.
  for (auto k : def_->primaryKey) out.push_back(column(k));
  return out;
}

std::string TableBase::selectList(std::string_view prefix) const {
  std::string out;
  const std::string table = quoteIdentifier(aliasedName());
  for (std::size_t i = 0; i < def_->columns.size(); ++i) {
    if (i > 0) out += ", ";
    const auto& c = def_->columns[i];
    out += table;
    out += '.';
    out += quoteIdentifier(c.sqlName);
    if (!prefix.empty()) {
      out += " AS ";
      // Prefix and column are quoted together as one name containing a dot, for example "u.id",
      // not as a table and column pair. This keeps equal column names of joined tables apart, and
      // ColumnPlan has to be given the same prefix to find them.
      out += quoteIdentifier(std::string(prefix) + "." + std::string(c.sqlName));
    }
  }
  return out;
}

}  // namespace cindral::db
