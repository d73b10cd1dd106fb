/*
 * Computes the widget's weight slices from a kernel result. It obtains the portfolio summary,
 * finds one factor from base to display currency, copies the priced holdings into a converted
 * snapshot and passes that to buildHoldingsWeightSlices. Unpriced holdings are collected by name
 * on the way. The request's hash covers the same fields as its equality, so it can serve as a key
 * in hashed containers.
 */
#include "features/dashboard/domain/holdings_weight_metrics.h"

#include <functional>
#include <string_view>
#include <unordered_set>

#include "core/domain/text_rules.h"
#include "core/money/currency.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/portfolio/domain/portfolio_summary_cache.h"

namespace cindral::dashboard {

namespace {

// Folds one value into the running hash; the result depends on order, so the same ids in another
// order normally hash differently.
void mix(std::size_t& h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

std::size_t accountCountOf(const kernel::KernelResult& result, const std::optional<std::vector<std::string>>& ids) {
  const auto& accounts = result.facts().accounts;
  if (!ids) return accounts.size();
  std::size_t n = 0;
  // Ids the result does not know add nothing, so the count can be lower than the length of the
  // list.
  for (const auto& id : *ids) n += accounts.contains(id) ? 1 : 0;
  return n;
}

}  // namespace

std::size_t HoldingsWeightRequest::hash() const noexcept {
  std::size_t h = 0;
  std::hash<std::string> text;
  // Mixing in the presence flag separates "all accounts" from an empty list, which would otherwise
  // feed the same values.
  mix(h, accountIds.has_value());
  if (accountIds) {
    for (const auto& id : *accountIds) mix(h, text(id));
  }
  mix(h, displayCurrency ? text(*displayCurrency) : 0);
  mix(h, static_cast<std::size_t>(grouping));
  mix(h, static_cast<std::size_t>(cashMode));
  mix(h, riskThresholds.hash());
  return h;
}

Decimal HoldingsWeightMetrics::total() const {
  Decimal sum;
  for (const auto& s : slices) sum += s.amount;
  return sum;
}

HoldingsWeightMetrics buildHoldingsWeightMetrics(const RateLookup& rate, const HoldingsWeightRequest& request,
                                                 const kernel::KernelResult& result, const VolatilityIndex& index,
                                                 const kernel::PortfolioSummaryCache* summaries) {
  // The returned pointer is kept for the whole call because summary refers to the object behind
  // it.
  const auto shared = kernel::portfolioSummaryOf(result, request.accountIds, summaries);
  const kernel::PortfolioSummary& summary = *shared;
  HoldingsWeightMetrics m;
  m.accountCount = accountCountOf(result, request.accountIds);
  const std::string base = normalizeCurrencyCode(summary.baseCurrency);
  m.displayCurrency = normalizeCurrencyCode(request.displayCurrency.value_or(base));
  Decimal factor(1);
  // Equal currencies need no lookup and keep the factor at 1. Otherwise the rate is that of the
  // summary's as-of day, and an empty rate function counts as a missing rate. The early return
  // still carries the currency and account count set above.
  if (m.displayCurrency != base) {
    const auto r = rate ? rate(base, m.displayCurrency, QDate(summary.asOf.year(), summary.asOf.month(), summary.asOf.dayOfMonth()))
                        : std::nullopt;
    if (!r) {
      m.fxMissing = true;
      return m;
    }
    factor = *r;
  }
  HoldingsWeightSnapshot snapshot{m.displayCurrency, {}};
  // The views point into the summary's asset ids, so the summary must outlive this set.
  std::unordered_set<std::string_view> unpricedIds;
  for (const auto& a : summary.accounts) {
    HoldingsWeightAccount out;
    out.id = a.accountId;
    out.name = isBlankText(a.name) ? a.accountId : a.name;
    out.investmentValue = a.marketValue * factor;
    out.cash = a.cash * factor;
    for (const auto& h : a.holdings) {
      if (!h.marketValue) {
        // Duplicates are judged by asset id, so an asset held unpriced in two accounts is named
        // once.
        if (unpricedIds.insert(h.assetId).second) m.unpriced.push_back(isBlankText(h.name) ? h.symbol : h.name);
        continue;
      }
      HoldingsWeightHolding w;
      w.id = h.assetId;
      w.symbol = h.symbol;
      w.name = h.name;
      w.marketValue = *h.marketValue * factor;
      // Without an index entry the volatility stays empty, and the thresholds choose the tier for
      // it.
      if (const auto* v = index.find(h.assetId)) w.volatility = *v;
      if (h.price) w.price = *h.price * factor;
      out.holdings.push_back(std::move(w));
    }
    snapshot.accounts.push_back(std::move(out));
  }
  m.slices = buildHoldingsWeightSlices(request.cashMode, request.grouping, snapshot, request.riskThresholds);
  return m;
}

}  // namespace cindral::dashboard
