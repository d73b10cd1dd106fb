// Creation and the upgrade of files of every older version to version 30.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "core/database/app_database.h"
#include "core/database/projection_triggers.h"
#include "core/database/schema.h"
#include "core/database/schema_migration.h"
#include "database_test_support.h"
#include "schema_fixture.h"
#include "scratch_db.h"

namespace cindral::db {
namespace {

using testing::await;
using testing::buildSchemaFixture;
using testing::fixtureRowId;
using testing::fixtureValue;
using testing::LogCapture;
using testing::openDatabase;
using testing::selectRows;
using testing::TempDir;

// Spells NULL out, so that a missing default and an empty one stay different in the sets below.
// Meant for text columns.
std::string str(const RowMap& r, int i) {
  const auto v = r.valueAt(i);
  return v.type == SqlType::Null ? std::string("NULL") : std::string(v.text);
}

// Everything SQLite reports about a schema, order-insensitive.
struct Shape {
  // Per table: name, type, not-null flag, default and key position of each column. Being a set, it
  // ignores column order, which columnOrder() checks where it matters.
  std::map<std::string, std::set<std::tuple<std::string, std::string, int, std::string, int>>> columns;
  std::set<std::tuple<std::string, std::string, std::string, std::string>> foreignKeys;
  std::set<std::tuple<std::string, std::string, int, std::string>> indexes;
  // Holds the full SQL text, so a trigger left over with older wording counts as a difference.
  std::map<std::string, std::string> triggers;
  friend bool operator==(const Shape&, const Shape&) = default;
};

// Reads the schema back from SQLite itself instead of the table descriptions, so a created and an
// upgraded file can be compared by what they really contain.
Shape shapeOf(SqliteConnection& db) {
  Shape s;
  for (const auto& t : selectRows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    const std::string table(t.valueAt(0).text);
    auto& cols = s.columns[table];
    for (const auto& c : selectRows(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)",
                                    {table})) {
      cols.insert({str(c, 0), str(c, 1), static_cast<int>(c.valueAt(2).integer), str(c, 3),
                   static_cast<int>(c.valueAt(4).integer)});
    }
    for (const auto& f : selectRows(db, "SELECT \"from\", \"table\", on_delete FROM pragma_foreign_key_list(?)",
                                    {table})) {
      s.foreignKeys.insert({table, str(f, 0), str(f, 1), str(f, 2)});
    }
  }
  // Indexes that SQLite makes by itself for keys have no SQL text and are left out here.
  for (const auto& i : selectRows(db, "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")) {
    const std::string name = str(i, 0);
    std::string cols;
    // The order of columns is part of an index: (a, b) and (b, a) must give different strings.
    for (const auto& c : selectRows(db, "SELECT name FROM pragma_index_info(?) ORDER BY seqno", {name})) {
      cols += str(c, 0) + ",";
    }
    // Uniqueness is reported by the index list of the owning table, hence the extra query by table
    // and index name.
    const auto unique = testing::selectValue(db, "SELECT \"unique\" FROM pragma_index_list(?) WHERE name = ?",
                                             {str(i, 1), name});
    s.indexes.insert({name, str(i, 1), static_cast<int>(std::get<std::int64_t>(unique)), cols});
  }
  for (const auto& t : selectRows(db, "SELECT name, sql FROM sqlite_master WHERE type = 'trigger'")) {
    s.triggers[str(t, 0)] = str(t, 1);
  }
  return s;
}

std::vector<std::string> columnOrder(SqliteConnection& db, const std::string& table) {
  std::vector<std::string> out;
  for (const auto& c : selectRows(db, "SELECT name FROM pragma_table_info(?)", {table})) out.push_back(str(c, 0));
  return out;
}

// Built on first use and then shared by the tests, so a test that expects a deviation changes a
// copy.
const Shape& freshShape() {
  static const Shape shape = [] {
    auto db = SqliteConnection::open(":memory:");
    const AppLogger logger = AppLogger::named(QStringLiteral("Cindral.test"));
    SchemaMigrator(db, logger).openDatabase();
    return shapeOf(db);
  }();
  return shape;
}

// Opens the file through a database object, waits for the open and hands
// back a raw connection on it.
SqliteConnection upgrade(const TempDir& dir, const std::string& name, const AppLogger& logger,
                         AppDatabase::Options options = {}) {
  auto db = openDatabase(dir, QString::fromStdString(name), std::nullopt, logger, std::move(options));
  // The query's result is of no interest; waiting for it means waiting for the open and its
  // upgrade, and an error in either is thrown here.
  await(db->run([](DatabaseSession& s) { s.queryValue("SELECT 1"); }));
  // Closed before the raw connection opens, so that the checks read the finished file with no
  // other connection at work.
  await(db->close());
  return SqliteConnection::open(dir.file(name + ".sqlite"));
}

// The parameter is the schema version the old file starts from.
class FromEveryVersion : public ::testing::TestWithParam<int> {};

// Checks the upgraded file from several sides: structure against a new file, the old rows value by
// value, then the entries and markers the upgrade itself adds.
TEST_P(FromEveryVersion, ReachesVersion30WithItsRowsKept) {
  const int version = GetParam();
  TempDir dir;
  LogCapture log;
  buildSchemaFixture(dir.file("old.sqlite"), version);
  auto db = upgrade(dir, "old", log.logger());

  EXPECT_EQ(db.userVersion(), 30);
  EXPECT_EQ(testing::selectValue(db, "PRAGMA integrity_check"), SqlValue(std::string("ok")));
  EXPECT_TRUE(selectRows(db, "PRAGMA foreign_key_check").empty());

  // The schema of a new file, except the index that only new files get.
  Shape expected = freshShape();
  // Files starting at versions 2 to 26 end up without this index; those starting at 1 or at 27 and
  // later have it.
  if (version < 27 && version != 1) {
    std::erase_if(expected.indexes, [](const auto& i) { return std::get<0>(i) == "sync_applied_event_seq"; });
  }
  const Shape actual = shapeOf(db);
  EXPECT_EQ(actual.columns, expected.columns);
  EXPECT_EQ(actual.foreignKeys, expected.foreignKeys);
  EXPECT_EQ(actual.indexes, expected.indexes);
  EXPECT_EQ(actual.triggers, expected.triggers);
  // Rebuilt tables take the current column order.
  if (version < 26) {
    // The column comparison above ignores order, so it is checked apart for these tables, against
    // the order in the schema description.
    for (const char* table : {"activity_records", "holdings_snapshot_records", "contribution_limit_records"}) {
      std::vector<std::string> current;
      for (const auto& c : schema::findTable(table)->columns) current.emplace_back(c.sqlName);
      EXPECT_EQ(columnOrder(db, table), current) << table;
    }
  }

  // Rows kept, with the values they had; later columns hold their defaults.
  const std::set<std::string> cleared = {"daily_account_valuation_records", "projection_snapshot_records",
                                         "projection_keyframe_records", "lot_records", "lot_disposal_records"};
  for (const TableDef* t : schema::tables()) {
    const std::string table(t->sqlName);
    if (table == "projection_state_records" || table == "app_kv") continue;  // below
    const auto rows = selectRows(db, "SELECT * FROM " + quoteIdentifier(table));
    // A table added after the starting version had no row in the fixture and must come out empty.
    if (t->since > version) {
      EXPECT_TRUE(rows.empty()) << table;
      continue;
    }
    if (cleared.contains(table) && version < 11) {
      EXPECT_TRUE(rows.empty()) << table << " is a derived cache that version 11 empties";
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << table;
    // Runs over the columns the old version had. Each is read under its current name, so a renamed
    // column must have carried its value along.
    for (const ColumnDef* c : columnsAsOf(*t, version)) {
      const SqlValue want = fixtureValue(table, c->sqlName, version);
      const auto v = rows[0].valueAt(rows[0].columnIndex(c->sqlName));
      // Starts as NULL and stays so unless the stored value is an integer or a text, the two types
      // the fixture writes besides NULL.
      SqlValue got;
      if (v.type == SqlType::Integer) got = v.integer;
      if (v.type == SqlType::Text) got = std::string(v.text);
      EXPECT_EQ(got, want) << table << "." << c->sqlName;
    }
  }
  if (version == 2) {
    // The step to 3 priced the instruments of the usual types by the market.
    EXPECT_EQ(testing::selectValue(db, "SELECT quote_mode FROM asset_records"), SqlValue(std::string("market")));
  }
  if (version == 28) {
    const auto w = selectRows(db, "SELECT target_key, subject_key, value_kind FROM widget_target_records").at(0);
    // The fixture wrote this value while the column was still called target_type; the rename keeps
    // it. The two columns checked next show their defaults for an old row: empty text and NULL.
    EXPECT_EQ(str(w, 0), "target_type-value");
    EXPECT_EQ(str(w, 1), "");
    EXPECT_EQ(str(w, 2), "NULL");
  }
  EXPECT_TRUE(selectRows(db, "SELECT * FROM sqlite_master WHERE name = 'valuation_snapshot_records'").empty());

  // The implicit base currency of earlier versions is kept as CNY.
  EXPECT_EQ(testing::selectValue(db, "SELECT value FROM app_kv WHERE key = 'finance.base_currency'"),
            SqlValue(std::string("CNY")));
  // Checks the type alone, since the moment of the upgrade cannot be known beforehand.
  const auto stamp = testing::selectValue(db, "SELECT typeof(updated_at) FROM app_kv WHERE key = 'finance.base_currency'");
  EXPECT_EQ(stamp, SqlValue(std::string("integer")));

  // Markers: the earlier ones are gone before version 15; "@all" is marked
  // once more by the base-currency entry.
  const auto markers = selectRows(db, "SELECT scope, dirty_from, version FROM projection_state_records ORDER BY scope");
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> byScope;
  for (const auto& m : markers) byScope[str(m, 0)] = {m.valueAt(1).integer, m.valueAt(2).integer};
  ASSERT_TRUE(byScope.contains("@all"));
  // The seed gives version 1, and the insert of the base currency raises it to 2. Any further full
  // mark during the upgrade would show as a higher number.
  EXPECT_EQ(byScope["@all"], (std::pair<std::int64_t, std::int64_t>{0, 2}));
  EXPECT_EQ(byScope.contains("fixture-scope"), version >= 15);
}

// The end of Range is exclusive, so this runs versions 1 to 29, named v1 to v29.
INSTANTIATE_TEST_SUITE_P(Schema, FromEveryVersion, ::testing::Range(1, 30),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

// The counts are fixed numbers: adding a table, index or trigger to the schema means changing them
// here as well. The first one counts tables, as the columns are grouped by table.
TEST(SchemaMigration, NewFileGetsTheWholeSchemaAndOneMarker) {
  TempDir dir;
  LogCapture log;
  auto db = upgrade(dir, "fresh", log.logger());
  EXPECT_EQ(db.userVersion(), 30);
  const Shape s = shapeOf(db);
  EXPECT_EQ(s.columns.size(), 36u);
  EXPECT_EQ(s.indexes.size(), 34u);
  EXPECT_EQ(s.triggers.size(), 24u);
  const auto markers = selectRows(db, "SELECT scope, dirty_from, version FROM projection_state_records");
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(str(markers[0], 0), "@all");
  EXPECT_EQ(markers[0].valueAt(1).integer, 0);
  EXPECT_EQ(markers[0].valueAt(2).integer, 1);
  // A new file gets no base-currency entry, unlike an upgraded one, which has CNY written into it.
  EXPECT_TRUE(selectRows(db, "SELECT * FROM app_kv").empty());
  const QStringList lines = log.lines();
  // The whole line is compared, level and version included, so a change of wording in the log
  // fails here.
  EXPECT_TRUE(lines.contains(QStringLiteral("INFO 数据库连接已创建 | 类型=本地 SQLite | schema 版本=30"))) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("INFO 首次创建数据库结构，正在创建全部数据表")));
  EXPECT_TRUE(lines.contains(QStringLiteral("INFO 数据库结构创建完成")));
  EXPECT_TRUE(lines.contains(QStringLiteral("FINE 数据库已打开，已启用外键约束 | 版本=30")));
}

// The creation is committed before user_version is written; a stop in
// between leaves a complete schema at version 0, which the next open must
// create over again instead of failing on the indexes for good.
TEST(SchemaMigration, ACreationStoppedBeforeTheVersionWasWrittenOpensNextTime) {
  TempDir dir;
  LogCapture log;
  upgrade(dir, "fresh", log.logger());
  // The connection is a temporary that ends with this statement, before the file is opened again.
  SqliteConnection::open(dir.file("fresh.sqlite")).setUserVersion(0);
  auto db = upgrade(dir, "fresh", log.logger());
  EXPECT_EQ(db.userVersion(), 30);
  EXPECT_EQ(shapeOf(db), freshShape());
}

// Starting from version 8 runs each step from 9 to 30 once, though not in ascending order: 10, 9,
// 13, 12, 11, 14, and ascending from 15 on.
TEST(SchemaMigration, StepsRunInTheirFixedOrder) {
  TempDir dir;
  LogCapture log;
  buildSchemaFixture(dir.file("v8.sqlite"), 8);
  upgrade(dir, "v8", log.logger());
  QStringList steps;
  for (const auto& m : log.messages()) {
    // Keeps the part before the full-width colon, which names the step, and drops the description
    // after it.
    if (m.startsWith(QStringLiteral("升级数据库"))) steps.push_back(m.section(QStringLiteral("："), 0, 0));
  }
  QStringList expected = {QStringLiteral("升级数据库 → v10"), QStringLiteral("升级数据库 → v9"),
                          QStringLiteral("升级数据库 → v13"), QStringLiteral("升级数据库 → v12"),
                          QStringLiteral("升级数据库 → v11"), QStringLiteral("升级数据库 → v14")};
  for (int v = 15; v <= 26; ++v) expected.push_back(QStringLiteral("升级数据库 → v%1").arg(v));
  // From 27 on the message names both ends, as in "v26 → v27", so these are built apart from the
  // ones before.
  for (int v = 27; v <= 30; ++v) expected.push_back(QStringLiteral("升级数据库 v%1 → v%2").arg(v - 1).arg(v));
  EXPECT_EQ(steps, expected);
}

TEST(SchemaMigration, TriggersWaitForTheAlternativeAssetFlag) {
  TempDir dir;
  LogCapture log;
  buildSchemaFixture(dir.file("v14.sqlite"), 14);
  int scripts = 0;
  AppDatabase::Options options;
  options.statementObserver = [&](std::string_view sql) {
    // The script drops this trigger before creating it, so counting that statement counts the runs
    // of the script. The counter is captured by reference and must outlive the database, which
    // upgrade() closes before it returns.
    if (sql.starts_with("DROP TRIGGER IF EXISTS projection_activity_insert")) ++scripts;
  };
  auto db = upgrade(dir, "v14", log.logger(), options);
  EXPECT_EQ(scripts, 3);  // the steps to 16, 17 and 26; not 15, which lacks is_alternative
  EXPECT_EQ(shapeOf(db).triggers.size(), 24u);
}

TEST(SchemaMigration, KeepsAStoredBaseCurrency) {
  TempDir dir;
  LogCapture log;
  buildSchemaFixture(dir.file("v29.sqlite"), 29, {.withBaseCurrency = true});
  auto db = upgrade(dir, "v29", log.logger());
  // Joins value and time stamp, so a rewritten entry would show even if it held the same currency.
  EXPECT_EQ(testing::selectValue(db, "SELECT value || '|' || updated_at FROM app_kv WHERE key = 'finance.base_currency'"),
            SqlValue(std::string("EUR|5")));
}

// A step stopped half-way leaves nothing of itself; the steps before it stay
// done, and the next open runs them again without failing on their work.
TEST(SchemaMigration, AnUpgradeStoppedHalfWayOpensNextTime) {
  // Each case gives a starting version and the beginning of a statement inside a later step,
  // placed so that some cases have finished steps behind them and one stops in the middle of a
  // table rebuild.
  const struct {
    int version;
    const char* stopAt;  // the statement that fails
  } cases[] = {
      {2, "CREATE TABLE IF NOT EXISTS \"lot_records\""},               // in the step to 5, after 3 and 4
      {9, "CREATE TABLE IF NOT EXISTS \"snapshot_balance_records\""},  // step 14, after 10, 13, 12, 11
      {23, "CREATE TABLE IF NOT EXISTS \"sync_outbox_records\""},      // step 24
      {25, "ALTER TABLE \"tmp_for_copy_activity_records\" RENAME"},    // the rebuild of step 26
  };
  for (const auto& c : cases) {
    TempDir dir;
    LogCapture log;
    buildSchemaFixture(dir.file("old.sqlite"), c.version);
    AppDatabase::Options options;
    options.statementObserver = [&](std::string_view sql) {
      // Throwing from the observer plays the part of a failing statement.
      if (sql.starts_with(c.stopAt)) throw std::runtime_error("stopped");
    };
    auto first = openDatabase(dir, "old", std::nullopt, log.logger(), options);
    // The open runs in the background, so its error comes out of the first awaited query and not
    // out of openDatabase().
    EXPECT_THROW(await(first->run([](DatabaseSession& s) { s.queryValue("SELECT 1"); })), std::runtime_error);
    // The failed open stays failed, with the same error.
    try {
      await(first->run([](DatabaseSession& s) { s.queryValue("SELECT 1"); }));
      ADD_FAILURE() << "a failed database answered";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "stopped");
    }
    await(first->close());
    {
      auto raw = SqliteConnection::open(dir.file("old.sqlite"));
      // The stored version is still the starting one although some steps are done, so the next
      // open goes through those steps again. They must therefore tolerate finding their own work.
      EXPECT_EQ(raw.userVersion(), c.version) << c.version;
      EXPECT_EQ(testing::selectValue(raw, "PRAGMA integrity_check"), SqlValue(std::string("ok")));
    }
    // Opened without the observer this time, so nothing stops the upgrade.
    auto db = upgrade(dir, "old", log.logger());
    EXPECT_EQ(db.userVersion(), 30) << c.version;
    Shape expected = freshShape();
    // The starting versions here lie between 2 and 26, the range that ends up without this index.
    std::erase_if(expected.indexes, [](const auto& i) { return std::get<0>(i) == "sync_applied_event_seq"; });
    EXPECT_EQ(shapeOf(db).columns, expected.columns) << c.version;
    EXPECT_EQ(shapeOf(db).indexes, expected.indexes) << c.version;
    // One row exactly: the repeated steps neither lost nor doubled it.
    EXPECT_EQ(selectRows(db, "SELECT * FROM account_records").size(), 1u);
  }
}

TEST(SchemaMigration, AFileAtTheCurrentVersionGetsTheLateIndexesOnOpen) {
  TempDir dir;
  LogCapture log;
  {
    auto raw = SqliteConnection::open(dir.file("current.sqlite"));
    SchemaMigrator(raw, log.logger()).openDatabase();
    // The version stays at 30, so no upgrade step will run; the indexes can come back only if
    // opening itself creates them.
    raw.exec("DROP INDEX activity_records_source_group; DROP INDEX activity_records_splits");
  }
  auto db = upgrade(dir, "current", log.logger());
  EXPECT_EQ(db.userVersion(), 30);
  EXPECT_EQ(shapeOf(db).indexes, freshShape().indexes);
}

// Version 31 is one above the highest this program knows. The file must open, keep its number and
// gain no table, index or trigger.
TEST(SchemaMigration, ANewerFileOpensUnchangedAndKeepsItsVersion) {
  TempDir dir;
  LogCapture log;
  {
    auto raw = SqliteConnection::open(dir.file("future.sqlite"));
    raw.exec("CREATE TABLE app_kv (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL, updated_at INTEGER);"
             "CREATE TABLE future_records (id TEXT PRIMARY KEY);");
    raw.setUserVersion(31);
  }
  auto db = upgrade(dir, "future", log.logger());
  EXPECT_EQ(db.userVersion(), 31);
  std::vector<std::string> tables;
  for (const auto& r : selectRows(db, "SELECT name FROM sqlite_master ORDER BY name")) tables.push_back(str(r, 0));
  // The two autoindexes belong to the text primary keys of the tables made above. The list is
  // complete, so anything added on open would break the comparison.
  EXPECT_EQ(tables, (std::vector<std::string>{"app_kv", "future_records", "sqlite_autoindex_app_kv_1",
                                              "sqlite_autoindex_future_records_1"}));
  bool warned = false;
  // Matches the beginning only, so details after it may vary.
  for (const auto& l : log.lines()) warned = warned || l.startsWith(QStringLiteral("WARNING 数据库版本高于本程序支持的版本"));
  EXPECT_TRUE(warned) << log.lines().join('\n').toStdString();
}

}  // namespace
}  // namespace cindral::db
