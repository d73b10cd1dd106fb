// The data-health check on the generated ledger file (20 accounts, 500
// assets, 50,000 activities, ten years of daily closes for 200 assets, two
// holdings-mode accounts with monthly snapshots) and the daily valuations
// the driver wrote there (run bench_portfolio_data or
// bench_dashboard_widget_providers on the file first). Targets: under 2 s
// and 512 MiB.
//
// The process does nothing else, so its peak resident size is the check's
// (plus the program and the database connection). Before: 16.4 s and 688 MB;
// after reading only what each check needs: under 1 s and 64 MB.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>

#include "core/database/app_database.h"
#include "features/portfolio/data/health_service.h"
#include "features/portfolio/domain/cash_audit.h"
#include "ledger_database.h"
#include "support/wait_task.h"

namespace {

using namespace cindral;

double peakMb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::shared_ptr<db::AppDatabase>& database() {
  static std::shared_ptr<db::AppDatabase> d;
  if (!d) d = bench::openLedgerDatabase();
  return d;
}

void BM_HealthCheck(benchmark::State& state) {
  const portfolio::HealthService service(database());
  const double before = peakMb();
  std::size_t issues = 0;
  for (auto _ : state) {
    const kernel::HealthReport report = testing::waitTask(service.check("USD", {}, {}));
    issues = report.issues.size();
    benchmark::DoNotOptimize(issues);
  }
  state.counters["issues"] = static_cast<double>(issues);
  state.counters["peakRssMB"] = peakMb();
  state.counters["startRssMB"] = before;
}
BENCHMARK(BM_HealthCheck)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same run with the time of each step as counters (milliseconds, the
// mean over the iterations): the shared reads, then each check.
void BM_HealthCheckSteps(benchmark::State& state) {
  db::AppDatabase* d = database().get();
  const kernel::KernelTime now = kernel::KernelTime::localFromInstant(QDateTime::currentMSecsSinceEpoch() * 1000);
  std::vector<std::pair<std::string, double>> total;
  for (auto _ : state) {
    portfolio::HealthCheckTimings timings;
    const kernel::HealthReport report = testing::waitTask(d->run([&](db::DatabaseSession& s) {
      return portfolio::runHealthCheck(*d, s, now, "USD", {}, {}, &timings);
    }));
    benchmark::DoNotOptimize(report.issues.size());
    if (total.empty()) total.resize(timings.steps.size());
    for (std::size_t i = 0; i < timings.steps.size() && i < total.size(); ++i) {
      total[i].first = timings.steps[i].first;
      total[i].second += timings.steps[i].second;
    }
  }
  for (const auto& [name, ms] : total)
    state.counters["ms_" + name] = ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HealthCheckSteps)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  testing::waitTask(database()->close());
  return 0;
}
