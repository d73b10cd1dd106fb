/*
 * Gives tests an encrypted database on disk, opened in a folder of their choosing, and fills it
 * with rows that need only the fields a test cares about. The row builders make a companion and
 * pass it to one insert template, which like the query helpers goes through run, and run blocks
 * until the database task is done. So calls take effect in the order they are written, and a test
 * needs no waiting of its own. Times are built from the machine's local zone, so stored seconds
 * differ between machines while the local date stays the same.
 */
#pragma once
// A real SQLCipher database file per test, with small row builders and a
// dump of every table's rows for before-and-after comparisons.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/database/app_database.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/app_kv.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/asset_taxonomy_assignment_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/platform_records.h"
#include "core/database/tables/portfolio_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/logging/wait_task.h"

namespace cindral::exporting::testing {

using cindral::testing::waitTask;
using db::DatabaseSession;
using db::UnixTime;

// The default for each database here, so a second one opened on the same folder and name uses the
// same key.
inline const QString kTestKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// Local wall-clock time as stored seconds.
inline UnixTime localTime(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  // A QDateTime without a zone means local time: 5 March 2024 at midnight is 1709596800 in UTC but
  // 1709593200 at +01:00. Tests should compare with this function, not with fixed seconds.
  return UnixTime(QDateTime(QDate(y, m, d), QTime(h, mi, s)).toSecsSinceEpoch());
}

class ExportDatabase {
 public:
  // The folder must outlive this object, since the database file lives in it. Waiting for one
  // small statement at the end means the database has answered a query before a test starts.
  explicit ExportDatabase(const QString& folder, const QString& name = QStringLiteral("cindral"),
                          std::optional<QString> key = kTestKey,
                          std::function<void(std::string_view)> observer = {}) {
    db::AppDatabase::Options options;
    options.statementObserver = std::move(observer);
    options.documentsDirectory = folder;
    db = db::AppDatabase::create(name, std::move(key), AppLogger::named(QStringLiteral("Cindral.数据库")), options);
    exec("SELECT 1");
  }
  ~ExportDatabase() {
    // Waits for the close, so the file is let go before the test's temporary folder is removed.
    // The check lets a test close the database and drop the pointer itself.
    if (db) waitTask(db->close());
  }

  // Returns whatever fn returns. It blocks, so fn has finished by the time the caller goes on.
  template <class F>
  auto run(F fn) {
    return waitTask(db->run(std::move(fn)));
  }
  void exec(const std::string& sql) {
    run([sql](DatabaseSession& s) { s.connection().exec(sql); });
  }
  // The condition is pasted in as SQL after WHERE: count("t", "x = 1") runs SELECT count(*) FROM t
  // WHERE x = 1. Left empty, it counts the whole table.
  std::int64_t count(const std::string& table, const std::string& where = {}) {
    const std::string sql = "SELECT count(*) FROM " + table + (where.empty() ? "" : " WHERE " + where);
    // count(*) gives one integer row even for an empty table, so there is a value to read.
    return run([sql](DatabaseSession& s) { return std::get<std::int64_t>(*s.queryValue(sql)); });
  }
  // Empty when there is no value, and also when the value is NULL or not text; to read a number,
  // cast it to text in the SQL.
  std::optional<std::string> text(const std::string& sql) {
    return run([sql](DatabaseSession& s) -> std::optional<std::string> {
      auto v = s.queryValue(sql);
      if (!v) return std::nullopt;
      if (const auto* t = std::get_if<std::string>(&*v)) return *t;
      return std::nullopt;
    });
  }
  // Every row of every table, in rowid order, as text.
  std::string dump() {
    return run([](DatabaseSession& s) {
      // The names are collected first, so the row queries below do not run inside this one's
      // callback.
      std::vector<std::string> tables;
      s.query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", {},
              [&](const db::SqliteStatement& row) { tables.push_back(std::get<std::string>(row.value(0))); });
      std::string out;
      // The schema goes in ahead of the rows, so a changed index or trigger shows as a difference
      // even when the data is equal.
      s.query("SELECT type, name, sql FROM sqlite_master ORDER BY type, name", {}, [&](const db::SqliteStatement& row) {
        // SQLite keeps NULL here for the indexes it makes itself, so the text cannot be taken
        // without a check.
        const db::SqlValue sql = row.value(2);
        out += std::get<std::string>(row.value(0)) + " " + std::get<std::string>(row.value(1)) + " " +
               (std::holds_alternative<std::string>(sql) ? std::get<std::string>(sql) : std::string()) + "\n";
      });
      for (const auto& t : tables) {
        out += "# " + t + "\n";
        // Quoted, so a table named like an SQL keyword still reads.
        s.query("SELECT * FROM \"" + t + "\"", {}, [&](const db::SqliteStatement& row) {
          for (int i = 0; i < row.columnCount(); ++i) {
            // A row of 7, x and NULL becomes "7|x|NULL|". Reals and blobs print as a question
            // mark: a comparison sees that one is there, not what it holds.
            const db::SqlValue v = row.value(i);
            if (const auto* x = std::get_if<std::string>(&v)) out += *x;
            else if (const auto* n = std::get_if<std::int64_t>(&v)) out += std::to_string(*n);
            else if (std::holds_alternative<std::monostate>(v)) out += "NULL";
            else out += "?";
            out += '|';
          }
          out += '\n';
        });
      }
      return out;
    });
  }

  void account(const std::string& id, const std::string& name, const std::string& currency = "USD",
               std::optional<std::string> portfolio = std::nullopt, bool archived = false) {
    // The two times are a day apart, so a test can tell them from each other.
    auto c = db::AccountRecordsCompanion::insert(id, name, "brokerage", currency, localTime(2024, 1, 1),
                                                 localTime(2024, 1, 2));
    // Without a portfolio the field stays absent from the insert.
    if (portfolio) c.portfolioId = *portfolio;
    c.isArchived = archived;
    insert(db::AccountRecordsTable(), c);
  }
  void asset(const std::string& id, const std::string& symbol, const std::string& currency = "USD",
             const std::string& instrumentType = "equity") {
    auto c = db::AssetRecordsCompanion::insert(id, symbol, symbol + " Inc", currency, localTime(2024, 1, 1),
                                               localTime(2024, 1, 1));
    c.instrumentType = instrumentType;
    insert(db::AssetRecordsTable(), c);
  }
  // Numbers come as text, so Decimal gets the digits as written, not a rounded double. The one
  // date fills all three time fields, and the currency is fixed to USD.
  void activity(const std::string& id, const std::string& account, std::optional<std::string> asset,
                const std::string& type, UnixTime date, const char* quantity = nullptr, const char* price = nullptr,
                const char* amount = nullptr, std::optional<std::string> key = std::nullopt) {
    auto c = db::ActivityRecordsCompanion::insert(id, account, type, date, "USD", date, date);
    // Assigned even when empty, unlike the fields below, which stay absent when not given.
    c.assetId = asset;
    if (quantity) c.quantity = Decimal::parse(quantity);
    if (price) c.unitPrice = Decimal::parse(price);
    if (amount) c.amount = Decimal::parse(amount);
    if (key) c.idempotencyKey = *key;
    insert(db::ActivityRecordsTable(), c);
  }
  // The day also serves as the creation time. The close is parsed without a null check, so it must
  // be given.
  void quote(const std::string& id, const std::string& asset, UnixTime day, const char* close,
             const std::string& source = "manual") {
    db::QuoteRecordsCompanion c;
    c.id = id;
    c.assetId = asset;
    c.day = day;
    c.close = Decimal::parse(close);
    c.currency = "USD";
    c.source = source;
    c.createdAt = day;
    insert(db::QuoteRecordsTable(), c);
  }
  void kv(const std::string& key, const std::string& value) {
    db::AppKvCompanion c;
    c.key = key;
    c.value = value;
    c.updatedAt = localTime(2024, 1, 1);
    // Replacing lets a test set the same key twice and keep the later value.
    insert(db::AppKvTable(), c, db::InsertMode::InsertOrReplace);
  }
  template <class T, class C>
  void insert(const T& table, const C& companion, db::InsertMode mode = db::InsertMode::Insert) {
    // Captured by value, so the task holds its own table, companion and mode.
    run([table, companion, mode](DatabaseSession& s) { s.insert(table, companion, mode); });
  }

  std::shared_ptr<db::AppDatabase> db;
};

}  // namespace cindral::exporting::testing
