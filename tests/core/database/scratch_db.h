#pragma once
// A scratch database in memory with every table of the current schema.

#include <string>
#include <string_view>
#include <vector>

#include "core/database/sqlite_connection.h"

namespace cindral::db::testing {

// All 36 tables (and, when asked, the indexes), foreign keys on or off.
SqliteConnection scratchDatabase(bool foreignKeys = true, bool withIndexes = true);

// Raw rows of a query, each as (column name, value) pairs.
std::vector<RowMap> selectRows(SqliteConnection& db, std::string_view sql, std::vector<SqlValue> args = {});

// The single value of a query; fails the test when there is no row.
SqlValue selectValue(SqliteConnection& db, std::string_view sql, std::vector<SqlValue> args = {});

}  // namespace cindral::db::testing
