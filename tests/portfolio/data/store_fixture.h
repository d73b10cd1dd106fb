/*
 * Opens a ledger database in a folder the test supplies and closes it again when the fixture
 * object goes. Builders turn short literals into table companions and insert them, and readers
 * turn query results back into text. Both go through one blocking call on the shared database, so
 * a row written by one line of a test is there for the next. Ids tie the rows together: accounts
 * and assets are added first, then the activities and quotes that name them.
 */
#pragma once
// A real SQLCipher database file (with the projection-marker triggers) per
// test, row builders for the ledger, and readers of what the projection
// store wrote, printed as sorted text lines so that two stores compare
// with one EXPECT_EQ.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/app_kv.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/projection_keyframe_records.h"
#include "core/database/tables/quote_records.h"
#include "core/logging/wait_task.h"
#include "features/portfolio/domain/kernel/kernel_time.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "portfolio/data/projection_repository.h"

namespace cindral::projection::testing {

using cindral::testing::waitTask;
using db::DatabaseSession;
using db::UnixTime;
using kernel::KernelDate;
using kernel::KernelTime;

inline KernelDate day(int y, int m, int d) { return KernelDate::fromCivil(y, m, d); }
// Local midnight of a day as stored.
inline UnixTime at(int y, int m, int d) { return storedDay(day(y, m, d)); }
// The kernel counts microseconds and the database whole seconds, hence the division. The wall time
// is read as local, so the stored number depends on the machine's time zone.
inline UnixTime atTime(int y, int m, int d, int h, int mi = 0) {
  return UnixTime(KernelTime::localWall(y, m, d, h, mi).instantMicros() / KernelTime::kMicrosPerSecond);
}

// The optional columns of an activity, as text so that decimals are parsed from exactly the digits
// written. Null leaves a column unset, which differs from "0"; a null currency becomes USD.
// Designated initializers must follow the order of the fields here: quantity, then price, then
// amount.
struct Row {
  const char* quantity = nullptr;
  const char* price = nullptr;
  const char* amount = nullptr;
  const char* fee = nullptr;
  const char* tax = nullptr;
  const char* split = nullptr;
  const char* group = nullptr;
  const char* subtype = nullptr;
  const char* currency = nullptr;
  const char* fxRate = nullptr;
};

class LedgerDatabase {
 public:
  // The default key is fixed, so a second object with the same folder and name can open the file
  // again after the first has closed it. Passing std::nullopt hands no key on.
  explicit LedgerDatabase(const QString& folder, const QString& name = QStringLiteral("ledger"),
                          std::optional<QString> key = QStringLiteral(
                              "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff")) {
    db::AppDatabase::Options options;
    options.documentsDirectory = folder;
    db = db::AppDatabase::create(name, std::move(key), AppLogger::named(QStringLiteral("Cindral.数据库")), options);
  }
  // Waits for the close, so that the folder can be removed afterwards. Whatever shares db must be
  // done with it by then; the fixture resets its repository and context first.
  ~LedgerDatabase() { waitTask(db->close()); }

  // Blocks until fn has run on a session and returns its result. The callers' lambdas capture by
  // value and so carry their own data.
  template <class F>
  auto run(F fn) {
    return waitTask(db->run(std::move(fn)));
  }
  void exec(const std::string& sql) {
    run([sql](DatabaseSession& s) { s.connection().exec(sql); });
  }
  // The condition is pasted in as SQL, so text values need their own quotes, as in "scope =
  // 'q:X'". An empty one counts the whole table.
  std::int64_t count(const std::string& table, const std::string& where = {}) {
    const std::string sql = "SELECT count(*) FROM " + table + (where.empty() ? "" : " WHERE " + where);
    return run([sql](DatabaseSession& s) { return std::get<std::int64_t>(*s.queryValue(sql)); });
  }

  void account(const std::string& id, const std::string& currency = "USD", const std::string& method = "fifo") {
    // Creation and update times are fixed at 1000 in the builders, so two stores filled by the
    // same calls hold the same times.
    auto c = db::AccountRecordsCompanion::insert(id, "Account " + id, "securities", currency, UnixTime(1000),
                                                 UnixTime(1000));
    c.costBasisMethod = method;
    run([c](DatabaseSession& s) { s.insert(db::AccountRecordsTable(), c); });
  }
  void asset(const std::string& id, const std::string& quoteCurrency = "USD", const std::string& instrumentType = "equity",
             const std::string& symbol = "") {
    // An empty symbol falls back to the id, so asset("X") has the symbol X.
    auto c = db::AssetRecordsCompanion::insert(id, symbol.empty() ? id : symbol, id, quoteCurrency, UnixTime(1000),
                                               UnixTime(1000));
    c.instrumentType = instrumentType;
    run([c](DatabaseSession& s) { s.insert(db::AssetRecordsTable(), c); });
  }
  // An FX pair asset "FROM/TO".
  void fxAsset(const std::string& id, const std::string& from, const std::string& to) {
    asset(id, to, "fx", from + "/" + to);
  }
  void activity(const std::string& id, const std::string& accountId, const std::string& type, UnixTime date,
                std::optional<std::string> assetId = std::nullopt, Row r = {}) {
    auto c = db::ActivityRecordsCompanion::insert(id, accountId, type, date, r.currency ? r.currency : "USD",
                                                  UnixTime(1000), UnixTime(1000));
    c.assetId = assetId;
    c.status = std::string("POSTED");
    // Only the fields that were given are parsed and set; the others stay as the companion's
    // insert left them.
    if (r.quantity) c.quantity = Decimal::parse(r.quantity);
    if (r.price) c.unitPrice = Decimal::parse(r.price);
    if (r.amount) c.amount = Decimal::parse(r.amount);
    if (r.fee) c.fee = Decimal::parse(r.fee);
    if (r.tax) c.tax = Decimal::parse(r.tax);
    if (r.split) c.splitRatio = Decimal::parse(r.split);
    if (r.group) c.sourceGroupId = std::string(r.group);
    if (r.subtype) c.subtype = std::string(r.subtype);
    if (r.fxRate) c.fxRate = Decimal::parse(r.fxRate);
    run([c](DatabaseSession& s) { s.insert(db::ActivityRecordsTable(), c); });
  }
  void quote(const std::string& assetId, UnixTime dayAt, const std::string& close, const std::string& currency = "USD") {
    // The id is built from asset and second, so another quote for X at the same time replaces the
    // first, even in another currency, while one on another day adds a row.
    auto c = db::QuoteRecordsCompanion::insert(assetId + "@" + std::to_string(dayAt.seconds()), assetId, dayAt,
                                               Decimal::parse(close), currency, UnixTime(1000));
    c.source = std::string("YAHOO");
    run([c](DatabaseSession& s) { s.insertOrUpdate(db::QuoteRecordsTable(), c); });
  }
  void setting(const std::string& key, const std::string& value) {
    auto c = db::AppKvCompanion{};
    c.key = key;
    c.value = value;
    c.updatedAt = UnixTime(1000);
    run([c](DatabaseSession& s) { s.insertOrUpdate(db::AppKvTable(), c); });
  }

  // ------------------------------------------------------------ readers

  std::vector<std::string> lines(const std::string& sql) {
    // Each row becomes one line, with text in quotes and NULL spelled out, such as 'acct' | NULL |
    // 0.
    auto out = run([sql](DatabaseSession& s) {
      std::vector<std::string> rows;
      s.query(sql, {}, [&](const db::SqliteStatement& r) {
        std::string line;
        for (int i = 0; i < r.columnCount(); ++i) {
          if (i) line += " | ";
          line += db::describeSqlValue(r.value(i));
        }
        rows.push_back(std::move(line));
      });
      return rows;
    });
    // Sorted as text, which overrides any ORDER BY in the query and puts 10 before 9. Duplicate
    // lines are kept, so a row written twice shows up.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> lots() {
    // Ids are part of the line, so two stores match only if they gave their lots the same ids. A
    // column missing from this list is not compared; the same goes for the readers below.
    return lines(
        "SELECT id, account_id, asset_id, open_activity_id, original_quantity, remaining_quantity, "
        "cost_basis_account, cost_basis_base, currency, acquired_at, split_ratio, sequence FROM lot_records");
  }
  std::vector<std::string> disposals() {
    return lines(
        "SELECT id, lot_id, account_id, asset_id, close_activity_id, quantity, proceeds, cost_basis, realized, "
        "realized_base, disposed_at, method FROM lot_disposal_records");
  }
  std::vector<std::string> valuations() {
    return lines(
        "SELECT id, account_id, date, account_currency, base_currency, fx_rate_to_base, cash_balance, "
        "liability_balance, investment_market_value, total_value, cost_basis, book_basis, net_contribution, "
        "cash_balance_base, liability_balance_base, investment_market_value_base, total_value_base, "
        "cost_basis_base, book_basis_base, net_contribution_base, performance_eligible_value_base, value_status, "
        "basis_status, inflow_base, outflow_base, flow_source FROM daily_account_valuation_records");
  }
  // Per-account issue lists (the "@cache" list is compared as lines of issues).
  std::vector<std::string> issues() {
    // What remains after the prefixes are taken out are the account scopes: acct stays, q:X goes.
    // SQLite's LIKE ignores ASCII case, so a test account must not have an id starting with "A:"
    // either.
    return lines("SELECT scope, activity_issues FROM projection_state_records WHERE scope NOT LIKE '@%' "
                 "AND scope NOT LIKE 'a:%' AND scope NOT LIKE 'q:%' AND scope NOT LIKE 'fx:%'");
  }
  std::vector<std::string> markers() {
    // Consumed rows have a NULL dirty_from and drop out. Scopes starting with @ are kept here, and
    // the dirty day itself is not printed.
    return lines("SELECT scope, version FROM projection_state_records WHERE dirty_from IS NOT NULL");
  }

  std::shared_ptr<db::AppDatabase> db;
};

// One account "acc" with a deposit and a buy of ten X, two closes of X, and
// an asset Z nobody holds: small enough for every kind of refresh to run on.
inline void fillSmallLedger(LedgerDatabase& store) {
  store.account("acc");
  store.asset("X");
  store.asset("Z");
  // 1000 in and 100 spent leave 900 in cash. The ten X cost 10 each and close at 12 on 1 March, so
  // they are worth 120, a gain of 20.
  store.activity("dep", "acc", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "1000"});
  store.activity("buy", "acc", "buy", at(2024, 1, 3), "X", {.quantity = "10", .price = "10", .amount = "100"});
  store.quote("X", at(2024, 1, 3), "10");
  store.quote("X", at(2024, 3, 1), "12");
}

}  // namespace cindral::projection::testing
