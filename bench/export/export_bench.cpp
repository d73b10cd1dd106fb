// Export and restore on a generated file: 200,000 activities, 500 assets
// and 1,000,000 quotes (2,000 days per asset). Each benchmark reports the
// peak resident memory it reached; the stream also the largest chunk, which
// stays one page however long the ledger.
//
// CINDRAL_EXPORT_BENCH_QUOTE_DAYS overrides the quote days per asset for a
// quicker run; CINDRAL_BENCH_DIR names the folder of the generated file
// (default /tmp/cindral-export-bench-<days>).

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <memory>
#include <optional>

#include <benchmark/benchmark.h>

#include "bench_memory.h"
#include "core/database/app_database.h"
#include "core/database/projection_triggers.h"
#include "core/logging/app_logger.h"
#include "features/export/data/csv_export_service.h"
#include "features/export/data/json_export_service.h"
#include "features/export/data/json_restore_service.h"
#include "ledger_generator.h"
#include "ledger_rows.h"
#include "support/wait_task.h"

namespace cindral {
namespace {

using kernel::bench::currentRssMb;
using kernel::bench::peakRssMb;
using kernel::bench::resetPeakRss;

// The high-water mark starts again at the current size; the size at that
// point (the generated bundle, when an earlier benchmark built it) is
// reported beside the peak, so each benchmark's own growth shows.
double restartPeak() {
  resetPeakRss();
  return currentRssMb();
}

int quoteDays() {
  const char* v = std::getenv("CINDRAL_EXPORT_BENCH_QUOTE_DAYS");
  return v ? std::atoi(v) : 2000;
}
QString folder() {
  if (const char* dir = std::getenv("CINDRAL_BENCH_DIR"); dir && *dir) return QString::fromLocal8Bit(dir);
  return QStringLiteral("/tmp/cindral-export-bench-%1").arg(quoteDays());
}

std::shared_ptr<db::AppDatabase> open(const QString& name = QStringLiteral("ledger")) {
  db::AppDatabase::Options o;
  o.documentsDirectory = folder();
  return db::AppDatabase::create(name, std::nullopt, AppLogger::named(QStringLiteral("bench")), o);
}

void ensureDatabase() {
  if (QFileInfo::exists(folder() + QStringLiteral("/ledger.sqlite"))) return;
  QDir().mkpath(folder());
  kernel::bench::LedgerShape shape = kernel::bench::fullLedgerShape();
  shape.quoteDaysPerAsset = quoteDays();
  const kernel::KernelInputs in = kernel::bench::generateLedger(shape);
  auto database = open();
  // Without the marker triggers, whose per-row work makes a bulk write of
  // this size slow; they are put back after.
  auto write = [&in](db::DatabaseSession& s) {
    for (auto name : db::projectionTriggerNames()) s.connection().exec("DROP TRIGGER IF EXISTS " + std::string(name));
    tools::writeLedgerRows(s, in);
    s.connection().exec(db::projectionTriggerScript());
  };
  testing::waitTask(database->transaction(std::move(write)));
  testing::waitTask(database->close());
}

std::shared_ptr<const exporting::ExportBundle> bundleOfLedger() {
  static std::shared_ptr<const exporting::ExportBundle> bundle;
  if (!bundle) {
    auto database = open();
    exporting::JsonExportService exporter(database, nullptr, std::nullopt, QString());
    bundle = std::make_shared<const exporting::ExportBundle>(testing::waitTask(exporter.build()));
    testing::waitTask(database->close());
  }
  return bundle;
}

void BM_JsonExport(benchmark::State& state) {
  ensureDatabase();
  auto database = open();
  exporting::JsonExportService exporter(database, nullptr, std::nullopt, QString());
  const double startRss = restartPeak();
  qsizetype bytes = 0;
  for (auto _ : state) bytes = testing::waitTask(exporter.exportFile()).bytes.size();
  state.counters["MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["peakRssMb"] = peakRssMb();
  state.counters["startRssMb"] = startRss;
  testing::waitTask(database->close());
}
BENCHMARK(BM_JsonExport)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RestorePreview(benchmark::State& state) {
  ensureDatabase();
  auto bundle = bundleOfLedger();
  auto database = open();
  exporting::JsonRestoreService restorer(database, nullptr, std::nullopt);
  const double startRss = restartPeak();
  int conflicts = 0;
  for (auto _ : state) conflicts = testing::waitTask(restorer.preview(bundle)).totalConflicts();
  state.counters["conflicts"] = conflicts;
  state.counters["peakRssMb"] = peakRssMb();
  state.counters["startRssMb"] = startRss;
  testing::waitTask(database->close());
}
BENCHMARK(BM_RestorePreview)->Unit(benchmark::kMillisecond)->Iterations(1);

// Into a second file, so the generated one stays as it is: a copy of it,
// so every run replaces a whole ledger.
void BM_ReplaceRestore(benchmark::State& state) {
  ensureDatabase();
  auto bundle = bundleOfLedger();
  const QString target = folder() + QStringLiteral("/target.sqlite");
  QFile::remove(target);
  QFile::copy(folder() + QStringLiteral("/ledger.sqlite"), target);
  auto database = open(QStringLiteral("target"));
  exporting::JsonRestoreService restorer(database, nullptr, std::nullopt);
  const double startRss = restartPeak();
  int inserted = 0;
  for (auto _ : state) {
    auto result = testing::waitTask(restorer.restore({}, bundle, exporting::RestoreMode::replace));
    inserted = result.inserted.total();
    state.PauseTiming();
    if (result.databaseBackupPath) QFile::remove(*result.databaseBackupPath);
    state.ResumeTiming();
  }
  state.counters["rows"] = inserted;
  state.counters["peakRssMb"] = peakRssMb();
  state.counters["startRssMb"] = startRss;
  testing::waitTask(database->close());
}
BENCHMARK(BM_ReplaceRestore)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ActivityCsvStream(benchmark::State& state) {
  ensureDatabase();
  auto database = open();
  exporting::CsvExportService service(database, std::nullopt);
  const double startRss = restartPeak();
  double firstPagePeak = 0;
  qsizetype largest = 0, total = 0;
  for (auto _ : state) {
    auto source = service.activityCsvStream(std::nullopt, std::nullopt, false);
    int chunks = 0;
    while (auto chunk = testing::waitTask(source())) {
      largest = std::max(largest, chunk->size());
      total += chunk->size();
      // Memory after the first pages against the end: flat when paging works.
      if (++chunks == 3) firstPagePeak = peakRssMb();
    }
  }
  state.counters["MB"] = static_cast<double>(total) / (1024.0 * 1024.0);
  state.counters["largestChunkKb"] = static_cast<double>(largest) / 1024.0;
  state.counters["peakRssMbAfter3Pages"] = firstPagePeak;
  state.counters["peakRssMb"] = peakRssMb();
  state.counters["startRssMb"] = startRss;
  testing::waitTask(database->close());
}
BENCHMARK(BM_ActivityCsvStream)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace cindral

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
