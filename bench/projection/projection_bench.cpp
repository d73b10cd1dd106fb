// The projection store on a generated database file, through the
// cindral-kernel tool as a child process (so each figure includes opening
// the file, reading the ledger and the peak memory of that process):
// a full run with its write, the cache hit, a quote-only revaluation of one
// asset and the refold of one account after an edit.
//
// Shape: CINDRAL_BENCH_SHAPE=full (20 accounts, 500 assets, 200,000
// activities, 20 years of quotes; the default), 20k (10 accounts, 200
// assets, 20,000 activities, 15 years), 2k (5 accounts, 50 assets, 2,000
// activities, 8 years) or small. The file is built once per shape under
// /tmp and reused (delete it to rebuild).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>

#include <benchmark/benchmark.h>

#include "core/database/app_database.h"
#include "core/logging/app_logger.h"
#include "ledger_generator.h"
#include "ledger_rows.h"
#include "support/wait_task.h"

namespace {

using namespace cindral;

std::string shapeName() {
  const char* s = std::getenv("CINDRAL_BENCH_SHAPE");
  return s ? s : "full";
}

kernel::bench::LedgerShape shape() {
  if (std::optional<kernel::bench::LedgerShape> scaled = kernel::bench::scaledLedgerShape(shapeName())) return *scaled;
  kernel::bench::LedgerShape s = kernel::bench::fullLedgerShape();
  if (shapeName() == "small") {
    s.accounts = 6;
    s.assets = 60;
    s.activities = 6000;
    s.quoteDaysPerAsset = 600;
  }
  return s;
}

const std::string kAsOf = "2024-12-31";

// CINDRAL_BENCH_DIR puts the file elsewhere (parallel runs on one machine
// must not share it).
std::string folder() {
  const char* dir = std::getenv("CINDRAL_BENCH_DIR");
  return dir ? std::string(dir) : "/tmp/cindral-projection-bench-" + shapeName();
}
std::string file() { return folder() + "/ledger.sqlite"; }

template <class T>
T finish(QCoro::Task<T> task) {
  return testing::waitTask(std::move(task));
}

std::shared_ptr<db::AppDatabase> open() {
  db::AppDatabase::Options o;
  o.documentsDirectory = QString::fromStdString(folder());
  return db::AppDatabase::create(QStringLiteral("ledger"), std::nullopt, AppLogger::named(QStringLiteral("bench")), o);
}

void sql(const std::string& statement) {
  auto database = open();
  finish(database->run([statement](db::DatabaseSession& s) { s.connection().exec(statement); }));
  finish(database->close());
}

void ensureDatabase() {
  if (QFileInfo::exists(QString::fromStdString(file()))) return;
  QDir().mkpath(QString::fromStdString(folder()));
  const auto started = std::chrono::steady_clock::now();
  const kernel::KernelInputs in = kernel::bench::generateLedger(shape());
  auto database = open();
  finish(database->run([&in](db::DatabaseSession& s) { tools::writeLedgerRows(s, in); }));
  finish(database->close());
  std::fprintf(stderr, "generated %s in %lld s\n", file().c_str(),
               static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count()));
}

struct ToolRun {
  std::string line;
  double peakMb = 0;
  double wallMs = 0;
};

// Runs cindral-kernel on the file; its timing line and peak memory.
ToolRun runTool() {
  const std::string tool = QCoreApplication::applicationDirPath().toStdString() + "/../../bin/cindral-kernel";
  int pipefd[2];
  if (pipe(pipefd) != 0) std::abort();
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], STDOUT_FILENO);
    close(pipefd[0]);
    execl(tool.c_str(), tool.c_str(), "--as-of", kAsOf.c_str(), file().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipefd[1]);
  std::string out;
  std::array<char, 4096> buf{};
  ssize_t n = 0;
  while ((n = read(pipefd[0], buf.data(), buf.size())) > 0) out.append(buf.data(), static_cast<std::size_t>(n));
  close(pipefd[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  ToolRun r;
  r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  r.line = out.substr(0, out.find('\n'));
  r.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return r;
}

// The "name=123ms" figures of a timing line.
std::map<std::string, double> figures(const std::string& line) {
  std::map<std::string, double> out;
  static const std::regex field(R"((\w+)=([0-9]+)ms)");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), field); it != std::sregex_iterator(); ++it) {
    out[(*it)[1]] = std::stod((*it)[2]);
  }
  static const std::regex write(R"(write=\w+:\d+a/\d+r/([0-9]+)ms)");
  std::smatch m;
  if (std::regex_search(line, m, write)) out["write"] = std::stod(m[1]);
  return out;
}

void report(benchmark::State& state, const ToolRun& r, const char* expectedPath) {
  const auto f = figures(r.line);
  state.SetIterationTime((f.count("total") ? f.at("total") : r.wallMs) / 1000.0);
  for (const auto& [k, v] : f) state.counters[k + "Ms"] = v;
  state.counters["processMs"] = r.wallMs;
  state.counters["peakRssMB"] = r.peakMb;
  if (r.line.find(expectedPath) == std::string::npos) state.SkipWithError(("unexpected path: " + r.line).c_str());
  std::fprintf(stderr, "%s\n", r.line.c_str());
}

void BM_FullRunAndPersist(benchmark::State& state) {
  ensureDatabase();
  for (auto _ : state) {
    state.PauseTiming();
    sql("DELETE FROM projection_state_records; INSERT INTO projection_state_records (scope, dirty_from, version, "
        "updated_at) VALUES ('@all', 0, 1, 0)");
    state.ResumeTiming();
    report(state, runTool(), "] full |");
  }
}
BENCHMARK(BM_FullRunAndPersist)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CacheHit(benchmark::State& state) {
  ensureDatabase();
  for (auto _ : state) report(state, runTool(), "] cache-hit |");
}
BENCHMARK(BM_CacheHit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QuoteRevaluationOfOneAsset(benchmark::State& state) {
  ensureDatabase();
  for (auto _ : state) {
    state.PauseTiming();
    // The latest quote of the first asset that some account holds.
    sql("UPDATE quote_records SET close = close + 1 WHERE id = (SELECT q.id FROM quote_records q WHERE q.asset_id = "
        "(SELECT asset_id FROM lot_records LIMIT 1) ORDER BY q.day DESC LIMIT 1)");
    state.ResumeTiming();
    report(state, runTool(), "] revalue |");
  }
}
BENCHMARK(BM_QuoteRevaluationOfOneAsset)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RefoldOneAccountAfterAnEdit(benchmark::State& state) {
  ensureDatabase();
  for (auto _ : state) {
    state.PauseTiming();
    // A fee in the last month of one account.
    sql("INSERT INTO activity_records (id, account_id, type, status, activity_date, amount, currency, created_at, "
        "updated_at) SELECT 'bench-fee-' || abs(random()), id, 'fee', 'POSTED', strftime('%s', '2024-12-20'), '1', "
        "currency, 1000, 1000 FROM account_records ORDER BY id LIMIT 1");
    state.ResumeTiming();
    report(state, runTool(), "] incremental |");
  }
}
BENCHMARK(BM_RefoldOneAccountAfterAnEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
