#include "features/portfolio/data/refresh/refresh.h"

namespace cindral::portfolio::projection_refresh {

namespace {

// Lets go of values on Qt's thread pool: freeing a run's own parts or the
// whole ledger's rows holds the UI thread longer than a slice. Only what
// the values were the last owners of is freed.
template <class... T>
void releaseOffUiThread(T... values) {
  (void)QtConcurrent::run([held = std::make_tuple(std::move(values)...)]() mutable {
    [[maybe_unused]] auto gone = std::move(held);
  });
}

// From the rows, mapped as a kernel request maps them (the quotes' days
// alone: their texts and closes are not copied).
AssetHistories historiesOf(const std::string& timezone, const std::vector<db::ActivityRecord>& activityRows,
                           const std::vector<db::AssetRecord>& assets, const std::vector<db::QuoteRecord>& quotes) {
  AssetHistories out;
  const BusinessDays days(timezone);
  {
    AssetHistory* last = nullptr;
    const std::string* lastId = nullptr;
    for (const db::QuoteRecord& q : quotes) {
      if (!lastId || *lastId != q.assetId) {
        last = &out[q.assetId];
        lastId = &q.assetId;
      }
      last->quoteDays.push_back(kernelQuoteDayOf(q.day).date());
    }
  }
  for (const KernelActivity& a : mapKernelActivities(activityRows)) {
    if (!a.assetId || a.assetId->empty()) continue;
    const std::string_view type =
        a.activityTypeOverride && !isBlankText(*a.activityTypeOverride) ? trimmedText(*a.activityTypeOverride) : a.type;
    if (equalsIgnoreAsciiCase(type, "split")) out[*a.assetId].splitDays.push_back(days.of(a));
  }
  // An FX asset's days are the observations of its pair, either way round.
  std::unordered_map<std::string, std::vector<KernelDate>> byPair;
  for (const KernelFxRate& r : mapKernelFxRates(assets, quotes)) {
    byPair[r.from + "/" + r.to].push_back(r.day.date());
    byPair[r.to + "/" + r.from].push_back(r.day.date());
  }
  for (const auto& a : assets) {
    if (a.instrumentType != "fx") continue;
    auto pair = portfolio::parseFxPairSymbol(a.symbol);
    if (!pair) continue;
    auto it = byPair.find(pair->first + "/" + pair->second);
    if (it != byPair.end()) out[a.id].quoteDays = it->second;
  }
  for (auto& [id, h] : out) {
    std::sort(h.quoteDays.begin(), h.quoteDays.end());
    h.quoteDays.erase(std::unique(h.quoteDays.begin(), h.quoteDays.end()), h.quoteDays.end());
    std::sort(h.splitDays.begin(), h.splitDays.end());
  }
  return out;
}

// The assets with a split dated after `cachedAsOf` and on or before `asOf`,
// by business day as the kernel counts it. A run counts only the splits up
// to its as-of day, and a split adjusts the closes of every day before it:
// a run whose as-of passes one changes earlier days of every holder, as a
// newly recorded split does.
std::vector<std::string> assetsSplitBetween(const std::string& timezone,
                                            const std::vector<db::ActivityRecord>& splitRows, KernelDate cachedAsOf,
                                            KernelDate asOf) {
  std::vector<std::string> out;
  const BusinessDays days(timezone);
  for (const KernelActivity& a : mapKernelActivities(splitRows)) {
    if (!a.assetId || a.assetId->empty()) continue;
    const std::string_view type =
        a.activityTypeOverride && !isBlankText(*a.activityTypeOverride) ? trimmedText(*a.activityTypeOverride) : a.type;
    if (!equalsIgnoreAsciiCase(type, "split")) continue;
    const KernelDate day = days.of(a);
    if (day <= cachedAsOf || asOf < day) continue;
    if (std::find(out.begin(), out.end(), *a.assetId) == out.end()) out.push_back(*a.assetId);
  }
  return out;
}

// The day from which the quote rows of the marked assets are enough, when
// only quotes changed and the cached facts hold every marked asset's quotes:
// the facts patch then keeps the cached observations before two days ahead
// of each asset's marked day and reads the rows from there on, and widening
// a marker's day over a split needs no quote day before the last one ahead
// of the marked days. Nothing when every row is needed (a pair's quotes,
// an asset row or a day from the beginning changed, or no cached facts).
std::optional<KernelDate> recentQuotesSuffice(const std::vector<ProjectionMarker>& markers,
                                              const std::vector<std::string>& markedAssets,
                                              const std::vector<db::AssetRecord>& assetRows,
                                              const CanonicalFacts* cached) {
  if (!cached || markedAssets.empty()) return std::nullopt;
  std::optional<KernelDate> earliest;
  for (const ProjectionMarker& m : markers) {
    const MarkerScopeKind kind = classifyScope(m.scope);
    if (kind == MarkerScopeKind::asset || kind == MarkerScopeKind::fx || kind == MarkerScopeKind::all) {
      return std::nullopt;
    }
    if (kind != MarkerScopeKind::quote) continue;
    if (m.dirtyFrom <= KernelDate::fromEpochDay(0)) return std::nullopt;
    if (!earliest || m.dirtyFrom < *earliest) earliest = m.dirtyFrom;
  }
  if (!earliest) return std::nullopt;
  std::unordered_set<std::string_view> rows;
  for (const db::AssetRecord& a : assetRows) rows.insert(a.id);
  for (const std::string& id : markedAssets) {
    if (!rows.count(id) || !cached->assets.contains(id)) return std::nullopt;
    if (!cached->quotes.find(id)) return std::nullopt;
  }
  // Before the business day of the earliest marker (a day earlier) and the
  // patch's margin of two days.
  return earliest->plusDays(-3);
}

// A ledger that does not read is no failure of the computation: nothing is
// recorded for it, wherever the read happens. The reader's failures carry
// the original error through the computation's protected scope.
struct LedgerReadFailure : std::runtime_error {
  LedgerReadFailure(const std::exception& e, std::exception_ptr original)
      : std::runtime_error(e.what()), error(std::move(original)) {}
  std::exception_ptr error;
};

class UnrecordedReader final : public LedgerReader {
 public:
  explicit UnrecordedReader(std::shared_ptr<LedgerReader> inner) : inner_(std::move(inner)) {}
  QCoro::Task<SharedLedgerInputs> basics() override { co_return co_await guarded(inner_->basics()); }
  QCoro::Task<SharedLedgerInputs> all() override { co_return co_await guarded(inner_->all()); }
  QCoro::Task<std::shared_ptr<compute::KernelRequest>> wholeRequest(KernelTime now) override {
    co_return co_await guarded(inner_->wholeRequest(now));
  }
  QCoro::Task<Activities> activitiesOfAccounts(Ids ids) override {
    co_return co_await guarded(inner_->activitiesOfAccounts(std::move(ids)));
  }
  QCoro::Task<Activities> activitiesOfAssets(Ids ids) override {
    co_return co_await guarded(inner_->activitiesOfAssets(std::move(ids)));
  }
  QCoro::Task<Activities> groupedActivities() override { co_return co_await guarded(inner_->groupedActivities()); }
  QCoro::Task<Activities> activityWindow(Ids ids, Ids assets, KernelDate from) override {
    co_return co_await guarded(inner_->activityWindow(std::move(ids), std::move(assets), from));
  }
  QCoro::Task<Quotes> quotesOfAssets(Ids ids) override {
    co_return co_await guarded(inner_->quotesOfAssets(std::move(ids)));
  }
  QCoro::Task<Quotes> recentQuotesOfAssets(Ids ids, KernelDate from) override {
    co_return co_await guarded(inner_->recentQuotesOfAssets(std::move(ids), from));
  }
  QCoro::Task<Activities> activitiesOfAccountFrom(std::string id, KernelDate from) override {
    co_return co_await guarded(inner_->activitiesOfAccountFrom(std::move(id), from));
  }
  QCoro::Task<Activities> firstActivitiesOfAccounts(Ids ids) override {
    co_return co_await guarded(inner_->firstActivitiesOfAccounts(std::move(ids)));
  }
  QCoro::Task<Activities> splitsOfAssets(Ids ids) override {
    co_return co_await guarded(inner_->splitsOfAssets(std::move(ids)));
  }
  QCoro::Task<Activities> holdingActivitiesOfAssets(Ids ids) override {
    co_return co_await guarded(inner_->holdingActivitiesOfAssets(std::move(ids)));
  }
  QCoro::Task<Activities> groupedActivitiesFrom(Ids ids, KernelDate from) override {
    co_return co_await guarded(inner_->groupedActivitiesFrom(std::move(ids), from));
  }

 private:
  template <class T>
  static QCoro::Task<T> guarded(QCoro::Task<T> task) {
    std::optional<T> value;
    try {
      value.emplace(co_await std::move(task));
    } catch (const LedgerReadFailure&) {
      throw;
    } catch (const std::exception& e) {
      throw LedgerReadFailure(e, std::current_exception());
    }
    co_return std::move(*value);
  }
  std::shared_ptr<LedgerReader> inner_;
};

}  // namespace

CachedProjectionState cachedStateOf(const CachedProjection& cache) {
  return CachedProjectionState{cache.codecVersion, cache.asOfKey, cache.zoneId, cache.hasAccountSnapshots()};
}

bool storedCacheHit(const CachedProjection& cache, const std::vector<ProjectionMarker>& markers,
                    const std::string& asOfKey, const std::string& zoneId) {
  // (A cache of a later codec is no hit before it is planned with the ledger.)
  return std::holds_alternative<CacheHit>(
             planRefresh(RefreshPlanInputs{cachedStateOf(cache), markers, asOfKey, zoneId, {}, {}, false}).work) &&
         cache.codecVersion == kProjectionCodecVersion && cache.hasStoredFacts();
}

microseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<microseconds>(Clock::now() - start);
}

std::future<CompiledLedger> compiledBeside(const CanonicalFacts& facts) {
  return std::async(std::launch::async, [&facts] { return compileLedger(facts); });
}

bool sameLedgerInputs(const CanonicalFacts& patched, const CanonicalFacts& cached, bool activitiesKept) {
  if (!activitiesKept || patched.activities.size() != cached.activities.size()) return false;
  if (!(patched.accounts == cached.accounts) || patched.assets.size() != cached.assets.size()) return false;
  std::unordered_set<std::string_view> changed;
  for (std::size_t i = 0; i < patched.assets.size(); ++i) {
    const auto& [id, asset] = patched.assets.at(i);
    const auto& [cachedId, cachedAsset] = cached.assets.at(i);
    if (id != cachedId) return false;
    if (!(asset == cachedAsset)) changed.insert(id);
  }
  if (changed.empty()) return true;
  return std::none_of(patched.activities.begin(), patched.activities.end(),
                      [&](const CanonicalActivity& a) { return a.assetId && changed.count(*a.assetId); });
}

SharedKernelResult ledgerOwnerOf(const FactsCache* factsCache, std::int64_t generation,
                                 const std::shared_ptr<const CanonicalFacts>& cached) {
  if (!factsCache || !cached) return nullptr;
  SharedKernelResult owner = factsCache->ownerOf(factsCacheKey(generation));
  return owner && owner->hasLedger() && &owner->facts() == cached.get() ? owner : nullptr;
}

void decodePendingStates(KernelResult::Parts& parts) {
  if (parts.accountStatesLoader) {
    parts.accountStates = parts.accountStatesLoader();
    parts.accountStatesLoader = nullptr;
  }
  if (parts.disposalsLoader) {
    parts.disposals = parts.disposalsLoader();
    parts.disposalsLoader = nullptr;
  }
}

std::string writeSteps(const ProjectionRepository& repository) {
  const auto& w = repository.lastWrite();
  if (!w) return "-";
  auto mb = [](std::size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + "MB"; };
  return "keyframes=" + millisText(w->keyframes) + "/" + mb(w->keyframeBytes) + " snapshots=" + millisText(w->snapshots) +
         "/" + mb(w->snapshotBytes) + " lots=" + millisText(w->lots) + " valuations=" + millisText(w->valuations) +
         " document=" + millisText(w->document) + "/" + mb(w->documentBytes) + " cacheRow=" + millisText(w->cacheRow) +
         " issues=" + millisText(w->issues) + " checks=" + millisText(w->checks) + " commit=" + millisText(w->commit);
}

QCoro::Task<std::optional<DriverOutcome>> Refresh::loadCache() {
  // Without a facts cache (a one-shot tool) the series stay in the store
  // until a path reads them: a refold reads those of its accounts. The
  // states are decoded off the database's thread, beside other work where
  // a path allows it.
  // When markers are pending the cache is read in the same job as they are
  // (bench_portfolio_data BM_OneEditOnTheScaledLedger: no turn of the UI
  // loop between them); when none are, nothing more is read (a warm start's
  // peak, bench_window BM_Window/200k/warm/offline).
  MarkedLoad marked = co_await repository.loadOwnedWhenMarked(
      {.readAll = true, .seriesLater = !options.factsCache, .statesLater = true});
  ensureAlive();
  markers = std::move(marked.markers);
  if (markers.empty()) {
    // A warm start's first hit takes what was read and made ahead of it.
    std::optional<StoredHitAhead> ahead;
    if (options.ahead && options.factsCache && options.ahead->database() == repository.database()) {
      ahead = co_await options.ahead->take(repository, options.alive);
      ensureAlive();
      if (ahead && !storedCacheHit(*ahead->owned, markers, asOfKey, zoneId)) ahead.reset();
    }
    std::shared_ptr<CachedProjection> owned;
    if (ahead) {
      owned = ahead->owned;
    } else {
      owned = co_await repository.loadOwned();
      ensureAlive();
    }
    if (owned && storedCacheHit(*owned, markers, asOfKey, zoneId)) {
      if (options.factsCache) {
        std::optional<DriverOutcome> served = co_await factsCacheHit(owned, std::move(ahead));
        if (served) co_return served;
      } else {
        const std::string cacheLoad = millisText(owned->loadDuration);
        DriverOutcome outcome;
        outcome.plan = fixedPlan(ProjectionWork::none, "no-markers");
        log("[投影影响] work=none reason=no-markers markers=0 accounts=0");
        const auto factsStart = Clock::now();
        outcome.result = hydrateCacheHit(owned);
        const auto factsTime = since(factsStart);
        if (!holdings->isEmpty()) {
          co_await inputs();
          outcome.result = augmenter()(outcome.result);
        }
        ensureAlive();
        co_await coordinator.remember(outcome.result);
        outcome.path = "cache-hit";
        outcome.timingLine = "[投影耗时] cache-hit | cacheLoad=" + cacheLoad + " facts=" + millisText(factsTime) +
                             " total=" + millisText(since(total));
        log(outcome.timingLine);
        co_return std::optional<DriverOutcome>(std::move(outcome));
      }
    }
    if (owned) {
      co_await repository.readDeferred(*owned);
      ensureAlive();
    }
    ownedCache = std::move(owned);
  } else {
    ownedCache = std::move(marked.cache);
  }
  cache = ownedCache;
  if (ownedCache) *ownedCache->writeStamp = writeStamp;
  co_return std::nullopt;
}

QCoro::Task<void> Refresh::loadLedgerBasics() {
  reader = options.reader;
  if (!reader) {
    reader = wholeLedgerReader([&]() -> QCoro::Task<SharedLedgerInputs> {
      co_await inputs();
      co_return rows;
    });
  }
  reader = std::make_shared<UnrecordedReader>(std::move(reader));
  if (rows) {
    base = rows;
  } else {
    base = co_await reader->basics();
    ensureAlive();
  }
  for (const auto& a : base->accounts()) accountIds.push_back(a.id);
  for (const auto& a : base->assets()) {
    if (a.instrumentType == "fx") fxAssets.push_back(a.id);
  }
  // An as-of day that passed a split since the cache was written: the split
  // asset is planned as changed from the beginning, as a newly recorded
  // split marks it. (Such a marker is in no row: version 0 consumes nothing.)
  if (cache && cache->asOfKey != asOfKey) {
    const std::optional<KernelDate> cachedAsOf = parseIsoDate(cache->asOfKey);
    if (cachedAsOf && *cachedAsOf < asOf && !base->assets().empty()) {
      std::vector<std::string> assetIds;
      for (const auto& a : base->assets()) assetIds.push_back(a.id);
      LedgerReader::Activities splitRows = co_await reader->splitsOfAssets(std::move(assetIds));
      ensureAlive();
      for (const std::string& id : assetsSplitBetween(base->timezone, *splitRows, *cachedAsOf, asOf)) {
        const std::string scope = "a:" + id;
        const bool marked = std::any_of(markers.begin(), markers.end(), [&](const ProjectionMarker& m) {
          return m.scope == scope && m.dirtyFrom == KernelDate::fromEpochDay(0);
        });
        if (!marked) markers.push_back(ProjectionMarker{scope, KernelDate::fromEpochDay(0), 0});
      }
    }
  }
  for (const ProjectionMarker& m : markers) {
    const MarkerScopeKind kind = classifyScope(m.scope);
    if (kind == MarkerScopeKind::account) markedAccounts.push_back(m.scope);
    if (kind == MarkerScopeKind::fx) fxMarked = true;
    if (kind != MarkerScopeKind::asset && kind != MarkerScopeKind::quote && kind != MarkerScopeKind::fx) continue;
    const std::string id(*scopeAssetId(m.scope));
    if (std::find(markedAssets.begin(), markedAssets.end(), id) == markedAssets.end()) markedAssets.push_back(id);
  }
  // Without a cached projection every plan is full and nothing reads them.
  markedAssetActivities = std::make_shared<const std::vector<db::ActivityRecord>>();
  if (!markedAssets.empty() && cache) {
    markedAssetActivities = co_await reader->holdingActivitiesOfAssets(markedAssets);
    ensureAlive();
  }
  log("[投影] 读取账本 | " + millisText(since(total)) + (cache && cache->seriesReadBack ? " series=kept" : ""));
  holders = std::make_shared<const HoldersByAsset>(
      holdersByAsset(*markedAssetActivities, markedAssets.empty() ? nullptr : cache.get(), *holdings));
  policy = mapKernelPolicy(now, base->baseCurrency, base->timezone);
  markerList = std::make_shared<const std::vector<ProjectionMarker>>(markers);
  patchInParts = !options.factsCache && cache && cache->factsInParts;
  patchScope = factsPatchScope(markers, *holders);
}

QCoro::Task<void> Refresh::needPatchRows() {
  if (patchRows) co_return;
  // The marked accounts and every holder of a changed asset row.
  std::vector<std::string> dirty = markedAccounts;
  std::set<std::string> holdersOfChangedRows;
  for (const ProjectionMarker& m : markers) {
    if (classifyScope(m.scope) != MarkerScopeKind::asset) continue;
    auto it = holders->find(std::string(*scopeAssetId(m.scope)));
    if (it == holders->end()) continue;
    for (const std::string& id : it->second) {
      holdersOfChangedRows.insert(id);
      if (std::find(dirty.begin(), dirty.end(), id) == dirty.end()) dirty.push_back(id);
    }
  }
  std::vector<std::string> quoted = markedAssets;
  if (fxMarked) quoted.insert(quoted.end(), fxAssets.begin(), fxAssets.end());
  auto read = std::make_shared<PatchRows>();
  read->activities = std::make_shared<const std::vector<db::ActivityRecord>>();
  read->quotes = std::make_shared<const std::vector<db::QuoteRecord>>();
  // An account that only its own marker names, from a day on, is read from
  // a few days before that day (its business days may lie a day or two
  // from the marker's): its activities before then are the cached ones.
  std::map<std::string, KernelDate> windowFrom;
  if (cache) {
    // (A marker from the beginning names no day.)
    std::map<std::string, KernelDate> markedFrom;
    for (const ProjectionMarker& m : markers) {
      if (classifyScope(m.scope) != MarkerScopeKind::account) continue;
      auto [it, fresh] = markedFrom.emplace(m.scope, m.dirtyFrom);
      if (!fresh && m.dirtyFrom < it->second) it->second = m.dirtyFrom;
    }
    // The holders of a changed asset row are read whole.
    for (const auto& [id, day] : markedFrom) {
      if (day.year() > 1970 && !holdersOfChangedRows.count(id)) windowFrom.emplace(id, day.plusDays(-3));
    }
  }
  auto windows = std::make_shared<ActivityWindows>();
  if (!windowFrom.empty() && !options.factsCache && cache->factsInParts) {
    // The patch starts from the head, which holds no activities: those
    // before the windows come from the stored parts.
    std::vector<std::string> ids;
    for (const auto& [id, _] : windowFrom) ids.push_back(id);
    auto stored = co_await repository.factsParts().storedActivitiesOf(*cache, std::move(ids));
    ensureAlive();
    if (stored) {
      for (auto& [id, list] : *stored) (*windows)[id] = ActivityWindow{windowFrom.at(id), std::move(list)};
    }
  } else {
    for (const auto& [id, from] : windowFrom) (*windows)[id] = ActivityWindow{from, std::nullopt};
  }
  std::vector<std::string> whole;
  for (const std::string& id : dirty) {
    if (!windows->count(id)) whole.push_back(id);
  }
  if (!whole.empty()) {
    read->activities = co_await reader->activitiesOfAccounts(whole);
    ensureAlive();
  }
  if (!windows->empty()) {
    auto rows = std::make_shared<std::vector<db::ActivityRecord>>(*read->activities);
    for (const auto& [id, window] : *windows) {
      LedgerReader::Activities part = co_await reader->activitiesOfAccountFrom(id, window.from);
      ensureAlive();
      rows->insert(rows->end(), part->begin(), part->end());
    }
    read->activities = std::move(rows);
    read->windows = std::move(windows);
  }
  if (markedQuotes) {
    read->quotes = markedQuotes;
  } else if (!quoted.empty()) {
    read->quotes = co_await reader->quotesOfAssets(quoted);
    ensureAlive();
  }
  patchRows = std::move(read);
}

QCoro::Task<void> Refresh::widenMarkers() {
  planned = toBusinessDays(markers);
  const bool hasQuoteMarkers = std::any_of(markers.begin(), markers.end(), [](const ProjectionMarker& m) {
    const auto kind = classifyScope(m.scope);
    return kind == MarkerScopeKind::quote || kind == MarkerScopeKind::fx;
  });
  // (Without a cached projection the plan is full whatever the days.)
  if (hasQuoteMarkers && cache) {
    // The histories of the marked assets: their quotes and splits, and after
    // a pair changed the observations of every currency pair. The facts
    // patch reads the same rows.
    std::vector<std::string> quoted = markedAssets;
    if (fxMarked) quoted.insert(quoted.end(), fxAssets.begin(), fxAssets.end());
    // (In parts, the head holds the marked assets' cached quotes.)
    std::shared_ptr<const CanonicalFacts> known;
    if (patchInParts) {
      known = co_await cachedHead();
    } else if (options.factsCache && cache) {
      known = options.factsCache->get(factsCacheKey(cache->generation));
    }
    const std::optional<KernelDate> recentFrom =
        recentQuotesSuffice(markers, markedAssets, base->assets(), known.get());
    LedgerReader::Quotes quotes = co_await quotesOfAssetsFrom(quoted, recentFrom);
    ensureAlive();
    markedQuotes = quotes;
    auto job4 = [rows = base, activities = markedAssetActivities, quotes, planned = planned,
                 timezone = policy.timezone]() {
      return widenMarkerDays(planned, historiesOf(timezone, *activities, rows->assets(), *quotes));
    };
    planned = co_await offUiThread(std::move(job4));
    ensureAlive();
  }
}

RefreshPlanInputs Refresh::planInputs() const {
  RefreshPlanInputs in;
  if (cache) in.cache = cachedStateOf(*cache);
  in.markers = planned;
  in.asOfKey = asOfKey;
  in.zoneId = zoneId;
  in.accountIds = accountIds;
  in.holders = *holders;
  in.descriptiveDrift = descriptiveDrift;
  return in;
}

QCoro::Task<RefreshPlan> Refresh::plannedWork() {
  RefreshPlanInputs in = planInputs();
  RefreshPlan p = planRefresh(in);
  if (std::holds_alternative<CacheHit>(p.work) && cache && !descriptiveDrift) {
    // Markers without work (or none at all on another path here): the
    // descriptive fields may still have moved.
    std::shared_ptr<const CanonicalFacts> cached = co_await factsToPatch();
    if (cached) {
      auto job5 = [rows = base, cached]() {
        return descriptiveFieldsDiffer(rows->accounts(), rows->assets(), *cached);
      };
      descriptiveDrift = co_await offUiThread(std::move(job5));
      ensureAlive();
    }
    if (descriptiveDrift) {
      in.descriptiveDrift = true;
      p = planRefresh(in);
    }
  }
  co_return p;
}

namespace {

// What the end of a write behind its result needs, the computation gone.
struct WriteBehind {
  std::function<void(const std::string&)> log;
  std::vector<ProjectionMarker> markers;
  std::int64_t generation = 0;
  Clock::time_point total;
  // Let go of off the UI thread once written (the write reads its keyframes).
  SharedKernelResult run;
  // The stored days are counted once written: a count queued before the
  // published result would wait for the whole write.
  bool countDays = false;
};

QCoro::Task<void> finishWriteBehind(ProjectionRepository& repository, ProjectionCoordinator& coordinator,
                                    QCoro::Task<void> write, WriteBehind behind) {
  auto log = [&behind](const std::string& line) {
    if (behind.log) behind.log(line);
  };
  std::exception_ptr failure;
  try {
    co_await write;
  } catch (...) {
    failure = std::current_exception();
  }
  write = QCoro::Task<void>{};
  releaseOffUiThread(std::move(behind.run));
  const std::string generation = std::to_string(behind.generation);
  if (!failure) {
    log("[投影] 写入 | " + writeSteps(repository));
    std::string days;
    if (behind.countDays) {
      try {
        days = " days=" + std::to_string(co_await repository.valuations().storedDayCount());
      } catch (...) {
        days = " days=?";
      }
    }
    log("[投影] 写入完成 | generation=" + generation + " write=" + writeText(repository) + days +
        " total=" + millisText(since(behind.total)));
    co_return;
  }
  // The numbers are on screen, the store still holds the previous
  // projection: its markers stay (the next computation repeats the work)
  // and the failure shows as a computation's would.
  const std::string text = errorText(failure);
  log("[投影] 写入失败 | generation=" + generation + " | " + text);
  try {
    co_await repository.stateRows().recordFailedMarkers(behind.markers);
    co_await repository.stateRows().saveFailure(behind.generation, text);
  } catch (...) {
    log("[投影] 写入失败未能记录 | " + errorText(std::current_exception()));
  }
  coordinator.reportWriteFailure(static_cast<int>(behind.generation), text);
}

}  // namespace

void Refresh::handOverWrite(QCoro::Task<void> write, SharedKernelResult keep, bool countDays) {
  options.writeBehind(finishWriteBehind(
      repository, coordinator, std::move(write),
      WriteBehind{options.log, markers, coordinator.generation(), total, std::move(keep), countDays}));
}

QCoro::Task<DriverOutcome> Refresh::persistRun(bool refold, microseconds execute, microseconds merge) {
  PersistOptions persistOptions;
  // The next load then takes the series this write leaves instead of reading
  // them (read back behind the published result, never in a wait).
  persistOptions.readSeriesBack = options.factsCache != nullptr && options.writeBehind != nullptr;
  // Shared with the run, not copied (nor freed) on the UI thread.
  persistOptions.keyframes = std::shared_ptr<const OrderedIdMap<Keyframes>>(run, &run->keyframes());
  persistOptions.zoneId = zoneId;
  persistOptions.stamp = writeStamp;
  persistOptions.snapshotPayloads = std::move(snapshotPayloads.payloads);
  persistOptions.snapshotTails = std::move(snapshotPayloads.tails);
  persistOptions.snapshotPayloadsAsStored = std::move(snapshotPayloads.asStored);
  persistOptions.snapshotPayloadsComplete = refold;
  step("merge");
  persistOptions.factsDelta = std::move(factsDelta);
  persistOptions.writtenSeries = std::move(writtenSeries);
  // (Holdings-mode accounts are valued afresh by each augmentation: every
  // state is written, those that stay the same left in their rows.)
  if (refold && holdings->isEmpty()) {
    persistOptions.statesWritten = PersistOptions::StatesWritten::writtenAccounts;
    persistOptions.statesGeneration = cachedStatesGeneration;
    persistOptions.mergedStates = mergedStates;
  } else if (refold) {
    persistOptions.statesGeneration = cachedStatesGeneration;
  }
  std::optional<StartDayMap> starts;
  if (refold) {
    starts = StartDayMap();
    for (const std::string& id : changedAccounts) starts->emplace(id, plan.startDates.at(id));
  }
  // The write consumes the markers in its transaction.
  persistOptions.consume = markers;
  // The result is shown while its write goes on (bench_window, a
  // never-computed ledger; bench_portfolio_data, one edit). A full run's
  // reads nothing of the store; a refold's reads the states of the accounts
  // it left alone, which the write keeps as they were.
  const bool behind = options.writeBehind != nullptr;
  if (behind) {
    QCoro::Task<void> write = repository.persist(asOfKey, base->baseCurrency, starts, signature,
                                                 coordinator.generation(), result, std::move(persistOptions));
    handOverWrite(std::move(write), run, seriesInStore);
  } else {
    co_await repository.persist(asOfKey, base->baseCurrency, starts, signature, coordinator.generation(), result,
                                std::move(persistOptions));
  }
  storeFacts(result);
  co_await coordinator.remember(result);
  step(behind ? "handover" : "write");
  if (!behind) log("[投影] 写入 | " + writeSteps(repository));
  log("[投影] 步骤 | " + steps);
  // The days of the "@scope" series: those of the stored rows, unless
  // the result's series are at hand.
  std::string days = "behind";
  if (seriesInStore && !behind) {
    days = std::to_string(co_await repository.valuations().storedDayCount());
  } else if (!seriesInStore) {
    days = std::to_string(result->portfolioSeries().valuations.size());
  }
  outcome.result = result;
  outcome.path = refold ? "incremental" : "full";
  outcome.timingLine = "[投影耗时] " + outcome.path + " | cacheLoad=" + cacheLoad + " execute=" + millisText(execute) +
                       " merge=" + millisText(merge) + " write=" + (behind ? std::string("behind") : writeText(repository)) +
                       " generation=" + std::to_string(coordinator.generation()) + " accounts=" +
                       std::to_string(mergedStates ? mergedStates->order.size() : result->accountStates().size()) +
                        " days=" + days + " issues=" + std::to_string(result->issues().size()) +
                       " total=" + millisText(since(total));
  log(outcome.timingLine);
  // The run (its states, series, compiled ledger and surfaces) and the
  // whole ledger's rows, read by no one now.
  releaseOffUiThread(std::move(run), std::move(rows), std::move(reader), std::move(options.reader),
                     std::move(loadInputs));
  co_return outcome;
}

QCoro::Task<std::variant<DriverOutcome, RefreshPlan>> Refresh::prepare() {
  using Prepared = std::variant<DriverOutcome, RefreshPlan>;
  if (std::optional<DriverOutcome> hit = co_await loadCache()) co_return Prepared(std::move(*hit));
  co_await loadLedgerBasics();
  co_await widenMarkers();
  RefreshPlan p = co_await plannedWork();
  log("[投影影响] work=" + std::string(enumName(p.planned.work)) + " reason=" + p.planned.reason +
      " markers=" + std::to_string(markers.size()) + " accounts=" + std::to_string(p.planned.accounts.size()));
  signature = markerSignature(markers);
  cacheLoad = cache ? millisText(cache->loadDuration) : std::string("0ms");
  outcome.plan = p.planned;
  plan = planOf(p.work);
  co_return Prepared(std::move(p));
}

QCoro::Task<DriverOutcome> Refresh::refresh() {
  std::variant<DriverOutcome, RefreshPlan> prepared = co_await prepare();
  if (auto* hit = std::get_if<DriverOutcome>(&prepared)) co_return std::move(*hit);
  RefreshPlan p = std::get<RefreshPlan>(std::move(prepared));

  if (std::holds_alternative<CacheHit>(p.work)) {
    co_await repository.stateRows().consumeMarkers(markers);
    ensureAlive();
    co_return co_await executeCacheHit();
  }
  if (std::holds_alternative<FactsOnly>(p.work)) co_return co_await executeFactsOnly();

  std::exception_ptr failure;
  try {
    if (const auto* revalue = std::get_if<Revalue>(&p.work)) {
      if (std::optional<DriverOutcome> revalued = co_await executeRevalue(*revalue)) co_return std::move(*revalued);
      // Revaluation is not possible: plan again without it.
      p = planWithoutRevaluation(planInputs());
      if (std::holds_alternative<CacheHit>(p.work)) {
        co_await repository.stateRows().consumeMarkers(markers);
        co_return co_await executeCacheHit();
      }
      plan = planOf(p.work);
    }
    if (const auto* incremental = std::get_if<Incremental>(&p.work))
      co_return co_await executeIncremental(*incremental);
    co_return co_await executeFull(std::get<Full>(p.work));
  } catch (const ProjectionAborted&) {
    throw;
  } catch (const LedgerReadFailure& unread) {
    std::rethrow_exception(unread.error);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A computation that is no longer current records nothing.
    if (options.alive && !options.alive()) std::rethrow_exception(failure);
    const std::string text = cindral::projection::errorText(failure);
    co_await repository.stateRows().recordFailedMarkers(markers);
    co_await repository.stateRows().saveFailure(coordinator.generation(), text);
    log("[投影] 失败 | generation=" + std::to_string(coordinator.generation()) + " | " + text);
    std::rethrow_exception(failure);
  }
  co_return DriverOutcome(outcome);
}

}  // namespace cindral::portfolio::projection_refresh
