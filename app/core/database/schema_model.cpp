/*
 * Turns the table descriptions into SQL text, for the current shape and for the shape that files
 * of an earlier schema version hold. The versioned builders first pick and order the columns, then
 * ask each column for its name and definition at that version, and both kinds of CREATE text meet
 * in one assembler. Nothing here touches a database or keeps state; the string views point into
 * the static descriptions, so just the assembled strings are owned by the caller.
 */
#include "core/database/schema_model.h"

#include <algorithm>

namespace cindral::db {

std::string_view sqlTypeOf(ColumnKind kind) noexcept {
  switch (kind) {
    case ColumnKind::Text:
    case ColumnKind::Decimal: return "TEXT";
    case ColumnKind::Integer:
    case ColumnKind::Boolean:
    case ColumnKind::DateTime: return "INTEGER";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new kind is left out.
  return "TEXT";
}

// A renamedIn of 0 means never renamed. With renamedIn 12, version 11 gets the former name and
// version 12 the current one.
std::string_view ColumnDef::sqlNameAsOf(int version) const noexcept {
  if (renamedIn > 0 && version < renamedIn && !formerSqlName.empty()) return formerSqlName;
  return sqlName;
}

// The ON DELETE change and the rename are independent: the first picks the base text, the second
// replaces the name in front of it, so a version before both gets both.
std::string ColumnDef::definitionSqlAsOf(int version) const {
  std::string_view base = definitionSql;
  if (onDeleteSince > 0 && version < onDeleteSince && !legacyDefinitionSql.empty()) base = legacyDefinitionSql;
  if (renamedIn > 0 && version < renamedIn && !formerSqlName.empty()) {
    // The definition starts with the quoted name; swap it for the former one.
    const std::string current = quoteIdentifier(sqlName);
    std::string out = quoteIdentifier(formerSqlName);
    // The cut counts the quotes: for a column now called fee it drops 5 characters, "fee", and
    // keeps the rest. Both definition texts must therefore begin with the current quoted name, the
    // legacy one too.
    out.append(base.substr(current.size()));
    return out;
  }
  return std::string(base);
}

// Compares exactly, including case, although SQLite itself ignores ASCII case in column names.
int TableDef::columnIndex(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].sqlName == name) return static_cast<int>(i);
  }
  return -1;
}

const ColumnDef* TableDef::findColumn(std::string_view name) const noexcept {
  const int i = columnIndex(name);
  return i < 0 ? nullptr : &columns[static_cast<std::size_t>(i)];
}

const ColumnDef* TableDef::findField(std::string_view field) const noexcept {
  for (const auto& c : columns) {
    if (c.fieldName == field) return &c;
  }
  return nullptr;
}

// The input a"b becomes "a""b". The reserve covers the outer quotes; doubled ones may grow the
// string.
std::string quoteIdentifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string quoteLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

namespace {

// Both lists must be non-empty, as the key clause is always written and SQLite rejects an empty
// one.
std::string assembleCreate(std::string_view name, const std::vector<std::string>& columnSql,
                           const std::vector<std::string_view>& keyNames) {
  std::string sql = "CREATE TABLE IF NOT EXISTS ";
  sql += quoteIdentifier(name);
  sql += " (";
  for (std::size_t i = 0; i < columnSql.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += columnSql[i];
  }
  sql += ", PRIMARY KEY (";
  for (std::size_t i = 0; i < keyNames.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += quoteIdentifier(keyNames[i]);
  }
  sql += "));";
  return sql;
}

}  // namespace

std::string createTableSql(const TableDef& table, std::string_view nameOverride) {
  std::vector<std::string> cols;
  cols.reserve(table.columns.size());
  for (const auto& c : table.columns) cols.emplace_back(c.definitionSql);
  std::vector<std::string_view> keys;
  for (auto k : table.primaryKey) keys.push_back(table.columns[k].sqlName);
  return assembleCreate(nameOverride.empty() ? table.sqlName : nameOverride, cols, keys);
}

// A table created in 3 with columns since 1, 5 and 3 gives, at version 4, the first and third; at
// version 5 the second follows them.
std::vector<const ColumnDef*> columnsAsOf(const TableDef& table, int version) {
  std::vector<const ColumnDef*> out;
  if (version < table.since) return out;
  for (const auto& c : table.columns) {
    if (c.since <= version) out.push_back(&c);
  }
  // A file that existed before a column arrived holds it last; stable so that
  // columns of one version keep their declared order.
  std::stable_sort(out.begin(), out.end(), [&](const ColumnDef* a, const ColumnDef* b) {
    // Raising both sides to the table's own version makes all columns of its first CREATE tie, so
    // the declared order decides among them.
    const int va = std::max(a->since, table.since);
    const int vb = std::max(b->since, table.since);
    return va < vb;
  });
  return out;
}

std::string createTableSqlAsOf(const TableDef& table, int version) {
  const auto cols = columnsAsOf(table, version);
  if (cols.empty()) return {};
  std::vector<std::string> sql;
  sql.reserve(cols.size());
  for (const auto* c : cols) sql.push_back(c->definitionSqlAsOf(version));
  std::vector<std::string_view> keys;
  // Key positions count in the declared columns, not in the sorted and filtered list, so they must
  // be looked up in table.columns.
  for (auto k : table.primaryKey) keys.push_back(table.columns[k].sqlNameAsOf(version));
  return assembleCreate(table.sqlName, sql, keys);
}

std::string addColumnSql(const TableDef& table, const ColumnDef& column) {
  std::string sql = "ALTER TABLE ";
  sql += quoteIdentifier(table.sqlName);
  sql += " ADD COLUMN ";
  sql += column.definitionSql;
  sql += ";";
  return sql;
}

// The table's own first version yields nothing, because its CREATE already carries those columns
// and adding them again would fail as duplicates.
std::vector<const ColumnDef*> columnsAddedIn(const TableDef& table, int version) {
  std::vector<const ColumnDef*> out;
  if (version <= table.since) return out;
  for (const auto& c : table.columns) {
    if (c.since == version) out.push_back(&c);
  }
  return out;
}

}  // namespace cindral::db
