// The profit-and-loss widgets' data on the kernel result of the generated
// ledger (20 accounts, 500 assets, 200,000 activities, 2.5 million quotes
// over 20 years; argument 0 = each account trades its own assets, 1 =
// every account every asset). Targets: the calendar and each statistics
// series under 100 ms, opening a day detail (three days) under 50 ms.
//
// "First" runs once on keys the result has not measured yet, so they pay
// the aggregation and the performance measurement; the others show the
// steady cost with the result's caches warm, as a second widget sees it.

#include <QTimeZone>

#include <memory>

#include <benchmark/benchmark.h>

#include "features/dashboard/domain/daily_pnl_calendar.h"
#include "features/dashboard/domain/pnl_series_scope.h"
#include "features/dashboard/domain/pnl_statistics.h"
#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "ledger_generator.h"

namespace cindral::dashboard {
namespace {

using kernel::bench::holdingsName;
using kernel::bench::ledgerShapeFor;

kernel::SharedKernelResult result(long shape) {
  static long loaded = -1;
  static kernel::SharedKernelResult r;
  if (loaded != shape) {
    r.reset();
    r = kernel::PortfolioKernel::compute(kernel::bench::generateLedger(ledgerShapeFor(shape)), true, {}, {}, {}, {});
    loaded = shape;
  }
  return r;
}

void label(benchmark::State& state) {
  state.SetLabel(holdingsName(ledgerShapeFor(state.range(0)).holdings));
  state.counters["scopeDays"] = static_cast<double>(result(state.range(0))->portfolioSeries().valuations.size());
}

// Aggregation included: a new cache every time.
void BM_CalendarFirst(benchmark::State& state) {
  const auto r = result(state.range(0));
  for (auto _ : state) {
    const PnlSeriesCache cache(r);
    const DailyPnlCalendarData data = buildDailyPnlCalendarData(DailyPnlCalendarRequest{}, *r, &cache);
    benchmark::DoNotOptimize(data.points.data());
  }
  label(state);
}

void BM_CalendarCached(benchmark::State& state) {
  const auto r = result(state.range(0));
  const PnlSeriesCache cache(r);
  for (auto _ : state) {
    const DailyPnlCalendarData data = buildDailyPnlCalendarData(DailyPnlCalendarRequest{}, *r, &cache);
    benchmark::DoNotOptimize(data.points.data());
  }
  label(state);
}

PnlStatisticsRequest statsRequest(const kernel::KernelResult& r, PnlStatisticsPeriod period, PnlStatisticsRange range) {
  PnlStatisticsRequest request;
  request.period = period;
  request.range = range;
  request.benchmarkAssetId = r.facts().assets.at(0).first;
  return request;
}

void runStatistics(benchmark::State& state, PnlStatisticsPeriod period, PnlStatisticsRange range, bool warm) {
  const auto r = result(state.range(0));
  const PnlStatisticsRequest request = statsRequest(*r, period, range);
  const PnlSeriesCache cache(r);
  if (warm) buildPnlStatisticsData(request, *r, &cache, QTimeZone::utc());
  for (auto _ : state) {
    const PnlStatisticsData data = buildPnlStatisticsData(request, *r, warm ? &cache : nullptr, QTimeZone::utc());
    benchmark::DoNotOptimize(data.cumulative.data());
  }
  label(state);
}

void BM_StatisticsDailyFirst(benchmark::State& state) {
  runStatistics(state, PnlStatisticsPeriod::daily, PnlStatisticsRange::month12, false);
}
void BM_StatisticsMonthlyFirst(benchmark::State& state) {
  runStatistics(state, PnlStatisticsPeriod::monthly, PnlStatisticsRange::year5, false);
}
void BM_StatisticsDaily(benchmark::State& state) {
  runStatistics(state, PnlStatisticsPeriod::daily, PnlStatisticsRange::month6, true);
}
void BM_StatisticsMonthly(benchmark::State& state) {
  runStatistics(state, PnlStatisticsPeriod::monthly, PnlStatisticsRange::year3, true);
}

// The dialog opens on a loaded calendar: the series is in the cache.
void BM_DayDetailOpen(benchmark::State& state) {
  const auto r = result(state.range(0));
  const PnlSeriesCache cache(r);
  const DailyPnlCalendarData calendar = buildDailyPnlCalendarData(DailyPnlCalendarRequest{}, *r, &cache);
  const QDate day = calendar.points.at(calendar.points.size() - 10).date;
  for (auto _ : state) {
    const auto details = buildDailyPnlDayDetails(day, DailyPnlCalendarRequest{}, *r, &cache);
    benchmark::DoNotOptimize(details[1]);
  }
  label(state);
}

BENCHMARK(BM_CalendarFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CalendarCached)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatisticsDailyFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StatisticsMonthlyFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StatisticsDaily)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatisticsMonthly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayDetailOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cindral::dashboard
BENCHMARK_MAIN();
