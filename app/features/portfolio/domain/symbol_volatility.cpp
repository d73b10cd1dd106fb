/*
 * Turns an asset's quotes into one annualised volatility and remembers the answer per asset. The
 * quotes are first cut to one positive close a day within the year, then sorted, signed and
 * measured by static functions that touch no state. Only the last step uses the cache: it compares
 * the day key and the signature and either returns the stored answer or replaces it. The analysis
 * therefore runs before the cache is consulted.
 */
#include "features/portfolio/domain/symbol_volatility.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace cindral::kernel {

namespace {

std::int64_t systemNowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string utcDayText(KernelDate d) {
  return KernelTime::utc(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay).isoText();
}

// Of two observations of one day, the higher source priority counts, then
// the later creation time, then the later one in the list.
bool replaces(const QuoteRef& candidate, const QuoteRef& current) {
  if (candidate.priority() != current.priority()) return candidate.priority() > current.priority();
  const std::optional<KernelTime> c = candidate.createdAt();
  const std::optional<KernelTime> k = current.createdAt();
  // On equal times the candidate wins, which makes the later row count as long as rows are offered
  // in list order.
  if (c && k) return compareInstants(*c, *k) >= 0;
  // A known creation time beats an unknown one; otherwise the later row.
  return c.has_value() || !k.has_value();
}

}  // namespace

SymbolVolatilityService::SymbolVolatilityService(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(systemNowMicros)) {}

std::string SymbolVolatilityService::signature(const std::vector<QuoteRef>& sorted) {
  if (sorted.empty()) return "empty";
  std::optional<KernelTime> latest;
  for (const QuoteRef& q : sorted) {
    const std::optional<KernelTime> created = q.createdAt();
    // Compares instants, so creation times with different offsets are ordered correctly.
    if (created && (!latest || compareInstants(*created, *latest) > 0)) latest = created;
  }
  std::string s = std::to_string(sorted.size());
  s += ':';
  s += utcDayText(sorted.front().day());
  s += ':';
  s += utcDayText(sorted.back().day());
  s += ':';
  s += latest ? KernelTime::utc(latest->instantMicros()).isoText() : std::string("-");
  return s;
}

SymbolVolatilityService::Sample SymbolVolatilityService::analyze(KernelDate asOf,
                                                                 const std::vector<QuoteObservation>& quotes) {
  const QuoteStore store(quotes);
  // The local store lives until the analysis has returned, so rows taken from it stay usable
  // throughout.
  return analyzeRows(asOf, std::vector<QuoteRef>(store.begin(), store.end()));
}

SymbolVolatilityService::Sample SymbolVolatilityService::analyzeRows(KernelDate asOf,
                                                                     const std::vector<QuoteRef>& quotes) {
  const KernelDate end = asOf;
  // Both ends count, so the window holds up to 366 days.
  const KernelDate start = end.plusDays(-365);
  std::unordered_map<std::int32_t, QuoteRef> byDay;
  for (const QuoteRef& q : quotes) {
    if (!q.closeIsPositive() || q.day() < start || q.day() > end) continue;
    auto [it, added] = byDay.try_emplace(q.day().epochDay(), q);
    if (!added && replaces(q, it->second)) it->second = q;
  }
  std::vector<QuoteRef> kept;
  kept.reserve(byDay.size());
  for (const auto& [day, q] : byDay) kept.push_back(q);
  // The hash map yields days in no set order, while the signature and the returns need them
  // ascending. Each day occurs once, so ties cannot arise.
  std::sort(kept.begin(), kept.end(), [](const QuoteRef& a, const QuoteRef& b) { return a.day() < b.day(); });
  return analyzeKept(kept);
}

SymbolVolatilityService::Sample SymbolVolatilityService::analyzeKept(const std::vector<QuoteRef>& kept) {
  Sample sample;
  sample.signature = signature(kept);
  // Needs three closes at least 90 days apart from first to last. A shorter history still returns
  // its signature, so "none" can be cached like any other answer.
  if (kept.size() < 3 || kept.back().day() - kept.front().day() < 90) return sample;

  std::vector<double> returns;
  returns.reserve(kept.size());
  long long dayTotal = 0;
  for (std::size_t i = 1; i < kept.size(); ++i) {
    const double prev = kept[i - 1].close().toDouble();
    const double cur = kept[i].close().toDouble();
    if (!(prev > 0) || !(cur > 0)) continue;
    const double r = std::log(cur / prev);
    if (!std::isfinite(r)) continue;
    returns.push_back(r);
    // Only the days of pairs that gave a return count, to match n in the scaling below.
    dayTotal += kept[i].day() - kept[i - 1].day();
  }
  const std::size_t n = returns.size();
  if (n < 2 || dayTotal <= 0) return sample;
  double mean = 0;
  for (double r : returns) mean += r;
  mean /= static_cast<double>(n);
  double variance = 0;
  for (double r : returns) variance += (r - mean) * (r - mean);
  variance /= static_cast<double>(n - 1);
  // Returns per year are n * 365 / dayTotal: 250 returns over 364 days make about 250.7, whose
  // root is 15.83, so a deviation of 0.02 becomes about 0.32.
  const double v = std::sqrt(variance) * std::sqrt(static_cast<double>(n) * 365.0 / static_cast<double>(dayTotal));
  if (std::isfinite(v)) sample.volatility = v;
  return sample;
}

std::string SymbolVolatilityService::today() const { return KernelTime::localFromInstant(clock_()).date().dayKey(); }

std::optional<double> SymbolVolatilityService::volatilityFor(KernelDate asOf, std::string_view assetId,
                                                             const std::vector<QuoteObservation>& quotes) {
  const std::string day = today();
  return volatilityFor(assetId, analyze(asOf, quotes), day);
}

std::optional<double> SymbolVolatilityService::volatilityFor(std::string_view assetId, const Sample& sample,
                                                             const std::string& today) {
  auto it = cache_.find(assetId);
  // Both must match: a new local day or a changed signature makes the entry stale. It is then
  // overwritten, so an asset has at most one entry.
  if (it != cache_.end() && it->second.dayKey == today && it->second.signature == sample.signature) {
    return it->second.volatility;
  }
  Entry entry{today, sample.signature, sample.volatility};
  if (it != cache_.end()) {
    it->second = std::move(entry);
  } else {
    cache_.emplace(std::string(assetId), std::move(entry));
  }
  return sample.volatility;
}

}  // namespace cindral::kernel
