#pragma once
// Revaluation of the cached projection after quote changes only: lots,
// cash and snapshots are still right, only prices moved, so the accounts
// that hold a changed asset are valued again from the earliest changed day
// on, without projecting the ledger. Nothing when that cannot be done
// safely; the caller then plans without revaluation.

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_result.h"
#include "portfolio/domain/projection/cached_projection.h"

namespace cindral::projection {

struct QuoteChange {
  std::vector<std::string> assets;  // in the plan's order
  kernel::KernelDate from;          // the earliest changed day (1970 when unknown)
  // Accounts the caller values itself afterwards (holdings-mode accounts):
  // left as cached here. When one of them holds a changed asset, a change
  // that no other account holds still gives an outcome (without accounts).
  std::unordered_set<std::string> valuedElsewhere;
  bool heldElsewhere = false;
  // Accounts with an activity naming a changed asset, when the given facts
  // do not hold every activity (they count as holders as if they did).
  std::unordered_set<std::string> namedBy;
  // The first day the given quotes cover, when they do not go back further:
  // an account whose valuation would start before it is no revaluation.
  std::optional<kernel::KernelDate> quotesFrom;
};

struct RevalueOutcome {
  kernel::SharedKernelResult result;
  std::vector<std::string> accounts;  // in the order of the cached states
  kernel::KernelDate from;
};

// The cached accounts a change reaches, in the cache's order with what
// they hold: those with a position of a changed asset, open or closed, or
// in `named`, less those valued elsewhere.
std::vector<const CachedProjection::PositionAssets::value_type*> accountsReachedBy(
    const CachedProjection& cache, const QuoteChange& change, const std::unordered_set<std::string_view>& named);

// Reads and decodes ahead what revalueQuoteChange reads of the cache's
// stored snapshots for the change, given the facts' activities (those it
// will be given): on another thread while the facts are patched, the cache
// read by nothing else but the decoding of its states.
void prefetchRevaluedSnapshots(const CachedProjection& cache, const QuoteChange& change,
                               const std::vector<kernel::CanonicalActivity>& activities);

// The result reads the cached snapshots of every account on first use.
// With `resultFacts` the given facts are only what the valuation reads (of
// the activities those of the valued days, their transfer groups and the
// splits; of the quotes and rates those of the valued days): the result's
// facts come from the loader on first read, and its compiled ledger and
// surfaces are built from those.
//
// When the cache's restOfSeries is set (its series still in the store), the
// result's series are read through it when first asked for, with the fresh
// valuations of the revalued accounts in place from `from` on; those fresh
// valuations (what a write of the result needs) go to `freshSeries`.
// `complete` sees the result's parts last, before the result is made.
//
// `owned`, when given, is the same cache held by the caller alone: once the
// revaluation is sure to give an outcome its states, disposals and series
// move into the result instead of being copied (the cache's series, states
// and disposals are not to be read afterwards). Without an outcome it is
// left as it was, but for its portfolio series once there is an outcome.
//
// `statesDecoded`, when given, waits for the cache's states being decoded
// beside the valuation: nothing reads them before it returns.
std::optional<RevalueOutcome> revalueQuoteChange(
    SharedCachedProjection cachePtr, const QuoteChange& change, kernel::CanonicalFacts facts,
    kernel::CompiledLedger ledger, kernel::ResolvedSurfaces surfaces, kernel::FactsLoader resultFacts = {},
    std::shared_ptr<const kernel::OrderedIdMap<kernel::ValuationSeries>>* freshSeries = nullptr,
    const std::function<void(kernel::KernelResult::Parts&)>& complete = {}, CachedProjection* owned = nullptr,
    const std::function<void()>& statesDecoded = {});

}  // namespace cindral::projection
