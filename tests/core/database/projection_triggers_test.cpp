// The projection-marker triggers driven by real writes. The test binary runs
// under a fixed time zone (TZ), so local midnights are those of that zone.

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <map>
#include <regex>

#include "core/database/schema_migration.h"
#include "scratch_db.h"

namespace cindral::db {
namespace {

using testing::selectRows;

// One marker row without its scope: the epoch second from which the scope is dirty, and a counter
// that a mark raises. Comparing both shows how far back a write reached and how many times it
// marked: {0, 2} means marked twice, from the very beginning.
struct Mark {
  std::int64_t dirtyFrom;
  std::int64_t version;
  friend bool operator==(const Mark&, const Mark&) = default;
};
// GoogleTest picks this up when a comparison fails; without it a Mark would print as raw bytes.
std::ostream& operator<<(std::ostream& os, const Mark& m) { return os << "{" << m.dirtyFrom << ", v" << m.version << "}"; }
using Marks = std::map<std::string, Mark>;

// Reads the wall-clock time in the zone of the process, so an expected value follows the same
// daylight-saving rules as the zone the binary runs under. Hour and minute default to 0, which is
// what midnight() relies on.
std::int64_t localSeconds(int y, int m, int d, int h = 0, int min = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime).toSecsSinceEpoch();
}
std::int64_t midnight(int y, int m, int d) { return localSeconds(y, m, d); }

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// in-memory database, the same four base rows and no markers.
class ProjectionTriggers : public ::testing::Test {
 protected:
  ProjectionTriggers() : db_(SqliteConnection::open(":memory:")) {
    const AppLogger logger = AppLogger::named(QStringLiteral("Cindral.test"));
    SchemaMigrator(db_, logger).openDatabase();  // creation, triggers, "@all" seed, foreign keys on
    // A and B are plain accounts, S an ordinary asset and F a currency pair, the two kinds the
    // triggers treat differently. The triggers are already installed when these rows go in, so the
    // inserts leave markers of their own. The closing DELETE therefore has to come last; it
    // removes those markers together with the "@all" seed.
    db_.exec("INSERT INTO account_records (id, name, type, currency, created_at, updated_at) VALUES"
             " ('A', 'A', 'cash', 'USD', 1, 1), ('B', 'B', 'cash', 'USD', 1, 1);"
             "INSERT INTO asset_records (id, symbol, name, quote_currency, created_at, updated_at) VALUES"
             " ('S', 'AAA', 'Stock', 'USD', 1, 1);"
             "INSERT INTO asset_records (id, symbol, name, quote_currency, instrument_type, kind, created_at, updated_at)"
             " VALUES ('F', 'EUR/USD', 'EUR/USD', 'USD', 'FX', 'fx', 1, 1);"
             "DELETE FROM projection_state_records;");
  }

  // Keyed by scope, so row order does not matter, and comparing the whole map also fails on a
  // scope that should not have been marked.
  Marks marks() {
    Marks out;
    for (const auto& r : selectRows(db_, "SELECT scope, dirty_from, version FROM projection_state_records")) {
      out[std::string(r.valueAt(0).text)] = {r.valueAt(1).integer, r.valueAt(2).integer};
    }
    return out;
  }
  // Removes the rows instead of resetting them, so the next mark of a scope inserts it afresh at
  // version 1.
  void clear() { db_.exec("DELETE FROM projection_state_records"); }
  // Both extra strings are pasted in as they are: each must begin with a comma, and they must name
  // as many columns as they give values, as in ", asset_id" with ", 'S'".
  void activity(const std::string& id, const std::string& account, std::int64_t date, const std::string& extra = "",
                const std::string& extraValues = "") {
    db_.exec("INSERT INTO activity_records (id, account_id, type, activity_date, currency, created_at, updated_at" +
             extra + ") VALUES ('" + id + "', '" + account + "', 'deposit', " + std::to_string(date) +
             ", 'USD', 1, 1" + extraValues + ")");
  }

  SqliteConnection db_;
};

// Opens a second database because the fixture's constructor has already deleted the seed this test
// looks for.
TEST_F(ProjectionTriggers, CreationLeavesOneMarkerFromTheStart) {
  auto fresh = SqliteConnection::open(":memory:");
  SchemaMigrator(fresh, AppLogger::named(QStringLiteral("Cindral.test"))).openDatabase();
  const auto rows = selectRows(fresh, "SELECT scope, dirty_from, version FROM projection_state_records");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].valueAt(0).text, "@all");
  EXPECT_EQ(rows[0].valueAt(1).integer, 0);
  EXPECT_EQ(rows[0].valueAt(2).integer, 1);
}

// The three writes fall on 10, 2 and 20 March. The day goes to the 10th, drops to the 2nd and
// stays there, while the version counts 1, 2, 3: it rises even when the day does not move.
TEST_F(ProjectionTriggers, ActivityMarksItsAccountFromTheLocalDay) {
  activity("x1", "A", localSeconds(2024, 3, 10, 15));
  EXPECT_EQ(marks(), (Marks{{"A", {midnight(2024, 3, 10), 1}}}));
  activity("x2", "A", localSeconds(2024, 3, 2, 9));  // earlier: lowers
  EXPECT_EQ(marks(), (Marks{{"A", {midnight(2024, 3, 2), 2}}}));
  activity("x3", "A", localSeconds(2024, 3, 20, 23, 59));  // later: keeps
  EXPECT_EQ(marks(), (Marks{{"A", {midnight(2024, 3, 2), 3}}}));
}

// On a change day the offset at noon differs from the one at midnight. With clocks going forward
// at 02:00, cutting the day off with the noon offset would land an hour away from the real
// midnight, so the 12:00 and 23:30 cases catch that, and 15 June serves as an ordinary day.
TEST_F(ProjectionTriggers, DaysAcrossDaylightSavingChanges) {
  // Midday, just after midnight and late evening on the change days of both
  // hemispheres' common zones: the marker is local midnight of that date.
  const int days[][3] = {{2024, 3, 10}, {2024, 3, 31}, {2024, 10, 27}, {2024, 11, 3}, {2024, 6, 15}};
  int n = 0;
  for (const auto& d : days) {
    for (const auto& [h, m] : {std::pair{0, 30}, std::pair{12, 0}, std::pair{23, 30}}) {
      // Without this the earliest day tried so far would stick, since a later day never raises an
      // existing marker.
      clear();
      activity("d" + std::to_string(n++), "A", localSeconds(d[0], d[1], d[2], h, m));
      EXPECT_EQ(marks().at("A").dirtyFrom, midnight(d[0], d[1], d[2]))
          << d[0] << "-" << d[1] << "-" << d[2] << " " << h << ":" << m;
    }
  }
}

// Two activities that share a source_group_id belong together, so writing one must mark the
// account of the other as well. The first leg is cleared away before the second is inserted, which
// leaves just the marks of that second write.
TEST_F(ProjectionTriggers, TransferLegsMarkEachOthersAccounts) {
  const auto day1 = localSeconds(2024, 5, 1, 10), day2 = localSeconds(2024, 5, 3, 10);
  activity("out", "A", day1, ", source_group_id", ", 'link:out:in'");
  clear();
  activity("in", "B", day2, ", source_group_id", ", 'link:out:in'");
  // Each account is marked from the day of its own leg: B from 3 May, A from 1 May, although the
  // written row is dated 3 May.
  EXPECT_EQ(marks(), (Marks{{"B", {midnight(2024, 5, 3), 1}}, {"A", {midnight(2024, 5, 1), 1}}}));
  clear();
  // The deleted leg can still lead to its partner through the group value of the old row, so the
  // result equals that of the insert.
  db_.exec("DELETE FROM activity_records WHERE id = 'in'");
  EXPECT_EQ(marks(), (Marks{{"B", {midnight(2024, 5, 3), 1}}, {"A", {midnight(2024, 5, 1), 1}}}));
  // An empty group joins nothing.
  clear();
  activity("solo", "B", day2, ", source_group_id", ", ''");
  EXPECT_EQ(marks(), (Marks{{"B", {midnight(2024, 5, 3), 1}}}));
}

TEST_F(ProjectionTriggers, OtherLegsAreFoundThroughTheGroupIndex) {
  // A scan of the whole table per inserted leg makes a ledger's insert
  // quadratic. The plan of each trigger's other-leg lookup, read from the
  // installed trigger text with the row's values put in.
  for (const char* name : {"projection_activity_insert", "projection_activity_update", "projection_activity_delete"}) {
    // The string is copied within this statement because the row list it is read from is a
    // temporary that ends with it.
    const std::string sql(selectRows(db_, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?",
                                     {std::string(name)})[0]
                              .valueAt(0)
                              .text);
    const std::string head = "FROM activity_records p WHERE ";
    const auto from = sql.find(head);
    ASSERT_NE(from, std::string::npos) << name;
    // The lookup's condition has to stand on one line of the trigger text, as the newline is taken
    // for its end.
    const auto end = sql.find('\n', from);
    // NEW and OLD exist only inside a trigger, so each reference becomes a text literal:
    // NEW.source_group_id turns into 'v_source_group_id'. No row needs to match, because the query
    // is planned and not run.
    const std::string where = std::regex_replace(sql.substr(from + head.size(), end - from - head.size()),
                                                 std::regex(R"((NEW|OLD)\.(\w+))"), "'v_$2'");
    std::string plan;
    // The fourth column of EXPLAIN QUERY PLAN is the readable detail of a step; one line per step
    // is collected.
    for (const auto& r : selectRows(db_, "EXPLAIN QUERY PLAN SELECT DISTINCT p.account_id FROM activity_records p WHERE " + where)) {
      plan += std::string(r.valueAt(3).text) + "\n";
    }
    EXPECT_NE(plan.find("activity_records_source_group"), std::string::npos) << name << ":\n" << where << "\n" << plan;
    // The newline matters: it matches a step that ends right after the alias, a full table scan,
    // and not one that goes on with "USING INDEX".
    EXPECT_EQ(plan.find("SCAN p\n"), std::string::npos) << name << ":\n" << plan;
  }
}

// An ordinary activity on an asset leaves the "a:" scope alone; a split marks it from 0 and not
// from the day of the split.
TEST_F(ProjectionTriggers, SplitsMarkTheirAssetInFull) {
  const auto day = localSeconds(2024, 5, 1, 10);
  activity("t", "A", day, ", asset_id", ", 'S'");
  EXPECT_FALSE(marks().contains("a:S"));
  clear();
  db_.exec("UPDATE activity_records SET notes = 'n' WHERE id = 't'");
  EXPECT_EQ(marks(), (Marks{{"A", {midnight(2024, 5, 1), 2}}}));  // old and new row: two marks
  clear();
  // The blanks and the capital letter check that the type is recognised however it is spelled
  // here. The old row was no split, so the asset is marked once, by the new row.
  db_.exec("UPDATE activity_records SET activity_type_override = ' Split ' WHERE id = 't'");
  EXPECT_EQ(marks().at("a:S"), (Mark{0, 1}));
  clear();
  db_.exec("DELETE FROM activity_records WHERE id = 't'");
  EXPECT_EQ(marks().at("a:S"), (Mark{0, 1}));
}

// Fields that do not count must leave no marker, and neither must an assignment that keeps the
// value, so the triggers have to compare old and new values. An account's own changes carry no day
// and mark it from 0.
TEST_F(ProjectionTriggers, AccountChangesThatMatter) {
  db_.exec("UPDATE account_records SET name = 'Renamed' WHERE id = 'A'");
  db_.exec("UPDATE account_records SET deleted_at = 5, updated_at = 5 WHERE id = 'A'");
  db_.exec("UPDATE account_records SET currency = 'USD' WHERE id = 'A'");  // unchanged value
  EXPECT_TRUE(marks().empty());
  db_.exec("UPDATE account_records SET is_archived = 1 WHERE id = 'A'");
  EXPECT_EQ(marks(), (Marks{{"A", {0, 1}}}));
  // In SQL a plain <> against NULL gives NULL, which a trigger condition takes as false; this
  // write needs a comparison that treats NULL as a value.
  db_.exec("UPDATE account_records SET meta_json = '{}' WHERE id = 'A'");  // NULL to a value
  EXPECT_EQ(marks().at("A"), (Mark{0, 2}));
  clear();
  db_.exec("INSERT INTO account_records (id, name, type, currency, created_at, updated_at) VALUES ('C', 'C', 'cash', 'EUR', 1, 1)");
  EXPECT_EQ(marks(), (Marks{{"C", {0, 1}}}));
  // Deleting an account marks "@all". The marker of C from its insert has not been cleared, hence
  // the lookup of a single scope.
  db_.exec("DELETE FROM account_records WHERE id = 'C'");
  EXPECT_EQ(marks().at("@all"), (Mark{0, 1}));
}

// A change to an ordinary asset stays within its own "a:" scope. For a currency pair, changing the
// symbol or deleting the asset marks "@all" too.
TEST_F(ProjectionTriggers, AssetChangesThatMatter) {
  db_.exec("UPDATE asset_records SET name = 'Other', deleted_at = 5, updated_at = 5 WHERE id = 'S'");
  EXPECT_TRUE(marks().empty());
  db_.exec("UPDATE asset_records SET quote_currency = 'EUR' WHERE id = 'S'");
  EXPECT_EQ(marks(), (Marks{{"a:S", {0, 1}}}));
  clear();
  db_.exec("UPDATE asset_records SET symbol = 'GBP/USD' WHERE id = 'F'");
  EXPECT_EQ(marks(), (Marks{{"a:F", {0, 1}}, {"@all", {0, 1}}}));
  clear();
  db_.exec("UPDATE asset_records SET contract_multiplier = '2' WHERE id = 'F'");  // FX, but not a defining field
  EXPECT_EQ(marks(), (Marks{{"a:F", {0, 1}}}));
  clear();
  db_.exec("DELETE FROM asset_records WHERE id = 'F'");
  EXPECT_EQ(marks(), (Marks{{"a:F", {0, 1}}, {"@all", {0, 1}}}));
}

// Quotes go to "q:" for an ordinary asset and to "fx:" for a currency pair, from the local
// midnight of the quote day.
TEST_F(ProjectionTriggers, QuotesMarkByTheKindOfTheirAsset) {
  const auto day = localSeconds(2024, 7, 1);
  db_.exec("INSERT INTO quote_records (id, asset_id, day, close, currency, created_at) VALUES"
           " ('q1', 'S', " + std::to_string(day) + ", '1', 'USD', 1), ('q2', 'F', " + std::to_string(day) +
           ", '1.1', 'USD', 1)");
  EXPECT_EQ(marks(), (Marks{{"q:S", {midnight(2024, 7, 1), 1}}, {"fx:F", {midnight(2024, 7, 1), 1}}}));
  // An update marks the old and the new asset and day; a delete the old one.
  clear();
  // Moves q1 from S on 1 July to F on 20 June at 18:00. S is marked from the day it loses, F from
  // the midnight of the day it gains.
  db_.exec("UPDATE quote_records SET asset_id = 'F', day = " + std::to_string(localSeconds(2024, 6, 20, 18)) +
           ", source = 'YAHOO' WHERE id = 'q1'");
  EXPECT_EQ(marks(), (Marks{{"q:S", {midnight(2024, 7, 1), 1}}, {"fx:F", {midnight(2024, 6, 20), 1}}}));
  clear();
  db_.exec("DELETE FROM quote_records WHERE id = 'q2'");
  EXPECT_EQ(marks(), (Marks{{"fx:F", {midnight(2024, 7, 1), 1}}}));
  clear();
  // A quote of an unknown asset can be stored only with foreign keys off. With no asset to tell
  // its kind, it falls under "q:".
  db_.exec("PRAGMA foreign_keys = OFF");
  db_.exec("INSERT INTO quote_records (id, asset_id, day, close, currency, created_at) VALUES"
           " ('q3', 'ghost', " + std::to_string(day) + ", '1', 'USD', 1)");
  EXPECT_EQ(marks(), (Marks{{"q:ghost", {midnight(2024, 7, 1), 1}}}));
  clear();
  // An FX asset created while quotes of it exist: from the earliest quote day.
  db_.exec("INSERT INTO quote_records (id, asset_id, day, close, currency, created_at) VALUES"
           " ('q4', 'G', " + std::to_string(localSeconds(2024, 2, 1, 12)) + ", '1', 'USD', 1),"
           " ('q5', 'G', " + std::to_string(localSeconds(2024, 1, 15, 12)) + ", '1', 'USD', 1)");
  clear();
  // G has quotes of 1 February and 15 January, so "fx:G" starts at the earlier one. H has none and
  // gets just its "a:" marker.
  db_.exec("INSERT INTO asset_records (id, symbol, name, quote_currency, instrument_type, created_at, updated_at)"
           " VALUES ('G', 'GBP/USD', 'G', 'USD', 'fx', 1, 1), ('H', 'JPY/USD', 'H', 'USD', 'fx', 1, 1)");
  EXPECT_EQ(marks(), (Marks{{"a:G", {0, 1}}, {"fx:G", {midnight(2024, 1, 15), 1}}, {"a:H", {0, 1}}}));
}

// Positions and balances carry neither account nor day, so their triggers must find both through
// the parent snapshot.
TEST_F(ProjectionTriggers, HoldingsSnapshotsAndTheirChildrenMarkTheAccount) {
  const auto day = localSeconds(2024, 8, 1);
  db_.exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, created_at) VALUES ('h', 'A', " +
           std::to_string(day) + ", 1)");
  EXPECT_EQ(marks(), (Marks{{"A", {midnight(2024, 8, 1), 1}}}));
  clear();
  db_.exec("INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency) VALUES ('p', 'h', 'S', '1', 'USD')");
  db_.exec("UPDATE snapshot_balance_records SET label = 'x'");  // no rows: nothing
  db_.exec("INSERT INTO snapshot_balance_records (id, snapshot_id, kind, currency, amount) VALUES ('b', 'h', 'cash', 'USD', '5')");
  EXPECT_EQ(marks(), (Marks{{"A", {midnight(2024, 8, 1), 2}}}));
  clear();
  // Each child update marks once, which makes version 2 for the two statements; an activity update
  // counts twice.
  db_.exec("UPDATE snapshot_position_records SET quantity = '2' WHERE id = 'p'");
  db_.exec("UPDATE snapshot_balance_records SET amount = '6' WHERE id = 'b'");
  EXPECT_EQ(marks(), (Marks{{"A", {midnight(2024, 8, 1), 2}}}));
  clear();
  db_.exec("DELETE FROM snapshot_position_records WHERE id = 'p'");
  EXPECT_EQ(marks(), (Marks{{"A", {midnight(2024, 8, 1), 1}}}));
  db_.exec("DELETE FROM snapshot_balance_records WHERE id = 'b'");
  EXPECT_EQ(marks(), (Marks{{"A", {midnight(2024, 8, 1), 2}}}));
  // Moving the snapshot to another day marks both days (the earlier wins).
  clear();
  // Old day 1 August and new day 15 July are marked one after the other: version 2, from 15 July.
  db_.exec("UPDATE holdings_snapshot_records SET snapshot_date = " + std::to_string(localSeconds(2024, 7, 15)) +
           " WHERE id = 'h'");
  EXPECT_EQ(marks(), (Marks{{"A", {midnight(2024, 7, 15), 2}}}));
  clear();
  db_.exec("DELETE FROM holdings_snapshot_records WHERE id = 'h'");
  EXPECT_EQ(marks(), (Marks{{"A", {midnight(2024, 7, 15), 1}}}));
  clear();
  db_.exec("PRAGMA foreign_keys = OFF");
  db_.exec("INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency) VALUES ('o', 'none', 'S', '1', 'USD')");
  EXPECT_TRUE(marks().empty());  // no snapshot: nothing to mark
}

// The version is followed across the writes instead of being cleared, so a mark too many or too
// few shows in a later check.
TEST_F(ProjectionTriggers, OnlyTheValuationSettingsMarkEverything) {
  db_.exec("INSERT INTO app_kv (key, value) VALUES ('privacy.enabled', 'true')");
  EXPECT_TRUE(marks().empty());
  db_.exec("INSERT INTO app_kv (key, value) VALUES ('finance.base_currency', 'USD')");
  EXPECT_EQ(marks(), (Marks{{"@all", {0, 1}}}));
  // Touching updated_at while the value stays 'USD' must not count as a change.
  db_.exec("UPDATE app_kv SET value = 'USD', updated_at = 9 WHERE key = 'finance.base_currency'");
  EXPECT_EQ(marks().at("@all").version, 1);
  db_.exec("UPDATE app_kv SET value = 'EUR' WHERE key = 'finance.base_currency'");
  EXPECT_EQ(marks().at("@all").version, 2);
  db_.exec("DELETE FROM app_kv WHERE key = 'finance.timezone'");  // no such row
  db_.exec("DELETE FROM app_kv WHERE key = 'finance.base_currency'");
  EXPECT_EQ(marks().at("@all").version, 3);
  // A full mark resets an earlier day to the beginning.
  db_.exec("UPDATE projection_state_records SET dirty_from = 500");
  // The stored day 500 drops to 0 and the version goes from 3 to 4; setting the day by hand above
  // left the version alone.
  db_.exec("INSERT INTO app_kv (key, value) VALUES ('finance.timezone', 'Europe/Berlin')");
  EXPECT_EQ(marks().at("@all"), (Mark{0, 4}));
}

// A NULL day means the scope is clean. SQLite's two-argument min() returns NULL if either side is
// NULL, so taking the smaller of old and new day alone would leave the row clean.
TEST_F(ProjectionTriggers, ADayMarkOnACleanRowTakesTheNewDay) {
  db_.exec("INSERT INTO projection_state_records (scope, dirty_from, version, updated_at, activity_issues)"
           " VALUES ('A', NULL, 0, 1, '[]')");
  activity("x", "A", localSeconds(2024, 9, 9, 9));
  EXPECT_EQ(marks().at("A"), (Mark{midnight(2024, 9, 9), 1}));
  // The mark has to update the existing row; replacing it would lose the other columns.
  EXPECT_EQ(testing::selectValue(db_, "SELECT activity_issues FROM projection_state_records"), SqlValue(std::string("[]")));
}

}  // namespace
}  // namespace cindral::db
