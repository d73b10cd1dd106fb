/*
 * Builds the holdings rows of the widgets from a portfolio summary, with one row per asset across
 * the selected accounts. Rows are summed and sorted in base currency, then converted with a single
 * rate for the summary's as-of day. Without that rate the result carries a flag and no rows, so
 * amounts in the wrong currency are not shown.
 */
#include "features/dashboard/domain/holdings_metrics.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "core/domain/text_rules.h"
#include "core/money/currency.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/portfolio/domain/portfolio_summary_cache.h"

namespace cindral::dashboard {

namespace {

// Folds one value into the running hash. The result depends on order, so the same ids in another
// sequence generally hash differently.
void mix(std::size_t& h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

QDate qdateOf(kernel::KernelDate d) { return QDate(d.year(), d.month(), d.dayOfMonth()); }

// Gives a fraction: a gain of 25 on a cost of 200 is 0.125. No gain or a cost that is not positive
// gives none.
std::optional<Decimal> ratioOf(const std::optional<Decimal>& gain, const Decimal& cost) {
  if (!gain || !cost.isPositive()) return std::nullopt;
  return Decimal::divideExactOrTruncate(*gain, cost, 8);
}

}  // namespace

std::size_t HoldingsRequest::hash() const noexcept {
  std::size_t h = 0;
  std::hash<std::string> text;
  // Separates no selection from an empty one; the first stands for all accounts, the second for
  // none.
  mix(h, accountIds.has_value());
  if (accountIds) {
    for (const auto& id : *accountIds) mix(h, text(id));
  }
  mix(h, displayCurrency ? text(*displayCurrency) : 0);
  return h;
}

std::string HoldingDetailItem::displayName() const { return isBlankText(name) ? symbol : name; }

std::vector<HoldingDetailItem> aggregateHoldings(const kernel::PortfolioSummary& summary) {
  std::vector<HoldingDetailItem> rows;
  // Maps asset id to a position in rows, not a pointer, because push_back may move the rows. The
  // keys are views, so the summary must stay unchanged during the loop.
  std::unordered_map<std::string_view, std::size_t> index;
  for (const auto& account : summary.accounts) {
    for (const auto& h : account.holdings) {
      auto [it, fresh] = index.emplace(h.assetId, rows.size());
      if (fresh) rows.push_back(HoldingDetailItem{h.assetId, h.symbol, h.name});
      HoldingDetailItem& row = rows[it->second];
      row.quantity += h.quantity;
      row.costBasis += h.costBasis;
      if (!row.price && h.price) row.price = h.price;
      // The sum starts only with the first value found, so an asset without any price stays none
      // instead of showing zero.
      if (h.marketValue) row.marketValue = row.marketValue.value_or(Decimal()) + *h.marketValue;
      if (h.unrealizedGain) row.unrealizedPnl = row.unrealizedPnl.value_or(Decimal()) + *h.unrealizedGain;
    }
  }
  for (auto& row : rows) row.unrealizedPnlRatio = ratioOf(row.unrealizedPnl, row.costBasis);
  static const Decimal zero;
  // Smallest market value first, with a missing value ranked as zero and ties settled by display
  // name.
  std::stable_sort(rows.begin(), rows.end(), [](const HoldingDetailItem& a, const HoldingDetailItem& b) {
    const Decimal& av = a.marketValue ? *a.marketValue : zero;
    const Decimal& bv = b.marketValue ? *b.marketValue : zero;
    if (av != bv) return av < bv;
    return a.displayName() < b.displayName();
  });
  return rows;
}

HoldingsMetrics buildHoldingsMetrics(const std::optional<std::vector<std::string>>& accountIds,
                                     const std::optional<std::string>& displayCurrency, const RateLookup& rate,
                                     const kernel::KernelResult& result,
                                     const kernel::PortfolioSummaryCache* summaries) {
  const auto shared = kernel::portfolioSummaryOf(result, accountIds, summaries);
  const kernel::PortfolioSummary& summary = *shared;
  HoldingsMetrics m;
  const auto& accounts = result.facts().accounts;
  if (!accountIds) {
    m.accountCount = accounts.size();
  } else {
    // Ids the result does not know add nothing to the count.
    for (const auto& id : *accountIds) m.accountCount += accounts.contains(id) ? 1 : 0;
  }
  m.baseCurrency = normalizeCurrencyCode(summary.baseCurrency);
  m.displayCurrency = normalizeCurrencyCode(displayCurrency.value_or(m.baseCurrency));
  m.asOf = qdateOf(summary.asOf);
  std::vector<HoldingDetailItem> rows = aggregateHoldings(summary);
  if (m.displayCurrency == m.baseCurrency) {
    m.items = std::move(rows);
    return m;
  }
  const auto r = rate ? rate(m.baseCurrency, m.displayCurrency, m.asOf) : std::nullopt;
  // Currencies, account count and as-of day are already filled in at this point, so the caller can
  // still say which rate is missing.
  if (!r) {
    m.fxMissing = true;
    return m;
  }
  // At a rate of 0.5, a value of 300 and a cost of 200 become 150 and 100, and the gain becomes
  // 50. The ratio is left alone, since one rate scales gain and cost alike: 0.5 before and after.
  for (auto& row : rows) {
    row.costBasis = row.costBasis * *r;
    if (row.marketValue) row.marketValue = *row.marketValue * *r;
    if (row.price) row.price = *row.price * *r;
    // The gain follows the converted values, not the converted gain.
    row.unrealizedPnl = row.marketValue ? std::optional<Decimal>(*row.marketValue - row.costBasis) : std::nullopt;
  }
  m.items = std::move(rows);
  return m;
}

}  // namespace cindral::dashboard
