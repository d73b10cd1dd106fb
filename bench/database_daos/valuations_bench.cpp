// Twenty years of daily valuations for twenty accounts (146,000 rows)
// written in one transaction, and one account's range read back, each
// through the data-access layer and through a raw prepared-statement loop
// on the same worker and file. The ratio (layer / raw) says how much of the
// time is ours rather than SQLite's.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlcipher/sqlite3.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/daos/daily_account_valuation_dao.h"
#include "core/database/tables/daily_account_valuation_records.h"
#include "support/wait_task.h"

namespace cindral::db {
namespace {

// Compares the data-access layer with hand-written SQLite calls, for replacing a whole table and
// for reading one account's range. One lazily built fixture holds the database and the same rows
// in two forms, companions for the layer and ready-made cells for the raw loop. Both sides run on
// the database's worker through run(), so their difference lies in the code around SQLite. The
// read benchmarks fill the table themselves if needed, so they also work when a filter leaves out
// the writes.
constexpr int kAccounts = 20;
// Leap days are left out, so the series has 7300 days and ends on 2024-12-26.
constexpr int kDays = 20 * 365;
constexpr std::int64_t kFirstDay = 1'104'537'600;  // 2005-01-01
constexpr std::int64_t kDay = 86'400;
// Must match the table's column count: it sizes the RawRow arrays, which rawRows indexes without a
// check, and it bounds the raw bind and read loops.
constexpr int kColumns = 28;

using cindral::testing::waitTask;

std::string accountId(int a) { return "account-" + std::to_string(a); }

// Varies by account, day and field so that cells differ: a = 7, d = 100, salt = 1 gives 1000000 +
// 55433 + 1300 + 101 = 1056834, or 10568.34.
Decimal amount(int a, int d, int salt) { return Decimal::fromScaled(1'000'000 + a * 7'919 + d * 13 + salt * 101, 2); }

std::vector<DailyAccountValuationRecordsCompanion> valuations() {
  std::vector<DailyAccountValuationRecordsCompanion> rows;
  rows.reserve(kAccounts * kDays);
  const UnixTime stamp(1'700'000'000);
  // Days are the outer loop, so one account's rows lie twenty apart in insertion order and a range
  // read has to gather them.
  for (int d = 0; d < kDays; ++d) {
    for (int a = 0; a < kAccounts; ++a) {
      const auto v = [&](int salt) { return amount(a, d, salt); };
      rows.push_back(DailyAccountValuationRecordsCompanion::insert(
          accountId(a) + "|" + std::to_string(d), accountId(a), UnixTime(kFirstDay + d * kDay), "USD", "CNY",
          Decimal::fromScaled(71'234, 4), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9), v(10), v(11), v(12),
          v(13), "ok", "ok", v(14), v(15), "kernel", stamp, stamp));
    }
  }
  return rows;
}

// The same rows as the raw loop binds them: every column pre-rendered.
struct RawRow {
  std::array<std::string, kColumns> text;
  std::array<std::int64_t, kColumns> integer{};
  std::array<bool, kColumns> isInteger{};
};

// Done ahead of the timed loop, so the raw figure holds no decimal or date rendering. Cells keep
// the order of toColumns(), which has to agree with the column order in rawInsertSql, as binding
// goes by position.
std::vector<RawRow> rawRows(const std::vector<DailyAccountValuationRecordsCompanion>& rows) {
  std::vector<RawRow> out;
  out.reserve(rows.size());
  for (const auto& c : rows) {
    RawRow r;
    const ColumnMap columns = c.toColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const auto& v = columns[i].value;
      r.isInteger[i] = v.kind == BoundValue::Kind::Integer;
      r.integer[i] = v.integer;
      r.text[i] = v.text;
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Takes the names from the table definition and adds one mark per column, giving "(a, b) VALUES
// (?, ?)" for two.
std::string rawInsertSql() {
  std::string columns;
  std::string marks;
  for (const auto& c : DailyAccountValuationRecordsTable().columns()) {
    if (!columns.empty()) {
      columns += ", ";
      marks += ", ";
    }
    columns += std::string(c.sqlName);
    marks += "?";
  }
  return "INSERT INTO daily_account_valuation_records (" + columns + ") VALUES (" + marks + ")";
}

// Step reports success as ROW or DONE rather than OK, so all three pass. The message belongs to
// the connection's latest call, so check must follow directly on the call it tests.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

class Fixture {
 public:
  Fixture() {
    AppDatabase::Options options;
    options.documentsDirectory = dir_.path();
    db = AppDatabase::create("bench", std::nullopt, AppLogger::named("Cindral.bench"), options);
    rows = valuations();
    raw = rawRows(rows);
  }
  ~Fixture() { waitTask(db->close()); }

  // Declared first and so destroyed last, after the database that keeps its file there.
  QTemporaryDir dir_;
  std::shared_ptr<AppDatabase> db;
  std::vector<DailyAccountValuationRecordsCompanion> rows;
  std::vector<RawRow> raw;
};

// Made on first use, closed in main while the event loop still exists.
std::unique_ptr<Fixture> shared;

// Built on the first call, which comes from a benchmark body before its loop, so the set-up is not
// timed and QCoreApplication already exists.
Fixture& fixture() {
  if (!shared) shared = std::make_unique<Fixture>();
  return *shared;
}

void BM_WriteValuations_Dao(benchmark::State& state) {
  auto& f = fixture();
  const auto dao = dailyAccountValuationDao(f.db);
  for (auto _ : state) {
    waitTask(f.db->run([&](DatabaseSession& s) {
      dao.replaceAll(s, f.rows);
      return 0;
    }));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.rows.size()));
}

void BM_WriteValuations_Raw(benchmark::State& state) {
  auto& f = fixture();
  const std::string sql = rawInsertSql();
  for (auto _ : state) {
    waitTask(f.db->run([&](DatabaseSession& s) {
      sqlite3* h = s.connection().handle();
      // SQLite refuses a BEGIN inside an open transaction, so this body goes through run() and
      // must not be moved into a call that opens one.
      check(sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr), h);
      // Each iteration inserts the same ids, so the rows of the previous one have to go first.
      check(sqlite3_exec(h, "DELETE FROM daily_account_valuation_records", nullptr, nullptr, nullptr), h);
      sqlite3_stmt* stmt = nullptr;
      check(sqlite3_prepare_v2(h, sql.c_str(), -1, &stmt, nullptr), h);
      for (const auto& r : f.raw) {
        for (int i = 0; i < kColumns; ++i) {
          if (r.isInteger[i]) {
            sqlite3_bind_int64(stmt, i + 1, r.integer[i]);
          } else {
            // Parameters count from 1, columns from 0. SQLITE_STATIC means SQLite makes no copy,
            // so the fixture's strings must stay unchanged until the statement is done with them.
            sqlite3_bind_text(stmt, i + 1, r.text[i].data(), static_cast<int>(r.text[i].size()), SQLITE_STATIC);
          }
        }
        check(sqlite3_step(stmt), h);
        // Readies the statement for the next row. Old bindings survive a reset, but the loop above
        // sets each of them again.
        sqlite3_reset(stmt);
      }
      sqlite3_finalize(stmt);
      check(sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr), h);
      return 0;
    }));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.raw.size()));
}

// One account, its whole twenty years (7,300 rows).
constexpr std::string_view kRange = "WHERE account_id = ? AND date >= ? AND date <= ? ORDER BY date ASC";

// The flag lasts for the process, so the two read benchmarks share one write. It does not know
// about the write benchmarks and fills the table once even after them.
void ensureWritten(Fixture& f) {
  static bool written = false;
  if (written) return;
  const auto dao = dailyAccountValuationDao(f.db);
  waitTask(f.db->run([&](DatabaseSession& s) {
    dao.replaceAll(s, f.rows);
    return 0;
  }));
  written = true;
}

void BM_ReadAccountRange_Layer(benchmark::State& state) {
  auto& f = fixture();
  ensureWritten(f);
  std::size_t n = 0;
  for (auto _ : state) {
    auto rows = waitTask(f.db->run([](DatabaseSession& s) {
      // The upper bound is inclusive but lies one day past the last row, so it adds nothing: days
      // 0 to 7299 match, 7300 rows.
      const std::vector<SqlValue> args{accountId(7), kFirstDay, kFirstDay + kDays * kDay};
      return s.select(DailyAccountValuationRecordsTable(), kRange, args);
    }));
    n = rows.size();
    benchmark::DoNotOptimize(rows.data());
  }
  // Guards against timing an empty or partly filled table.
  if (n != static_cast<std::size_t>(kDays)) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// The raw loop keeps every cell: texts as strings, integers as they are.
void BM_ReadAccountRange_Raw(benchmark::State& state) {
  auto& f = fixture();
  ensureWritten(f);
  const std::string sql = "SELECT * FROM daily_account_valuation_records " + std::string(kRange);
  std::size_t n = 0;
  for (auto _ : state) {
    auto rows = waitTask(f.db->run([&](DatabaseSession& s) {
      sqlite3* h = s.connection().handle();
      sqlite3_stmt* stmt = nullptr;
      check(sqlite3_prepare_v2(h, sql.c_str(), -1, &stmt, nullptr), h);
      // A named local, because the binding below only points at its characters and they must last
      // through the stepping.
      const std::string id = accountId(7);
      sqlite3_bind_text(stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      sqlite3_bind_int64(stmt, 2, kFirstDay);
      sqlite3_bind_int64(stmt, 3, kFirstDay + kDays * kDay);
      std::vector<RawRow> out;
      // An error ends this loop just as the last row does; the row count checked after the timing
      // would then fall short.
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        RawRow r;
        for (int i = 0; i < kColumns; ++i) {
          if (sqlite3_column_type(stmt, i) == SQLITE_INTEGER) {
            r.isInteger[i] = true;
            r.integer[i] = sqlite3_column_int64(stmt, i);
          } else {
            // The text is fetched before its byte count, the order SQLite advises, since fetching
            // may convert the value. The pointer is good only until the next step, hence the copy.
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            r.text[i].assign(t, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
          }
        }
        out.push_back(std::move(r));
      }
      sqlite3_finalize(stmt);
      return out;
    }));
    n = rows.size();
    benchmark::DoNotOptimize(rows.data());
  }
  if (n != static_cast<std::size_t>(kDays)) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// The writes are long, so they get three fixed iterations; the reads leave the count to the
// library.
BENCHMARK(BM_WriteValuations_Dao)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WriteValuations_Raw)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadAccountRange_Layer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAccountRange_Raw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Hands out the pointer rather than the fixture, so that main can destroy it.
std::unique_ptr<Fixture>& sharedFixture() { return shared; }
}  // namespace cindral::db

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Closing waits on a task, so it must come before app is destroyed; left to static destruction
  // it would come after. If no benchmark ran, the pointer is null and this does nothing.
  cindral::db::sharedFixture().reset();
  return 0;
}
