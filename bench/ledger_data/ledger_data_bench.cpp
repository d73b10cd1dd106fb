// The activity repository on a generated 200,000-activity file: one save
// with its outbox record, and the re-emitted activitiesProvider list after
// it. While the list is read on the database worker, a 1 ms timer on the UI
// thread measures the longest gap between its ticks (the UI never waits for
// the read).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include <benchmark/benchmark.h>

#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "core/database/projection_triggers.h"
#include "core/logging/app_logger.h"
#include "features/activities/data/activity_repository.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "ledger_generator.h"
#include "ledger_rows.h"
#include "support/wait_task.h"

namespace cindral {
namespace {

std::string folder() { return "/tmp/cindral-ledger-data-bench"; }
std::string file() { return folder() + "/ledger.sqlite"; }

std::shared_ptr<db::AppDatabase> open() {
  db::AppDatabase::Options o;
  o.documentsDirectory = QString::fromStdString(folder());
  return db::AppDatabase::create(QStringLiteral("ledger"), std::nullopt, AppLogger::named(QStringLiteral("bench")), o);
}

void ensureDatabase() {
  if (QFileInfo::exists(QString::fromStdString(file()))) return;
  QDir().mkpath(QString::fromStdString(folder()));
  // The kernel benchmarks' ledger with a short quote history: the quotes play
  // no part here and would only slow the generation down.
  kernel::bench::LedgerShape shape = kernel::bench::fullLedgerShape();
  shape.quoteDaysPerAsset = 20;
  const kernel::KernelInputs in = kernel::bench::generateLedger(shape);
  auto database = open();
  // Written without the marker triggers (their per-row group lookups make a
  // bulk write of this size take many minutes), which are put back after.
  auto write = [&in](db::DatabaseSession& s) {
    for (auto name : db::projectionTriggerNames()) s.connection().exec("DROP TRIGGER IF EXISTS " + std::string(name));
    tools::writeLedgerRows(s, in);
    s.connection().exec(db::projectionTriggerScript());
  };
  testing::waitTask(database->transaction(std::move(write)));
  testing::waitTask(database->close());
}

std::string firstAccount(const std::shared_ptr<db::AppDatabase>& database) {
  auto query = [](db::DatabaseSession& s) {
    return std::get<std::string>(*s.queryValue("SELECT id FROM account_records ORDER BY rowid LIMIT 1"));
  };
  return testing::waitTask(database->run(std::move(query)));
}

activities::ActivitySaveRequest deposit(const std::string& account, int n) {
  activities::ActivitySaveRequest r;
  r.accountId = account;
  r.activityDate = db::UnixTime(1'735'000'000 + n);
  r.amount = Decimal(100 + n);
  r.currency = "USD";
  r.type = ActivityType::deposit;
  r.notes = "bench";
  return r;
}

void BM_ActivitySaveWithOutbox(benchmark::State& state) {
  ensureDatabase();
  auto database = open();
  activities::ActivityRepository repo(database, std::make_shared<const sync::SyncOutboxService>(*database));
  const std::string account = firstAccount(database);
  int n = 0;
  for (auto _ : state) testing::waitTask(repo.save(deposit(account, ++n)));
  // Leave the file as generated for the next run.
  auto cleanup = [](db::DatabaseSession& s) {
    s.connection().exec("DELETE FROM activity_records WHERE notes = 'bench'; DELETE FROM sync_outbox_records;");
  };
  testing::waitTask(database->run(std::move(cleanup)));
  testing::waitTask(database->close());
}
BENCHMARK(BM_ActivitySaveWithOutbox)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ActivitiesProviderAfterSave(benchmark::State& state) {
  ensureDatabase();
  auto database = open();
  ProviderContainer scope{{db::databaseStateProvider.overrideWith(
      [database]() mutable { return std::make_shared<db::DatabaseState>(database); })}};
  std::size_t latest = 0;
  bool arrived = false;
  auto sub = scope.listen(activities::activitiesProvider,
                          [&](const AsyncValue<activities::ActivityList>& v) {
                            if (v.hasValue()) {
                              latest = v.value()->size();
                              arrived = true;
                            }
                          });
  QEventLoop loop;
  while (!arrived) loop.processEvents(QEventLoop::WaitForMoreEvents);
  auto repo = scope.read(activities::activityRepositoryProvider);
  const std::string account = firstAccount(database);

  double maxGapMs = 0;
  int n = 0;
  for (auto _ : state) {
    const std::size_t before = latest;
    testing::waitTask(repo->save(deposit(account, ++n)));
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer gap;
    gap.start();
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      maxGapMs = std::max(maxGapMs, static_cast<double>(gap.nsecsElapsed()) / 1e6);
      gap.restart();
    });
    tick.start();
    while (latest == before) loop.processEvents(QEventLoop::WaitForMoreEvents);
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
  }
  state.counters["rows"] = static_cast<double>(latest);
  state.counters["maxUiGapMs"] = maxGapMs;
  auto cleanup = [](db::DatabaseSession& s) {
    s.connection().exec("DELETE FROM activity_records WHERE notes = 'bench'; DELETE FROM sync_outbox_records;");
  };
  testing::waitTask(database->run(std::move(cleanup)));
}
BENCHMARK(BM_ActivitiesProviderAfterSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The list's read alone, on the worker.
void BM_ActivitiesRead(benchmark::State& state) {
  ensureDatabase();
  auto database = open();
  activities::ActivityRepository repo(database, std::make_shared<const sync::SyncOutboxService>(*database));
  std::size_t rows = 0;
  for (auto _ : state) rows = testing::waitTask(repo.getAll()).size();
  state.counters["rows"] = static_cast<double>(rows);
  testing::waitTask(database->close());
}
BENCHMARK(BM_ActivitiesRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace cindral

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
