#pragma once
// The generic half of the table layer: column maps, integrity validation,
// statement building, row mapping, text forms and hashing. The generated
// half (row types, companions, table classes; "core/database/tables/*.h")
// holds only data and thin typed wrappers over what is here.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/database/column_value.h"
#include "core/database/row_source.h"
#include "core/database/schema_model.h"
#include "core/database/sql_value.h"
#include "core/database/unix_time.h"
#include "core/money/decimal.h"

namespace cindral::db {

// ---------------------------------------------------------------------------
// Column maps: what a row or companion writes.

// What one column writes: NULL, an integer, a text, or an SQL expression
// written into the statement as it stands.
struct BoundValue {
  enum class Kind : std::uint8_t { Null, Integer, Text, Expression };
  Kind kind = Kind::Null;
  std::int64_t integer = 0;
  std::string text;  // the TEXT value, or the SQL of an expression

  static BoundValue null() { return {}; }
  static BoundValue ofInteger(std::int64_t v) { return {Kind::Integer, v, {}}; }
  static BoundValue ofText(std::string v) { return {Kind::Text, 0, std::move(v)}; }
  static BoundValue expression(std::string sql) { return {Kind::Expression, 0, std::move(sql)}; }
  bool isNull() const noexcept { return kind == Kind::Null; }
  bool isExpression() const noexcept { return kind == Kind::Expression; }
  friend bool operator==(const BoundValue&, const BoundValue&) = default;
};

struct BoundColumn {
  std::uint16_t column;  // index into TableDef::columns
  BoundValue value;
  friend bool operator==(const BoundColumn&, const BoundColumn&) = default;
};

// In column order; each column at most once.
using ColumnMap = std::vector<BoundColumn>;

// The value of a column in a map, or nothing when the column is absent.
const BoundValue* findBound(const ColumnMap& map, std::size_t column) noexcept;

// Conversions into bound values, shared by every generated toColumns.
void bindColumn(ColumnMap& m, std::uint16_t col, const std::string& v);
void bindColumn(ColumnMap& m, std::uint16_t col, std::int64_t v);
void bindColumn(ColumnMap& m, std::uint16_t col, bool v);
void bindColumn(ColumnMap& m, std::uint16_t col, UnixTime v);
void bindColumn(ColumnMap& m, std::uint16_t col, const Decimal& v);
template <class T>
void bindColumn(ColumnMap& m, std::uint16_t col, const std::optional<T>& v, bool nullToAbsent) {
  if (v) {
    bindColumn(m, col, *v);
  } else if (!nullToAbsent) {
    m.push_back({col, BoundValue::null()});
  }
}
template <class T>
void bindColumn(ColumnMap& m, std::uint16_t col, const ColumnValue<T>& v) {
  switch (v.state()) {
    case ColumnValue<T>::State::Absent: return;
    case ColumnValue<T>::State::Null: m.push_back({col, BoundValue::null()}); return;
    case ColumnValue<T>::State::Expression: m.push_back({col, BoundValue::expression(v.expression())}); return;
    case ColumnValue<T>::State::Value: bindColumn(m, col, v.value()); return;
  }
}

// ---------------------------------------------------------------------------
// Validation

struct ValidationFailure {
  std::string field;
  std::string reason;
  friend bool operator==(const ValidationFailure&, const ValidationFailure&) = default;
};

struct VerificationResult {
  std::vector<ValidationFailure> failures;  // in column order
  bool isSuccess() const noexcept { return failures.empty(); }
  bool hasFailureFor(std::string_view field) const noexcept;
};

namespace reasons {
inline constexpr std::string_view kRequired = "This value was required, but isn't present";
inline constexpr std::string_view kNotNullable =
    "This column is not nullable and doesn't have a default value. Null fields thus can't be inserted.";
std::string tooShort(int minimum);  // "Must at least be N characters long."
std::string tooLong(int maximum);   // "Must at most be N characters long."
}  // namespace reasons

// Length in UTF-16 code units of UTF-8 text.
std::size_t utf16Length(std::string_view utf8) noexcept;

// Decimal columns are never checked; expressions are never checked.
VerificationResult validateColumns(const TableDef& table, const ColumnMap& columns, bool isInserting);

// A write refused before any SQL ran.
class InvalidDataError : public std::invalid_argument {
 public:
  InvalidDataError(const std::string& insertableText, VerificationResult result);
  const VerificationResult& result() const noexcept { return result_; }

 private:
  VerificationResult result_;
};

// ---------------------------------------------------------------------------
// Reading rows

// A row that cannot be built from a result row: a NOT NULL column missing
// or NULL, or a value of the wrong form.
class RowMappingError : public std::runtime_error {
 public:
  RowMappingError(std::string_view table, std::string_view column, const std::string& problem);
};

// Where each column of a table sits in a result row; resolve once per
// statement, map many rows.
class ColumnPlan {
 public:
  ColumnPlan(const TableDef& table, const RowSource& row, std::string_view tablePrefix = {});
  int indexOf(std::size_t column) const noexcept { return indexes_[column]; }

 private:
  std::vector<int> indexes_;  // -1: the row lacks the column
};

class RowReader {
 public:
  RowReader(const TableDef& table, const RowSource& row, const ColumnPlan& plan) noexcept
      : table_(table), row_(row), plan_(plan) {}

  std::string text(std::size_t col) const;
  std::optional<std::string> optText(std::size_t col) const;
  std::int64_t integer(std::size_t col) const;
  std::optional<std::int64_t> optInteger(std::size_t col) const;
  bool boolean(std::size_t col) const;
  std::optional<bool> optBoolean(std::size_t col) const;
  UnixTime time(std::size_t col) const;
  std::optional<UnixTime> optTime(std::size_t col) const;
  Decimal decimal(std::size_t col) const;
  std::optional<Decimal> optDecimal(std::size_t col) const;

 private:
  std::optional<SqlValueView> cell(std::size_t col) const;  // nothing for missing or NULL
  SqlValueView required(std::size_t col) const;
  std::int64_t toInteger(std::size_t col, const SqlValueView& v) const;
  Decimal toDecimal(std::size_t col, const SqlValueView& v) const;

  const TableDef& table_;
  const RowSource& row_;
  const ColumnPlan& plan_;
};

// ---------------------------------------------------------------------------
// Text forms and hashing

void appendValueText(std::string& out, const std::string& v);
void appendValueText(std::string& out, std::int64_t v);
void appendValueText(std::string& out, bool v);
void appendValueText(std::string& out, UnixTime v);
void appendValueText(std::string& out, const Decimal& v);
template <class T>
void appendValueText(std::string& out, const std::optional<T>& v) {
  if (v) {
    appendValueText(out, *v);
  } else {
    out += "null";
  }
}
template <class T>
void appendValueText(std::string& out, const ColumnValue<T>& v) {
  switch (v.state()) {
    case ColumnValue<T>::State::Absent: out += "Value.absent()"; return;
    case ColumnValue<T>::State::Null: out += "Value(null)"; return;
    case ColumnValue<T>::State::Expression: out += "Value(" + v.expression() + ")"; return;
    case ColumnValue<T>::State::Value:
      out += "Value(";
      appendValueText(out, v.value());
      out += ")";
      return;
  }
}

// "Name(field: value, field: value)"
class TextForm {
 public:
  explicit TextForm(std::string_view typeName);
  template <class T>
  TextForm& field(std::string_view name, const T& value) {
    separate();
    out_ += name;
    out_ += ": ";
    appendValueText(out_, value);
    return *this;
  }
  std::string finish();

 private:
  void separate();
  std::string out_;
  bool first_ = true;
};

template <class T>
void hashField(std::size_t& seed, const T& v) {
  const std::size_t h = std::hash<T>{}(v);
  seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
template <class T>
void hashField(std::size_t& seed, const std::optional<T>& v) {
  if (v) {
    hashField(seed, *v);
  } else {
    hashField(seed, std::size_t{0x5bd1e995});
  }
}

// JSON values of the row forms (times as milliseconds, decimals as text).
void setJson(nlohmann::ordered_json& j, std::string_view key, const std::string& v);
void setJson(nlohmann::ordered_json& j, std::string_view key, std::int64_t v);
void setJson(nlohmann::ordered_json& j, std::string_view key, bool v);
void setJson(nlohmann::ordered_json& j, std::string_view key, UnixTime v);
void setJson(nlohmann::ordered_json& j, std::string_view key, const Decimal& v);
void setJsonNull(nlohmann::ordered_json& j, std::string_view key);
template <class T>
void setJson(nlohmann::ordered_json& j, std::string_view key, const std::optional<T>& v) {
  if (v) {
    setJson(j, key, *v);
  } else {
    setJsonNull(j, key);
  }
}

// Applies a companion member to a row field (copyWith). A present null on a
// NOT NULL field or an expression cannot be applied.
template <class T>
void applyColumnValue(T& field, const ColumnValue<T>& v, std::string_view name) {
  if (v.hasValue()) {
    field = v.value();
  } else if (v.present()) {
    throw std::invalid_argument(std::string(name) + " cannot take null or an expression here");
  }
}
template <class T>
void applyColumnValue(std::optional<T>& field, const ColumnValue<T>& v, std::string_view name) {
  if (v.hasValue()) {
    field = v.value();
  } else if (v.isNull()) {
    field.reset();
  } else if (v.isExpression()) {
    throw std::invalid_argument(std::string(name) + " cannot take an expression here");
  }
}

// ---------------------------------------------------------------------------
// Statements

enum class InsertMode { Insert, InsertOrIgnore, InsertOrReplace };

// "?, ?, ?" for n values.
std::string sqlPlaceholders(std::size_t n);

// The statement builders check validity first and throw InvalidDataError;
// `describe` gives the insertable's text form for the error.
using Describe = std::function<std::string()>;

SqlStatement buildInsert(const TableDef& table, const ColumnMap& columns, InsertMode mode,
                         const Describe& describe);
// Insert; on a primary-key conflict, update exactly the present columns.
SqlStatement buildInsertOrUpdate(const TableDef& table, const ColumnMap& columns, const Describe& describe);
// Nothing when no column is present: no statement runs, 0 rows change.
std::optional<SqlStatement> buildUpdate(const TableDef& table, const ColumnMap& columns, std::string_view where,
                                        std::vector<SqlValue> whereArgs, const Describe& describe);
SqlStatement buildDelete(const TableDef& table, std::string_view where, std::vector<SqlValue> whereArgs);

// ---------------------------------------------------------------------------
// Table classes

// A column of a table object, qualified by the table's alias when it has one.
class ColumnRef {
 public:
  ColumnRef(const ColumnDef& def, std::string_view table) noexcept : def_(&def), table_(table) {}
  const ColumnDef& def() const noexcept { return *def_; }
  std::string_view sqlName() const noexcept { return def_->sqlName; }
  std::string_view fieldName() const noexcept { return def_->fieldName; }
  // "table"."column"
  std::string qualified() const;

 private:
  const ColumnDef* def_;
  std::string_view table_;
};

class TableBase {
 public:
  const TableDef& def() const noexcept { return *def_; }
  std::string_view sqlName() const noexcept { return def_->sqlName; }
  // The alias when the object was made with one, otherwise the table name.
  std::string_view aliasedName() const noexcept { return alias_.empty() ? def_->sqlName : alias_; }
  std::span<const ColumnDef> columns() const noexcept { return def_->columns; }
  std::vector<ColumnRef> primaryKey() const;
  ColumnRef column(std::size_t index) const { return ColumnRef(def_->columns[index], aliasedName()); }
  std::string_view createTableSql() const noexcept { return def_->createSql; }
  // `"alias"."col" AS "prefix.col", ...` for joins that map with a prefix;
  // plain quoted names when prefix is empty.
  std::string selectList(std::string_view prefix = {}) const;

  SqlStatement deleteStatement(std::string_view where = {}, std::vector<SqlValue> args = {}) const {
    return buildDelete(*def_, where, std::move(args));
  }

 protected:
  TableBase(const TableDef& def, std::string alias) : def_(&def), alias_(std::move(alias)) {}

 private:
  const TableDef* def_;
  std::string alias_;
};

// Typed operations over a row type and its companion.
template <class RowT, class CompanionT>
class Table : public TableBase {
 public:
  using Row = RowT;
  using Companion = CompanionT;

  VerificationResult validateIntegrity(const Row& row, bool isInserting = false) const {
    return validateColumns(def(), row.toColumns(true), isInserting);
  }
  VerificationResult validateIntegrity(const Companion& c, bool isInserting = false) const {
    return validateColumns(def(), c.toColumns(), isInserting);
  }

  SqlStatement insertStatement(const Row& row, InsertMode mode = InsertMode::Insert) const {
    return buildInsert(def(), row.toColumns(true), mode, [&] { return row.toString(); });
  }
  SqlStatement insertStatement(const Companion& c, InsertMode mode = InsertMode::Insert) const {
    return buildInsert(def(), c.toColumns(), mode, [&] { return c.toString(); });
  }
  SqlStatement insertOrUpdateStatement(const Row& row) const {
    return buildInsertOrUpdate(def(), row.toColumns(true), [&] { return row.toString(); });
  }
  SqlStatement insertOrUpdateStatement(const Companion& c) const {
    return buildInsertOrUpdate(def(), c.toColumns(), [&] { return c.toString(); });
  }
  std::optional<SqlStatement> updateStatement(const Companion& c, std::string_view where = {},
                                              std::vector<SqlValue> whereArgs = {}) const {
    return buildUpdate(def(), c.toColumns(), where, std::move(whereArgs), [&] { return c.toString(); });
  }

 protected:
  using TableBase::TableBase;
};

}  // namespace cindral::db
