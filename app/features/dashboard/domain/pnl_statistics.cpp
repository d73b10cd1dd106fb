/*
 * Turns the aggregated valuation series of the selected accounts into the points of the statistics
 * lines. The whole series is first reduced to raw days holding cumulative profit and a simulated
 * benchmark purchase, then rebased on the last day at or before the window's start. Amounts come
 * from these raw days and percentages from the separate performance query, and the two are joined
 * by calendar day. Differences are taken in base currency before the conversion for display; a
 * missing rate leaves a point without an amount and sets a flag.
 */
#include "features/dashboard/domain/pnl_statistics.h"

#include <cmath>
#include <unordered_map>

#include "core/money/currency.h"
#include "features/dashboard/domain/pnl_series_scope.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/performance_queries.h"
#include "features/portfolio/domain/portfolio_summary_cache.h"

namespace cindral::dashboard {

namespace {

using kernel::DailyValuation;
using kernel::KernelDate;
using kernel::normalizeKernelDecimal;

// Both figures run from the first day of the series, not of the window, and are rebased later.
// `benchmark` stays empty until a first usable price has been found.
struct RawDay {
  KernelDate date;
  Decimal cumulative;  // base currency
  std::optional<Decimal> benchmark;
  bool complete = true;
};

std::optional<Decimal> percentOf(std::optional<double> value) {
  const auto d = ratioFromDouble(value);
  return d ? std::optional(normalizeKernelDecimal(*d)) : std::nullopt;
}

// The benchmark's close on or before the day in major units and base
// currency, converted on the quote's own day.
std::optional<Decimal> benchmarkPrice(const kernel::KernelResult& result, kernel::QuoteSurface::Cursor& cursor,
                                      KernelDate day, const std::string& base) {
  const kernel::QuoteRef quote = cursor.latestOnOrBefore(day);
  // No quote yet, like no exchange rate below, yields none; the caller then holds the day's flow
  // back.
  if (!quote) return std::nullopt;
  Decimal price = quote.close();
  // Tested on the quote's raw code, before normalisation. With a multiplier of 100, a close of 250
  // becomes 2.5.
  if (isMinorUnit(quote.currency())) {
    price = Decimal::divideExactOrTruncate(price, Decimal(minorUnitMultiplier(quote.currency())), 18);
  }
  const std::string currency = normalizeCurrencyCode(quote.currency());
  if (currency == base) return price;
  return result.surfaces().fx.convert(price, currency, base, quote.day());
}

// Day-by-day cumulative profit and loss and, with a benchmark, the value of
// buying the benchmark with every external flow.
std::vector<RawDay> rawDays(const kernel::KernelResult& result, const std::vector<DailyValuation>& days,
                            const std::optional<std::string>& benchmarkId, const std::string& base) {
  std::vector<RawDay> out;
  out.reserve(days.size());
  kernel::QuoteSurface::Cursor cursor;
  if (benchmarkId) cursor = result.surfaces().quotes.cursor(result.surfaces().quotes.assetIndex(*benchmarkId));
  // Units of the benchmark held, net money put into them, and flows still waiting for a price.
  Decimal units, invested, pending;
  bool started = false;
  std::optional<Decimal> priceUsed;
  const DailyValuation* previous = nullptr;
  for (const DailyValuation& v : days) {
    const Decimal value = v.performanceValueBase();
    // A value of 1050 with 1000 paid in is a cumulative profit of 50.
    RawDay day{v.date, normalizeKernelDecimal(value - v.netContributionBase), std::nullopt,
               v.valueStatus == kernel::ValueStatus::complete};
    if (benchmarkId) {
      Decimal flow;
      if (!previous) {
        flow = v.netContributionBase;
        // Holdings can open with a value but no positive contribution. Their opening value then
        // counts as the first purchase: contribution 0 and value 500 buy for 500.
        if (!flow.isPositive() && value.isPositive()) flow = value;
      } else {
        // Net contribution is a running total, so the day's flow is its step: 1000 followed by
        // 1200 is a flow of 200.
        flow = normalizeKernelDecimal(v.netContributionBase - previous->netContributionBase);
      }
      const auto price = benchmarkPrice(result, cursor, v.date, base);
      if (!price || !price->isPositive()) {
        // Without a usable price nothing is traded; the flows add up and are settled together at
        // the next price.
        pending = normalizeKernelDecimal(pending + flow);
      } else {
        // With 100 pending, a flow of 50 and a price of 30, 150 buys 5 units and `invested` grows
        // by 150.
        const Decimal x = pending + flow;
        if (x.isPositive()) {
          units += Decimal::divideExactOrTruncate(x, *price, 18);
        } else if (x.isNegative()) {
          units -= Decimal::divideExactOrTruncate(-x, *price, 18);
          // A withdrawal worth more than the units held leaves none, never a negative holding.
          if (units.isNegative()) units = Decimal();
        }
        invested = normalizeKernelDecimal(invested + x);
        started = true;
        pending = Decimal();
        priceUsed = price;
      }
      // On later days without a price the last good one is carried on. Pending flows are in
      // neither `units` nor `invested`, so they do not move the line. In the example above, 5
      // units at 33 are worth 165, a gain of 15.
      if (started && priceUsed) {
        day.benchmark = normalizeKernelDecimal(normalizeKernelDecimal(units * *priceUsed) - invested);
      }
    }
    out.push_back(std::move(day));
    previous = &v;
  }
  return out;
}

}  // namespace

PnlStatisticsData buildPnlStatisticsData(const PnlStatisticsRequest& request, const kernel::KernelResult& result,
                                         const PnlSeriesCache* cache, const QTimeZone& zone,
                                         const kernel::PortfolioSummaryCache* summaries) {
  const kernel::CanonicalFacts& facts = result.facts();
  PnlStatisticsData data;
  const std::string base = normalizeCurrencyCode(facts.policy.baseCurrency);
  data.displayCurrency = request.displayCurrency ? normalizeCurrencyCode(*request.displayCurrency) : base;
  const KernelDate asOf = facts.policy.asOf;

  // Days at local midnight compared with the window's first instant.
  const QDateTime windowStart = rangeStartFor(request.range, pnlQDate(asOf), request.period, zone).toTimeZone(zone);
  const KernelDate startDay = KernelDate::fromQDate(windowStart.date());
  // A window opening at local midnight includes its start day. One opening at 14:30 on the 3rd
  // begins with the 4th, as the midnight of the 3rd lies before it.
  const KernelDate firstInWindow = windowStart.time() == QTime(0, 0) ? startDay : startDay.next();

  const PnlAccountScope scope = pnlAccountScope(result, request.accountIds, false);
  data.accountCount = scope.selected.size();
  data.availableAccountCount = scope.eligibleCount;
  const auto series = aggregatePnlSeries(result, scope.selected, cache);
  const auto& days = series->valuations;

  bool benchmarkAvailable = false;
  if (request.benchmarkAssetId) {
    if (const auto* asset = facts.assets.find(*request.benchmarkAssetId)) data.benchmarkName = asset->name;
    benchmarkAvailable = result.surfaces().quotes.hasQuotes(*request.benchmarkAssetId);
  }
  // Must come before the raw days are used: the base day below is taken from the front of that
  // list, which needs at least one entry.
  if (days.empty()) {
    data.benchmarkMissing = request.benchmarkAssetId && !benchmarkAvailable;
    return data;
  }

  const kernel::PerformanceResult& perf =
      kernel::performance(result, kernel::MeasureProfile::summary, kernel::kPortfolioScope, scope.selected, asOf,
                          startDay, {}, summaries ? &summaries->scopeSeries() : nullptr);
  std::unordered_map<std::int32_t, double> cumulativeReturns;
  std::unordered_map<std::int32_t, double> dailyReturns;
  cumulativeReturns.reserve(perf.points.size());
  dailyReturns.reserve(perf.points.size());
  // The points carry cumulative returns, so a daily return is unchained from two neighbours: 0.10
  // followed by 0.21 gives 1.21 / 1.10 - 1 = 0.10. The first point has no predecessor, and after a
  // total loss there is nothing to divide by, so neither gets an entry. A NaN passes this test but
  // is dropped by percentOf.
  for (std::size_t i = 0; i < perf.points.size(); ++i) {
    const auto& p = perf.points[i];
    cumulativeReturns[p.day.epochDay()] = p.value;
    if (i == 0) continue;
    const double before = 1 + perf.points[i - 1].value;
    if (!(before <= 0)) dailyReturns[p.day.epochDay()] = (1 + p.value) / before - 1;
  }
  const auto lookup = [](const std::unordered_map<std::int32_t, double>& m, KernelDate d) -> std::optional<double> {
    const auto it = m.find(d.epochDay());
    return it == m.end() ? std::nullopt : std::optional(it->second);
  };

  // Built from all days, also those before the window, because the benchmark units depend on every
  // earlier flow.
  const std::vector<RawDay> raw =
      rawDays(result, days, benchmarkAvailable ? request.benchmarkAssetId : std::nullopt, base);

  // The last day on or before the start, else the first day of the series. With days 2, 5 and 9
  // and a start on 7, the base is 5. Relies on ascending days.
  const RawDay* baseDay = &raw.front();
  for (const RawDay& r : raw) {
    if (r.date > startDay) break;
    baseDay = &r;
  }
  const Decimal baseCumulative = baseDay->cumulative;
  // Zero if the benchmark had not started by the base day; its gain then counts from its own
  // start.
  const Decimal baseBenchmark = baseDay->benchmark.value_or(Decimal());
  // Each amount is converted at the rate of the day passed in, so in a foreign display currency
  // the period changes need not add up to the cumulative figure.
  const auto display = [&](const Decimal& amount, KernelDate day) {
    auto converted = convertPnlAmount(result, amount, base, data.displayCurrency, day);
    if (!converted) data.missingFxRate = true;
    return converted;
  };
  const auto sinceBase = [&baseCumulative](const RawDay& r) { return normalizeKernelDecimal(r.cumulative - baseCumulative); };
  const auto inWindow = [&](KernelDate d) { return d >= firstInWindow && d <= asOf; };
  // The benchmark line buys with the flows alone: no holding's price in it.
  const auto addBenchmark = [&](const RawDay& r) {
    if (!r.benchmark) return;
    data.benchmark.push_back(PnlStatisticsPoint{
        pnlQDate(r.date), display(normalizeKernelDecimal(*r.benchmark - baseBenchmark), r.date), {}, false});
  };
  // Whether any day from `from` to `to` (indices into raw) is incomplete.
  const auto anyIncomplete = [&raw](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k <= to; ++k) {
      if (!raw[k].complete) return true;
    }
    return false;
  };
  const std::size_t baseIndex = static_cast<std::size_t>(baseDay - raw.data());

  if (request.period == PnlStatisticsPeriod::daily) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const RawDay& r = raw[i];
      if (!inWindow(r.date)) continue;
      const Decimal since = sinceBase(r);
      // The cumulative figure is the day's less the base day's.
      data.cumulative.push_back(PnlStatisticsPoint{pnlQDate(r.date), display(since, r.date),
                                                   percentOf(lookup(cumulativeReturns, r.date)),
                                                   !r.complete || !raw[baseIndex].complete});
      // The preceding day may lie before the window, so the first day shown still gets its change.
      // Only the very first day of the series has none.
      if (i > 0) {
        const Decimal change = normalizeKernelDecimal(since - sinceBase(raw[i - 1]));
        data.period.push_back(PnlStatisticsPoint{pnlQDate(r.date), display(change, r.date),
                                                 percentOf(lookup(dailyReturns, r.date)), anyIncomplete(i - 1, i)});
      }
      addBenchmark(r);
    }
  } else {
    // Last day of the preceding month in the series, kept for months outside the window too, so
    // that the first month shown has something to be measured against.
    const RawDay* previousLast = nullptr;
    std::size_t i = 0;
    while (i < raw.size()) {
      // March 2024 becomes 202403, which keeps equal months of different years apart.
      const auto monthOf = [](KernelDate d) { return d.year() * 100 + d.month(); };
      const int month = monthOf(raw[i].date);
      const std::size_t firstIndex = i;
      const RawDay* first = &raw[i];
      while (i + 1 < raw.size() && monthOf(raw[i + 1].date) == month) ++i;
      const std::size_t lastIndex = i;
      const RawDay* last = &raw[i];
      ++i;
      // A month is placed by its last day in the series, which is also the date of its point.
      if (inWindow(last->date)) {
        const Decimal since = sinceBase(*last);
        const auto c = lookup(cumulativeReturns, last->date);
        data.cumulative.push_back(PnlStatisticsPoint{pnlQDate(last->date), display(since, last->date), percentOf(c),
                                                     !last->complete || !raw[baseIndex].complete});
        // The first month of the series has no predecessor and is measured from its own first day.
        const RawDay* reference = previousLast ? previousLast : first;
        const Decimal change = normalizeKernelDecimal(since - sinceBase(*reference));
        const double a = previousLast ? lookup(cumulativeReturns, previousLast->date).value_or(0) : 0;
        std::optional<double> monthReturn;
        // Unchained like the daily returns: 0.05 at the previous month's end and 0.155 now give
        // 1.155 / 1.05 - 1 = 0.10. A previous end without a return counts as 0.
        if (c && 1 + a > 0) monthReturn = (1 + *c) / (1 + a) - 1;
        // A month stands for its days: one incomplete among them marks it.
        const std::size_t from = previousLast ? static_cast<std::size_t>(previousLast - raw.data()) : firstIndex;
        data.period.push_back(PnlStatisticsPoint{pnlQDate(last->date), display(change, last->date),
                                                 percentOf(monthReturn), anyIncomplete(from, lastIndex)});
        addBenchmark(*last);
      }
      previousLast = last;
    }
  }
  // Judged by the points made, so it also holds when quotes exist but none gave a usable price up
  // to the last day shown.
  data.benchmarkMissing = request.benchmarkAssetId && data.benchmark.empty();
  return data;
}

}  // namespace cindral::dashboard
