#include "features/portfolio/data/refresh/refresh.h"

namespace cindral::portfolio::projection_refresh {

QCoro::Task<DriverOutcome> Refresh::executeFactsOnly() {
  if (patchInParts) co_await needStates();
  std::shared_ptr<const CanonicalFacts> cached = co_await factsToPatch();
  struct Step {
    SharedKernelResult result;
    std::size_t assets = 0;
    std::size_t quotes = 0;
    std::optional<PersistOptions::FactsDelta> delta;
  };
  // The cache is not read after this step: its parts move into the result.
  // With `ledger`, the facts compile to it.
  // With `earlierQuotes`, the quote surface of the cached facts (the
  // patch shares their other assets' quote blocks).
  // With `sameRates` after asset rows alone changed, the holdings-mode
  // accounts that hold none of the assets keep their cached series.
  const bool assetRowsAlone = !markers.empty() && !patchScope.fxRates &&
                              std::all_of(markers.begin(), markers.end(), [](const ProjectionMarker& m) {
                                return classifyScope(m.scope) == MarkerScopeKind::asset;
                              });
  auto finishStep = [owned = ownedCache, complete = completer(), assetRowsAlone,
                     changedAssets = std::vector<std::string>(patchScope.assets.begin(), patchScope.assets.end())](
                        CanonicalFacts facts, const CompiledLedger* ledger = nullptr,
                        const QuoteSurface* earlierQuotes = nullptr, bool sameRates = false) {
    Step s;
    s.assets = facts.assets.size();
    s.quotes = facts.quotes.size();
    KernelResult::Parts parts = takeCachedParts(owned);
    parts.facts = std::move(facts);
    // (Every day of a holder is valued again: an asset row reaches them all.)
    const HoldingsReuse reuse{&parts.accountSeries, changedAssets,
                              KernelDate::fromEpochDay(std::numeric_limits<std::int32_t>::min())};
    complete(
        parts, [&parts] { decodePendingStates(parts); }, ledger, earlierQuotes,
        assetRowsAlone && sameRates ? &reuse : nullptr);
    s.result = std::make_shared<const KernelResult>(std::move(parts));
    return s;
  };
  co_await needPatchRows();
  const SharedKernelResult ledgerOwner = ledgerOwnerOf(options.factsCache, cache->generation, cached);
  auto job6 = [cached, patch = patcher(), finishStep, inParts = patchInParts, deltaOf = deltaMaker(),
               &repository = repository, cache = cache, augment = augmenter(), writeStamp = writeStamp, ledgerOwner,
               activitiesKept = patchScope.accounts.empty()]() {
    std::optional<CanonicalFacts> patched = patch(cached);
    if (!patched) return Step{};
    if (!inParts) {
      // (The owner's ledger is filled: reading it from here fills nothing.)
      const CompiledLedger* same =
          ledgerOwner && sameLedgerInputs(*patched, *cached, activitiesKept) ? &ledgerOwner->ledger() : nullptr;
      const bool sameRates = patched->fxRates == cached->fxRates;
      Step s = finishStep(std::move(*patched), same, ledgerOwner ? ledgerOwner->resolvedQuotes() : nullptr, sameRates);
      s.delta = deltaOf(std::shared_ptr<const CanonicalFacts>(s.result, &s.result->facts()));
      return s;
    }
    Step s;
    s.assets = patched->assets.size();
    s.quotes = patched->quotes.size();  // the changed assets'; the stored others' are added below
    s.delta = deltaOf(std::make_shared<const CanonicalFacts>(std::move(*patched)));
    s.result = augment(hydrateCachedProjection(cache, repository.factsParts().factsLoader(*cache, *s.delta, writeStamp)));
    return s;
  };
  Step step = co_await offUiThread(std::move(job6));
  ensureAlive();
  if (step.result && patchInParts && step.delta) {
    step.quotes += co_await repository.factsParts().storedQuoteCount(*cache, step.delta->assets);
    ensureAlive();
  }
  if (!step.result) {
    co_await needFullRequest();
    compute::SharedFacts built = co_await coordinator.buildFacts(*fullRequest);
    ensureAlive();
    auto job7 = [built, finishStep]() { return finishStep(*built); };
    step = co_await offUiThread(std::move(job7));
    ensureAlive();
  }
  outcome.result = step.result;
  PersistOptions persistOptions;
  persistOptions.persistLots = false;
  persistOptions.persistSnapshots = false;
  persistOptions.zoneId = zoneId;
  persistOptions.stamp = writeStamp;
  persistOptions.factsDelta = std::move(step.delta);
  persistOptions.statesWritten = PersistOptions::StatesWritten::none;
  persistOptions.statesGeneration = cache->statesGeneration;
  const std::optional<StartDayMap> nothingWritten = StartDayMap{};
  persistOptions.consume = markers;
  co_await repository.persist(asOfKey, base->baseCurrency, nothingWritten, signature, coordinator.generation(),
                              outcome.result, persistOptions);
  storeFacts(outcome.result);
  co_await coordinator.remember(outcome.result);
  outcome.path = "facts-only";
  outcome.timingLine = "[投影耗时] facts-only | cacheLoad=" + cacheLoad + " assets=" + std::to_string(step.assets) +
                       " quotes=" + std::to_string(step.quotes) + " total=" + millisText(since(total));
  log(outcome.timingLine);
  co_return DriverOutcome(outcome);
}

}  // namespace cindral::portfolio::projection_refresh
