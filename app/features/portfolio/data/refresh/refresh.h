#pragma once
// The refresh of the persisted projection, internal to the portfolio data
// layer: Refresh loads what the plan reads, asks planRefresh for the work
// and hands it to the executor of its kind. The loading and the dispatch
// are in refresh.cpp, each executor in a file of its own (cache_hit.cpp,
// facts_only.cpp, revalue.cpp, incremental.cpp, full.cpp).

#include "features/portfolio/data/projection_driver.h"

#include <QDate>
#include <QFuture>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "core/database/app_database.h"
#include "core/database/database_session.h"
#include "core/domain/text_rules.h"
#include "core/money/currency.h"
#include "features/portfolio/data/cache_hit_ahead.h"
#include "features/portfolio/data/facts_patch_service.h"
#include "features/portfolio/data/holdings_parts.h"
#include "features/portfolio/data/kernel_input_mapper.h"
#include "features/portfolio/data/ledger_row_filters.h"
#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/fresh_memory.h"
#include "features/portfolio/domain/kernel/normalize.h"
#include "features/portfolio/domain/kernel/surfaces.h"
#include "platform/compute/projection_coordinator.h"
#include "portfolio/data/projection_repository.h"
#include "portfolio/domain/projection/cached_parts.h"
#include "portfolio/domain/projection/cached_projection.h"
#include "portfolio/domain/projection/codec_support.h"
#include "portfolio/domain/projection/facts_codec.h"
#include "portfolio/domain/projection/snapshot_payload.h"
#include "portfolio/domain/projection/projection_codec.h"
#include "portfolio/domain/projection/quote_revaluation.h"
#include "portfolio/domain/projection/refresh_plan.h"

namespace cindral::portfolio::projection_refresh {

using namespace cindral::kernel;
using namespace cindral::projection;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using rowfilters::filtered;
using rowfilters::namesSplit;

microseconds since(Clock::time_point start);

// Pure work on Qt's thread pool while the UI loop turns (so no step of a
// computation holds the UI thread for long). The work owns or shares
// everything it reads; its exception reaches the awaiting caller. The
// value crosses boxed, never copied.
template <class R>
struct OffUiOutcome {
  std::shared_ptr<R> value;
  std::exception_ptr error;
};
// The same work started now and awaited later (takeOffUiThread); a future
// let go of lets its work end on its own.
template <class F>
QFuture<OffUiOutcome<std::invoke_result_t<F&>>> startOffUiThread(F work) {
  using R = std::invoke_result_t<F&>;
  return QtConcurrent::run([work = std::move(work)]() mutable {
    OffUiOutcome<R> out;
    try {
      out.value = std::make_shared<R>(work());
    } catch (...) {
      out.error = std::current_exception();
    }
    return out;
  });
}
template <class R>
QCoro::Task<R> takeOffUiThread(QFuture<OffUiOutcome<R>> future) {
  OffUiOutcome<R> outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return std::move(*outcome.value);
}
template <class F>
QCoro::Task<std::invoke_result_t<F&>> offUiThread(F work) {
  using R = std::invoke_result_t<F&>;
  QFuture<OffUiOutcome<R>> future = startOffUiThread(std::move(work));
  R value = co_await takeOffUiThread(std::move(future));
  co_return value;
}

// The facts compiled on a thread of its own while the caller goes on (the
// facts must stay as they are until the value is taken; an unfinished
// compile is waited for when the future goes).
std::future<CompiledLedger> compiledBeside(const CanonicalFacts& facts);

// Whether `patched` compiles to the ledger of `cached`, whose activities it
// kept (`activitiesKept`): the ledger reads the activities, the accounts and,
// of the assets, their order and those the activities name.
bool sameLedgerInputs(const CanonicalFacts& patched, const CanonicalFacts& cached, bool activitiesKept);

// The result the cached facts are the own facts of, with its ledger
// compiled (null when there is none): a patch with the same ledger inputs
// copies that ledger instead of compiling one.
SharedKernelResult ledgerOwnerOf(const FactsCache* factsCache, std::int64_t generation,
                                 const std::shared_ptr<const CanonicalFacts>& cached);

// The states and disposals a cache's parts still read from its text,
// decoded into the parts (a published result decodes nothing on the UI
// thread).
void decodePendingStates(KernelResult::Parts& parts);

// The business day of an activity, as normalization takes it.
class BusinessDays {
 public:
  explicit BusinessDays(const std::string& timezone) : zone_(locationFor(timezone)) {}
  KernelDate of(const KernelActivity& a) const {
    if (a.timestamp.hasZeroTimeOfDay()) return a.activityDate.date();
    return zone_.dateOf(a.timestamp.instantMicros());
  }

 private:
  ZoneClock zone_;
};

std::string writeSteps(const ProjectionRepository& repository);

CachedProjectionState cachedStateOf(const CachedProjection& cache);

// Whether a cache of this state, with these markers, is a hit of the day
// and zone given, whose facts are stored in its rows.
bool storedCacheHit(const CachedProjection& cache, const std::vector<ProjectionMarker>& markers,
                    const std::string& asOfKey, const std::string& zoneId);

// One refresh: what it has loaded, the plan, and one executor per kind of
// work. The members are what the steps share; each step is a member.
class Refresh {
 public:
  Refresh(ProjectionRepository& repository, ProjectionCoordinator& coordinator,
          std::function<QCoro::Task<SharedLedgerInputs>()> loadInputs, DriverOptions options)
      : repository(repository),
        coordinator(coordinator),
        loadInputs(std::move(loadInputs)),
        options(std::move(options)) {
    total = Clock::now();
    holdings = this->options.holdings ? this->options.holdings : HoldingsData::empty();
    asOf = this->options.asOf ? *this->options.asOf : KernelDate::fromQDate(QDate::currentDate());
    asOfKey = asOf.dayKey();
    now = KernelTime::localWall(asOf);
    writeStamp = newFactsStamp();
    zoneId = this->options.zoneId.empty() ? QTimeZone::systemTimeZoneId().toStdString() : this->options.zoneId;
  }

  // Loads, plans, dispatches and logs.
  QCoro::Task<DriverOutcome> refresh();

  // The halves of refresh(), so that one executor can run on its own.
  // Loads and plans: the plan, or the outcome of a cache hit the load
  // served at once (no markers).
  QCoro::Task<std::variant<DriverOutcome, RefreshPlan>> prepare();
  // One executor per kind of work, each in a file of its own. A cache hit
  // with markers runs once they are consumed.
  QCoro::Task<DriverOutcome> executeCacheHit();
  QCoro::Task<DriverOutcome> executeFactsOnly();
  // The outcome of the revaluation; none when it is not possible.
  QCoro::Task<std::optional<DriverOutcome>> executeRevalue(const Revalue& work);
  QCoro::Task<DriverOutcome> executeIncremental(const Incremental& work);
  QCoro::Task<DriverOutcome> executeFull(const Full& work);

 private:
  void log(const std::string& line) {
    if (options.log) options.log(line);
  }
  void ensureAlive() {
    if (options.alive && !options.alive()) throw ProjectionAborted{};
  }

  // ----------------------------------------------------------- loading
  QCoro::Task<const LedgerInputs*> inputs() {
    if (!rows) {
      rows = co_await loadInputs();
      ensureAlive();
    }
    co_return rows.get();
  }
  // The holdings-mode accounts added to a result; a copy of what it reads,
  // so that it runs on a worker (call once the inputs are in). Its compiled
  // ledger and surfaces are filled there too: a result from the store or
  // from the augmentation has neither, and the UI thread's readers (the
  // dashboard's performance queries) would otherwise build them on first read.
  auto augmenter() {
    // With `earlierQuotes`, the quote surface of earlier facts: the series
    // of the blocks the result's facts share with them are kept; with
    // `earlierFx` too, the FX surface of earlier facts of the same rates.
    return [rows = base ? base : rows, holdings = holdings, now = now, prepare = options.prepareForReaders](
               SharedKernelResult result, const QuoteSurface* earlierQuotes = nullptr,
               const FxSurface* earlierFx = nullptr) -> SharedKernelResult {
      // Handed over: no other thread reads the result until this returns,
      // and the caller takes back what comes out.
      if (result) result->bindToCurrentThread();
      if (!holdings->isEmpty()) {
        result = HoldingsService::augment(rows->accounts(), now, rows->assets(), rows->baseCurrency, *holdings,
                                          std::move(result), rows->timezone);
      }
      if (result && prepare) {
        result->ledger();
        if (earlierQuotes) {
          result->surfacesAfter(*earlierQuotes, earlierFx);
        } else {
          result->surfaces();
        }
        // (A portfolio series summed from stored rows takes its flows now.)
        (void)result->portfolioSeries();
      }
      return result;
    };
  }
  // The same on the parts of a result not made yet: the accounts are added
  // in place and the compiled ledger and surfaces filled once (augmenting a
  // made result copies its parts, and its surfaces are resolved for the
  // augmentation and again for the new result). Only for parts whose facts
  // are given.
  auto completer() {
    // `alongside` runs on the calling thread while the ledger and the
    // surfaces are made (it must leave the facts alone).
    // With `sameLedger`, the ledger the facts compile to, copied instead.
    // With `earlierQuotes`, the quote surface of earlier facts: the series
    // of the blocks these facts share with them are kept.
    return [rows = base ? base : rows, holdings = holdings, now = now, prepare = options.prepareForReaders](
               KernelResult::Parts& parts, const std::function<void()>& alongside = {},
               const CompiledLedger* sameLedger = nullptr, const QuoteSurface* earlierQuotes = nullptr,
               const HoldingsReuse* reuse = nullptr) {
      // The ledger and the surfaces read the facts alone (which the
      // augmentation only reads): each is made on a thread of its own.
      std::future<CompiledLedger> ledger;
      std::future<ResolvedSurfaces> surfaces;
      if (prepare && !parts.factsLoader) {
        const CanonicalFacts& f = parts.facts;
        if (!parts.ledger) {
          ledger = sameLedger ? std::async(std::launch::async, [sameLedger] { return CompiledLedger(*sameLedger); })
                              : compiledBeside(f);
        }
        if (!parts.surfaces) {
          surfaces = std::async(std::launch::async, [&f, earlierQuotes] {
            return earlierQuotes
                       ? resolveSurfacesPatched(*earlierQuotes, f.activities, f.policy.asOf, f.fxRates, f.quotes)
                       : resolveSurfaces(f.activities, f.policy.asOf, f.fxRates, f.quotes);
          });
        }
      }
      if (alongside) alongside();
      if (surfaces.valid()) parts.surfaces.emplace(surfaces.get());
      if (!holdings->isEmpty()) {
        augmentHoldingsParts(rows->accounts(), now, rows->assets(), rows->baseCurrency, *holdings, parts,
                             rows->timezone, reuse);
      }
      if (ledger.valid()) parts.ledger.emplace(ledger.get());
    };
  }
  // The facts of the latest write are the facts cache's: kept without a copy.
  void storeFacts(const SharedKernelResult& result) {
    if (!options.factsCache) return;
    options.factsCache->store(factsCacheKey(coordinator.generation()),
                              std::shared_ptr<const CanonicalFacts>(result, &result->facts()), result);
  }

  // A cache hit is decided from the stored markers and the cached
  // document's own day, zone and codec, before anything of the ledger is
  // read; without a facts cache its facts are read from their row and
  // decoded only when a reader asks for them. The outcome of such a hit,
  // or none when the refresh goes on with the cache loaded (or without one).
  QCoro::Task<std::optional<DriverOutcome>> loadCache();
  // The cache hit of the cache a facts cache serves; none when the facts
  // drifted or do not read (`owned` is then reset).
  // With what was made ahead of it, `owned` is the cache read then.
  QCoro::Task<std::optional<DriverOutcome>> factsCacheHit(std::shared_ptr<CachedProjection>& owned,
                                                          std::optional<StoredHitAhead> ahead = std::nullopt);

  // States left undecoded by the load (a one-shot tool's), decoded on a
  // worker when a path needs them whole.
  QCoro::Task<void> needStates() {
    if (!ownedCache || !ownedCache->statesPending) co_return;
    auto job = [owned = ownedCache]() {
      owned->decodeStates();
      return true;
    };
    co_await offUiThread(std::move(job));
    ensureAlive();
  }
  QCoro::Task<void> needFullRequest() {
    if (fullRequest) co_return;
    if (!rows) {
      fullRequest = co_await reader->wholeRequest(now);
      ensureAlive();
      if (fullRequest) co_return;
      rows = co_await reader->all();
      ensureAlive();
    }
    auto job2 = [rows = rows, now = now]() {
      return std::make_shared<compute::KernelRequest>(
          portfolio::buildKernelRequest(rows->accounts(), rows->activities(), now, rows->assets(), rows->baseCurrency,
                                        rows->quotes(), rows->timezone));
    };
    fullRequest = co_await offUiThread(std::move(job2));
    ensureAlive();
  }
  // The accounts, assets and settings, the markers' assets and accounts,
  // who holds the marked assets, and the policy.
  QCoro::Task<void> loadLedgerBasics();
  QCoro::Task<void> needPatchRows();
  QCoro::Task<std::shared_ptr<const CanonicalFacts>> cachedFacts() {
    if (!cache) co_return std::shared_ptr<const CanonicalFacts>();
    const std::string key = factsCacheKey(cache->generation);
    if (options.factsCache) {
      if (auto known = options.factsCache->get(key)) co_return known;
    }
    auto job3 = [cache = cache]() { return cache->facts(); };
    std::shared_ptr<const CanonicalFacts> decoded = co_await offUiThread(std::move(job3));
    ensureAlive();
    if (decoded && options.factsCache) options.factsCache->store(key, decoded);
    co_return decoded;
  }
  QCoro::Task<std::shared_ptr<const CanonicalFacts>> cachedHead() {
    if (!cache) co_return std::shared_ptr<const CanonicalFacts>();
    if (decodedHead) co_return *decodedHead;
    std::vector<std::string> quoteMarked;
    for (const ProjectionMarker& m : markers) {
      if (classifyScope(m.scope) != MarkerScopeKind::quote) continue;
      std::string id(*scopeAssetId(m.scope));
      if (std::find(quoteMarked.begin(), quoteMarked.end(), id) == quoteMarked.end()) quoteMarked.push_back(id);
    }
    std::optional<std::vector<QuoteStore::Block>> storedQuotes;
    if (!quoteMarked.empty()) {
      storedQuotes = co_await repository.factsParts().storedQuotesOf(*cache, std::move(quoteMarked));
      ensureAlive();
    }
    auto job = [cache = cache,
                storedQuotes = std::move(storedQuotes)]() mutable -> std::shared_ptr<const CanonicalFacts> {
      std::optional<CanonicalFacts> head = cache->decodeFactsHead();
      if (!head) return nullptr;
      if (storedQuotes) head->quotes = QuoteStore::byAssetId(std::move(*storedQuotes));
      return std::make_shared<const CanonicalFacts>(std::move(*head));
    };
    std::shared_ptr<const CanonicalFacts> head = co_await offUiThread(std::move(job));
    ensureAlive();
    decodedHead = head;
    co_return head;
  }
  // The facts to patch: the head in parts, else the whole cached facts.
  QCoro::Task<std::shared_ptr<const CanonicalFacts>> factsToPatch() {
    if (patchInParts) co_return co_await cachedHead();
    co_return co_await cachedFacts();
  }
  // The parts a write of patched facts replaces (callable on a worker).
  auto deltaMaker() const {
    return [scope = &patchScope](std::shared_ptr<const CanonicalFacts> patched) {
      PersistOptions::FactsDelta delta;
      delta.accounts = scope->accounts;
      delta.assets = scope->assets;
      delta.fxRates = scope->fxRates;
      delta.facts = std::move(patched);
      return delta;
    };
  }
  PersistOptions::FactsDelta deltaOf(std::shared_ptr<const CanonicalFacts> patched) const {
    return deltaMaker()(std::move(patched));
  }
  // Facts patched from the cached ones, with the fields no marker watches
  // taken from the rows; none when that is not possible. Pure: runs on a
  // worker (call once needPatchRows is done).
  auto patcher() {
    return [rows = base, read = patchRows, holders = holders, markerList = markerList,
            policy = policy](const std::shared_ptr<const CanonicalFacts>& cached) -> std::optional<CanonicalFacts> {
      if (!cached) return std::nullopt;
      std::optional<CanonicalFacts> patched =
          patchCachedFacts(rows->accounts(), *read->activities, rows->assets(), *cached, *holders, *markerList, policy,
                           *read->quotes, read->windows.get());
      if (patched) refreshDescriptiveFields(*patched, rows->accounts(), rows->assets());
      return patched;
    };
  }
  // The assets' quotes; with a day, those from that day on and of the
  // last one before it. (Not a conditional expression: GCC 12 mishandles
  // co_await in one.)
  QCoro::Task<LedgerReader::Quotes> quotesOfAssetsFrom(std::vector<std::string> ids, std::optional<KernelDate> from) {
    if (from) co_return co_await reader->recentQuotesOfAssets(ids, *from);
    co_return co_await reader->quotesOfAssets(ids);
  }
  // Marker days as business days, widened where a change reaches back.
  QCoro::Task<void> widenMarkers();
  // ------------------------------------------------------------- plan
  RefreshPlanInputs planInputs() const;
  QCoro::Task<RefreshPlan> plannedWork();

  // -------------------------------------------------------- executors
  // The cached projection with the given facts and the holdings-mode
  // accounts, on a worker.
  QCoro::Task<SharedKernelResult> hydrated(std::shared_ptr<const CanonicalFacts> facts) {
    // Named: GCC 12 destroys a temporary passed into an awaited coroutine twice.
    auto job = [cache = cache, facts, augment = augmenter()]() {
      return augment(hydrateCachedProjection(cache, *facts));
    };
    SharedKernelResult result = co_await offUiThread(std::move(job));
    ensureAlive();
    co_return result;
  }

  struct Revalued {
    std::optional<RevalueOutcome> outcome;
    SharedKernelResult result;
    std::string timings;
    std::optional<PersistOptions::FactsDelta> delta;
    std::shared_ptr<const OrderedIdMap<ValuationSeries>> series;
    // The rows were written again as they stood: the patched facts are the
    // cached ones, so is every number made of them.
    bool unchanged = false;
  };
  // Revalued from the stored facts in parts, or from the whole cached facts.
  QCoro::Task<Revalued> revaluedInParts(QuoteChange& change);
  QCoro::Task<Revalued> revaluedWhole(const QuoteChange& change);
  QCoro::Task<DriverOutcome> persistRevalued(Revalued revalued, const QuoteChange& change,
                                             const std::vector<std::string>& holdingsHolders);
  // The result the rows written again as they stood leave as it was; their
  // markers consumed.
  QCoro::Task<DriverOutcome> servedUnchanged(const Revalued& revalued);

  // The refold's seeds, its run over a window of the ledger, the merge into
  // the cache; the write of a refold or a full run.
  QCoro::Task<void> seedRefold();
  void logRun(bool refold);
  QCoro::Task<void> runRefold();
  // The rows the run reads and its request (see runRefold).
  QCoro::Task<std::shared_ptr<compute::KernelRequest>> refoldRequest(
      std::optional<KernelDate> windowFrom, std::optional<std::unordered_map<std::string, KernelDate>> needs,
      SeedStates seeds, StartDates startDays);
  QCoro::Task<void> mergeRefold();
  // Reads the facts patch's rows and starts the patch (once), so that it
  // goes on beside the run: it reads nothing of it.
  QCoro::Task<void> startPatch();
  QCoro::Task<DriverOutcome> persistRun(bool refold, std::chrono::microseconds execute,
                                        std::chrono::microseconds merge);
  // A write already submitted, handed to options.writeBehind to end on its
  // own (`keep` is let go of once it has).
  void handOverWrite(QCoro::Task<void> write, SharedKernelResult keep, bool countDays = false);
  void step(const char* name) {
    if (!steps.empty()) steps += ' ';
    steps += name;
    steps += '=';
    steps += millisText(since(stepClock));
    stepClock = Clock::now();
  }

  ProjectionRepository& repository;
  ProjectionCoordinator& coordinator;
  std::function<QCoro::Task<SharedLedgerInputs>()> loadInputs;
  DriverOptions options;
  Clock::time_point total;
  SharedHoldingsData holdings;
  KernelDate asOf;
  std::string asOfKey;
  KernelTime now;
  // Written with the facts head: the result's lazily read facts and series
  // accept the store this computation's write leaves.
  std::string writeStamp;
  std::string zoneId;

  SharedLedgerInputs rows;
  // The accounts, assets and settings of a computation that reads the
  // ledger in parts (null while `rows` holds the whole ledger).
  SharedLedgerInputs base;
  std::vector<ProjectionMarker> markers;
  SharedCachedProjection cache;
  // The same cache, owned by this computation alone: a merge takes its parts.
  std::shared_ptr<CachedProjection> ownedCache;
  // The account and asset fields no marker watches (names, groups) differ
  // from the cached facts: the facts are refreshed without a refold.
  bool descriptiveDrift = false;
  // Beyond its accounts, assets and settings the ledger is read in the
  // parts the work touches, and whole only for a full run.
  std::shared_ptr<LedgerReader> reader;
  std::vector<std::string> accountIds;
  std::vector<std::string> fxAssets;
  // The request over the whole ledger, mapped (on a worker) only when some
  // path needs it.
  std::shared_ptr<compute::KernelRequest> fullRequest;
  // The assets the markers name, in marker order, and the accounts they name.
  std::vector<std::string> markedAssets;
  std::vector<std::string> markedAccounts;
  bool fxMarked = false;
  // The activities naming a marked asset: who holds it, and its splits.
  LedgerReader::Activities markedAssetActivities;
  // Who holds what matters only for the assets the markers name (the cached
  // states are then read for it).
  std::shared_ptr<const HoldersByAsset> holders;
  KernelPolicy policy;
  std::shared_ptr<const std::vector<ProjectionMarker>> markerList;
  // The rows a facts patch reads: the activities of the marked accounts and
  // of every holder of a changed asset row, and the quotes of the marked
  // assets (with those of the currency pairs after a pair changed).
  struct PatchRows {
    LedgerReader::Activities activities;
    LedgerReader::Quotes quotes;
    std::shared_ptr<const ActivityWindows> windows;
  };
  std::shared_ptr<const PatchRows> patchRows;
  // The quotes of the marked assets (with the currency pairs' after a pair
  // changed), once read.
  LedgerReader::Quotes markedQuotes;
  // Without a facts cache the stored facts are patched in parts: the head
  // of the cached facts (policy, accounts, assets, FX rates, diagnostics)
  // is patched with the changed accounts' activities and assets' quotes
  // only, those parts alone are written, and the result reads its whole
  // facts from the store when asked.
  bool patchInParts = false;
  FactsPatchScope patchScope;
  // The head, decoded once. It holds the stored quotes of the assets whose
  // quotes are marked: the patch keeps their observations before the marked
  // days, so only the rows from there on need reading.
  std::optional<std::shared_ptr<const CanonicalFacts>> decodedHead;
  // The marker days as business days, widened.
  std::vector<ProjectionMarker> planned;
  std::string signature;
  std::string cacheLoad;
  // The plan being carried out.
  MarkerProjectionPlan plan;
  DriverOutcome outcome;

  // Of a refold or a full run.
  // The steps' times, logged after the write (for profiling).
  std::string steps;
  Clock::time_point stepClock;
  // Seeds: each account restarts the day after its latest keyframe before
  // its start, or from its beginning. The transfer groups whose legs a
  // restart replays pull in the other accounts of the group, which need
  // seeds in turn, until nothing changes.
  std::unordered_map<std::string, KeyframeSeed> seedOf;
  std::unordered_map<std::string, KernelDate> restartDays;
  // The accounts whose results the refold may change: those the markers
  // name, and those a changed account's transfers reach from its start
  // on. The others of the plan are replayed, or take part, only so that
  // the changed ones' replayed days come out right: they are neither
  // merged nor written.
  std::set<std::string> changedAccounts;
  // The legs of the transfer groups the plan is closed over.
  std::vector<GroupLeg> legs;
  // With every account seeded, the accounts the run must get right and
  // up to which day: the changed ones, and those handing lots to an
  // account it replays on a day it must get right. Only theirs of the
  // seeds are decoded: the plan's other accounts take part unseeded,
  // with the legs that pair with those accounts' own.
  std::optional<std::unordered_map<std::string, KernelDate>> runNeeds;
  // Refolded accounts whose activities the run read from a day on only.
  std::set<std::string> windowedAccounts;
  bool activitiesWindowed = false;
  SharedKernelResult run;
  SharedKernelResult result;
  // The facts a refold's patch starts from, and the patch under way.
  std::shared_ptr<const CanonicalFacts> patchBase;
  // The patched facts, and (when the result is made ready for readers) the
  // ledger they compile to, made beside the run: the merged result holds
  // those facts and would compile them on its worker after the merge
  // (bench_portfolio_data BM_OneEditOnTheScaledLedger).
  struct PatchedAhead {
    std::optional<CanonicalFacts> facts;
    std::shared_ptr<const CompiledLedger> ledger;
  };
  std::optional<QFuture<OffUiOutcome<PatchedAhead>>> patchAhead;
  // The facts parts a refold replaces (none after a full run).
  std::optional<PersistOptions::FactsDelta> factsDelta;
  // The result's series are read from the store when first asked for
  // (the written accounts' are at hand).
  bool seriesInStore = false;
  std::shared_ptr<const OrderedIdMap<ValuationSeries>> writtenSeries;
  // The generation of the stored states a refold merges into, and what
  // the merge gives a write of the states still in the store.
  std::optional<std::int64_t> cachedStatesGeneration;
  std::shared_ptr<const MergedStates> mergedStates;
  // The stored snapshot payloads of refolded accounts, spliced.
  SplicedPayloads snapshotPayloads;
};

}  // namespace cindral::portfolio::projection_refresh
