#include "features/portfolio/data/refresh/refresh.h"

namespace cindral::portfolio::projection_refresh {

namespace {

// The steps of a revaluation's worker job, each time taken from its start.
std::string revalueTimings(microseconds facts, microseconds surfaces, microseconds revalue, microseconds total) {
  return "facts=" + millisText(facts) + " ledger+surfaces=" + millisText(surfaces - facts) +
         " revalue=" + millisText(revalue - surfaces) + " augment=" + millisText(total - revalue);
}

}  // namespace

QCoro::Task<std::optional<DriverOutcome>> Refresh::executeRevalue(const Revalue& work) {
  // Holdings-mode accounts are valued from their snapshots by the
  // augmentation: the revaluation leaves them to it, and their rows are
  // rewritten from the same day.
  QuoteChange change{work.assets, work.since};
  std::vector<std::string> holdingsHolders;
  {
    const std::unordered_set<std::string_view> changed(plan.assets.begin(), plan.assets.end());
    for (const auto& a : base->accounts()) {
      if (a.isArchived || !isHoldingsTrackingMode(a.trackingMode)) continue;
      auto points = holdings->byAccount.find(a.id);
      if (points == holdings->byAccount.end()) continue;
      change.valuedElsewhere.insert(a.id);
      const bool holds = std::any_of(points->second.begin(), points->second.end(), [&](const HoldingsPoint& p) {
        return std::any_of(p.positions.begin(), p.positions.end(),
                           [&](const auto& position) { return changed.count(position.assetId) > 0; });
      });
      if (holds) holdingsHolders.push_back(a.id);
    }
    change.heldElsewhere = !holdingsHolders.empty();
  }
  // In parts the series stay in the store: the revaluation keeps only
  // the fresh days. Otherwise every series is read.
  if (ownedCache->seriesPending && patchInParts) {
    ownedCache->restOfSeries = repository.valuations().storedSeriesReader(*ownedCache, writeStamp);
    ownedCache->seriesPending = false;
    ownedCache->seriesReader = nullptr;
  } else if (ownedCache->seriesPending) {
    co_await repository.readDeferred(*ownedCache);
    ensureAlive();
  }
  Revalued revalued;
  if (patchInParts) {
    revalued = co_await revaluedInParts(change);
  } else {
    revalued = co_await revaluedWhole(change);
  }
  if (!revalued.timings.empty()) log("[投影] 重估 | " + revalued.timings);
  if (revalued.unchanged) co_return co_await servedUnchanged(revalued);
  if (!revalued.outcome) co_return std::nullopt;
  co_return co_await persistRevalued(std::move(revalued), change, holdingsHolders);
}

QCoro::Task<Refresh::Revalued> Refresh::revaluedInParts(QuoteChange& change) {
  Revalued revalued;
  // The stored facts in parts: the valuation reads every activity and,
  // of the quotes, the changed assets' (patched) and the other held
  // assets' from the day it starts; the result reads its whole facts
  // from the store when asked.
  std::shared_ptr<const CanonicalFacts> head = co_await cachedHead();
  co_await needPatchRows();
  ensureAlive();
  if (head) {
    // The accounts the change reaches (a position of a changed asset,
    // open or closed, or an activity naming it) and what they hold.
    for (const db::ActivityRecord& a : *markedAssetActivities) {
      if (a.assetId && std::find(change.assets.begin(), change.assets.end(), *a.assetId) != change.assets.end()) {
        change.namedBy.insert(a.accountId);
      }
    }
    std::vector<std::string> affected;
    std::vector<std::string> held;
    {
      const std::unordered_set<std::string_view> changed(change.assets.begin(), change.assets.end());
      const std::unordered_set<std::string_view> pairs(fxAssets.begin(), fxAssets.end());
      const std::unordered_set<std::string_view> named(change.namedBy.begin(), change.namedBy.end());
      std::set<std::string> assets;
      for (const auto* account : accountsReachedBy(*cache, change, named)) {
        affected.push_back(account->first);
        for (const std::string& asset : account->second) {
          if (!asset.empty() && !changed.count(asset) && !pairs.count(asset)) assets.insert(asset);
        }
      }
      held.assign(assets.begin(), assets.end());
    }
    // The valuation starts the day before the change (or on the as-of
    // day when that comes first); it reads the ledger, the quotes and
    // the rates from then.
    const KernelDate valuedFrom = std::min(change.from.plusDays(-1), asOf);
    change.quotesFrom = valuedFrom;
    LedgerReader::Activities window = std::make_shared<const std::vector<db::ActivityRecord>>();
    if (!affected.empty()) {
      std::vector<std::string> valuedAssets = held;
      valuedAssets.insert(valuedAssets.end(), change.assets.begin(), change.assets.end());
      window = co_await reader->activityWindow(affected, valuedAssets, valuedFrom);
      ensureAlive();
    }
    LedgerReader::Quotes recent = std::make_shared<const std::vector<db::QuoteRecord>>();
    if (!held.empty()) {
      recent = co_await reader->recentQuotesOfAssets(held, valuedFrom);
      ensureAlive();
    }
    LedgerReader::Quotes recentPairs = std::make_shared<const std::vector<db::QuoteRecord>>();
    if (!patchScope.fxRates && !fxAssets.empty()) {
      recentPairs = co_await reader->recentQuotesOfAssets(fxAssets, valuedFrom);
      ensureAlive();
    }
    auto job8 = [head, window, recent, recentPairs, cache = cache, change, patch = patcher(), augment = augmenter(),
                 deltaOf = deltaMaker(), &repository = repository, writeStamp = writeStamp, rows = base]() {
      Revalued r;
      const auto start = Clock::now();
      std::optional<CanonicalFacts> patched = patch(head);
      if (!patched) return r;
      r.delta = deltaOf(std::make_shared<const CanonicalFacts>(*patched));
      CanonicalFacts facts = std::move(*patched);
      {
        std::vector<KernelAccount> accounts;
        accounts.reserve(facts.accounts.size());
        for (const auto& [id, account] : facts.accounts) accounts.push_back(account);
        std::vector<KernelAsset> assets;
        assets.reserve(facts.assets.size());
        for (const auto& [id, asset] : facts.assets) assets.push_back(asset);
        // The window of the ledger, normalised as a full build does.
        facts.activities =
            normalizeKernelFacts(accounts, mapKernelActivities(*window), assets, {}, facts.policy, {}).activities;
        if (!r.delta->fxRates) {
          // The pairs' rates from the day the valuation starts, as a
          // full build reads them.
          facts.fxRates =
              normalizeKernelFacts({}, {}, assets, mapKernelFxRates(rows->assets(), *recentPairs), facts.policy, {})
                  .fxRates;
        }
        CanonicalFacts part = normalizeKernelFacts({}, {}, assets, {}, facts.policy, mapKernelQuotes(*recent));
        std::vector<QuoteStore::Block> blocks(facts.quotes.blocks());
        blocks.insert(blocks.end(), part.quotes.blocks().begin(), part.quotes.blocks().end());
        facts.quotes = QuoteStore::byAssetId(std::move(blocks));
      }
      const auto factsTime = since(start);
      CompiledLedger ledger = compileLedger(facts);
      ResolvedSurfaces surfaces = resolveSurfaces(facts.activities, facts.policy.asOf, facts.fxRates, facts.quotes);
      const auto surfacesTime = since(start);
      r.outcome = revalueQuoteChange(cache, change, std::move(facts), std::move(ledger), std::move(surfaces),
                                     repository.factsParts().factsLoader(*cache, *r.delta, writeStamp), &r.series);
      const auto revalueTime = since(start);
      if (r.outcome) r.result = augment(r.outcome->result);
      r.timings = revalueTimings(factsTime, surfacesTime, revalueTime, since(start));
      return r;
    };
    revalued = co_await offUiThread(std::move(job8));
    ensureAlive();
  }
  co_return revalued;
}

QCoro::Task<Refresh::Revalued> Refresh::revaluedWhole(const QuoteChange& change) {
  Revalued revalued;
  std::shared_ptr<const CanonicalFacts> cached = co_await cachedFacts();
  co_await needPatchRows();
  // The result the cached facts are the own facts of, with its ledger
  // compiled: a patch that leaves the activities, accounts and assets
  // as they are (the ledger reads nothing else) keeps that ledger.
  const SharedKernelResult ledgerOwner = ledgerOwnerOf(options.factsCache, cache->generation, cached);
  // Quotes alone changed: the holdings-mode accounts keep their cached
  // series where the change does not reach them.
  const bool quotesAlone = !patchScope.fxRates && std::all_of(markers.begin(), markers.end(), [](const auto& m) {
    return classifyScope(m.scope) == MarkerScopeKind::quote;
  });
  // A close saved again as it stood changes nothing: the result the cached
  // facts are the own facts of is served as it stands, as a hit of the same
  // store serves it (nothing valued, nothing written but the markers'
  // consumption). Holdings-mode accounts are valued as of now by each
  // result: theirs is made anew.
  const bool ownerMayServe = ledgerOwner && holdings->isEmpty() && quotesAlone && patchScope.accounts.empty() &&
                             (!options.prepareForReaders || ledgerOwner->hasSurfaces()) &&
                             cache->asOfKey == asOfKey;
  auto job8 = [cached, cache = cache, owned = ownedCache, change, patch = patcher(), complete = completer(),
               ledgerOwner, activitiesKept = patchScope.accounts.empty(), quotesAlone, ownerMayServe,
               changedAssets = std::vector<std::string>(patchScope.assets.begin(), patchScope.assets.end())]() {
    Revalued r;
    const auto start = Clock::now();
    // The states are decoded while the facts are patched and the
    // accounts valued (none of which reads them).
    std::future<void> states;
    if (owned->statesPending) states = std::async(std::launch::async, [&owned] { owned->decodeStates(); });
    // The owner's ledger is copied while the facts are patched: quotes
    // alone rarely change what it compiles from (the copy is dropped
    // when they do). (It is filled: reading it from here fills nothing.)
    std::future<CompiledLedger> ownersLedger;
    if (ledgerOwner && activitiesKept) {
      ownersLedger = std::async(std::launch::async, [&ledgerOwner] { return CompiledLedger(ledgerOwner->ledger()); });
    }
    // The stored snapshots the valuation reads, read meanwhile: kept
    // activities name the accounts the change reaches before the patch
    // (the read waited for the database after it, a sixth of the job:
    // bench_portfolio_data BM_OneChangedCloseOnTheScaledLedger).
    std::future<void> snapshotsRead;
    if (activitiesKept && cached) {
      snapshotsRead = std::async(std::launch::async,
                                 [&cache, &change, &cached] { prefetchRevaluedSnapshots(*cache, change, cached->activities); });
    }
    std::optional<CanonicalFacts> patched = patch(cached);
    const auto patchTime = since(start);
    if (!patched) return r;
    // (The patch keeps the cached quote list when no block changed.)
    if (ownerMayServe && patched->quotes.identity() == cached->quotes.identity() && *patched == *cached) {
      if (states.valid()) states.get();
      r.unchanged = true;
      r.result = ledgerOwner;
      r.timings = "unchanged patch=" + millisText(patchTime);
      return r;
    }
    const auto factsTime = since(start);
    const bool sameLedger = ownersLedger.valid() && sameLedgerInputs(*patched, *cached, activitiesKept);
    std::future<CompiledLedger> compiled = sameLedger ? std::move(ownersLedger) : compiledBeside(*patched);
    // The patch changed the scope's assets' quotes alone: the other
    // assets keep the owner's quote series.
    const QuoteSurface* earlierQuotes = ledgerOwner ? ledgerOwner->resolvedQuotes() : nullptr;
    // The rates as the owner's own facts had them: its FX surface's rates
    // are shared.
    const FxSurface* ownersFx = ledgerOwner ? ledgerOwner->resolvedFx() : nullptr;
    const FxSurface* earlierFx = ownersFx && patched->fxRates == cached->fxRates ? ownersFx : nullptr;
    ResolvedSurfaces surfaces =
        earlierQuotes ? resolveSurfacesPatched(*earlierQuotes, patched->activities, patched->policy.asOf,
                                               patched->fxRates, patched->quotes, earlierFx)
                      : resolveSurfaces(patched->activities, patched->policy.asOf, patched->fxRates, patched->quotes);
    CompiledLedger ledger = compiled.get();
    const auto surfacesTime = since(start);
    // The holdings-mode accounts are added to the parts before the
    // result is made (timed with the revaluation). The cache is this
    // run's own: what the result takes of it is moved, not copied.
    // (The revaluation leaves the holdings-mode accounts' cached
    // series in the parts as they were.)
    microseconds completeTime{0};
    auto completeReusing = [&](KernelResult::Parts& parts) {
      const auto completeStart = Clock::now();
      // (Two days of margin, as the facts patch keeps its cached quotes.
      // The revaluation's portfolio series sums its account series.)
      const HoldingsReuse reuse{&parts.accountSeries, changedAssets, change.from.plusDays(-2), true};
      complete(parts, {}, nullptr, nullptr, quotesAlone && !parts.seriesLoader ? &reuse : nullptr);
      completeTime = since(completeStart);
    };
    auto statesDecoded = [&states] {
      if (states.valid()) states.get();
    };
    if (snapshotsRead.valid()) snapshotsRead.get();
    r.outcome = revalueQuoteChange(cache, change, std::move(*patched), std::move(ledger), std::move(surfaces), {},
                                   nullptr, completeReusing, owned.get(), statesDecoded);
    // (Without an outcome the states are decoded all the same: a plan
    // without revaluation reads them.)
    statesDecoded();
    const auto revalueTime = since(start);
    if (r.outcome) r.result = r.outcome->result;
    r.timings = revalueTimings(factsTime, surfacesTime, revalueTime, since(start)) +
                " (patch=" + millisText(patchTime) + " complete=" + millisText(completeTime) + ")";
    return r;
  };
  revalued = co_await offUiThread(std::move(job8));
  ensureAlive();
  co_return revalued;
}

QCoro::Task<DriverOutcome> Refresh::servedUnchanged(const Revalued& revalued) {
  co_await repository.stateRows().consumeMarkers(markers);
  ensureAlive();
  outcome.result = revalued.result;
  co_await coordinator.remember(outcome.result);
  outcome.path = "revalue";
  outcome.timingLine = "[投影耗时] revalue | cacheLoad=" + cacheLoad + " unchanged=1 assets=" +
                       std::to_string(plan.assets.size()) + " total=" + millisText(since(total));
  log(outcome.timingLine);
  co_return DriverOutcome(outcome);
}

QCoro::Task<DriverOutcome> Refresh::persistRevalued(Revalued revalued, const QuoteChange& change,
                                                    const std::vector<std::string>& holdingsHolders) {
  SharedKernelResult result = revalued.result;
  std::optional<StartDayMap> starts = StartDayMap{};
  for (const std::string& id : revalued.outcome->accounts) (*starts)[id] = revalued.outcome->from;
  for (const std::string& id : holdingsHolders) (*starts)[id] = change.from;
  PersistOptions persistOptions;
  // The next load then takes the series this write leaves instead of reading
  // them (read back behind the published result, never in a wait).
  persistOptions.readSeriesBack = options.factsCache != nullptr && options.writeBehind != nullptr;
  persistOptions.persistLots = false;
  persistOptions.persistSnapshots = false;
  persistOptions.zoneId = zoneId;
  persistOptions.stamp = writeStamp;
  persistOptions.factsDelta = revalued.delta ? std::move(revalued.delta)
                                             : deltaOf(std::shared_ptr<const CanonicalFacts>(result, &result->facts()));
  persistOptions.writtenSeries = revalued.series;
  persistOptions.statesWritten = PersistOptions::StatesWritten::none;
  persistOptions.statesGeneration = cache->statesGeneration;
  persistOptions.consume = markers;
  // Shown while the write goes on (as a refold's).
  const bool behind = options.writeBehind != nullptr;
  if (behind) {
    handOverWrite(repository.persist(asOfKey, base->baseCurrency, starts, signature, coordinator.generation(), result,
                                     persistOptions),
                  nullptr, revalued.series != nullptr);
  } else {
    co_await repository.persist(asOfKey, base->baseCurrency, starts, signature, coordinator.generation(), result,
                                persistOptions);
  }
  storeFacts(result);
  co_await coordinator.remember(result);
  if (!behind) log("[投影] 写入 | " + writeSteps(repository));
  std::string days = "behind";
  if (revalued.series && !behind) {
    days = std::to_string(co_await repository.valuations().storedDayCount());
  } else if (!revalued.series) {
    days = std::to_string(result->portfolioSeries().valuations.size());
  }
  outcome.result = result;
  outcome.path = "revalue";
  // (States still undecoded are counted from their text.)
  const std::size_t accountCount =
      cache->statesPending ? cache->positionAssets().size() : result->accountStates().size();
  outcome.timingLine = "[投影耗时] revalue | cacheLoad=" + cacheLoad +
                       " write=" + (behind ? std::string("behind") : writeText(repository)) +
                       " accounts=" + std::to_string(accountCount) + " days=" + days +
                       " assets=" + std::to_string(plan.assets.size()) +
                       " from=" + plan.since.value_or(KernelDate()).dayKey() + " total=" + millisText(since(total));
  log(outcome.timingLine);
  // Tails missing from an older store are written once, of the
  // payloads read whole for want of them.
  if (!cache->snapshotTailsMissing.empty()) co_await repository.snapshots().mendSnapshotTails(*cache);
  co_return DriverOutcome(outcome);
}

}  // namespace cindral::portfolio::projection_refresh
