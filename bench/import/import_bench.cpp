// The CSV activity import on a generated 50,000-row, ~20 MB activity file
// into an account of a 200,000-activity database (the kernel benchmarks'
// ledger): parse, preview with the kernel check, and commit, with the
// accounts rows may name as the import page gives them (every active
// account, so the check replays the whole ledger). Each reports
// its peak resident memory, the commit also its process CPU time and the
// bytes it read and wrote, the preview the time of its kernel check alone
// (check_ms, the last iteration's). Targets:
// parse under 1 s, preview under 3 s, commit under 5 s, all under 1 GiB.
// The database is generated once into CINDRAL_BENCH_DIR (default
// /tmp/cindral-import-bench); each commit run writes into a fresh copy of it.
// CINDRAL_BENCH_PHASES=1 prints the time at each phase of the commit;
// CINDRAL_BENCH_KEEP=1 leaves the committed rows in commit.sqlite.
// CINDRAL_BENCH_ENCRYPTED=1 uses files encrypted as a user's are with
// encryption on (SQLCipher, a fixed key; ledger-encrypted.sqlite, generated
// once as well); the default is a plain file, as a new user's is.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_memory.h"
#include "broker_activity_file.h"
#include "core/database/app_database.h"
#include "core/database/daos/account_dao.h"
#include "core/database/daos/asset_dao.h"
#include "core/database/projection_triggers.h"
#include "core/database/tables/account_records.h"
#include "core/logging/app_logger.h"
#include "features/assets/data/asset_repository.h"
#include "features/import/data/activity_import_service.h"
#include "features/import/domain/csv_parser.h"
#include "features/import/domain/import_keys.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "ledger_generator.h"
#include "ledger_rows.h"
#include "platform/compute/kernel_executor.h"
#include "support/wait_task.h"

namespace cindral {
namespace {

using csvimport::ActivityImportService;
using csvimport::CsvParser;
using csvimport::ImportParseResult;
using kernel::bench::peakRssMb;
using kernel::bench::resetPeakRss;

// All threads' CPU time: under other load the wall time of a commit says
// little, its CPU time (the database worker's, mostly) more.
double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Bytes the process has read and written through system calls (its
// /proc io counters); a commit's page traffic, beside its time.
struct IoBytes {
  double read = 0;
  double written = 0;
};
IoBytes ioBytes() {
  IoBytes out;
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : io.readAll().split('\n')) {
    if (line.startsWith("rchar: ")) out.read = line.mid(7).toDouble();
    if (line.startsWith("wchar: ")) out.written = line.mid(7).toDouble();
  }
  return out;
}

std::string folder() {
  const char* dir = std::getenv("CINDRAL_BENCH_DIR");
  return dir && *dir ? std::string(dir) : std::string("/tmp/cindral-import-bench");
}
bool encrypted() {
  const char* e = std::getenv("CINDRAL_BENCH_ENCRYPTED");
  return e && *e && std::string(e) != "0";
}
// The database's name for `base` ("ledger", "commit"), and the file.
QString named(const char* base) {
  return QString::fromLatin1(base) + (encrypted() ? QStringLiteral("-encrypted") : QString());
}
std::string fileOf(const char* base) { return folder() + "/" + named(base).toStdString() + ".sqlite"; }
std::string file() { return fileOf("ledger"); }

std::shared_ptr<db::AppDatabase> open(const char* base = "ledger") {
  db::AppDatabase::Options o;
  o.documentsDirectory = QString::fromStdString(folder());
  // A fixed key of the form the key service makes (64 hexadecimal digits).
  const std::optional<QString> key =
      encrypted() ? std::optional<QString>(QStringLiteral("6a").repeated(32)) : std::nullopt;
  return db::AppDatabase::create(named(base), key, AppLogger::named(QStringLiteral("bench")), o);
}

void ensureDatabase() {
  if (QFileInfo::exists(QString::fromStdString(file()))) return;
  QDir().mkpath(QString::fromStdString(folder()));
  kernel::bench::LedgerShape shape = kernel::bench::fullLedgerShape();
  shape.quoteDaysPerAsset = 20;
  const kernel::KernelInputs in = kernel::bench::generateLedger(shape);
  auto database = open();
  auto write = [&in](db::DatabaseSession& s) {
    for (auto name : db::projectionTriggerNames()) s.connection().exec("DROP TRIGGER IF EXISTS " + std::string(name));
    tools::writeLedgerRows(s, in);
    s.connection().exec(db::projectionTriggerScript());
  };
  testing::waitTask(database->transaction(std::move(write)));
  testing::waitTask(database->close());
}

struct Target {
  db::AccountRecord account;
  std::vector<db::AccountRecord> accounts;  // every active one, as the page lists them
  std::vector<std::string> symbols;  // instruments quoted in its currency
};

Target loadTarget(const std::shared_ptr<db::AppDatabase>& database) {
  auto query = [](db::DatabaseSession& s) {
    Target t;
    t.account = s.select(db::AccountRecordsTable(), "ORDER BY rowid LIMIT 1").front();
    const std::vector<db::SqlValue> args{t.account.currency};
    s.query("SELECT symbol FROM asset_records WHERE quote_currency = ? AND deleted_at IS NULL "
            "AND instrument_type != 'fx' ORDER BY symbol LIMIT 20",
            args, [&](const db::SqliteStatement& st) { t.symbols.push_back(std::get<std::string>(st.value(0))); });
    return t;
  };
  Target t = testing::waitTask(database->run(std::move(query)));
  t.accounts = testing::waitTask(db::accountDao(*database).getAll());
  return t;
}

struct Fixture {
  std::shared_ptr<db::AppDatabase> database;
  std::shared_ptr<compute::KernelExecutor> executor;
  std::shared_ptr<ActivityImportService> service;
  Target target;
  QByteArray bytes;

  // `copy`: work on a fresh copy of the generated database (a commit writes).
  explicit Fixture(bool copy = false) {
    ensureDatabase();
    if (copy) {
      const QString target = QString::fromStdString(fileOf("commit"));
      QFile::remove(target);
      QFile::copy(QString::fromStdString(file()), target);
    }
    database = copy ? open("commit") : open();
    auto outbox = std::make_shared<const sync::SyncOutboxService>(*database);
    auto assets = std::make_shared<assets::AssetRepository>(database, std::nullopt, outbox);
    executor = std::make_shared<compute::WorkerKernelExecutor>();
    service = std::make_shared<ActivityImportService>(database, assets, executor, std::nullopt);
    target = loadTarget(database);
    bytes = kernel::bench::brokerActivityFile(target.account.currency, target.symbols);
  }
  ~Fixture() {
    testing::waitTask(executor->dispose());
    testing::waitTask(database->close());
  }
};

void BM_ImportParse(benchmark::State& state) {
  Fixture f;
  state.counters["bytes"] = static_cast<double>(f.bytes.size());
  resetPeakRss();
  for (auto _ : state) {
    ImportParseResult r = CsvParser().parse(f.bytes, {});
    benchmark::DoNotOptimize(r.rows.size());
    if (!r.issues.empty() || r.validRows().size() != 49'999u) {
      std::string why = "file did not parse cleanly: ";
      if (!r.issues.empty()) why += std::string(csvimport::issueCodeName(r.issues[0].code));
      for (const auto* bad : r.invalidRows()) {
        why += " row " + std::to_string(bad->rowNumber) + " " +
               std::string(bad->issues.empty() ? "no draft" : csvimport::issueCodeName(bad->issues[0].code));
        break;
      }
      state.SkipWithError(why.c_str());
      break;
    }
  }
  state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_ImportParse)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportPreviewAndKernelCheck(benchmark::State& state) {
  Fixture f;
  const auto shared = std::make_shared<const ImportParseResult>(CsvParser().parse(f.bytes, {}));
  const ImportParseResult& r = *shared;
  // The candidates and instruments as the commit hands them to the check.
  std::vector<csvimport::ImportCandidate> candidates;
  std::map<std::string, db::AssetRecord> assets;
  const db::AssetDao dao = db::assetDao(*f.database);
  std::map<std::string, db::AssetRecord> bySymbol;
  for (const auto& s : f.target.symbols) {
    if (auto a = testing::waitTask(dao.findBySymbol(f.target.account.currency, s))) bySymbol[s] = *a;
  }
  for (const csvimport::ImportRow* row : r.validRows()) {
    csvimport::ImportCandidate c{row, csvimport::importContentKey(f.target.account.id, *row->draft),
                                 csvimport::importRowKey(f.target.account.id, r.fingerprint, row->rowNumber),
                                 &f.target.account};
    if (row->draft->symbol) assets[c.contentKey] = bySymbol.at(*row->draft->symbol);
    candidates.push_back(std::move(c));
  }
  resetPeakRss();
  for (auto _ : state) {
    const auto stats = testing::waitTask(f.service->preview(f.target.account, f.target.accounts, shared));
    benchmark::DoNotOptimize(stats.duplicates);
    // With CINDRAL_BENCH_PHASES, the time at each stage of the check.
    QElapsedTimer clock;
    clock.start();
    std::string last;
    qint64 answeredAt = 0;  // its last report: the copies the call takes are let go after it
    auto onProgress = [&clock, &last, &answeredAt](int done, int total, const std::string& message) {
      answeredAt = clock.elapsed();
      if (!std::getenv("CINDRAL_BENCH_PHASES") || message == last) return;
      last = message;
      std::fprintf(stderr, "%8lld ms check %s %d/%d\n", static_cast<long long>(clock.elapsed()), message.c_str(), done,
                   total);
    };
    const auto issues =
        testing::waitTask(f.service->validateWithKernel(f.target.accounts, assets, candidates, onProgress));
    state.counters["check_ms"] = static_cast<double>(answeredAt);
    if (std::getenv("CINDRAL_BENCH_PHASES")) {
      std::fprintf(stderr, "%8lld ms check answered\n", static_cast<long long>(clock.elapsed()));
    }
    state.counters["refused"] = static_cast<double>(issues.size());
  }
  state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_ImportPreviewAndKernelCheck)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ImportCommit(benchmark::State& state) {
  Fixture f(true);
  // Shared, as the page holds it.
  const auto r = std::make_shared<const ImportParseResult>(CsvParser().parse(f.bytes, {}));
  resetPeakRss();
  for (auto _ : state) {
    csvimport::ImportCommitOptions options;
    options.accounts = f.target.accounts;
    if (std::getenv("CINDRAL_BENCH_PHASES")) {
      // The time at each change of phase (to see where a commit spends it).
      auto clock = std::make_shared<QElapsedTimer>();
      clock->start();
      auto last = std::make_shared<std::string>();
      options.onProgress = [clock, last](const csvimport::ImportCommitProgress& p) {
        const std::string phase = std::to_string(static_cast<int>(p.phase)) + p.message.value_or("");
        if (phase == *last) return;
        *last = phase;
        std::fprintf(stderr, "%8lld ms phase %d %s %d/%d\n", static_cast<long long>(clock->elapsed()),
                     static_cast<int>(p.phase), p.message.value_or("").c_str(), p.done, p.total);
      };
    }
    const double cpuBefore = processCpuSeconds();
    const IoBytes ioBefore = ioBytes();
    const auto result = testing::waitTask(f.service->commit(f.target.account, r, std::move(options)));
    state.counters["imported"] = result.imported;
    state.counters["process_cpu_s"] = processCpuSeconds() - cpuBefore;
    const IoBytes ioAfter = ioBytes();
    state.counters["read_mb"] = (ioAfter.read - ioBefore.read) / 1e6;
    state.counters["written_mb"] = (ioAfter.written - ioBefore.written) / 1e6;
    state.PauseTiming();
    auto cleanup = [](db::DatabaseSession& s) {
      s.connection().exec(
          "DELETE FROM activity_records WHERE id LIKE 'csv-%'; DELETE FROM sync_outbox_records; "
          "DELETE FROM import_issue_records; DELETE FROM import_run_row_records; DELETE FROM import_run_records;");
    };
    if (!std::getenv("CINDRAL_BENCH_KEEP")) testing::waitTask(f.database->run(std::move(cleanup)));
    state.ResumeTiming();
  }
  state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_ImportCommit)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace cindral

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
