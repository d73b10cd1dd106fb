/*
 * Exercises the connection wrapper against real SQLite databases: reading and binding values,
 * lending cached statements, error codes, the user version and keyed files. Each test opens its
 * own connections, so no data passes between tests. Most of them work in memory; the two that must
 * close and reopen a database keep it in a TempDir, which has to outlive the connections.
 */
#include "core/database/sqlite_connection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace cindral::db {
namespace {

// SQLite's extended codes carry the primary code in the low byte: 2067 is 8 * 256 + 19, and 19 is
// the general constraint error.
constexpr int kConstraintUnique = 2067;
constexpr int kConstraintForeignKey = 787;
constexpr int kConstraintCheck = 275;
constexpr int kConstraintNotNull = 1299;
constexpr int kNotADatabase = 26;

// 64 hex digits, which spell a raw key of 32 bytes.
const std::string kKey(64, 'a');

// Gives a test its own directory, named from the run's seed and the running test. It must be
// created inside a test, because current_test_info() is null elsewhere.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("cindral-sqlite-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers under the same name; otherwise a test that expects a new file, such as one
    // with user version 0, could open an old one.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  // Tests declare the directory before their connections, so reverse destruction closes the files
  // before they are deleted.
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

TEST(SqliteConnection, ReadsColumnsByNameAndIndex) {
  auto db = SqliteConnection::open(":memory:");
  db.exec("CREATE TABLE t (a INTEGER, b TEXT, c REAL, d BLOB, e TEXT);"
          "INSERT INTO t VALUES (42, 'x', 1.5, x'0102', NULL);");
  auto stmt = db.prepare("SELECT a, b, c, d, e FROM t");
  ASSERT_TRUE(stmt->step());
  EXPECT_EQ(stmt->columnCount(), 5);
  EXPECT_EQ(stmt->columnIndex("c"), 2);
  // An unknown name gives -1 and does not throw.
  EXPECT_EQ(stmt->columnIndex("missing"), -1);
  EXPECT_EQ(stmt->value("a"), SqlValue(std::int64_t{42}));
  EXPECT_EQ(stmt->value(1), SqlValue(std::string("x")));
  EXPECT_EQ(stmt->value("c"), SqlValue(1.5));
  EXPECT_EQ(stmt->value("d"), SqlValue(SqlBlob{{1, 2}}));
  EXPECT_EQ(stmt->value("e"), SqlValue());
  EXPECT_FALSE(stmt->step());
}

TEST(SqliteConnection, BindsEveryKindAndCountsChanges) {
  auto db = SqliteConnection::open(":memory:");
  // A column without a type has no affinity, so SQLite stores each value in the kind it was bound
  // with and the comparison below covers kinds as well as contents.
  db.exec("CREATE TABLE t (v)");
  const std::vector<SqlValue> values = {SqlValue(), SqlValue(std::int64_t{-7}), SqlValue(2.25),
                                        SqlValue(std::string("täxt")), SqlValue(SqlBlob{{0, 255}})};
  for (const auto& v : values) {
    EXPECT_EQ(db.execute("INSERT INTO t (v) VALUES (?)", std::vector<SqlValue>{v}), 1);
  }
  std::vector<SqlValue> back;
  db.query("SELECT v FROM t ORDER BY rowid", {}, [&](const SqliteStatement& s) { back.push_back(s.value(0)); });
  EXPECT_EQ(back, values);
  // Five values went in and one was NULL, so four rows are deleted.
  EXPECT_EQ(db.execute("DELETE FROM t WHERE v IS NOT NULL"), 4);
  EXPECT_THROW(db.execute("INSERT INTO t (v) VALUES (?)"), SqliteError);  // one value missing
}

TEST(SqliteConnection, ReusesCachedStatementsAndLendsEachOnce) {
  auto db = SqliteConnection::open(":memory:");
  db.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3);");
  const char* sql = "SELECT v FROM t WHERE v >= ? ORDER BY v";
  // Three runs of one text must leave a single cache entry.
  for (int i = 0; i < 3; ++i) db.queryValue(sql, std::vector<SqlValue>{std::int64_t{1}});
  EXPECT_EQ(db.cachedStatementCount(), 1u);

  // While one borrower steps through the rows, the same text runs again.
  std::vector<std::int64_t> outer, inner;
  db.query(sql, std::vector<SqlValue>{std::int64_t{1}}, [&](const SqliteStatement& s) {
    outer.push_back(std::get<std::int64_t>(s.value(0)));
    // The outer query still holds the statement for this text, so the inner one needs another.
    // Sharing it would rebind the parameter to 3 and reset the cursor, and the outer loop would
    // lose its place.
    auto v = db.queryValue(sql, std::vector<SqlValue>{std::int64_t{3}});
    inner.push_back(std::get<std::int64_t>(*v));
  });
  EXPECT_EQ(outer, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(inner, (std::vector<std::int64_t>{3, 3, 3}));

  // A returned statement comes back reset, without the old bindings.
  EXPECT_EQ(db.queryValue("SELECT ?1 IS NULL", std::vector<SqlValue>{std::int64_t{5}}),
            SqlValue(std::int64_t{0}));
  { auto s = db.prepare("SELECT ?1 IS NULL"); ASSERT_TRUE(s->step()); EXPECT_EQ(s->value(0), SqlValue(std::int64_t{1})); }
}

TEST(SqliteConnection, EvictsOnlyIdleStatements) {
  SqliteConnection::Options options;
  options.statementCacheSize = 2;
  auto db = SqliteConnection::open(":memory:", options);
  auto held = db.prepare("SELECT 1");
  // Eight further texts pass through a cache of two, which forces evictions while the first
  // statement is still lent out.
  for (int i = 2; i < 10; ++i) db.queryValue("SELECT " + std::to_string(i));
  EXPECT_LE(db.cachedStatementCount(), 2u);
  ASSERT_TRUE(held->step());  // the lent statement survived the evictions
  EXPECT_EQ(held->value(0), SqlValue(std::int64_t{1}));
}

TEST(SqliteConnection, ErrorsCarryTheExtendedResultCode) {
  auto db = SqliteConnection::open(":memory:");
  db.exec("PRAGMA foreign_keys = ON;"
          "CREATE TABLE p (id TEXT PRIMARY KEY);"
          "CREATE TABLE c (id TEXT PRIMARY KEY, p TEXT REFERENCES p (id), n TEXT NOT NULL,"
          " b INTEGER CHECK (b IN (0, 1)));"
          "INSERT INTO p VALUES ('p1'); INSERT INTO c VALUES ('c1', 'p1', 'x', 0);");
  // The last case is a script: its index is created first, and then the insert fails because 'c1'
  // already holds the same n.
  const struct {
    const char* sql;
    int extended;
  } cases[] = {
      {"INSERT INTO c VALUES ('c1', 'p1', 'x', 0)", 1555},  // primary key
      {"INSERT INTO c VALUES ('c2', 'nope', 'x', 0)", kConstraintForeignKey},
      {"INSERT INTO c VALUES ('c3', 'p1', NULL, 0)", kConstraintNotNull},
      {"UPDATE c SET b = 2", kConstraintCheck},
      {"CREATE UNIQUE INDEX u ON c (n); INSERT INTO c VALUES ('c4', 'p1', 'x', 1)", kConstraintUnique},
  };
  // The cases share one database and build on the single row 'c1'. Each failing statement leaves
  // that row as it was, so the next case starts from known data.
  for (const auto& c : cases) {
    try {
      db.exec(c.sql);
      ADD_FAILURE() << "no error for " << c.sql;
    } catch (const SqliteError& e) {
      EXPECT_EQ(e.extendedCode(), c.extended) << c.sql << ": " << e.what();
      EXPECT_TRUE(e.isConstraint());
      // The primary code is the same for the whole list, for example 1555 = 6 * 256 + 19.
      EXPECT_EQ(e.code(), 19);
    }
  }
}

TEST(SqliteConnection, RefusesDoubleQuotedStringLiteralsAndScriptsInOneStatement) {
  auto db = SqliteConnection::open(":memory:");
  db.exec("CREATE TABLE t (v TEXT)");
  // Double quotes name a column in SQL. SQLite can fall back to reading an unknown name as text,
  // which would hide misspelt columns, so the connection has to reject it.
  EXPECT_THROW(db.execute("INSERT INTO t (v) VALUES (\"text\")"), SqliteError);
  // A prepared statement holds one SQL statement; scripts go through exec, where a trailing
  // comment is no error.
  EXPECT_THROW(db.prepare("SELECT 1; SELECT 2"), SqliteError);
  EXPECT_NO_THROW(db.exec("SELECT 1; SELECT 2;  -- trailing comment\n"));
  // Foreign keys are off on a plain connection, so code that relies on them must turn them on
  // itself.
  EXPECT_EQ(db.queryValue("PRAGMA foreign_keys"), SqlValue(std::int64_t{0}));
  EXPECT_EQ(db.queryValue("PRAGMA recursive_triggers"), SqlValue(std::int64_t{0}));
  EXPECT_EQ(db.queryValue("PRAGMA secure_delete"), SqlValue(std::int64_t{1}));
}

TEST(SqliteConnection, KeepsTheSchemaVersion) {
  TempDir dir;
  const auto path = dir.file("v.sqlite");
  {
    auto db = SqliteConnection::open(path);
    EXPECT_EQ(db.userVersion(), 0);
    // The version is written to the file, and the scope then closes the connection, so the second
    // open reads it from disk.
    db.setUserVersion(30);
  }
  auto db = SqliteConnection::open(path);
  EXPECT_EQ(db.userVersion(), 30);
}

TEST(SqliteConnection, KeyedFileOpensOnlyWithItsKey) {
  TempDir dir;
  const auto path = dir.file("enc.sqlite");
  std::vector<std::string> seen;
  {
    SqliteConnection::Options options;
    options.hexKey = kKey;
    auto db = SqliteConnection::open(path, options);
    db.exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('secret');");
  }
  {
    SqliteConnection::Options options;
    options.hexKey = kKey;
    auto db = SqliteConnection::open(path, options);
    EXPECT_EQ(db.queryValue("SELECT v FROM t"), SqlValue(std::string("secret")));
  }
  // Tries the file without a key and then with a well-formed but different one.
  for (const auto& key : {std::optional<std::string>(), std::optional<std::string>(std::string(64, 'b'))}) {
    SqliteConnection::Options options;
    options.hexKey = key;
    // Opening succeeds even with the wrong key, which is why it stands outside the try block. The
    // failure shows up at the first read, here userVersion().
    auto db = SqliteConnection::open(path, options);
    try {
      db.userVersion();
      ADD_FAILURE() << "read an encrypted file with the wrong key";
    } catch (const SqliteError& e) {
      EXPECT_EQ(e.code(), kNotADatabase);
      EXPECT_EQ(std::string(e.what()).find(std::string(64, 'b')), std::string::npos);
    }
  }
}

TEST(SqliteConnection, AcceptsOnlyARawHexKeyAndNeverShowsIt) {
  // Two keys have the wrong length. The other two have 64 characters but include a letter that is
  // no hex digit, or quotes that could end the key literal.
  for (const std::string bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                                std::string(62, 'a') + "'\""}) {
    SqliteConnection::Options options;
    options.hexKey = bad;
    try {
      SqliteConnection::open(":memory:", options);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const SqliteError& e) {
      EXPECT_EQ(std::string(e.what()).find(bad), std::string::npos);
    }
  }
  std::vector<std::string> seen;
  auto db = SqliteConnection::open(":memory:");
  db.setStatementObserver([&](std::string_view sql) { seen.emplace_back(sql); });
  // The observer is called once per statement of the script. The first text must arrive without
  // the key, the second unchanged apart from the space before it.
  db.exec("PRAGMA key = \"x'" + kKey + "'\"; SELECT 1;");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].find(kKey), std::string::npos);
  EXPECT_EQ(seen[1], "SELECT 1;");
}

}  // namespace
}  // namespace cindral::db
