#include "portfolio/domain/projection/quote_revaluation.h"

#include <algorithm>
#include <unordered_set>

#include "features/portfolio/domain/valuation/value_portfolio.h"

namespace cindral::projection {

using namespace cindral::kernel;

std::optional<RevalueOutcome> revalueQuoteChange(SharedCachedProjection cachePtr, const QuoteChange& change,
                                                 CanonicalFacts facts, CompiledLedger ledger,
                                                 ResolvedSurfaces surfaces) {
  const CachedProjection& cache = *cachePtr;
  const std::unordered_set<std::string_view> changed(change.assets.begin(), change.assets.end());
  std::vector<std::string> affected;
  for (const auto& [id, state] : cache.accountStates) {
    for (std::size_t i = 0; i < state.positionCount(); ++i) {
      if (changed.count(state.positionAt(i).assetId)) {
        affected.push_back(id);
        break;
      }
    }
  }
  if (affected.empty()) return std::nullopt;

  ProjectionBundle bundle;
  bundle.accountStates = cache.accountStates;
  for (const auto& [id, account] : facts.accounts) bundle.accountSnapshots.put(id, {});
  for (const std::string& id : affected) {
    std::vector<DailyAccountSnapshot> snapshots = cache.snapshotsOf(id);
    if (snapshots.empty()) return std::nullopt;
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const DailyAccountSnapshot& a, const DailyAccountSnapshot& b) { return a.date() < b.date(); });
    auto firstFrom = std::find_if(snapshots.begin(), snapshots.end(),
                                  [&](const DailyAccountSnapshot& s) { return !(s.date() < change.from); });
    if (firstFrom == snapshots.begin()) return std::nullopt;
    std::vector<DailyAccountSnapshot> list(std::prev(firstFrom), snapshots.end());
    bundle.accountSnapshots.put(id, std::move(list));
  }
  bundle.disposals = cache.disposals;
  bundle.issues = cache.issues;

  const ValueBundle valued = valuePortfolio(facts, ledger, bundle, surfaces);

  OrderedIdMap<ValuationSeries> series = cache.accountSeries;
  for (const std::string& id : affected) {
    const ValuationSeries* fresh = valued.accounts.find(id);
    if (!fresh || fresh->valuations.empty()) return std::nullopt;
    ValuationSeries merged;
    merged.scope = id;
    merged.currency = fresh->currency;
    if (const ValuationSeries* cached = cache.accountSeries.find(id)) {
      for (const DailyValuation& v : cached->valuations) {
        if (v.date < change.from) merged.valuations.push_back(v);
      }
    }
    const std::size_t kept = merged.valuations.size();
    for (const DailyValuation& v : fresh->valuations) {
      if (!(v.date < change.from)) merged.valuations.push_back(v);
    }
    if (merged.valuations.size() == kept) return std::nullopt;
    series.put(id, std::move(merged));
  }
  OrderedIdMap<ValuationSeries> inLedger;
  for (const auto& [id, s] : series) {
    if (facts.accounts.contains(id)) inLedger.put(id, s);
  }

  KernelResult::Parts parts;
  parts.portfolioSeries = aggregateProjectionSeries(inLedger, facts.policy.baseCurrency);
  parts.accountSeries = std::move(inLedger);
  parts.accountStates = cache.accountStates;
  parts.diagnostics = facts.diagnostics;
  parts.diagnostics.insert(parts.diagnostics.end(), ledger.diagnostics.begin(), ledger.diagnostics.end());
  parts.disposals = cache.disposals;
  parts.issues = cache.issues;
  parts.accountSnapshotsLoader = [cachePtr] { return cachePtr->accountSnapshots(); };
  parts.facts = std::move(facts);
  parts.ledger = std::move(ledger);
  parts.surfaces = std::move(surfaces);
  RevalueOutcome outcome;
  outcome.result = std::make_shared<const KernelResult>(std::move(parts));
  outcome.accounts = std::move(affected);
  outcome.from = change.from;
  return outcome;
}

}  // namespace cindral::projection
