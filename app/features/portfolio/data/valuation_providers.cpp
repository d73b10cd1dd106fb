/*
 * Turns the choices of the portfolio views into a span of days and limits the current kernel
 * result to it. The three future providers first watch the kernel result and the choices they
 * depend on, then wait for the result, take their bounds from boundsOf and hand both to a kernel
 * builder. The watches stand before the first wait, so a choice changed during it is already a
 * dependency. A custom day overrides the preset range, and the chosen series serves boundsOf only
 * to find where the data starts. The benchmark setting is a separate stream from the key-value
 * store.
 */
#include "features/portfolio/data/valuation_providers.h"

#include <QDateTime>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/window/frame_pacing.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/data/provider_wait.h"
#include "portfolio/domain/projection/cached_projection.h"

namespace cindral::portfolio {

using kernel::KernelDate;
using kernel::KernelTime;
using kernel::SharedKernelResult;
using kernel::ValuationSeries;

namespace {

constexpr std::int64_t kDaySeconds = 86'400;

// Exact seconds back from the day's local midnight, then that instant's local day.
KernelDate secondsBefore(KernelDate day, std::int64_t seconds) {
  // The subtraction works on instants, so a 23-hour day in between shows: from midnight on 10
  // April, 30 times 86,400 seconds back across a one-hour spring change lands at 23:00 on 10
  // March, not on 11 March.
  const std::int64_t midnight = KernelTime::localWall(day).instantMicros();
  return KernelTime::localFromInstant(midnight - seconds * KernelTime::kMicrosPerSecond).date();
}

// The clock gives milliseconds and the kernel takes microseconds, hence the factor of 1000.
KernelDate today() { return KernelTime::localFromInstant(QDateTime::currentMSecsSinceEpoch() * 1000).date(); }

// Takes the front entry as the earliest, so the valuations must be in date order. A null or empty
// series gives none, which the all range turns into a year.
std::optional<KernelDate> firstDay(const ValuationSeries* series) {
  if (!series || series->valuations.empty()) return std::nullopt;
  return series->valuations.front().date;
}

struct Bounds {
  KernelDate start;
  KernelDate end;
};

// The two ends are settled separately: with only a custom end set, the preset range still counts
// back from today, not from that end. The chosen series may be null.
Bounds boundsOf(Ref& ref, const ValuationSeries* chosen) {
  const KernelDate now = today();
  const std::optional<KernelDate> customStart = ref.watch(customRangeStartProvider);
  const std::optional<KernelDate> customEnd = ref.watch(customRangeEndProvider);
  const KernelDate start = customStart ? *customStart : valuationRangeStart(ref.watch(valuationRangeProvider), now,
                                                                            firstDay(chosen));
  return {start, customEnd ? *customEnd : now};
}

}  // namespace

KernelDate valuationRangeStart(ValuationRange range, KernelDate today, std::optional<KernelDate> earliest) {
  switch (range) {
    case ValuationRange::oneMonth: return secondsBefore(today, 30 * kDaySeconds);
    case ValuationRange::threeMonths: return secondsBefore(today, 90 * kDaySeconds);
    case ValuationRange::sixMonths: return secondsBefore(today, 180 * kDaySeconds);
    case ValuationRange::oneYear: return secondsBefore(today, 365 * kDaySeconds);
    case ValuationRange::all:
      if (!earliest) return secondsBefore(today, 365 * kDaySeconds);
      // Data from today on starts today rather than on a day before any data.
      if (*earliest >= today) return today;
      // Data starting on 10 March gives 9 March, or 8 March if the 9th had only 23 hours.
      return std::min(secondsBefore(*earliest, kDaySeconds), today);
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return today;
}

const StateProvider<ValuationRange> valuationRangeProvider{
    "valuationRangeProvider", [](Ref) { return ValuationRange::oneYear; }, Lifetime::KeepAlive};
// Empty means not chosen: boundsOf then derives the start from the preset range.
const StateProvider<std::optional<KernelDate>> customRangeStartProvider{
    "customRangeStartProvider", [](Ref) { return std::optional<KernelDate>(); }, Lifetime::KeepAlive};
// Empty lets the span run to today.
const StateProvider<std::optional<KernelDate>> customRangeEndProvider{
    "customRangeEndProvider", [](Ref) { return std::optional<KernelDate>(); }, Lifetime::KeepAlive};
const StateProvider<std::optional<std::string>> selectedPortfolioAccountProvider{
    "selectedPortfolioAccountProvider", [](Ref) { return std::optional<std::string>(); }, Lifetime::KeepAlive};
const StateProvider<kernel::MeasureProfile> performanceProfileProvider{
    "performanceProfileProvider", [](Ref) { return kernel::MeasureProfile::full; }, Lifetime::KeepAlive};

const FutureProvider<kernel::PerformanceMetrics> performanceMetricsProvider{
    "performanceMetricsProvider", [](Ref ref) -> QCoro::Task<kernel::PerformanceMetrics> {
      ref.watch(kernelResultProvider);
      ref.watch(portfolioAccountIdsProvider);
      // boundsOf reads the range only when there is no custom start, and only after the waits.
      // Watching it here makes the dependency unconditional and early.
      ref.watch(valuationRangeProvider);
      ref.watch(customRangeStartProvider);
      ref.watch(customRangeEndProvider);
      const std::optional<std::string> account = ref.watch(selectedPortfolioAccountProvider);
      const kernel::MeasureProfile profile = ref.watch(performanceProfileProvider);
      const AppLogger logger = ref.read(taggedLoggerProvider(QStringLiteral("绩效")));
      // This copy of the shared pointer keeps the result alive across the waits below, even if a
      // newer one replaces it meanwhile.
      const SharedKernelResult result = *co_await ready(ref, kernelResultProvider);
      std::optional<std::vector<std::string>> accountIds = *co_await ready(ref, portfolioAccountIdsProvider);
      // An account without a series leaves this null, and the all range then falls back to a year.
      const ValuationSeries* chosen =
          account ? result->accountSeries().find(*account) : &result->portfolioSeries();
      if (account) accountIds.reset();  // the account alone is measured
      const Bounds b = boundsOf(ref, chosen);
      // A measure over the whole history keeps the UI thread for a while: the
      // page that asked for it shows its frame, with the metrics loading, first
      // (bench/window BM_WindowPages/200k, CINDRAL_BENCH_WALK=/reports).
      co_await untilProgramFrameSynced();
      const kernel::LogCallback log = [logger](const std::string& message) {
        logger.info(QStringLiteral("[绩效] ") + QString::fromStdString(message));
      };
      co_return kernel::buildPerformanceMetrics(*result, account, accountIds, b.end, log, profile, b.start);
    }};

// Neither the selected account nor the account ids are watched here, so changing them does not
// rebuild the history through this provider.
const FutureProvider<kernel::NetWorthHistory> netWorthHistoryProvider{
    "netWorthHistoryProvider", [](Ref ref) -> QCoro::Task<kernel::NetWorthHistory> {
      ref.watch(kernelResultProvider);
      ref.watch(valuationRangeProvider);
      ref.watch(customRangeStartProvider);
      ref.watch(customRangeEndProvider);
      const SharedKernelResult result = *co_await ready(ref, kernelResultProvider);
      const Bounds b = boundsOf(ref, &result->portfolioSeries());
      co_return kernel::buildNetWorthHistory(*result, b.start, b.end);
    }};

// Picks one of three series: the selected account's own, the whole portfolio's when there is no id
// list, or a sum over the listed accounts. A selected account wins over the list.
const FutureProvider<kernel::LegacyValuationSeries> valuationSeriesProvider{
    "valuationSeriesProvider", [](Ref ref) -> QCoro::Task<kernel::LegacyValuationSeries> {
      ref.watch(kernelResultProvider);
      ref.watch(portfolioAccountIdsProvider);
      ref.watch(valuationRangeProvider);
      ref.watch(customRangeStartProvider);
      ref.watch(customRangeEndProvider);
      const std::optional<std::string> account = ref.watch(selectedPortfolioAccountProvider);
      const SharedKernelResult result = *co_await ready(ref, kernelResultProvider);
      const std::optional<std::vector<std::string>> accountIds = *co_await ready(ref, portfolioAccountIdsProvider);
      const ValuationSeries* chosen = nullptr;
      // Declared outside the branches because chosen may point to it until the builder has run.
      ValuationSeries summed;
      if (account) {
        chosen = result->accountSeries().find(*account);
      } else if (!accountIds) {
        chosen = &result->portfolioSeries();
      } else {
        // An empty list differs from no list: it sums no accounts instead of falling back to the
        // portfolio series.
        kernel::OrderedIdMap<ValuationSeries> filtered;
        for (const auto& id : *accountIds) {
          // An id without a series is left out: for A, B and C with none for B, the sum covers A
          // and C.
          if (const auto* s = result->accountSeries().find(id)) filtered.put(id, *s);
        }
        summed = projection::aggregateProjectionSeries(filtered, result->facts().policy.baseCurrency);
        chosen = &summed;
      }
      // With an id list, the all range thus starts from the first day of the summed series, not of
      // the whole portfolio's.
      const Bounds b = boundsOf(ref, chosen);
      co_return kernel::buildLegacyValuationSeries(*result, account, b.end, chosen, b.start);
    }};

const StreamProvider<std::optional<std::string>> benchmarkAssetIdProvider{
    "benchmarkAssetIdProvider", [](Ref ref) {
      return db::appKvDao(ref.watch(db::appDatabaseProvider))
          .watch(QStringLiteral("performance.benchmark_asset_id"))
          .map([](const std::optional<QString>& value) -> std::optional<std::string> {
            if (!value) return std::nullopt;
            // A setting of spaces alone becomes none, so listeners see an unset benchmark rather
            // than an empty id.
            const QString trimmed = value->trimmed();
            if (trimmed.isEmpty()) return std::nullopt;
            return trimmed.toStdString();
          });
    }};

}  // namespace cindral::portfolio
