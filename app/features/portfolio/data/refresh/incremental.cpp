#include "features/portfolio/data/refresh/refresh.h"

namespace cindral::portfolio::projection_refresh {

namespace {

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

// Of each account, the day of its latest seed keyframe before its day,
// without decoding it (the seed loop asks again for every start the
// transfer groups move); one job for them all.
QCoro::Task<std::unordered_map<std::string, std::optional<KernelDate>>> seedKeyframeDays(
    db::AppDatabase& database, std::vector<std::pair<std::string, KernelDate>> accounts) {
  auto job = [accounts = std::move(accounts)](db::DatabaseSession& s) {
    std::unordered_map<std::string, std::optional<std::int64_t>> days;
    for (const auto& [id, before] : accounts) {
      std::optional<std::int64_t>& day = days[id];
      const db::SqlValue args[] = {id, storedDay(before).seconds(), kLotKeyframeVersion};
      s.query("SELECT max(date) FROM projection_keyframe_records WHERE account_id = ? AND date < ? AND version >= ?",
              args, [&](const db::SqliteStatement& r) {
                const auto v = r.value(0);
                if (std::holds_alternative<std::int64_t>(v)) day = std::get<std::int64_t>(v);
              });
    }
    return days;
  };
  const std::unordered_map<std::string, std::optional<std::int64_t>> days = co_await database.run(std::move(job));
  std::unordered_map<std::string, std::optional<KernelDate>> out;
  for (const auto& [id, day] : days) {
    out.emplace(id, day ? std::optional<KernelDate>(localDateOf(db::UnixTime(*day))) : std::nullopt);
  }
  co_return out;
}

}  // namespace

namespace {
// Rows up to this many are sifted on the calling thread (the legs of the
// groups read for the seeds, the window the run reads): the trip to a
// worker and back takes longer than the sifting; one edit reads a few
// weeks of a few accounts.
constexpr std::size_t kSiftedInPlace = 2000;
}  // namespace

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
    if (grouped->size() <= kSiftedInPlace) {
      legs = job9();
    } else {
      legs = co_await offUiThread(std::move(job9));
      ensureAlive();
    }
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
        std::vector<std::pair<std::string, KernelDate>> asked;
        for (const std::string& id : plan.accounts) {
          const KernelDate start = plan.startDates.at(id);
          auto done = seededFor.find(id);
          if (done != seededFor.end() && done->second == start) continue;
          seededFor[id] = start;
          asked.emplace_back(id, start);
        }
        if (decodeEach) {
          for (const auto& [id, start] : asked) {
            std::optional<KernelDate> seedDay;
            std::optional<KeyframeSeed> seed = co_await repository.keyframes().keyframeSeed(id, start);
            ensureAlive();
            if (seed) {
              seedDay = seed->date;
              seedOf.insert_or_assign(id, std::move(*seed));
            } else {
              seedOf.erase(id);
            }
            replayFrom[id] = seedDay ? seedDay->next() : fromBeginning;
          }
        } else if (!asked.empty()) {
          const auto days = co_await seedKeyframeDays(*repository.database(), asked);
          ensureAlive();
          for (const auto& [id, start] : asked) {
            const std::optional<KernelDate>& seedDay = days.at(id);
            replayFrom[id] = seedDay ? seedDay->next() : fromBeginning;
          }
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
      std::unordered_map<std::string, KeyframeSeed> seeds = co_await repository.keyframes().keyframeSeeds(std::move(seedDays));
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

QCoro::Task<std::shared_ptr<compute::KernelRequest>> Refresh::refoldRequest(
    std::optional<KernelDate> windowFrom, std::optional<std::unordered_map<std::string, KernelDate>> needs,
    SeedStates seeds, StartDates startDays) {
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
  // The reads that do not wait for one another are asked for together:
  // the database's worker runs them back to back, without a turn of the
  // UI loop between them (bench_portfolio_data BM_OneEditOnTheScaledLedger).
  QCoro::Task<LedgerReader::Quotes> pairsRead = quotesOfAssetsFrom(fxAssets, quotesFrom);
  LedgerReader::Activities setActivities;
  if (windowFrom) {
    std::vector<std::string> firstOf = plan.accounts;
    if (needs) std::erase_if(firstOf, [&](const std::string& id) { return !needs->count(id); });
    const std::vector<std::string> noAssets;
    QCoro::Task<LedgerReader::Activities> windowRead = reader->activityWindow(plan.accounts, noAssets, *windowFrom);
    // Each account's first day stays where its history starts.
    QCoro::Task<LedgerReader::Activities> firstRead = reader->firstActivitiesOfAccounts(firstOf);
    LedgerReader::Activities window = co_await std::move(windowRead);
    ensureAlive();
    const std::unordered_set<std::string_view> set(plan.accounts.begin(), plan.accounts.end());
    setActivities = filtered(*window, [&](const db::ActivityRecord& a) { return set.count(a.accountId) > 0; });
    if (needs) {
      auto job = [rows = base, setActivities, needs, zone = policy.timezone]() {
        return LedgerReader::Activities(rowsOfNeededAccounts(rows->accounts(), *setActivities, *needs, zone));
      };
      if (setActivities->size() <= kSiftedInPlace) {
        setActivities = job();
      } else {
        setActivities = co_await offUiThread(std::move(job));
        ensureAlive();
      }
    }
    LedgerReader::Activities first = co_await std::move(firstRead);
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
  QCoro::Task<LedgerReader::Activities> splitsRead = reader->splitsOfAssets(quoted);
  QCoro::Task<LedgerReader::Quotes> heldRead = quotesOfAssetsFrom(quoted, quotesFrom);
  LedgerReader::Activities splitRows = co_await std::move(splitsRead);
  ensureAlive();
  LedgerReader::Quotes heldQuotes = co_await std::move(heldRead);
  ensureAlive();
  LedgerReader::Quotes pairQuotes = co_await std::move(pairsRead);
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
  auto request = co_await offUiThread(std::move(job10));
  ensureAlive();
  co_return request;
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
    // The facts patch reads its rows beside the run's reads and is made
    // beside the run (it reads nothing of either): the database's worker
    // runs their reads back to back (bench_portfolio_data
    // BM_OneEditOnTheScaledLedger). It is awaited before anything leaves
    // this, as it works on this refresh.
    std::optional<QCoro::Task<void>> patching;
    if (!patchAhead) patching.emplace(startPatch());
    std::exception_ptr failed;
    std::shared_ptr<compute::KernelRequest> request;
    try {
      request = co_await refoldRequest(windowFrom, needs, std::move(seeds), std::move(startDays));
    } catch (...) {
      failed = std::current_exception();
    }
    if (failed) {
      if (patching) {
        try {
          co_await std::move(*patching);
        } catch (...) {
        }
      }
      std::rethrow_exception(failed);
    }
    step("reads");
    QCoro::Task<SharedKernelResult> running = coordinator.run(std::move(*request));
    if (patching) co_await std::move(*patching);
    step("patchStart");
    run = co_await std::move(running);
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
      std::optional<KeyframeSeed> seed = co_await repository.keyframes().keyframeSeed(id, plan.startDates.at(id));
      ensureAlive();
      if (!seed || seed->date.next() != restartDays.at(id)) throw std::runtime_error("a seed keyframe changed");
      seedOf.insert_or_assign(id, std::move(*seed));
    }
  }
}

QCoro::Task<void> Refresh::startPatch() {
  if (patchAhead) co_return;
  patchBase = co_await factsToPatch();
  co_await needPatchRows();
  // (Patched in parts the result reads its facts from the store: nothing
  // to compile here.)
  auto job11 = [cached = patchBase, patch = patcher(), compile = options.prepareForReaders && !patchInParts]() {
    PatchedAhead ahead;
    ahead.facts = patch(cached);
    if (ahead.facts && compile) ahead.ledger = std::make_shared<const CompiledLedger>(compileLedger(*ahead.facts));
    return ahead;
  };
  patchAhead = startOffUiThread(std::move(job11));
}

QCoro::Task<void> Refresh::mergeRefold() {
  // States in rows of their own stay there: the merge decodes those of
  // the refolded accounts, and the result reads the others' from the
  // store when asked. (Holdings-mode accounts are valued afresh by each
  // augmentation, which reads every state.)
  if (ownedCache->statesPending && ownedCache->statesIndex && holdings->isEmpty()) {
    ownedCache->restOfStates = repository.stateRows().storedStatesReader(*ownedCache, writeStamp);
  } else {
    co_await needStates();
  }
  step("states");
  co_await startPatch();
  const std::shared_ptr<const CanonicalFacts> cached = patchBase;
  PatchedAhead ahead = co_await takeOffUiThread(std::move(*patchAhead));
  std::optional<CanonicalFacts> patched = std::move(ahead.facts);
  patchAhead.reset();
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
    loader = repository.factsParts().factsLoader(*cache, *factsDelta, writeStamp);
  }
  // Series still in the store: the merge keeps the refolded accounts'
  // fresh days, and every series is read only when the result's are.
  if (ownedCache->seriesPending) {
    ownedCache->accountSeries = {};
    ownedCache->storedSeriesAccounts = co_await repository.valuations().accountsWithSeries(plan.accounts);
    ensureAlive();
    ownedCache->restOfSeries = repository.valuations().storedSeriesReader(*ownedCache, writeStamp);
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
  // The result whose facts were patched keeps its quote series: the
  // merged result's surfaces resolve only the quotes the patch changed.
  // Its FX surface too when the patch kept the rates.
  SharedKernelResult quotesOwner = ledgerOwnerOf(options.factsCache, cache->generation, cached);
  const QuoteSurface* earlierQuotes = quotesOwner ? quotesOwner->resolvedQuotes() : nullptr;
  const FxSurface* earlierFx =
      earlierQuotes && patched && patched->fxRates == cached->fxRates ? quotesOwner->resolvedFx() : nullptr;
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
                activitiesWindowed = activitiesWindowed, rowsSame = std::move(rowsSame), quotesOwner,
                earlierQuotes, earlierFx, ledger = std::move(ahead.ledger)]() mutable {
    (void)quotesOwner;  // held while its surface is read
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
                                                  restartDays, &m.payloads, &m.series, windowed, &m.states),
                         earlierQuotes);
    } else {
      m.unchanged = accountsLeftAsCached(*owned, *run, starts, restartDays, rowsSame,
                                         facts ? facts->activities : built->activities);
      for (const std::string& id : m.unchanged) set.erase(id);
      // (Built facts come without their ledger.)
      if (!facts) ledger.reset();
      m.result = augment(mergeProjectionConsuming(std::move(owned), run, starts,
                                                  facts ? std::move(*facts) : CanonicalFacts(*built), set, restartDays,
                                                  &m.payloads, &m.series, &m.states, std::move(ledger)),
                         earlierQuotes, earlierFx);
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

}  // namespace cindral::portfolio::projection_refresh
