/*
 * Measures an asset from its quotes alone: the closes in the range become returns between
 * neighbouring quotes, and these are chained into a growth factor. The same pass builds the curve
 * and the samples that measure::risk turns into volatility and drawdown. With fewer than two
 * quotes, or no usable pair, the result carries the noData status and no returns.
 */
#include "features/portfolio/domain/symbol_performance.h"

#include <algorithm>

#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/portfolio/domain/performance_measure.h"

namespace cindral::kernel {

PerformanceResult measureSymbolPerformance(std::string_view assetId, KernelDate end, const CanonicalFacts& facts,
                                           KernelDate start) {
  // 2. The asset's quotes in the range, by day.
  std::vector<QuoteRef> quotes;
  for (const QuoteStore::Block& block : facts.quotes.blocks()) {
    if (block->assetId() != assetId) continue;
    for (std::size_t i = 0; i < block->size(); ++i) {
      if (start <= block->day(i) && block->day(i) <= end) quotes.push_back(block->at(i));
    }
  }
  // Stable, so quotes of one day stay in the order of the store's blocks.
  std::stable_sort(quotes.begin(), quotes.end(), [](const QuoteRef& a, const QuoteRef& b) { return a.day() < b.day(); });

  // 3. Currency.
  PerformanceResult r;
  const KernelAsset* asset = facts.assets.find(assetId);
  r.currency = (asset && !asset->quoteCurrency.empty()) ? asset->quoteCurrency : facts.policy.baseCurrency;

  // 4. Too few quotes.
  if (quotes.size() < 2) {
    // A single quote narrows the reported range to its own day; with none the requested range
    // stands.
    r.start = quotes.size() == 1 ? quotes.front().day() : start;
    r.end = quotes.size() == 1 ? quotes.back().day() : end;
    r.quality.status = QualityStatus::noData;
    r.quality.reasons.push_back(DiagnosticCode::noValuationPoints);
    r.quality.notes.push_back(QualityNote{DiagnosticCode::noValuationPoints, messages::symbolHistoryInsufficient(),
                                          DiagnosticSeverity::error, std::nullopt});
    return r;
  }
  const KernelDate firstDay = quotes.front().day();
  const KernelDate lastDay = quotes.back().day();
  r.start = firstDay;
  r.end = lastDay;

  // 5. Daily returns of pairs with positive closes.
  std::vector<std::pair<KernelDate, Decimal>> returns;
  const Decimal one(1);
  for (std::size_t i = 1; i < quotes.size(); ++i) {
    const Decimal prev = quotes[i - 1].close();
    const Decimal cur = quotes[i].close();
    // One bad close removes both pairs it belongs to: closes of 100, 0, 110 give no return at all.
    if (!prev.isPositive() || !cur.isPositive()) continue;
    returns.emplace_back(quotes[i].day(), divideDecimal(cur, prev, kKernelScale) - one);
  }

  // 6. None.
  if (returns.empty()) {
    r.quality.status = QualityStatus::noData;
    return r;
  }

  // 7. Chain.
  Decimal growth(1);
  KernelDate previousDay = firstDay;
  std::vector<measure::TwrSample> samples;
  r.points.push_back(PerformancePoint{firstDay, 0.0});
  for (const auto& [day, ret] : returns) {
    growth = Decimal::multiplyRounded(growth, one + ret, kKernelScale);
    const double cumulative = (growth - one).toDouble();
    // Days run from the previous usable return, so the days of skipped pairs fall to the next
    // sample and the total still covers the time up to it.
    samples.push_back(measure::TwrSample{day, ret.toDouble(), cumulative, false, day - previousDay});
    r.points.push_back(PerformancePoint{day, cumulative});
    previousDay = day;
  }

  // 8, 9.
  const double priceReturn = (growth - one).toDouble();
  const std::optional<double> annual = measure::annualize(priceReturn, firstDay, lastDay);
  // There are no cash flows here, so the time-weighted and the value return are the same figure.
  r.returns.twr = priceReturn;
  r.returns.valueReturn = priceReturn;
  r.returns.annualizedTwr = annual;
  r.returns.annualizedValueReturn = annual;
  r.risk = measure::risk(samples, firstDay);
  r.quality.status = QualityStatus::ok;
  return r;
}

}  // namespace cindral::kernel
