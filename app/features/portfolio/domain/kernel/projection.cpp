#include "features/portfolio/domain/kernel/projection.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "features/portfolio/domain/kernel/projection_handlers.h"

namespace cindral::kernel {
namespace {

// Histories longer than this (30 years of 365 days) are clamped.
constexpr std::int32_t kMaxHistoryDays = 10'950;
constexpr std::int64_t kProgressEvery = 50;
constexpr std::int64_t kLogEvery = 100;
// Keyframes that keep their lots can seed a refold; the others keep the
// compact stored form (a full copy on every month start of a long history
// costs too much to keep, and a refold rewrites every copy after its seed).
// With lots: the latest kLotKeyframeMonths month starts, the quarter starts
// of the kLotKeyframeQuarterMonths months up to the as-of day's, 1 January
// of the kLotKeyframeYears years before those and of every
// kLotKeyframeYearStep-th year before. A recent edit then replays at most a
// month before it, one of the last year at most a quarter, an older one at
// most about its own age, while a long history keeps few full copies.
constexpr int kLotKeyframeMonths = 3;
constexpr int kLotKeyframeQuarterMonths = 13;
constexpr int kLotKeyframeYears = 5;
constexpr int kLotKeyframeYearStep = 5;

// The first of the month `count` - 1 months before the day's.
KernelDate monthsBack(KernelDate day, int count) {
  int months = day.year() * 12 + (day.month() - 1) - (count - 1);
  return KernelDate::fromCivil(months / 12, months % 12 + 1, 1);
}

// The days from which the keyframes keep their lots, monthly and quarterly.
struct LotKeyframeWindow {
  KernelDate months;
  KernelDate quarters;
};

LotKeyframeWindow lotKeyframesFrom(KernelDate asOf) {
  // From the quarter start on or before, so that every day of those months
  // has a quarter start before it.
  const KernelDate quarters = monthsBack(asOf, kLotKeyframeQuarterMonths);
  return {monthsBack(asOf, kLotKeyframeMonths),
          KernelDate::fromCivil(quarters.year(), (quarters.month() - 1) / 3 * 3 + 1, 1)};
}

// Whether the keyframe of `day` (a month start or the as-of day) keeps its
// lots.
bool keepsLots(KernelDate day, const LotKeyframeWindow& from) {
  if (!(day < from.months)) return true;
  if (day.dayOfMonth() != 1) return false;
  if (!(day < from.quarters)) return day.month() % 3 == 1;
  if (day.month() != 1) return false;
  return day.year() >= from.quarters.year() - kLotKeyframeYears || day.year() % kLotKeyframeYearStep == 0;
}

// Asks for the whole of an event about to be applied: the handlers read
// most of its (large) record, a few cache lines apart.
// Shown by bench_kernel BM_ProjectLedgerWithSnapshots.
void prefetchEvent(const EconomicEvent* e) {
  const char* p = reinterpret_cast<const char*>(e);
  for (std::size_t at = 0; at < sizeof(EconomicEvent); at += 64) __builtin_prefetch(p + at);
}

bool isOutLeg(const EconomicEvent& e, const TransferPair* pair) {
  if (pair) return pair->outActivityId == e.activityId;
  return e.type == ActivityType::transferOut || e.subtype == ActivitySubtype::conversionOut;
}

}  // namespace

bool isProjectedAccount(const KernelAccount& account) {
  return !account.isArchived && !account.accountingIssue && account.trackingMode == KernelTrackingMode::transactions;
}

void sortEventsForProjection(std::vector<const EconomicEvent*>& events, const PairResolver& pairOf) {
  auto less = [](const EconomicEvent* a, const EconomicEvent* b) {
    if (a->date != b->date) return a->date < b->date;
    if (auto c = compareInstants(a->timestamp, b->timestamp); c != 0) return c < 0;
    if (a->sequence != b->sequence) return a->sequence < b->sequence;
    return std::less<const EconomicEvent*>{}(a, b);
  };
  auto sameInstant = [](const EconomicEvent* a, const EconomicEvent* b) {
    return a->date == b->date && compareInstants(a->timestamp, b->timestamp) == 0;
  };
  auto byInstant = [](const EconomicEvent* a, const EconomicEvent* b) {
    if (a->date != b->date) return a->date < b->date;
    return compareInstants(a->timestamp, b->timestamp) < 0;
  };
  if (std::is_sorted(events.begin(), events.end(), byInstant)) {
    // The ledger's own order differs at most within one instant.
    for (std::size_t i = 0; i < events.size();) {
      std::size_t j = i + 1;
      while (j < events.size() && sameInstant(events[i], events[j])) ++j;
      if (j - i > 1 && !std::is_sorted(events.begin() + i, events.begin() + j, less)) {
        std::sort(events.begin() + i, events.begin() + j, less);
      }
      i = j;
    }
  } else {
    std::sort(events.begin(), events.end(), less);
  }
  std::vector<std::size_t> paired;
  for (std::size_t i = 0; i < events.size();) {
    std::size_t j = i;
    paired.clear();
    for (; j < events.size() && events[j]->date == events[i]->date; ++j) {
      if (events[j]->transferPairId) paired.push_back(j);
    }
    for (std::size_t a = 0; a < paired.size(); ++a) {
      for (std::size_t b = a + 1; b < paired.size(); ++b) {
        const EconomicEvent* first = events[paired[a]];
        const EconomicEvent* second = events[paired[b]];
        if (*first->transferPairId != *second->transferPairId) continue;
        const TransferPair* pair = pairOf(*first);
        if (!isOutLeg(*first, pair) && isOutLeg(*second, pair)) std::swap(events[paired[a]], events[paired[b]]);
      }
    }
    i = j;
  }
}

// ------------------------------------------------------------------ step

struct ProjectStep::State {
  struct Account {
    AccountState* state = nullptr;
    std::string_view id;
    CostBasisMethod method = CostBasisMethod::fifo;
    std::optional<KernelDate> firstDay;
    std::optional<KernelDate> startDay;
    std::vector<DailyAccountSnapshot>* snapshots = nullptr;
    SnapshotBuilder builder;
    StoredFormBuilder keyframeBuilder;
    StandInKeyframes standIns;
    std::vector<std::size_t> changed;  // position slots changed since the last snapshot
    std::vector<std::size_t> firstNewLots;  // of each changed slot (SnapshotBuilder::markChanged)
    std::vector<std::int32_t> slotOfAsset;  // by the facts' asset index; -1: no position
    PositionSummaries summaries;
    bool touched = false;
  };

  enum class Phase { setup, preRoll, days, flat, finish, done };

  const CanonicalFacts& facts;
  const CompiledLedger& ledger;
  LogCallback onLog;
  ProgressCallback onProgress;
  bool includeSnapshots;
  const SeedStates& seedStates;
  const StartDates& startDates;
  const ResolvedSurfaces& surfaces;
  bool cooperative;
  bool fullCopies = false;

  ProjectionBundle bundle;
  std::vector<Account> accounts;
  std::unordered_map<std::string_view, std::size_t> accountIndex;
  std::vector<std::int32_t> accountOfFactsIndex;  // facts' account index -> accounts index, -1
  std::unordered_map<std::string_view, const TransferPair*> pairs;
  SplitDateIndex splitDates;
  std::vector<const SplitDates*> splitDatesOfAsset;  // by the facts' asset index
  bool indexesTrusted = false;  // the ledger's indexes refer to these facts
  PairResolver resolvePair;
  PendingTransferredLots pending;
  WorkingState working{pending};
  std::unordered_map<std::string_view, KernelDate> inLegDays;  // by pair id, built on first use
  bool inLegDaysBuilt = false;
  FxMemo fx{surfaces.fx};
  std::size_t disposalCount = 0;

  Phase phase = Phase::setup;
  bool yielded = false;
  std::vector<const EconomicEvent*> dated;  // applicable events by date
  std::size_t eventDays = 0;
  std::vector<const EconomicEvent*> queue;  // pre-roll or flat pass, in order
  std::size_t next = 0;
  KernelDate loopStart;
  LotKeyframeWindow lotKeyframesStart;  // of the keyframes that keep their lots
  std::int32_t lastIndex = 0;  // n: days from the loop start to the as-of day
  std::int32_t dayIndex = 0;
  std::size_t cursor = 0;  // into `dated`
  std::vector<const EconomicEvent*> dayEvents;

  State(const CanonicalFacts& f, const CompiledLedger& l, LogCallback log, ProgressCallback progress, bool snapshots,
        const SeedStates& seeds, const StartDates& starts, const ResolvedSurfaces& s, bool coop)
      : facts(f),
        ledger(l),
        onLog(std::move(log)),
        onProgress(std::move(progress)),
        includeSnapshots(snapshots),
        seedStates(seeds),
        startDates(starts),
        surfaces(s),
        cooperative(coop) {}

  KernelDate asOf() const { return facts.policy.asOf; }

  void report(std::int64_t done, std::int64_t total) const {
    if (onProgress) onProgress(KernelProgress{KernelStage::project, done, total});
  }
  void log(const std::string& line) const {
    if (onLog) onLog(line);
  }

  bool beforeStart(const EconomicEvent& e) const {
    if (startDates.empty()) return false;
    auto it = startDates.find(e.accountId);
    return it != startDates.end() && e.date < it->second;
  }

  // Steps up to the loop; false when the run ends at once.
  bool setup() {
    // States, in the facts' order.
    for (const auto& [id, account] : facts.accounts) {
      if (!isProjectedAccount(account)) continue;
      auto seed = seedStates.find(id);
      bundle.accountStates.put(id, seed != seedStates.end() ? seed->second.copy() : AccountState(id, account.currency));
      // Lots a seed's keyframe had in flight wait for their in legs.
      for (auto& [pairId, lots] : bundle.accountStates.find(id)->takeInFlight()) {
        pending.try_emplace(std::move(pairId), std::move(lots));
      }
    }
    if (includeSnapshots) {
      for (const auto& [id, account] : facts.accounts) bundle.accountSnapshots.put(id, {});
    }
    working.lendBuffersToSharers(true);
    accounts.reserve(bundle.accountStates.size());
    for (const auto& [id, account] : facts.accounts) {
      if (!isProjectedAccount(account)) continue;
      Account a;
      a.state = bundle.accountStates.find(id);
      a.id = id;
      a.method = account.costBasisMethod;
      if (auto it = startDates.find(id); it != startDates.end()) a.startDay = it->second;
      a.snapshots = includeSnapshots ? bundle.accountSnapshots.find(id) : nullptr;
      a.slotOfAsset.assign(facts.assets.size(), -1);
      for (std::size_t slot = 0; slot < a.state->positionCount(); ++slot) {
        if (auto i = facts.assets.indexOf(a.state->positionAt(slot).assetId)) {
          a.slotOfAsset[*i] = static_cast<std::int32_t>(slot);
        }
      }
      accountIndex.emplace(id, accounts.size());
      accounts.push_back(std::move(a));
    }
    accountOfFactsIndex.assign(facts.accounts.size(), -1);
    for (std::size_t i = 0; i < facts.accounts.size(); ++i) {
      auto it = accountIndex.find(facts.accounts.at(i).first);
      if (it != accountIndex.end()) accountOfFactsIndex[i] = static_cast<std::int32_t>(it->second);
    }
    indexesTrusted = ledgerMatchesFacts();
    resolvePair = [this](const EconomicEvent& e) { return pairFor(e); };
    disposalCount = 0;
    for (const Account& a : accounts) disposalCount += a.state->disposals().size();

    // First days: the earliest activity, or a later start day. A ledger
    // compiled from these facts holds one event per activity, with the
    // activity's account and date, and names the account by index.
    auto noteActivity = [&](Account* account, KernelDate date) {
      if (!account || date > asOf()) return;
      if (!account->firstDay || date < *account->firstDay) account->firstDay = date;
    };
    if (indexesTrusted && ledger.events.size() == facts.activities.size()) {
      for (const EconomicEvent& e : ledger.events) noteActivity(accountOf(e), e.date);
    } else {
      for (const CanonicalActivity& activity : facts.activities) {
        auto it = accountIndex.find(activity.accountId);
        noteActivity(it == accountIndex.end() ? nullptr : &accounts[it->second], activity.date);
      }
    }
    std::optional<KernelDate> start;
    for (const auto& [id, day] : startDates) {
      auto it = accountIndex.find(id);
      if (it != accountIndex.end()) {
        std::optional<KernelDate>& first = accounts[it->second].firstDay;
        if (!first || day > *first) first = day;
      } else if (!start || day < *start) {
        start = day;  // a start day without a state still opens the loop
      }
    }
    for (Account& a : accounts) {
      if (!a.firstDay) a.firstDay = asOf();
      if (!start || *a.firstDay < *start) start = *a.firstDay;
    }
    if (!start) {
      report(1, 1);
      return false;
    }

    // The loop start, clamped for long histories.
    loopStart = *start;
    bool clamped = false;
    if (includeSnapshots && asOf() - *start > kMaxHistoryDays) {
      loopStart = asOf().plusDays(-kMaxHistoryDays);
      clamped = true;
      KernelDiagnostic d;
      d.code = DiagnosticCode::historyRangeClamped;
      d.severity = DiagnosticSeverity::warning;
      d.message = messages::historyRangeClamped(*start, loopStart);
      d.date = *start;
      bundle.diagnostics.push_back(std::move(d));
    }

    // Events by day.
    dated.reserve(ledger.events.size());
    for (const EconomicEvent& e : ledger.events) {
      if (e.date > asOf() || beforeStart(e)) continue;
      dated.push_back(&e);
    }
    auto byDate = [](const EconomicEvent* a, const EconomicEvent* b) { return a->date < b->date; };
    if (!std::is_sorted(dated.begin(), dated.end(), byDate)) std::stable_sort(dated.begin(), dated.end(), byDate);
    for (std::size_t i = 0; i < dated.size(); ++i) {
      if (i == 0 || dated[i]->date != dated[i - 1]->date) ++eventDays;
    }

    for (const TransferPair& p : ledger.transferPairs) pairs.emplace(p.id, &p);
    for (const SplitEvent& s : surfaces.recordedSplits) splitDates[s.assetId].push_back(s.date);
    splitDatesOfAsset.assign(facts.assets.size(), nullptr);
    for (auto& [asset, days] : splitDates) {
      std::sort(days.begin(), days.end());
      days.erase(std::unique(days.begin(), days.end()), days.end());
      if (auto i = facts.assets.indexOf(asset)) splitDatesOfAsset[*i] = &days;
    }

    if (!includeSnapshots) {
      queue.reserve(ledger.events.size());
      for (const EconomicEvent& e : ledger.events) queue.push_back(&e);
      sortEventsForProjection(queue, resolvePair);
      phase = Phase::flat;
      return true;
    }
    // Events before the clamp day are applied once, without snapshots.
    while (cursor < dated.size() && dated[cursor]->date < loopStart) queue.push_back(dated[cursor++]);
    sortEventsForProjection(queue, resolvePair);
    lastIndex = asOf() - loopStart;
    lotKeyframesStart = lotKeyframesFrom(asOf());
    if (lastIndex < 0) lastIndex = -1;  // a start after the as-of day: no day to visit
    // One snapshot per day from the account's first day on.
    for (Account& a : accounts) {
      const KernelDate from = *a.firstDay < loopStart ? loopStart : *a.firstDay;
      if (!(asOf() < from)) a.snapshots->reserve(static_cast<std::size_t>(asOf() - from) + 1);
    }
    log(messages::projectStartLog(loopStart, asOf(), includeSnapshots, clamped));
    phase = queue.empty() ? Phase::days : Phase::preRoll;
    return true;
  }

  // Spot checks that the ledger was compiled from these facts, so that its
  // account, asset and pair indexes can stand in for text lookups.
  bool ledgerMatchesFacts() const {
    const std::size_t n = ledger.events.size();
    const std::size_t step = std::max<std::size_t>(1, n / 64);
    for (std::size_t i = 0; i < n; i += step) {
      const EconomicEvent& e = ledger.events[i];
      if (e.accountIndex < 0 || static_cast<std::size_t>(e.accountIndex) >= facts.accounts.size() ||
          facts.accounts.at(static_cast<std::size_t>(e.accountIndex)).first != e.accountId) {
        return false;
      }
      if (e.action.assetId && e.assetIndex >= 0 &&
          (static_cast<std::size_t>(e.assetIndex) >= facts.assets.size() ||
           facts.assets.at(static_cast<std::size_t>(e.assetIndex)).first != *e.action.assetId)) {
        return false;
      }
      if (e.transferPairId && e.pairIndex >= 0 &&
          (static_cast<std::size_t>(e.pairIndex) >= ledger.transferPairs.size() ||
           ledger.transferPairs[static_cast<std::size_t>(e.pairIndex)].id != *e.transferPairId)) {
        return false;
      }
    }
    return true;
  }

  // The pair of the event's pair id, external pairs included.
  const TransferPair* pairFor(const EconomicEvent& e) const {
    if (!e.transferPairId) return nullptr;
    if (indexesTrusted && e.pairIndex >= 0) return &ledger.transferPairs[static_cast<std::size_t>(e.pairIndex)];
    auto it = pairs.find(*e.transferPairId);
    return it == pairs.end() ? nullptr : it->second;
  }

  // The pair the handlers see: none when unpaired or external.
  const TransferPair* pairOf(const EconomicEvent& e) const {
    const TransferPair* p = pairFor(e);
    return p && !p->isExternal ? p : nullptr;
  }

  Account* accountOf(const EconomicEvent& e) {
    if (indexesTrusted && e.accountIndex >= 0) {
      const std::int32_t i = accountOfFactsIndex[static_cast<std::size_t>(e.accountIndex)];
      return i < 0 ? nullptr : &accounts[static_cast<std::size_t>(i)];
    }
    auto it = accountIndex.find(e.accountId);
    return it == accountIndex.end() ? nullptr : &accounts[it->second];
  }

  std::int32_t assetIndexOf(const EconomicEvent& e) const {
    if (!e.action.assetId) return -1;
    if (indexesTrusted) return e.assetIndex;
    auto i = facts.assets.indexOf(*e.action.assetId);
    return i ? static_cast<std::int32_t>(*i) : -1;
  }

  void apply(const EconomicEvent& e, bool markTouched) {
    Account* found = accountOf(e);
    if (!found) return;
    Account& account = *found;
    if (markTouched) account.touched = true;
    const std::size_t diagnosticsBefore = bundle.diagnostics.size();
    const std::size_t issuesBefore = bundle.issues.size();
    std::optional<AccountState> copy;
    if (fullCopies) {
      copy.emplace(account.state->deepCopy());
      working.begin(*copy, &account.slotOfAsset);
    } else {
      working.begin(*account.state, &account.slotOfAsset, &account.summaries);
    }
    static const SplitDates kNoSplits;
    const std::int32_t assetIndex = assetIndexOf(e);
    const KernelAsset* asset = nullptr;
    const SplitDates* assetSplits = &kNoSplits;
    if (assetIndex >= 0) {
      asset = &facts.assets.at(static_cast<std::size_t>(assetIndex)).second;
      if (const SplitDates* d = splitDatesOfAsset[static_cast<std::size_t>(assetIndex)]) assetSplits = d;
    }
    const AssetKey key{e.action.assetId ? std::string_view(*e.action.assetId) : std::string_view(), assetIndex};
    const EventContext ctx{facts,         surfaces, e,       pairOf(e),      bundle.diagnostics,
                           bundle.issues, working,  account.method, splitDates, asset,
                           key,           *assetSplits, &fx};
    try {
      applyEvent(ctx);
      disposalCount += working.commit(includeSnapshots ? &account.changed : nullptr,
                                      includeSnapshots ? &account.firstNewLots : nullptr);
      if (copy) {
        copy->normalize();
        account.state->replaceWith(*copy);
        if (includeSnapshots) {
          for (std::size_t slot = 0; slot < account.state->positionCount(); ++slot) {
            account.changed.push_back(slot);
            account.firstNewLots.push_back(SnapshotBuilder::kAnyLot);
          }
        }
      }
    } catch (const RejectedActivity& r) {
      working.rollback();
      bundle.diagnostics.erase(bundle.diagnostics.begin() + static_cast<std::ptrdiff_t>(diagnosticsBefore),
                               bundle.diagnostics.end());
      bundle.issues.erase(bundle.issues.begin() + static_cast<std::ptrdiff_t>(issuesBefore), bundle.issues.end());
      ActivityIssue issue{r.kind(), e.activityId, e.accountId, r.message()};
      account.state->addIssue(issue);
      bundle.issues.push_back(issue);
      KernelDiagnostic d;
      d.code = r.kind() == ActivityIssueKind::oversold ? DiagnosticCode::oversold : DiagnosticCode::rejected;
      d.severity = DiagnosticSeverity::error;
      d.message = r.message();
      d.activityId = e.activityId;
      d.accountId = e.accountId;
      bundle.diagnostics.push_back(std::move(d));
    }
  }

  void visitDay() {
    const KernelDate day = loopStart.plusDays(dayIndex);
    const std::int64_t done = dayIndex + 1;
    if (done % kProgressEvery == 0 || dayIndex == lastIndex) report(done, std::int64_t{lastIndex} + 1);
    if (done % kLogEvery == 0) log(messages::projectProgressLog(day, eventDays, disposalCount));
    dayEvents.clear();
    while (cursor < dated.size() && dated[cursor]->date == day) dayEvents.push_back(dated[cursor++]);
    if (dayEvents.size() > 1) sortEventsForProjection(dayEvents, resolvePair);
    for (std::size_t i = 0; i < dayEvents.size(); ++i) {
      if (i + 1 < dayEvents.size()) prefetchEvent(dayEvents[i + 1]);
      apply(*dayEvents[i], true);
    }
    for (Account& a : accounts) {
      if (*a.firstDay > day) {
        a.touched = false;
        continue;
      }
      std::vector<DailyAccountSnapshot>& list = *a.snapshots;
      if (!a.touched && !list.empty()) {
        list.push_back(list.back().withDate(day));
      } else {
        // From the monthly lot-keeping keyframes on, no keyframe takes the
        // stored form any more.
        const bool storedFormsAhead = day < lotKeyframesStart.months;
        for (std::size_t i = 0; i < a.changed.size(); ++i) {
          a.builder.markChanged(a.changed[i], a.firstNewLots[i]);
          if (storedFormsAhead) a.keyframeBuilder.markChanged(a.changed[i]);
        }
        a.changed.clear();
        a.firstNewLots.clear();
        list.push_back(a.builder.build(*a.state, day));
      }
      a.touched = false;
    }
    if (day.dayOfMonth() == 1 || dayIndex == lastIndex) {
      for (Account& a : accounts) {
        if (*a.firstDay > day) continue;
        Keyframes* frames = bundle.keyframes.find(a.id);
        if (!frames) {
          bundle.keyframes.put(std::string(a.id), Keyframes{});
          frames = bundle.keyframes.find(a.id);
        }
        if (keepsLots(day, lotKeyframesStart)) {
          // (The as-of day among them.) The state, lots and all, in the
          // bytes the store keeps.
          (*frames)[day.epochDay()] = Keyframe::keepingLots(*a.state, inFlightFrom(a.id, day));
        } else {
          // The stored form, with positions unchanged since the last
          // keyframe sharing their records.
          (*frames)[day.epochDay()] = a.standIns.make(a.keyframeBuilder.build(*a.state, &a.builder));
        }
      }
    }
  }

  // The lots `accountId` sent by transfers whose in leg comes after `day`,
  // by pair id.
  AccountState::InFlightLots inFlightFrom(std::string_view accountId, KernelDate day) {
    AccountState::InFlightLots out;
    if (pending.empty()) return out;
    if (!inLegDaysBuilt) {
      inLegDaysBuilt = true;
      if (indexesTrusted) {
        // An in leg is an event of its own pair: only paired events are read.
        for (const EconomicEvent& e : ledger.events) {
          if (e.pairIndex < 0 || static_cast<std::size_t>(e.pairIndex) >= ledger.transferPairs.size()) continue;
          const TransferPair& p = ledger.transferPairs[static_cast<std::size_t>(e.pairIndex)];
          if (!p.isConversion && p.inActivityId == e.activityId.view()) inLegDays.emplace(p.id, e.date);
        }
      } else {
        std::unordered_map<std::string_view, std::string_view> pairOfInLeg;
        for (const TransferPair& p : ledger.transferPairs) {
          if (!p.isConversion) pairOfInLeg.emplace(p.inActivityId, p.id);
        }
        for (const EconomicEvent& e : ledger.events) {
          auto it = pairOfInLeg.find(e.activityId);
          if (it != pairOfInLeg.end()) inLegDays.emplace(it->second, e.date);
        }
      }
    }
    for (const auto& [pairId, lots] : pending) {
      auto pair = pairs.find(pairId);
      if (pair == pairs.end() || pair->second->isConversion || pair->second->outAccountId != accountId) continue;
      auto in = inLegDays.find(pairId);
      if (in == inLegDays.end() || !(in->second > day)) continue;
      out.emplace_back(pairId, lots);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
  }

  void finish() {
    for (Account& a : accounts) {
      a.keyframeBuilder = StoredFormBuilder();
      a.standIns.finish();
    }
    std::vector<const LotDisposal*> order;
    order.reserve(disposalCount);
    for (const auto& [id, state] : bundle.accountStates) {
      for (const LotDisposal& d : state.disposals()) order.push_back(&d);
    }
    std::stable_sort(order.begin(), order.end(), [](const LotDisposal* a, const LotDisposal* b) {
      if (a->date != b->date) return a->date < b->date;
      return a->id < b->id;
    });
    bundle.disposals.reserve(order.size());
    for (const LotDisposal* d : order) bundle.disposals.push_back(*d);
  }

  // Whether to give way before the current item (once per checkpoint).
  bool yieldHere(bool checkpoint) {
    if (!checkpoint || yielded) {
      yielded = false;
      return false;
    }
    yielded = true;
    return true;
  }

  bool advance() {
    for (;;) {
      switch (phase) {
        case Phase::setup:
          if (!setup()) {
            phase = Phase::done;
            return false;
          }
          break;
        case Phase::preRoll:
          while (next < queue.size()) {
            if (yieldHere((next + 1) % kPreRollChunk == 0)) return true;
            apply(*queue[next], false);
            ++next;
          }
          queue.clear();
          phase = Phase::days;
          break;
        case Phase::days:
          while (dayIndex <= lastIndex) {
            if (yieldHere((dayIndex + 1) % static_cast<std::int32_t>(kDayChunk) == 0)) return true;
            visitDay();
            ++dayIndex;
          }
          phase = Phase::finish;
          break;
        case Phase::flat: {
          const std::int64_t n = static_cast<std::int64_t>(queue.size());
          while (next < queue.size()) {
            const bool checkpoint = next > 0 && next % kFlatChunk == 0;
            const bool resumed = checkpoint && yielded;
            if (yieldHere(checkpoint)) return true;
            if (resumed && cooperative) report(static_cast<std::int64_t>(next), n);
            if (next + 1 < queue.size()) prefetchEvent(queue[next + 1]);
            const EconomicEvent& e = *queue[next++];
            if (e.date > asOf() || beforeStart(e)) continue;
            apply(e, false);
          }
          if (cooperative) report(n, n);
          phase = Phase::finish;
          break;
        }
        case Phase::finish:
          finish();
          phase = Phase::done;
          return false;
        case Phase::done:
          return false;
      }
    }
  }
};

ProjectStep::ProjectStep(const CanonicalFacts& facts, const CompiledLedger& ledger, LogCallback onLog,
                         ProgressCallback onProgress, bool includeSnapshots, const SeedStates& seedStates,
                         const StartDates& startDates, const ResolvedSurfaces& surfaces, bool cooperative)
    : s_(std::make_unique<State>(facts, ledger, std::move(onLog), std::move(onProgress), includeSnapshots,
                                 seedStates, startDates, surfaces, cooperative)) {}

ProjectStep::~ProjectStep() = default;

void ProjectStep::applyToFullCopies(bool on) { s_->fullCopies = on; }

void ProjectStep::recordMissingFx(bool on) { s_->fx.recordMissing(on); }

bool ProjectStep::advance() { return s_->advance(); }

ProjectionBundle ProjectStep::takeResult() { return std::move(s_->bundle); }

ProjectionBundle projectLedger(const CanonicalFacts& facts, const CompiledLedger& ledger, LogCallback onLog,
                               ProgressCallback onProgress, bool includeSnapshots, const SeedStates& seedStates,
                               const StartDates& startDates, const ResolvedSurfaces& surfaces) {
  ProjectStep step(facts, ledger, std::move(onLog), std::move(onProgress), includeSnapshots, seedStates, startDates,
                   surfaces);
  runToEnd(step);
  return step.takeResult();
}

QCoro::Task<ProjectionBundle> projectLedgerAsync(const CanonicalFacts& facts, const CompiledLedger& ledger,
                                                 LogCallback onLog, ProgressCallback onProgress,
                                                 bool includeSnapshots, YieldingKernelScheduler& scheduler,
                                                 const SeedStates& seedStates, const StartDates& startDates,
                                                 const ResolvedSurfaces& surfaces) {
  ProjectStep step(facts, ledger, std::move(onLog), std::move(onProgress), includeSnapshots, seedStates, startDates,
                   surfaces, true);
  co_await runCooperatively(step, scheduler);
  co_return step.takeResult();
}

}  // namespace cindral::kernel
