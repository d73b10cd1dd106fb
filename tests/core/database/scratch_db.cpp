/*
 * Builds throwaway in-memory databases from the schema's own create statements and reads them back
 * as raw cells, so a test can see what was stored without using the table classes.
 */
#include "scratch_db.h"

#include <gtest/gtest.h>

#include "core/database/schema.h"

namespace cindral::db::testing {

SqliteConnection scratchDatabase(bool foreignKeys, bool withIndexes) {
  SqliteConnection db = SqliteConnection::open(":memory:");
  for (const TableDef* t : schema::tables()) db.exec(t->createSql);
  if (withIndexes) {
    for (const IndexDef* i : schema::indexes()) db.exec(i->createSql);
  }
  db.exec(foreignKeys ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
  return db;
}

std::vector<RowMap> selectRows(SqliteConnection& db, std::string_view sql, std::vector<SqlValue> args) {
  std::vector<RowMap> rows;
  db.query(sql, args, [&](const SqliteStatement& s) {
    std::vector<std::pair<std::string, SqlValue>> cells;
    // Names are copied into owned strings, since the rows outlive the callback.
    for (int i = 0; i < s.columnCount(); ++i) cells.emplace_back(std::string(s.columnName(i)), s.value(i));
    rows.emplace_back(std::move(cells));
  });
  return rows;
}

SqlValue selectValue(SqliteConnection& db, std::string_view sql, std::vector<SqlValue> args) {
  auto v = db.queryValue(sql, args);
  EXPECT_TRUE(v.has_value()) << "no row for " << sql;
  // EXPECT_TRUE lets the test run on, so a missing row yields an empty value here.
  return v ? *v : SqlValue{};
}

}  // namespace cindral::db::testing
