/*
 * Keeps the lots of a position in step with its opens and closes, and prices them through the FX
 * surface. Opening a lot books its cost at the event day's rates. A release checks the quantity
 * against what is held, picks lots in the method's order, or spreads the quantity over pools for
 * WAC, and cuts a part from each chosen lot; the parts and their summed costs form the result.
 * Long and short releases share the code that cuts a part and differ in sign. Releases walk
 * position.lots by index, so no lot is removed during the walk.
 */
#include "features/portfolio/domain/kernel/lots.h"

#include <algorithm>
#include <numeric>

#include "core/domain/text_rules.h"

namespace cindral::kernel {
namespace {

Decimal norm(const Decimal& v) { return normalizeKernelDecimal(v); }

const Decimal& one() {
  static const Decimal v(1);
  return v;
}

KernelDiagnostic missingFxDiagnostic(std::string message, const EconomicEvent& event, KernelDate day) {
  KernelDiagnostic d;
  d.code = DiagnosticCode::missingFx;
  d.severity = DiagnosticSeverity::warning;
  d.message = std::move(message);
  d.activityId = event.activityId;
  d.accountId = event.accountId;
  d.date = day;
  return d;
}

// Pooling and both WAC releases use this one test, so the lots that are merged are also the ones
// drawn on first. Changing it in one place only would split those two choices apart.
bool inPool(const Lot& lot, const SplitDates& excluded) {
  return !lot.transferred && lot.bookCostBaseKnown && !isSplitDay(excluded, lot.acquiredAt);
}

// Adds onto what r already holds, so callers pass a new result. One part with an unknown base cost
// makes the sum unknown, and no later part can turn it back. The quantity is left to the caller.
void sumParts(ReleaseResult& r, const std::vector<RemovedLot>& parts) {
  for (const RemovedLot& p : parts) {
    r.costBasis += p.costBasis;
    r.bookCostAccount += p.bookCostAccount;
    r.bookCostBase += p.bookCostBase;
    r.bookCostBaseKnown = r.bookCostBaseKnown && p.bookCostBaseKnown;
  }
}

// The removed amounts of one lot: everything when `take` covers the whole
// effective quantity `whole`, else one division per figure.
RemovedLot removePart(Lot& lot, const Decimal& take, const Decimal& whole, bool shortLot) {
  // `take` and `whole` are positive magnitudes, for a short lot too; `shortLot` only sets the sign
  // of the removed quantity. The costs take their sign from the lot's own figures.
  RemovedLot r;
  r.splitRatio = lot.splitRatio;
  r.acquiredAt = lot.acquiredAt;
  r.bookCostBaseKnown = lot.bookCostBaseKnown;
  // A full take copies the lot's figures without a division and keeps its units: 10 units at ratio
  // 2 (20 effective) come out as 10 at ratio 2.
  if (take >= whole) {
    r.quantity = norm(lot.quantity);
    r.costBasis = norm(lot.costBasis);
    r.bookCostAccount = norm(lot.bookCostAccount);
    r.bookCostBase = norm(lot.bookCostBase);
  } else {
    if (lot.splitRatio != one()) {
      // A part of a split lot is taken in split units: the lot is restated
      // in them first (the exact products), so that what stays is exactly
      // the rest. Taking the part in the units before the split would need
      // a quotient, whose rounding leaves a remainder beside the rest.
      lot.originalQuantity = lot.originalQuantity * lot.splitRatio;
      lot.quantity = lot.quantity * lot.splitRatio;
      // The ratio is reset after both products have used it: 3 units at ratio 2 become 6 at ratio
      // 1, the same effective quantity. The part gets the same ratio because its quantity is
      // counted in these units.
      lot.splitRatio = one();
      r.splitRatio = one();
    }
    r.quantity = norm(shortLot ? -take : take);
    // Multiplied before dividing, so each figure is rounded in one quotient rather than through a
    // rounded unit cost.
    r.costBasis = norm(divideDecimal(lot.costBasis * take, whole));
    r.bookCostAccount = norm(divideDecimal(lot.bookCostAccount * take, whole));
    r.bookCostBase = norm(divideDecimal(lot.bookCostBase * take, whole));
  }
  // What stays is found by subtraction, not by a second division, so a rounded share is made up
  // for in the rest: cost 100 with 1 of 3 units taken gives up a rounded third and keeps 100 less
  // that third. For a short lot, -6 less -4 leaves -2.
  lot.quantity = norm(lot.quantity - r.quantity);
  lot.costBasis = norm(lot.costBasis - r.costBasis);
  lot.bookCostAccount = norm(lot.bookCostAccount - r.bookCostAccount);
  lot.bookCostBase = norm(lot.bookCostBase - r.bookCostBase);
  return r;
}

}  // namespace

// ------------------------------------------------------ currency operations

std::optional<Decimal> FxMemo::rate(std::string_view from, std::string_view to, KernelDate day) {
  std::uint32_t h = 2166136261u;  // FNV-1a over both codes and the day
  for (char c : from) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  // Marks the end of the first code, so that "AB" with "C" and "A" with "BC" do not feed the same
  // bytes into the hash.
  h = (h ^ 0xFFu) * 16777619u;
  for (char c : to) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  h = (h ^ static_cast<std::uint32_t>(day.epochDay())) * 16777619u;
  // The table has 128 slots, so the modulo looks at the low seven bits alone; folding the upper
  // half in first lets the high bits count too. Each key has one possible slot, and a newcomer
  // replaces what is there.
  Entry& e = entries_[(h ^ (h >> 15)) % kSize];
  // Different keys can share a slot, so the whole key is compared. A clash costs another surface
  // lookup but cannot return another pair's rate.
  if (e.used && e.day == day.epochDay() && e.from == from && e.to == to) return e.rate;
  e.from.assign(from);
  e.to.assign(to);
  e.day = day.epochDay();
  e.used = true;
  // A missing rate is stored as well, so asking again for the same pair and day does not go back
  // to the surface while the entry stays.
  e.rate = fx_.rate(from, to, day);
  return e.rate;
}

namespace {
std::optional<Decimal> lookUp(const ResolvedSurfaces& surfaces, FxMemo* memo, std::string_view from,
                              std::string_view to, KernelDate day) {
  // With a memo, `surfaces` is not read here. The memo has to be built over the same FX surface,
  // or results would depend on whether one was passed.
  return memo ? memo->rate(from, to, day) : surfaces.fx.rate(from, to, day);
}
}  // namespace

Decimal convertForEvent(const Decimal& amount, std::string_view from, std::string_view to, KernelDate day,
                        const ResolvedSurfaces& surfaces, Diagnostics& diagnostics, const EconomicEvent& event,
                        FxMemo* memo) {
  if (from == to) return norm(amount);
  // Tested before the lookup, so a zero amount in a currency without a rate raises no warning.
  if (amount.isZero()) return Decimal();
  const std::optional<Decimal> rate = lookUp(surfaces, memo, from, to, day);
  if (!rate) {
    // The memo remembers that a rate is missing, but the warning is added per call, so a later
    // event that needs the same rate still gets its own. Without a memo a missing rate is recorded
    // in every case.
    if (!memo || memo->recordsMissing()) {
      diagnostics.push_back(missingFxDiagnostic(messages::missingFxZero(event.activityId, from, to, day), event, day));
    }
    return Decimal();
  }
  return norm(amount * *rate);
}

// Unlike convertForEvent, a missing rate is handed back as nothing, so the caller picks the
// fallback; addExistingLot uses a different one for each of its two book costs.
std::optional<Decimal> rateForEvent(const ResolvedSurfaces& surfaces, std::string_view from, std::string_view to,
                                    KernelDate day, Diagnostics& diagnostics, const EconomicEvent& event,
                                    FxMemo* memo) {
  if (from == to) return Decimal(1);
  std::optional<Decimal> rate = lookUp(surfaces, memo, from, to, day);
  if (!rate && (!memo || memo->recordsMissing())) {
    diagnostics.push_back(missingFxDiagnostic(messages::missingFx(event.activityId, from, to, day), event, day));
  }
  return rate;
}

bool hasRateOn(const ResolvedSurfaces& surfaces, std::string_view from, std::string_view to, KernelDate day,
               FxMemo* memo) {
  return from == to || lookUp(surfaces, memo, from, to, day).has_value();
}

// ----------------------------------------------------------------- policy

namespace {
std::string kindOf(const KernelAsset& asset) { return lowerAscii(trimmedText(asset.kind)); }
}  // namespace

bool ShortabilityPolicy::requiresExplicitShortIntent(const KernelAsset& asset) {
  const std::string k = kindOf(asset);
  return k == "equity" || k == "etf" || k == "investment";
}

bool ShortabilityPolicy::allowsNegativeLots(const KernelAsset& asset) {
  // A non-blank option type decides before the kind is read, so such an asset may go short
  // whatever its kind says. The kinds that require explicit intent appear in the list below too; a
  // kind added there alone would ask for an intent that is then refused.
  if (asset.optionType && !isBlankText(*asset.optionType)) return true;
  const std::string k = kindOf(asset);
  return k == "option" || k == "equity" || k == "etf" || k == "investment";
}

// A binary search: on a list that is not ascending it can miss a day, and a lot that should stay
// out would enter the WAC pool.
bool isSplitDay(const SplitDates& days, KernelDate day) { return std::binary_search(days.begin(), days.end(), day); }

// ------------------------------------------------------------------- lots

void addExistingLot(PositionState& position, const LotOpening& o, const ResolvedSurfaces& surfaces,
                    Diagnostics& diagnostics, const EconomicEvent& event, FxMemo* memo) {
  // Both rates are those of event.date, not of o.acquiredAt, so a lot that keeps an earlier
  // acquisition date is still converted at the event's rates.
  const std::optional<Decimal> toAccount =
      rateForEvent(surfaces, o.lotCurrency, o.accountCurrency, event.date, diagnostics, event, memo);
  const std::optional<Decimal> toBase =
      rateForEvent(surfaces, o.lotCurrency, o.baseCurrency, event.date, diagnostics, event, memo);
  Lot lot;
  lot.id = o.id;
  lot.originalQuantity = o.quantity;
  lot.quantity = o.quantity;
  lot.costBasis = o.cost;
  lot.bookCostAccount = toAccount ? o.cost * *toAccount : o.cost;
  lot.bookCostBase = o.bookCostBaseOverride ? *o.bookCostBaseOverride : (toBase ? o.cost * *toBase : Decimal());
  // The two overrides work separately. Overriding the base cost but not this flag still leaves the
  // lot marked unknown when the base rate is missing.
  lot.bookCostBaseKnown = o.bookCostBaseKnownOverride ? *o.bookCostBaseKnownOverride
                                                      : (o.lotCurrency == o.baseCurrency || toBase.has_value());
  lot.acquiredAt = o.acquiredAt;
  // Shares the position's currency text when it is the same, instead of making another one for the
  // lot.
  lot.currency = position.currency == o.lotCurrency ? position.currency : SharedString(o.lotCurrency);
  lot.sequence = o.sequence;
  lot.transferred = o.transferred;
  lot.openActivityId = o.openActivityId ? o.openActivityId : SharedText(event.activityId);
  position.lots.push_back(std::move(lot));
}

// A quantity above the lot's takes the whole lot, so callers that count down a remainder cap it
// first. A zero quantity gives nothing, which is how the WAC loops pass over lots whose target is
// 0.
std::optional<RemovedLot> applySplitLot(Lot& lot, const Decimal& quantity) {
  if (!quantity.isPositive()) return std::nullopt;
  const Decimal e = lot.effectiveQuantity();
  if (!e.isPositive()) return std::nullopt;
  return removePart(lot, quantity, e, false);
}

std::optional<RemovedLot> consumeShortLot(Lot& lot, const Decimal& quantity) {
  const Decimal v = lot.effectiveQuantity();
  // A short within dust of zero counts as closed and gives no part.
  if (v >= -dustThreshold() || !quantity.isPositive()) return std::nullopt;
  // Turned positive for removePart: taking 4 from a lot of -6 passes 4 and 6, removes -4 and
  // leaves -2.
  const Decimal whole = -v;
  return removePart(lot, std::min(quantity, whole), whole, true);
}

std::vector<Decimal> proportionalReleaseTargets(const std::vector<Decimal>& available, const Decimal& quantity) {
  const std::size_t n = available.size();
  std::vector<Decimal> targets(n);
  Decimal total;
  for (const Decimal& a : available) total += a;
  // Returns all zeros, and keeps a zero total out of the division below.
  if (total <= dustThreshold()) return targets;
  const Decimal spread = std::min(quantity, total);
  Decimal allocated;
  for (std::size_t i = 0; i < n; ++i) {
    const Decimal& a = available[i];
    // An item at or below dust gets nothing here, even the last one; its share is then still
    // unassigned after the loop.
    if (a <= dustThreshold()) continue;
    const Decimal rest = spread - allocated;
    if (rest <= dustThreshold()) break;
    // With 2, 3 and 5 available and 4 to spread, the first two get 0.8 and 1.2, and the last takes
    // the remaining 2, which absorbs the rounding of the earlier quotients.
    const Decimal share = i + 1 < n ? divideDecimal(a * spread, total) : rest;
    // Held between 0 and what the item has, so a rounded share cannot overdraw a lot.
    targets[i] = share <= a ? std::max(share, Decimal()) : a;
    allocated += targets[i];
  }
  const Decimal left = spread - allocated;
  if (left <= dustThreshold()) return targets;
  // Reached when a share was capped or the last item was skipped. One item is topped up, by no
  // more than its room.
  for (std::size_t i = n; i-- > 0;) {
    const Decimal spare = available[i] - targets[i];
    if (spare > dustThreshold()) {
      targets[i] += std::min(spare, left);
      break;
    }
  }
  return targets;
}

namespace {

// The lots in the order the method releases them, one at a time: a release mostly takes a few of many lots, so
// the whole order is not sorted. Lots in (date, sequence) order are walked
// as they lie; otherwise a heap over the sort keys, with the position as
// the last key, gives the stable sort's order. The buffers are one per
// thread: a release never runs inside another.
class ReleaseOrder {
 public:
  // Keeps a reference to `lots` and hands out indices, so lots must not be added, removed or moved
  // during the walk. Cutting parts from them is fine: the order depends on dates and sequences,
  // which removePart leaves alone, and on unit costs read here at the start.
  ReleaseOrder(const std::vector<Lot>& lots, CostBasisMethod method, std::optional<bool> inDateOrder = std::nullopt)
      : lots_(lots), method_(method) {
    const std::size_t n = lots.size();
    if (method == CostBasisMethod::wac || n < 2) return;
    if (method != CostBasisMethod::hifo) {
      // A given `inDateOrder` is believed without a scan, so a wrong true releases the wrong lots.
      // The order must be strict: with two equal lots LIFO would walk them backwards, while the
      // heap puts the lower index first.
      if (inDateOrder ? *inDateOrder : lotsInDateOrder(lots)) {
        backward_ = method == CostBasisMethod::lifo;
        return;
      }
    } else {
      unit_.resize(n);
      for (std::size_t i = 0; i < n; ++i) unit_[i] = lots[i].costPerEffectiveUnit();
      // Unit costs compare as integers at one scale when they all fit.
      unitKey_.resize(n);
      intKeys_ = true;
      // Stops at the first cost that does not fit; then the Decimal costs are compared for all
      // lots, so the two kinds of key never mix in one heap.
      for (std::size_t i = 0; i < n && intKeys_; ++i) intKeys_ = keyOf(unit_[i], unitKey_[i]);
    }
    useHeap_ = true;
    heap_.resize(n);
    for (std::size_t i = 0; i < n; ++i) heap_[i] = i;
    std::make_heap(heap_.begin(), heap_.end(), After{*this});
  }

  bool next(std::size_t& i) {
    if (useHeap_) {
      if (heap_.empty()) return false;
      // Moves the next lot's index to the back, where it is read and dropped; the rest stays a
      // heap for the following call.
      std::pop_heap(heap_.begin(), heap_.end(), After{*this});
      i = heap_.back();
      heap_.pop_back();
      return true;
    }
    if (taken_ == lots_.size()) return false;
    // Going backward over three lots gives 2, 1, 0.
    i = backward_ ? lots_.size() - 1 - taken_ : taken_;
    ++taken_;
    return true;
  }

 private:
  bool oldestFirst(std::size_t a, std::size_t b) const { return lotBefore(lots_[a], lots_[b]); }
  // Whether lot a is released before lot b.
  bool before(std::size_t a, std::size_t b) const {
    switch (method_) {
      case CostBasisMethod::fifo:
        if (oldestFirst(a, b)) return true;
        if (oldestFirst(b, a)) return false;
        break;
      case CostBasisMethod::lifo:
        if (oldestFirst(b, a)) return true;
        if (oldestFirst(a, b)) return false;
        break;
      case CostBasisMethod::hifo:
        if (intKeys_) {
          if (unitKey_[a] != unitKey_[b]) return unitKey_[a] > unitKey_[b];
        } else if (unit_[a] != unit_[b]) {
          return unit_[a] > unit_[b];
        }
        if (oldestFirst(a, b)) return true;
        if (oldestFirst(b, a)) return false;
        break;
      case CostBasisMethod::wac:
        break;
    }
    return a < b;
  }
  // The value times 10^kKernelScale, exactly, when it fits 128 bits.
  static bool keyOf(const Decimal& d, __int128& key) {
    // For example 1.5, with coefficient 15 and scale 1, is multiplied by ten until it reaches the
    // kernel scale. Values of different scales can then be compared as plain integers.
    const std::optional<std::int64_t> c = d.coefficient64();
    if (!c || d.scale() < 0 || d.scale() > kKernelScale) return false;
    __int128 k = *c;
    for (int s = d.scale(); s < kKernelScale; ++s) k *= 10;  // |c| < 2^63, 10^12 < 2^40: no overflow
    key = k;
    return true;
  }
  struct After {
    const ReleaseOrder& order;
    // The standard heap keeps its greatest element on top, so the arguments are swapped: "less"
    // means released later, and the top is the next lot to release.
    bool operator()(std::size_t a, std::size_t b) const { return order.before(b, a); }
  };

  const std::vector<Lot>& lots_;
  CostBasisMethod method_;
  bool useHeap_ = false;
  bool backward_ = false;
  bool intKeys_ = false;
  std::size_t taken_ = 0;
  // Shared by all walks on a thread: making a second ReleaseOrder that fills the heap would
  // overwrite the first one's, so finish one walk before starting another.
  static thread_local std::vector<std::size_t> heap_;
  static thread_local std::vector<Decimal> unit_;
  static thread_local std::vector<__int128> unitKey_;
};

thread_local std::vector<std::size_t> ReleaseOrder::heap_;
thread_local std::vector<Decimal> ReleaseOrder::unit_;
thread_local std::vector<__int128> ReleaseOrder::unitKey_;

}  // namespace

bool lotsInDateOrder(const std::vector<Lot>& lots) {
  for (std::size_t i = 1; i < lots.size(); ++i) {
    if (!lotBefore(lots[i - 1], lots[i])) return false;
  }
  return true;
}

std::vector<std::size_t> lotReleaseOrder(const std::vector<Lot>& lots, CostBasisMethod method) {
  std::vector<std::size_t> out;
  out.reserve(lots.size());
  ReleaseOrder order(lots, method);
  for (std::size_t i = 0; order.next(i);) out.push_back(i);
  return out;
}

void poolWacPosition(PositionState& position, const SplitDates& excludedSplitDates) {
  std::vector<std::size_t> eligible;
  for (std::size_t i = 0; i < position.lots.size(); ++i) {
    if (inPool(position.lots[i], excludedSplitDates)) eligible.push_back(i);
  }
  // A single eligible lot stays as it is, with its own id, units and place in the list.
  if (eligible.size() <= 1) return;
  std::stable_sort(eligible.begin(), eligible.end(), [&](std::size_t a, std::size_t b) {
    const Lot& x = position.lots[a];
    const Lot& y = position.lots[b];
    if (x.acquiredAt != y.acquiredAt) return x.acquiredAt < y.acquiredAt;
    return x.sequence < y.sequence;
  });
  const Lot& earliest = position.lots[eligible.front()];
  Lot pool;
  pool.id = earliest.id;
  pool.acquiredAt = earliest.acquiredAt;
  pool.currency = position.currency;
  pool.sequence = earliest.sequence;
  std::vector<char> pooled(position.lots.size(), 0);
  for (std::size_t i : eligible) {
    const Lot& lot = position.lots[i];
    // Effective units are added, since lots from before and after a split count differently: 3 at
    // ratio 2 and 4 at ratio 1 make 10.
    pool.quantity += lot.effectiveQuantity();
    pool.costBasis += lot.costBasis;
    pool.bookCostAccount += lot.bookCostAccount;
    pool.bookCostBase += lot.bookCostBase;
    // The lot with the earliest date need not have the smallest sequence, so the minimum is taken
    // over all pooled lots.
    pool.sequence = std::min(pool.sequence, lot.sequence);
    pooled[i] = 1;
  }
  pool.originalQuantity = pool.quantity;
  std::vector<Lot> kept;
  kept.reserve(position.lots.size() - eligible.size() + 1);
  for (std::size_t i = 0; i < position.lots.size(); ++i) {
    if (!pooled[i]) kept.push_back(std::move(position.lots[i]));
  }
  pool.normalize();
  kept.push_back(std::move(pool));
  position.lots = std::move(kept);
  position.normalize();
}

std::optional<ReleaseResult> releaseLots(bool merge, CostBasisMethod method, PositionState& position,
                                         const Decimal& quantity, const SplitDates& excludedSplitDates) {
  return releaseLotsHolding(merge, method, position, position.quantity(), quantity, excludedSplitDates);
}

std::optional<ReleaseResult> releaseLotsHolding(bool merge, CostBasisMethod method, PositionState& position,
                                                const Decimal& held, const Decimal& quantity,
                                                const SplitDates& excludedSplitDates,
                                                std::optional<bool> inDateOrder) {
  // Refused before anything is changed, so an empty result leaves the position as it was.
  if (!canReleaseHolding(held, quantity)) return std::nullopt;
  // A request may exceed the holding by up to dust; it is cut back to what is held.
  const Decimal want = quantity > held ? held : quantity;
  std::vector<RemovedLot> parts;
  ReleaseResult result;
  if (method == CostBasisMethod::wac) {
    // Merging reorders and shortens the list, so it comes before any index is collected.
    poolWacPosition(position, excludedSplitDates);
    std::vector<std::size_t> poolA, poolB;
    for (std::size_t i = 0; i < position.lots.size(); ++i) {
      (inPool(position.lots[i], excludedSplitDates) ? poolA : poolB).push_back(i);
    }
    Decimal remaining = want;
    auto takePool = [&](const std::vector<std::size_t>& pool) {
      if (remaining <= dustThreshold() || pool.empty()) return;
      std::vector<Decimal> available;
      available.reserve(pool.size());
      Decimal total;
      for (std::size_t i : pool) {
        available.push_back(position.lots[i].effectiveQuantity());
        total += available.back();
      }
      if (total <= dustThreshold()) return;
      // With 6 in the first pool, 4 in the second and 8 wanted, the first gives 6 and the second
      // the other 2.
      const Decimal take = std::min(remaining, total);
      const std::vector<Decimal> targets = proportionalReleaseTargets(available, take);
      for (std::size_t k = 0; k < pool.size(); ++k) {
        if (auto part = applySplitLot(position.lots[pool[k]], targets[k])) parts.push_back(std::move(*part));
      }
      remaining -= take;
    };
    takePool(poolA);
    takePool(poolB);
    // Waits until both pools are done: removing a lot earlier would shift the indices held in
    // poolB.
    position.removeClosedLots();
    sumParts(result, parts);
    if (merge && parts.size() > 1) {
      RemovedLot merged;
      merged.acquiredAt = parts.front().acquiredAt;
      for (const RemovedLot& p : parts) {
        // The parts may carry different split ratios, so their effective quantities are added, not
        // their raw ones.
        merged.quantity += p.effectiveQuantity();
        merged.acquiredAt = std::min(merged.acquiredAt, p.acquiredAt);
      }
      merged.costBasis = result.costBasis;
      merged.bookCostAccount = result.bookCostAccount;
      merged.bookCostBase = result.bookCostBase;
      result.quantity = merged.quantity;
      result.lots.push_back(std::move(merged));
    } else {
      result.quantity = want;
      result.lots = std::move(parts);
    }
    return result;
  }
  Decimal rest = want;
  ReleaseOrder order(position.lots, method, inDateOrder);
  for (std::size_t i = 0; order.next(i);) {
    if (rest <= dustThreshold()) break;
    Lot& lot = position.lots[i];
    const Decimal e = lot.effectiveQuantity();
    // A closed or short lot is passed over, and the walk goes on to the next.
    if (e <= dustThreshold()) continue;
    const Decimal take = std::min(rest, e);
    if (auto part = applySplitLot(lot, take)) parts.push_back(std::move(*part));
    rest -= take;
  }
  position.removeClosedLots();
  sumParts(result, parts);
  // Reports what the lots really gave, which is less than `want` when they ran out first.
  result.quantity = want - rest;
  result.lots = std::move(parts);
  return result;
}

std::optional<ReleaseResult> releaseShortLots(CostBasisMethod method, PositionState& position,
                                              const Decimal& quantity, const SplitDates& excludedSplitDates) {
  const Decimal open = -position.quantity();
  if (open <= dustThreshold() || !quantity.isPositive() || quantity > open + dustThreshold()) return std::nullopt;
  const Decimal want = std::min(quantity, open);
  std::vector<RemovedLot> parts;
  if (method == CostBasisMethod::wac) {
    std::vector<std::size_t> poolA, poolB;
    for (std::size_t i = 0; i < position.lots.size(); ++i) {
      const Lot& lot = position.lots[i];
      // Long lots are left out here, so the magnitudes collected below are positive. Unlike the
      // long release, the short lots are not merged; they are just drawn on in two groups.
      if (!(lot.effectiveQuantity() < -dustThreshold())) continue;
      (inPool(lot, excludedSplitDates) ? poolA : poolB).push_back(i);
    }
    Decimal remaining = want;
    auto takeShortLots = [&](const std::vector<std::size_t>& pool) {
      if (remaining <= dustThreshold() || pool.empty()) return;
      std::vector<Decimal> available;
      available.reserve(pool.size());
      Decimal total;
      for (std::size_t i : pool) {
        available.push_back(-position.lots[i].effectiveQuantity());
        total += available.back();
      }
      if (total <= dustThreshold()) return;
      const Decimal take = std::min(remaining, total);
      const std::vector<Decimal> targets = proportionalReleaseTargets(available, take);
      for (std::size_t k = 0; k < pool.size(); ++k) {
        if (auto part = consumeShortLot(position.lots[pool[k]], targets[k])) parts.push_back(std::move(*part));
      }
      remaining -= take;
    };
    takeShortLots(poolA);
    takeShortLots(poolB);
    // With WAC the closed lots are gone on return; the other methods leave them in position.lots.
    position.removeClosedLots();
  } else {
    Decimal rest = want;
    ReleaseOrder order(position.lots, method);
    for (std::size_t i = 0; order.next(i);) {
      if (rest <= dustThreshold()) break;
      Lot& lot = position.lots[i];
      const Decimal available = -lot.effectiveQuantity();
      if (available <= dustThreshold()) continue;
      const Decimal take = std::min(rest, available);
      if (auto part = consumeShortLot(lot, take)) parts.push_back(std::move(*part));
      rest -= take;
    }
  }
  if (parts.empty()) return std::nullopt;
  ReleaseResult result;
  sumParts(result, parts);
  Decimal q;
  for (const RemovedLot& p : parts) q += p.effectiveQuantity();
  // The parts keep their negative amounts while the totals turn positive: covering 4 of a lot of
  // -6 with cost -600 gives a part of -4 and -400, and a result of 4 and 400.
  result.quantity = -q;
  result.costBasis = -result.costBasis;
  result.bookCostAccount = -result.bookCostAccount;
  result.bookCostBase = -result.bookCostBase;
  result.lots = std::move(parts);
  return result;
}

Decimal proportionalShare(const Decimal& total, const Decimal& part, const Decimal& whole) {
  if (whole.isZero()) return Decimal();
  return divideDecimal(total * part, whole);
}

}  // namespace cindral::kernel
