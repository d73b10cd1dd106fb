// One batch of 5,000 remote activity upserts into one account, the size of
// a snapshot restore of a busy ledger: per event the applied-event lookup,
// the version lookup, the row write and the bookkeeping writes, all in one
// transaction. A fresh file per iteration, so every event is new; the
// projection rebuild is left out (it is measured with the projection).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/database/app_database.h"
#include "features/sync/data/apply/sync_apply_service.h"
#include "core/sync_domain/hlc.h"
#include "support/wait_task.h"

namespace cindral::sync {
namespace {

using cindral::testing::waitTask;
using Json = nlohmann::ordered_json;

constexpr int kEvents = 5'000;

std::vector<SyncApplyEvent> events() {
  std::vector<SyncApplyEvent> out;
  out.reserve(kEvents + 1);
  const Json account{{"id", "acc_1"}, {"name", "Broker"}, {"type", "brokerage"}, {"currency", "USD"},
                     {"createdAt", "2024-01-01T00:00:00.000Z"}, {"updatedAt", "2024-01-01T00:00:00.000Z"}};
  out.push_back({"e_acc", SyncEntity::account, "acc_1", SyncOperation::upsert, account.dump(),
                 Hlc{1'700'000'000'000, 0, "dev_a"}.encode(), 1});
  for (int i = 0; i < kEvents; ++i) {
    const std::string id = "act_" + std::to_string(i);
    const Json activity{{"id", id},
                        {"accountId", "acc_1"},
                        {"type", i % 3 == 0 ? "SELL" : "BUY"},
                        {"currency", "USD"},
                        {"quantity", std::to_string(1 + i % 17)},
                        {"unitPrice", "187.25"},
                        {"fee", "1.5"},
                        {"activityDate", "2024-02-01T00:00:00.000Z"},
                        {"createdAt", "2024-02-01T00:00:00.000Z"},
                        {"updatedAt", "2024-02-01T00:00:00.000Z"},
                        {"notes", "imported"},
                        {"deletedAt", nullptr}};
    out.push_back({"e_" + id, SyncEntity::activity, id, SyncOperation::upsert, activity.dump(),
                   Hlc{1'700'000'000'001 + i, 0, "dev_a"}.encode(), 2 + i});
  }
  return out;
}

void BM_ApplyBatch_Activities(benchmark::State& state) {
  const std::vector<SyncApplyEvent> batch = events();
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<QTemporaryDir>();
    db::AppDatabase::Options options;
    options.documentsDirectory = dir->path();
    auto db = db::AppDatabase::create("bench", std::nullopt, AppLogger::named("Cindral.bench"), options);
    waitTask(db->run([](db::DatabaseSession& s) { s.queryValue("SELECT 1"); }));  // opens and migrates
    SyncApplyService service(db, {}, []() -> QCoro::Task<void> { co_return; });
    state.ResumeTiming();

    const int applied = waitTask(service.applyBatch(batch));
    benchmark::DoNotOptimize(applied);

    state.PauseTiming();
    waitTask(db->close());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (kEvents + 1));
}

}  // namespace
}  // namespace cindral::sync

BENCHMARK(cindral::sync::BM_ApplyBatch_Activities)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
