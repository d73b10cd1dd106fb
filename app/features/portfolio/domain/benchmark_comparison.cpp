/*
 * Lines up a portfolio's cumulative returns with one asset's quotes by day and measures both from
 * the first day they share. Quotes and portfolio points go into maps keyed by epoch day, so the
 * days common to both come out ascending whatever the input order. benchmarkPriceInBase then turns
 * each shared day's close into base currency, and the ratio to the first day's price gives the
 * benchmark's return. Fewer than two usable days, or a first price that is missing or not
 * positive, gives no comparison at all.
 */
#include "features/portfolio/domain/benchmark_comparison.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/money/currency.h"
#include "features/portfolio/domain/kernel/number_rules.h"

namespace cindral::kernel {

std::optional<Decimal> benchmarkPriceInBase(const KernelResult& result, const QuoteRef& quote,
                                            std::string_view baseCurrency) {
  const std::string c = normalizeCurrencyCode(quote.currency());
  Decimal price = quote.close();
  // Must come before the currency check: a close of 250 in a minor unit with multiplier 100 has to
  // become 2.5 before it is returned or converted.
  if (isMinorUnit(quote.currency())) {
    price = divideDecimal(price, Decimal(minorUnitMultiplier(quote.currency())), 18);
  }
  if (c == baseCurrency) return price;
  return result.surfaces().fx.convert(price, c, baseCurrency, quote.day());
}

std::optional<BenchmarkComparison> buildBenchmarkComparison(std::string_view benchmarkAssetId,
                                                            const std::vector<BenchmarkPortfolioPoint>& portfolio,
                                                            const KernelResult& result) {
  const CanonicalFacts& facts = result.facts();
  if (!facts.assets.find(benchmarkAssetId) || portfolio.size() < 2) return std::nullopt;

  // A later observation or point of the same day replaces an earlier one.
  std::map<std::int32_t, QuoteRef> quotes;
  for (const QuoteStore::Block& block : facts.quotes.blocks()) {
    if (block->assetId() != benchmarkAssetId) continue;
    for (std::size_t i = 0; i < block->size(); ++i) quotes[block->days()[i]] = block->at(i);
  }
  if (quotes.size() < 2) return std::nullopt;
  std::map<std::int32_t, double> values;
  std::set<std::int32_t> incomplete;
  for (const BenchmarkPortfolioPoint& p : portfolio) {
    values[p.day.epochDay()] = p.value;
    if (p.incomplete) incomplete.insert(p.day.epochDay());
  }

  std::vector<std::int32_t> common;
  for (const auto& [d, v] : values) {
    if (quotes.count(d)) common.push_back(d);
  }
  if (common.size() < 2) return std::nullopt;

  const std::string& base = facts.policy.baseCurrency;
  const double baseValue = values[common.front()];
  const std::optional<Decimal> basePrice = benchmarkPriceInBase(result, quotes[common.front()], base);
  // The first price is the divisor for all later points, so it must exist and be above zero.
  if (!basePrice || !basePrice->isPositive()) return std::nullopt;

  BenchmarkComparison out;
  out.assetId = std::string(benchmarkAssetId);
  const Decimal one(1);
  for (std::int32_t d : common) {
    const std::optional<Decimal> price = benchmarkPriceInBase(result, quotes[d], base);
    // A day without a rate is dropped, not shown as 0, which is why the number of points is
    // checked again after the loop.
    if (!price) continue;
    const double benchmark = (divideDecimal(*price, *basePrice, kKernelScale) - one).toDouble();
    // With portfolio values 0.10 then 0.15 and prices 50 then 55, the second point is 0.05 beside
    // 0.10. An incomplete first day marks all points, since its value is subtracted from each.
    out.points.push_back(BenchmarkComparisonPoint{values[d] - baseValue, benchmark,
                                                  incomplete.count(d) > 0 || incomplete.count(common.front()) > 0});
  }
  if (out.points.size() < 2) return std::nullopt;
  out.portfolioReturn = out.points.back().portfolioReturn;
  out.benchmarkReturn = out.points.back().benchmarkReturn;
  return out;
}

}  // namespace cindral::kernel
