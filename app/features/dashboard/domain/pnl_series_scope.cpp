/*
 * Picks the accounts a profit-and-loss figure covers, sums their daily valuation series and
 * prepares the numbers for display. The ids selected by a scope are the input of the aggregation,
 * which goes through a cache only when that cache was built for the very same result object. The
 * cache fills one slot per account set on first use and then shares the same immutable series. The
 * small converters at the end return none where a rate or a finite number is lacking.
 */
#include "features/dashboard/domain/pnl_series_scope.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_set>

#include "core/money/currency.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "portfolio/domain/projection/cached_projection.h"

namespace cindral::dashboard {

struct PnlSeriesCache::Entries {
  // By the sorted account set: the sums do not depend on the order.
  std::map<std::vector<std::string>, std::shared_ptr<const kernel::ValuationSeries>> bySet;
};

namespace {

std::shared_ptr<const kernel::ValuationSeries> computeAggregate(const kernel::KernelResult& result,
                                                                const std::vector<std::string>& selected) {
  const std::string base = normalizeCurrencyCode(result.facts().policy.baseCurrency);
  const auto& all = result.accountSeries();
  std::size_t covered = 0;
  // The count is compared with the size of the whole map, so `selected` must name each id once, as
  // pnlAccountScope delivers it. Ids without a series do not count.
  for (const auto& id : selected) covered += all.contains(id) ? 1 : 0;
  // Every series selected (the usual case): no copy.
  if (covered == all.size()) {
    return std::make_shared<const kernel::ValuationSeries>(projection::aggregateProjectionSeries(all, base));
  }
  kernel::OrderedIdMap<kernel::ValuationSeries> series;
  series.reserve(covered);
  for (const auto& id : selected) {
    if (const auto* s = all.find(id)) series.put(id, *s);
  }
  return std::make_shared<const kernel::ValuationSeries>(projection::aggregateProjectionSeries(series, base));
}

}  // namespace

PnlAccountScope pnlAccountScope(const kernel::KernelResult& result, const AccountIdList& accountIds,
                                bool creditCardsEligible) {
  const auto& accounts = result.facts().accounts;
  const auto eligible = [creditCardsEligible](const kernel::KernelAccount& a) {
    return !a.isArchived && !a.accountingIssue &&
           (creditCardsEligible || a.kind != kernel::KernelAccountKind::creditCard);
  };
  PnlAccountScope scope;
  for (const auto& [id, account] : accounts) {
    if (!eligible(account)) continue;
    // Counts every eligible account whatever was requested, so that a caller can set the selection
    // against the total.
    ++scope.eligibleCount;
    if (!accountIds) scope.selected.push_back(id);
  }
  // No list means all eligible accounts, while an empty list selects none.
  if (accountIds) {
    std::unordered_set<std::string> seen;
    for (const auto& id : *accountIds) {
      const auto* a = accounts.find(id);
      // With X unknown, a request for B, X, A, B selects B, A.
      if (a && eligible(*a) && seen.insert(id).second) scope.selected.push_back(id);
    }
  }
  return scope;
}

PnlSeriesCache::PnlSeriesCache(std::shared_ptr<const kernel::KernelResult> result)
    : result_(std::move(result)), entries_(std::make_unique<Entries>()) {}
// Defaulted here, not in the header, because unique_ptr can delete Entries only where the type is
// complete.
PnlSeriesCache::~PnlSeriesCache() = default;

std::shared_ptr<const kernel::ValuationSeries> PnlSeriesCache::aggregate(const std::vector<std::string>& selected) const {
  std::vector<std::string> key = selected;
  std::sort(key.begin(), key.end());
  // A new key gets a null pointer, which stands for "not computed yet". If the computation throws,
  // the slot stays null and the next call tries again.
  auto& slot = entries_->bySet[std::move(key)];
  if (!slot) slot = computeAggregate(*result_, selected);
  return slot;
}

std::shared_ptr<const kernel::ValuationSeries> aggregatePnlSeries(const kernel::KernelResult& result,
                                                                  const std::vector<std::string>& selected,
                                                                  const PnlSeriesCache* cache) {
  // Compares addresses, not contents: a second result object with equal facts is computed afresh
  // rather than answered from a cache made for another.
  if (cache && &cache->result() == &result) return cache->aggregate(selected);
  return computeAggregate(result, selected);
}

QDate pnlQDate(const kernel::KernelDate& day) { return QDate(day.year(), day.month(), day.dayOfMonth()); }

std::optional<Decimal> convertPnlAmount(const kernel::KernelResult& result, const Decimal& amount,
                                        const std::string& from, const std::string& to,
                                        const kernel::KernelDate& day, bool zeroNeedsNoRate) {
  // The codes are compared as plain text, so both should come in normalised. A zero amount is zero
  // at whatever rate, hence the option to skip the lookup.
  if (from == to || (zeroNeedsNoRate && amount.isZero())) return kernel::normalizeKernelDecimal(amount);
  const auto converted = result.surfaces().fx.convert(amount, from, to, day);
  if (!converted) return std::nullopt;
  return kernel::normalizeKernelDecimal(*converted);
}

std::optional<Decimal> ratioFromDouble(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *value);
  if (ec != std::errc()) return std::nullopt;
  // to_chars writes no terminating null, so the length comes from `end`.
  return Decimal::tryParse(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

}  // namespace cindral::dashboard
