// The dashboard with both built-in templates applied (32 widgets over both
// orientations) on the generated ledger file: from a new kernel result to
// every widget provider holding its value for it. Target: under 500 ms.
//
// A first scope runs the real driver on the file and makes a fresh result
// for each iteration (untimed), the way the user meets one (argument): 0 =
// the stored projection read back, as at a start; 1 = an activity added a
// year back (the driver refolds from a keyframe); 2 = today's closes of 50
// held assets changed (the driver revalues). The measured scope is the
// application's (database, FX, accounts, activities), its kernel result fed
// from the first, untouched until then; every widget of the templates
// listens to the provider and request it reads, as the widgets do.
// Counters: the summaries, the day-sum series aggregates and the performance
// queries' "@scope" aggregates built per new result (each at most once per
// distinct account set), the distinct requests, the driver's path and the
// process's peak memory.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/database/app_database.h"
#include "core/database/database_providers.h"
#include "core/logging/app_logger.h"
#include "core/logging/logging_providers.h"
#include "core/logging/root_logger.h"
#include "features/dashboard/data/holdings_weight_provider.h"
#include "features/dashboard/data/pnl_providers.h"
#include "features/dashboard/domain/dashboard_template.h"
#include "features/dashboard/domain/holdings_config.h"
#include "features/dashboard/domain/holdings_weight.h"
#include "features/dashboard/domain/pnl_configs.h"
#include "features/dashboard/domain/widget_account_filter.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/domain/performance_queries.h"
#include "features/portfolio/domain/portfolio_summary_cache.h"
#include "ledger_database.h"
#include "portfolio/domain/projection/projection_counters.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

using kernel::SharedKernelResult;

// What the measured scope's kernel result provider returns.
const StateProvider<SharedKernelResult> benchResultProvider{"benchResultProvider",
                                                            [](Ref) { return SharedKernelResult(); }};

std::shared_ptr<db::AppDatabase>& database() {
  static std::shared_ptr<db::AppDatabase> d;
  if (!d) d = bench::openLedgerDatabase();
  return d;
}

Override databaseOverride() {
  return db::databaseStateProvider.overrideWith([] { return std::make_shared<db::DatabaseState>(database()); });
}

void pumpUntil(const std::function<bool()>& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < 120'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One widget's listening: whether its provider is settled on a value.
struct Watch {
  ProviderSubscription subscription;
  std::function<bool()> settled;
  std::function<bool()> failed;
};

template <class P>
Watch watch(ProviderContainer& scope, const P& provider) {
  Watch w;
  w.subscription = scope.listen(provider, [](const auto&) {});
  w.settled = [&scope, provider] {
    const auto v = scope.read(provider);
    return !v.isLoading();
  };
  w.failed = [&scope, provider] { return scope.read(provider).hasError(); };
  return w;
}

AccountIdList accountsOf(const DashboardTemplatePlacement& p) {
  if (!p.dataSource) return std::nullopt;
  return readWidgetAccountFilter(*p.dataSource).filterIds();
}

// The provider and request each widget kind reads for its numbers.
class Dashboard {
 public:
  explicit Dashboard(ProviderContainer& scope) : scope_(scope) {
    for (const auto& t : builtInDashboardTemplates()) {
      for (const auto* layout : {&t.portrait, &t.landscape}) {
        for (const auto& p : layout->placements) add(p);
      }
    }
  }
  bool settled() const {
    for (const auto& w : watches_) {
      if (!w.settled()) return false;
    }
    return true;
  }
  bool failed() const {
    for (const auto& w : watches_) {
      if (w.failed()) return true;
    }
    return false;
  }
  std::size_t widgets = 0;
  std::set<std::string> requests;

 private:
  void add(const DashboardTemplatePlacement& p) {
    ++widgets;
    const AccountIdList accounts = accountsOf(p);
    const std::string& kind = p.type;
    if (kind == "holdings_detail" || kind == "holdings_pnl") {
      const HoldingsRequest r{accounts, readDisplayCurrency(p.props)};
      keep("holdings", r, holdingsMetricsProvider(r));
    } else if (kind == "holdings_weight") {
      const HoldingsWeightConfig c = HoldingsWeightConfig::fromProps(p.props);
      const HoldingsWeightRequest r{accounts, c.displayCurrency, c.grouping, c.cashModeOfGrouping(), c.riskThresholds};
      keep("weight", r, holdingsWeightMetricsProvider(r));
    } else if (kind == "monthly_flow") {
      MonthlyFlowRequest r;
      r.accountIds = accounts;
      r.displayCurrency = readDisplayCurrency(p.props);
      if (p.props.contains("limitAmount")) r.limitAmount = Decimal::parse(p.props["limitAmount"].dump());
      keep("flow", r, monthlyFlowMetricsProvider(r));
    } else if (kind == "data_overview") {
      const DataOverviewConfig c = DataOverviewConfig::fromProps(p.props);
      const DataOverviewRequest r{accounts, c.displayCurrency, c.includeHistoricalPnl};
      keep("overview", r, dataOverviewMetricsProvider(r));
    } else if (kind == "daily_pnl") {
      const DailyPnlCalendarConfig c = DailyPnlCalendarConfig::fromProps(p.props);
      const DailyPnlCalendarRequest r{accounts, c.displayCurrency};
      keep("calendar", r, dailyPnlCalendarDataProvider(r));
    } else if (kind == "pnl_statistics") {
      const PnlStatisticsConfig c = PnlStatisticsConfig::fromProps(p.props);
      const PnlStatisticsRequest r{accounts, c.displayCurrency, c.period, c.range, c.benchmarkAssetId};
      keep("statistics", r, pnlStatisticsDataProvider(r));
    } else if (kind == "cumulative_pnl") {
      const CumulativePnlConfig c = CumulativePnlConfig::fromProps(p.props);
      const CumulativePnlRequest r{accounts, c.displayCurrency, c.grouping, c.riskThresholds, c.includeHistoricalPnl};
      keep("cumulative", r, cumulativePnlMetricsProvider(r));
    }
    // data_sync and quick_add show no kernel numbers.
  }
  template <class R, class P>
  void keep(const char* family, const R& request, const P& provider) {
    // CINDRAL_BENCH_ONLY=<family> measures one family alone (to find the cost).
    if (const char* only = std::getenv("CINDRAL_BENCH_ONLY"); only && std::string(only) != family) return;
    requests.insert(std::string(family) + "#" + std::to_string(request.hash()));
    watches_.push_back(watch(scope_, provider));
  }

  ProviderContainer& scope_;
  std::vector<Watch> watches_;
};

double peakMb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One statement, announced as a write of `table` as the application's own
// writes are.
void write(const std::string& statement, const std::string& table) {
  testing::waitTask(
      database()->run([statement, table](db::DatabaseSession& s) { s.execute(statement, {}, {table}); }));
}

// The change that makes the driver's next result (argument 0 has none: the
// driver is asked again and reads the stored projection back).
void change(long how) {
  if (how == 1) {
    const std::int64_t yearBack = bench::ledgerLocalMidnight(bench::ledgerDatabaseToday().plusDays(-365));
    write("INSERT INTO activity_records (id, account_id, type, status, activity_date, amount, currency, created_at, "
          "updated_at) SELECT 'bench-fee-' || abs(random()), id, 'fee', 'POSTED', " +
              std::to_string(yearBack) +
              ", '1', currency, 1000, 1000 FROM account_records WHERE tracking_mode <> 'holdings' ORDER BY id LIMIT 1",
          "activity_records");
  } else if (how == 2) {
    write("UPDATE quote_records SET close = close + 1 WHERE day = (SELECT max(day) FROM quote_records) AND asset_id IN "
          "(SELECT asset_id FROM (SELECT asset_id FROM lot_records UNION SELECT asset_id FROM "
          "snapshot_position_records) ORDER BY asset_id LIMIT 50)",
          "quote_records");
  }
}

const char* pathName(long how) { return how == 0 ? "cache-hit" : how == 1 ? "incremental" : "revalue"; }

void BM_NewKernelResultToEveryWidgetsValue(benchmark::State& state) {
  RootLogger::setLevel(LogLevel::info);
  // The driver's path of each result, from its timing line.
  std::string lastTiming;
  const auto logs = RootLogger::subscribe([&lastTiming](const LogRecord& r) {
    const std::string line = r.message.toStdString();
    if (line.starts_with("[投影耗时] ")) lastTiming = line;
  });
  const Override logger = appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")));
  const long how = state.range(0);
  // The driver's scope: each change (or invalidation) gives a new result object.
  ProviderContainer driver{std::vector<Override>{databaseOverride(), logger}};
  auto driven = driver.listen(portfolio::kernelResultProvider, [](const auto&) {});
  const auto nextResult = [&driver, how](const SharedKernelResult& previous) {
    if (previous) {
      if (how == 0) {
        driver.invalidate(portfolio::kernelResultProvider);
      } else {
        change(how);
      }
    }
    SharedKernelResult out;
    pumpUntil([&] {
      const auto v = driver.read(portfolio::kernelResultProvider);
      if (v.isLoading() || !v.hasValue()) return false;
      out = v.value();
      return out != previous;
    });
    return out;
  };

  ProviderContainer scope{std::vector<Override>{
      databaseOverride(), logger,
      portfolio::kernelResultProvider.overrideWith(
          [](Ref ref) -> QCoro::Task<SharedKernelResult> { co_return ref.watch(benchResultProvider); })}};
  SharedKernelResult result = nextResult(nullptr);
  RootLogger::setLevel(LogLevel::warning);
  scope.notifier(benchResultProvider)->setState(result);
  Dashboard dashboard(scope);
  pumpUntil([&] { return dashboard.settled(); });
  if (dashboard.failed()) state.SkipWithError("a widget provider failed");

  std::uint64_t summaries = 0;
  std::uint64_t aggregates = 0;
  std::uint64_t scopeAggregates = 0;
  bool expectedPath = true;
  for (auto _ : state) {
    RootLogger::setLevel(LogLevel::info);
    result = nextResult(result);
    RootLogger::setLevel(LogLevel::warning);
    expectedPath = expectedPath && lastTiming.find(std::string("] ") + pathName(how) + " |") != std::string::npos;
    const std::uint64_t summariesBefore = kernel::portfolioSummaryBuildCount();
    const std::uint64_t aggregatesBefore = projection::aggregateProjectionSeriesCount();
    const std::uint64_t scopeAggregatesBefore = kernel::scopeAggregateCount();
    QElapsedTimer timer;
    timer.start();
    scope.notifier(benchResultProvider)->setState(result);
    pumpUntil([&] { return dashboard.settled(); });
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    summaries = kernel::portfolioSummaryBuildCount() - summariesBefore;
    aggregates = projection::aggregateProjectionSeriesCount() - aggregatesBefore;
    scopeAggregates = kernel::scopeAggregateCount() - scopeAggregatesBefore;
    if (dashboard.failed()) state.SkipWithError("a widget provider failed");
  }
  state.counters["widgets"] = static_cast<double>(dashboard.widgets);
  state.counters["requests"] = static_cast<double>(dashboard.requests.size());
  state.counters["summaries"] = static_cast<double>(summaries);
  state.counters["aggregates"] = static_cast<double>(aggregates);
  state.counters["scopeAggregates"] = static_cast<double>(scopeAggregates);
  state.counters["peakRssMB"] = peakMb();
  state.SetLabel(pathName(how));
  if (!expectedPath) state.SkipWithError(("unexpected driver path: " + lastTiming).c_str());
}
BENCHMARK(BM_NewKernelResultToEveryWidgetsValue)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace cindral::dashboard

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  cindral::testing::waitTask(cindral::dashboard::database()->close());
  return 0;
}
