/*
 * Markers go in and a MarkerProjectionPlan comes out, graded from no work up to a full rebuild.
 * The marker steps return changed copies, the planner sorts markers by scope kind, and the as-of
 * and zone steps then take that plan and may replace it with a heavier one. The two closures widen
 * a refold plan over transfer groups, and accountsTheRunNeeds narrows what has to be replayed;
 * these three loop until a pass changes nothing. State is passed in and returned, so a caller must
 * hand each step's result to the next.
 */
#include "portfolio/domain/projection/projection_plan.h"

#include <algorithm>
#include <unordered_set>

#include "features/portfolio/domain/kernel/account_state.h"
#include "portfolio/domain/projection/codec_support.h"

namespace cindral::projection {

using kernel::KernelDate;

namespace {

// Stands for "the whole history": markers and starts at this day are not moved further back.
const KernelDate kEpoch = KernelDate::fromEpochDay(0);

}  // namespace

std::string ProjectionMarker::text() const {
  return scope + "@" + kernel::kernelDateTimeText(dirtyFrom) + "#" + std::to_string(version);
}

// The exact "@all" test must come before the "@" prefix test, or it would be taken as reserved.
// Whatever matches no prefix is an account id, the empty string included.
MarkerScopeKind classifyScope(std::string_view scope) noexcept {
  if (scope == kAllScope) return MarkerScopeKind::all;
  if (scope.starts_with("a:")) return MarkerScopeKind::asset;
  if (scope.starts_with("q:")) return MarkerScopeKind::quote;
  if (scope.starts_with("fx:")) return MarkerScopeKind::fx;
  if (scope.starts_with("@")) return MarkerScopeKind::reserved;
  return MarkerScopeKind::account;
}

std::optional<std::string_view> scopeAssetId(std::string_view scope) noexcept {
  const MarkerScopeKind kind = classifyScope(scope);
  if (kind != MarkerScopeKind::asset && kind != MarkerScopeKind::quote && kind != MarkerScopeKind::fx) {
    return std::nullopt;
  }
  // Cuts at the first colon only, so "fx:A:B" gives "A:B" and a bare "q:" gives an empty view, not
  // nullopt; callers test for both. The view points into the caller's text and must not outlive
  // it.
  return scope.substr(scope.find(':') + 1);
}

std::string_view enumName(ProjectionWork work) noexcept {
  switch (work) {
    case ProjectionWork::none: return "none";
    case ProjectionWork::factsOnly: return "factsOnly";
    case ProjectionWork::revalue: return "revalue";
    case ProjectionWork::refoldAccounts: return "refoldAccounts";
    case ProjectionWork::full: return "full";
  }
  return "none";
}

// Keeps `accounts` and `startDates` in step: an id enters both once, and later calls can only
// lower its day. Recorded at 5, 3 and then 9 March, an account starts at 3 March.
void MarkerProjectionPlan::record(const std::string& accountId, KernelDate day) {
  auto [it, inserted] = startDates.try_emplace(accountId, day);
  if (inserted) {
    accounts.push_back(accountId);
  } else if (day < it->second) {
    it->second = day;
  }
}

MarkerProjectionPlan fixedPlan(ProjectionWork work, std::string reason) {
  MarkerProjectionPlan p;
  p.work = work;
  p.reason = std::move(reason);
  return p;
}

// Tries the full rebuilds first, then picks one of two routes. Quote markers alone over stored
// account snapshots lead to a revaluation by asset; every other mix leads to a refold by account.
MarkerProjectionPlan planProjectionFromMarkers(const std::vector<std::string>& accountIds, bool hasCache,
                                               bool hasAccountSnapshots, const HoldersByAsset& holdersByAsset,
                                               const std::vector<ProjectionMarker>& markers) {
  if (markers.empty()) {
    return hasCache ? fixedPlan(ProjectionWork::none, "no-markers") : fixedPlan(ProjectionWork::full, "no-cache");
  }
  if (!hasCache) return fixedPlan(ProjectionWork::full, "all-or-no-cache");
  for (const ProjectionMarker& m : markers) {
    if (m.isAll()) return fixedPlan(ProjectionWork::full, "all-or-no-cache");
  }
  // Both lists point into `markers`, so nothing is copied and they are valid only during this
  // call.
  std::vector<const ProjectionMarker*> quoteMarkers;
  std::vector<const ProjectionMarker*> others;
  for (const ProjectionMarker& m : markers) {
    (classifyScope(m.scope) == MarkerScopeKind::quote ? quoteMarkers : others).push_back(&m);
  }
  const std::unordered_set<std::string_view> known(accountIds.begin(), accountIds.end());

  // Reserved scopes land in `others` too, so one of them beside a quote marker is enough to choose
  // the refold route, though it records no account itself. Without account snapshots, quote
  // markers alone also come here.
  if (!others.empty() || !hasAccountSnapshots) {
    MarkerProjectionPlan plan;
    auto recordAccount = [&](const std::string& id, KernelDate day) {
      // Holder sets may name accounts outside `accountIds`; those are dropped without a word,
      // unlike an account marker, which forces a full plan.
      if (known.count(id)) plan.record(id, day);
    };
    auto markHolders = [&](std::optional<std::string_view> assetId, KernelDate day) {
      if (!assetId || assetId->empty()) return;
      auto it = holdersByAsset.find(std::string(*assetId));
      if (it == holdersByAsset.end()) return;
      for (const std::string& id : it->second) recordAccount(id, day);
    };
    bool assetMarker = false;
    for (const ProjectionMarker* m : others) {
      switch (classifyScope(m->scope)) {
        case MarkerScopeKind::account:
          // Gives up whatever was recorded so far: a partial plan cannot cover an account that the
          // caller does not list.
          if (!known.count(m->scope)) return fixedPlan(ProjectionWork::full, "unknown-account-marker");
          plan.record(m->scope, m->dirtyFrom);
          break;
        case MarkerScopeKind::asset:
          // Noted even when nobody holds the asset, so that the outcome below is factsOnly and not
          // none. The marker's own day is not used: holders restart from 1970.
          assetMarker = true;
          markHolders(scopeAssetId(m->scope), kEpoch);
          break;
        case MarkerScopeKind::fx:
          // Rates are not traced to holders, so an fx marker reaches every listed account.
          for (const std::string& id : accountIds) recordAccount(id, m->dirtyFrom);
          break;
        default:
          break;
      }
    }
    for (const ProjectionMarker* m : quoteMarkers) markHolders(scopeAssetId(m->scope), m->dirtyFrom);
    // Quote or asset markers that reached no account still call for new facts. What is left, such
    // as reserved markers alone, needs no work.
    if (plan.accounts.empty()) {
      if (!quoteMarkers.empty() || assetMarker) return fixedPlan(ProjectionWork::factsOnly, "unheld-assets");
      return fixedPlan(ProjectionWork::none, "markers-without-accounts");
    }
    plan.work = ProjectionWork::refoldAccounts;
    plan.reason = others.empty() ? "quotes-refold" : "facts";
    return plan;
  }

  MarkerProjectionPlan plan;
  for (const ProjectionMarker* m : quoteMarkers) {
    const auto assetId = scopeAssetId(m->scope);
    if (!assetId || assetId->empty()) continue;
    // Several markers may name one asset; it is listed once, in the order first seen.
    if (std::find(plan.assets.begin(), plan.assets.end(), *assetId) == plan.assets.end()) {
      plan.assets.emplace_back(*assetId);
    }
    // One day serves all assets: markers at 7 and 4 March give 4 March for both.
    if (!plan.since || m->dirtyFrom < *plan.since) plan.since = m->dirtyFrom;
  }
  if (plan.assets.empty()) return fixedPlan(ProjectionWork::none, "quote-without-assets");
  bool held = false;
  for (const std::string& asset : plan.assets) {
    auto it = holdersByAsset.find(asset);
    if (it != holdersByAsset.end() && !it->second.empty()) held = true;
  }
  // One held asset is enough for a revaluation. Either way `assets` and `since` stay filled, and
  // applyAsOfChange reads them when the day has also changed.
  plan.work = held ? ProjectionWork::revalue : ProjectionWork::factsOnly;
  plan.reason = held ? "quotes" : "unheld-quotes";
  return plan;
}

MarkerProjectionPlan applyAsOfChange(const std::vector<std::string>& accountIds,
                                     const std::optional<std::string>& cachedAsOf, const std::string& asOf,
                                     const MarkerProjectionPlan& plan, const HoldersByAsset& holdersByAsset) {
  if (plan.work == ProjectionWork::full || !cachedAsOf) return plan;
  // Compared as text before parsing, so equal values keep the plan even if neither is a readable
  // date.
  if (*cachedAsOf == asOf) return plan;
  const auto cached = parseIsoDate(*cachedAsOf);
  const auto today = parseIsoDate(asOf);
  if (!cached || !today) return fixedPlan(ProjectionWork::full, "as-of-unreadable");
  if (*cached > *today) return fixedPlan(ProjectionWork::full, "clock-backwards");

  MarkerProjectionPlan next;
  next.work = ProjectionWork::refoldAccounts;
  next.reason = "new-day";
  const std::unordered_set<std::string_view> known(accountIds.begin(), accountIds.end());
  // Starts on the cached day itself, not the day after. With a cache of 5 March and today 8 March
  // every account starts at 5 March, and one the incoming plan had at 2 March is lowered to that
  // below. A plan of no work becomes a refold here as well.
  for (const std::string& id : accountIds) next.record(id, *cached);
  // What the incoming plan asked for before the cached day is kept.
  for (const auto& [id, day] : plan.startDates) {
    if (known.count(id)) next.record(id, day);
  }
  // Quote plans hold their day in `since` and leave `startDates` empty, so the loop above does not
  // see them. A `since` after the cached day changes nothing, because record only lowers.
  if ((plan.work == ProjectionWork::revalue || plan.work == ProjectionWork::factsOnly) && plan.since) {
    for (const std::string& asset : plan.assets) {
      auto it = holdersByAsset.find(asset);
      if (it == holdersByAsset.end()) continue;
      for (const std::string& id : it->second) {
        if (known.count(id)) next.record(id, *plan.since);
      }
    }
  }
  return next;
}

MarkerProjectionPlan applyZoneChange(const std::optional<std::string>& cachedZoneId, const std::string& zoneId,
                                     const MarkerProjectionPlan& plan) {
  // An already full plan keeps its own reason; any other, even one of no work, is replaced.
  if (plan.work == ProjectionWork::full) return plan;
  if (cachedZoneId && *cachedZoneId == zoneId) return plan;
  return fixedPlan(ProjectionWork::full, "zone-changed");
}

std::vector<ProjectionMarker> toBusinessDays(const std::vector<ProjectionMarker>& markers) {
  std::vector<ProjectionMarker> out = markers;
  for (ProjectionMarker& m : out) {
    const MarkerScopeKind kind = classifyScope(m.scope);
    // Asset markers keep their day because planning restarts their holders from 1970 whatever it
    // says.
    if (kind != MarkerScopeKind::account && kind != MarkerScopeKind::quote && kind != MarkerScopeKind::fx) continue;
    // 5 March becomes 4 March and 2 January 1970 becomes 1 January; a day at or before the epoch
    // stays put.
    if (m.dirtyFrom > kEpoch) m.dirtyFrom = m.dirtyFrom.plusDays(-1);
  }
  return out;
}

std::vector<ProjectionMarker> widenMarkerDays(const std::vector<ProjectionMarker>& markers,
                                              const AssetHistories& histories) {
  std::vector<ProjectionMarker> out = markers;
  for (ProjectionMarker& m : out) {
    const MarkerScopeKind kind = classifyScope(m.scope);
    if (kind != MarkerScopeKind::fx && kind != MarkerScopeKind::quote) continue;
    if (m.dirtyFrom <= kEpoch) continue;
    const auto assetId = scopeAssetId(m.scope);
    // The dereference relies on the kind test above: fx and quote scopes always yield a value,
    // possibly an empty one, which is then looked up like any other id.
    auto it = histories.find(std::string(*assetId));
    const AssetHistory* h = it == histories.end() ? nullptr : &it->second;
    const KernelDate d = m.dirtyFrom;
    // With observations on 1 and 9 March, a marker at 5 March moves to 2 March. With one on 4
    // March it stays, as the day after is its own day. No history, or none before the marker,
    // gives 1970.
    if (kind == MarkerScopeKind::fx) {
      // The day after the latest observation before the marker's day.
      KernelDate from = kEpoch;
      if (h) {
        auto pos = std::lower_bound(h->quoteDays.begin(), h->quoteDays.end(), d);
        if (pos != h->quoteDays.begin()) from = std::prev(pos)->next();
      }
      if (from < m.dirtyFrom) m.dirtyFrom = from;
      continue;
    }
    // Without a history no split is known, so a quote marker keeps its day, where an fx marker
    // would go to 1970.
    if (!h) continue;
    for (KernelDate split : h->splitDays) {
      // Changes from d on touch a neighbour of the split when the split lies
      // on or after d, or when no quote lies between the split and d.
      bool touches = split >= d;
      if (!touches) {
        // Needs sorted quote days. For a split on 10 March and quotes on 8 and 12 March, a marker
        // at 12 March touches the split's next quote and goes to 1970; one at 13 March does not.
        auto pos = std::lower_bound(h->quoteDays.begin(), h->quoteDays.end(), split);
        touches = pos == h->quoteDays.end() || *pos >= d;
      }
      if (touches) {
        m.dirtyFrom = kEpoch;
        break;
      }
    }
  }
  return out;
}

namespace {

// closeOverTransferGroups, with `counts` telling which replayed legs count
// for their group (leg, whether each account of the group is in the given
// plan, whether it moves cash only), and whether a sender's seed may carry
// its lots in flight (only while the group's pairing stays as it was).
template <class Counts>
MarkerProjectionPlan closeOver(const MarkerProjectionPlan& plan, const std::vector<GroupLeg>& legs,
                               const std::vector<std::string>& accountIds,
                               const std::unordered_map<std::string, KernelDate>& replayFrom, const Counts& counts,
                               bool inFlight) {
  // Other kinds of work have no account starts to close over, so they pass through unchanged.
  if (plan.work != ProjectionWork::refoldAccounts || legs.empty()) return plan;
  const std::unordered_set<std::string_view> known(accountIds.begin(), accountIds.end());
  struct Group {
    std::vector<const GroupLeg*> legs;
    KernelDate earliest;
    bool cashOnly = true;
    bool allMarked = true;
  };
  std::unordered_map<std::string_view, Group> groups;
  // The map's iteration order is unspecified; walking this list instead makes the order in which
  // accounts are recorded follow the legs.
  std::vector<std::string_view> order;
  for (const GroupLeg& leg : legs) {
    if (leg.groupId.empty()) continue;
    auto [it, inserted] = groups.try_emplace(leg.groupId);
    if (inserted) {
      order.push_back(leg.groupId);
      it->second.earliest = leg.date;
    } else if (leg.date < it->second.earliest) {
      it->second.earliest = leg.date;
    }
    it->second.legs.push_back(&leg);
    it->second.cashOnly = it->second.cashOnly && leg.cash;
    // Judged on the incoming plan, not on `out`, so accounts that join during the loop do not make
    // a group count as marked.
    it->second.allMarked = it->second.allMarked && plan.startDates.count(leg.accountId) > 0;
  }
  MarkerProjectionPlan out = plan;
  // The day an account of the set restarts; none when it is not in the set.
  auto restartOf = [&](const std::string& id) -> std::optional<KernelDate> {
    auto it = out.startDates.find(id);
    if (it == out.startDates.end()) return std::nullopt;
    auto from = replayFrom.find(id);
    // The earlier of the two days wins, so a start lowered during the loop takes effect even when
    // `replayFrom` names a later day.
    return from == replayFrom.end() ? it->second : std::min(from->second, it->second);
  };
  bool changed = true;
  // An account that joins or starts earlier may replay legs of groups already passed, hence the
  // repeated passes. It ends because each change adds a listed account or moves a start back to
  // the day of some leg.
  while (changed) {
    changed = false;
    for (std::string_view key : order) {
      const Group& g = groups[key];
      if (g.legs.size() < 2) continue;
      bool replayed = false;
      KernelDate firstReplayed;
      for (const GroupLeg* leg : g.legs) {
        const auto restart = restartOf(leg->accountId);
        if (restart && leg->date >= *restart && counts(*leg, g.allMarked, g.cashOnly)) {
          if (!replayed || leg->date < firstReplayed) firstReplayed = leg->date;
          replayed = true;
        }
      }
      if (!replayed) continue;
      if (inFlight && !g.cashOnly && g.legs.size() == 2) {
        // One security transfer replayed at its in leg only, its sender
        // restarting between the legs: the sender's seed keyframe carries
        // the lots in flight, so the sender only needs to take part.
        const GroupLeg* o = g.legs[0]->leg == LegRole::out ? g.legs[0] : g.legs[1];
        // If neither leg is an out leg, the roles picked here are meaningless and the next test
        // rejects them.
        const GroupLeg* i = g.legs[0]->leg == LegRole::out ? g.legs[1] : g.legs[0];
        if (o->leg == LegRole::out && i->leg == LegRole::in && o->accountId != i->accountId && o->date <= i->date &&
            known.count(o->accountId) && known.count(i->accountId)) {
          const auto inRestart = restartOf(i->accountId);
          const auto outRestart = restartOf(o->accountId);
          // Take an out leg on 3 March and an in leg on 6 March. A sender not yet in the plan
          // joins at 6 March, and one restarting on 5 March stays as it is. One restarting on 8
          // March has a seed past the in leg, so the general rule below starts both accounts at 3
          // March.
          if (inRestart && i->date >= *inRestart && !(outRestart && o->date >= *outRestart)) {
            if (!outRestart) {
              out.record(o->accountId, i->date);
              changed = true;
              continue;
            }
            if (*outRestart <= i->date) continue;
          }
        }
      }
      if (g.cashOnly) {
        for (const GroupLeg* leg : g.legs) {
          // Accounts already in the plan are left alone, even when they start after this leg.
          if (!known.count(leg->accountId) || out.startDates.count(leg->accountId)) continue;
          out.record(leg->accountId, firstReplayed);
          changed = true;
        }
        continue;
      }
      for (const GroupLeg* leg : g.legs) {
        if (!known.count(leg->accountId)) continue;
        auto it = out.startDates.find(leg->accountId);
        // Compared with the recorded start, not the restart day, so the plan itself states the
        // earliest day needed.
        if (it == out.startDates.end() || g.earliest < it->second) {
          out.record(leg->accountId, g.earliest);
          changed = true;
        }
      }
    }
  }
  return out;
}

}  // namespace

MarkerProjectionPlan closeOverTransferGroups(const MarkerProjectionPlan& plan, const std::vector<GroupLeg>& legs,
                                             const std::vector<std::string>& accountIds,
                                             const std::unordered_map<std::string, KernelDate>& replayFrom) {
  return closeOver(plan, legs, accountIds, replayFrom, [](const GroupLeg&, bool, bool) { return true; }, true);
}

MarkerProjectionPlan closeOverChangedAccounts(const MarkerProjectionPlan& marked, const std::vector<GroupLeg>& legs,
                                              const std::vector<std::string>& accountIds) {
  const KernelDate wholeHistory = KernelDate::fromCivil(1970, 1, 1);
  // Looks at `marked`, not at the growing plan, so an account merely reached passes changes on
  // through its security out legs but not through its in legs. If A is marked and sends shares to
  // B, which later sends some to C, C joins too; if only B is marked, at a day after 1970, A stays
  // out.
  auto counts = [&](const GroupLeg& leg, bool allMarked, bool cashOnly) {
    if (!cashOnly && leg.leg != LegRole::in) return true;
    auto start = marked.startDates.find(leg.accountId);
    return start != marked.startDates.end() && (allMarked || start->second <= wholeHistory);
  };
  // (An in leg counts only where the group may have changed: its sender's
  // results may change from its out leg then.)
  return closeOver(marked, legs, accountIds, {}, counts, false);
}

std::optional<std::unordered_map<std::string, KernelDate>> accountsTheRunNeeds(
    const std::vector<GroupLeg>& legs, const std::set<std::string>& changed,
    const std::unordered_map<std::string, KernelDate>& restartDays, KernelDate end) {
  std::unordered_map<std::string, KernelDate> need;
  for (const std::string& id : changed) {
    if (!restartDays.count(id)) return std::nullopt;
    // The value is the last day on which the account's results must be right, not a start day.
    need[id] = end;
  }
  struct Group {
    std::vector<const GroupLeg*> legs;
    bool cashOnly = true;
  };
  std::unordered_map<std::string_view, Group> groups;
  std::vector<const Group*> order;
  for (const GroupLeg& leg : legs) {
    if (leg.groupId.empty()) continue;
    auto [it, inserted] = groups.try_emplace(leg.groupId);
    // Pointers to map elements stay valid when later insertions rehash the map.
    if (inserted) order.push_back(&it->second);
    it->second.legs.push_back(&leg);
    it->second.cashOnly = it->second.cashOnly && leg.cash;
  }
  bool changedAny = true;
  // Needed days only move later, and only to days of legs, so the passes come to an end.
  while (changedAny) {
    changedAny = false;
    for (const Group* g : order) {
      if (g->cashOnly || g->legs.size() < 2) continue;
      for (const GroupLeg* taker : g->legs) {
        if (taker->leg == LegRole::out) continue;
        auto upTo = need.find(taker->accountId);
        if (upTo == need.end()) continue;
        // Cannot throw: each account in `need` had its restart day checked before it was added.
        const KernelDate restart = restartDays.at(taker->accountId);
        // A leg before the restart is already in the seed, and one after the needed day has no
        // effect on the result. `upTo` must be read before the insertion below, which may
        // invalidate it.
        if (taker->date < restart || upTo->second < taker->date) continue;
        for (const GroupLeg* giver : g->legs) {
          if (giver->leg == LegRole::in || giver->accountId == taker->accountId) continue;
          // (An out leg after the in leg hands nothing over: the in leg
          // comes first.)
          if (taker->date < giver->date) continue;
          auto from = restartDays.find(giver->accountId);
          // With an out leg on 3 March and an in leg on 6 March, a giver restarting on 5 March
          // will do and is needed through 3 March; one restarting on 8 March makes the whole
          // answer none.
          if (from == restartDays.end() || taker->date < from->second) return std::nullopt;
          auto [at, added] = need.try_emplace(giver->accountId, giver->date);
          if (added || at->second < giver->date) {
            at->second = std::max(at->second, giver->date);
            changedAny = true;
          }
        }
      }
    }
  }
  return need;
}

std::string markerSignature(const std::vector<ProjectionMarker>& markers) {
  if (markers.empty()) return "clean";
  std::vector<const ProjectionMarker*> sorted;
  for (const auto& m : markers) sorted.push_back(&m);
  // Makes the text independent of the order in which distinct scopes arrive; markers sharing a
  // scope keep their given order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ProjectionMarker* a, const ProjectionMarker* b) { return a->scope < b->scope; });
  std::string out;
  for (const ProjectionMarker* m : sorted) {
    if (!out.empty()) out += '|';
    // The marker's day is left out, so only a new version or another set of scopes changes the
    // signature: versions 3 and 7 give "acct-1@3|q:x@7".
    out += m->scope + "@" + std::to_string(m->version);
  }
  return out;
}

}  // namespace cindral::projection
