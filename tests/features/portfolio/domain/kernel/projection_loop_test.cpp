// The projection loop: days, snapshots, keyframes, the clamp, event order,
// safe application, seeds and the cooperative form.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "projection_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;

TEST(ProjectionLoop, VisitsEveryDayWithMonthlyKeyframes) {
  LedgerBuilder b(day(2020, 3, 10));
  b.account("acc");
  b.account("idle");
  b.add("dep", "acc", "deposit", day(2020, 1, 15), std::nullopt, {.amount = "100"});
  b.add("dep2", "acc", "deposit", day(2020, 2, 20), std::nullopt, {.amount = "5"});
  const auto run = runProjection(b.in);

  const auto& snaps = run->snapshots("acc");
  ASSERT_EQ(snaps.size(), 56u);
  for (std::size_t i = 0; i < snaps.size(); ++i) EXPECT_EQ(snaps[i].date(), day(2020, 1, 15).plusDays(static_cast<std::int32_t>(i)));
  const Keyframes& frames = *run->bundle.keyframes.find("acc");
  std::vector<std::string> keys;
  for (const auto& [d, state] : frames) keys.push_back(KernelDate::fromEpochDay(d).dayKey());
  EXPECT_EQ(keys, (std::vector<std::string>{"2020-02-01", "2020-03-01", "2020-03-10"}));
  EXPECT_EQ(cashText(frames.at(day(2020, 2, 1).epochDay()).state()), "100");
  EXPECT_EQ(cashText(frames.at(day(2020, 3, 10).epochDay()).state()), "105");
  EXPECT_EQ(run->progress, (std::vector<KernelProgress>{{KernelStage::project, 50, 56}, {KernelStage::project, 56, 56}}));
  ASSERT_FALSE(run->logs.empty());
  EXPECT_EQ(run->logs[0], "project 开始 | first=2020-01-15 asOf=2020-03-10 snapshots=true clamped=false");

  // An account without activities is projected from the as-of day only.
  ASSERT_EQ(run->snapshots("idle").size(), 1u);
  EXPECT_EQ(run->snapshots("idle")[0].date(), day(2020, 3, 10));
  EXPECT_EQ(run->bundle.keyframes.find("idle")->size(), 1u);

  // Days without events share the day before's figures.
  EXPECT_TRUE(snaps[1].sharesBodyWith(snaps[0]));
  EXPECT_FALSE(snaps[36].sharesBodyWith(snaps[35]));  // 02-20 had an event
}

TEST(ProjectionLoop, RunsWithoutProjectedAccountsReturnAtOnce) {
  LedgerBuilder b;
  b.account("arch").isArchived = true;
  b.add("dep", "arch", "deposit", day(2024, 1, 2), std::nullopt, {.amount = "100"});
  const auto run = runProjection(b.in);
  EXPECT_EQ(run->progress, (std::vector<KernelProgress>{{KernelStage::project, 1, 1}}));
  EXPECT_TRUE(run->bundle.accountStates.empty());
  ASSERT_NE(run->bundle.accountSnapshots.find("arch"), nullptr);
  EXPECT_TRUE(run->snapshots("arch").empty());
  EXPECT_TRUE(run->bundle.keyframes.empty());
  EXPECT_TRUE(run->logs.empty());
}

TEST(ProjectionLoop, LongHistoriesAreClampedWithOneWarning) {
  LedgerBuilder b(day(2024, 12, 31));
  b.account("acc");
  b.add("old", "acc", "deposit", day(1993, 6, 1), std::nullopt, {.amount = "100"});
  b.add("new", "acc", "deposit", day(2024, 6, 1), std::nullopt, {.amount = "1"});
  const auto run = runProjection(b.in);
  const KernelDate clamp = day(2024, 12, 31).plusDays(-10950);
  const auto clamped = run->diagnostics(DiagnosticCode::historyRangeClamped);
  ASSERT_EQ(clamped.size(), 1u);
  EXPECT_EQ(clamped[0]->message, "估值历史从 1993-06-01 起超过 30 年，已从 " + clamp.dayKey() + " 开始生成每日序列");
  EXPECT_EQ(clamped[0]->date, day(1993, 6, 1));
  EXPECT_EQ(run->snapshots("acc").size(), 10951u);
  EXPECT_EQ(run->snapshots("acc").front().date(), clamp);
  EXPECT_EQ(cashText(run->state("acc")), "101");  // the old deposit applied once
  EXPECT_EQ(run->snapshots("acc").front().cash()[0].second.toString(), "100");
  EXPECT_NE(run->logs[0].find(" clamped=true"), std::string::npos);

  const auto flat = runProjection(b.in, {.includeSnapshots = false});
  EXPECT_TRUE(flat->diagnostics(DiagnosticCode::historyRangeClamped).empty());
  EXPECT_EQ(cashText(flat->state("acc")), "101");
  EXPECT_TRUE(flat->bundle.accountSnapshots.empty());
  EXPECT_TRUE(flat->bundle.keyframes.empty());
}

TEST(ProjectionLoop, EventOrderOnOneDay) {
  LedgerBuilder b;
  b.account("F");
  b.account("L");
  b.asset("X");
  b.add("b1", "F", "buy", day(2024, 1, 10), "X", {.quantity = "5", .price = "100", .amount = "500"});
  // The in leg is recorded earlier in the day than its out leg.
  KernelActivity& in = b.add("in", "L", "transfer_in", day(2024, 3, 1), "X", {.quantity = "5", .price = "150"});
  in.sourceGroupId = "g";
  b.add("other", "F", "deposit", day(2024, 3, 1), std::nullopt, {.amount = "1"});
  b.add("out", "F", "transfer_out", day(2024, 3, 1), "X", {.quantity = "5"}).sourceGroupId = "g";
  const auto run = runProjection(b.in);
  // The out leg went first, so the lot kept its date and cost.
  EXPECT_EQ(lotsText(run->state("L").findPosition("X"), true), "5/500@2024-01-10");
  EXPECT_EQ(lotsText(run->state("F").findPosition("X")), "");

  // A conversion whose in leg sorts first still moves the held cost.
  LedgerBuilder c;
  c.account("acc");
  c.asset("OLD");
  c.asset("NEW");
  c.add("buy", "acc", "buy", day(2024, 1, 10), "OLD", {.quantity = "100", .price = "10", .amount = "1000"});
  KernelActivity& cin = c.add("cin", "acc", "adjustment", day(2024, 3, 1), "NEW", {.quantity = "50"});
  cin.subtype = "CONVERSION_IN";
  cin.sourceGroupId = "c1";
  KernelActivity& cout = c.add("cout", "acc", "adjustment", day(2024, 3, 1), "OLD", {.quantity = "100"});
  cout.subtype = "CONVERSION_OUT";
  cout.sourceGroupId = "c1";
  const auto conv = runProjection(c.in);
  EXPECT_EQ(lotsText(conv->state("acc").findPosition("NEW"), true), "50/1000@2024-01-10");
  EXPECT_EQ(lotsText(conv->state("acc").findPosition("OLD")), "");

  // Events of one instant apply in sequence order.
  std::vector<EconomicEvent> events(3);
  for (int i = 0; i < 3; ++i) {
    events[i].date = day(2024, 1, 1);
    events[i].sequence = 2 - i;
  }
  std::vector<const EconomicEvent*> order = {&events[0], &events[1], &events[2]};
  sortEventsForProjection(order, [](const EconomicEvent&) { return nullptr; });
  EXPECT_EQ(order, (std::vector<const EconomicEvent*>{&events[2], &events[1], &events[0]}));
}

// The same ledger with and without one refused event.
// Snapshots and lots of a position hold its asset id and currency as the
// position's one text, not a copy each; so do the lots of a keyframe read
// back (a packed keyframe holds no texts of its own).
TEST(ProjectionLoop, APositionsSnapshotsAndLotsShareItsTexts) {
  LedgerBuilder b(day(2024, 2, 10));
  b.account("acc");
  b.asset("X");
  b.add("dep", "acc", "deposit", day(2024, 1, 2), std::nullopt, {.amount = "1000"});
  b.add("b1", "acc", "buy", day(2024, 1, 2), "X", {.quantity = "10", .price = "10", .amount = "100"});
  b.add("b2", "acc", "buy", day(2024, 1, 20), "X", {.quantity = "5", .price = "11", .amount = "55"});
  const auto run = runProjection(b.in);
  const PositionState* p = run->state("acc").findPosition("X");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->lots.size(), 2u);
  for (const Lot& lot : p->lots) EXPECT_TRUE(lot.currency.sharesWith(p->currency));
  std::size_t seen = 0;
  for (const DailyAccountSnapshot& s : run->snapshots("acc")) {
    for (const PositionSnapshot& ps : s.positions()) {
      EXPECT_TRUE(ps.assetId.sharesWith(p->assetId)) << s.date().dayKey();
      EXPECT_TRUE(ps.currency.sharesWith(p->currency)) << s.date().dayKey();
      ++seen;
    }
  }
  EXPECT_EQ(seen, 40u);  // 2 January to 10 February
  for (const auto& [d, frame] : *run->bundle.keyframes.find("acc")) {
    const AccountState state = frame.state();
    const PositionState* held = state.findPosition("X");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->assetId, p->assetId);
    ASSERT_FALSE(held->lots.empty());
    for (const Lot& lot : held->lots) EXPECT_TRUE(lot.currency.sharesWith(held->currency));
  }
}

TEST(ProjectionLoop, ARefusedEventLeavesNoTrace) {
  auto ledger = [](bool withBad) {
    LedgerBuilder b;
    b.account("acc");
    b.asset("X");
    b.asset("Y", "equity", "EUR");
    b.add("dep", "acc", "deposit", day(2024, 1, 2), std::nullopt, {.amount = "1000"});
    b.add("buy", "acc", "buy", day(2024, 1, 2), "X", {.quantity = "10", .price = "10", .amount = "100"});
    if (withBad) {
      // Each adds something before it is refused: a missingAmount issue, a
      // missingFx warning, a new position.
      b.add("oversell", "acc", "sell", day(2024, 1, 3), "X", {.quantity = "50", .price = "10"});
      KernelActivity& in = b.add("badin", "acc", "transfer_in", day(2024, 1, 3), "Y", {.fee = "1"});
      in.currency = "GBP";
      in.isExternal = true;
      b.add("zerobuy", "acc", "buy", day(2024, 1, 3), "X", {.quantity = "0", .amount = "5"});
    }
    b.add("sell", "acc", "sell", day(2024, 1, 4), "X", {.quantity = "4", .price = "12", .amount = "48"});
    return runProjection(b.in);
  };
  const auto good = ledger(false);
  const auto bad = ledger(true);
  nlohmann::ordered_json withoutIssues = bad->state("acc").toJson(StateJsonForm::full);
  withoutIssues.erase("issues");
  nlohmann::ordered_json expected = good->state("acc").toJson(StateJsonForm::full);
  expected.erase("issues");
  EXPECT_EQ(withoutIssues, expected);

  const auto& issues = bad->state("acc").issues();
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].kind, ActivityIssueKind::oversold);
  EXPECT_EQ(issues[0].message, "活动 oversell 会建立空头，但未标记 POSITION_OPEN");
  EXPECT_EQ(issues[1].message, "活动 badin 的转入数量必须为正");
  EXPECT_EQ(issues[2].message, "活动 zerobuy 的买入数量必须为正");
  std::vector<ActivityIssue> runIssues = bad->bundle.issues;
  EXPECT_EQ(runIssues, issues.toVector());  // the missingAmount issue went with its event
  ASSERT_EQ(bad->bundle.diagnostics.size(), 3u);  // and so did the missingFx warning
  EXPECT_EQ(bad->bundle.diagnostics[0].code, DiagnosticCode::oversold);
  EXPECT_EQ(bad->bundle.diagnostics[0].severity, DiagnosticSeverity::error);
  EXPECT_EQ(bad->bundle.diagnostics[1].code, DiagnosticCode::rejected);
  EXPECT_EQ(bad->bundle.diagnostics[1].message, "活动 badin 的转入数量必须为正");
  EXPECT_EQ(bad->bundle.diagnostics[1].activityId, std::optional<std::string>("badin"));
  EXPECT_TRUE(bad->diagnostics(DiagnosticCode::missingFx).empty());

  // The account had events that day, all refused: its snapshot is built
  // afresh and equals the day before's.
  const auto& snaps = bad->snapshots("acc");
  EXPECT_FALSE(snaps[1].sharesBodyWith(snaps[0]));
  EXPECT_EQ(snaps[1].toJson()["positions"], snaps[0].toJson()["positions"]);
}

TEST(ProjectionLoop, IssuesThatDoNotRefuseTheEvent) {
  LedgerBuilder b;
  b.account("acc");
  b.asset("X");
  b.add("nodep", "acc", "deposit", day(2024, 1, 2));
  KernelActivity& conv = b.add("lonely", "acc", "adjustment", day(2024, 1, 3), "X", {.quantity = "5"});
  conv.subtype = "CONVERSION_IN";
  const auto run = runProjection(b.in);
  ASSERT_EQ(run->bundle.issues.size(), 2u);
  EXPECT_EQ(run->bundle.issues[0].kind, ActivityIssueKind::missingAmount);
  EXPECT_EQ(run->bundle.issues[0].message, "活动 nodep 缺少最终金额");
  EXPECT_EQ(run->bundle.issues[1].kind, ActivityIssueKind::rejected);
  EXPECT_EQ(run->bundle.issues[1].message, "CONVERSION_IN 活动 lonely 未配对，已忽略");
  EXPECT_TRUE(run->state("acc").issues().empty());
  EXPECT_EQ(run->state("acc").findPosition("X"), nullptr);
  EXPECT_TRUE(run->diagnostics(DiagnosticCode::rejected).empty());
}

TEST(ProjectionLoop, SeedsAndStartDaysRestartAnAccount) {
  LedgerBuilder b;
  b.account("acc");
  b.asset("X");
  b.add("buy1", "acc", "buy", day(2024, 1, 2), "X", {.quantity = "10", .price = "10", .amount = "100"});
  b.add("buy2", "acc", "buy", day(2024, 3, 5), "X", {.quantity = "10", .price = "20", .amount = "200"});
  b.add("late", "acc", "deposit", day(2025, 2, 1), std::nullopt, {.amount = "9"});
  const auto full = runProjection(b.in);

  // Restart from the keyframe of 03-01 with events from 03-02 on.
  const AccountState seed = full->bundle.keyframes.find("acc")->at(day(2024, 3, 1).epochDay()).state();
  RunOptions options;
  options.seeds.emplace("acc", seed);
  options.starts.emplace("acc", day(2024, 3, 2));
  const auto restarted = runProjection(b.in, options);
  EXPECT_EQ(restarted->snapshots("acc").front().date(), day(2024, 3, 2));
  EXPECT_EQ(restarted->state("acc").toJson(), full->state("acc").toJson());
  EXPECT_EQ(restarted->snapshots("acc").back().toJson(), full->snapshots("acc").back().toJson());
  // The seed held one lot for the earlier buy; nothing was bought twice.
  EXPECT_EQ(lotsText(restarted->state("acc").findPosition("X")), "10/100 10/200");
  EXPECT_EQ(cashText(restarted->state("acc")), "-300");  // the deposit after the as-of day never applies
}

// A lot bought on a day its asset split stays out of the average-cost pool,
// whichever account recorded the split: a run of one account seeded after
// the pool formed is given the other accounts' splits and takes out the
// lots a run over everything takes out.
TEST(ProjectionLoop, ASeededRunKeepsTheSplitDaysOfSplitsOtherAccountsRecorded) {
  LedgerBuilder b;
  b.account("wac", "USD", CostBasisMethod::wac);
  b.account("other");
  b.asset("X");
  b.add("b1", "wac", "buy", day(2024, 1, 2), "X", {.quantity = "10", .price = "10", .amount = "100"});
  b.add("s1", "wac", "sell", day(2024, 1, 20), "X", {.quantity = "5", .price = "12", .amount = "60"});
  b.add("ob", "other", "buy", day(2024, 1, 3), "X", {.quantity = "1", .price = "10", .amount = "10"});
  b.add("split", "other", "split", day(2024, 3, 5), "X").splitRatio = D("2");
  b.add("b2", "wac", "buy", day(2024, 3, 5), "X", {.quantity = "10", .price = "30", .amount = "300"});
  b.add("s2", "wac", "sell", day(2024, 4, 10), "X", {.quantity = "8", .price = "13", .amount = "104"});
  const SharedKernelResult full = PortfolioKernel::compute(b.in, true, {}, {}, {}, {});
  const AccountState seed = full->keyframes().find("wac")->at(day(2024, 4, 1).epochDay()).state();
  EXPECT_EQ(lotsText(seed.findPosition("X"), true), "5/50@2024-01-02 10/300@2024-03-05");

  auto seeded = [&](bool withOutsideSplits) {
    KernelInputs in = b.in;
    in.accounts.erase(in.accounts.begin() + 1);
    std::vector<KernelActivity> own;
    for (KernelActivity& a : in.activities) {
      if (a.accountId == "wac") {
        own.push_back(a);
      } else if (withOutsideSplits && a.type == "split") {
        in.outsideSplits.push_back(a);
      }
    }
    in.activities = std::move(own);
    SeedStates seeds;
    seeds.emplace("wac", seed);
    StartDates starts;
    starts.emplace("wac", day(2024, 4, 2));
    return PortfolioKernel::compute(in, true, {}, {}, seeds, starts);
  };
  auto disposals = [](const SharedKernelResult& r) {
    std::vector<std::string> out;
    for (const LotDisposal& d : r->disposals()) {
      if (d.accountId == "wac" && d.date >= day(2024, 4, 2)) out.push_back(d.toJson().dump());
    }
    return out;
  };
  const SharedKernelResult restarted = seeded(true);
  EXPECT_EQ(disposals(restarted), disposals(full));
  EXPECT_EQ(restarted->accountStates().find("wac")->toJson(StateJsonForm::codec),
            full->accountStates().find("wac")->toJson(StateJsonForm::codec));
  // The sale takes the pool's 5 units, then 3 of the split day's lot.
  Decimal cost;
  for (const LotDisposal& d : restarted->disposals()) {
    if (d.disposalActivityId == "s2") cost += d.costBasis;
  }
  EXPECT_EQ(cost.toString(), "140");
  // Without them the seeded run pools the split day's lot as well.
  EXPECT_NE(disposals(seeded(false)), disposals(full));
}

// The keyframes of the latest three month starts, of the quarter starts of
// the year before, of 1 January before those and of the as-of day are the
// state of their day, lots and all; the others its stored form. Later events (the dividend, the reopened
// position) must not reach a keyframe that shares positions with the live
// state.
TEST(ProjectionLoop, KeyframesHoldTheStateOrStoredFormOfTheirDay) {
  LedgerBuilder b(day(2025, 6, 30));
  b.account("acc");
  b.asset("X");
  b.asset("Y");
  b.asset("Z");
  b.add("bx", "acc", "buy", day(2023, 11, 5), "X", {.quantity = "10", .price = "10", .amount = "100"});
  b.add("by", "acc", "buy", day(2023, 11, 6), "Y", {.quantity = "5", .price = "20", .amount = "100"});
  b.add("sx", "acc", "sell", day(2023, 12, 10), "X", {.quantity = "10", .price = "12", .amount = "120"});  // closes X
  b.add("bz", "acc", "buy", day(2024, 1, 3), "Z", {.quantity = "1", .price = "7", .amount = "7"});
  b.add("div", "acc", "dividend", day(2024, 2, 4), "Y", {.amount = "3"});
  b.add("bx2", "acc", "buy", day(2024, 3, 5), "X", {.quantity = "2", .price = "11", .amount = "22"});  // reopens X
  b.add("sy", "acc", "sell", day(2024, 8, 8), "Y", {.quantity = "1", .price = "21", .amount = "21"});
  const auto run = runProjection(b.in);
  const Keyframes& frames = *run->bundle.keyframes.find("acc");
  ASSERT_EQ(frames.size(), 20u);  // 2023-12-01 ... 2025-06-01 and 2025-06-30
  int withLots = 0;
  for (const auto& [epochDay, frame] : frames) {
    const KernelDate d = KernelDate::fromEpochDay(epochDay);
    SCOPED_TRACE(d.dayKey());
    LedgerBuilder upTo = b;
    upTo.in.policy.asOf = d;
    const auto partial = runProjection(upTo.in);
    const AccountState& state = partial->state("acc");
    const bool keepsLots = d >= day(2025, 4, 1) || d == day(2025, 1, 1) || d == day(2024, 10, 1) ||
                           d == day(2024, 7, 1) || d == day(2024, 4, 1) || d == day(2024, 1, 1);
    withLots += keepsLots;
    EXPECT_EQ(frame.state().toJson(StateJsonForm::full),
              (keepsLots ? state : state.storedForm()).toJson(StateJsonForm::full));
    EXPECT_EQ(frame.storedBytes() != nullptr, keepsLots);
  }
  EXPECT_EQ(withLots, 9);
}

// A stored-form keyframe holds the figures of its own day to the scale: a
// sale and a buy back within the month leave X at 1.50 where the keyframe
// before holds 1.5 (equal values that are written differently), and Y,
// traded twice in the month, back at exactly 2 and 20.
TEST(ProjectionLoop, StoredFormKeyframesKeepTheScaleOfTheirDay) {
  LedgerBuilder b(day(2025, 6, 30));
  b.account("acc");
  b.asset("X");
  b.asset("Y");
  b.add("bx", "acc", "buy", day(2023, 11, 5), "X", {.quantity = "1.5", .price = "10", .amount = "15"});
  b.add("by", "acc", "buy", day(2023, 11, 6), "Y", {.quantity = "2", .price = "10", .amount = "20"});
  b.add("sx", "acc", "sell", day(2024, 2, 10), "X", {.quantity = "0.25", .price = "10", .amount = "2.5"});
  b.add("bx2", "acc", "buy", day(2024, 2, 12), "X", {.quantity = "0.25", .price = "10", .amount = "2.5"});
  b.add("sy", "acc", "sell", day(2024, 2, 15), "Y", {.quantity = "1", .price = "10", .amount = "10"});
  b.add("by2", "acc", "buy", day(2024, 2, 16), "Y", {.quantity = "1", .price = "10", .amount = "10"});
  const auto run = runProjection(b.in);
  const Keyframes& frames = *run->bundle.keyframes.find("acc");
  auto same = [](const Decimal& a, const Decimal& c) { return a == c && a.scale() == c.scale(); };
  for (const KernelDate d : {day(2024, 2, 1), day(2024, 3, 1)}) {
    SCOPED_TRACE(d.dayKey());
    LedgerBuilder upTo = b;
    upTo.in.policy.asOf = d;
    const auto partial = runProjection(upTo.in);
    const AccountState expected = partial->state("acc").storedForm();
    const AccountState frame = frames.at(d.epochDay()).state();
    EXPECT_EQ(frame.toJson(StateJsonForm::full), expected.toJson(StateJsonForm::full));
    for (const char* asset : {"X", "Y"}) {
      SCOPED_TRACE(asset);
      const PositionState* got = frame.findPosition(asset);
      const PositionState* want = expected.findPosition(asset);
      ASSERT_TRUE(got && want);
      ASSERT_EQ(got->lots.size(), 1u);
      ASSERT_EQ(want->lots.size(), 1u);
      const Lot& g = got->lots[0];
      const Lot& w = want->lots[0];
      EXPECT_TRUE(same(g.quantity, w.quantity)) << g.quantity.toString() << " " << w.quantity.toString();
      EXPECT_TRUE(same(g.originalQuantity, w.originalQuantity));
      EXPECT_TRUE(same(g.costBasis, w.costBasis)) << g.costBasis.toString() << " " << w.costBasis.toString();
      EXPECT_TRUE(same(g.bookCostAccount, w.bookCostAccount));
      EXPECT_TRUE(same(g.bookCostBase, w.bookCostBase));
      EXPECT_TRUE(same(got->realized, want->realized));
      EXPECT_TRUE(same(got->realizedBase, want->realizedBase));
    }
  }
  // X really came back at another scale.
  const AccountState march = frames.at(day(2024, 3, 1).epochDay()).state();
  const Decimal& x = march.findPosition("X")->lots[0].quantity;
  EXPECT_EQ(x, D("1.5"));
  EXPECT_NE(x.scale(), frames.at(day(2024, 2, 1).epochDay()).state().findPosition("X")->lots[0].quantity.scale());
}

TEST(ProjectionLoop, LotKeyframesCountMonthStartsBackFromTheAsOfDay) {
  struct Case {
    KernelDate asOf;
    std::vector<std::string> withLots;  // the other keyframes hold stand-in lots
    KernelDate bought = day(2022, 8, 20);
  };
  const Case cases[] = {
      // Across the year: three month starts, the quarter starts of the ten
      // months before, 1 January before those.
      {day(2024, 2, 15),
       {"2023-01-01", "2023-04-01", "2023-07-01", "2023-10-01", "2023-12-01", "2024-01-01", "2024-02-01",
        "2024-02-15"}},
      // As-of on a month start.
      {day(2024, 3, 1),
       {"2023-01-01", "2023-04-01", "2023-07-01", "2023-10-01", "2024-01-01", "2024-02-01", "2024-03-01"}},
      // The quarters start on 1 January itself.
      {day(2024, 1, 31),
       {"2023-01-01", "2023-04-01", "2023-07-01", "2023-10-01", "2023-11-01", "2023-12-01", "2024-01-01",
        "2024-01-31"}},
      // The quarters from the one of the thirteenth month back (June 2024).
      {day(2025, 6, 10),
       {"2023-01-01", "2024-01-01", "2024-04-01", "2024-07-01", "2024-10-01", "2025-01-01", "2025-04-01", "2025-05-01",
        "2025-06-01", "2025-06-10"}},
      // A long history: 1 January of the five years before the quarters'
      // year, and of every fifth year before them.
      {day(2024, 12, 31),
       {"2010-01-01", "2015-01-01", "2018-01-01", "2019-01-01", "2020-01-01", "2021-01-01", "2022-01-01",
        "2023-01-01", "2023-10-01", "2024-01-01", "2024-04-01", "2024-07-01", "2024-10-01", "2024-11-01", "2024-12-01",
        "2024-12-31"},
       day(2008, 3, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asOf.dayKey());
    LedgerBuilder b(c.asOf);
    b.account("acc");
    b.asset("X");
    b.add("buy", "acc", "buy", c.bought, "X", {.quantity = "3", .price = "10", .amount = "30"});
    const auto run = runProjection(b.in);
    std::vector<std::string> withLots;
    for (const auto& [epochDay, frame] : *run->bundle.keyframes.find("acc")) {
      const std::string id(frame.state().findPosition("X")->lots.at(0).id.view());
      if (id == "buy:event:0") withLots.push_back(KernelDate::fromEpochDay(epochDay).dayKey());
      else EXPECT_EQ(id, "snapshot:X");
    }
    EXPECT_EQ(withLots, c.withLots);
  }
}

TEST(ProjectionLoop, CooperativeFormGivesTheSameBundle) {
  LedgerBuilder b(day(2024, 4, 30));
  b.account("acc", "USD", CostBasisMethod::hifo);
  b.asset("X");
  for (int i = 0; i < 120; ++i) {
    const KernelDate d = day(2024, 1, 1).plusDays(i);
    b.add("buy" + std::to_string(i), "acc", "buy", d, "X", {.quantity = "2", .price = "10", .amount = "20"});
    if (i % 3 == 0) b.add("sell" + std::to_string(i), "acc", "sell", d, "X", {.quantity = "1", .price = "11", .amount = "11"});
  }
  for (bool snapshots : {true, false}) {
    SCOPED_TRACE(snapshots);
    const auto sync = runProjection(b.in, {.includeSnapshots = snapshots});
    std::vector<KernelProgress> progress;
    YieldingKernelScheduler scheduler;
    const SeedStates seeds;
    const StartDates starts;
    const ProjectionBundle coop = QCoro::waitFor(projectLedgerAsync(
        sync->facts, sync->ledger, {}, [&](const KernelProgress& p) { progress.push_back(p); }, snapshots,
        scheduler, seeds, starts, sync->surfaces));
    EXPECT_EQ(coop.disposals, sync->bundle.disposals);
    EXPECT_EQ(coop.issues, sync->bundle.issues);
    EXPECT_EQ(coop.diagnostics, sync->bundle.diagnostics);
    EXPECT_EQ(coop.accountStates.find("acc")->toJson(StateJsonForm::full),
              sync->state("acc").toJson(StateJsonForm::full));
    EXPECT_EQ(coop.accountSnapshots, sync->bundle.accountSnapshots);
    if (snapshots) {
      EXPECT_EQ(scheduler.checkpoints(), 121 / 20);  // before days 20, 40, ... 120
      EXPECT_EQ(progress, sync->progress);
    } else {
      const std::int64_t n = static_cast<std::int64_t>(sync->ledger.events.size());  // 160
      EXPECT_EQ(scheduler.checkpoints(), 3);
      EXPECT_EQ(progress, (std::vector<KernelProgress>{{KernelStage::project, 50, n},
                                                       {KernelStage::project, 100, n},
                                                       {KernelStage::project, 150, n},
                                                       {KernelStage::project, n, n}}));
      EXPECT_TRUE(sync->progress.empty());
    }
  }
}

// A run told to leave out missing rates answers what a full run does, less
// those diagnostics: the same issues, disposals and states, in both forms.
TEST(ProjectionLoop, RunsWithoutMissingRateDiagnosticsChangeNothingElse) {
  LedgerBuilder b(day(2024, 6, 30));
  b.account("usd");
  b.account("eur", "EUR");
  b.asset("X");
  b.asset("Y", "equity", "EUR");
  b.add("dep", "usd", "deposit", day(2024, 1, 2), std::nullopt, {.amount = "1000"}).currency = "EUR";
  b.add("b1", "usd", "buy", day(2024, 1, 3), "X", {.quantity = "10", .price = "5", .amount = "50"});
  b.add("b2", "eur", "buy", day(2024, 1, 3), "Y", {.quantity = "8", .price = "4", .amount = "32"}).currency = "EUR";
  b.add("b3", "eur", "buy", day(2024, 1, 4), "X", {.quantity = "3", .price = "6", .amount = "18"});
  b.add("s1", "eur", "sell", day(2024, 2, 1), "Y", {.quantity = "5", .price = "5", .amount = "25"}).currency = "EUR";
  b.add("s2", "eur", "sell", day(2024, 2, 2), "X", {.quantity = "4", .price = "7", .amount = "28"});
  b.add("s3", "usd", "sell", day(2024, 3, 1), "X", {.quantity = "4", .price = "7", .amount = "28"});
  b.add("div", "eur", "dividend", day(2024, 3, 2), "Y", {.amount = "2"});

  auto run = [&](bool missingFx, bool cooperative) {
    if (cooperative) {
      return QCoro::waitFor(PortfolioKernel::computeAsync(std::make_shared<const KernelInputs>(b.in), false, {}, {},
                                                          {}, {}, nullptr, missingFx));
    }
    KernelInputs in = b.in;
    return PortfolioKernel::compute(std::move(in), false, {}, {}, {}, {}, {}, true, missingFx);
  };
  auto states = [](const SharedKernelResult& r) {
    std::vector<std::string> out;
    for (const auto& [id, state] : r->accountStates()) out.push_back(id + " " + state.toJson(StateJsonForm::full).dump());
    return out;
  };
  auto withoutMissingFx = [](const Diagnostics& all) {
    Diagnostics out;
    for (const KernelDiagnostic& d : all) {
      if (d.code != DiagnosticCode::missingFx) out.push_back(d);
    }
    return out;
  };
  const SharedKernelResult full = run(true, false);
  ASSERT_FALSE(full->issues().empty());
  ASSERT_FALSE(full->disposals().empty());
  ASSERT_GT(full->diagnostics().size(), withoutMissingFx(full->diagnostics()).size());
  for (const bool cooperative : {false, true}) {
    SCOPED_TRACE(cooperative ? "cooperative" : "synchronous");
    const SharedKernelResult quiet = run(false, cooperative);
    EXPECT_EQ(quiet->issues(), full->issues());
    EXPECT_EQ(quiet->disposals(), full->disposals());
    EXPECT_EQ(states(quiet), states(full));
    EXPECT_EQ(quiet->diagnostics(), withoutMissingFx(full->diagnostics()));
  }
}

}  // namespace
}  // namespace cindral::kernel
