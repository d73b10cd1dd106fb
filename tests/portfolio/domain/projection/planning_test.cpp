// Marker planning: one row per reason text, the as-of, zone and business-day
// adjustments, the widening of changes that reach back, and the closure of
// refolds over transfer groups.

#include <gtest/gtest.h>

#include "portfolio/domain/projection/projection_plan.h"

namespace cindral::projection {
namespace {

using kernel::KernelDate;
using W = ProjectionWork;

KernelDate d(int y, int m, int dd) { return KernelDate::fromCivil(y, m, dd); }
const KernelDate kEpoch;

ProjectionMarker mk(std::string scope, KernelDate day = KernelDate(), std::int64_t version = 1) {
  return ProjectionMarker{std::move(scope), day, version};
}

const std::vector<std::string> kAccounts = {"A", "B", "C"};
const HoldersByAsset kHolders = {{"X", {"A", "B"}}, {"Y", {}}, {"Z", {"gone"}}};

struct PlanRow {
  const char* reason;
  W work;
  bool hasCache;
  bool hasSnapshots;
  std::vector<ProjectionMarker> markers;
  std::vector<std::string> accounts;       // refold accounts, in order
  std::vector<KernelDate> starts;          // per account above
  std::vector<std::string> assets;
  std::optional<KernelDate> since;
  std::vector<std::string> accountIds = kAccounts;
};

TEST(ProjectionPlanning, OneRowPerReason) {
  const std::vector<PlanRow> rows = {
      {"no-markers", W::none, true, true, {}},
      {"no-cache", W::full, false, true, {}},
      {"all-or-no-cache", W::full, false, true, {mk("q:X", d(2024, 3, 1))}},
      {"all-or-no-cache", W::full, true, true, {mk("A", d(2024, 3, 1)), mk("@all")}},
      {"unknown-account-marker", W::full, true, true, {mk("A", d(2024, 3, 1)), mk("deleted", d(2024, 3, 2))}},
      // An FX marker without any ledger account.
      {"markers-without-accounts", W::none, true, true, {mk("fx:P", d(2024, 3, 1))}, {}, {}, {}, {}, {}},
      {"markers-without-accounts", W::none, true, true, {mk("@cache", d(2024, 3, 1)), mk("@other")}},
      {"unheld-assets", W::factsOnly, true, true, {mk("a:Y")}},
      {"unheld-assets", W::factsOnly, true, false, {mk("q:Y", d(2024, 3, 1))}},
      {"quote-without-assets", W::none, true, true, {mk("q:", d(2024, 3, 1))}},
      {"facts", W::refoldAccounts, true, true, {mk("A", d(2024, 5, 3)), mk("A", d(2024, 4, 1))}, {"A"},
       {d(2024, 4, 1)}},
      {"facts", W::refoldAccounts, true, true, {mk("a:X", d(2024, 6, 1))}, {"A", "B"}, {kEpoch, kEpoch}},
      {"facts", W::refoldAccounts, true, true, {mk("fx:P", d(2024, 3, 1))}, {"A", "B", "C"},
       {d(2024, 3, 1), d(2024, 3, 1), d(2024, 3, 1)}},
      {"facts", W::refoldAccounts, true, true, {mk("C", d(2024, 3, 9)), mk("q:X", d(2024, 3, 5))}, {"C", "A", "B"},
       {d(2024, 3, 9), d(2024, 3, 5), d(2024, 3, 5)}},
      {"quotes-refold", W::refoldAccounts, true, false, {mk("q:X", d(2024, 3, 5)), mk("q:X", d(2024, 3, 2))},
       {"A", "B"}, {d(2024, 3, 2), d(2024, 3, 2)}},
      {"quotes", W::revalue, true, true, {mk("q:X", d(2024, 3, 5)), mk("q:Y", d(2024, 3, 2))}, {}, {}, {"X", "Y"},
       d(2024, 3, 2)},
      // Holders count even when none of them is a ledger account.
      {"quotes", W::revalue, true, true, {mk("q:Z", d(2024, 3, 5))}, {}, {}, {"Z"}, d(2024, 3, 5)},
      {"unheld-quotes", W::factsOnly, true, true, {mk("q:Y", d(2024, 3, 5)), mk("q:W", d(2024, 3, 1))}, {}, {},
       {"Y", "W"}, d(2024, 3, 1)},
  };
  for (const PlanRow& row : rows) {
    SCOPED_TRACE(row.reason + std::string(" #") + std::to_string(&row - rows.data()));
    const MarkerProjectionPlan plan =
        planProjectionFromMarkers(row.accountIds, row.hasCache, row.hasSnapshots, kHolders, row.markers);
    EXPECT_EQ(plan.work, row.work);
    EXPECT_EQ(plan.reason, row.reason);
    EXPECT_EQ(plan.accounts, row.accounts);
    ASSERT_EQ(plan.startDates.size(), row.starts.size());
    for (std::size_t i = 0; i < row.accounts.size(); ++i) EXPECT_EQ(plan.startDates.at(row.accounts[i]), row.starts[i]);
    EXPECT_EQ(plan.assets, row.assets);
    EXPECT_EQ(plan.since, row.since);
  }
}

TEST(ProjectionPlanning, AsOfChange) {
  const auto none = fixedPlan(W::none, "no-markers");
  EXPECT_EQ(applyAsOfChange(kAccounts, std::string("2024-03-05"), "2024-03-05", none), none);
  EXPECT_EQ(applyAsOfChange(kAccounts, std::nullopt, "2024-03-05", none), none);
  const auto full = fixedPlan(W::full, "no-cache");
  EXPECT_EQ(applyAsOfChange(kAccounts, std::string("junk"), "2024-03-05", full), full);
  EXPECT_EQ(applyAsOfChange(kAccounts, std::string("2024-03-06"), "2024-03-05", none).reason, "clock-backwards");
  EXPECT_EQ(applyAsOfChange(kAccounts, std::string("junk"), "2024-03-05", none).reason, "as-of-unreadable");

  const auto next = applyAsOfChange(kAccounts, std::string("2024-03-04"), "2024-03-05", none);
  EXPECT_EQ(next.work, W::refoldAccounts);
  EXPECT_EQ(next.reason, "new-day");
  EXPECT_EQ(next.accounts, kAccounts);
  for (const auto& id : kAccounts) EXPECT_EQ(next.startDates.at(id), d(2024, 3, 4));
  EXPECT_TRUE(next.assets.empty());
  EXPECT_FALSE(next.since.has_value());
}

TEST(ProjectionPlanning, AsOfChangeKeepsEarlierDaysOfTheIncomingPlan) {
  // A refold that asked for B from February keeps that day.
  MarkerProjectionPlan refold;
  refold.work = W::refoldAccounts;
  refold.reason = "facts";
  refold.record("B", d(2024, 2, 1));
  refold.record("gone", d(2024, 1, 1));
  const auto a = applyAsOfChange(kAccounts, std::string("2024-03-04"), "2024-03-05", refold, kHolders);
  EXPECT_EQ(a.startDates.at("A"), d(2024, 3, 4));
  EXPECT_EQ(a.startDates.at("B"), d(2024, 2, 1));
  EXPECT_EQ(a.startDates.count("gone"), 0u);
  // A revaluation from January restarts the holders of its assets there.
  MarkerProjectionPlan revalue;
  revalue.work = W::revalue;
  revalue.reason = "quotes";
  revalue.assets = {"X"};
  revalue.since = d(2024, 1, 15);
  const auto b = applyAsOfChange(kAccounts, std::string("2024-03-04"), "2024-03-05", revalue, kHolders);
  EXPECT_EQ(b.startDates.at("A"), d(2024, 1, 15));
  EXPECT_EQ(b.startDates.at("B"), d(2024, 1, 15));
  EXPECT_EQ(b.startDates.at("C"), d(2024, 3, 4));
}

TEST(ProjectionPlanning, ZoneChangePlansFull) {
  const auto none = fixedPlan(W::none, "no-markers");
  EXPECT_EQ(applyZoneChange(std::string("Europe/Berlin"), "Europe/Berlin", none), none);
  EXPECT_EQ(applyZoneChange(std::string("Europe/Berlin"), "Asia/Tokyo", none).reason, "zone-changed");
  EXPECT_EQ(applyZoneChange(std::nullopt, "Asia/Tokyo", none).work, W::full);
}

TEST(ProjectionPlanning, BusinessDaysAndWidening) {
  const auto shifted = toBusinessDays({mk("A", d(2024, 3, 5)), mk("q:X", d(2024, 3, 5)), mk("fx:P", d(2024, 3, 5)),
                                       mk("a:X", kEpoch), mk("A", kEpoch), mk("@all", kEpoch)});
  EXPECT_EQ(shifted[0].dirtyFrom, d(2024, 3, 4));
  EXPECT_EQ(shifted[1].dirtyFrom, d(2024, 3, 4));
  EXPECT_EQ(shifted[2].dirtyFrom, d(2024, 3, 4));
  EXPECT_EQ(shifted[3].dirtyFrom, kEpoch);
  EXPECT_EQ(shifted[4].dirtyFrom, kEpoch);

  AssetHistories h;
  h["P"].quoteDays = {d(2024, 1, 1), d(2024, 2, 1), d(2024, 3, 1)};
  h["X"].quoteDays = {d(2024, 1, 1), d(2024, 1, 2), d(2024, 1, 5), d(2024, 1, 6), d(2024, 2, 1)};
  h["X"].splitDays = {d(2024, 1, 5)};
  struct Row {
    ProjectionMarker in;
    KernelDate out;
  };
  const Row rows[] = {
      {mk("fx:P", d(2024, 3, 1)), d(2024, 2, 2)},   // the day after the previous observation
      {mk("fx:P", d(2024, 2, 20)), d(2024, 2, 2)},  // a deleted observation between two
      {mk("fx:P", d(2024, 1, 1)), kEpoch},          // no earlier observation
      {mk("fx:Q", d(2024, 1, 1)), kEpoch},          // nothing known of the pair
      {mk("q:X", d(2024, 1, 2)), kEpoch},           // the last quote before the split
      {mk("q:X", d(2024, 1, 5)), kEpoch},           // the first quote on the split day
      {mk("q:X", d(2024, 1, 6)), d(2024, 1, 6)},    // a quote after both neighbours
      {mk("q:X", d(2024, 2, 1)), d(2024, 2, 1)},
      {mk("q:Other", d(2024, 1, 2)), d(2024, 1, 2)},
      {mk("A", d(2024, 1, 2)), d(2024, 1, 2)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in.text());
    EXPECT_EQ(widenMarkerDays({r.in}, h)[0].dirtyFrom, r.out);
  }
  // The first quote after a split was deleted: nothing lies between the
  // split and the marker's day.
  h["X"].quoteDays = {d(2024, 1, 1), d(2024, 1, 2), d(2024, 2, 1)};
  EXPECT_EQ(widenMarkerDays({mk("q:X", d(2024, 1, 6))}, h)[0].dirtyFrom, kEpoch);
}

TEST(ProjectionPlanning, RefoldsCloseOverTransferGroups) {
  MarkerProjectionPlan plan;
  plan.work = W::refoldAccounts;
  plan.reason = "facts";
  plan.record("A", d(2024, 3, 1));
  const std::vector<GroupLeg> legs = {
      {"g1", "A", d(2024, 3, 10)}, {"g1", "B", d(2024, 3, 9)},   // replayed from A: B joins from the 9th
      {"g2", "B", d(2024, 3, 12)}, {"g2", "C", d(2024, 3, 12)},  // then C through B
      {"g0", "A", d(2024, 2, 1)},  {"g0", "D", d(2024, 2, 1)},   // before A's start: not replayed
      {"g3", "C", d(2024, 4, 1)},  {"g3", "gone", d(2024, 4, 1)},
  };
  const auto closed = closeOverTransferGroups(plan, legs, {"A", "B", "C", "D"});
  EXPECT_EQ(closed.accounts, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(closed.startDates.at("A"), d(2024, 3, 1));
  EXPECT_EQ(closed.startDates.at("B"), d(2024, 3, 9));
  EXPECT_EQ(closed.startDates.at("C"), d(2024, 3, 12));
  // An out leg before the account's start still lowers it when the in leg
  // of the other account is replayed.
  MarkerProjectionPlan lateB = plan;
  lateB.record("B", d(2024, 3, 9));
  lateB.startDates["A"] = d(2024, 3, 11);
  const auto back = closeOverTransferGroups(lateB, legs, {"A", "B", "C"});
  EXPECT_EQ(back.startDates.at("A"), d(2024, 3, 9));
  EXPECT_EQ(closeOverTransferGroups(fixedPlan(W::full, "no-cache"), legs, {"A"}), fixedPlan(W::full, "no-cache"));
}

TEST(ProjectionPlanning, CashGroupsJoinWithoutMovingStartsBack) {
  MarkerProjectionPlan plan;
  plan.work = W::refoldAccounts;
  plan.reason = "facts";
  plan.record("A", d(2024, 3, 11));
  plan.record("B", d(2024, 3, 20));
  const std::vector<GroupLeg> legs = {
      // B's in leg is replayed, A's out leg lies before A's start: A stays.
      {"c1", "A", d(2024, 3, 9), true},  {"c1", "B", d(2024, 3, 21), true},
      // A replays its leg: C joins from that day, its own leg earlier.
      {"c2", "A", d(2024, 3, 15), true}, {"c2", "C", d(2024, 3, 14), true},
      // A leg with an asset keeps the group to the earliest leg.
      {"s1", "A", d(2024, 3, 12), true}, {"s1", "D", d(2024, 3, 10), false},
  };
  const auto closed = closeOverTransferGroups(plan, legs, {"A", "B", "C", "D"});
  EXPECT_EQ(closed.accounts, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(closed.startDates.at("A"), d(2024, 3, 10));  // through s1 only
  EXPECT_EQ(closed.startDates.at("B"), d(2024, 3, 20));
  EXPECT_EQ(closed.startDates.at("C"), d(2024, 3, 15));
  EXPECT_EQ(closed.startDates.at("D"), d(2024, 3, 10));
}

TEST(ProjectionPlanning, SecurityTransfersInFlightDoNotMoveTheSenderBack) {
  using R = LegRole;
  MarkerProjectionPlan plan;
  plan.work = W::refoldAccounts;
  plan.reason = "facts";
  plan.record("B", d(2024, 12, 4));
  const std::vector<GroupLeg> legs = {
      // In leg replayed, sender not yet in the set: it joins from the in leg.
      {"t1", "A", d(2024, 11, 29), false, R::out}, {"t1", "B", d(2024, 12, 5), false, R::in},
      // B sends, C receives before B's start: C must replay its in leg.
      {"t2", "B", d(2024, 12, 6), false, R::out},  {"t2", "C", d(2024, 12, 6), false, R::in},
  };
  // A restarts on 2 December (after its 1 December keyframe), between the
  // legs of t1; C restarts after its 1 December keyframe too.
  const std::unordered_map<std::string, KernelDate> replayFrom = {
      {"A", d(2024, 12, 2)}, {"B", d(2024, 12, 2)}, {"C", d(2024, 12, 2)}};
  const auto closed = closeOverTransferGroups(plan, legs, {"A", "B", "C"}, replayFrom);
  EXPECT_EQ(closed.startDates.at("A"), d(2024, 12, 5));
  EXPECT_EQ(closed.startDates.at("B"), d(2024, 12, 4));
  EXPECT_EQ(closed.startDates.at("C"), d(2024, 12, 6));
  // A sender whose seed lies after the in leg has nothing in flight: it goes
  // back to the out leg.
  const std::unordered_map<std::string, KernelDate> lateSeed = {{"A", d(2024, 12, 6)}, {"B", d(2024, 12, 2)}};
  MarkerProjectionPlan withA = plan;
  withA.record("A", d(2024, 12, 10));
  EXPECT_EQ(closeOverTransferGroups(withA, legs, {"A", "B", "C"}, lateSeed).startDates.at("A"), d(2024, 11, 29));
}

// Lots travel from out legs alone: an edit of A reaches the receivers of
// its security transfers from its day on, and theirs in turn, but neither
// the senders of what it receives nor its cash partners, unless the group
// itself may have changed (all its accounts marked, or an account row
// changed: a day of 1970).
TEST(ProjectionPlanning, ChangesReachTheReceiversOfLotsAlone) {
  using R = LegRole;
  const std::vector<GroupLeg> legs = {
      {"s1", "A", d(2024, 12, 22), false, R::out}, {"s1", "D", d(2024, 12, 23), false, R::in},
      {"s2", "B", d(2024, 12, 26), false, R::out}, {"s2", "A", d(2024, 12, 28), false, R::in},
      {"c1", "A", d(2024, 12, 21), true, R::out},  {"c1", "C", d(2024, 12, 21), true, R::in},
      // D passes lots on from its own start; E passes nothing back.
      {"s3", "D", d(2024, 12, 27), false, R::out}, {"s3", "E", d(2024, 12, 28), false, R::in},
      {"s4", "E", d(2024, 12, 29), false, R::in},  {"s4", "F", d(2024, 12, 29), false, R::out},
      // Before A's day: nothing changes there.
      {"s5", "A", d(2024, 12, 10), false, R::out}, {"s5", "G", d(2024, 12, 11), false, R::in},
      // A conversion-like leg of no transfer role hands over too.
      {"o1", "A", d(2024, 12, 24), false, R::other}, {"o1", "H", d(2024, 12, 24), false, R::other},
  };
  const std::vector<std::string> ids = {"A", "B", "C", "D", "E", "F", "G", "H"};
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, KernelDate>> marked;
    std::vector<std::pair<std::string, KernelDate>> changed;  // sorted by id
  };
  const std::vector<Row> rows = {
      {"a fee of A",
       {{"A", d(2024, 12, 20)}},
       {{"A", d(2024, 12, 20)}, {"D", d(2024, 12, 22)}, {"E", d(2024, 12, 27)}, {"H", d(2024, 12, 24)}}},
      {"A and the sender of s2 marked: s2 may have changed",
       {{"A", d(2024, 12, 20)}, {"B", d(2024, 12, 26)}},
       {{"A", d(2024, 12, 20)}, {"B", d(2024, 12, 26)}, {"D", d(2024, 12, 22)}, {"E", d(2024, 12, 27)},
        {"H", d(2024, 12, 24)}}},
      {"A's account row: every group of A from its beginning",
       {{"A", kEpoch}},
       {{"A", kEpoch},
        {"B", d(2024, 12, 26)},
        {"C", d(2024, 12, 21)},
        {"D", d(2024, 12, 22)},
        {"E", d(2024, 12, 27)},
        {"G", d(2024, 12, 10)},
        {"H", d(2024, 12, 24)}}},
      {"E alone passes nothing on", {{"E", d(2024, 12, 1)}}, {{"E", d(2024, 12, 1)}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MarkerProjectionPlan marked;
    marked.work = W::refoldAccounts;
    marked.reason = "facts";
    for (const auto& [id, day] : r.marked) marked.record(id, day);
    const MarkerProjectionPlan changed = closeOverChangedAccounts(marked, legs, ids);
    std::vector<std::pair<std::string, KernelDate>> got(changed.startDates.begin(), changed.startDates.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, r.changed);
    // Never an account the closure over every replayed leg leaves out.
    const auto all = closeOverTransferGroups(marked, legs, ids);
    for (const auto& [id, day] : got) EXPECT_TRUE(all.startDates.count(id)) << id;
  }
}

// The accounts a run must get right, and up to which day: C changed; every
// account restarts on 2 December.
TEST(ProjectionPlanning, ARunNeedsTheSendersOfWhatItsAccountsReceive) {
  using R = LegRole;
  const KernelDate end = d(2099, 1, 1);
  std::vector<GroupLeg> legs = {
      {"u", "U", d(2024, 12, 5), false, R::out},   {"u", "C", d(2024, 12, 6), false, R::in},
      {"v", "V", d(2024, 12, 3), false, R::out},   {"v", "U", d(2024, 12, 4), false, R::in},    // U needs it
      {"w", "W", d(2024, 12, 10), false, R::out},  {"w", "U", d(2024, 12, 11), false, R::in},   // after U's day
      {"x", "X", d(2024, 12, 7), true, R::out},    {"x", "C", d(2024, 12, 7), true, R::in},     // cash
      {"y", "C", d(2024, 12, 8), false, R::out},   {"y", "Y", d(2024, 12, 9), false, R::in},    // C sends
      {"z", "Z", d(2024, 12, 15), false, R::out},  {"z", "C", d(2024, 12, 14), false, R::in},   // in leg first
      {"s", "S", d(2024, 11, 29), false, R::out},  {"s", "C", d(2024, 12, 3), false, R::in},    // in flight
      {"q", "Q", d(2024, 11, 20), false, R::out},  {"q", "C", d(2024, 11, 21), false, R::in},   // before C's restart
  };
  std::unordered_map<std::string, KernelDate> restarts;
  for (const char* id : {"C", "U", "V", "W", "X", "Y", "Z", "S", "Q"}) restarts[id] = d(2024, 12, 2);
  const auto needs = accountsTheRunNeeds(legs, {"C"}, restarts, end);
  ASSERT_TRUE(needs.has_value());
  std::vector<std::pair<std::string, KernelDate>> got(needs->begin(), needs->end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, KernelDate>>{
                     {"C", end}, {"S", d(2024, 11, 29)}, {"U", d(2024, 12, 5)}, {"V", d(2024, 12, 3)}}));

  // A sender restarting after the in leg holds nothing of it in its seed,
  // nor replays its out leg; a sender or a changed account without a seed
  // replays from its beginning: no narrower run then.
  auto late = restarts;
  late["S"] = d(2024, 12, 4);
  EXPECT_FALSE(accountsTheRunNeeds(legs, {"C"}, late, end).has_value());
  auto unseeded = restarts;
  unseeded.erase("V");
  EXPECT_FALSE(accountsTheRunNeeds(legs, {"C"}, unseeded, end).has_value());
  EXPECT_FALSE(accountsTheRunNeeds(legs, {"C", "new"}, restarts, end).has_value());
}

TEST(ProjectionPlanning, MarkerTextAndSignature) {
  EXPECT_EQ(mk("acct-1", d(2024, 3, 5), 3).text(), "acct-1@2024-03-05T00:00:00.000#3");
  EXPECT_EQ(markerSignature({}), "clean");
  EXPECT_EQ(markerSignature({mk("q:X", kEpoch, 4), mk("A", kEpoch, 2)}), "A@2|q:X@4");
  EXPECT_EQ(classifyScope("@cache"), MarkerScopeKind::reserved);
  EXPECT_EQ(scopeAssetId("fx:a:b"), "a:b");
  EXPECT_FALSE(scopeAssetId("acct").has_value());
}

}  // namespace
}  // namespace cindral::projection
