#include "features/portfolio/data/refresh/refresh.h"

namespace cindral::portfolio::projection_refresh {

namespace {

// assembleStoredFacts with the quote parts read on a thread of their own
// beside the rest (the parts read independently of each other: the quotes
// are the head's and the parts', the activities the head's and the parts';
// the head is read once, with the activities).
std::optional<CanonicalFacts> assembleStoredFactsBeside(const StoredFactsTexts& texts, bool inParts) {
  if (!inParts || texts.quotes.empty() || texts.activities.empty()) return assembleStoredFacts(texts, inParts);
  auto quotes = std::async(std::launch::async, [&texts] {
    std::vector<std::pair<std::string_view, std::string_view>> parts;
    parts.reserve(texts.quotes.size());
    for (const auto& [asset, text] : texts.quotes) parts.emplace_back(asset, text);
    return assembleQuoteParts(std::move(parts));
  });
  std::vector<std::string_view> activities;
  activities.reserve(texts.activities.size());
  for (const auto& [account, text] : texts.activities) activities.push_back(text);
  std::optional<CanonicalFacts> facts = assembleFacts(texts.head, activities, {}, texts.fxRates);
  std::optional<QuoteStore> parts = quotes.get();
  if (!facts || !parts) return std::nullopt;
  projection::joinQuoteParts(facts->quotes, std::move(*parts));
  return facts;
}

}  // namespace

QCoro::Task<std::optional<DriverOutcome>> Refresh::factsCacheHit(std::shared_ptr<CachedProjection>& owned) {
  const std::string cacheLoad = millisText(owned->loadDuration);
  DriverOutcome outcome;
  outcome.plan = fixedPlan(ProjectionWork::none, "no-markers");
  // The hit needs the accounts, assets and settings alone: with a
  // reader, neither activities nor quotes are read.
  SharedLedgerInputs hitRows;
  if (options.reader) {
    hitRows = co_await options.reader->basics();
    ensureAlive();
    base = hitRows;
  } else {
    co_await inputs();
    hitRows = rows;
  }
  const std::string key = factsCacheKey(owned->generation);
  struct Hit {
    std::shared_ptr<const CanonicalFacts> facts;
    SharedKernelResult result;
    microseconds factsTime{0};
    microseconds completeTime{0};
    bool drifted = false;
    // The stored facts do not read (a damaged or missing part).
    bool unreadable = false;
  };
  const auto readStart = Clock::now();
  // Decoding, hydration and the holdings-mode accounts run on a worker.
  std::shared_ptr<const CanonicalFacts> known = options.factsCache->get(key);
  // The same stored projection again (as after a quote synchronisation
  // that changed nothing): the result these facts are the own facts of is
  // what this hit would make anew, so it is served as it stands. Made
  // again, it was a second copy of the facts and the ledger beside the
  // first, and a second of work (bench/window, 200k warm). Holdings-mode
  // accounts are added as of now, so those results are made anew.
  if (known && holdings->isEmpty()) {
    SharedKernelResult same = ledgerOwnerOf(options.factsCache, owned->generation, known);
    if (same && (!options.prepareForReaders || same->hasSurfaces()) &&
        !descriptiveFieldsDiffer(hitRows->accounts(), hitRows->assets(), *known)) {
      log("[投影影响] work=none reason=no-markers markers=0 accounts=0");
      outcome.result = std::move(same);
      co_await coordinator.remember(outcome.result);
      outcome.path = "cache-hit";
      outcome.timingLine = "[投影耗时] cache-hit | cacheLoad=" + cacheLoad + " facts=0ms reused=1 total=" +
                           millisText(since(total));
      log(outcome.timingLine);
      co_return std::optional<DriverOutcome>(std::move(outcome));
    }
  }
  // The stored facts (unless decoded facts are at hand) and the
  // snapshot rows are read now, while this cache is still the stored
  // one: the facts first, decoded on a worker while the rest is read.
  struct Decoded {
    std::optional<CanonicalFacts> facts;
    microseconds time{0};
  };
  std::optional<QCoro::Task<Decoded>> decoding;
  if (!known && owned->factsJson.empty() && owned->factsReader) {
    auto readTexts = [reader = owned->factsReader]() { return reader(); };
    std::optional<StoredFactsTexts> texts = co_await offUiThread(std::move(readTexts));
    ensureAlive();
    owned->factsReader = nullptr;
    if (texts) {
      // As readDeferred leaves it: the head's text at hand.
      owned->factsText = std::make_shared<const std::string>(texts->head);
      owned->factsJson = *owned->factsText;
      auto decode = [texts = std::make_shared<const StoredFactsTexts>(std::move(*texts)),
                     inParts = owned->factsInParts]() {
        const auto start = Clock::now();
        Decoded d;
        d.facts = assembleStoredFactsBeside(*texts, inParts);
        d.time = since(start);
        return d;
      };
      decoding.emplace(offUiThread(std::move(decode)));
    }
  }
  if (known) owned->factsReader = nullptr;
  // The states are decoded with the rest of the result, on the worker.
  co_await repository.readDeferred(*owned, {.decodeStates = false});
  ensureAlive();
  std::shared_ptr<Decoded> decoded;
  if (decoding) {
    decoded = std::make_shared<Decoded>(co_await std::move(*decoding));
    ensureAlive();
  }
  const auto readTime = since(readStart);
  // Facts at hand are those of a result whose ledger may be compiled already.
  const SharedKernelResult ledgerOwner = ledgerOwnerOf(options.factsCache, owned->generation, known);
  auto job1 = [owned, known, decoded, rows = hitRows, complete = completer(), ledgerOwner]() {
    Hit h;
    const auto start = Clock::now();
    // Decoded straight into the result, which the facts cache then
    // points into (a copy of the facts would be a second of them).
    std::optional<CanonicalFacts> facts = known     ? std::optional<CanonicalFacts>(*known)
                                          : decoded ? std::move(decoded->facts)
                                                    : owned->decodeFacts();
    if (!facts) {
      h.unreadable = true;
      return h;
    }
    h.factsTime = since(start) + (decoded ? decoded->time : microseconds(0));
    if (descriptiveFieldsDiffer(rows->accounts(), rows->assets(), *facts)) {
      owned->decodeStates();
      h.drifted = true;
      h.facts = known ? known : std::make_shared<const CanonicalFacts>(std::move(*facts));
      return h;
    }
    const auto completeStart = Clock::now();
    KernelResult::Parts parts = takeCachedParts(owned);
    parts.facts = std::move(*facts);
    // The states decoded while the ledger and the surfaces are made.
    // (The owner's ledger is filled: reading it from here fills nothing.)
    // Nothing changed since the cache was written: the holdings-mode
    // accounts keep its series where they cover the same days.
    const HoldingsReuse reuse{&parts.accountSeries, {}, KernelDate()};
    complete(
        parts, [&parts] { decodePendingStates(parts); }, ledgerOwner ? &ledgerOwner->ledger() : nullptr,
        ledgerOwner ? ledgerOwner->resolvedQuotes() : nullptr, parts.seriesLoader ? nullptr : &reuse);
    h.result = std::make_shared<const KernelResult>(std::move(parts));
    h.completeTime = since(completeStart);
    h.facts = known ? known : std::shared_ptr<const CanonicalFacts>(h.result, &h.result->facts());
    return h;
  };
  Hit hit = co_await offUiThread(std::move(job1));
  ensureAlive();
  if (hit.unreadable) {
    // Facts that do not read are no cache: the run is a full one,
    // which writes them anew.
    log("[投影] 缓存 | cached facts do not decode");
    owned.reset();
  } else if (!known) {
    options.factsCache->store(key, hit.facts, hit.result);
  }
  if (!hit.unreadable && !hit.drifted) {
    log("[投影影响] work=none reason=no-markers markers=0 accounts=0");
    log("[投影] 步骤 | read=" + millisText(readTime) + " facts=" + millisText(hit.factsTime) +
        " result=" + millisText(hit.completeTime));
    outcome.result = std::move(hit.result);
    co_await coordinator.remember(outcome.result);
    outcome.path = "cache-hit";
    outcome.timingLine = "[投影耗时] cache-hit | cacheLoad=" + cacheLoad + " facts=" + millisText(hit.factsTime) +
                         " total=" + millisText(since(total));
    log(outcome.timingLine);
    co_return std::optional<DriverOutcome>(std::move(outcome));
  }
  descriptiveDrift = hit.drifted;
  co_return std::nullopt;
}

// The cache hit of a plan without work: the cached projection with the
// cached facts (from the facts cache, the stored text or a build).
QCoro::Task<DriverOutcome> Refresh::executeCacheHit() {
  if (!cache) throw std::logic_error("cache hit without cached projection");
  co_await needStates();
  if (ownedCache->seriesPending) {
    co_await repository.readDeferred(*ownedCache);
    ensureAlive();
  }
  const auto factsStart = Clock::now();
  std::shared_ptr<const CanonicalFacts> facts = co_await cachedFacts();
  if (!facts) {
    co_await needFullRequest();
    facts = co_await coordinator.buildFacts(*fullRequest);
    ensureAlive();
    if (options.factsCache) options.factsCache->store(factsCacheKey(cache->generation), facts);
  }
  const auto factsTime = since(factsStart);
  outcome.result = co_await hydrated(facts);
  co_await coordinator.remember(outcome.result);
  outcome.path = "cache-hit";
  outcome.timingLine = "[投影耗时] cache-hit | cacheLoad=" + cacheLoad + " facts=" + millisText(factsTime) +
                       " total=" + millisText(since(total));
  log(outcome.timingLine);
  co_return outcome;
}

}  // namespace cindral::portfolio::projection_refresh
