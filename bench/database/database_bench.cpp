// Writing a large ledger in one batch (plain and with transfer pairs, whose
// insert trigger looks up the other leg) and reading it back through a watch
// stream, on the database object's worker as the application does it.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"

namespace cindral::db {
namespace {

// Times bulk inserts into a fresh database file and a full read through a watch stream. Rows are
// prepared in memory first; the main thread then hands work to the database and blocks in a local
// event loop until the answer arrives. The insert benchmarks open, seed and close a new database
// in each iteration with the timer paused, while the read benchmark fills one database and reuses
// it. Real time is reported because the main thread mostly waits, so its CPU time would say
// little.
constexpr int kActivities = 200'000;

// Runs a coroutine to its end from ordinary code and returns its value. The wrapper refers to the
// locals here by reference, which holds because this function does not return before the wrapper
// has finished.
template <class T>
T awaitTask(QCoro::Task<T>&& task) {
  QEventLoop loop;
  bool done = false;
  // An optional cannot hold void, so an int that is never set stands in for it.
  std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
  auto runner = [&]() -> QCoro::Task<void> {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      result.emplace(co_await std::move(task));
    }
    done = true;
    loop.quit();
  };
  auto running = runner();
  // A task may finish without suspending, and then quit() came before exec() and had no effect.
  // Entering the loop anyway would wait forever.
  if (!done) loop.exec();
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// The caller's directory must outlive the database, so callers declare it first. Without a key the
// file is a plain one.
std::shared_ptr<AppDatabase> openIn(const QTemporaryDir& dir) {
  AppDatabase::Options options;
  options.documentsDirectory = dir.path();
  return AppDatabase::create("bench", std::nullopt, AppLogger::named("Cindral.bench"), options);
}

std::vector<ActivityRecordsCompanion> ledger() {
  std::vector<ActivityRecordsCompanion> rows;
  rows.reserve(kActivities);
  const UnixTime start(1'600'000'000);
  for (int i = 0; i < kActivities; ++i) {
    // One deposit, then two buys, ten minutes apart. Row 4 is a buy of 5 at 123.49 with amount
    // 12349 * 5 = 61745, that is 617.45, and a fee of 1.50.
    auto c = ActivityRecordsCompanion::insert("act-" + std::to_string(i), "acc", i % 3 ? "buy" : "deposit",
                                              UnixTime(start.seconds() + i * 600), "USD", start, start);
    c.quantity = Decimal(i % 100 + 1);
    c.unitPrice = Decimal::fromScaled(12345 + i, 2);
    c.amount = Decimal::fromScaled((12345 + i) * (i % 100 + 1), 2);
    c.fee = Decimal::fromScaled(150, 2);
    rows.push_back(std::move(c));
  }
  return rows;
}

// The rows are captured by reference, not copied; waiting here keeps them alive until the batch is
// done.
void insertAll(AppDatabase& db, const std::vector<ActivityRecordsCompanion>& rows) {
  awaitTask(db.batch([&rows](DatabaseSession& s) {
    const ActivityRecordsTable activities;
    for (const auto& r : rows) s.insert(activities, r);
  }));
}

void seedAccount(AppDatabase& db) {
  awaitTask(db.run([](DatabaseSession& s) {
    s.insert(AccountRecordsTable(), AccountRecordsCompanion::insert("acc", "Main", "securities", "USD", UnixTime(1),
                                                                    UnixTime(1)));
  }));
}

void BM_InsertActivitiesInOneBatch(benchmark::State& state) {
  const auto rows = ledger();
  for (auto _ : state) {
    state.PauseTiming();
    // A new file each time, because the rows carry the same ids in every iteration and each insert
    // should start from an empty activity table.
    QTemporaryDir dir;
    auto db = openIn(dir);
    seedAccount(*db);
    state.ResumeTiming();
    insertAll(*db, rows);
    state.PauseTiming();
    awaitTask(db->close());
    db.reset();
    // The library expects a running timer when the loop comes round, so each pause needs its
    // resume.
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kActivities);
}
BENCHMARK(BM_InsertActivitiesInOneBatch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Every fifth pair of rows is a transfer between two accounts: the insert
// trigger of each leg looks for the other leg by its group. Time per row
// must stay flat from 20k to 200k rows.
std::vector<ActivityRecordsCompanion> transferLedger(int count) {
  std::vector<ActivityRecordsCompanion> rows;
  rows.reserve(count);
  const UnixTime start(1'600'000'000);
  for (int i = 0; i < count; ++i) {
    // Rows 0 and 1 form pair 0, the out and in legs sharing "link:0"; rows 2 to 9 are deposits,
    // and the next transfer is pair 5, rows 10 and 11. An odd count could leave a last leg without
    // its partner.
    const bool transfer = (i / 2) % 5 == 0;
    const bool in = transfer && i % 2 == 1;
    auto c = ActivityRecordsCompanion::insert("act-" + std::to_string(i), in ? "acc2" : "acc",
                                              transfer ? (in ? "transfer_in" : "transfer_out") : "deposit",
                                              UnixTime(start.seconds() + i * 600), "USD", start, start);
    c.amount = Decimal::fromScaled(12345 + i, 2);
    if (transfer) c.sourceGroupId = "link:" + std::to_string(i / 2);
    rows.push_back(std::move(c));
  }
  return rows;
}

void BM_InsertTransferLedgerInOneBatch(benchmark::State& state) {
  const auto rows = transferLedger(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    auto db = openIn(dir);
    seedAccount(*db);
    // The in legs name this second account, so it is added before the batch.
    awaitTask(db->run([](DatabaseSession& s) {
      s.insert(AccountRecordsTable(), AccountRecordsCompanion::insert("acc2", "Second", "securities", "USD",
                                                                      UnixTime(1), UnixTime(1)));
    }));
    state.ResumeTiming();
    insertAll(*db, rows);
    state.PauseTiming();
    awaitTask(db->close());
    db.reset();
    state.ResumeTiming();
  }
  // Counted per row, so the rates of the two sizes can be compared directly.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertTransferLedgerInOneBatch)
    ->Arg(20'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_ReadActivitiesThroughAWatchStream(benchmark::State& state) {
  QTemporaryDir dir;
  auto db = openIn(dir);
  seedAccount(*db);
  insertAll(*db, ledger());
  std::size_t read = 0;
  for (auto _ : state) {
    QEventLoop loop;
    auto stream = db->watch<std::vector<ActivityRecord>>(
        {"activity_records"}, [](DatabaseSession& s) { return s.select(ActivityRecordsTable(), "ORDER BY activity_date"); });
    // The callback leaves through loop.quit(), which works only once exec() below is running. The
    // subscription is declared after the loop and therefore destroyed before it.
    auto sub = stream.listen([&](const std::vector<ActivityRecord>& rows) {
      read = rows.size();
      loop.quit();
    });
    loop.exec();
  }
  // Checks the count from the last iteration, so a short read is reported as an error and not as a
  // good time.
  if (read != static_cast<std::size_t>(kActivities)) state.SkipWithError("not every row came back");
  state.SetItemsProcessed(state.iterations() * kActivities);
  awaitTask(db->close());
}
BENCHMARK(BM_ReadActivitiesThroughAWatchStream)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace cindral::db

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
