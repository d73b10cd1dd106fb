#include "portfolio/domain/projection/quote_revaluation.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "features/portfolio/domain/valuation/value_portfolio.h"

namespace cindral::projection {

using namespace cindral::kernel;

std::vector<const CachedProjection::PositionAssets::value_type*> accountsReachedBy(
    const CachedProjection& cache, const QuoteChange& change, const std::unordered_set<std::string_view>& named) {
  const std::unordered_set<std::string_view> changed(change.assets.begin(), change.assets.end());
  std::vector<const CachedProjection::PositionAssets::value_type*> out;
  for (const auto& account : cache.positionAssets()) {
    const auto& [id, positions] = account;
    if (change.valuedElsewhere.count(id)) continue;
    bool reached = named.count(id) > 0;
    for (std::size_t i = 0; i < positions.size() && !reached; ++i) reached = changed.count(positions[i]) > 0;
    if (reached) out.push_back(&account);
  }
  return out;
}

namespace {

// The accounts the change reaches, in the cache's order: an account held a
// changed asset when its state has a position of it, open or closed, or
// when one of its activities names it (a cache written before closed
// positions were kept has only the open ones).
std::vector<std::string> affectedBy(const CachedProjection& cache, const QuoteChange& change,
                                    const std::vector<CanonicalActivity>& activities) {
  const std::unordered_set<std::string_view> changed(change.assets.begin(), change.assets.end());
  std::unordered_set<std::string_view> named(change.namedBy.begin(), change.namedBy.end());
  for (const CanonicalActivity& a : activities) {
    if (a.assetId && changed.count(*a.assetId)) named.insert(a.accountId);
  }
  std::vector<std::string> affected;
  for (const auto* account : accountsReachedBy(cache, change, named)) affected.push_back(account->first);
  return affected;
}

void prefetchSnapshotsOf(const CachedProjection& cache, const QuoteChange& change,
                         const std::vector<std::string>& affected) {
  // Of a change on recent days only the stored tails are read.
  cache.prefetchSnapshotTails(affected, change.from);
  cache.prefetchSnapshotPayloads(affected);
}

}  // namespace

void prefetchRevaluedSnapshots(const CachedProjection& cache, const QuoteChange& change,
                               const std::vector<CanonicalActivity>& activities) {
  const std::vector<std::string> affected = affectedBy(cache, change, activities);
  if (affected.empty()) return;
  prefetchSnapshotsOf(cache, change, affected);
  cache.prefetchSnapshotsFrom(affected, change.from);
}

std::optional<RevalueOutcome> revalueQuoteChange(SharedCachedProjection cachePtr, const QuoteChange& change,
                                                 CanonicalFacts facts, CompiledLedger ledger,
                                                 ResolvedSurfaces surfaces, FactsLoader resultFacts,
                                                 std::shared_ptr<const OrderedIdMap<ValuationSeries>>* freshSeries,
                                                 const std::function<void(KernelResult::Parts&)>& complete,
                                                 CachedProjection* owned, const std::function<void()>& statesDecoded) {
  const CachedProjection& cache = *cachePtr;
  // States still undecoded are read by the result when asked for (the
  // valuation reads none); series and issues must be at hand. States being
  // decoded (`statesDecoded` waits for them) are not read before that.
  const bool statesLater = static_cast<bool>(resultFacts) && !statesDecoded && cache.statesPending;
  if (owned && (owned != cachePtr.get() || statesLater || cache.restOfSeries)) owned = nullptr;
  if ((!statesDecoded && cache.statesPending && !statesLater) || cache.seriesPending || cache.issuesPending) {
    throw std::logic_error("revaluation over a cache whose states or series are not read");
  }
  std::vector<std::string> affected = affectedBy(cache, change, facts.activities);
  if (affected.empty() && !change.heldElsewhere) return std::nullopt;

  ProjectionBundle bundle;
  for (const auto& [id, account] : facts.accounts) bundle.accountSnapshots.put(id, {});
  prefetchSnapshotsOf(cache, change, affected);
  for (const std::string& id : affected) {
    // The last snapshot before the change and every one from it on; none
    // before it (or none at all) rules the revaluation out.
    std::vector<DailyAccountSnapshot> list = cache.snapshotsFrom(id, change.from);
    if (list.empty()) return std::nullopt;
    if (change.quotesFrom && list.front().date() < *change.quotesFrom) return std::nullopt;
    bundle.accountSnapshots.put(id, std::move(list));
  }
  bundle.issues = cache.issues;

  const ValueBundle valued = affected.empty() ? ValueBundle{} : valueAccountsOnTheirDays(facts, ledger, bundle, surfaces);

  // The rest of the result, whichever way its series were merged. The
  // bundle's copies are the cached ones and are not needed any more.
  // (The valuation reads no states: they are taken, moved from an owned
  // cache, once there is an outcome.)
  auto finish = [&](KernelResult::Parts parts) {
    if (statesLater) {
      parts.accountStatesLoader = [cachePtr] { return cachePtr->decodedAccountStates(); };
      parts.disposalsLoader = [cachePtr] { return cachePtr->decodedDisposals(); };
    } else {
      if (statesDecoded) statesDecoded();
      if (cache.statesPending) throw std::logic_error("revaluation over a cache whose states are not read");
      if (owned) {
        parts.accountStates = std::move(owned->accountStates);
        parts.disposals = std::move(owned->disposals);
      } else {
        parts.accountStates = cache.accountStates;
        parts.disposals = cache.disposals;
      }
    }
    parts.diagnostics = facts.diagnostics;
    parts.diagnostics.insert(parts.diagnostics.end(), ledger.diagnostics.begin(), ledger.diagnostics.end());
    parts.issues = std::move(bundle.issues);
    if (parts.accountStatesLoader) {
      parts.accountStatesLoader = [load = std::move(parts.accountStatesLoader),
                                   issues = std::make_shared<const std::vector<ActivityIssue>>(parts.issues)] {
        OrderedIdMap<AccountState> states = load();
        holdIssues(states, *issues);
        return states;
      };
    } else {
      holdIssues(parts.accountStates, parts.issues);
    }
    // (Summed from the account series.)
    parts.portfolioFlowsSummed = true;
    parts.accountSnapshotsLoader = [cachePtr] { return cachePtr->accountSnapshots(); };
    if (resultFacts) {
      parts.factsLoader = std::move(resultFacts);
    } else {
      parts.facts = std::move(facts);
      parts.ledger = std::move(ledger);
      parts.surfaces = std::move(surfaces);
    }
    if (complete) complete(parts);
    RevalueOutcome outcome;
    outcome.result = std::make_shared<const KernelResult>(std::move(parts));
    outcome.accounts = std::move(affected);
    outcome.from = change.from;
    return std::optional<RevalueOutcome>(std::move(outcome));
  };

  // The merged series of the affected accounts, then one copy of the
  // cached map with those in place and the accounts gone from the ledger
  // left out (the cached series are large: copied once, not twice).
  if (cache.restOfSeries) {
    // The cached series are still in the store: only the fresh days are
    // kept here, and the result's series are read when first asked for.
    auto freshOf = std::make_shared<OrderedIdMap<ValuationSeries>>();
    for (const std::string& id : affected) {
      const ValuationSeries* fresh = valued.accounts.find(id);
      if (!fresh || fresh->valuations.empty()) return std::nullopt;
      ValuationSeries s;
      s.scope = id;
      s.currency = fresh->currency;
      for (const DailyValuation& v : fresh->valuations) {
        if (!(v.date < change.from)) s.valuations.push_back(v);
      }
      if (s.valuations.empty()) return std::nullopt;
      freshOf->put(id, std::move(s));
    }
    std::shared_ptr<const OrderedIdMap<ValuationSeries>> shared = freshOf;
    if (freshSeries) *freshSeries = shared;
    std::set<std::string> ledgerAccounts;
    for (const auto& [id, account] : facts.accounts) ledgerAccounts.insert(id);
    KernelResult::Parts parts;
    parts.seriesLoader = [rest = cache.restOfSeries, shared, ledgerAccounts = std::move(ledgerAccounts),
                          from = change.from, base = facts.policy.baseCurrency] {
      OrderedIdMap<ValuationSeries> all = rest();
      for (const auto& [id, fresh] : *shared) {
        if (ValuationSeries* s = all.find(id)) {
          std::erase_if(s->valuations, [&](const DailyValuation& v) { return !(v.date < from); });
          s->valuations.insert(s->valuations.end(), fresh.valuations.begin(), fresh.valuations.end());
          s->currency = fresh.currency;
          s->diagnostics = ValueDiagnostics::none();
        } else {
          all.put(id, fresh);
        }
      }
      return ledgerSeriesOf(std::move(all), ledgerAccounts, base);
    };
    return finish(std::move(parts));
  }

  // Every affected account has fresh days from the change on, or there is
  // no outcome (checked before anything of an owned cache is taken).
  for (const std::string& id : affected) {
    const ValuationSeries* fresh = valued.accounts.find(id);
    if (!fresh || std::none_of(fresh->valuations.begin(), fresh->valuations.end(),
                               [&](const DailyValuation& v) { return !(v.date < change.from); })) {
      return std::nullopt;
    }
  }
  std::unordered_map<std::string_view, ValuationSeries> mergedOf;
  for (const std::string& id : affected) {
    const ValuationSeries* fresh = valued.accounts.find(id);
    ValuationSeries merged;
    merged.scope = id;
    merged.currency = fresh->currency;
    if (ValuationSeries* cached = owned ? owned->accountSeries.find(id) : nullptr) {
      // (Ascending dates: the days before the change, in their order.)
      merged.valuations = std::move(cached->valuations);
      std::erase_if(merged.valuations, [&](const DailyValuation& v) { return !(v.date < change.from); });
    } else if (const ValuationSeries* cached = cache.accountSeries.find(id)) {
      for (const DailyValuation& v : cached->valuations) {
        if (v.date < change.from) merged.valuations.push_back(v);
      }
    }
    for (const DailyValuation& v : fresh->valuations) {
      if (!(v.date < change.from)) merged.valuations.push_back(v);
    }
    mergedOf.insert_or_assign(id, std::move(merged));
  }
  OrderedIdMap<ValuationSeries> inLedger;
  // Every cached account stays: the cached sum holds the days before the change.
  bool everyCachedAccount = true;
  for (std::size_t i = 0; i < cache.accountSeries.size(); ++i) {
    const auto& [id, s] = cache.accountSeries.at(i);
    if (!facts.accounts.contains(id)) {
      everyCachedAccount = false;
      continue;
    }
    auto it = mergedOf.find(id);
    if (it == mergedOf.end()) {
      inLedger.put(id, owned ? std::move(owned->accountSeries.at(i).second) : s);
    } else {
      inLedger.put(id, std::move(it->second));
      mergedOf.erase(it);
    }
  }
  // Affected accounts without a cached series come after the cached ones.
  for (const std::string& id : affected) {
    auto it = mergedOf.find(id);
    if (it == mergedOf.end()) continue;
    if (facts.accounts.contains(id)) inLedger.put(id, std::move(it->second));
    mergedOf.erase(it);
  }

  KernelResult::Parts parts;
  if (everyCachedAccount) {
    parts.portfolioSeries = aggregateProjectionSeriesFrom(
        inLedger, facts.policy.baseCurrency, owned ? std::move(owned->portfolioSeries) : cache.portfolioSeries,
        change.from);
  } else {
    parts.portfolioSeries = aggregateProjectionSeries(inLedger, facts.policy.baseCurrency);
  }
  parts.accountSeries = std::move(inLedger);
  return finish(std::move(parts));
}

}  // namespace cindral::projection
