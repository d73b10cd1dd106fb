/*
 * Computes the headline figures of a set of accounts from a kernel result and answers questions
 * about them metric by metric. The builder resolves the account scope, takes totals from the
 * portfolio summary and the net worth, can shift contributions and gains by historical profit and
 * loss, and measures performance once from the month's start and once without date bounds. The
 * accessors read only the filled object: amounts are held in base currency and converted on the
 * way out, while percentages are never converted.
 */
#include "features/dashboard/domain/data_overview.h"

#include <algorithm>

#include "core/money/currency.h"
#include "features/accounts/domain/account_meta.h"
#include "features/dashboard/domain/pnl_series_scope.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/net_worth.h"
#include "features/portfolio/domain/performance_queries.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/portfolio/domain/portfolio_summary_cache.h"

namespace cindral::dashboard {

namespace {

using M = DataOverviewMetric;

// Zero or negative divisors give none, so a return on negative contributions never shows up with
// its sign flipped.
std::optional<Decimal> ratio(const Decimal& a, const Decimal& b) {
  if (!b.isPositive()) return std::nullopt;
  return Decimal::divideExactOrTruncate(a, b, 8);
}

// The account's last valuation on or before the day, or none.
const kernel::DailyValuation* valuationOnOrBefore(const kernel::KernelResult& result, const std::string& accountId,
                                                  kernel::KernelDate day) {
  const auto* series = result.accountSeries().find(accountId);
  if (!series) return nullptr;
  const auto& v = series->valuations;
  // Needs valuations sorted by date. With entries on the 1st, 5th and 9th and day 7, the search
  // stops at the 9th and the entry before it, the 5th, is returned.
  auto it = std::upper_bound(v.begin(), v.end(), day,
                             [](kernel::KernelDate d, const kernel::DailyValuation& x) { return d < x.date; });
  return it == v.begin() ? nullptr : &*std::prev(it);
}

// Takes a single valuation per account, so netContributionBase is read as a running total rather
// than a daily flow. An account with no valuation by asOf adds nothing.
Decimal sumNetContributions(const kernel::KernelResult& result, const std::vector<std::string>& accounts,
                            kernel::KernelDate asOf) {
  Decimal sum;
  for (const auto& id : accounts) {
    if (const auto* v = valuationOnOrBefore(result, id, asOf)) sum += v->netContributionBase;
  }
  return sum;
}

// The valuation of the as-of day of one of the accounts is not complete.
bool asOfIncomplete(const kernel::KernelResult& result, const std::vector<std::string>& accounts,
                    kernel::KernelDate asOf) {
  for (const auto& id : accounts) {
    const auto* v = valuationOnOrBefore(result, id, asOf);
    // An older valuation stands in when the day itself has none; an account without either is
    // passed over and does not count as incomplete.
    if (v && v->valueStatus != kernel::ValueStatus::complete) return true;
  }
  return false;
}

// All or nothing: one missing exchange rate makes the whole sum none, because a partial total
// would look like a real one. Accounts without an entry, with a zero net or unknown to the facts
// are skipped instead.
std::optional<Decimal> sumHistoricalPnlBase(const RateLookup& rate, const HistoricalPnlByAccount& historical,
                                            const kernel::KernelResult& result, const std::vector<std::string>& accounts,
                                            const std::string& base, QDate asOf) {
  Decimal sum;
  for (const auto& id : accounts) {
    const auto it = historical.find(id);
    if (it == historical.end()) continue;
    const auto& h = it->second;
    if (!(h.profit && !h.profit->isZero()) && !(h.loss && !h.loss->isZero())) continue;
    const Decimal net = h.net();
    // Leaving before the rate lookup means a currency without a rate cannot void the sum when its
    // net is zero anyway.
    if (net.isZero()) continue;
    const auto* account = result.facts().accounts.find(id);
    if (!account) continue;
    const std::string currency = normalizeCurrencyCode(account->currency);
    if (currency == base) {
      sum += net;
      continue;
    }
    const auto r = rate ? rate(currency, base, asOf) : std::nullopt;
    if (!r) return std::nullopt;
    // The rate is base currency per unit of account currency: a net of 100 at 1.1 adds 110.
    sum += net * *r;
  }
  return sum;
}

}  // namespace

std::optional<Decimal> DataOverviewMetrics::amountFor(DataOverviewMetric metric) const {
  switch (metric) {
    case M::netWorth: return netWorth;
    case M::totalAssets: return totalAssets;
    case M::totalLiabilities: return totalLiabilities;
    case M::cash: return cash;
    case M::marketValue: return marketValue;
    case M::netContributions: return netContributions;
    case M::historicalPnl: return historicalPnl;
    case M::unrealizedGain: return unrealizedGain;
    case M::realizedGain: return realizedGain;
    // Any historical adjustment is already inside realizedGain, so it must not be added again
    // here.
    case M::realizedPlusUnrealized: return realizedGain + unrealizedGain;
    case M::income: return income;
    case M::totalGain: return totalGain;
    case M::monthRealizedGain: return monthRealizedGain;
    case M::monthIncome: return monthIncome;
    case M::monthPnl: return monthPnl;
    case M::holdingGainPct:
    case M::cumulativeTwr:
    case M::contributedReturn:
    case M::monthTwr: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Decimal> DataOverviewMetrics::displayAmountFor(DataOverviewMetric metric) const {
  const auto amount = amountFor(metric);
  if (!amount) return std::nullopt;
  // Equal currencies return before the rate is looked at, so this path works even with displayRate
  // unset.
  if (baseCurrency == displayCurrency) return amount;
  if (!displayRate) return std::nullopt;
  return *amount * *displayRate;
}

std::optional<Decimal> DataOverviewMetrics::percentFor(DataOverviewMetric metric) const {
  switch (metric) {
    // Unpriced holdings have no unrealised gain: their cost stays out too,
    // as in a holding's own return and the daily valuation's cost basis.
    case M::holdingGainPct: return ratio(unrealizedGain, pricedCostBasis);
    case M::cumulativeTwr: return cumulativeTwr;
    case M::monthTwr: return monthTwr;
    // The builder adjusts both operands for historical profit and loss, so they stay on the same
    // footing.
    case M::contributedReturn: return ratio(totalGain, netContributions);
    default: return std::nullopt;
  }
}

std::optional<Decimal> DataOverviewMetrics::valueFor(DataOverviewMetric metric, bool percent) const {
  return percent ? percentFor(metric) : displayAmountFor(metric);
}

// Each metric maps to the flag of the period it is drawn from: the as-of day, the month or the
// whole span.
bool DataOverviewMetrics::incompleteFor(DataOverviewMetric metric) const {
  switch (metric) {
    case M::netWorth:
    case M::totalAssets:
    case M::marketValue:
    case M::unrealizedGain:
    case M::holdingGainPct:
    case M::realizedPlusUnrealized:
    case M::totalGain:
    case M::contributedReturn: return asOfIncomplete;
    case M::cumulativeTwr: return wholeIncomplete;
    case M::monthRealizedGain:
    case M::monthIncome:
    case M::monthPnl:
    case M::monthTwr: return monthIncomplete;
    // Cash, liabilities, flows and booked gains need no price.
    case M::totalLiabilities:
    case M::cash:
    case M::netContributions:
    case M::historicalPnl:
    case M::realizedGain:
    case M::income: return false;
  }
  return false;
}

DataOverviewMetrics buildDataOverviewMetrics(const RateLookup& rate, const HistoricalPnlByAccount& historical,
                                             const DataOverviewRequest& request, const kernel::KernelResult& result,
                                             const kernel::PortfolioSummaryCache* summaries) {
  const kernel::CanonicalFacts& facts = result.facts();
  DataOverviewMetrics m;
  m.baseCurrency = normalizeCurrencyCode(facts.policy.baseCurrency);
  m.displayCurrency = request.displayCurrency ? normalizeCurrencyCode(*request.displayCurrency) : m.baseCurrency;
  const kernel::KernelDate asOf = facts.policy.asOf;
  const QDate asOfDay = pnlQDate(asOf);

  const PnlAccountScope scope = pnlAccountScope(result, request.accountIds, true);
  m.selectedAccountCount = scope.selected.size();
  m.eligibleAccountCount = scope.eligibleCount;
  // Credit card accounts are left out of contributions and historical profit and loss, but stay in
  // scope.selected for the totals and the performance figures.
  std::vector<std::string> nonCredit;
  for (const auto& id : scope.selected) {
    if (facts.accounts.find(id)->kind != kernel::KernelAccountKind::creditCard) nonCredit.push_back(id);
  }

  const auto shared = kernel::portfolioSummaryOf(result, scope.selected, summaries);
  const kernel::PortfolioSummary& summary = *shared;
  const kernel::NetWorthBreakdown worth = kernel::buildNetWorth(result, scope.selected);
  m.totalAssets = worth.assets;
  m.totalLiabilities = worth.liabilities;
  m.netWorth = worth.netWorth();
  m.cash = summary.cash;
  m.marketValue = summary.marketValue;
  m.costBasis = summary.costBasis;
  m.pricedCostBasis = summary.pricedCostBasis;
  m.unrealizedGain = summary.unrealizedGain;
  m.income = summary.income;

  // Computed even when the request does not include it, so the metric itself can still be shown;
  // the request only decides whether it shifts the other figures.
  m.historicalPnl = sumHistoricalPnlBase(rate, historical, result, nonCredit, m.baseCurrency, asOfDay);
  // Moves historical profit from contributions to gains and leaves their sum alone. With
  // contributions 1000, total gain 100 and historical 200, they become 800 and 300: still 1100
  // together, but contributedReturn goes from 0.1 to 0.375. When a missing rate leaves
  // historicalPnl none, the adjustment is zero.
  const Decimal adjustment = request.includeHistoricalPnl && m.historicalPnl ? *m.historicalPnl : Decimal();
  m.netContributions = sumNetContributions(result, nonCredit, asOf) - adjustment;
  m.realizedGain = summary.realizedGain + adjustment;
  m.totalGain = summary.totalGain() + adjustment;

  // An as-of day of 17 March gives 1 March, so the month figures cover the month to date.
  const kernel::KernelDate monthStart = kernel::KernelDate::fromCivil(asOf.year(), asOf.month(), 1);
  const kernel::ScopeSeriesMemo* scopeSeries = summaries ? &summaries->scopeSeries() : nullptr;
  const kernel::PerformanceResult& month =
      kernel::performance(result, kernel::MeasureProfile::summary, kernel::kPortfolioScope, scope.selected, asOf,
                          monthStart, {}, scopeSeries);
  // With any other status the month fields keep the values of a freshly made DataOverviewMetrics.
  if (month.quality.status == kernel::QualityStatus::ok || month.quality.status == kernel::QualityStatus::partial) {
    m.monthRealizedGain = month.attribution.realizedPnl();
    m.monthIncome = month.attribution.income();
    m.monthPnl = month.attribution.pnl();
    m.monthTwr = ratioFromDouble(month.returns.twr);
    m.monthIncomplete = kernel::hasUnpricedRows(month);
  }
  const kernel::PerformanceResult& whole =
      kernel::performance(result, kernel::MeasureProfile::summary, kernel::kPortfolioScope, scope.selected,
                          std::nullopt, std::nullopt, {}, scopeSeries);
  m.cumulativeTwr = ratioFromDouble(whole.returns.twr);
  m.wholeIncomplete = kernel::hasUnpricedRows(whole);
  m.asOfIncomplete = asOfIncomplete(result, scope.selected, asOf);

  if (m.baseCurrency == m.displayCurrency) {
    m.displayRate = Decimal(1);
  } else if (rate) {
    // One rate, that of the as-of day, converts every amount, the month's included. Without a
    // lookup or a rate, displayRate stays empty: amounts then display as none while percentages
    // still work.
    m.displayRate = rate(m.baseCurrency, m.displayCurrency, asOfDay);
  }
  return m;
}

}  // namespace cindral::dashboard
