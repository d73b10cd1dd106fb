/*
 * Folds a kernel result into profit-and-loss groups in two stages. buildCumulativePnlMetrics first
 * gathers signed events in the display currency: unrealised gains from the portfolio summary,
 * realised results from disposals and, when asked for, historical amounts per account.
 * buildCumulativePnlGroups then sums the events into buckets and sorts them. A missing exchange
 * rate gives up the whole result instead of showing part of it. The last functions work on
 * finished groups only, giving a scale and a relative weight. Nothing is kept between calls.
 */
#include "features/dashboard/domain/cumulative_pnl.h"

#include <algorithm>
#include <unordered_set>

#include "core/domain/text_rules.h"
#include "core/money/currency.h"
#include "features/accounts/domain/account_meta.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/portfolio/domain/portfolio_summary_cache.h"

namespace cindral::dashboard {

namespace {

QDate qdateOf(kernel::KernelDate d) { return QDate(d.year(), d.month(), d.dayOfMonth()); }

// The accounts whose own results count here: known, not archived, no
// accounting issue, not a credit card.
bool isPnlAccount(const kernel::KernelAccount& a) {
  return !a.isArchived && !a.accountingIssue && a.kind != kernel::KernelAccountKind::creditCard;
}

// The running sums of one group. Losses are added as negative amounts, so net is a plain sum:
// events of 120 and -50 give profit 120, loss -50 and net 70.
struct Accumulator {
  std::string key;
  CumulativePnlGroupKind kind;
  std::string label;
  std::optional<HoldingRiskTier> riskTier;
  // Each event is added twice, once by sign (profit or loss) and once by kind (a realised sum or
  // unrealized), so profit + loss equals realizedProfit + realizedLoss + unrealized.
  Decimal profit, loss, realizedProfit, realizedLoss, unrealized;

  CumulativePnlGroup build() const {
    return CumulativePnlGroup{key, kind, label, profit, loss, profit + loss, realizedProfit, realizedLoss,
                              unrealized, riskTier};
  }
};

}  // namespace

const std::string& CumulativePnlEvent::displayName() const { return isBlankText(assetName) ? symbol : assetName; }

// Gains and losses are split per event, not per group, so a group with both adds to both totals.
Decimal CumulativePnlMetrics::totalProfit() const {
  Decimal s;
  for (const auto& g : groups) s += g.profit;
  return s;
}

Decimal CumulativePnlMetrics::totalLoss() const {
  Decimal s;
  for (const auto& g : groups) s += g.loss;
  return s;
}

CumulativePnlMetrics buildCumulativePnlMetrics(const RateLookup& rate, const HistoricalPnlByAccount& historical,
                                               const CumulativePnlRequest& request, const kernel::KernelResult& result,
                                               const VolatilityIndex& volatility,
                                               const kernel::PortfolioSummaryCache* summaries) {
  // No account list lets every account through; a list that is present but empty lets none
  // through.
  std::optional<std::unordered_set<std::string>> filter;
  if (request.accountIds) filter.emplace(request.accountIds->begin(), request.accountIds->end());
  const auto inFilter = [&filter](const std::string& id) { return !filter || filter->contains(id); };

  // The selection is handed to the summary here, while the loops over disposals and historical
  // amounts below have to test inFilter themselves. summary refers into what shared holds, so
  // shared has to stay in scope.
  const auto shared = kernel::portfolioSummaryOf(result, request.accountIds, summaries);
  const kernel::PortfolioSummary& summary = *shared;
  const kernel::CanonicalFacts& facts = result.facts();
  CumulativePnlMetrics m;
  // Counts by the filter alone: archived accounts and credit cards are included, though
  // isPnlAccount keeps their disposals and historical amounts out.
  for (const auto& [id, account] : facts.accounts) m.accountCount += inFilter(id) ? 1 : 0;

  const std::string base = normalizeCurrencyCode(summary.baseCurrency);
  m.displayCurrency = request.displayCurrency ? normalizeCurrencyCode(*request.displayCurrency) : base;
  const QDate asOf = qdateOf(summary.asOf);
  // Equal currencies need no lookup, so a single-currency portfolio works even with an empty rate
  // callback. The lambda reads m.displayCurrency by reference, which is why that field is set
  // first.
  const auto rateTo = [&](const std::string& from) -> std::optional<Decimal> {
    if (from == m.displayCurrency) return Decimal(1);
    return rate ? rate(from, m.displayCurrency, asOf) : std::nullopt;
  };
  // The copy returned still carries the display currency, the account count and any unpriced flag
  // set so far.
  const auto fail = [&m] {
    m.groups.clear();
    m.missingFxRate = true;
    return m;
  };
  // One rate, that of the as-of day, converts all base amounts, old disposals included: 100
  // realised at a rate of 7.2 shows as 720 whatever the rate was on the day of sale.
  const auto displayRate = rateTo(base);
  if (!displayRate) return fail();
  // An asset absent from the index and one listed without a value both come out as no volatility.
  const auto volatilityOf = [&volatility](const std::string& assetId) -> std::optional<double> {
    const auto* v = volatility.find(assetId);
    return v ? *v : std::nullopt;
  };

  CumulativePnlSnapshot snapshot{m.displayCurrency, asOf, {}};
  auto& events = snapshot.events;
  for (const auto& account : summary.accounts) {
    for (const auto& h : account.holdings) {
      // A missing gain raises the flag, a zero gain is merely dropped; both are skipped, as an
      // event must carry a non-zero amount.
      if (!h.unrealizedGain) m.unpricedHoldings = true;
      if (!h.unrealizedGain || h.unrealizedGain->isZero()) continue;
      events.push_back(CumulativePnlEvent{account.accountId, account.name, h.assetId, h.symbol, h.name,
                                          *h.unrealizedGain * *displayRate, CumulativePnlEventKind::unrealized,
                                          volatilityOf(h.assetId)});
    }
  }
  for (const auto& d : result.disposals()) {
    // Without both the cost and the proceeds in base currency the realised figure is not usable,
    // so the disposal gives no event.
    if (!d.costBasisBaseKnown || !d.proceedsBaseKnown || d.realizedBase.isZero()) continue;
    const kernel::KernelAccount* account = facts.accounts.find(d.accountId);
    if (!account || !isPnlAccount(*account) || !inFilter(d.accountId)) continue;
    const kernel::KernelAsset* asset = facts.assets.find(d.assetId);
    if (!asset || asset->isAlternative || kernel::isCashPlaceholderSymbol(asset->symbol)) continue;
    events.push_back(CumulativePnlEvent{d.accountId, account->name, d.assetId, asset->symbol, asset->name,
                                        d.realizedBase * *displayRate, CumulativePnlEventKind::realized,
                                        volatilityOf(d.assetId)});
  }
  // Historical amounts belong to an account and have no asset or volatility. Grouped by asset they
  // would appear as a holding named after the account.
  if (request.grouping == CumulativePnlGrouping::account && request.includeHistoricalPnl) {
    for (const auto& [id, account] : facts.accounts) {
      if (!isPnlAccount(account) || !inFilter(id)) continue;
      const auto it = historical.find(id);
      if (it == historical.end()) continue;
      const auto& h = it->second;
      const bool hasProfit = h.profit && !h.profit->isZero();
      const bool hasLoss = h.loss && !h.loss->isZero();
      if (!hasProfit && !hasLoss) continue;
      // These amounts are in the account's own currency, so displayRate does not apply. The lookup
      // comes after the zero checks, so an account with nothing to add cannot fail the whole
      // result.
      const auto r = rateTo(normalizeCurrencyCode(account.currency));
      if (!r) return fail();
      const std::string assetId = "historical_pnl:" + id;
      if (hasProfit) {
        events.push_back(CumulativePnlEvent{id, account.name, assetId, "", account.name, *h.profit * *r,
                                            CumulativePnlEventKind::realized, std::nullopt});
      }
      // The loss is held as a positive size and negated here: 300 at a rate of 2 becomes an event
      // of -600. Profit and loss stay two events so that neither hides the other.
      if (hasLoss) {
        events.push_back(CumulativePnlEvent{id, account.name, assetId, "", account.name, -(*h.loss * *r),
                                            CumulativePnlEventKind::realized, std::nullopt});
      }
    }
  }
  m.groups = buildCumulativePnlGroups(request.grouping, snapshot, request.riskThresholds);
  return m;
}

std::vector<CumulativePnlGroup> buildCumulativePnlGroups(CumulativePnlGrouping grouping,
                                                         const CumulativePnlSnapshot& snapshot,
                                                         const HoldingRiskThresholds& thresholds) {
  // Buckets stay in the order their first event arrives. The index holds positions, not pointers,
  // because the vector may reallocate as it grows.
  std::vector<Accumulator> buckets;
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& e : snapshot.events) {
    // A zero amount is not positive, so it would otherwise open a bucket and be treated as a loss.
    if (e.amount.isZero()) continue;
    std::string key;
    std::optional<HoldingRiskTier> tier;
    CumulativePnlGroupKind kind = CumulativePnlGroupKind::asset;
    switch (grouping) {
      case CumulativePnlGrouping::risk:
        tier = thresholds.tierFor(e.volatility);
        key = "risk:" + std::string(storageKey(*tier));
        kind = CumulativePnlGroupKind::risk;
        break;
      case CumulativePnlGrouping::account:
        key = "account:" + e.accountId;
        kind = CumulativePnlGroupKind::account;
        break;
      case CumulativePnlGrouping::asset:
        key = "asset:" + e.assetId;
        break;
    }
    // buckets.size() is the position the new bucket will take if the key is fresh; for a known key
    // emplace changes nothing and returns the stored position.
    auto [it, fresh] = index.emplace(key, buckets.size());
    if (fresh) {
      // The first event of a group settles its label; later events with another name do not change
      // it.
      std::string label;
      if (kind == CumulativePnlGroupKind::account) {
        label = std::string(trimmedText(e.accountName));
        if (label.empty()) label = e.accountId;
      } else if (kind == CumulativePnlGroupKind::asset) {
        label = e.displayName();
      }
      buckets.push_back(Accumulator{std::move(key), kind, std::move(label), tier, {}, {}, {}, {}, {}});
    }
    Accumulator& b = buckets[it->second];
    const bool positive = e.amount.isPositive();
    (positive ? b.profit : b.loss) += e.amount;
    if (e.kind == CumulativePnlEventKind::realized) {
      (positive ? b.realizedProfit : b.realizedLoss) += e.amount;
    } else {
      b.unrealized += e.amount;
    }
  }
  std::vector<CumulativePnlGroup> groups;
  groups.reserve(buckets.size());
  for (const auto& b : buckets) {
    // Tests both sides, not the net: gains of 80 and losses of -80 cancel out but the group is
    // still listed.
    if (b.profit.isZero() && b.loss.isZero()) continue;
    groups.push_back(b.build());
  }
  if (grouping == CumulativePnlGrouping::risk) {
    // Written out: the order of the tier enumeration is no promise.
    auto rank = [](const std::optional<HoldingRiskTier>& tier) {
      switch (tier.value_or(HoldingRiskTier::unknown)) {
        case HoldingRiskTier::low: return 0;
        case HoldingRiskTier::medium: return 1;
        case HoldingRiskTier::high: return 2;
        case HoldingRiskTier::extreme: return 3;
        case HoldingRiskTier::unknown: break;
      }
      return 4;
    };
    std::stable_sort(groups.begin(), groups.end(), [&rank](const CumulativePnlGroup& a, const CumulativePnlGroup& b) {
      return rank(a.riskTier) < rank(b.riskTier);
    });
  } else {
    std::stable_sort(groups.begin(), groups.end(), [](const CumulativePnlGroup& a, const CumulativePnlGroup& b) {
      // Span measures total movement: profit 100 with loss -40 spans 140 and comes before profit
      // 120 without loss. Groups equal in label too keep their order of arrival.
      const Decimal sa = a.totalSpan();
      const Decimal sb = b.totalSpan();
      if (sa != sb) return sa > sb;
      const Decimal na = a.net.abs();
      const Decimal nb = b.net.abs();
      if (na != nb) return na > nb;
      return a.label < b.label;
    });
  }
  return groups;
}

Decimal cumulativePnlMaxComponent(const std::vector<CumulativePnlGroup>& groups) {
  Decimal best;
  // Profits and losses share one scale: groups of (100, -30) and (20, -150) give 150.
  for (const auto& g : groups) best = std::max({best, g.profit, g.loss.abs()});
  return best;
}

Decimal cumulativePnlVisibleMaxComponent(const std::vector<CumulativePnlGroup>& groups, long start, long end) {
  if (groups.empty()) return Decimal();
  const long count = static_cast<long>(groups.size());
  // start is clamped first because it is the lower bound for end. With 5 groups, 3 to 9 becomes 3
  // to 5, and 3 to 1 becomes the empty range 3 to 3.
  start = std::clamp(start, 0L, count);
  end = std::clamp(end, start, count);
  if (start == end) return cumulativePnlMaxComponent(groups);
  return cumulativePnlMaxComponent(std::vector<CumulativePnlGroup>(groups.begin() + start, groups.begin() + end));
}

std::optional<Decimal> cumulativePnlContributionWeight(const CumulativePnlGroup& group,
                                                       const std::vector<CumulativePnlGroup>& groups) {
  Decimal sum;
  // Absolute values keep gains and losses from cancelling in the divisor: nets of 300 and -100 sum
  // to 400, so the second weighs 0.25.
  for (const auto& g : groups) sum += g.net.abs();
  if (!sum.isPositive()) return std::nullopt;
  return Decimal::divideExactOrTruncate(group.net.abs(), sum, 8);
}

}  // namespace cindral::dashboard
