/*
 * Builds a database file in the shape of an older schema version and fills it with one predictable
 * row per table. Tables come first, then indexes, rows and the marker seed, and last the triggers,
 * within one transaction; the version number is written after the commit. The values are computed
 * from table, column and version alone, so a test can ask for the same value again after an
 * upgrade and compare.
 */
#include "schema_fixture.h"

#include "core/database/projection_triggers.h"
#include "core/database/schema.h"
#include "core/database/sqlite_connection.h"

namespace cindral::db::testing {

// Computable from the table name alone, so a child row can refer to its parent's row before or
// after that one is written.
std::string fixtureRowId(std::string_view table) { return std::string(table) + "-row"; }

namespace {

// Accepts the current or the former name of a column and returns the schema's own element, not a
// copy, which isKey() depends on. The table must exist in the schema.
const ColumnDef& columnOf(std::string_view table, std::string_view column) {
  const TableDef* t = schema::findTable(table);
  for (const auto& c : t->columns) {
    if (c.sqlName == column || c.formerSqlName == column) return c;
  }
  throw std::logic_error("no column " + std::string(column));
}

// Compares addresses, so the column must be the element inside t.columns; an equal copy would not
// be recognised.
bool isKey(const TableDef& t, const ColumnDef& c) {
  for (auto k : t.primaryKey) {
    if (&t.columns[k] == &c) return true;
  }
  return false;
}

}  // namespace

SqlValue fixtureValue(std::string_view table, std::string_view column, int version) {
  const TableDef& t = *schema::findTable(table);
  const ColumnDef& c = columnOf(table, column);
  // Comes before the choice by kind, because a reference must hold the parent's row id whatever
  // else the column is.
  if (!c.references.empty()) {
    const TableDef* parent = schema::findTable(c.references);
    if (parent->since <= version) return fixtureRowId(c.references);
    return SqlValue();  // the parent table did not exist yet
  }
  switch (c.kind) {
    case ColumnKind::Text:
      // An ordinary type, which the step to version 3 turns into the quote mode "market".
      if (table == "asset_records" && c.sqlName == "instrument_type") return std::string("equity");
      // Must differ from "finance.base_currency", which is inserted separately on request and
      // otherwise expected to be added by the upgrade.
      if (table == "app_kv" && c.sqlName == "key") return std::string("privacy.enabled");
      if (table == "projection_state_records" && c.sqlName == "scope") return std::string("fixture-scope");
      if (isKey(t, c)) return fixtureRowId(table);
      // Carries the name the column had at that version: target_key at version 28 was target_type,
      // so it holds "target_type-value".
      return std::string(c.sqlNameAsOf(version)) + "-value";
    case ColumnKind::Integer: return c.integerPrimaryKey ? std::int64_t{1} : std::int64_t{7};
    case ColumnKind::Boolean: return std::int64_t{1};
    case ColumnKind::DateTime: return std::int64_t{1'700'000'000};
    case ColumnKind::Decimal: return std::string("1.5");
  }
  return SqlValue();
}

void buildSchemaFixture(const std::string& path, int version, FixtureOptions options) {
  auto db = SqliteConnection::open(path);
  db.exec("BEGIN");
  for (const TableDef* t : schema::tables()) {
    const std::string sql = createTableSqlAsOf(*t, version);
    if (!sql.empty()) db.exec(sql);
  }
  // The valuation snapshots that version 4 removed.
  if (version >= 2 && version < 4) {
    db.exec("CREATE TABLE valuation_snapshot_records (id TEXT NOT NULL PRIMARY KEY, payload TEXT);"
            "INSERT INTO valuation_snapshot_records VALUES ('v1', '{}');");
  }
  for (const IndexDef* i : schema::indexes()) {
    const TableDef* t = schema::findTable(i->table);
    // An index needs its table as well, so both must have existed by then.
    if (i->since <= version && t->since <= version) db.exec(i->createSql);
  }
  // Version 28 keyed widget targets by logical id and target type.
  if (version == 28) db.exec("CREATE UNIQUE INDEX widget_target_logical ON widget_target_records (logical_id, target_type)");

  for (const TableDef* t : schema::tables()) {
    const auto cols = columnsAsOf(*t, version);
    if (cols.empty()) continue;
    std::string names, marks;
    std::vector<SqlValue> values;
    for (const ColumnDef* c : cols) {
      if (!names.empty()) {
        names += ", ";
        marks += ", ";
      }
      // The statement uses the name of that time, while the value is looked up by the current
      // name.
      names += quoteIdentifier(c->sqlNameAsOf(version));
      marks += "?";
      values.push_back(fixtureValue(t->sqlName, c->sqlName, version));
    }
    db.execute("INSERT INTO " + quoteIdentifier(t->sqlName) + " (" + names + ") VALUES (" + marks + ")", values);
  }
  if (options.withBaseCurrency) {
    db.exec("INSERT INTO app_kv (key, value, updated_at) VALUES ('finance.base_currency', 'EUR', 5)");
  }
  if (version >= 15) db.exec(projectionSeedSql());
  // Runs after the row inserts, so the fixture's own rows leave no markers. Version 15 gets the
  // seed without triggers.
  if (version >= 16) db.exec(projectionTriggerScript());
  db.exec("COMMIT");
  db.setUserVersion(version);
}

}  // namespace cindral::db::testing
