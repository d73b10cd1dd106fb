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

namespace cindral::portfolio {

using namespace cindral::kernel;
using namespace cindral::projection;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using rowfilters::filtered;
using rowfilters::namesSplit;

namespace {

microseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<microseconds>(Clock::now() - start);
}

// Pure work on Qt's thread pool while the UI loop turns (so no step of a
// computation holds the UI thread for long). The work owns or shares
// everything it reads; its exception reaches the awaiting caller. The
// value crosses boxed, never copied.
template <class F>
QCoro::Task<std::invoke_result_t<F&>> offUiThread(F work) {
  using R = std::invoke_result_t<F&>;
  struct Outcome {
    std::shared_ptr<R> value;
    std::exception_ptr error;
  };
  QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() mutable {
    Outcome out;
    try {
      out.value = std::make_shared<R>(work());
    } catch (...) {
      out.error = std::current_exception();
    }
    return out;
  });
  Outcome outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return std::move(*outcome.value);
}

// The facts compiled on a thread of its own while the caller goes on (the
// facts must stay as they are until the value is taken; an unfinished
// compile is waited for when the future goes).
std::future<CompiledLedger> compiledBeside(const CanonicalFacts& facts) {
  return std::async(std::launch::async, [&facts] { return compileLedger(facts); });
}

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

// Whether `patched` compiles to the ledger of `cached`, whose activities it
// kept (`activitiesKept`): the ledger reads the activities, the accounts and,
// of the assets, their order and those the activities name.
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

// The result the cached facts are the own facts of, with its ledger
// compiled (null when there is none): a patch with the same ledger inputs
// copies that ledger instead of compiling one.
SharedKernelResult ledgerOwnerOf(const FactsCache* factsCache, std::int64_t generation,
                                 const std::shared_ptr<const CanonicalFacts>& cached) {
  if (!factsCache || !cached) return nullptr;
  SharedKernelResult owner = factsCache->ownerOf(factsCacheKey(generation));
  return owner && owner->hasLedger() && &owner->facts() == cached.get() ? owner : nullptr;
}

// The states and disposals a cache's parts still read from its text,
// decoded into the parts (a published result decodes nothing on the UI
// thread).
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

// Lets go of values on Qt's thread pool: freeing a run's own parts or the
// whole ledger's rows holds the UI thread longer than a slice. Only what
// the values were the last owners of is freed.
template <class... T>
void releaseOffUiThread(T... values) {
  (void)QtConcurrent::run([held = std::make_tuple(std::move(values)...)]() mutable {
    [[maybe_unused]] auto gone = std::move(held);
  });
}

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

// The legs of the transfer and conversion groups among the activity rows.
std::vector<GroupLeg> groupLegsOf(const std::vector<db::AccountRecord>& accountRows,
                                  const std::vector<db::ActivityRecord>& rows, const std::string& timezone) {
  std::vector<GroupLeg> legs;
  const BusinessDays days(timezone);
  const std::vector<KernelAccount> accountList = mapKernelAccounts(accountRows);
  std::unordered_map<std::string_view, const KernelAccount*> accounts;
  for (const KernelAccount& a : accountList) accounts.emplace(a.id, &a);
  const KernelAccount unknown;
  for (const KernelActivity& a : mapKernelActivities(rows)) {
    if (!a.sourceGroupId || trimmedText(*a.sourceGroupId).empty()) continue;
    // The leg as the kernel reads it: type override first, any case, asset trimmed.
    auto account = accounts.find(a.accountId);
    const CanonicalActivity c = canonicalFieldsOf(a, account == accounts.end() ? unknown : *account->second);
    const LegRole role = c.type == ActivityType::transferOut  ? LegRole::out
                         : c.type == ActivityType::transferIn ? LegRole::in
                                                              : LegRole::other;
    legs.push_back(GroupLeg{*c.sourceGroupId, a.accountId, days.of(a), !c.assetId, role});
  }
  return legs;
}

// Of the rows a refold reads (its accounts' window), those of a run of the
// accounts in `needs` alone: each such account's rows up to its day (its
// results later on are not used), and every row of a group one of those
// belongs to, so that each leg pairs as it does in a run over everything.
std::shared_ptr<std::vector<db::ActivityRecord>> rowsOfNeededAccounts(
    const std::vector<db::AccountRecord>& accountRows, const std::vector<db::ActivityRecord>& rows,
    const std::unordered_map<std::string, KernelDate>& needs, const std::string& timezone) {
  const BusinessDays days(timezone);
  const std::vector<KernelAccount> accountList = mapKernelAccounts(accountRows);
  std::unordered_map<std::string_view, const KernelAccount*> accounts;
  for (const KernelAccount& a : accountList) accounts.emplace(a.id, &a);
  const KernelAccount unknown;
  const std::vector<KernelActivity> mapped = mapKernelActivities(rows);
  std::vector<std::optional<std::string>> groupOf(rows.size());
  std::vector<bool> keep(rows.size(), false);
  std::unordered_set<std::string> groups;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const KernelActivity& a = mapped[i];
    if (a.sourceGroupId && !trimmedText(*a.sourceGroupId).empty()) {
      auto account = accounts.find(a.accountId);
      groupOf[i] = canonicalFieldsOf(a, account == accounts.end() ? unknown : *account->second).sourceGroupId.toOptional();
    }
    auto need = needs.find(a.accountId);
    if (need == needs.end() || need->second < days.of(a)) continue;
    keep[i] = true;
    if (groupOf[i]) groups.insert(*groupOf[i]);
  }
  auto out = std::make_shared<std::vector<db::ActivityRecord>>();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (keep[i] || (groupOf[i] && groups.count(*groupOf[i]))) out->push_back(rows[i]);
  }
  return out;
}

// The day of the latest seed keyframe before `before`, without decoding it
// (the seed loop asks again for every start the transfer groups move).
QCoro::Task<std::optional<KernelDate>> seedKeyframeDay(db::AppDatabase& database, std::string accountId,
                                                       KernelDate before) {
  const std::int64_t limit = storedDay(before).seconds();
  auto job = [accountId = std::move(accountId), limit](db::DatabaseSession& s) {
    std::optional<std::int64_t> day;
    const db::SqlValue args[] = {accountId, limit, kLotKeyframeVersion};
    s.query("SELECT max(date) FROM projection_keyframe_records WHERE account_id = ? AND date < ? AND version >= ?",
            args, [&](const db::SqliteStatement& r) {
              const auto v = r.value(0);
              if (std::holds_alternative<std::int64_t>(v)) day = std::get<std::int64_t>(v);
            });
    return day;
  };
  const std::optional<std::int64_t> day = co_await database.run(std::move(job));
  if (!day) co_return std::nullopt;
  co_return localDateOf(db::UnixTime(*day));
}

std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string writeSteps(const ProjectionRepository& repository) {
  const auto& w = repository.lastWrite();
  if (!w) return "-";
  auto mb = [](std::size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + "MB"; };
  return "keyframes=" + millisText(w->keyframes) + "/" + mb(w->keyframeBytes) + " snapshots=" + millisText(w->snapshots) +
         "/" + mb(w->snapshotBytes) + " lots=" + millisText(w->lots) + " valuations=" + millisText(w->valuations) +
         " document=" + millisText(w->document) + "/" + mb(w->documentBytes) + " cacheRow=" + millisText(w->cacheRow) +
         " issues=" + millisText(w->issues);
}

// The steps of a revaluation's worker job, each time taken from its start.
std::string revalueTimings(microseconds facts, microseconds surfaces, microseconds revalue, microseconds total) {
  return "facts=" + millisText(facts) + " ledger+surfaces=" + millisText(surfaces - facts) +
         " revalue=" + millisText(revalue - surfaces) + " augment=" + millisText(total - revalue);
}

}  // namespace

std::string writeText(const ProjectionRepository& repository) {
  const auto& w = repository.lastWrite();
  if (!w) return "-";
  return w->mode + ":" + std::to_string(w->accounts) + "a/" + std::to_string(w->rows) + "r/" +
         millisText(w->duration);
}

std::string millisText(microseconds d) { return std::to_string(d.count() / 1000) + "ms"; }

HoldersByAsset holdersByAsset(const std::vector<db::ActivityRecord>& activities, const CachedProjection* cache,
                              const HoldingsData& holdings) {
  HoldersByAsset holders;
  for (const auto& a : activities) {
    if (!a.assetId || a.assetId->empty()) continue;
    holders[*a.assetId].insert(a.accountId);
  }
  for (const auto& [accountId, points] : holdings.byAccount) {
    for (const HoldingsPoint& p : points) {
      for (const auto& position : p.positions) {
        if (!position.assetId.empty()) holders[position.assetId].insert(accountId);
      }
    }
  }
  if (cache) {
    for (const auto& [id, assets] : cache->positionAssets()) {
      for (const std::string& asset : assets) {
        if (!asset.empty()) holders[asset].insert(id);
      }
    }
  }
  return holders;
}

std::vector<std::string> requiredFxCurrencies(const std::vector<std::string>& accountCurrencies,
                                              const std::vector<std::string>& assetQuoteCurrencies,
                                              const std::string& baseCurrency,
                                              const std::vector<std::string>& displayCurrencies) {
  const std::string base = normalizeCurrencyCode(baseCurrency);
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto* list : {&accountCurrencies, &assetQuoteCurrencies, &displayCurrencies}) {
    for (const std::string& code : *list) {
      std::string c = normalizeCurrencyCode(code);
      if (c.empty() || c == base || !seen.insert(c).second) continue;
      out.push_back(std::move(c));
    }
  }
  return out;
}

namespace {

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

CachedProjectionState cachedStateOf(const CachedProjection& cache) {
  return CachedProjectionState{cache.codecVersion, cache.asOfKey, cache.zoneId, cache.hasAccountSnapshots()};
}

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

  QCoro::Task<DriverOutcome> refresh();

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
    return [rows = base ? base : rows, holdings = holdings, now = now,
            prepare = options.prepareForReaders](SharedKernelResult result) -> SharedKernelResult {
      // Handed over: no other thread reads the result until this returns,
      // and the caller takes back what comes out.
      if (result) result->bindToCurrentThread();
      if (!holdings->isEmpty()) {
        result = HoldingsService::augment(rows->accounts(), now, rows->assets(), rows->baseCurrency, *holdings,
                                          std::move(result), rows->timezone);
      }
      if (result && prepare) {
        result->ledger();
        result->surfaces();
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
  QCoro::Task<std::optional<DriverOutcome>> factsCacheHit(std::shared_ptr<CachedProjection>& owned);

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
      storedQuotes = co_await repository.storedQuotesOf(*cache, std::move(quoteMarked));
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
  QCoro::Task<DriverOutcome> executeCacheHit();
  QCoro::Task<DriverOutcome> executeFactsOnly();
  // The outcome of the revaluation; none when it is not possible.
  QCoro::Task<std::optional<DriverOutcome>> executeRevalue(const Revalue& work);
  QCoro::Task<DriverOutcome> executeIncremental(const Incremental& work);
  QCoro::Task<DriverOutcome> executeFull(const Full& work);

  struct Revalued {
    std::optional<RevalueOutcome> outcome;
    SharedKernelResult result;
    std::string timings;
    std::optional<PersistOptions::FactsDelta> delta;
    std::shared_ptr<const OrderedIdMap<ValuationSeries>> series;
  };
  // Revalued from the stored facts in parts, or from the whole cached facts.
  QCoro::Task<Revalued> revaluedInParts(QuoteChange& change);
  QCoro::Task<Revalued> revaluedWhole(const QuoteChange& change);
  QCoro::Task<DriverOutcome> persistRevalued(Revalued revalued, const QuoteChange& change,
                                             const std::vector<std::string>& holdingsHolders);

  // The refold's seeds, its run over a window of the ledger, the merge into
  // the cache; the write of a refold or a full run.
  QCoro::Task<void> seedRefold();
  void logRun(bool refold);
  QCoro::Task<void> runRefold();
  QCoro::Task<void> mergeRefold();
  QCoro::Task<DriverOutcome> persistRun(bool refold, std::chrono::microseconds execute,
                                        std::chrono::microseconds merge);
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

QCoro::Task<std::optional<DriverOutcome>> Refresh::loadCache() {
  markers = co_await repository.pendingMarkers();
  ensureAlive();
  if (markers.empty()) {
    std::shared_ptr<CachedProjection> owned = co_await repository.loadOwned();
    ensureAlive();
    const bool hit =
        owned &&
        std::holds_alternative<CacheHit>(
            planRefresh(RefreshPlanInputs{cachedStateOf(*owned), markers, asOfKey, zoneId, {}, {}, false}).work);
    // (A cache of a later codec is no hit before it is planned with the ledger.)
    if (hit && owned->codecVersion == kProjectionCodecVersion && owned->hasStoredFacts()) {
      if (options.factsCache) {
        std::optional<DriverOutcome> served = co_await factsCacheHit(owned);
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
    // Without a facts cache (a one-shot tool) the series stay in the store
    // until a path reads them: a refold reads those of its accounts. The
    // states are decoded off the database's thread, beside other work where
    // a path allows it.
    ownedCache = co_await repository.loadOwned(
        {.readAll = true, .seriesLater = !options.factsCache, .statesLater = true});
    ensureAlive();
  }
  cache = ownedCache;
  if (ownedCache) *ownedCache->writeStamp = writeStamp;
  co_return std::nullopt;
}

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
  log("[投影] 读取账本 | " + millisText(since(total)));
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
    auto stored = co_await repository.storedActivitiesOf(*cache, std::move(ids));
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
    s.result = augment(hydrateCachedProjection(cache, repository.factsLoader(*cache, *s.delta, writeStamp)));
    return s;
  };
  Step step = co_await offUiThread(std::move(job6));
  ensureAlive();
  if (step.result && patchInParts && step.delta) {
    step.quotes += co_await repository.storedQuoteCount(*cache, step.delta->assets);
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
    ownedCache->restOfSeries = repository.storedSeriesReader(*ownedCache, writeStamp);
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
                                     repository.factsLoader(*cache, *r.delta, writeStamp), &r.series);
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
  auto job8 = [cached, cache = cache, owned = ownedCache, change, patch = patcher(), complete = completer(),
               ledgerOwner, activitiesKept = patchScope.accounts.empty(), quotesAlone,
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
    std::optional<CanonicalFacts> patched = patch(cached);
    const auto patchTime = since(start);
    if (!patched) return r;
    const auto factsTime = since(start);
    const bool sameLedger = ownersLedger.valid() && sameLedgerInputs(*patched, *cached, activitiesKept);
    std::future<CompiledLedger> compiled = sameLedger ? std::move(ownersLedger) : compiledBeside(*patched);
    // The patch changed the scope's assets' quotes alone: the other
    // assets keep the owner's quote series.
    const QuoteSurface* earlierQuotes = ledgerOwner ? ledgerOwner->resolvedQuotes() : nullptr;
    ResolvedSurfaces surfaces =
        earlierQuotes ? resolveSurfacesPatched(*earlierQuotes, patched->activities, patched->policy.asOf,
                                               patched->fxRates, patched->quotes)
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

QCoro::Task<DriverOutcome> Refresh::persistRevalued(Revalued revalued, const QuoteChange& change,
                                                    const std::vector<std::string>& holdingsHolders) {
  SharedKernelResult result = revalued.result;
  std::optional<StartDayMap> starts = StartDayMap{};
  for (const std::string& id : revalued.outcome->accounts) (*starts)[id] = revalued.outcome->from;
  for (const std::string& id : holdingsHolders) (*starts)[id] = change.from;
  PersistOptions persistOptions;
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
  co_await repository.persist(asOfKey, base->baseCurrency, starts, signature, coordinator.generation(), result,
                              persistOptions);
  storeFacts(result);
  co_await coordinator.remember(result);
  log("[投影] 写入 | " + writeSteps(repository));
  std::size_t days = 0;
  if (revalued.series) {
    days = co_await repository.storedDayCount();
  } else {
    days = result->portfolioSeries().valuations.size();
  }
  outcome.result = result;
  outcome.path = "revalue";
  // (States still undecoded are counted from their text.)
  const std::size_t accountCount =
      cache->statesPending ? cache->positionAssets().size() : result->accountStates().size();
  outcome.timingLine = "[投影耗时] revalue | cacheLoad=" + cacheLoad + " write=" + writeText(repository) +
                       " accounts=" + std::to_string(accountCount) + " days=" + std::to_string(days) +
                       " assets=" + std::to_string(plan.assets.size()) +
                       " from=" + plan.since.value_or(KernelDate()).dayKey() + " total=" + millisText(since(total));
  log(outcome.timingLine);
  // Tails missing from an older store are written once, of the
  // payloads read whole for want of them.
  if (!cache->snapshotTailsMissing.empty()) co_await repository.mendSnapshotTails(*cache);
  co_return DriverOutcome(outcome);
}

QCoro::Task<void> Refresh::seedRefold() {
  const MarkerProjectionPlan marked = plan;
  const KernelDate fromBeginning = KernelDate::fromEpochDay(INT32_MIN / 2);
  // Only the groups with a leg a restart replays matter: the legs are
  // read from some weeks before the earliest start (a keyframe starts
  // every month), and again from further back when a restart comes
  // before that.
  std::optional<KernelDate> legsFrom;
  for (const auto& [id, day] : plan.startDates) {
    if (!legsFrom || day.plusDays(-45) < *legsFrom) legsFrom = day.plusDays(-45);
  }
  std::unordered_map<std::string, KernelDate> replayFrom;
  std::unordered_map<std::string, KernelDate> seededFor;
  // The marked accounts closed over the legs last read.
  MarkerProjectionPlan reached;
  for (;;) {
    LedgerReader::Activities grouped;
    if (legsFrom) {
      grouped = co_await reader->groupedActivitiesFrom(accountIds, *legsFrom);
    } else {
      grouped = co_await reader->groupedActivities();
    }
    ensureAlive();
    auto job9 = [rows = base, grouped, policy = policy]() {
      return groupLegsOf(rows->accounts(), *grouped, policy.timezone);
    };
    legs = co_await offUiThread(std::move(job9));
    ensureAlive();
    // Each account the change may reach, from the day it may reach it
    // (which the closure over the replayed legs may leave later).
    reached = closeOverChangedAccounts(marked, legs, accountIds);
    plan = reached;
    runNeeds.reset();
    replayFrom.clear();
    seededFor.clear();
    seedOf.clear();
    // The loop finds the seed days only; the seeds are decoded once the
    // plan settles. A seed that does not decode (or a day that moved)
    // sends the loop round again, decoding as it goes.
    bool decodeEach = false;
    for (;;) {
      bool changed = true;
      while (changed) {
        changed = false;
        for (const std::string& id : plan.accounts) {
          const KernelDate start = plan.startDates.at(id);
          auto done = seededFor.find(id);
          if (done != seededFor.end() && done->second == start) continue;
          seededFor[id] = start;
          std::optional<KernelDate> seedDay;
          if (decodeEach) {
            std::optional<KeyframeSeed> seed = co_await repository.keyframeSeed(id, start);
            if (seed) {
              seedDay = seed->date;
              seedOf.insert_or_assign(id, std::move(*seed));
            } else {
              seedOf.erase(id);
            }
          } else {
            seedDay = co_await seedKeyframeDay(*repository.database(), id, start);
          }
          ensureAlive();
          replayFrom[id] = seedDay ? seedDay->next() : fromBeginning;
        }
        MarkerProjectionPlan closed = closeOverTransferGroups(plan, legs, accountIds, replayFrom);
        if (closed.startDates != plan.startDates) changed = true;
        plan = std::move(closed);
      }
      if (decodeEach) break;
      bool settled = true;
      std::optional<std::unordered_map<std::string, KernelDate>> needs;
      if (std::none_of(plan.accounts.begin(), plan.accounts.end(),
                       [&](const std::string& id) { return replayFrom.at(id) == fromBeginning; })) {
        std::set<std::string> changedNow;
        for (const std::string& id : reached.accounts) {
          if (plan.startDates.count(id)) changedNow.insert(id);
        }
        needs = accountsTheRunNeeds(legs, changedNow, replayFrom, KernelDate::fromEpochDay(INT32_MAX / 2));
      }
      std::vector<std::pair<std::string, KernelDate>> seedDays;
      for (const std::string& id : plan.accounts) {
        if (!needs || needs->count(id)) seedDays.emplace_back(id, plan.startDates.at(id));
      }
      std::unordered_map<std::string, KeyframeSeed> seeds = co_await repository.keyframeSeeds(std::move(seedDays));
      ensureAlive();
      for (const std::string& id : plan.accounts) {
        if (needs && !needs->count(id)) continue;
        auto seed = seeds.find(id);
        if ((seed != seeds.end() ? seed->second.date.next() : fromBeginning) != replayFrom.at(id)) {
          settled = false;
          break;
        }
        if (seed != seeds.end()) seedOf.insert_or_assign(id, std::move(seed->second));
      }
      if (settled) {
        runNeeds = std::move(needs);
        break;
      }
      decodeEach = true;
      seedOf.clear();
      seededFor.clear();
    }
    if (!legsFrom) break;
    std::optional<KernelDate> earliest;
    for (const std::string& id : plan.accounts) {
      const KernelDate day = replayFrom.at(id);
      if (!earliest || day < *earliest) earliest = day;
    }
    if (!earliest || !(*earliest < *legsFrom)) break;
    // A restart before the legs read: read from there (or all of them).
    if (*earliest == fromBeginning) {
      legsFrom.reset();
    } else {
      legsFrom = *earliest;
    }
  }
  for (const auto& [id, seed] : seedOf) restartDays[id] = seed.date.next();
  // (The days of the seeds not decoded.)
  if (runNeeds) {
    for (const std::string& id : plan.accounts) restartDays.try_emplace(id, replayFrom.at(id));
  }
  for (const std::string& id : reached.accounts) {
    if (plan.startDates.count(id)) changedAccounts.insert(id);
  }
  // (Seeds decoded one by one: each account's restart is its seed's.)
  if (!runNeeds && !plan.accounts.empty() && seedOf.size() == plan.accounts.size()) {
    runNeeds = accountsTheRunNeeds(legs, changedAccounts, restartDays, KernelDate::fromEpochDay(INT32_MAX / 2));
  }
}

void Refresh::logRun(bool refold) {
  step("seeds");
  outcome.plan = plan;
  log("[投影] 需要重算 | work=" + std::string(enumName(plan.work)) + " reason=" + plan.reason +
      " base=" + base->baseCurrency + " asOf=" + asOfKey +
      " accounts=" + std::to_string(refold ? plan.accounts.size() : accountIds.size()) +
      (refold ? " changed=" + std::to_string(changedAccounts.size()) : std::string()) +
      (runNeeds ? " seeded=" + std::to_string(runNeeds->size()) : std::string()));
}

QCoro::Task<void> Refresh::runRefold() {
  for (int attempt = 0;; ++attempt) {
    // The accounts of the set with their activities, every asset, and the
    // quotes of what the set holds or trades and of the currency pairs.
    // With every account seeded the run replays nothing before the
    // earliest restart: the activities from a few days before it (and
    // the legs of their groups) are read, not every account's history.
    std::optional<KernelDate> windowFrom;
    if (attempt == 0 && !plan.accounts.empty() && restartDays.size() == plan.accounts.size()) {
      for (const auto& [id, day] : restartDays) {
        if (!windowFrom || day < *windowFrom) windowFrom = day;
      }
    }
    // (A window read again whole runs every account of the plan seeded.)
    std::optional<std::unordered_map<std::string, KernelDate>> needs;
    if (windowFrom) needs = runNeeds;
    SeedStates seeds;
    StartDates startDays;
    for (auto& [id, seed] : seedOf) {
      if (!needs || needs->count(id)) seeds.emplace(id, std::move(seed.state));
    }
    for (const auto& [id, day] : restartDays) startDays[id] = day;
    LedgerReader::Activities setActivities;
    if (windowFrom) {
      LedgerReader::Activities window = co_await reader->activityWindow(plan.accounts, {}, *windowFrom);
      ensureAlive();
      const std::unordered_set<std::string_view> set(plan.accounts.begin(), plan.accounts.end());
      setActivities = filtered(*window, [&](const db::ActivityRecord& a) { return set.count(a.accountId) > 0; });
      std::vector<std::string> firstOf = plan.accounts;
      if (needs) {
        auto job = [rows = base, setActivities, needs, zone = policy.timezone]() {
          return LedgerReader::Activities(rowsOfNeededAccounts(rows->accounts(), *setActivities, *needs, zone));
        };
        setActivities = co_await offUiThread(std::move(job));
        ensureAlive();
        std::erase_if(firstOf, [&](const std::string& id) { return !needs->count(id); });
      }
      // Each account's first day stays where its history starts.
      LedgerReader::Activities first = co_await reader->firstActivitiesOfAccounts(firstOf);
      ensureAlive();
      std::unordered_set<std::string_view> have;
      for (const db::ActivityRecord& a : *setActivities) have.insert(a.id);
      auto rows = std::make_shared<std::vector<db::ActivityRecord>>(*setActivities);
      for (const db::ActivityRecord& a : *first) {
        if (!have.count(a.id)) rows->push_back(a);
      }
      setActivities = std::move(rows);
      activitiesWindowed = true;
      for (const std::string& id : plan.accounts) {
        if (!patchScope.accounts.count(id)) windowedAccounts.insert(id);
      }
    } else {
      setActivities = co_await reader->activitiesOfAccounts(plan.accounts);
      ensureAlive();
    }
    std::vector<std::string> quoted;
    {
      std::unordered_set<std::string> seen(fxAssets.begin(), fxAssets.end());
      auto add = [&](std::string_view id) {
        if (!id.empty() && seen.emplace(id).second) quoted.emplace_back(id);
      };
      for (const db::ActivityRecord& a : *setActivities) {
        if (!a.assetId) continue;
        add(*a.assetId);
        add(trimmedText(*a.assetId));
      }
      for (const auto& [id, state] : seeds) {
        for (std::size_t i = 0; i < state.positionCount(); ++i) add(state.positionAt(i).assetId);
      }
    }
    // A lot bought on a day the asset split stays out of the average-cost
    // pool, whichever account recorded the split and however long ago:
    // the splits the set's rows leave out go with the run.
    LedgerReader::Activities splitRows = co_await reader->splitsOfAssets(quoted);
    ensureAlive();
    // The run values each account from the day after its seed on: of the
    // quotes and the currency pairs' rates before the earliest such day
    // only the last day's count (an account without a seed reads them
    // all).
    std::optional<KernelDate> quotesFrom;
    if (restartDays.size() == plan.accounts.size()) {
      for (const auto& [id, day] : restartDays) {
        if (needs && !needs->count(id)) continue;
        const KernelDate before = day.plusDays(-1);
        if (!quotesFrom || before < *quotesFrom) quotesFrom = before;
      }
    }
    LedgerReader::Quotes heldQuotes = co_await quotesOfAssetsFrom(quoted, quotesFrom);
    ensureAlive();
    LedgerReader::Quotes pairQuotes = co_await quotesOfAssetsFrom(fxAssets, quotesFrom);
    ensureAlive();
    // Joined on the worker: a copy of many quotes would hold the UI thread.
    auto job10 = [rows = base, setActivities, splitRows = std::move(splitRows), heldQuotes = std::move(heldQuotes),
                  pairQuotes = std::move(pairQuotes), accounts = plan.accounts, now = now, seeds = std::move(seeds),
                  startDays = std::move(startDays)]() mutable {
      auto setQuotes = std::make_shared<std::vector<db::QuoteRecord>>();
      setQuotes->reserve(heldQuotes->size() + pairQuotes->size());
      setQuotes->insert(setQuotes->end(), heldQuotes->begin(), heldQuotes->end());
      setQuotes->insert(setQuotes->end(), pairQuotes->begin(), pairQuotes->end());
      heldQuotes.reset();
      pairQuotes.reset();
      const std::unordered_set<std::string_view> set(accounts.begin(), accounts.end());
      std::vector<db::AccountRecord> setAccounts;
      for (const db::AccountRecord& a : rows->accounts()) {
        if (set.count(a.id)) setAccounts.push_back(a);
      }
      auto request = std::make_shared<compute::KernelRequest>(
          buildKernelRequest(setAccounts, *setActivities, now, rows->assets(), rows->baseCurrency, *setQuotes,
                             rows->timezone, std::move(seeds), std::move(startDays)));
      // Of accounts a run over everything reads (an unknown account's
      // rows count for nothing there either).
      std::unordered_set<std::string_view> known, read;
      for (const db::AccountRecord& a : rows->accounts()) known.insert(a.id);
      for (const db::ActivityRecord& a : *setActivities) read.insert(a.id);
      std::vector<db::ActivityRecord> outside;
      for (const db::ActivityRecord& a : *splitRows) {
        if (known.count(a.accountId) && !read.count(a.id) && namesSplit(a)) outside.push_back(a);
      }
      request->inputs.outsideSplits = mapKernelActivities(outside);
      return request;
    };
    step("reads");
    auto request = co_await offUiThread(std::move(job10));
    ensureAlive();
    step("request");
    run = co_await coordinator.run(std::move(*request));
    ensureAlive();
    bool fellShort = false;
    if (activitiesWindowed) {
      for (const auto& [id, day] : restartDays) {
        if (asOf < day || (needs && !needs->count(id))) continue;
        const ValuationSeries* series = run->accountSeries().find(id);
        if (series && !series->valuations.empty() && day < series->valuations.front().date) fellShort = true;
      }
    }
    if (!fellShort) break;
    activitiesWindowed = false;
    windowedAccounts.clear();
    for (const std::string& id : plan.accounts) {
      std::optional<KeyframeSeed> seed = co_await repository.keyframeSeed(id, plan.startDates.at(id));
      ensureAlive();
      if (!seed || seed->date.next() != restartDays.at(id)) throw std::runtime_error("a seed keyframe changed");
      seedOf.insert_or_assign(id, std::move(*seed));
    }
  }
}

QCoro::Task<void> Refresh::mergeRefold() {
  // States in rows of their own stay there: the merge decodes those of
  // the refolded accounts, and the result reads the others' from the
  // store when asked. (Holdings-mode accounts are valued afresh by each
  // augmentation, which reads every state.)
  if (ownedCache->statesPending && ownedCache->statesIndex && holdings->isEmpty()) {
    ownedCache->restOfStates = repository.storedStatesReader(*ownedCache, writeStamp);
  } else {
    co_await needStates();
  }
  step("states");
  std::shared_ptr<const CanonicalFacts> cached = co_await factsToPatch();
  step("head");
  co_await needPatchRows();
  step("patchRows");
  auto job11 = [cached, patch = patcher()]() { return patch(cached); };
  std::optional<CanonicalFacts> patched = co_await offUiThread(std::move(job11));
  ensureAlive();
  step("patch");
  std::shared_ptr<const CanonicalFacts> built;
  if (!patched) {
    co_await needFullRequest();
    built = co_await coordinator.buildFacts(std::move(*fullRequest));
    ensureAlive();
  }
  std::set<std::string> set = changedAccounts;
  // Patched in parts: the head and the changed parts are written, and
  // the result's facts are read from the store when asked.
  FactsLoader loader;
  if (patched && patchInParts) {
    factsDelta = deltaOf(std::make_shared<const CanonicalFacts>(std::move(*patched)));
    patched.reset();
    loader = repository.factsLoader(*cache, *factsDelta, writeStamp);
  }
  // Series still in the store: the merge keeps the refolded accounts'
  // fresh days, and every series is read only when the result's are.
  if (ownedCache->seriesPending) {
    ownedCache->accountSeries = {};
    ownedCache->storedSeriesAccounts = co_await repository.accountsWithSeries(plan.accounts);
    ensureAlive();
    ownedCache->restOfSeries = repository.storedSeriesReader(*ownedCache, writeStamp);
    ownedCache->seriesPending = false;
    ownedCache->seriesReader = nullptr;
    seriesInStore = true;
  }
  // Transfer partners the markers do not name whose stored rows from
  // their start are the run's: checked against the cache in the merge's
  // job, and if left as they were, neither merged nor written.
  // (Holdings-mode accounts are valued afresh by the augmentation: never
  // left as they were.)
  std::set<std::string> rowsSame;
  {
    StartDayMap partners;
    for (const std::string& id : changedAccounts) {
      if (!patchScope.accounts.count(id) && !holdings->byAccount.count(id)) {
        partners.emplace(id, plan.startDates.at(id));
      }
    }
    if (!partners.empty()) {
      rowsSame = co_await repository.rowsUnchangedByRun(std::move(partners), run, base->baseCurrency);
      ensureAlive();
    }
  }
  step("partners");
  // The cache is not read after the merge, which takes its parts.
  cachedStatesGeneration = cache->statesGeneration;
  cache.reset();
  struct Merged {
    SharedKernelResult result;
    SplicedPayloads payloads;
    std::shared_ptr<const OrderedIdMap<ValuationSeries>> series;
    std::shared_ptr<const MergedStates> states;
    std::set<std::string> unchanged;
  };
  auto job12 = [owned = std::move(ownedCache), run = run, starts = plan.startDates, facts = std::move(patched), built,
                set, restartDays = restartDays, augment = augmenter(), loader = std::move(loader),
                head = factsDelta ? factsDelta->facts : nullptr, windowed = windowedAccounts,
                activitiesWindowed = activitiesWindowed, rowsSame = std::move(rowsSame)]() mutable {
    Merged m;
    if (loader) {
      // The marked accounts' activities are whole in the head.
      std::vector<CanonicalActivity> known;
      if (activitiesWindowed) {
        known = run->facts().activities;
        known.insert(known.end(), head->activities.begin(), head->activities.end());
      }
      m.unchanged = accountsLeftAsCached(*owned, *run, starts, restartDays, rowsSame,
                                         activitiesWindowed ? known : run->facts().activities, windowed);
      for (const std::string& id : m.unchanged) set.erase(id);
      m.result = augment(mergeProjectionConsuming(std::move(owned), run, starts, *head, std::move(loader),
                                                  activitiesWindowed ? known : run->facts().activities, set,
                                                  restartDays, &m.payloads, &m.series, windowed, &m.states));
    } else {
      m.unchanged = accountsLeftAsCached(*owned, *run, starts, restartDays, rowsSame,
                                         facts ? facts->activities : built->activities);
      for (const std::string& id : m.unchanged) set.erase(id);
      m.result = augment(mergeProjectionConsuming(std::move(owned), run, starts,
                                                  facts ? std::move(*facts) : CanonicalFacts(*built), set, restartDays,
                                                  &m.payloads, &m.series, &m.states));
    }
    // The payloads that do not splice are compacted here, off the
    // database's thread (the result may read its snapshots from the
    // store).
    if (std::any_of(set.begin(), set.end(), [&](const std::string& id) { return !m.payloads.payloads.count(id); })) {
      const AccountSnapshots& all = m.result->accountSnapshots();
      for (const std::string& id : set) {
        if (m.payloads.payloads.count(id)) continue;
        if (const auto* list = all.find(id)) m.payloads.payloads.emplace(id, snapshotPayloadText(*list));
      }
    }
    return m;
  };
  step("facts");
  Merged merged = co_await offUiThread(std::move(job12));
  result = std::move(merged.result);
  snapshotPayloads = std::move(merged.payloads);
  writtenSeries = std::move(merged.series);
  mergedStates = std::move(merged.states);
  for (const std::string& id : merged.unchanged) changedAccounts.erase(id);
  if (!factsDelta && !built) {
    factsDelta = deltaOf(std::shared_ptr<const CanonicalFacts>(result, &result->facts()));
  }
}

QCoro::Task<DriverOutcome> Refresh::executeIncremental(const Incremental& work) {
  plan = work.plan;
  stepClock = Clock::now();
  co_await seedRefold();
  logRun(true);
  const auto executeStart = Clock::now();
  co_await runRefold();
  const auto execute = since(executeStart);
  ensureAlive();
  step("run");
  const auto mergeStart = Clock::now();
  co_await mergeRefold();
  const auto merge = since(mergeStart);
  ensureAlive();
  co_return co_await persistRun(true, execute, merge);
}

QCoro::Task<DriverOutcome> Refresh::executeFull(const Full& work) {
  plan = work.plan;
  stepClock = Clock::now();
  co_await needFullRequest();
  logRun(false);
  const auto executeStart = Clock::now();
  // The request is not needed afterwards. A result only persisted
  // (and not augmented) is made without the compiled ledger and
  // surfaces, which would otherwise stay through the write.
  fullRequest->keepStages = options.prepareForReaders || !holdings->isEmpty();
  run = co_await coordinator.run(std::move(*fullRequest));
  fullRequest.reset();
  const auto execute = since(executeStart);
  ensureAlive();
  step("run");
  const auto mergeStart = Clock::now();
  auto job13 = [run = run, augment = augmenter()]() { return augment(run); };
  result = co_await offUiThread(std::move(job13));
  // Back from the worker (an augmented result reads the run's lazy
  // fields through its own).
  if (run) run->bindToCurrentThread();
  if (result) result->bindToCurrentThread();
  const auto merge = since(mergeStart);
  ensureAlive();
  co_return co_await persistRun(false, execute, merge);
}

QCoro::Task<DriverOutcome> Refresh::persistRun(bool refold, microseconds execute, microseconds merge) {
  PersistOptions persistOptions;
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
  // A write with start days consumes the markers in its transaction.
  if (refold) persistOptions.consume = markers;
  co_await repository.persist(asOfKey, base->baseCurrency, starts, signature, coordinator.generation(), result,
                              std::move(persistOptions));
  if (!refold) co_await repository.consumeMarkers(markers);
  storeFacts(result);
  co_await coordinator.remember(result);
  step("write");
  log("[投影] 写入 | " + writeSteps(repository));
  log("[投影] 步骤 | " + steps);
  // The days of the "@scope" series: those of the stored rows, unless
  // the result's series are at hand.
  std::size_t days = 0;
  if (seriesInStore) {
    days = co_await repository.storedDayCount();
  } else {
    days = result->portfolioSeries().valuations.size();
  }
  outcome.result = result;
  outcome.path = refold ? "incremental" : "full";
  outcome.timingLine = "[投影耗时] " + outcome.path + " | cacheLoad=" + cacheLoad + " execute=" + millisText(execute) +
                       " merge=" + millisText(merge) + " write=" + writeText(repository) +
                       " generation=" + std::to_string(coordinator.generation()) + " accounts=" +
                       std::to_string(mergedStates ? mergedStates->order.size() : result->accountStates().size()) +
                       " days=" + std::to_string(days) + " issues=" + std::to_string(result->issues().size()) +
                       " total=" + millisText(since(total));
  log(outcome.timingLine);
  // The run (its states, series, compiled ledger and surfaces) and the
  // whole ledger's rows, read by no one now.
  releaseOffUiThread(std::move(run), std::move(rows), std::move(reader), std::move(options.reader),
                     std::move(loadInputs));
  co_return outcome;
}

// Loads, plans, dispatches and logs.
QCoro::Task<DriverOutcome> Refresh::refresh() {
  if (std::optional<DriverOutcome> hit = co_await loadCache()) co_return std::move(*hit);
  co_await loadLedgerBasics();
  co_await widenMarkers();
  RefreshPlan p = co_await plannedWork();
  log("[投影影响] work=" + std::string(enumName(p.planned.work)) + " reason=" + p.planned.reason +
      " markers=" + std::to_string(markers.size()) + " accounts=" + std::to_string(p.planned.accounts.size()));
  signature = markerSignature(markers);
  cacheLoad = cache ? millisText(cache->loadDuration) : std::string("0ms");
  outcome.plan = p.planned;
  plan = planOf(p.work);

  if (std::holds_alternative<CacheHit>(p.work)) {
    co_await repository.consumeMarkers(markers);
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
        co_await repository.consumeMarkers(markers);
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
    const std::string text = errorText(failure);
    co_await repository.recordFailedMarkers(markers);
    co_await repository.saveFailure(coordinator.generation(), text);
    log("[投影] 失败 | generation=" + std::to_string(coordinator.generation()) + " | " + text);
    std::rethrow_exception(failure);
  }
  co_return DriverOutcome(outcome);
}

}  // namespace

QCoro::Task<DriverOutcome> refreshProjection(ProjectionRepository& repository, ProjectionCoordinator& coordinator,
                                             std::function<QCoro::Task<SharedLedgerInputs>()> loadInputs,
                                             DriverOptions options) {
  Refresh refresh(repository, coordinator, std::move(loadInputs), std::move(options));
  co_return co_await refresh.refresh();
}

}  // namespace cindral::portfolio
