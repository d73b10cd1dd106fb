#pragma once
// Database files as older schema versions left them, built from the
// "added in version" data of the table descriptions plus the older shapes
// that the data cannot express (tables and indexes that later versions drop).

#include <string>
#include <vector>

#include "core/database/sql_value.h"

namespace cindral::db::testing {

struct FixtureOptions {
  bool withBaseCurrency = false;  // an app_kv entry "finance.base_currency" = "EUR"
};

// The file at `path` as version `version` (1 to 29) had it: its tables with
// their columns of that time, its indexes and triggers, one row per table and
// user_version set to the version.
void buildSchemaFixture(const std::string& path, int version, FixtureOptions options = {});

// The value the fixture stores in a column of a table (for comparisons).
SqlValue fixtureValue(std::string_view table, std::string_view column, int version);

// The id the fixture gives the row of a table.
std::string fixtureRowId(std::string_view table);

}  // namespace cindral::db::testing
