#pragma once
// The schema as data: tables, columns and indexes as the generator emits
// them from the table descriptions, and the DDL built from them. Everything
// here is static and immutable; the generated catalogue lives in
// "core/database/schema.h".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cindral::db {

// How a column's value is held in a row and stored in SQL.
enum class ColumnKind : std::uint8_t {
  Text,      // TEXT
  Integer,   // INTEGER, 64-bit signed
  Boolean,   // INTEGER 0/1 with a CHECK; any non-zero reads as true
  DateTime,  // INTEGER Unix seconds (UTC)
  Decimal,   // TEXT in canonical decimal notation
};

std::string_view sqlTypeOf(ColumnKind kind) noexcept;

struct ColumnDef {
  std::string_view sqlName;
  std::string_view fieldName;
  ColumnKind kind = ColumnKind::Text;
  bool nullable = false;
  bool requiredOnInsert = false;
  bool integerPrimaryKey = false;
  std::string_view defaultSql;  // the SQL after DEFAULT; empty when none
  std::string_view constraint;  // CHECK or REFERENCES text; empty when none
  int minLength = -1;           // UTF-16 code units; -1 when unbounded
  int maxLength = -1;
  int since = 1;                   // schema version that added the column
  std::string_view definitionSql;  // the column's full SQL definition
  // Where older files differ.
  std::string_view references;           // linked table, empty when none
  std::string_view onDelete;             // CASCADE, SET NULL, RESTRICT
  int onDeleteSince = 0;                 // before this version: no ON DELETE action
  std::string_view legacyDefinitionSql;  // the definition files before onDeleteSince carry
  std::string_view formerSqlName;        // the name before renamedIn
  int renamedIn = 0;

  bool hasDefault() const noexcept { return !defaultSql.empty(); }
  bool isDecimal() const noexcept { return kind == ColumnKind::Decimal; }
  bool hasLengthBounds() const noexcept { return minLength >= 0 || maxLength >= 0; }
  std::string_view sqlType() const noexcept { return sqlTypeOf(kind); }

  // The name and definition that a file of `version` carries.
  std::string_view sqlNameAsOf(int version) const noexcept;
  std::string definitionSqlAsOf(int version) const;
};

struct IndexDef {
  std::string_view memberName;  // lowerCamelCase, as the database object names it
  std::string_view name;
  std::string_view table;
  std::span<const std::string_view> columns;
  bool unique = false;
  int since = 1;                // first schema version whose new files carry it
  bool upgradeCreates = true;   // false: only a new file gets it
  std::string_view createSql;   // CREATE [UNIQUE] INDEX name ON table (cols)
};

struct TableDef {
  std::string_view sqlName;
  std::string_view definitionName;  // AccountRecordsTable
  std::string_view rowName;         // AccountRecord
  std::string_view companionName;   // AccountRecordsCompanion
  std::string_view memberName;      // accountRecords
  int since = 1;                    // schema version that created the table
  std::span<const ColumnDef> columns;
  std::span<const std::uint16_t> primaryKey;  // indexes into columns
  std::span<const IndexDef> indexes;
  bool companionHasRowid = true;
  std::string_view createSql;  // CREATE TABLE IF NOT EXISTS ... of the current shape

  int columnIndex(std::string_view sqlName) const noexcept;  // -1 when absent
  const ColumnDef* findColumn(std::string_view sqlName) const noexcept;
  const ColumnDef* findField(std::string_view fieldName) const noexcept;
};

// "CREATE TABLE IF NOT EXISTS "<name>" (<columns>, PRIMARY KEY (<key>));" of
// the current shape, under another name when one is given (the copy table
// of a rebuild).
std::string createTableSql(const TableDef& table, std::string_view nameOverride = {});

// The table as files of `version` carried it: only the columns that version
// had, in the order an upgraded file holds them (columns added later stand
// last, by the version that added them), under their names of that time.
// Empty when the table did not exist yet.
std::string createTableSqlAsOf(const TableDef& table, int version);
std::vector<const ColumnDef*> columnsAsOf(const TableDef& table, int version);

// "ALTER TABLE "<table>" ADD COLUMN <definition>;"
std::string addColumnSql(const TableDef& table, const ColumnDef& column);

// Columns that `version` added to a table that existed before it.
std::vector<const ColumnDef*> columnsAddedIn(const TableDef& table, int version);

// `"name"` with inner double quotes doubled.
std::string quoteIdentifier(std::string_view name);
// `'text'` with inner single quotes doubled.
std::string quoteLiteral(std::string_view text);

}  // namespace cindral::db
