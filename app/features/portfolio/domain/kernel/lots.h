#pragma once
// Lots and cost-basis release: opening lots, taking quantities out of long
// and short lots by the account's method (FIFO, LIFO, HIFO, or WAC over a
// pooled average-cost lot), and the projection's currency operations that
// every event handler converts with.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/portfolio/domain/kernel/account_state.h"
#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/surfaces.h"

namespace cindral::kernel {

// ------------------------------------------------------ currency operations

// Recent rate lookups of one run. Events come day by day and repeat the
// currency pairs of that day, so a small table keyed by pair and day answers
// almost every lookup without going to the surface's larger tables.
class FxMemo {
 public:
  explicit FxMemo(const FxSurface& fx) : fx_(fx) {}
  std::optional<Decimal> rate(std::string_view from, std::string_view to, KernelDate day);
  // Whether a missing rate becomes a missingFx diagnostic of the event (it
  // does unless the run was asked for none).
  bool recordsMissing() const noexcept { return recordsMissing_; }
  void recordMissing(bool on) noexcept { recordsMissing_ = on; }

 private:
  static constexpr std::size_t kSize = 128;
  struct Entry {
    std::string from;
    std::string to;
    std::int32_t day = 0;
    bool used = false;
    std::optional<Decimal> rate;
  };
  const FxSurface& fx_;
  std::array<Entry, kSize> entries_;
  bool recordsMissing_ = true;
};

// The amount in `to` on the day: normalised for equal currencies, 0 for 0,
// else converted through the FX surface; without a rate 0 and a missingFx
// warning naming the event ("…的汇率，按 0 处理").
// Lookups go through `memo` when one is given.
Decimal convertForEvent(const Decimal& amount, std::string_view from, std::string_view to, KernelDate day,
                        const ResolvedSurfaces& surfaces, Diagnostics& diagnostics, const EconomicEvent& event,
                        FxMemo* memo = nullptr);
// 1 for equal currencies, else the surface's rate; without one nothing and a
// missingFx warning.
std::optional<Decimal> rateForEvent(const ResolvedSurfaces& surfaces, std::string_view from, std::string_view to,
                                    KernelDate day, Diagnostics& diagnostics, const EconomicEvent& event,
                                    FxMemo* memo = nullptr);
// Whether a rate exists (equal currencies always); no diagnostic.
bool hasRateOn(const ResolvedSurfaces& surfaces, std::string_view from, std::string_view to, KernelDate day,
               FxMemo* memo = nullptr);

// ----------------------------------------------------------------- policy

// Whether an instrument may be held short, from its kind (trimmed, lower
// case): options freely; equities, ETFs and investments only when the sell
// says POSITION_OPEN and the cover says POSITION_CLOSE; nothing else.
struct ShortabilityPolicy {
  static bool requiresExplicitShortIntent(const KernelAsset& asset);
  static bool allowsNegativeLots(const KernelAsset& asset);
};

// Days of an asset's recorded splits, ascending. Lots acquired on such a day
// stay out of the WAC pool.
using SplitDates = std::vector<KernelDate>;
bool isSplitDay(const SplitDates& days, KernelDate day);

// ------------------------------------------------------------------- lots

struct LotOpening {
  std::string_view accountCurrency;
  std::string_view baseCurrency;
  KernelDate acquiredAt;
  Decimal cost;  // lot currency
  SharedText id;
  std::string_view lotCurrency;
  Decimal quantity;
  std::int64_t sequence = 0;
  bool transferred = false;
  std::optional<Decimal> bookCostBaseOverride;
  std::optional<bool> bookCostBaseKnownOverride;
  SharedText openActivityId;  // the event's activity id when not given
};

// Appends a lot whose book costs come from the rates of the event's date
// (lot currency to account and to base currency; both looked up, each
// missing one warned about): account cost at rate 1 without a rate, base
// cost 0 and not known without one, unless overridden.
void addExistingLot(PositionState& position, const LotOpening& opening, const ResolvedSurfaces& surfaces,
                    Diagnostics& diagnostics, const EconomicEvent& event, FxMemo* memo = nullptr);

// Takes `quantity` effective units out of a long lot. The removed raw
// quantity is quantity ÷ splitRatio and each removed cost is
// cost × quantity ÷ effective quantity, so the lot keeps exactly the rest
// (4 out of 6 leaves 2). Nothing when either quantity is not positive.
std::optional<RemovedLot> applySplitLot(Lot& lot, const Decimal& quantity);
// The same for a short lot (negative amounts come out); at most the lot.
std::optional<RemovedLot> consumeShortLot(Lot& lot, const Decimal& quantity);

// Spreads `quantity` over items in proportion to what each has available:
// every share but the last is available × spread ÷ total, the last takes
// what is left, and any remainder above dust goes to the last item with
// room for it.
std::vector<Decimal> proportionalReleaseTargets(const std::vector<Decimal>& available, const Decimal& quantity);

// Merges the lots eligible for the average-cost pool (not transferred,
// known base cost, not acquired on a split day) into one lot appended at
// the end, dated and numbered after the earliest of them.
void poolWacPosition(PositionState& position, const SplitDates& excludedSplitDates);

// Indices of the lots in the order the method releases them (FIFO: oldest
// first; LIFO: newest first; HIFO: highest cost per unit first, then oldest;
// WAC: list order).
std::vector<std::size_t> lotReleaseOrder(const std::vector<Lot>& lots, CostBasisMethod method);

// Releases `quantity` effective units from a long position; nothing when it
// holds none or less than the quantity by more than dust. With `merge` a WAC
// release hands over one merged part.
std::optional<ReleaseResult> releaseLots(bool merge, CostBasisMethod method, PositionState& position,
                                         const Decimal& quantity, const SplitDates& excludedSplitDates = {});
// Whether a long position holding `held` units can release `quantity`:
// exactly when releaseLotsHolding gives a result, so a handler can refuse
// before it changes the position.
inline bool canReleaseHolding(const Decimal& held, const Decimal& quantity) {
  return held.isPositive() && quantity.isPositive() && quantity <= held + dustThreshold();
}
// The same for a caller that knows the position's quantity (`held`) and,
// when `inDateOrder` is given, whether its lots lie strictly in (date,
// sequence) order (lotsInDateOrder).
std::optional<ReleaseResult> releaseLotsHolding(bool merge, CostBasisMethod method, PositionState& position,
                                                const Decimal& held, const Decimal& quantity,
                                                const SplitDates& excludedSplitDates = {},
                                                std::optional<bool> inDateOrder = std::nullopt);
// Whether lot a is acquired before b, or on its day with a smaller
// sequence (the order lots are opened in).
inline bool lotBefore(const Lot& a, const Lot& b) {
  return a.acquiredAt != b.acquiredAt ? a.acquiredAt < b.acquiredAt : a.sequence < b.sequence;
}
// Whether every lot is lotBefore the next.
bool lotsInDateOrder(const std::vector<Lot>& lots);
// Releases `quantity` effective units of a short position; the result's
// costs are the negated sums (positive). Closed lots stay for the caller.
std::optional<ReleaseResult> releaseShortLots(CostBasisMethod method, PositionState& position,
                                              const Decimal& quantity, const SplitDates& excludedSplitDates = {});

// total × part ÷ whole at the kernel scale (0 for a zero whole): a share of
// a proportional split whose last share takes the remainder.
Decimal proportionalShare(const Decimal& total, const Decimal& part, const Decimal& whole);

}  // namespace cindral::kernel
