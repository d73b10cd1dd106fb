/*
 * Builds an index from asset id to volatility, either for the open positions of all accounts or
 * for a chosen scope including assets already disposed of. A collector gathers each asset id once,
 * then the quote sample of each id is handed to the volatility service. Samples are kept in the
 * QuoteGroups object passed in, so several indexes built with the same object share the analysis.
 * They last until a result with another quote list or as-of day is used.
 */
#include "features/dashboard/domain/volatility_index.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "features/portfolio/domain/kernel/account_state.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/portfolio/domain/kernel/surfaces.h"
#include "features/portfolio/domain/symbol_volatility.h"

namespace cindral::dashboard {

namespace {

using kernel::CanonicalFacts;
using kernel::KernelResult;
using kernel::QuoteRef;

// How far ahead a walk over scattered records asks for their memory.
constexpr std::size_t kPrefetchAhead = 16;

// An id the facts do not know is not indexable, so callers may pass ids unchecked.
bool indexable(const CanonicalFacts& facts, const std::string& assetId) {
  const kernel::KernelAsset* asset = facts.assets.find(assetId);
  return asset && !asset->isAlternative && !kernel::isCashPlaceholderSymbol(asset->symbol);
}

// `ids` keeps the order of first meeting. The facts are held by reference and must outlive the
// collector.
struct Collector {
  const CanonicalFacts& facts;
  std::vector<std::string> ids;
  // Every id met, indexable or not (asked once per id).
  std::unordered_set<std::string, kernel::TextHash, std::equal_to<>> seen;

  void add(const std::string& assetId) {
    if (!seen.emplace(assetId).second || !indexable(facts, assetId)) return;
    ids.push_back(assetId);
  }
  void addOpenPositions(const kernel::AccountState& state) {
    const std::size_t count = state.positionCount();
    for (std::size_t slot = 0; slot < count; ++slot) {
      // Each position and its lots lie apart: asked for ahead of use.
      // Shown by bench_dashboard_widget_data BM_SymbolVolatilityIndexFirst.
      if (slot + kPrefetchAhead < count) __builtin_prefetch(&state.positionAt(slot + kPrefetchAhead), 0, 1);
      // Done in two stages: the position itself is requested 16 slots ahead, and at 8 slots ahead
      // it is read for the addresses of its lots and id text. Reading those at the full distance
      // would itself wait for memory.
      if (slot + kPrefetchAhead / 2 < count) {
        const kernel::PositionState& ahead = state.positionAt(slot + kPrefetchAhead / 2);
        if (!ahead.lots.empty()) __builtin_prefetch(ahead.lots.data(), 0, 1);
        __builtin_prefetch(ahead.assetId.data(), 0, 1);
      }
      const kernel::PositionState& p = state.positionAt(slot);
      // Positions with a zero quantity can still have a slot in the state; they are not open and
      // are passed over.
      if (!p.quantity().isZero()) add(p.assetId);
    }
  }
};

VolatilityIndex volatilities(const std::vector<std::string>& ids, const KernelResult& result,
                             kernel::SymbolVolatilityService& service, QuoteGroups& groups) {
  VolatilityIndex index;
  if (ids.empty()) return index;
  // Read once, so that every id of one index is judged against the same day.
  const std::string today = service.today();
  index.reserve(ids.size());
  for (const auto& id : ids) index.put(id, service.volatilityFor(id, groups.sampleOf(result, id), today));
  return index;
}

}  // namespace

struct QuoteGroups::State {
  using Sample = kernel::SymbolVolatilityService::Sample;

  // Recognises the quote list without keeping it alive. Once the list is gone, lock() gives null,
  // so a new list at the same address is not taken for the old one.
  std::weak_ptr<const void> source;
  // Empty until the first reset, so a fresh object differs from every result and is set up on its
  // first use.
  std::optional<kernel::KernelDate> asOf;
  // Whether the result's quote surface reads every block of the list as it
  // is (one quote per asset and day, in day order), so that an asset's
  // quotes of the year are read from it; else the list is grouped by asset.
  bool fromSurface = false;
  // Set once `groups` has been filled. The grouping is put off until an asset is analysed that the
  // surface cannot serve.
  bool grouped = false;
  std::unordered_map<std::string, std::vector<QuoteRef>, kernel::TextHash, std::equal_to<>> groups;
  std::unordered_map<std::string, Sample, kernel::TextHash, std::equal_to<>> samples;

  // Everything derived goes at once: the groups refer to quotes of the former list, and the
  // samples depend on the as-of day as well.
  void reset(const KernelResult& result) {
    source = result.facts().quotes.identity();
    asOf = result.facts().policy.asOf;
    groups.clear();
    grouped = false;
    samples.clear();
    fromSurface = surfaceHoldsEveryQuote(result);
  }

  static bool surfaceHoldsEveryQuote(const KernelResult& result) {
    const kernel::QuoteStore& quotes = result.facts().quotes;
    if (quotes.empty()) return true;
    const kernel::QuoteSurface& surface = result.surfaces().quotes;
    for (const kernel::QuoteStore::Block& block : quotes.blocks()) {
      // Compared by address. An asset spread over two blocks fails here too, since its single
      // series can be at most one of them.
      const int asset = surface.assetIndex(block->assetId());
      // The series is this very block, not one made of it.
      if (asset < 0 || &surface.seriesOf(asset) != block.get()) return false;
    }
    return true;
  }

  // One pass groups the whole list, so each further asset costs only a lookup. Several blocks of
  // one asset are joined in list order.
  void group(const kernel::QuoteStore& quotes) {
    for (const kernel::QuoteStore::Block& block : quotes.blocks()) {
      auto it = groups.find(block->assetId().view());
      if (it == groups.end()) it = groups.emplace(block->assetId(), std::vector<QuoteRef>()).first;
      for (std::size_t i = 0; i < block->size(); ++i) it->second.push_back(block->at(i));
    }
    grouped = true;
  }

  // Needs a preceding reset, which sets `asOf` and chooses the source. An asset without quotes is
  // analysed as an empty list, so it gets a sample too.
  Sample analyze(const KernelResult& result, std::string_view assetId) {
    if (fromSurface) {
      const kernel::QuoteSurface& surface = result.surfaces().quotes;
      const int asset = surface.assetIndex(assetId);
      std::vector<QuoteRef> kept;
      if (asset >= 0) {
        // One quote a day in day order: the year is a range of the days.
        const kernel::AssetQuotes& series = surface.seriesOf(asset);
        const std::vector<std::int32_t>& days = series.days();
        // Both ends are included: with an as-of day of 1000 the range is 635 to 1000, at most 366
        // quotes. If all quotes are later than the as-of day, both searches stop at the beginning
        // and the range is empty.
        const auto from = std::lower_bound(days.begin(), days.end(), asOf->plusDays(-365).epochDay());
        const auto to = std::upper_bound(from, days.end(), asOf->epochDay());
        kept.reserve(static_cast<std::size_t>(to - from));
        for (auto it = from; it != to; ++it) {
          // Positions in `days` and in the series correspond, so the offset from the beginning
          // finds the quote.
          const auto i = static_cast<std::size_t>(it - days.begin());
          // Filtered here because analyzeKept gets neither the as-of day nor the other rows;
          // analyzeRows below is given both.
          if (series.closeIsPositive(i)) kept.push_back(series.at(i));
        }
      }
      return kernel::SymbolVolatilityService::analyzeKept(kept);
    }
    if (!grouped) group(result.facts().quotes);
    // A lasting empty list lets the choice below yield a reference in either case, without copying
    // a group.
    static const std::vector<QuoteRef> none;
    const auto it = groups.find(assetId);
    return kernel::SymbolVolatilityService::analyzeRows(*asOf, it == groups.end() ? none : it->second);
  }
};

// The special members are defined here, where State is complete. A moved-from object has no state
// and must be assigned to before sampleOf is called again.
QuoteGroups::QuoteGroups() : state_(std::make_unique<State>()) {}
QuoteGroups::~QuoteGroups() = default;
QuoteGroups::QuoteGroups(QuoteGroups&&) noexcept = default;
QuoteGroups& QuoteGroups::operator=(QuoteGroups&&) noexcept = default;

// The reference survives further samples being added, but not a reset: it must not be kept across
// a call with another quote list or as-of day.
const kernel::SymbolVolatilityService::Sample& QuoteGroups::sampleOf(const KernelResult& result,
                                                                     std::string_view assetId) {
  const CanonicalFacts& facts = result.facts();
  if (state_->source.lock() != facts.quotes.identity() || state_->asOf != facts.policy.asOf) state_->reset(result);
  auto it = state_->samples.find(assetId);
  if (it == state_->samples.end()) {
    it = state_->samples.emplace(std::string(assetId), state_->analyze(result, assetId)).first;
  }
  return it->second;
}

// Takes the accounts as they come, archived ones and credit cards included; only the assets are
// filtered.
VolatilityIndex buildSymbolVolatilityIndex(const KernelResult& result, kernel::SymbolVolatilityService& service,
                                           QuoteGroups& groups) {
  Collector c{result.facts(), {}, {}};
  for (const auto& [id, state] : result.accountStates()) c.addOpenPositions(state);
  return volatilities(c.ids, result, service, groups);
}

VolatilityIndex buildCumulativePnlVolatilityIndex(const std::optional<std::vector<std::string>>& accountIds,
                                                  const KernelResult& result, kernel::SymbolVolatilityService& service,
                                                  QuoteGroups& groups) {
  const CanonicalFacts& facts = result.facts();
  // Views into the caller's ids, which stay in place for the whole call.
  std::unordered_set<std::string_view> wanted;
  if (accountIds) wanted.insert(accountIds->begin(), accountIds->end());
  auto inScope = [&](std::string_view id) {
    // No list admits all accounts that pass the tests below, an empty list none.
    if (accountIds && !wanted.count(id)) return false;
    if (!result.accountStates().contains(id)) return false;
    const kernel::KernelAccount* account = facts.accounts.find(id);
    return account && !account->isArchived && !account->accountingIssue &&
           account->kind != kernel::KernelAccountKind::creditCard;
  };
  Collector c{facts, {}, {}};
  for (const auto& [id, state] : result.accountStates()) {
    if (inScope(id)) c.addOpenPositions(state);
  }
  // The disposals come in date order: an account's answer is kept, and the
  // previous disposal's account tried first.
  std::unordered_map<std::string_view, bool, kernel::TextHash> scopeOf;
  // Assets sold completely have no open position left but still took part in the cumulative
  // result, so they are collected from the disposals.
  const std::vector<kernel::LotDisposal>& disposals = result.disposals();
  const std::string* lastAccount = nullptr;
  bool lastInScope = false;
  for (std::size_t i = 0; i < disposals.size(); ++i) {
    // The ids' texts lie apart: bench_dashboard_widget_data BM_CumulativeVolatilityIndexFirst.
    if (i + kPrefetchAhead < disposals.size()) {
      __builtin_prefetch(disposals[i + kPrefetchAhead].accountId.data(), 0, 1);
      __builtin_prefetch(disposals[i + kPrefetchAhead].assetId.data(), 0, 1);
    }
    const kernel::LotDisposal& d = disposals[i];
    // For disposals of accounts A, A, B, A the map is asked three times and inScope runs twice,
    // once per account. The map's keys and `lastAccount` refer to texts inside the disposals,
    // which do not change during the loop.
    if (!lastAccount || d.accountId != *lastAccount) {
      auto [it, fresh] = scopeOf.try_emplace(d.accountId, false);
      if (fresh) it->second = inScope(d.accountId);
      lastInScope = it->second;
      lastAccount = &d.accountId.str();
    }
    if (lastInScope) c.add(d.assetId);
  }
  return volatilities(c.ids, result, service, groups);
}

}  // namespace cindral::dashboard
