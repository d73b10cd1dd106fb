// Recording the changes of a large import: 10,000 activities recorded in one
// transaction (one block of stamps, 10,000 outbox rows and entity versions),
// and the same number recorded one change at a time inside one transaction.
// The work runs on the database worker, so the wall time is what counts.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/activity_records.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "support/wait_task.h"

namespace cindral::sync {
// The number of activities (BENCH_N overrides it).
int kActivities = 10'000;

namespace {

using cindral::testing::waitTask;
using db::DatabaseSession;

// Builds the same rows on every call, with only the id, date and quantity varying by index. The
// count is read at call time, so an override made in main before the benchmarks run applies here.
std::vector<db::ActivityRecord> activities() {
  std::vector<db::ActivityRecord> rows;
  rows.reserve(kActivities);
  for (int i = 0; i < kActivities; ++i) {
    db::ActivityRecord r;
    r.id = "activity-" + std::to_string(i);
    r.accountId = "account-1";
    r.assetId = "asset|AAPL|USD";
    r.type = "buy";
    r.status = "posted";
    // One activity per day: row 1 falls on 1,600,086,400. The index is widened first because a
    // 32-bit product would overflow from row 24,856 on, which a larger BENCH_N can reach.
    r.activityDate = db::UnixTime(1'600'000'000 + std::int64_t{i} * 86'400);
    r.quantity = Decimal::fromScaled(1'000 + i, 2);
    r.unitPrice = Decimal::fromScaled(18'995, 2);
    r.fee = Decimal::fromScaled(100, 2);
    r.currency = "USD";
    r.notes = "imported";
    r.needsReview = false;
    r.isUserModified = false;
    r.createdAt = db::UnixTime(1'700'000'000);
    r.updatedAt = db::UnixTime(1'700'000'000);
    rows.push_back(std::move(r));
  }
  return rows;
}

// Members are destroyed in reverse order, so the service goes before the database, and the
// temporary folder is removed last, after the destructor body has closed the database in it.
struct Fixture {
  QTemporaryDir dir;
  std::shared_ptr<db::AppDatabase> database;
  std::shared_ptr<SyncOutboxService> service;
  Fixture() {
    db::AppDatabase::Options options;
    options.documentsDirectory = dir.path();
    database = db::AppDatabase::create("bench", std::nullopt, AppLogger::named(QStringLiteral("bench")), options);
    service = std::make_shared<SyncOutboxService>(*database);
    waitTask(service->state().setIdentity("ws", "dev_bench"));
  }
  ~Fixture() { waitTask(database->close()); }
  // Empties both tables so that each iteration inserts into empty ones, as the first did. The
  // identity set in the constructor is not set again.
  void clear() {
    waitTask(database->run([](DatabaseSession& s) {
      s.connection().exec("DELETE FROM sync_outbox_records; DELETE FROM sync_entity_meta_records;");
    }));
  }
};

void BM_RecordActivitiesAsOneBlock(benchmark::State& state) {
  Fixture f;
  const auto rows = activities();
  for (auto _ : state) {
    auto service = f.service;
    // The rows are captured by reference, so the wait must end before they leave scope; the
    // service is held by a shared pointer copy.
    waitTask(service->transaction([service, &rows](DatabaseSession& s) { service->recordActivities(s, rows); }));
    state.PauseTiming();
    f.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kActivities);
}
// Real time also decides how many iterations run; this thread's CPU time would leave out the
// worker's share.
BENCHMARK(BM_RecordActivitiesAsOneBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecordActivitiesOneByOne(benchmark::State& state) {
  Fixture f;
  const auto rows = activities();
  for (auto _ : state) {
    auto service = f.service;
    waitTask(service->transaction([service, &rows](DatabaseSession& s) {
      // Same rows and still a single transaction, so the difference from the block run comes from
      // the per-call work, not from extra commits.
      for (const auto& r : rows) service->recordActivity(s, r);
    }));
    state.PauseTiming();
    f.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kActivities);
}
BENCHMARK(BM_RecordActivitiesOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cindral::sync

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Must come before the benchmarks run, since both the rows and the items-processed figure use
  // this count.
  if (const char* n = std::getenv("BENCH_N")) cindral::sync::kActivities = std::atoi(n);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
