/*
 * Computes what the dashboard's profit-and-loss, monthly flow and data overview widgets show. The
 * family providers pass their request to a coroutine, which watches its inputs, awaits them and
 * hands them to a build function of the domain layer. Calendar and statistics work on the shared
 * series cache, cumulative metrics, overview and also statistics on the summary cache, and the
 * monthly flow on the kernel result itself. Without a kernel result the widgets get a
 * default-constructed value, not an error. Except for the monthly flow, the build waits for
 * afterPublishedFrame, which has to come after the inputs and before the long computation.
 */
#include "features/dashboard/data/pnl_providers.h"

#include "core/fx/fx_providers.h"
#include "core/window/frame_pacing.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/domain/account_meta.h"
#include "features/activities/data/activity_repository.h"
#include "features/dashboard/data/current_day_provider.h"
#include "features/dashboard/data/released_off_ui_thread.h"
#include "features/dashboard/data/summary_cache_provider.h"
#include "features/dashboard/data/volatility_index_provider.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/portfolio_summary_cache.h"
#include "features/portfolio/domain/symbol_volatility.h"

namespace cindral::dashboard {

namespace {

// Everything by parameter: GCC 12 mishandles captures across co_await.

// The metrics that keep the UI thread longest (a performance over the
// history, the day sums of every account) start once the window has taken
// the frame with what the others published meanwhile: the holdings' values
// then render while these compute, instead of after them.
QCoro::Task<void> afterPublishedFrame() { co_await untilProgramFrameSynced(std::chrono::milliseconds(100)); }

// The returned lookup holds its own reference to the service, so it stays usable after the
// coroutine's local pointer is gone. Without a service the caller gets a default-constructed
// lookup.
RateLookup rateLookupOf(std::shared_ptr<FxService> fx) {
  if (!fx) return {};
  return [fx](std::string_view from, std::string_view to, QDate day) { return fx->rate(from, to, day); };
}

// Covers all accounts passed in, not only those of a request; the build functions get the request
// beside the map and pick from it themselves.
HistoricalPnlByAccount historicalOf(const std::vector<db::AccountRecord>& accounts) {
  HistoricalPnlByAccount map;
  for (const auto& a : accounts) map.emplace(a.id, accounts::AccountHistoricalPnl::fromMetaJson(a.metaJson));
  return map;
}

// The cache takes over the shared result, so whoever holds the cache also keeps the result that
// cache->result() refers to.
QCoro::Task<std::shared_ptr<const PnlSeriesCache>> computeCache(Ref ref) {
  kernel::SharedKernelResult result = co_await ref.watchFuture(portfolio::kernelResultProvider);
  if (!result) co_return std::shared_ptr<const PnlSeriesCache>();
  co_return makeReleasedOffUiThread<PnlSeriesCache>(std::move(result));
}

// Only the grouping by risk needs a volatility index; for the others the index stays empty and the
// service and quote groups stay null.
QCoro::Task<CumulativePnlMetrics> computeCumulative(Ref ref, CumulativePnlRequest request) {
  const bool risk = request.grouping == CumulativePnlGrouping::risk;
  std::shared_ptr<kernel::SymbolVolatilityService> service;
  std::shared_ptr<QuoteGroups> groups;
  // Watched only for risk, so a metric with another grouping does not depend on the current day
  // and is not recomputed at midnight.
  if (risk) {
    service = ref.watch(symbolVolatilityServiceProvider);
    groups = ref.watch(volatilityQuoteGroupsProvider);
    ref.watch(currentDayProvider);  // tiers move with the day
  }
  // All three are requested before the first co_await, so they can load side by side; awaiting
  // each where it is requested would load them one after the other.
  auto summariesWait = ref.watchFuture(portfolioSummaryCacheProvider);
  auto fxWait = ref.watchFuture(fxServiceProvider);
  auto accountsWait = ref.watchFuture(accounts::allAccountsProvider);
  const std::shared_ptr<const kernel::PortfolioSummaryCache> summaries = co_await std::move(summariesWait);
  const std::shared_ptr<FxService> fx = co_await std::move(fxWait);
  const std::vector<db::AccountRecord> accounts = co_await std::move(accountsWait);
  // Checked after all three awaits, so an error of the rates or the accounts reaches the widget
  // even when there is no kernel result yet.
  if (!summaries) co_return CumulativePnlMetrics{};
  co_await afterPublishedFrame();
  // A reference into the cache: the local shared_ptr `summaries` has to live until the build below
  // has returned.
  const kernel::KernelResult& result = summaries->result();
  VolatilityIndex index;
  // service and groups are dereferenced under the same flag that filled them above; keep the two
  // conditions equal.
  if (risk) index = buildCumulativePnlVolatilityIndex(request.accountIds, result, *service, *groups);
  co_return buildCumulativePnlMetrics(rateLookupOf(fx), historicalOf(accounts), request, result, index,
                                      summaries.get());
}

QCoro::Task<DailyPnlCalendarData> computeCalendar(Ref ref, DailyPnlCalendarRequest request) {
  const std::shared_ptr<const PnlSeriesCache> cache = co_await ref.watchFuture(pnlSeriesCacheProvider);
  if (!cache) co_return DailyPnlCalendarData{};
  co_await afterPublishedFrame();
  // The result is taken from the cache instead of a second watch on the kernel provider, so the
  // series memo and the result it was made for cannot differ.
  co_return buildDailyPnlCalendarData(request, cache->result(), cache.get());
}

// Needs the series cache and takes the summaries as an aid: only a null series cache ends early,
// the summaries are passed on as a plain pointer.
QCoro::Task<PnlStatisticsData> computeStatistics(Ref ref, PnlStatisticsRequest request) {
  auto cacheWait = ref.watchFuture(pnlSeriesCacheProvider);
  // Its "@scope" aggregates are the data overview's too.
  auto summariesWait = ref.watchFuture(portfolioSummaryCacheProvider);
  const std::shared_ptr<const PnlSeriesCache> cache = co_await std::move(cacheWait);
  const std::shared_ptr<const kernel::PortfolioSummaryCache> summaries = co_await std::move(summariesWait);
  if (!cache) co_return PnlStatisticsData{};
  co_await afterPublishedFrame();
  // The time zone is read at each computation, so days are cut by the zone the system has at that
  // moment.
  co_return buildPnlStatisticsData(request, cache->result(), cache.get(), QTimeZone::systemTimeZone(),
                                   summaries.get());
}

// Has no wait for a frame, unlike its neighbours, and reads the kernel result directly, as it
// needs neither of the two caches.
QCoro::Task<MonthlyFlowMetrics> computeMonthlyFlow(Ref ref, MonthlyFlowRequest request) {
  const std::shared_ptr<const CurrentDayClock> clock = ref.watch(currentDayClockProvider);
  ref.watch(currentDayProvider);  // a new day may be a new month
  auto resultWait = ref.watchFuture(portfolio::kernelResultProvider);
  auto fxWait = ref.watchFuture(fxServiceProvider);
  const kernel::SharedKernelResult result = co_await std::move(resultWait);
  // Only this month's rows, read once the kernel result is there: the whole
  // activity list of 200,000 rows held a few hundred MB and the database
  // worker for a while after a warm start (bench/window, 200k).
  const QDateTime now = clock->now();
  // The bounds and the build below use the same `now`. Were the clock read twice, a month change
  // during the awaits could pair the rows of one month with the date of the next.
  const auto [monthStart, monthEnd] = localMonthBounds(now);
  // The pair of Unix seconds is the key of the provider family, so requests with equal bounds
  // share one list of rows.
  const activities::ActivityList list = co_await ref.watchFuture(activities::activitiesDatedBetweenProvider(
      std::pair{monthStart.toSecsSinceEpoch(), monthEnd.toSecsSinceEpoch()}));
  const std::shared_ptr<FxService> fx = co_await std::move(fxWait);
  if (!result) co_return MonthlyFlowMetrics{};
  // Stands in for a null list. Being a named object of the list's type, it lets the conditional
  // yield a reference, where a temporary would force a copy of the month's rows.
  static const std::vector<db::ActivityRecord> none;
  co_return buildMonthlyFlowMetrics(request, list ? *list : none, rateLookupOf(fx), *result, now);
}

// Same order as the cumulative metrics: request all inputs, await them, return early without
// summaries, then let the frame pass before the long build.
QCoro::Task<DataOverviewMetrics> computeOverview(Ref ref, DataOverviewRequest request) {
  auto summariesWait = ref.watchFuture(portfolioSummaryCacheProvider);
  auto fxWait = ref.watchFuture(fxServiceProvider);
  auto accountsWait = ref.watchFuture(accounts::allAccountsProvider);
  const std::shared_ptr<const kernel::PortfolioSummaryCache> summaries = co_await std::move(summariesWait);
  const std::shared_ptr<FxService> fx = co_await std::move(fxWait);
  const std::vector<db::AccountRecord> accounts = co_await std::move(accountsWait);
  if (!summaries) co_return DataOverviewMetrics{};
  co_await afterPublishedFrame();
  co_return buildDataOverviewMetrics(rateLookupOf(fx), historicalOf(accounts), request, summaries->result(),
                                     summaries.get());
}

}  // namespace

const FutureProvider<std::shared_ptr<const PnlSeriesCache>> pnlSeriesCacheProvider{
    "pnlSeriesCacheProvider", [](Ref ref) { return computeCache(ref); }};

// The request arrives by reference but the coroutine takes it by value, so its frame owns a copy
// that outlasts this call. The same holds for the families below.
const FutureProviderFamily<CumulativePnlMetrics, CumulativePnlRequest> cumulativePnlMetricsProvider{
    "cumulativePnlMetricsProvider", [](Ref ref, const CumulativePnlRequest& r) { return computeCumulative(ref, r); }};

const FutureProviderFamily<DailyPnlCalendarData, DailyPnlCalendarRequest> dailyPnlCalendarDataProvider{
    "dailyPnlCalendarDataProvider", [](Ref ref, const DailyPnlCalendarRequest& r) { return computeCalendar(ref, r); }};

const FutureProviderFamily<PnlStatisticsData, PnlStatisticsRequest> pnlStatisticsDataProvider{
    "pnlStatisticsDataProvider", [](Ref ref, const PnlStatisticsRequest& r) { return computeStatistics(ref, r); }};

const FutureProviderFamily<MonthlyFlowMetrics, MonthlyFlowRequest> monthlyFlowMetricsProvider{
    "monthlyFlowMetricsProvider", [](Ref ref, const MonthlyFlowRequest& r) { return computeMonthlyFlow(ref, r); }};

const FutureProviderFamily<DataOverviewMetrics, DataOverviewRequest> dataOverviewMetricsProvider{
    "dataOverviewMetricsProvider", [](Ref ref, const DataOverviewRequest& r) { return computeOverview(ref, r); }};

}  // namespace cindral::dashboard
