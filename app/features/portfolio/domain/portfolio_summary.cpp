#include "features/portfolio/domain/portfolio_summary.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <memory>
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

namespace {

std::uint64_t magnitude(std::int64_t v) {
  return v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
}

// Whether n / d (coefficients, d not 0) surely has no terminating decimal
// expansion: it terminates exactly when the part of d that is not made of
// 2s and 5s divides n. One remainder instead of the exact quotient's
// greatest common divisor, for the many quotients that do not terminate.
bool surelyNonTerminating(const Decimal& numerator, const Decimal& denominator) {
  const std::optional<std::int64_t> n = numerator.coefficient64();
  const std::optional<std::int64_t> d = denominator.coefficient64();
  if (!n || !d || *d == 0) return false;
  std::uint64_t rest = magnitude(*d);
  rest >>= __builtin_ctzll(rest);
  while (rest % 5 == 0) rest /= 5;
  return rest != 1 && magnitude(*n) % rest != 0;
}

}  // namespace

Decimal quotient(const Decimal& numerator, const Decimal& denominator) {
  if (!surelyNonTerminating(numerator, denominator)) {
    if (std::optional<Decimal> exact = Decimal::exactQuotient(numerator, denominator)) return *exact;
  }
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

// How far ahead a walk over scattered records asks for their memory: the
// summary reads a little of many records, and waits on memory, not work.
// Shown by bench_measures BM_BuildPortfolioSummary.
constexpr std::size_t kPrefetchAhead = 8;
inline void prefetch(const void* p) { __builtin_prefetch(p, 0, 1); }

// Steps 1 and 2: which accounts a summary covers.
bool coveredBySummary(const KernelAccount& account) {
  return !account.isArchived && !account.accountingIssue && account.kind != KernelAccountKind::creditCard;
}

struct PricedPosition {
  std::optional<Decimal> marketValue;
  Decimal costBasis;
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
  std::optional<Decimal> dayChange;  // per unit: price − previous price, normalised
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
  const QuoteRef q = quoteIndex < 0 ? QuoteRef() : surfaces.quotes.latestOnOrBefore(quoteIndex, asOf);

  // 3 to 5. Price in the position currency.
  Decimal price;
  if (!q) {
    if (!isCashPlaceholderSymbol(asset.symbol)) return out;
    price = Decimal(1);
  } else {
    price = toMajor(q.close(), q.currency());
    const std::string qc = normalizeCurrencyCode(q.currency());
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
    if (const QuoteRef p = surfaces.quotes.previousBefore(quoteIndex, q.day())) {
      Decimal prev = toMajor(p.close(), p.currency());
      const std::string pc = normalizeCurrencyCode(p.currency());
      if (pc != c) {
        std::optional<Decimal> converted = convert(prev, pc, c, p.day());
        prev = converted ? *converted : Decimal();
      }
      if (prev.isPositive()) {
        out.previousPrice = convert(prev * surfaces.splitPriceFactor(asset.id, p.day()) * multiplier, c, base, p.day());
      }
    }
  }
  if (out.price && out.previousPrice) out.dayChange = normalizeKernelDecimal(*out.price - *out.previousPrice);
  return out;
}

// The facts' assets numbered in their order, with what the summary takes
// from each: whether it lists holdings of it, and its prices by raw position
// currency. Ids are looked up against the facts' own ids, few and close
// together, rather than against those of the many records that name them.
class AssetTable {
 public:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  explicit AssetTable(const CanonicalFacts& facts) : facts_(facts), entries_(facts.assets.size()) {}

  std::size_t size() const noexcept { return entries_.size(); }
  std::uint32_t ordinalOf(std::string_view assetId) const {
    const std::optional<std::size_t> index = facts_.assets.indexOf(assetId);
    return index ? static_cast<std::uint32_t>(*index) : kNone;
  }
  // None for an asset the summary does not list.
  const KernelAsset* holdable(std::uint32_t ordinal) {
    Entry& e = entries_[ordinal];
    if (!e.checked) {
      e.checked = true;
      const KernelAsset& a = facts_.assets.at(ordinal).second;
      if (!isCashPlaceholderSymbol(a.symbol) && !a.isAlternative) e.asset = &a;
    }
    return e.asset;
  }
  // The prices of a holdable asset for a raw position currency.
  const AssetPrice& prices(std::uint32_t ordinal, KernelDate asOf, const std::string& positionCurrency,
                           const KernelResult& result, Converter& convert) {
    Entry& e = entries_[ordinal];
    if (e.priced && e.raw == positionCurrency) return e.price;
    if (!e.priced) {
      e.raw = positionCurrency;
      e.price = priceAsset(*e.asset, asOf, positionCurrency, result, convert);
      e.priced = true;
      return e.price;
    }
    if (!e.others) e.others = std::make_unique<std::deque<std::pair<std::string, AssetPrice>>>();
    for (const auto& [raw, price] : *e.others) {
      if (raw == positionCurrency) return price;
    }
    e.others->emplace_back(positionCurrency, priceAsset(*e.asset, asOf, positionCurrency, result, convert));
    return e.others->back().second;
  }

 private:
  struct Entry {
    bool checked = false;
    const KernelAsset* asset = nullptr;
    bool priced = false;
    // Usually one currency per asset; further ones in a deque that keeps
    // references stable.
    std::string raw;
    AssetPrice price;
    std::unique_ptr<std::deque<std::pair<std::string, AssetPrice>>> others;
  };
  const CanonicalFacts& facts_;
  std::vector<Entry> entries_;
};

// The lot figures a position's pricing reads, in one pass over the lots
// (positions of a long ledger hold many).
struct PositionTotals {
  Decimal quantity;
  Decimal costBasis;
  Decimal bookCostBase;
  bool bookCostKnown = true;
};

// Only the cost the pricing takes is summed: the base book cost while every
// lot's is known, else the cost in the lots' currency.
PositionTotals positionTotals(const PositionState& p) {
  PositionTotals t;
  for (const Lot& lot : p.lots) {
    t.quantity += lot.effectiveQuantity();
    if (!t.bookCostKnown) continue;
    if (lot.bookCostBaseKnown) {
      t.bookCostBase += lot.bookCostBase;
    } else {
      t.bookCostKnown = false;
    }
  }
  if (!t.bookCostKnown) {
    for (const Lot& lot : p.lots) t.costBasis += lot.costBasis;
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
  return out;
}

// Adds the realised base gains of the disposals with known base figures to
// the holdings of their account and asset (`ordinals` gives each holding's
// asset number). The sums are made in a compact table and then written to
// the holdings: the disposals come in date order, and the holdings they
// name lie all over the summary.
void addRealizedGains(const KernelResult& result, const AssetTable& assets,
                      std::vector<AccountPortfolioResult>& accounts,
                      const std::vector<std::vector<std::uint32_t>>& ordinals) {
  struct Account {
    std::vector<std::int32_t> holdingOf;  // by asset number, -1 for none
    std::vector<Decimal> gains;           // by holding
  };
  std::vector<Account> sums(accounts.size());
  // Hashed even when small: a linear scan compares the texts of every entry.
  std::unordered_map<std::string_view, std::size_t, TextHash> accountOf;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    if (accounts[i].holdings.empty()) continue;
    accountOf.emplace(accounts[i].accountId, i);
    Account& a = sums[i];
    a.holdingOf.assign(assets.size(), -1);
    a.gains.resize(accounts[i].holdings.size());
    for (std::size_t j = 0; j < ordinals[i].size(); ++j) a.holdingOf[ordinals[i][j]] = static_cast<std::int32_t>(j);
  }
  if (accountOf.empty()) return;
  // The disposals of one sale follow each other: the previous one's
  // account and asset are tried first.
  const LotDisposal* previous = nullptr;
  Account* account = nullptr;
  std::int32_t holding = -1;
  const std::vector<LotDisposal>& disposals = result.disposals();
  for (std::size_t i = 0; i < disposals.size(); ++i) {
    // The ids' texts lie apart from the list: asked for ahead of use.
    if (i + kPrefetchAhead < disposals.size()) {
      const LotDisposal& ahead = disposals[i + kPrefetchAhead];
      prefetch(ahead.accountId.data());
      prefetch(ahead.assetId.data());
    }
    const LotDisposal& d = disposals[i];
    if (!d.costBasisBaseKnown || !d.proceedsBaseKnown) continue;
    const bool sameAccount = previous && d.accountId == previous->accountId;
    if (!sameAccount) {
      auto it = accountOf.find(d.accountId);
      account = it == accountOf.end() ? nullptr : &sums[it->second];
    }
    if (account && (!sameAccount || d.assetId != previous->assetId)) {
      const std::uint32_t ordinal = assets.ordinalOf(d.assetId);
      holding = ordinal == AssetTable::kNone ? -1 : account->holdingOf[ordinal];
    }
    previous = &d;
    if (account && holding >= 0) account->gains[static_cast<std::size_t>(holding)] += d.realizedBase;
  }
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    std::vector<HoldingResult>& holdings = accounts[i].holdings;
    for (std::size_t j = 0; j < sums[i].gains.size(); ++j) holdings[j].realizedGain = std::move(sums[i].gains[j]);
  }
}

// Sort keys of market values, largest first (none counts as 0); equal
// values keep their order.
struct MarketValueKey {
  double approx;  // rounding keeps the order: a > b whenever approx(a) > approx(b)
  const Decimal* exact;

  static MarketValueKey of(const HoldingResult& h) {
    static const Decimal zero;
    const Decimal* v = h.marketValue ? &*h.marketValue : &zero;
    return MarketValueKey{v->toDouble(), v};
  }
  friend bool before(const MarketValueKey& x, const MarketValueKey& y) {
    if (x.approx != y.approx) return x.approx > y.approx;
    return *x.exact > *y.exact;
  }
};

// The positions of `keys` in sorted order.
std::vector<std::size_t> sortedOrder(const std::vector<MarketValueKey>& keys) {
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return before(keys[a], keys[b]); });
  return order;
}

// Sorts an account's holdings; `keys` and `ordinals` (one per holding)
// follow them, so that the portfolio's list reuses the keys.
void sortByMarketValue(std::vector<HoldingResult>& holdings, std::vector<MarketValueKey>& keys,
                       std::vector<std::uint32_t>& ordinals) {
  const std::vector<std::size_t> order = sortedOrder(keys);
  std::vector<HoldingResult> sorted;
  sorted.reserve(holdings.size());
  std::vector<MarketValueKey> sortedKeys;
  sortedKeys.reserve(keys.size());
  std::vector<std::uint32_t> sortedOrdinals;
  sortedOrdinals.reserve(ordinals.size());
  for (std::size_t i : order) {
    sorted.push_back(std::move(holdings[i]));
    sortedKeys.push_back(keys[i]);
    sortedOrdinals.push_back(ordinals[i]);
  }
  holdings = std::move(sorted);
  keys = std::move(sortedKeys);
  ordinals = std::move(sortedOrdinals);
  // The keys point into the holdings they were made from.
  for (std::size_t i = 0; i < holdings.size(); ++i) {
    if (holdings[i].marketValue) keys[i].exact = &*holdings[i].marketValue;
  }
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
  Converter convert(result);
  AssetTable assets(facts);
  std::size_t longHoldings = 0;
  // The sort keys and asset numbers of each account's holdings, in step
  // with them.
  std::vector<std::vector<MarketValueKey>> accountKeys;
  std::vector<std::vector<std::uint32_t>> accountOrdinals;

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
    Decimal pricedCost;
    std::vector<MarketValueKey> keys;
    std::vector<std::uint32_t> ordinals;
    if (state) {
      const std::size_t count = state->positionCount();
      a.holdings.reserve(count);
      keys.reserve(count);
      ordinals.reserve(count);
      for (std::size_t slot = 0; slot < count; ++slot) {
        // Each position and its lots lie apart: asked for ahead of use,
        // the position first, its lots and id once it has come.
        if (slot + kPrefetchAhead < count) prefetch(&state->positionAt(slot + kPrefetchAhead));
        if (slot + kPrefetchAhead / 2 < count) {
          const PositionState& ahead = state->positionAt(slot + kPrefetchAhead / 2);
          if (!ahead.lots.empty()) {
            const char* lots = reinterpret_cast<const char*>(ahead.lots.data());
            prefetch(lots);
            prefetch(lots + 64);
            prefetch(lots + 128);
          }
          prefetch(ahead.assetId.data());
        }
        const PositionState& p = state->positionAt(slot);
        const PositionTotals totals = positionTotals(p);
        const Decimal& quantity = totals.quantity;
        if (quantity.isZero()) continue;
        const std::uint32_t ordinal = assets.ordinalOf(p.assetId);
        if (ordinal == AssetTable::kNone) continue;
        const KernelAsset* asset = assets.holdable(ordinal);
        if (!asset) continue;
        const AssetPrice& assetPrice = assets.prices(ordinal, asOf, p.currency, result, convert);
        const PricedPosition priced = pricePosition(p, totals, assetPrice, asOf, base, convert);
        HoldingResult h;
        h.accountId = id;
        h.assetId = p.assetId;
        h.symbol = asset->symbol;
        h.name = asset->name;
        h.currency = base;
        h.quantity = quantity;
        h.costBasis = priced.costBasis;
        h.income = p.incomeBase;
        h.price = assetPrice.price;
        h.marketValue = priced.marketValue;
        if (h.marketValue) {
          h.unrealizedGain = *h.marketValue - h.costBasis;
          if (h.costBasis.isPositive()) h.unrealizedGainPct = quotient(*h.unrealizedGain, h.costBasis);
        }
        if (const std::optional<Decimal>& change = assetPrice.dayChange) {
          const Decimal changeOfPosition = *change * quantity;
          h.dayChange = normalizeKernelDecimal(changeOfPosition);
          if (assetPrice.previousPrice->isPositive()) {
            const Decimal basis = normalizeKernelDecimal(quantity * *assetPrice.previousPrice);
            if (basis.isPositive()) h.dayChangePct = divideDecimal(changeOfPosition, basis, kKernelScale);
          }
        }
        h.previousPrice = assetPrice.previousPrice;
        if (h.marketValue) holdingsValue += *h.marketValue;
        holdingsCost += h.costBasis;
        if (h.marketValue) pricedCost += h.costBasis;
        if (h.unrealizedGain) a.unrealizedGain += *h.unrealizedGain;
        if (h.quantity.isPositive()) ++longHoldings;
        a.holdings.push_back(std::move(h));
        keys.push_back(MarketValueKey::of(a.holdings.back()));
        ordinals.push_back(ordinal);
      }
    }
    sortByMarketValue(a.holdings, keys, ordinals);
    accountKeys.push_back(std::move(keys));
    accountOrdinals.push_back(std::move(ordinals));

    // 6, 7.
    a.cash = last ? last->cashBalanceBase : Decimal();
    a.marketValue = last ? last->investmentMarketValueBase : holdingsValue;
    a.realizedGain = state ? state->realizedBase() : Decimal();
    a.income = state ? state->incomeBase() : Decimal();
    s.marketValue += a.marketValue;
    s.cash += a.cash;
    s.costBasis += holdingsCost;
    s.pricedCostBasis += pricedCost;
    s.unrealizedGain += a.unrealizedGain;
    s.realizedGain += a.realizedGain;
    s.income += a.income;
    s.accounts.push_back(std::move(a));
  }

  addRealizedGains(result, assets, s.accounts, accountOrdinals);

  // 8. The portfolio's long holdings with their weights.
  // Sorted before they are copied, so that each is copied once.
  std::vector<const HoldingResult*> longOnes;
  std::vector<MarketValueKey> longKeys;
  longOnes.reserve(longHoldings);
  longKeys.reserve(longHoldings);
  for (std::size_t i = 0; i < s.accounts.size(); ++i) {
    const std::vector<HoldingResult>& holdings = s.accounts[i].holdings;
    for (std::size_t j = 0; j < holdings.size(); ++j) {
      if (!holdings[j].quantity.isPositive()) continue;
      longOnes.push_back(&holdings[j]);
      longKeys.push_back(accountKeys[i][j]);
    }
  }
  s.holdings.reserve(longOnes.size());
  for (std::size_t i : sortedOrder(longKeys)) s.holdings.push_back(*longOnes[i]);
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
      if (v.valueStatus != ValueStatus::complete) m.incompleteDays.push_back(v.date);
    }
  }
  m.hasIncompleteValuation = !m.incompleteDays.empty();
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
