#include "features/portfolio/data/refresh/refresh.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <mutex>

#include "core/providers/completer.h"
#include "core/providers/providers.h"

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

struct StoredFactsDecoded {
  std::optional<CanonicalFacts> facts;
  microseconds time{0};
};

// The stored facts' texts read (waiting for the database); nothing when the
// cache holds no facts of its own rows still to read. The cache's facts
// reader is spent.
QCoro::Task<std::optional<StoredFactsTexts>> readStoredFactsTexts(CachedProjection& owned) {
  std::optional<StoredFactsTexts> texts;
  if (!owned.factsJson.empty() || !owned.factsReader) co_return texts;
  auto readTexts = [reader = owned.factsReader]() { return reader(); };
  texts = co_await offUiThread(std::move(readTexts));
  owned.factsReader = nullptr;
  if (!texts) co_return texts;
  // As readDeferred leaves it: the head's text at hand.
  owned.factsText = std::make_shared<const std::string>(texts->head);
  owned.factsJson = *owned.factsText;
  co_return texts;
}

// The texts decoded on a worker while the caller goes on.
QCoro::Task<StoredFactsDecoded> decodedStoredFacts(StoredFactsTexts texts, bool inParts) {
  auto decode = [texts = std::make_shared<const StoredFactsTexts>(std::move(texts)), inParts]() {
    const auto start = Clock::now();
    StoredFactsDecoded d;
    d.facts = assembleStoredFactsBeside(*texts, inParts);
    d.time = since(start);
    return d;
  };
  co_return co_await offUiThread(std::move(decode));
}

// Both, the decoding begun once the texts are read.
QCoro::Task<std::optional<QCoro::Task<StoredFactsDecoded>>> decodingStoredFacts(CachedProjection& owned) {
  std::optional<QCoro::Task<StoredFactsDecoded>> decoding;
  std::optional<StoredFactsTexts> texts = co_await readStoredFactsTexts(owned);
  if (texts) decoding.emplace(decodedStoredFacts(std::move(*texts), owned.factsInParts));
  co_return decoding;
}

}  // namespace

QCoro::Task<std::optional<DriverOutcome>> Refresh::factsCacheHit(std::shared_ptr<CachedProjection>& owned,
                                                                   std::optional<StoredHitAhead> ahead) {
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
  // (What was made ahead read them so.)
  std::shared_ptr<StoredFactsDecoded> decoded;
  if (!ahead) {
    std::optional<QCoro::Task<StoredFactsDecoded>> decoding;
    if (!known) decoding = co_await decodingStoredFacts(*owned);
    ensureAlive();
    if (known) owned->factsReader = nullptr;
    // The states are decoded with the rest of the result, on the worker.
    co_await repository.readDeferred(*owned, {.decodeStates = false});
    ensureAlive();
    if (decoding) {
      decoded = std::make_shared<StoredFactsDecoded>(co_await std::move(*decoding));
      ensureAlive();
    }
  } else if (!known) {
    decoded = std::make_shared<StoredFactsDecoded>(StoredFactsDecoded{std::move(ahead->facts), ahead->factsTime});
  }
  const auto readTime = since(readStart);
  // Facts at hand are those of a result whose ledger may be compiled already.
  const SharedKernelResult ledgerOwner = ledgerOwnerOf(options.factsCache, owned->generation, known);
  // Made ahead, the ledger and the surfaces go into the parts as they are.
  std::shared_ptr<StoredHitAhead> made = ahead ? std::make_shared<StoredHitAhead>(std::move(*ahead)) : nullptr;
  auto job1 = [owned, known, decoded, rows = hitRows, complete = completer(), ledgerOwner, made,
               prepare = options.prepareForReaders]() {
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
    if (made && !known) {
      parts.ledger = std::move(made->ledger);
      parts.surfaces = std::move(made->surfaces);
    }
    // The states decoded while the ledger and the surfaces are made.
    // (The owner's ledger is filled: reading it from here fills nothing.)
    // Nothing changed since the cache was written: the holdings-mode
    // accounts keep its series where they cover the same days.
    const HoldingsReuse reuse{&parts.accountSeries, {}, KernelDate()};
    complete(
        parts, [&parts] { decodePendingStates(parts); }, ledgerOwner ? &ledgerOwner->ledger() : nullptr,
        ledgerOwner ? ledgerOwner->resolvedQuotes() : nullptr, parts.seriesLoader ? nullptr : &reuse);
    const bool seriesAtHand = !parts.seriesLoader;
    h.result = std::make_shared<const KernelResult>(std::move(parts));
    // (Its portfolio flows made here, not by the first reader.)
    if (prepare && seriesAtHand) (void)h.result->portfolioSeries();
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
    std::string aheadSteps;
    if (made) {
      aheadSteps = " ahead=" + millisText(made->readTime) + "/" + millisText(made->factsTime) + "/" +
                   millisText(made->compileTime);
    }
    log("[投影] 步骤 | read=" + millisText(readTime) + " facts=" + millisText(hit.factsTime) +
        " result=" + millisText(hit.completeTime) + aheadSteps);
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

namespace {

struct CompiledAhead {
  std::optional<CanonicalFacts> facts;
  std::optional<CompiledLedger> ledger;
  std::optional<ResolvedSurfaces> surfaces;
  microseconds decodeTime{0};
  microseconds compileTime{0};
};

// The facts once decoded, their ledger compiled and surfaces resolved on
// workers (beside the rest of the cache's read).
QCoro::Task<CompiledAhead> compiledOnceDecoded(QCoro::Task<StoredFactsDecoded> decoding) {
  StoredFactsDecoded decoded = co_await std::move(decoding);
  CompiledAhead out;
  out.decodeTime = decoded.time;
  if (!decoded.facts) co_return out;
  // The facts stay where they are while the job reads them.
  auto facts = std::make_shared<CanonicalFacts>(std::move(*decoded.facts));
  auto compile = [facts]() {
    const auto begun = Clock::now();
    CompiledAhead c;
    std::future<CompiledLedger> ledger = compiledBeside(*facts);
    const CanonicalFacts& f = *facts;
    c.surfaces.emplace(resolveSurfaces(f.activities, f.policy.asOf, f.fxRates, f.quotes));
    c.ledger.emplace(ledger.get());
    c.compileTime = since(begun);
    return c;
  };
  CompiledAhead compiled = co_await offUiThread(std::move(compile));
  out.ledger = std::move(compiled.ledger);
  out.surfaces = std::move(compiled.surfaces);
  out.compileTime = compiled.compileTime;
  out.facts = std::move(*facts);
  co_return out;
}

// The hit's work that needs no row of the ledger, as factsCacheHit does it
// (the states decoded here too); nothing when the store holds no hit. The
// facts are compiled as soon as they are decoded, while the database's
// worker still reads the series and the states.
QCoro::Task<std::optional<StoredHitAhead>> readHitAhead(std::shared_ptr<ProjectionRepository> repository,
                                                        std::string asOfKey, std::string zoneId,
                                                        std::function<QCoro::Task<bool>()> started) {
  std::optional<StoredHitAhead> out;
  const auto start = Clock::now();
  const std::vector<ProjectionMarker> markers = co_await repository->stateRows().pendingMarkers();
  if (!markers.empty()) co_return out;
  std::shared_ptr<CachedProjection> owned = co_await repository->loadOwned();
  if (!owned || !storedCacheHit(*owned, markers, asOfKey, zoneId)) co_return out;
  const auto loaded = Clock::now();
  std::optional<StoredFactsTexts> read = co_await readStoredFactsTexts(*owned);
  if (!read) co_return out;
  // The reads so far keep the database's worker briefly; what follows keeps
  // threads busy for most of a second, and waits for start().
  const bool begun = co_await started();
  if (!begun) co_return out;
  const auto texts = Clock::now();
  QCoro::Task<CompiledAhead> compiling =
      compiledOnceDecoded(decodedStoredFacts(std::move(*read), owned->factsInParts));
  // (The states decoded beside the series' read.)
  co_await repository->readDeferred(*owned);
  const auto deferred = Clock::now();
  CompiledAhead compiled = co_await std::move(compiling);
  if (!compiled.facts) co_return out;
  StoredHitAhead made;
  auto ms = [](Clock::time_point from, Clock::time_point to) {
    return millisText(std::chrono::duration_cast<microseconds>(to - from));
  };
  made.steps = "load=" + ms(start, loaded) + " started=" + ms(loaded, texts) + " rest=" + ms(texts, deferred);
  made.readTime = since(start);
  made.factsTime = compiled.decodeTime;
  made.compileTime = compiled.compileTime;
  made.owned = std::move(owned);
  made.facts = std::move(compiled.facts);
  made.ledger = std::move(compiled.ledger);
  made.surfaces = std::move(compiled.surfaces);
  out = std::move(made);
  co_return out;
}

}  // namespace

}  // namespace cindral::portfolio::projection_refresh

namespace cindral::portfolio {

struct CacheHitAhead::State {
  std::string asOfKey;
  std::string zoneId;
  CacheHitAhead::Log log;
  std::optional<StoredHitAhead> made;
  bool done = false;
  compute::Completer<Completed> finished;
  // Of the thread that made it, where what was made is handed over.
  std::unique_ptr<QObject> home = std::make_unique<QObject>();
  // start() opens it; while the read waits for it, `wake` resumes the read
  // on its own thread.
  std::mutex gate;
  bool opened = false;
  std::function<void(bool)> wake;
};

namespace {

// Left unstarted this long (no window, or one that never showed), the read
// lets go of what it read.
constexpr std::chrono::seconds kUnstartedLimit{10};

// Until start() (true), or the limit (false); on the read's own thread,
// whose QObject `here` is. Whichever comes first closes the gate, under
// its lock: a wake is only ever posted to `here` while the read waits.
QCoro::Task<bool> untilStarted(std::shared_ptr<CacheHitAhead::State> state, QObject* here) {
  compute::Completer<bool> started;
  {
    std::lock_guard lock(state->gate);
    if (state->opened) co_return true;
    state->wake = [here, started](bool go) mutable {
      QMetaObject::invokeMethod(here, [started, go]() mutable { started.complete(go); }, Qt::QueuedConnection);
    };
  }
  QTimer::singleShot(kUnstartedLimit, here, [state, started]() mutable {
    {
      std::lock_guard lock(state->gate);
      if (state->opened) return;  // the wake is on its way
      state->opened = true;
      state->wake = nullptr;
    }
    started.complete(false);
  });
  co_return co_await started.future();
}

// The read on a thread of its own, with its own event loop: each of its
// steps resumes there. Resumed on the UI thread, every step waited while
// the root view was made (half a second at 200k). What was made is handed
// to the thread that made this.
QCoro::Task<void> readAheadHere(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<CacheHitAhead::State> state,
                                QObject* here, std::function<void()> ended) {
  using namespace projection_refresh;
  auto made = std::make_shared<std::optional<StoredHitAhead>>();
  std::exception_ptr failure;
  try {
    auto repository = std::make_shared<ProjectionRepository>(database);
    std::function<QCoro::Task<bool>()> started = [state, here] { return untilStarted(state, here); };
    *made = co_await readHitAhead(repository, state->asOfKey, state->zoneId, started);
  } catch (...) {
    failure = std::current_exception();
  }
  QMetaObject::invokeMethod(
      state->home.get(),
      [state, made, failure] {
        if (state->log) {
          if (failure) {
            state->log("[投影] 预读失败 | " + cindral::projection::errorText(failure));
          } else if (*made) {
            const StoredHitAhead& m = **made;
            state->log("[投影] 预读 | total=" + millisText(m.readTime) + " facts=" + millisText(m.factsTime) +
                       " compile=" + millisText(m.compileTime) + " " + m.steps);
          } else {
            state->log("[投影] 预读 | none");
          }
        }
        state->made = std::move(*made);
        state->done = true;
        state->finished.complete(Completed{});
      },
      Qt::QueuedConnection);
  ended();
}

}  // namespace

std::shared_ptr<CacheHitAhead> CacheHitAhead::create(std::shared_ptr<db::AppDatabase> database, Log log,
                                                     std::optional<kernel::KernelDate> asOf, std::string zone) {
  auto state = std::make_shared<State>();
  // As a Refresh takes them.
  state->asOfKey = (asOf ? *asOf : kernel::KernelDate::fromQDate(QDate::currentDate())).dayKey();
  state->zoneId = zone.empty() ? QTimeZone::systemTimeZoneId().toStdString() : zone;
  state->log = std::move(log);
  QThread* thread = QThread::create([database, state] {
    QEventLoop loop;
    QObject here;
    bool over = false;
    auto ended = [&loop, &over] {
      over = true;
      loop.quit();
    };
    QCoro::Task<void> reading = readAheadHere(database, state, &here, ended);
    if (!over) loop.exec();
  });
  thread->start();
  return std::shared_ptr<CacheHitAhead>(new CacheHitAhead(std::move(database), std::move(state), thread));
}

CacheHitAhead::~CacheHitAhead() {
  // Gone unstarted (a start-up that ends before its window shows, a test):
  // the read ends now, and its thread before this does.
  {
    std::lock_guard lock(state_->gate);
    if (!state_->opened) {
      state_->opened = true;
      if (state_->wake) std::exchange(state_->wake, nullptr)(false);
    }
  }
  thread_->wait();
  delete thread_;
}

void CacheHitAhead::start() {
  std::lock_guard lock(state_->gate);
  if (state_->opened) return;
  state_->opened = true;
  if (state_->wake) std::exchange(state_->wake, nullptr)(true);
}

QCoro::Task<std::optional<StoredHitAhead>> CacheHitAhead::take(projection::ProjectionRepository& repository,
                                                                std::function<bool()> alive) {
  std::shared_ptr<State> state = state_;
  std::optional<StoredHitAhead> out;
  auto current = [&alive] { return !alive || alive(); };
  start();
  if (!state->done) co_await state->finished.future();
  // A computation dropped meanwhile leaves it to the next one.
  if (!state->made || !current()) co_return out;
  std::optional<StoredHitAhead> made = std::move(state->made);
  state->made.reset();
  const bool same = co_await repository.stillHolds(*made->owned);
  if (!same) co_return out;
  if (!current()) {
    state->made = std::move(made);
    co_return out;
  }
  out = std::move(made);
  co_return out;
}

}  // namespace cindral::portfolio
