// The created schema compared with hand-written expectations, independent
// of the generator: the shapes that are easy to get wrong (composite keys,
// the expression default, the INTEGER key, every foreign-key action, every
// index) as SQLite itself reports them.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/database/schema.h"
#include "scratch_db.h"

namespace cindral::db {
namespace {

using testing::scratchDatabase;
using testing::selectRows;

// One column as SQLite reports it. Equality compares every member, and the tests compare whole
// vectors, so a column in the wrong position fails as surely as a wrong type.
struct Col {
  std::string name;
  std::string type;
  bool notNull;
  SqlValue dflt;  // as PRAGMA table_info shows it
  int pk;         // position in the primary key, 0 when not in it
  friend bool operator==(const Col&, const Col&) = default;
};

// GoogleTest finds this operator for its failure messages; without it a mismatch would print as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const Col& c) {
  return os << c.name << " " << c.type << (c.notNull ? " NOT NULL" : " NULL") << " default="
            << describeSqlValue(c.dflt) << " pk=" << c.pk;
}

// Reads the columns in their declared order. An unknown table gives no rows and so an empty
// vector, which shows up as a mismatch and not as an SQL error.
std::vector<Col> tableInfo(SqliteConnection& db, const std::string& table) {
  std::vector<Col> out;
  for (const auto& r : selectRows(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)",
                                  {table})) {
    // Copies one cell, looked up by column name, into a value that owns its text. Anything that is
    // neither integer nor text becomes an empty SqlValue, which is how a null dflt_value arrives.
    const auto get = [&](const char* n) {
      const auto v = r.valueAt(r.columnIndex(n));
      switch (v.type) {
        case SqlType::Integer: return SqlValue(v.integer);
        case SqlType::Text: return SqlValue(std::string(v.text));
        default: return SqlValue();
      }
    };
    // std::get throws when a cell has another type, so an unexpected result stops the test. Only
    // the default is passed on as it is, since it may be null.
    out.push_back({std::get<std::string>(get("name")), std::get<std::string>(get("type")),
                   std::get<std::int64_t>(get("notnull")) != 0, get("dflt_value"),
                   static_cast<int>(std::get<std::int64_t>(get("pk")))});
  }
  return out;
}

// A column without a DEFAULT clause. It equals the empty value that tableInfo returns for a null
// dflt_value.
const SqlValue kNone;
// SQLite reports a default as its SQL source text, even for a number. The integer default 1 is
// therefore lit("1"), and the text default '0' keeps its quotes as lit("'0'").
SqlValue lit(const char* s) { return SqlValue(std::string(s)); }

TEST(GoldenSchema, TrickyTableShapes) {
  auto db = scratchDatabase();
  // In a composite key the last number gives the place within the key: account_id is 1 and date is
  // 2 for the keyframes. Key columns are expected as NOT NULL because SQLite does not imply that
  // for a TEXT primary key, so the schema has to say it. The expression default of app_kv is
  // compared as text and not evaluated.
  const std::map<std::string, std::vector<Col>> expected = {
      {"app_kv",
       {{"key", "TEXT", true, kNone, 1},
        {"value", "TEXT", true, kNone, 0},
        {"updated_at", "INTEGER", true, lit("CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)"), 0}}},
      {"projection_keyframe_records",
       {{"account_id", "TEXT", true, kNone, 1},
        {"date", "INTEGER", true, kNone, 2},
        {"payload_json", "TEXT", true, kNone, 0},
        {"version", "INTEGER", true, lit("1"), 0},
        {"created_at", "INTEGER", true, kNone, 0}}},
      {"sync_entity_meta_records",
       {{"entity", "TEXT", true, kNone, 1},
        {"entity_id", "TEXT", true, kNone, 2},
        {"last_event_id", "TEXT", false, kNone, 0},
        {"last_hlc", "TEXT", false, kNone, 0},
        {"last_op", "TEXT", false, kNone, 0},
        {"last_seq", "INTEGER", false, kNone, 0},
        {"updated_at", "INTEGER", true, kNone, 0}}},
      {"sync_tombstone_records",
       {{"entity", "TEXT", true, kNone, 1},
        {"entity_id", "TEXT", true, kNone, 2},
        {"deleted_at", "INTEGER", true, kNone, 0},
        {"hlc", "TEXT", true, kNone, 0},
        {"seq", "INTEGER", false, kNone, 0}}},
      {"sync_state_records",
       {{"id", "INTEGER", true, kNone, 1},
        {"workspace_id", "TEXT", false, kNone, 0},
        {"device_id", "TEXT", false, kNone, 0},
        {"cursor", "INTEGER", true, lit("0"), 0},
        {"last_ack_seq", "INTEGER", true, lit("0"), 0},
        {"last_push_at", "INTEGER", false, kNone, 0},
        {"last_pull_at", "INTEGER", false, kNone, 0},
        {"last_physical", "INTEGER", true, lit("0"), 0},
        {"last_counter", "INTEGER", true, lit("0"), 0},
        {"consecutive_failures", "INTEGER", true, lit("0"), 0},
        {"next_retry_at", "INTEGER", false, kNone, 0},
        {"last_error", "TEXT", false, kNone, 0},
        {"root_key_version", "INTEGER", true, lit("1"), 0},
        {"enabled", "INTEGER", true, lit("0"), 0},
        {"updated_at", "INTEGER", true, kNone, 0}}},
      {"quote_sync_state_records",
       {{"asset_id", "TEXT", true, kNone, 1},
        {"position_closed_date", "INTEGER", false, kNone, 0},
        {"last_synced_at", "INTEGER", false, kNone, 0},
        {"data_source", "TEXT", true, lit("''"), 0},
        {"sync_priority", "INTEGER", true, lit("80"), 0},
        {"error_count", "INTEGER", true, lit("0"), 0},
        {"last_error", "TEXT", false, kNone, 0},
        {"profile_enriched_at", "INTEGER", false, kNone, 0},
        {"created_at", "INTEGER", true, kNone, 0},
        {"updated_at", "INTEGER", true, kNone, 0}}},
      {"daily_account_valuation_records",
       {{"id", "TEXT", true, kNone, 1},           {"account_id", "TEXT", true, kNone, 0},
        {"date", "INTEGER", true, kNone, 0},      {"account_currency", "TEXT", true, kNone, 0},
        {"base_currency", "TEXT", true, kNone, 0}, {"fx_rate_to_base", "TEXT", true, kNone, 0},
        {"cash_balance", "TEXT", true, kNone, 0}, {"liability_balance", "TEXT", true, lit("'0'"), 0},
        {"investment_market_value", "TEXT", true, kNone, 0}, {"total_value", "TEXT", true, kNone, 0},
        {"cost_basis", "TEXT", true, kNone, 0},   {"book_basis", "TEXT", true, kNone, 0},
        {"net_contribution", "TEXT", true, kNone, 0}, {"cash_balance_base", "TEXT", true, kNone, 0},
        {"liability_balance_base", "TEXT", true, lit("'0'"), 0},
        {"investment_market_value_base", "TEXT", true, kNone, 0}, {"total_value_base", "TEXT", true, kNone, 0},
        {"cost_basis_base", "TEXT", true, kNone, 0}, {"book_basis_base", "TEXT", true, kNone, 0},
        {"net_contribution_base", "TEXT", true, kNone, 0},
        {"performance_eligible_value_base", "TEXT", true, kNone, 0}, {"value_status", "TEXT", true, kNone, 0},
        {"basis_status", "TEXT", true, kNone, 0}, {"inflow_base", "TEXT", true, kNone, 0},
        {"outflow_base", "TEXT", true, kNone, 0}, {"flow_source", "TEXT", true, kNone, 0},
        {"calculated_at", "INTEGER", true, kNone, 0}, {"updated_at", "INTEGER", true, kNone, 0}}},
  };
  // A mismatch does not stop the loop, so one run reports every table that differs.
  for (const auto& [table, cols] : expected) {
    EXPECT_EQ(tableInfo(db, table), cols) << table;
  }
}

TEST(GoldenSchema, EveryTableWithItsColumnCount) {
  auto db = scratchDatabase();
  // Compared as a whole map, so a missing table fails, and so does one that exists but is not
  // listed here. A new column means raising the table's count and the total below.
  const std::map<std::string, int> expected = {
      {"app_kv", 3}, {"portfolio_records", 9}, {"account_records", 19}, {"asset_records", 36},
      {"activity_records", 29}, {"quote_records", 16}, {"quote_sync_state_records", 10},
      {"daily_account_valuation_records", 28}, {"projection_state_records", 9}, {"lot_records", 14},
      {"lot_disposal_records", 13}, {"projection_keyframe_records", 5}, {"projection_snapshot_records", 3},
      {"holdings_snapshot_records", 7}, {"snapshot_position_records", 9}, {"snapshot_balance_records", 7},
      {"import_run_records", 13}, {"import_run_row_records", 10}, {"import_issue_records", 8},
      {"fx_conflict_records", 8}, {"fx_conflict_resolution_records", 8}, {"import_template_records", 6},
      {"contribution_limit_records", 11}, {"platform_records", 11}, {"sync_state_records", 15},
      {"sync_outbox_records", 12}, {"sync_entity_meta_records", 7}, {"sync_tombstone_records", 5},
      {"sync_conflict_records", 8}, {"sync_applied_event_records", 3}, {"sync_snapshot_records", 7},
      {"health_issue_ignore_records", 7}, {"taxonomy_records", 9}, {"taxonomy_category_records", 11},
      {"asset_taxonomy_assignment_records", 9}, {"widget_target_records", 10},
  };
  std::map<std::string, int> actual;
  int total = 0;
  // Takes the names from the database itself and not from schema::tables(), so a table created
  // outside that list is seen as well.
  for (const auto& r : selectRows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    const std::string name(r.valueAt(0).text);
    actual[name] = static_cast<int>(tableInfo(db, name).size());
    total += actual[name];
  }
  EXPECT_EQ(actual, expected);
  // The sum of all counts above. It has to be changed together with the map.
  EXPECT_EQ(total, 395);
  // The creation order starts with the settings table and ends with the widget targets.
  ASSERT_EQ(schema::tables().size(), 36u);
  // Only the two ends of the creation order are fixed here; the map above says nothing about
  // order.
  EXPECT_EQ(schema::tables().front()->sqlName, "app_kv");
  EXPECT_EQ(schema::tables().back()->sqlName, "widget_target_records");
}

TEST(GoldenSchema, EveryForeignKeyWithItsAction) {
  auto db = scratchDatabase();
  using Fk = std::tuple<std::string, std::string, std::string, std::string, std::string>;  // table, from, parent, to, on_delete
  // The action decides what deleting the parent does. RESTRICT refuses to delete an account that
  // still has activities, limits or holdings snapshots. CASCADE removes the dependent rows, as for
  // the quotes of an asset. SET NULL keeps the row and clears the reference: a disposal outlives
  // its lot with a null lot_id.
  const std::set<Fk> expected = {
      {"account_records", "portfolio_id", "portfolio_records", "id", "SET NULL"},
      {"contribution_limit_records", "account_id", "account_records", "id", "RESTRICT"},
      {"quote_records", "asset_id", "asset_records", "id", "CASCADE"},
      {"quote_sync_state_records", "asset_id", "asset_records", "id", "CASCADE"},
      {"activity_records", "account_id", "account_records", "id", "RESTRICT"},
      {"activity_records", "asset_id", "asset_records", "id", "SET NULL"},
      {"lot_records", "account_id", "account_records", "id", "CASCADE"},
      {"lot_records", "asset_id", "asset_records", "id", "CASCADE"},
      {"lot_disposal_records", "lot_id", "lot_records", "id", "SET NULL"},
      {"lot_disposal_records", "account_id", "account_records", "id", "CASCADE"},
      {"lot_disposal_records", "asset_id", "asset_records", "id", "CASCADE"},
      {"taxonomy_category_records", "taxonomy_id", "taxonomy_records", "id", "CASCADE"},
      {"asset_taxonomy_assignment_records", "asset_id", "asset_records", "id", "CASCADE"},
      {"asset_taxonomy_assignment_records", "taxonomy_id", "taxonomy_records", "id", "CASCADE"},
      {"asset_taxonomy_assignment_records", "category_id", "taxonomy_category_records", "id", "CASCADE"},
      {"fx_conflict_records", "asset_id", "asset_records", "id", "CASCADE"},
      {"projection_keyframe_records", "account_id", "account_records", "id", "CASCADE"},
      {"holdings_snapshot_records", "account_id", "account_records", "id", "RESTRICT"},
      {"snapshot_position_records", "snapshot_id", "holdings_snapshot_records", "id", "CASCADE"},
      {"snapshot_position_records", "asset_id", "asset_records", "id", "CASCADE"},
      {"snapshot_balance_records", "snapshot_id", "holdings_snapshot_records", "id", "CASCADE"},
      {"import_run_records", "account_id", "account_records", "id", "SET NULL"},
      {"import_run_row_records", "run_id", "import_run_records", "id", "CASCADE"},
      {"import_issue_records", "run_id", "import_run_records", "id", "CASCADE"},
      {"import_template_records", "account_id", "account_records", "id", "SET NULL"},
  };
  // A set, because the order in which SQLite lists foreign keys does not matter. Equality works
  // both ways, so an additional key fails like a missing one.
  std::set<Fk> actual;
  for (const TableDef* t : schema::tables()) {
    for (const auto& r : selectRows(db, "SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list(?)",
                                    {std::string(t->sqlName)})) {
      actual.insert({std::string(t->sqlName), std::string(r.valueAt(1).text), std::string(r.valueAt(0).text),
                     std::string(r.valueAt(2).text), std::string(r.valueAt(3).text)});
    }
  }
  EXPECT_EQ(actual, expected);
}

TEST(GoldenSchema, EveryIndexWithItsColumnsInCreationOrder) {
  auto db = scratchDatabase();
  // Columns are one comma-separated string in index order, so "symbol,quote_currency" and
  // "quote_currency,symbol" count as different indexes.
  struct Ix {
    std::string name, table, columns;
    bool unique;
  };
  // The position in this list matters: entry i is compared with entry i of schema::indexes(). A
  // new index belongs at the place where it is created, and the total further down must grow with
  // it.
  const std::vector<Ix> expected = {
      {"portfolio_records_name", "portfolio_records", "name", false},
      {"account_records_name", "account_records", "name", false},
      {"asset_records_symbol", "asset_records", "symbol,quote_currency", true},
      {"activity_records_account_date", "activity_records", "account_id,activity_date", false},
      {"activity_records_asset_date", "activity_records", "asset_id,activity_date", false},
      {"activity_records_source_group", "activity_records", "source_group_id", false},
      {"activity_records_splits", "activity_records", "asset_id", false},
      {"quote_records_asset_day_source", "quote_records", "asset_id,day,source", true},
      {"quote_sync_state_asset", "quote_sync_state_records", "asset_id", true},
      {"daily_account_valuation_account_date", "daily_account_valuation_records", "account_id,date", true},
      {"daily_account_valuation_date", "daily_account_valuation_records", "date", false},
      {"lot_records_account_asset", "lot_records", "account_id,asset_id", false},
      {"lot_disposal_records_account_asset", "lot_disposal_records", "account_id,asset_id", false},
      {"projection_keyframe_account_date", "projection_keyframe_records", "account_id,date", true},
      {"holdings_snapshot_account_date", "holdings_snapshot_records", "account_id,snapshot_date", true},
      {"snapshot_position_snapshot", "snapshot_position_records", "snapshot_id", false},
      {"snapshot_balance_snapshot", "snapshot_balance_records", "snapshot_id", false},
      {"import_run_started", "import_run_records", "started_at", false},
      {"import_run_row_run", "import_run_row_records", "run_id", false},
      {"import_issue_run_row", "import_issue_records", "run_id,row_number", false},
      {"fx_conflict_asset_day", "fx_conflict_records", "asset_id,day", false},
      {"fx_conflict_resolution_asset_day", "fx_conflict_resolution_records", "asset_id,day", false},
      {"import_template_name", "import_template_records", "name", false},
      {"contribution_limit_account_period", "contribution_limit_records", "account_id,period_start,period_end", false},
      {"platform_records_name", "platform_records", "name", false},
      {"sync_outbox_status_created", "sync_outbox_records", "status,created_at", false},
      {"sync_conflict_entity", "sync_conflict_records", "entity,entity_id", false},
      {"sync_applied_event_seq", "sync_applied_event_records", "seq", false},
      {"sync_snapshot_seq", "sync_snapshot_records", "seq", false},
      {"health_issue_ignore_key", "health_issue_ignore_records", "kind,key", true},
      {"taxonomy_records_kind", "taxonomy_records", "kind", false},
      {"taxonomy_category_taxonomy_parent", "taxonomy_category_records", "taxonomy_id,parent_id", false},
      {"asset_taxonomy_assignment_asset_taxonomy", "asset_taxonomy_assignment_records", "asset_id,taxonomy_id", true},
      {"widget_target_logical_subject_key", "widget_target_records", "logical_id,subject_key,target_key", true},
  };
  // Has to stop the test on a difference, because the loop uses one index for both lists and would
  // otherwise read past the shorter one.
  ASSERT_EQ(schema::indexes().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& e = expected[i];
    // The name from the schema list checks the order; the query below then asks the database what
    // was really created under the expected name.
    EXPECT_EQ(schema::indexes()[i]->name, e.name) << "creation order at " << i;
    const auto rows = selectRows(
        db, "SELECT tbl_name, (SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info(?1) ORDER BY seqno)),"
            " (SELECT \"unique\" FROM pragma_index_list(tbl_name) WHERE name = ?1) FROM sqlite_master"
            " WHERE type = 'index' AND name = ?1",
        {e.name});
    // No row means the index does not exist; stopping here protects the reads of rows[0].
    ASSERT_EQ(rows.size(), 1u) << e.name;
    EXPECT_EQ(rows[0].valueAt(0).text, e.table) << e.name;
    EXPECT_EQ(rows[0].valueAt(1).text, e.columns) << e.name;
    // SQLite reports uniqueness as 0 or 1, so it is turned into a bool before the comparison.
    EXPECT_EQ(rows[0].valueAt(2).integer != 0, e.unique) << e.name;
  }
  // Nothing but these (and SQLite's own key indexes).
  EXPECT_EQ(std::get<std::int64_t>(testing::selectValue(
                db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'")),
            34);
  // The one partial index holds the splits only.
  EXPECT_EQ(std::get<std::string>(testing::selectValue(
                db, "SELECT sql FROM sqlite_master WHERE name = 'activity_records_splits'")),
            "CREATE INDEX activity_records_splits ON activity_records (asset_id) WHERE lower(trim(type)) = 'split' OR "
            "lower(trim(activity_type_override)) = 'split'");
}

TEST(GoldenSchema, CreateStatementsOfTheDocumentedForm) {
  // One complete statement fixes the written form: quoted names, NULL spelled out for optional
  // columns, a CHECK for 0 or 1 on the boolean, and the primary key as a table constraint even
  // when it has a single column.
  EXPECT_EQ(schema::platformRecords.createSql,
            "CREATE TABLE IF NOT EXISTS \"platform_records\" (\"id\" TEXT NOT NULL, \"name\" TEXT NOT NULL, "
            "\"kind\" TEXT NOT NULL DEFAULT 'broker', \"website\" TEXT NULL, \"logo_key\" TEXT NULL, "
            "\"provider\" TEXT NULL, \"sort_order\" INTEGER NOT NULL DEFAULT 0, "
            "\"is_active\" INTEGER NOT NULL DEFAULT 1 CHECK (\"is_active\" IN (0, 1)), "
            "\"created_at\" INTEGER NOT NULL, \"updated_at\" INTEGER NOT NULL, \"deleted_at\" INTEGER NULL, "
            "PRIMARY KEY (\"id\"));");
  // Index statements leave ordinary names bare and quote only "key", which is an SQL keyword.
  EXPECT_EQ(schema::findIndex("health_issue_ignore_key")->createSql,
            "CREATE UNIQUE INDEX health_issue_ignore_key ON health_issue_ignore_records (kind, \"key\")");
  // This column is a good probe for ADD COLUMN because it carries a reference. With foreign keys
  // enforced, SQLite accepts such an added column only if its default is null, which holds here:
  // it is nullable and has no default.
  const auto* account = schema::accountRecords.findColumn("portfolio_id");
  // Stops before the pointer is dereferenced in the next check.
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(addColumnSql(schema::accountRecords, *account),
            "ALTER TABLE \"account_records\" ADD COLUMN \"portfolio_id\" TEXT NULL "
            "REFERENCES portfolio_records (id) ON DELETE SET NULL;");
  // The composed and the generated statements agree for every table.
  for (const TableDef* t : schema::tables()) {
    // createTableSql builds the text from the column definitions, while createSql is the text
    // stored with the table. Changing one without the other fails here with the table's name.
    EXPECT_EQ(createTableSql(*t), t->createSql) << t->sqlName;
  }
}

TEST(GoldenSchema, OlderShapesFromTheAddedInVersionData) {
  // Version 26 gave account_id its RESTRICT; version 29 renamed target_type.
  EXPECT_EQ(createTableSqlAsOf(schema::contributionLimitRecords, 22), "");
  // The table first exists in version 23, so version 22 above gives an empty text. This form has
  // ten columns where the present table has eleven, and its reference to the account still carries
  // no ON DELETE action.
  EXPECT_EQ(createTableSqlAsOf(schema::contributionLimitRecords, 23),
            "CREATE TABLE IF NOT EXISTS \"contribution_limit_records\" (\"id\" TEXT NOT NULL, "
            "\"account_id\" TEXT NOT NULL REFERENCES account_records (id), \"name\" TEXT NOT NULL, "
            "\"period_start\" INTEGER NOT NULL, \"period_end\" INTEGER NOT NULL, \"limit_amount\" TEXT NOT NULL, "
            "\"currency\" TEXT NOT NULL, \"notes\" TEXT NULL, \"created_at\" INTEGER NOT NULL, "
            "\"updated_at\" INTEGER NOT NULL, PRIMARY KEY (\"id\"));");
  // The last shape before the rename: eight columns against ten today, with target_type and
  // without the subject_key and target_key that the present unique index uses.
  EXPECT_EQ(createTableSqlAsOf(schema::widgetTargetRecords, 28),
            "CREATE TABLE IF NOT EXISTS \"widget_target_records\" (\"id\" TEXT NOT NULL, "
            "\"logical_id\" TEXT NOT NULL, \"target_type\" TEXT NOT NULL, \"target_value\" TEXT NOT NULL, "
            "\"currency\" TEXT NULL, \"created_at\" INTEGER NOT NULL, \"updated_at\" INTEGER NOT NULL, "
            "\"deleted_at\" INTEGER NULL, PRIMARY KEY (\"id\"));");
  // An upgraded account table holds its later columns last, by version.
  std::vector<std::string_view> names;
  // Version 12 knows 14 of the 19 columns the account table has today; columns added in later
  // versions must be left out.
  for (const auto* c : columnsAsOf(schema::accountRecords, 12)) names.push_back(c->sqlName);
  // tracking_mode, portfolio_id and meta_json stand behind updated_at because ALTER TABLE ADD
  // COLUMN can only append. The order is part of the comparison, so listing them where a fresh
  // table might place them would fail.
  EXPECT_EQ(names, (std::vector<std::string_view>{"id", "name", "type", "group_name", "currency", "is_default",
                                                  "is_active", "is_archived", "cost_basis_method", "created_at",
                                                  "updated_at", "tracking_mode", "portfolio_id", "meta_json"}));
  std::vector<std::string_view> added;
  // Asks for a single version, unlike columnsAsOf, which gathers everything up to one. Of the 16
  // columns of the quote table only these two arrived in version 24.
  for (const auto* c : columnsAddedIn(schema::quoteRecords, 24)) added.push_back(c->sqlName);
  EXPECT_EQ(added, (std::vector<std::string_view>{"updated_at", "deleted_at"}));
}

}  // namespace
}  // namespace cindral::db
