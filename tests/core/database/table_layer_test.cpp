// The shared behaviour of every table, shown on a few of them: validation
// texts, statement building, mapping, text forms, equality and JSON.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/database/converters/decimal_text_converter.h"
#include "core/database/schema.h"
#include "core/database/tables.h"
#include "scratch_db.h"

namespace cindral::db {
namespace {

using testing::scratchDatabase;
using testing::selectRows;
using testing::selectValue;

// Two times 100 seconds apart, so a changed updatedAt can be told from the original one.
const UnixTime kT1(1'700'000'000);
const UnixTime kT2(1'700'000'100);

// Returns the validation message of a write. Another exception type, such as SqliteError, passes
// through and fails the test, while a write that succeeds gives a fixed text that matches no
// expected message.
std::string failureText(const std::function<void()>& write) {
  try {
    write();
  } catch (const InvalidDataError& e) {
    return e.what();
  }
  return "(no InvalidDataError)";
}

TEST(TableLayer, InsertWithoutRequiredColumnsFailsBeforeAnySql) {
  auto db = scratchDatabase();
  const PlatformRecordsTable platforms;
  PlatformRecordsCompanion c;
  c.id = "p1";
  c.name = "Broker";
  c.createdAt = kT1;  // updatedAt left out
  // The exception comes from insertStatement, while the argument is being built, so execute is not
  // reached. The row count of 0 below confirms it.
  const std::string text = failureText([&] { db.execute(platforms.insertStatement(c)); });
  // The message holds the companion's own text form and then one bullet line for each failed
  // field.
  EXPECT_EQ(text, "Sorry, " + c.toString() +
                      " cannot be used for that because: \n"
                      "• updatedAt: This value was required, but isn't present\n");
  EXPECT_EQ(selectValue(db, "SELECT count(*) FROM platform_records"), SqlValue(std::int64_t{0}));

  // The same companion is a valid update.
  EXPECT_TRUE(platforms.validateIntegrity(c, false).isSuccess());
  // In an update an absent column means "leave as stored", so the missing updatedAt is no failure
  // here.
  EXPECT_TRUE(platforms.updateStatement(c, "id = ?", {std::string("p1")}).has_value());

  // Several failures: one line each, in column order.
  const auto r = platforms.validateIntegrity(PlatformRecordsCompanion{}, true);
  // An empty companion reports just the columns an insert cannot do without; kind, for instance,
  // has a default and is not listed.
  std::vector<std::string> fields;
  for (const auto& f : r.failures) fields.push_back(f.field);
  EXPECT_EQ(fields, (std::vector<std::string>{"id", "name", "createdAt", "updatedAt"}));
}

TEST(TableLayer, PresentNullInANotNullColumnFailsOnInsertAndUpdate) {
  const PlatformRecordsTable platforms;
  auto c = PlatformRecordsCompanion::insert("p1", "Broker", kT1, kT2);
  c.kind = std::nullopt;  // NOT NULL, though it has a default
  c.website = std::nullopt;  // nullable: fine
  // The flag decides how absent columns are judged. A null that is present would be written either
  // way, so both modes must refuse it.
  for (bool inserting : {true, false}) {
    const auto r = platforms.validateIntegrity(c, inserting);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].field, "kind");
    EXPECT_EQ(r.failures[0].reason,
              "This column is not nullable and doesn't have a default value. Null fields thus can't be inserted.");
  }
  // Building an update validates too, so the bad null is stopped before there is a statement to
  // run.
  EXPECT_THROW(platforms.updateStatement(c, "id = 'p1'"), InvalidDataError);
}

// Only a count of UTF-16 units fits these cases. The emoji with a letter is 5 bytes, 2 characters
// and 3 units, and passes; the emoji alone is 4 bytes, 1 character and 2 units, and is too short.
TEST(TableLayer, LengthBoundsCountUtf16CodeUnits) {
  const AccountRecordsTable accounts;
  auto base = AccountRecordsCompanion::insert("a1", "Main", "cash", "USD", kT1, kT2);
  const struct {
    const char* currency;
    const char* reason;  // empty: accepted
  } cases[] = {
      {"USD", ""},
      {"€€€", ""},          // three characters of three bytes each
      {"😀a", ""},           // a surrogate pair and one more: three code units
      {"😀", "Must at least be 3 characters long."},
      {"US", "Must at least be 3 characters long."},
      {"USDX", "Must at most be 3 characters long."},
      {"", "Must at least be 3 characters long."},
  };
  for (const auto& c : cases) {
    // Each case changes the currency of a valid companion, so a failure can come from that field
    // alone.
    auto comp = base;
    comp.currency = c.currency;
    const auto r = accounts.validateIntegrity(comp, true);
    if (*c.reason == 0) {
      EXPECT_TRUE(r.isSuccess()) << c.currency;
    } else {
      ASSERT_EQ(r.failures.size(), 1u) << c.currency;
      EXPECT_EQ(r.failures[0].field, "currency");
      EXPECT_EQ(r.failures[0].reason, c.reason) << c.currency;
    }
  }
}

// Validation lets a missing limitAmount through, unlike the required text and time columns above.
// The NOT NULL constraint is what stops it, so callers must expect a SqliteError here and not an
// InvalidDataError.
TEST(TableLayer, AbsentNotNullDecimalPassesValidationAndFailsInTheDatabase) {
  auto db = scratchDatabase();
  // The limit refers to this account; without it, the foreign key could be the constraint that
  // fails.
  db.exec("INSERT INTO account_records (id, name, type, currency, created_at, updated_at)"
          " VALUES ('a1', 'A', 'cash', 'USD', 1, 1)");
  const ContributionLimitRecordsTable limits;
  auto c = ContributionLimitRecordsCompanion::insert("l1", "a1", "Annual", kT1, kT2, Decimal(1000), "USD", kT1, kT2);
  // Starts from a complete companion and withdraws one value, which leaves limit_amount out of the
  // insert.
  c.limitAmount = ColumnValue<Decimal>::absent();
  EXPECT_TRUE(limits.validateIntegrity(c, true).isSuccess());
  try {
    db.execute(limits.insertStatement(c));
    ADD_FAILURE() << "inserted without limit_amount";
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.extendedCode(), 1299);  // NOT NULL
  }
  EXPECT_EQ(selectValue(db, "SELECT count(*) FROM contribution_limit_records"), SqlValue(std::int64_t{0}));
}

// Milliseconds are cut toward zero and not rounded down, which matters before 1970: -1500 ms gives
// -1 where rounding down would give -2, and -999 ms gives 0.
TEST(TableLayer, TimesKeepWholeSecondsTruncatedTowardZero) {
  EXPECT_EQ(UnixTime::fromMilliseconds(43'200'999).seconds(), 43'200);  // 12:00:00.999
  EXPECT_EQ(UnixTime::fromMilliseconds(-1'500).seconds(), -1);
  EXPECT_EQ(UnixTime::fromMilliseconds(-999).seconds(), 0);
  EXPECT_EQ(UnixTime(-1).toIso8601(), "1969-12-31T23:59:59Z");

  auto db = scratchDatabase();
  const AppKvTable kv;
  auto c = AppKvCompanion::insert("k", "v");
  // The 999 milliseconds are dropped when the time is made, so the stored number and the mapped
  // value are both 1700000000 and a round trip changes nothing.
  c.updatedAt = UnixTime::fromMilliseconds(1'700'000'000'999);
  db.execute(kv.insertStatement(c));
  EXPECT_EQ(selectValue(db, "SELECT updated_at FROM app_kv"), SqlValue(std::int64_t{1'700'000'000}));
  auto rows = selectRows(db, "SELECT * FROM app_kv");
  EXPECT_EQ(kv.map(rows.at(0)).updatedAt, UnixTime(1'700'000'000));
}

TEST(TableLayer, DecimalsStoreCanonicalTextAndReadExactValues) {
  auto db = scratchDatabase();
  // The quote's foreign key needs this asset to exist.
  db.exec("INSERT INTO asset_records (id, symbol, name, quote_currency, created_at, updated_at)"
          " VALUES ('s1', 'AAA', 'A', 'USD', 1, 1)");
  const QuoteRecordsTable quotes;
  auto c = QuoteRecordsCompanion::insert("q1", "s1", kT1, Decimal::parse("1.50"), "USD", kT1);
  c.open = Decimal::parse("2.000");
  db.execute(quotes.insertStatement(c));
  // Joining the columns in SQL shows the stored text itself. Trailing zeros are gone: 1.50 became
  // 1.5 and 2.000 became 2.
  EXPECT_EQ(selectValue(db, "SELECT close || '|' || open FROM quote_records"), SqlValue(std::string("1.5|2")));

  db.exec("UPDATE quote_records SET high = '1e3', low = 7");  // written outside the companion path
  auto row = quotes.map(selectRows(db, "SELECT * FROM quote_records").at(0));
  EXPECT_EQ(row.close, Decimal::parse("1.50"));
  // The reader also takes exponent text, so '1e3' gives exactly 1000.
  EXPECT_EQ(row.high, Decimal(1000));
  EXPECT_EQ(row.low, Decimal(7));
  EXPECT_EQ(row.volume, std::nullopt);

  // A comma is no decimal separator. The text is refused with a DecimalFormatError, not cut off at
  // 1.
  db.exec("UPDATE quote_records SET close = '1,5'");
  EXPECT_THROW(quotes.map(selectRows(db, "SELECT * FROM quote_records").at(0)), DecimalFormatError);
}

TEST(TableLayer, RowColumnMapsLeaveOutNullsAndCompanionNullsWriteNull) {
  // website, logoKey, provider and deletedAt stay null, so 7 of the 11 columns are expected in the
  // default map below.
  PlatformRecord row{.id = "p1", .name = "B", .kind = "bank", .sortOrder = 2, .isActive = false,
                     .createdAt = kT1, .updatedAt = kT2};
  const auto& def = schema::platformRecords;
  std::vector<std::string_view> names;
  // A binding carries the place of its column in the table definition, and the SQL name is looked
  // up from there.
  for (const auto& b : row.toColumns()) names.push_back(def.columns[b.column].sqlName);
  EXPECT_EQ(names, (std::vector<std::string_view>{"id", "name", "kind", "sort_order", "is_active", "created_at",
                                                  "updated_at"}));
  // Passing false keeps the null fields, which gives one binding for each column.
  EXPECT_EQ(row.toColumns(false).size(), def.columns.size());

  // Writing a whole row never blanks a stored value through a null field.
  auto db = scratchDatabase();
  const PlatformRecordsTable platforms;
  auto first = PlatformRecordsCompanion::insert("p1", "B", kT1, kT1);
  first.website = "https://example.org";
  db.execute(platforms.insertStatement(first));
  // The row's website is null and therefore left out of the statement, so the stored address
  // survives the conflict with 'p1'.
  db.execute(platforms.insertOrUpdateStatement(row));
  EXPECT_EQ(selectValue(db, "SELECT website FROM platform_records"), SqlValue(std::string("https://example.org")));

  PlatformRecordsCompanion clear;
  // A companion can tell absent from null. Assigning nullopt makes the value present, and the
  // update then writes NULL, which the whole-row write above does not do.
  clear.website = std::nullopt;
  // The statement is optional and may be dereferenced here because website is present.
  db.execute(*platforms.updateStatement(clear, "id = ?", {std::string("p1")}));
  EXPECT_EQ(selectValue(db, "SELECT website FROM platform_records"), SqlValue());
}

TEST(TableLayer, InsertOrUpdateValidatesAsAnInsertAndKeepsAbsentColumns) {
  auto db = scratchDatabase();
  const PlatformRecordsTable platforms;
  auto c = PlatformRecordsCompanion::insert("p1", "Broker", kT1, kT1);
  c.website = "w";
  c.sortOrder = 5;
  db.execute(platforms.insertOrUpdateStatement(c));

  // An upsert without created_at is refused even though the row exists.
  PlatformRecordsCompanion partial;
  partial.id = "p1";
  partial.name = "Renamed";
  partial.updatedAt = kT2;
  // The statement is built without a database, so it cannot know that 'p1' exists. It must be
  // complete enough for an insert, and the missing createdAt is refused.
  EXPECT_THROW(platforms.insertOrUpdateStatement(partial), InvalidDataError);

  partial.createdAt = kT1;
  db.execute(platforms.insertOrUpdateStatement(partial));
  const auto row = platforms.map(selectRows(db, "SELECT * FROM platform_records").at(0));
  EXPECT_EQ(row.name, "Renamed");
  EXPECT_EQ(row.updatedAt, kT2);
  EXPECT_EQ(row.website, "w");   // absent: kept
  EXPECT_EQ(row.sortOrder, 5);  // absent: kept
  // The second write changed the existing row and added none.
  EXPECT_EQ(selectValue(db, "SELECT count(*) FROM platform_records"), SqlValue(std::int64_t{1}));
}

// With no column present there would be nothing to put after SET, so the result is empty. Callers
// have to check it before executing.
TEST(TableLayer, UpdateWithNothingPresentRunsNoStatement) {
  const PlatformRecordsTable platforms;
  EXPECT_FALSE(platforms.updateStatement(PlatformRecordsCompanion{}, "id = 'p1'").has_value());
  auto del = platforms.deleteStatement("id = ?", {std::string("p1")});
  // The table name is quoted, while the condition is used as given and its arguments travel beside
  // it.
  EXPECT_EQ(del.sql, "DELETE FROM \"platform_records\" WHERE id = ?");
  EXPECT_EQ(del.args.size(), 1u);
}

TEST(TableLayer, ExpressionsAreWrittenIntoTheStatementAndNotValidated) {
  auto db = scratchDatabase();
  const ProjectionStateRecordsTable states;
  // The version is left to its default. That it reads 1 after a single increment shows that it
  // started at 0.
  db.execute(states.insertStatement(ProjectionStateRecordsCompanion::insert("@all", kT1)));
  ProjectionStateRecordsCompanion bump;
  // The expression becomes part of the SQL text and is not bound as a value, so it can refer to
  // the row's current contents.
  bump.version = ColumnValue<std::int64_t>::sql("version + 1");
  bump.scope = ColumnValue<std::string>::sql("scope");  // an expression in a bounded-free NOT NULL column
  const auto stmt = states.updateStatement(bump, "scope = ?", {std::string("@all")});
  ASSERT_TRUE(stmt);
  // Assignments follow the order of the table's columns and not the order of the calls: version
  // was set first, yet scope comes first. Each expression stands in parentheses, which keeps it
  // whole.
  EXPECT_EQ(stmt->sql, "UPDATE \"projection_state_records\" SET \"scope\" = (scope), \"version\" = (version + 1)"
                       " WHERE scope = ?");
  db.execute(*stmt);
  EXPECT_EQ(selectValue(db, "SELECT version FROM projection_state_records"), SqlValue(std::int64_t{1}));
}

// A prefix separates columns of the same name when several tables are read in one query. The list
// from selectList and the prefix passed to map must agree, or the lookup finds nothing.
TEST(TableLayer, MapLooksColumnsUpUnderTheTablePrefix) {
  auto db = scratchDatabase();
  db.exec("INSERT INTO platform_records (id, name, created_at, updated_at) VALUES ('p1', 'B', 10, 20)");
  const PlatformRecordsTable platforms;
  const auto alias = platforms.createAlias("pl");
  EXPECT_EQ(alias.aliasedName(), "pl");
  EXPECT_EQ(alias.name().qualified(), "\"pl\".\"name\"");
  EXPECT_EQ(platforms.name().qualified(), "\"platform_records\".\"name\"");

  const auto rows = selectRows(db, "SELECT " + alias.selectList("pl") + " FROM platform_records AS pl");
  const auto row = platforms.map(rows.at(0), "pl");
  EXPECT_EQ(row.id, "p1");
  EXPECT_EQ(row.updatedAt, UnixTime(20));

  const auto plain = selectRows(db, "SELECT * FROM platform_records");
  // These columns carry plain names, so the lookup under "pl" misses them. Mapping fails at id,
  // the first required column, and gives no half-filled record.
  try {
    platforms.map(plain.at(0), "pl");
    ADD_FAILURE() << "mapped unprefixed columns under a prefix";
  } catch (const RowMappingError& e) {
    // The error names the real table and not the alias. A missing column and a stored NULL share
    // the same text.
    EXPECT_EQ(std::string(e.what()), "platform_records.id: NOT NULL column is missing or NULL");
  }
}

TEST(TableLayer, ReadsStoredValuesByTheColumnKind) {
  // Foreign keys are off because the row below refers to a run that does not exist.
  auto db = scratchDatabase(false);
  // Outside the companion path anything can be stored; reading applies the kind.
  db.exec("PRAGMA ignore_check_constraints = ON;"
          "INSERT INTO import_run_row_records (id, run_id, row_number, is_valid, needs_review)"
          " VALUES ('r1', 'run', '42', 2, 0)");
  const ImportRunRowRecordsTable rows;
  auto row = rows.map(selectRows(db, "SELECT * FROM import_run_row_records").at(0));
  EXPECT_EQ(row.rowNumber, 42);   // integer text parses
  EXPECT_TRUE(row.isValid);       // any non-zero value is true
  EXPECT_FALSE(row.needsReview);

  db.exec("UPDATE import_run_row_records SET row_number = 4.9");
  // A real value is cut to its whole part, so 4.9 reads as 4.
  EXPECT_EQ(rows.map(selectRows(db, "SELECT * FROM import_run_row_records").at(0)).rowNumber, 4);
  db.exec("UPDATE import_run_row_records SET row_number = 'forty'");
  // Text that is no number raises an error and does not quietly become 0.
  EXPECT_THROW(rows.map(selectRows(db, "SELECT * FROM import_run_row_records").at(0)), RowMappingError);
  // The fetched row is edited in memory, which allows a NULL that the table itself would not
  // store.
  auto nulled = selectRows(db, "SELECT * FROM import_run_row_records").at(0);
  nulled.set("row_number", SqlValue());
  EXPECT_THROW(rows.map(nulled), RowMappingError);
  nulled.set("error", std::string("e"));
  // Setting the cell again replaces the NULL, so the same row maps once more.
  nulled.set("row_number", std::int64_t{3});
  EXPECT_EQ(rows.map(nulled).error, "e");
}

TEST(TableLayer, RowsCompareAndHashByValue) {
  auto db = scratchDatabase();
  db.exec("INSERT INTO account_records (id, name, type, currency, created_at, updated_at)"
          " VALUES ('a1', 'A', 'cash', 'USD', 1, 1)");
  db.exec("INSERT INTO contribution_limit_records (id, account_id, name, period_start, period_end, limit_amount,"
          " currency, created_at, updated_at) VALUES ('l1', 'a1', 'Annual', 1, 2, '1000', 'USD', 1, 1)");
  const ContributionLimitRecordsTable limits;
  // Two separate reads give two independent records, so equality cannot rest on identity.
  const auto a = limits.map(selectRows(db, "SELECT * FROM contribution_limit_records").at(0));
  const auto b = limits.map(selectRows(db, "SELECT * FROM contribution_limit_records").at(0));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());

  auto c = a;
  // 1000.00 and 1000 are the same number with different digits. Equality goes by value, and the
  // hashes must follow it, or a hash container could hold equal records twice.
  c.limitAmount = Decimal::parse("1000.00");
  EXPECT_EQ(a, c);
  EXPECT_EQ(std::hash<ContributionLimitRecord>{}(a), std::hash<ContributionLimitRecord>{}(c));
  c.notes = "";
  EXPECT_NE(a, c);  // null and the empty text differ
}

TEST(TableLayer, TextForms) {
  // 86'400 seconds are exactly one day, hence the date 1970-01-02 in the expected text.
  const PlatformRecord row{.id = "p1", .name = "B", .kind = "broker", .sortOrder = 0, .isActive = true,
                           .createdAt = UnixTime(0), .updatedAt = UnixTime(86'400)};
  EXPECT_EQ(row.toString(),
            "PlatformRecord(id: p1, name: B, kind: broker, website: null, logoKey: null, provider: null, "
            "sortOrder: 0, isActive: true, createdAt: 1970-01-01T00:00:00Z, updatedAt: 1970-01-02T00:00:00Z, "
            "deletedAt: null)");
  auto c = PlatformRecordsCompanion::insert("p1", "B", UnixTime(0), UnixTime(0));
  // Brings all three companion states into one text: a value, a present null as Value(null), and
  // Value.absent() for a field not set.
  c.website = std::nullopt;
  EXPECT_EQ(c.toString(),
            "PlatformRecordsCompanion(id: Value(p1), name: Value(B), kind: Value.absent(), website: Value(null), "
            "logoKey: Value.absent(), provider: Value.absent(), sortOrder: Value.absent(), isActive: Value.absent(), "
            "createdAt: Value(1970-01-01T00:00:00Z), updatedAt: Value(1970-01-01T00:00:00Z), "
            "deletedAt: Value.absent(), rowid: Value.absent())");
  // The sync state companion has no rowid.
  const std::string s = SyncStateRecordsCompanion::insert(UnixTime(0)).toString();
  EXPECT_EQ(s.find("rowid"), std::string::npos);
  // The first 30 characters run up to the value of id, so the check does not depend on what id
  // holds.
  EXPECT_EQ(s.substr(0, 30), "SyncStateRecordsCompanion(id: ");
}

TEST(TableLayer, JsonUsesFieldNamesInColumnOrder) {
  const QuoteRecord q{.id = "q1", .assetId = "s1", .day = UnixTime(86'400), .close = Decimal::parse("1.50"),
                      .currency = "USD", .source = "manual", .isAdjusted = false, .createdAt = UnixTime(1)};
  const auto j = q.toJson();
  std::vector<std::string> keys;
  // The keys are compared in order, so the JSON object has to keep insertion order. nlohmann's
  // default object sorts by name and would put assetId before id.
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "assetId", "day", "close", "open", "high", "low", "volume",
                                            "adjClose", "currency", "source", "isAdjusted", "adjustmentNote",
                                            "createdAt", "updatedAt", "deletedAt"}));
  // Times leave as milliseconds though the record holds seconds: 86'400 * 1000 = 86'400'000.
  EXPECT_EQ(j["day"], 86'400'000);
  // Decimals are written as text, which spares them the rounding of a JSON number.
  EXPECT_EQ(j["close"], "1.5");
  // A null field keeps its key, so readers find the same set of keys in each record.
  EXPECT_TRUE(j["open"].is_null());
  EXPECT_EQ(j["isAdjusted"], false);
}

TEST(TableLayer, CopyWithAppliesPresentValues) {
  const PlatformRecord row{.id = "p1", .name = "B", .kind = "broker", .website = "w", .createdAt = kT1,
                           .updatedAt = kT1};
  PlatformRecordsCompanion change;
  change.name = "C";
  change.website = std::nullopt;
  // Absent fields keep the row's value, present ones replace it, and a present null clears a
  // nullable field. The result is a new record; the original is checked below to be unchanged.
  const auto copy = row.copyWith(change);
  EXPECT_EQ(copy.name, "C");
  EXPECT_EQ(copy.website, std::nullopt);
  EXPECT_EQ(copy.kind, "broker");
  EXPECT_EQ(row.name, "B");
  PlatformRecordsCompanion bad;
  // The record's name cannot be empty of a value, so a present null has nowhere to go and is
  // refused.
  bad.name = std::nullopt;
  EXPECT_THROW(row.copyWith(bad), std::invalid_argument);
}

TEST(TableLayer, StatementsStayWithinTheBoundVariableLimit) {
  EXPECT_EQ(sqlPlaceholders(3), "?, ?, ?");
  const PlatformRecordsTable platforms;
  // One value above the limit must fail while the statement is built. Taking one away below lands
  // exactly on the limit, which is still allowed.
  std::vector<SqlValue> ids(kMaxBoundVariables + 1, SqlValue(std::string("x")));
  EXPECT_THROW(platforms.deleteStatement("id IN (" + sqlPlaceholders(ids.size()) + ")", ids), std::length_error);
  ids.pop_back();
  EXPECT_NO_THROW(platforms.deleteStatement("id IN (" + sqlPlaceholders(ids.size()) + ")", ids));
}

// Readers name a column by its generated place, and the statement's own
// column names say where it stands: a SELECT list in any order reads the same.
TEST(TableLayer, AReorderedSelectListReadsEveryColumnUnderItsName) {
  // Foreign keys are off, since neither the account 'acc' nor the asset 'as' exists.
  auto db = scratchDatabase(false);
  // The decimals all differ, and so do the times, so a value read from a neighbouring column would
  // break the comparison.
  db.exec(
      "INSERT INTO activity_records (id, account_id, asset_id, type, subtype, status, activity_date, settlement_date,"
      " quantity, unit_price, amount, fee, tax, split_ratio, currency, notes, source_group_id, idempotency_key,"
      " source_record_id, source_system, metadata_json, is_external, fx_rate, activity_type_override, needs_review,"
      " is_user_modified, created_at, updated_at, deleted_at) VALUES ('a1', 'acc', 'as', 'BUY', 'sub', 'draft',"
      " 1700000000, 1700000100, '3', '4.5', '6', '0.7', '0.8', '2', 'EUR', 'n', 'g', 'k', 'r', 's', '{}', 1, '1.25',"
      " 'SELL', 1, 0, 1700000200, 1700000300, NULL)");
  const ActivityRecordsTable table;
  const ActivityRecord forward = table.map(selectRows(db, "SELECT * FROM activity_records").at(0));

  std::string reversed;
  // Takes the names from the table definition, last to first, so a column added later joins the
  // test unasked.
  for (auto it = table.def().columns.rbegin(); it != table.def().columns.rend(); ++it) {
    reversed += (reversed.empty() ? "" : ", ") + std::string(it->sqlName);
  }
  const auto rows = selectRows(db, "SELECT " + reversed + " FROM activity_records");
  EXPECT_EQ(table.map(rows.at(0)), forward);

  using Col = ActivityRecordsTable::Col;
  // The plan records where each column of the table stands in this result. It is worked out from
  // the row's column names, so it belongs to results with that same column list.
  const ColumnPlan plan = table.plan(rows.at(0));
  const RowReader r(table.def(), rows.at(0), plan);
  // The reader goes from the generated place through the plan to the cell, so these reads give the
  // right values although the list is reversed.
  EXPECT_EQ(r.optDecimal(Col::fxRate), Decimal::parse("1.25"));
  EXPECT_EQ(r.optBoolean(Col::isExternal), true);
  EXPECT_EQ(r.time(Col::activityDate), UnixTime(1'700'000'000));
  EXPECT_EQ(r.text(Col::status), "draft");
  EXPECT_EQ(r.optText(Col::activityTypeOverride), "SELL");

  // A column the statement leaves out reads as missing, never as its neighbour.
  const auto partial = selectRows(db, "SELECT updated_at, id, fx_rate FROM activity_records");
  const ColumnPlan some = table.plan(partial.at(0));
  // fx_rate is third in this SELECT, hence index 2. A column that was not selected gives -1, which
  // must be told apart from index 0.
  EXPECT_EQ(some.indexOf(Col::fxRate), 2);
  EXPECT_EQ(some.indexOf(Col::id), 1);
  EXPECT_EQ(some.indexOf(Col::isExternal), -1);
  EXPECT_EQ(RowReader(table.def(), partial.at(0), some).optDecimal(Col::fxRate), Decimal::parse("1.25"));
}

// Ties the generated places to the table definition. The count catches a column added or dropped
// on one side alone, and looking up SQL names at sample places catches an order that has shifted.
TEST(TableLayer, GeneratedColumnPlacesNameTheirOwnColumns) {
  const auto& activity = ActivityRecordsTable().def();
  EXPECT_EQ(ActivityRecordsTable::kColumnCount, activity.columns.size());
  EXPECT_EQ(activity.columns[ActivityRecordsTable::Col::fxRate].sqlName, "fx_rate");
  EXPECT_EQ(activity.columns[ActivityRecordsTable::Col::deletedAt].sqlName, "deleted_at");
  const auto& quotes = QuoteRecordsTable().def();
  EXPECT_EQ(QuoteRecordsTable::kColumnCount, quotes.columns.size());
  EXPECT_EQ(quotes.columns[QuoteRecordsTable::Col::adjClose].sqlName, "adj_close");
  EXPECT_EQ(quotes.columns[QuoteRecordsTable::Col::createdAt].sqlName, "created_at");
}

}  // namespace
}  // namespace cindral::db
