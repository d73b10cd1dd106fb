// The kernel result provider on a generated database file, through a
// provider container the way the application runs it: 20 accounts, 500
// assets, 50,000 activities, ten years of daily closes for 200 assets, the
// FX pairs of the account currencies and two holdings-mode accounts with a
// monthly snapshot of 50 positions. Each scenario reports the parts of its
// timing line, the process's peak memory so far and the longest slice the
// UI thread was busy without turning its event loop.
//
// Targets: cache hit and facts-only under 300 ms, revaluation under 200 ms,
// refold under 300 ms, cold full under 3 s, augment alone under 50 ms,
// under 1 GiB, no UI-thread slice over 100 ms.
//
// The file is built once under /tmp for the day it was made (delete the
// folder to rebuild); see ledger_database.h. The *OnTheScaledLedger
// scenarios run on the generator's 2k/20k/200k ledger instead.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "core/logging/app_logger.h"
#include "core/logging/logging_providers.h"
#include "core/logging/root_logger.h"
#include "features/portfolio/data/holdings_service.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/data/projection_driver.h"
#include "ledger_database.h"
#include "runner/allocator_setup.h"
#include "platform/compute/projection_coordinator.h"
#include "support/wait_task.h"

namespace {

using namespace cindral;
using kernel::SharedKernelResult;

template <class T>
T finish(QCoro::Task<T> task) {
  return testing::waitTask(std::move(task));
}

const kernel::KernelDate kToday = bench::ledgerDatabaseToday();

// A timer that notes the longest gap between its turns of the event loop.
class SliceWatch {
 public:
  SliceWatch() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (last_ >= 0) longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    clock_.start();
    timer_.start();
  }
  double longestMs() const { return static_cast<double>(longest_) / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  qint64 longest_ = 0;
};

double peakMb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The application's provider scope on the file, its log lines and the
// result it publishes.
class Session {
 public:
  explicit Session(std::shared_ptr<db::AppDatabase> database) : database_(std::move(database)) {
    RootLogger::setLevel(LogLevel::info);
    logs_ = RootLogger::subscribe([this](const LogRecord& r) {
      const std::string line = r.message.toStdString();
      const char* verbose = std::getenv("CINDRAL_BENCH_VERBOSE");
      if (verbose && std::string_view(verbose) == "all") {
        // Every line, timed from the last change's commit.
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - storedAt_).count();
        std::fprintf(stderr, "  %8.1f %s %s\n", ms, r.loggerName.toStdString().c_str(), line.c_str());
      } else if (verbose && r.loggerName.contains(QStringLiteral("投影"))) {
        std::fprintf(stderr, "  %s\n", line.c_str());
      }
      if (line.starts_with("[投影耗时] ")) timings_.push_back(line);
    });
    scope_ = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::databaseStateProvider.overrideWith([d = database_] { return std::make_shared<db::DatabaseState>(d); }),
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))});
  }
  ~Session() {
    subscription_.close();
    scope_.reset();
  }
  // Starts watching, or waits for the next computation after a change.
  std::string next(const std::function<void()>& change = {}) {
    const std::size_t before = timings_.size();
    SliceWatch watch;
    if (change) change();
    if (!subscription_.active()) {
      subscription_ = scope_->listen(portfolio::kernelResultProvider, [this](const AsyncValue<SharedKernelResult>& v) {
        if (v.isLoading() || !v.valueOrNull() || *v.valueOrNull() == shown_) return;
        shown_ = *v.valueOrNull();
        publishedAt_ = Clock::now();
      });
    }
    QElapsedTimer waited;
    waited.start();
    auto waiting = [&] { return timings_.size() == before || (awaitPublished && publishedAt_ < storedAt_); };
    while (waiting() && waited.elapsed() < 600'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    longestSliceMs = watch.longestMs();
    if (timings_.size() == before) {
      const auto value = scope_->read(portfolio::kernelResultProvider);
      if (value.hasError()) {
        try {
          std::rethrow_exception(value.error());
        } catch (const std::exception& e) {
          return std::string("failed: ") + e.what();
        }
      }
    }
    return timings_.size() > before ? timings_.back() : std::string("no timing line");
  }
  // One statement, announced as a write of `table` as the application's own writes are.
  void sql(const std::string& statement, const std::string& table) {
    finish(database_->run([this, statement, table](db::DatabaseSession& s) {
      s.execute(statement, {}, {table});
      storedAt_ = Clock::now();
    }));
  }
  // From the commit of the last statement to the provider's next result,
  // as the window's pages get it.
  double publishedMs() const {
    return publishedAt_ < storedAt_ ? -1.0
                                    : std::chrono::duration<double, std::milli>(publishedAt_ - storedAt_).count();
  }
  void exec(const std::string& statements) {
    finish(database_->run([statements](db::DatabaseSession& s) { s.connection().exec(statements); }));
  }
  ProviderContainer& scope() { return *scope_; }

  double longestSliceMs = 0;
  // next() waits for the result published after the change, too.
  bool awaitPublished = false;

 private:
  std::shared_ptr<db::AppDatabase> database_;
  std::unique_ptr<ProviderContainer> scope_;
  ProviderSubscription subscription_;
  RootLogger::Subscription logs_;
  std::vector<std::string> timings_;
  using Clock = std::chrono::steady_clock;
  SharedKernelResult shown_;
  // (Written on the database's thread, read once its job is awaited.)
  Clock::time_point storedAt_;
  Clock::time_point publishedAt_;
};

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

void report(benchmark::State& state, const std::string& line, const Session& session, const char* path) {
  const auto f = figures(line);
  state.SetIterationTime((f.count("total") ? f.at("total") : 0) / 1000.0);
  for (const auto& [k, v] : f) state.counters[k + "Ms"] = v;
  state.counters["peakRssMB"] = peakMb();
  state.counters["longestUiSliceMs"] = session.longestSliceMs;
  if (line.find(path) == std::string::npos) state.SkipWithError(("unexpected path: " + line).c_str());
  std::fprintf(stderr, "%s\n", line.c_str());
}

// The files opened, closed at the end.
std::vector<std::shared_ptr<db::AppDatabase>>& opened() {
  static std::vector<std::shared_ptr<db::AppDatabase>> all;
  return all;
}

std::shared_ptr<db::AppDatabase>& database() {
  static std::shared_ptr<db::AppDatabase> d;
  if (!d) {
    d = bench::openLedgerDatabase();
    opened().push_back(d);
  }
  return d;
}

void BM_ColdFull(benchmark::State& state) {
  for (auto _ : state) {
    Session session(database());
    session.exec("DELETE FROM projection_state_records; INSERT INTO projection_state_records (scope, dirty_from, "
                "version, updated_at) VALUES ('@all', 0, 1, 0)");
    report(state, session.next(), session, "] full |");
  }
}
BENCHMARK(BM_ColdFull)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RestartCacheHit(benchmark::State& state) {
  for (auto _ : state) {
    Session session(database());
    report(state, session.next(), session, "] cache-hit |");
  }
}
BENCHMARK(BM_RestartCacheHit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FactsOnlyRenameOfAnUnheldAssetsSymbol(benchmark::State& state) {
  Session session(database());
  session.next();
  for (auto _ : state) {
    const std::string line = session.next([&] {
      session.sql("UPDATE asset_records SET symbol = 'UNHELD' || abs(random() % 100000) WHERE id = 'unheld'", "asset_records");
    });
    report(state, line, session, "] facts-only |");
  }
}
BENCHMARK(BM_FactsOnlyRenameOfAnUnheldAssetsSymbol)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RevalueTodaysQuotesOf50HeldAssets(benchmark::State& state) {
  Session session(database());
  session.next();
  for (auto _ : state) {
    const std::string line = session.next([&] {
      session.sql("UPDATE quote_records SET close = close + 1 WHERE day = (SELECT max(day) FROM quote_records) AND "
                  "asset_id IN (SELECT asset_id FROM (SELECT asset_id FROM lot_records UNION "
                  "SELECT asset_id FROM snapshot_position_records) ORDER BY asset_id LIMIT 50)",
                  "quote_records");
    });
    report(state, line, session, "] revalue |");
  }
}
BENCHMARK(BM_RevalueTodaysQuotesOf50HeldAssets)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RefoldAfterAnEditAYearBack(benchmark::State& state) {
  Session session(database());
  session.next();
  const std::int64_t yearBack = bench::ledgerLocalMidnight(kToday.plusDays(-365));
  for (auto _ : state) {
    const std::string line = session.next([&] {
      session.sql("INSERT INTO activity_records (id, account_id, type, status, activity_date, amount, currency, "
                  "created_at, updated_at) SELECT 'bench-fee-' || abs(random()), id, 'fee', 'POSTED', " +
                  std::to_string(yearBack) +
                  ", '1', currency, 1000, 1000 FROM account_records WHERE tracking_mode <> 'holdings' ORDER BY id "
                  "LIMIT 1",
                  "activity_records");
    });
    report(state, line, session, "] incremental |");
  }
}
BENCHMARK(BM_RefoldAfterAnEditAYearBack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The generator's ledger of CINDRAL_BENCH_SHAPE (2k, the default; 20k,
// 200k) as of today, the changes of bench_projection's
// BM_RefoldOneAccountAfterAnEdit and BM_QuoteRevaluationOfOneAsset (a fee
// in the last month, the latest close of a held asset), each repeated: from the change's commit
// to the result the pages are given (published*Ms: median, least, most),
// beside the driver's own figures of the last one and the median of what
// its total leaves of each wait (aroundDriverMedianMs).
// Targets on the 2k ledger: an edit under 20 ms, a changed close under 15 ms.
std::shared_ptr<db::AppDatabase>& scaledDatabase() {
  static std::shared_ptr<db::AppDatabase> d;
  if (!d) {
    const char* name = std::getenv("CINDRAL_BENCH_SHAPE");
    d = bench::openScaledLedgerDatabase(name && *name ? name : "2k");
    if (!d) std::abort();
    opened().push_back(d);
  }
  return d;
}

void reportPublished(benchmark::State& state, std::vector<double> published) {
  std::sort(published.begin(), published.end());
  if (published.empty() || published.front() < 0) {
    state.SkipWithError("no result published after a change");
    return;
  }
  state.counters["publishedMedianMs"] = published[published.size() / 2];
  state.counters["publishedLeastMs"] = published.front();
  state.counters["publishedMostMs"] = published.back();
}

void changedAndPublished(benchmark::State& state, const char* path, const std::string& statement,
                         const std::string& table) {
  Session session(scaledDatabase());
  session.awaitPublished = true;
  session.next();
  // Warm: the first change after the start reads what a start leaves out.
  session.next([&] { session.sql(statement, table); });
  std::vector<double> published;
  // Of each wait, what the driver's own total leaves: the provider's steps
  // before the driver starts and after it ends.
  std::vector<double> around;
  std::string line;
  for (auto _ : state) {
    line = session.next([&] { session.sql(statement, table); });
    published.push_back(session.publishedMs());
    const auto f = figures(line);
    if (f.count("total")) around.push_back(published.back() - f.at("total"));
    state.SetIterationTime(std::max(0.0, published.back()) / 1000.0);
  }
  const auto f = figures(line);
  for (const auto& [k, v] : f) state.counters[k + "Ms"] = v;
  if (!around.empty()) {
    std::sort(around.begin(), around.end());
    state.counters["aroundDriverMedianMs"] = around[around.size() / 2];
  }
  if (line.find(path) == std::string::npos) state.SkipWithError(("unexpected path: " + line).c_str());
  reportPublished(state, std::move(published));
  std::fprintf(stderr, "%s\n", line.c_str());
}

void BM_OneEditOnTheScaledLedger(benchmark::State& state) {
  // A fee in the last month of one account.
  changedAndPublished(state, "] incremental |",
                      "INSERT INTO activity_records (id, account_id, type, status, activity_date, amount, currency, "
                      "created_at, updated_at) SELECT 'bench-fee-' || abs(random()), id, 'fee', 'POSTED', " +
                          std::to_string(bench::ledgerLocalMidnight(kToday.plusDays(-11))) +
                          ", '1', currency, 1000, 1000 FROM account_records ORDER BY id LIMIT 1",
                      "activity_records");
}
BENCHMARK(BM_OneEditOnTheScaledLedger)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_OneChangedCloseOnTheScaledLedger(benchmark::State& state) {
  // The latest close of the first asset some account holds.
  changedAndPublished(state, "] revalue |",
                      "UPDATE quote_records SET close = close + 1 WHERE id = (SELECT q.id FROM quote_records q WHERE "
                      "q.asset_id = (SELECT asset_id FROM lot_records LIMIT 1) ORDER BY q.day DESC LIMIT 1)",
                      "quote_records");
}
BENCHMARK(BM_OneChangedCloseOnTheScaledLedger)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_HoldingsAugmentAlone(benchmark::State& state) {
  Session session(database());
  session.next();
  auto inputs = finish(portfolio::readLedgerInputs(database()));
  portfolio::HoldingsService service(database());
  auto holdings = finish(service.load());
  SharedKernelResult base = session.scope().read(portfolio::projectionCoordinatorProvider)->lastResult();
  const auto now = kernel::KernelTime::localWall(kToday);
  for (auto _ : state) {
    auto result = portfolio::HoldingsService::augment(inputs->accounts(), now, inputs->assets(), inputs->baseCurrency,
                                                      *holdings, base, inputs->timezone);
    benchmark::DoNotOptimize(result);
  }
  state.counters["peakRssMB"] = peakMb();
}
BENCHMARK(BM_HoldingsAugmentAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  cindral::runner::configureAllocator(argv);  // as the program runs
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& d : opened()) finish(d->close());
  return 0;
}
