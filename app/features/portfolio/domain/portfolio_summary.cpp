#include "features/portfolio/domain/portfolio_summary.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/money/currency.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/portfolio/domain/normalized_product.h"
#include "features/portfolio/domain/performance_queries.h"
#include "features/portfolio/domain/portfolio_summary_cache.h"

namespace cindral::kernel {

namespace summary_rules {

Decimal quotient(const Decimal& numerator, const Decimal& denominator) {
  if (std::optional<Decimal> exact = Decimal::exactQuotient(numerator, denominator)) return *exact;
  return Decimal::divide(numerator, denominator, 8, DecimalRounding::TowardZero);
}

Decimal toMajor(const Decimal& amount, std::string_view currency) {
  if (!isMinorUnit(currency)) return amount;
  return divideDecimal(amount, Decimal(minorUnitMultiplier(currency)), 18);
}

}  // namespace summary_rules

namespace {

using summary_rules::quotient;
using summary_rules::toMajor;

std::atomic<std::uint64_t> summaryBuilds{0};

// Steps 1 and 2: which accounts a summary covers.
bool coveredBySummary(const KernelAccount& account) {
  return !account.isArchived && !account.accountingIssue && account.kind != KernelAccountKind::creditCard;
}

struct PricedPosition {
  std::optional<Decimal> price;
  std::optional<Decimal> marketValue;
  Decimal costBasis;
  std::optional<Decimal> previousPrice;

  std::optional<Decimal> dayChange() const {
    if (!price || !previousPrice) return std::nullopt;
    return normalizeKernelDecimal(*price - *previousPrice);
  }
  std::optional<Decimal> dayChangePct(const Decimal& quantity) const {
    const std::optional<Decimal> change = dayChange();
    if (!change || !previousPrice || !previousPrice->isPositive()) return std::nullopt;
    const Decimal base = normalizeKernelDecimal(quantity * *previousPrice);
    if (!base.isPositive()) return std::nullopt;
    return divideDecimal(*change * quantity, base, kKernelScale);
  }
};

// Conversions of one summary: each (from, to, day) rate is looked up once.
class Converter {
 public:
  explicit Converter(const KernelResult& result) : fx_(result.surfaces().fx) {}

  // The amount unchanged for equal currencies or 0, else amount × rate,
  // normalised; none without a rate.
  std::optional<Decimal> operator()(const Decimal& amount, std::string_view from, std::string_view to,
                                    KernelDate day) {
    if (from == to || amount.isZero()) return amount;
    const std::optional<Decimal>& rate = rateOf(from, to, day);
    if (!rate) return std::nullopt;
    return normalizedProduct(amount, *rate);
  }

 private:
  std::uint32_t idOf(std::string_view code) {
    for (std::size_t i = 0; i < codes_.size(); ++i) {
      if (codes_[i] == code) return static_cast<std::uint32_t>(i);
    }
    codes_.emplace_back(code);
    return static_cast<std::uint32_t>(codes_.size() - 1);
  }
  const std::optional<Decimal>& rateOf(std::string_view from, std::string_view to, KernelDate day) {
    const std::uint64_t key = (std::uint64_t{idOf(from)} << 48) | (std::uint64_t{idOf(to)} << 32) |
                              static_cast<std::uint32_t>(day.epochDay());
    auto it = rates_.find(key);
    if (it == rates_.end()) it = rates_.emplace(key, fx_.rate(from, to, day)).first;
    return it->second;
  }

  const FxSurface& fx_;
  std::vector<std::string> codes_;
  std::unordered_map<std::uint64_t, std::optional<Decimal>> rates_;
};

// What a position's pricing takes from its asset and cost currency alone:
// the same for every account that holds the asset, so worked out once.
struct AssetPrice {
  std::string currency;  // the position currency, normalised
  bool priced = false;   // a quote (or the cash unit) in the position currency
  Decimal unit;          // unit price in the position currency, split-adjusted
  std::optional<Decimal> price;
  std::optional<Decimal> previousPrice;
};

AssetPrice priceAsset(const KernelAsset& asset, KernelDate asOf, std::string_view positionCurrency,
                      const KernelResult& result, Converter& convert) {
  const std::string& base = result.facts().policy.baseCurrency;
  const ResolvedSurfaces& surfaces = result.surfaces();
  AssetPrice out;
  out.currency = normalizeCurrencyCode(positionCurrency);
  const std::string& c = out.currency;

  // 1. Quote.
  const int quoteIndex = surfaces.quotes.assetIndex(asset.id);
  const QuoteObservation* q = quoteIndex < 0 ? nullptr : surfaces.quotes.latestOnOrBefore(quoteIndex, asOf);

  // 3 to 5. Price in the position currency.
  Decimal price;
  if (!q) {
    if (!isCashPlaceholderSymbol(asset.symbol)) return out;
    price = Decimal(1);
  } else {
    price = toMajor(q->close, q->currency);
    const std::string qc = normalizeCurrencyCode(q->currency);
    if (qc != c) {
      std::optional<Decimal> converted = convert(price, qc, c, asOf);
      if (!converted) return out;
      price = *converted;
    }
  }

  // 6, 7. Unit price and its value in base.
  const Decimal multiplier = asset.contractMultiplierOrOne();
  out.priced = true;
  out.unit = price * surfaces.splitPriceFactor(asset.id, asOf) * multiplier;
  out.price = convert(out.unit, c, base, asOf);

  // 8. The quote before the latest.
  if (q) {
    if (const QuoteObservation* p = surfaces.quotes.previousBefore(quoteIndex, q->day)) {
      Decimal prev = toMajor(p->close, p->currency);
      const std::string pc = normalizeCurrencyCode(p->currency);
      if (pc != c) {
        std::optional<Decimal> converted = convert(prev, pc, c, p->day);
        prev = converted ? *converted : Decimal();
      }
      if (prev.isPositive()) {
        out.previousPrice = convert(prev * surfaces.splitPriceFactor(asset.id, p->day) * multiplier, c, base, p->day);
      }
    }
  }
  return out;
}

// Asset prices of one summary by asset and raw position currency.
class AssetPrices {
 public:
  const AssetPrice& of(const KernelAsset& asset, KernelDate asOf, const std::string& positionCurrency,
                       const KernelResult& result, Converter& convert) {
    auto& entries = byAsset_[&asset];
    for (const auto& [raw, price] : entries) {
      if (raw == positionCurrency) return price;
    }
    entries.emplace_back(positionCurrency, priceAsset(asset, asOf, positionCurrency, result, convert));
    return entries.back().second;
  }

 private:
  // Usually one currency per asset; a deque keeps references stable.
  std::unordered_map<const KernelAsset*, std::deque<std::pair<std::string, AssetPrice>>> byAsset_;
};

// The lot figures a position's pricing reads, in one pass over the lots
// (positions of a long ledger hold many).
struct PositionTotals {
  Decimal quantity;
  Decimal costBasis;
  Decimal bookCostBase;
  bool bookCostKnown = true;
};

PositionTotals positionTotals(const PositionState& p) {
  PositionTotals t;
  for (const Lot& lot : p.lots) {
    t.quantity += lot.effectiveQuantity();
    t.costBasis += lot.costBasis;
    t.bookCostBase += lot.bookCostBase;
    t.bookCostKnown = t.bookCostKnown && lot.bookCostBaseKnown;
  }
  return t;
}

PricedPosition pricePosition(const PositionState& position, const PositionTotals& totals, const AssetPrice& asset,
                             KernelDate asOf, const std::string& base, Converter& convert) {
  PricedPosition out;
  // 2. Cost basis.
  std::optional<Decimal> cost;
  if (totals.bookCostKnown) {
    cost = totals.bookCostBase;
  } else {
    cost = convert(toMajor(totals.costBasis, position.currency), asset.currency, base, asOf);
  }
  out.costBasis = cost ? *cost : Decimal();
  if (!asset.priced) return out;
  out.marketValue = convert(totals.quantity * asset.unit, asset.currency, base, asOf);
  out.price = asset.price;
  out.previousPrice = asset.previousPrice;
  return out;
}

// Realised base gains of disposals with known base figures, by account
// and asset: one lookup of the account per run of its disposals, then of
// the asset alone.
class RealizedGains {
 public:
  explicit RealizedGains(const KernelResult& result) {
    AssetGains* account = nullptr;
    std::string_view accountId;
    Decimal* last = nullptr;
    const LotDisposal* lastDisposal = nullptr;
    for (const LotDisposal& d : result.disposals()) {
      if (!d.costBasisBaseKnown || !d.proceedsBaseKnown) continue;
      // Disposals of one position tend to follow each other.
      if (!lastDisposal || d.assetId != lastDisposal->assetId || d.accountId != lastDisposal->accountId) {
        if (!account || d.accountId != accountId) {
          accountId = d.accountId;
          account = &byAccount_[accountId];
        }
        last = &(*account)[d.assetId];
        lastDisposal = &d;
      }
      *last += d.realizedBase;
    }
  }
  using AssetGains = std::unordered_map<std::string_view, Decimal>;
  // None when the account disposed of nothing.
  const AssetGains* ofAccount(std::string_view accountId) const {
    auto it = byAccount_.find(accountId);
    return it == byAccount_.end() ? nullptr : &it->second;
  }
  static Decimal of(const AssetGains* account, std::string_view assetId) {
    if (!account) return Decimal();
    auto it = account->find(assetId);
    return it == account->end() ? Decimal() : it->second;
  }

 private:
  std::unordered_map<std::string_view, AssetGains> byAccount_;
};

// Largest market value first (none counts as 0); equal values keep their order.
void sortByMarketValue(std::vector<HoldingResult>& holdings) {
  struct Key {
    double approx;  // rounding keeps the order: a > b whenever approx(a) > approx(b)
    const Decimal* exact;
  };
  static const Decimal zero;
  std::vector<std::size_t> order(holdings.size());
  std::vector<Key> keys(holdings.size());
  for (std::size_t i = 0; i < holdings.size(); ++i) {
    order[i] = i;
    const Decimal* v = holdings[i].marketValue ? &*holdings[i].marketValue : &zero;
    keys[i] = Key{v->toDouble(), v};
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Key& x = keys[a];
    const Key& y = keys[b];
    if (x.approx != y.approx) return x.approx > y.approx;
    return *x.exact > *y.exact;
  });
  std::vector<HoldingResult> sorted;
  sorted.reserve(holdings.size());
  for (std::size_t i : order) sorted.push_back(std::move(holdings[i]));
  holdings = std::move(sorted);
}

}  // namespace

Decimal HoldingResult::averageCost() const {
  if (!quantity.isPositive()) return Decimal();
  return quotient(costBasis, quantity);
}

std::optional<Decimal> PortfolioSummary::totalGainPct() const {
  if (!costBasis.isPositive()) return std::nullopt;
  return quotient(totalGain(), costBasis);
}

PortfolioSummary buildPortfolioSummary(const KernelResult& result,
                                       const std::optional<std::vector<std::string>>& accountIds) {
  summaryBuilds.fetch_add(1, std::memory_order_relaxed);
  const CanonicalFacts& facts = result.facts();
  const std::string& base = facts.policy.baseCurrency;
  const KernelDate asOf = facts.policy.asOf;
  std::unordered_set<std::string_view> wanted;
  if (accountIds) wanted.insert(accountIds->begin(), accountIds->end());
  const RealizedGains realized(result);
  Converter convert(result);
  AssetPrices prices;
  std::size_t longHoldings = 0;

  PortfolioSummary s;
  s.baseCurrency = base;
  s.asOf = asOf;
  for (const auto& [id, account] : facts.accounts) {
    // 1, 2.
    if (!coveredBySummary(account) || (accountIds && !wanted.count(id))) continue;
    if (account.currency != base) s.fxConverted = true;

    // 3.
    const AccountState* state = result.accountStates().find(id);
    const ValuationSeries* series = result.accountSeries().find(id);
    const DailyValuation* last = series ? series->last() : nullptr;
    if (last && last->valueStatus == ValueStatus::unavailable) s.fxMissing = true;

    // 4, 5. Holdings.
    AccountPortfolioResult a;
    a.accountId = id;
    a.name = account.name;
    a.currency = base;
    Decimal holdingsValue;
    Decimal holdingsCost;
    if (state) {
      const RealizedGains::AssetGains* accountGains = realized.ofAccount(id);
      a.holdings.reserve(state->positionCount());
      for (std::size_t slot = 0; slot < state->positionCount(); ++slot) {
        const PositionState& p = state->positionAt(slot);
        const PositionTotals totals = positionTotals(p);
        const Decimal& quantity = totals.quantity;
        if (quantity.isZero()) continue;
        const KernelAsset* asset = facts.assets.find(p.assetId);
        if (!asset || isCashPlaceholderSymbol(asset->symbol) || asset->isAlternative) continue;
        const AssetPrice& assetPrice = prices.of(*asset, asOf, p.currency, result, convert);
        const PricedPosition priced = pricePosition(p, totals, assetPrice, asOf, base, convert);
        HoldingResult h;
        h.accountId = id;
        h.assetId = p.assetId;
        h.symbol = asset->symbol;
        h.name = asset->name;
        h.currency = base;
        h.quantity = quantity;
        h.costBasis = priced.costBasis;
        h.realizedGain = RealizedGains::of(accountGains, p.assetId);
        h.income = p.incomeBase;
        h.price = priced.price;
        h.marketValue = priced.marketValue;
        if (h.marketValue) {
          h.unrealizedGain = *h.marketValue - h.costBasis;
          if (h.costBasis.isPositive()) h.unrealizedGainPct = quotient(*h.unrealizedGain, h.costBasis);
        }
        if (const auto change = priced.dayChange()) h.dayChange = normalizeKernelDecimal(*change * quantity);
        h.dayChangePct = priced.dayChangePct(quantity);
        h.previousPrice = priced.previousPrice;
        if (h.marketValue) holdingsValue += *h.marketValue;
        holdingsCost += h.costBasis;
        if (h.unrealizedGain) a.unrealizedGain += *h.unrealizedGain;
        if (h.quantity.isPositive()) ++longHoldings;
        a.holdings.push_back(std::move(h));
      }
    }
    sortByMarketValue(a.holdings);

    // 6, 7.
    a.cash = last ? last->cashBalanceBase : Decimal();
    a.marketValue = last ? last->investmentMarketValueBase : holdingsValue;
    a.realizedGain = state ? state->realizedBase() : Decimal();
    a.income = state ? state->incomeBase() : Decimal();
    s.marketValue += a.marketValue;
    s.cash += a.cash;
    s.costBasis += holdingsCost;
    s.unrealizedGain += a.unrealizedGain;
    s.realizedGain += a.realizedGain;
    s.income += a.income;
    s.accounts.push_back(std::move(a));
  }

  // 8. The portfolio's long holdings with their weights.
  s.holdings.reserve(longHoldings);
  for (const AccountPortfolioResult& a : s.accounts) {
    for (const HoldingResult& h : a.holdings) {
      if (h.quantity.isPositive()) s.holdings.push_back(h);
    }
  }
  sortByMarketValue(s.holdings);
  for (HoldingResult& h : s.holdings) {
    if (h.marketValue && s.marketValue.isPositive()) h.weight = quotient(*h.marketValue, s.marketValue);
  }
  return s;
}

std::uint64_t portfolioSummaryBuildCount() noexcept { return summaryBuilds.load(std::memory_order_relaxed); }

std::vector<std::string> portfolioSummaryAccounts(const KernelResult& result,
                                                  const std::optional<std::vector<std::string>>& accountIds) {
  std::unordered_set<std::string_view> wanted;
  if (accountIds) wanted.insert(accountIds->begin(), accountIds->end());
  std::vector<std::string> out;
  for (const auto& [id, account] : result.facts().accounts) {
    if (coveredBySummary(account) && (!accountIds || wanted.count(id))) out.push_back(id);
  }
  return out;
}

struct PortfolioSummaryCache::Entries {
  std::mutex mutex;
  std::map<std::vector<std::string>, std::shared_ptr<const PortfolioSummary>> byAccounts;
};

PortfolioSummaryCache::PortfolioSummaryCache(SharedKernelResult result)
    : result_(std::move(result)),
      entries_(std::make_unique<Entries>()),
      scopeSeries_(std::make_unique<ScopeSeriesMemo>(*result_)) {}
PortfolioSummaryCache::~PortfolioSummaryCache() = default;

std::shared_ptr<const PortfolioSummary> PortfolioSummaryCache::summary(
    const std::optional<std::vector<std::string>>& accountIds) const {
  std::vector<std::string> key = portfolioSummaryAccounts(*result_, accountIds);
  std::lock_guard lock(entries_->mutex);
  auto& slot = entries_->byAccounts[key];
  // The covered set itself: the summary depends on nothing else.
  if (!slot) slot = std::make_shared<const PortfolioSummary>(buildPortfolioSummary(*result_, key));
  return slot;
}

std::shared_ptr<const PortfolioSummary> portfolioSummaryOf(const KernelResult& result,
                                                           const std::optional<std::vector<std::string>>& accountIds,
                                                           const PortfolioSummaryCache* cache) {
  if (cache && &cache->result() == &result) return cache->summary(accountIds);
  return std::make_shared<const PortfolioSummary>(buildPortfolioSummary(result, accountIds));
}

PerformanceMetrics buildPerformanceMetrics(const KernelResult& result, const std::optional<std::string>& scope,
                                           const std::optional<std::vector<std::string>>& accountIds,
                                           std::optional<KernelDate> end, const LogCallback& log,
                                           MeasureProfile profile, std::optional<KernelDate> start) {
  const PerformanceResult& r =
      performance(result, profile, scope ? std::string_view(*scope) : std::string_view(kPortfolioScope), accountIds,
                  end, start, log);
  PerformanceMetrics m;
  m.days = (r.start && r.end) ? *r.end - *r.start : 0;
  const ValuationSeries* series = scope ? result.accountSeries().find(*scope) : &result.portfolioSeries();
  if (series) {
    for (const DailyValuation& v : series->valuations) {
      if ((start && v.date < *start) || (end && v.date > *end)) continue;
      if (v.valueStatus != ValueStatus::complete) {
        m.hasIncompleteValuation = true;
        break;
      }
    }
  }
  m.twr = r.returns.twr;
  m.irr = r.returns.irr;
  m.annualizedTwr = r.returns.annualizedTwr;
  m.valueReturn = r.returns.valueReturn;
  m.bookBasisReturn = r.returns.bookBasisReturn;
  m.volatility = r.risk.volatility;
  if (r.risk.maxDrawdown) m.maxDrawdown = std::abs(*r.risk.maxDrawdown);
  m.income = r.attribution.income();
  m.currency = r.currency;
  m.holdingsBasis = r.holdingsBasis;
  m.points = r.points;
  if (r.summary) {
    m.summaryStatus = std::string(enumName(r.summary->status));
    for (const QualityNote& n : r.summary->notes) m.summaryNotes.emplace_back(enumName(n.code));
  }
  m.profile = profile;
  return m;
}

LegacyValuationSeries buildLegacyValuationSeries(const KernelResult& result, const std::optional<std::string>& scope,
                                                 std::optional<KernelDate> end, const ValuationSeries* series,
                                                 std::optional<KernelDate> start) {
  if (!series) series = scope ? result.accountSeries().find(*scope) : &result.portfolioSeries();
  LegacyValuationSeries out;
  if (!series) return out;
  for (const DailyValuation& v : series->valuations) {
    if ((start && v.date < *start) || (end && v.date > *end)) continue;
    out.points.push_back(LegacyValuationPoint{v.date, v.totalValueBase});
  }
  return out;
}

}  // namespace cindral::kernel
