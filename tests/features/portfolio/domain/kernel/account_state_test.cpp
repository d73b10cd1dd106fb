// The projected account state: buckets, positions, copies, normalisation,
// snapshots and the JSON forms.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/portfolio/domain/kernel/account_state.h"
#include "features/portfolio/domain/kernel/working_state.h"
#include "kernel_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;
using Json = nlohmann::ordered_json;

// A disposal in which only the id varies; the tests count disposals and do not look at their
// values.
LotDisposal disposalOf(const char* id) {
  LotDisposal d;
  d.id = id;
  d.accountId = "acc";
  d.assetId = "X";
  d.quantity = D("1");
  return d;
}

TEST(AccountState, BucketsAndPositionsAreCreatedOnFirstUse) {
  AccountState s("acc", "USD");
  // Adding zero still creates the bucket, so a currency that was touched can be told from one
  // never used, for which findCash gives null.
  s.addCash("EUR", D("0"));
  ASSERT_NE(s.findCash("EUR"), nullptr);
  EXPECT_TRUE(s.findCash("EUR")->amount.isZero());
  s.addCash("EUR", D("2.5"));
  s.addCash("EUR", D("1.5"));
  EXPECT_EQ(s.findCash("EUR")->amount.toString(), "4");

  PositionState& usd = s.position("A", "USD");
  usd.lots.push_back(lotOf("l1", "1", "10"));
  // An existing position keeps its own currency.
  EXPECT_EQ(s.position("A", "EUR").currency, "USD");
  EXPECT_EQ(s.positionCount(), 1u);
  EXPECT_EQ(s.findPosition("A")->lots.size(), 1u);
  EXPECT_EQ(s.findPosition("B"), nullptr);
  // Many positions stay findable as the index grows.
  for (int i = 0; i < 100; ++i) s.position("P" + std::to_string(i), "USD");
  // Slots follow the order of creation. "A" took slot 0, so P0 is in slot 1 and P99 in slot 100.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(s.slotOf("P" + std::to_string(i)), std::optional<std::size_t>(i + 1));
}

TEST(AccountState, CopiesShareNothingMutable) {
  AccountState source("acc", "USD");
  source.position("A", "USD").lots.push_back(lotOf("l1", "6", "60"));
  source.addCash("USD", D("100"));
  source.addDisposal(disposalOf("d1"));

  AccountState copy = source.copy();
  // The copy is changed in its lots, cash, totals and disposals in turn, so sharing in any one of
  // these would show in the source below.
  copy.position("A", "USD").lots[0].quantity = D("1");
  copy.addCash("USD", D("5"));
  copy.mutableTotals().realized = D("7");
  copy.addDisposal(disposalOf("d2"));

  EXPECT_EQ(source.findPosition("A")->lots[0].quantity.toString(), "6");
  EXPECT_EQ(source.findCash("USD")->amount.toString(), "100");
  EXPECT_TRUE(source.realized().isZero());
  EXPECT_EQ(source.disposals().size(), 1u);
  EXPECT_EQ(copy.disposals().size(), 2u);
  EXPECT_EQ(copy.findPosition("A")->lots[0].quantity.toString(), "1");
}

TEST(AccountState, AbsorbAppendsAndReplaceWithCopiesOnce) {
  // The other state differs in account id and currency, so the checks can tell which of the two
  // identities survives.
  AccountState other("x", "EUR");
  other.addCash("USD", D("3"));
  other.position("A", "USD").lots.push_back(lotOf("l1", "2", "20"));
  other.addDisposal(disposalOf("d1"));
  other.addIssue(ActivityIssue{ActivityIssueKind::rejected, "a1", "x", "m"});
  other.mutableTotals().income = D("4");

  AccountState s("acc", "USD");
  s.addCash("USD", D("100"));
  s.addCash("CHF", D("1"));
  s.absorb(other);
  // The second call shows the difference between the parts: disposals and issues are appended and
  // double to 2, while cash and totals are overwritten, so income stays 4 instead of becoming 8.
  s.absorb(other);
  EXPECT_EQ(s.disposals().size(), 2u);
  EXPECT_EQ(s.issues().size(), 2u);
  EXPECT_EQ(s.findCash("USD")->amount.toString(), "3");  // replaced, not added
  EXPECT_EQ(s.findCash("CHF")->amount.toString(), "1");
  EXPECT_EQ(s.income().toString(), "4");

  // Takes over the contents but keeps its own account id and currency. Unlike absorb, it drops
  // what the other state lacks, such as the CHF bucket, and the disposals are back to one.
  s.replaceWith(other);
  EXPECT_EQ(s.accountId(), "acc");
  EXPECT_EQ(s.currency(), "USD");
  EXPECT_EQ(s.disposals().size(), 1u);
  EXPECT_EQ(s.findCash("CHF"), nullptr);
  EXPECT_EQ(s.toJson(StateJsonForm::full)["positions"], other.toJson(StateJsonForm::full)["positions"]);
}

TEST(AccountState, NormalizeKeepsZeroBucketsAndClosedPositions) {
  AccountState s("acc", "USD");
  s.addCash("USD", D("0.000000004"));
  // Exactly half a unit in the twelfth decimal: normalising rounds it up to 1.000000000001, where
  // rounding half to even would give 1.
  s.addCash("EUR", D("1.0000000000005"));
  PositionState& p = s.position("A", "USD");
  // The lot is small enough to be removed as zero, yet the position has to stay because it still
  // holds the realized result.
  p.lots.push_back(lotOf("l1", "0.000000001", "5"));
  p.realized = D("12.5");
  s.normalize();
  EXPECT_TRUE(s.findCash("USD")->amount.isZero());
  EXPECT_EQ(s.findCash("EUR")->amount.toString(), "1.000000000001");
  ASSERT_NE(s.findPosition("A"), nullptr);
  EXPECT_TRUE(s.findPosition("A")->lots.empty());
  EXPECT_EQ(s.findPosition("A")->realized.toString(), "12.5");

  const DailyAccountSnapshot snap = snapshotOf(s, day(2024, 3, 1));
  EXPECT_EQ(snap.cash().size(), 1u);  // the zero bucket is left out
  EXPECT_TRUE(snap.positions().empty());
}

// The sums over lots equal adding lot by lot, value and scale alike: mixed
// scales, split lots, and terms or totals past a machine word (the sum then
// leaves its integer form part way).
TEST(PositionState, SumsOverLotsEqualAddingLotByLot) {
  // Each text serves as both quantity and cost of a lot. The first large value is the greatest
  // signed 64-bit integer; the next has the same digits at scale 2, so bringing it to 12 decimals
  // multiplies it by 10^10. The value used twice near the end is the greatest signed 128-bit
  // integer.
  const std::vector<std::vector<const char*>> cases = {
      {"1", "2.50", "0.000000000001"},
      {"-3.25", "3.25"},
      {"9223372036854775807", "1"},                 // the sum leaves 64 bits
      {"92233720368547758.07", "0.000000000001"},   // the rescale does
      {"123456789012345678901234567890.5", "2"},    // a term does
      {"170141183460469231731687303715884105727", "170141183460469231731687303715884105727", "-1"},
      {},
  };
  for (const auto& values : cases) {
    PositionState p("X", "USD");
    Decimal quantity, cost;
    for (std::size_t i = 0; i < values.size(); ++i) {
      Lot l = lotOf("l", values[i], values[i]);
      // Only the second lot is split, which separates the two sums: for -3.25 and 3.25 the cost
      // comes to 0, but the quantity to -3.25 + 4.875 = 1.625.
      if (i == 1) l.splitRatio = D("1.5");
      quantity += l.effectiveQuantity();
      cost += l.costBasis;
      p.lots.push_back(l);
    }
    const PositionAggregate a = p.aggregate();
    const std::string label = values.empty() ? "none" : values.front();
    EXPECT_EQ(a.quantity.toString(), quantity.toString()) << label;
    // The scale is checked on its own because the text drops trailing zeros: 1.50 is written as
    // "1.5", so a sum with the wrong scale would still read the same.
    EXPECT_EQ(a.quantity.scale(), quantity.scale()) << label;
    EXPECT_EQ(p.quantity().scale(), quantity.scale()) << label;
    EXPECT_EQ(p.quantity(), quantity) << label;
    EXPECT_EQ(a.costBasis.toString(), cost.toString()) << label;
    EXPECT_EQ(a.costBasis.scale(), cost.scale()) << label;
    EXPECT_EQ(p.costBasis().scale(), cost.scale()) << label;
    EXPECT_EQ(p.bookCostBase(), cost) << label;
    EXPECT_EQ(a.bookCostAccount, cost) << label;
  }
}

TEST(WorkingState, RollbackRestoresAChangeAndRefusesAFinalOne) {
  AccountState s("acc", "USD");
  s.position("X", "USD").lots.push_back(lotOf("l1", "2", "20"));
  s.normalize();
  PendingTransferredLots pending;
  WorkingState w(pending);

  // begin ties the working state to s, and the changes up to commit or rollback apply to s itself.
  w.begin(s);
  w.mutablePosition(AssetKey{"X"})->lots[0].quantity = D("1");
  w.addCash("USD", D("5"));
  w.rollback();
  EXPECT_EQ(s.findPosition("X")->lots[0].quantity, D("2"));
  // The bucket did not exist before the change, so undoing removes it rather than leaving it at
  // zero.
  EXPECT_EQ(s.findCash("USD"), nullptr);

  // A change taken without undo data cannot be rolled back: that must stop
  // the run rather than keep a refused event's change.
  w.begin(s);
  w.mutablePositionFinal(AssetKey{"X"})->lots[0].quantity = D("1");
  EXPECT_THROW(w.rollback(), std::logic_error);
}

// A run's keyframes share positions with the live state. Changing a shared
// position leaves the keyframe's lots as they were and gives the live state
// its own, with and without an undo. A position the run made lends the
// keyframe an exact-size copy; one from elsewhere (a seed's) is left alone.
TEST(WorkingState, ChangesToASharedPositionLeaveTheSharerAsItWas) {
  // 0 and 1 pass summaries that say whether the run made the position; -1 passes a null pointer
  // instead.
  for (int madeByRun : {-1, 0, 1}) {  // -1: no summaries
    SCOPED_TRACE(madeByRun);
    AccountState s("acc", "USD");
    PositionState& p = s.position("X", "USD");
    // Spare room makes the buffers distinguishable: an exact-size copy of the two lots has
    // capacity 2, the original has 8.
    p.lots.reserve(8);
    p.lots.push_back(lotOf("l1", "2", "20"));
    p.lots.push_back(lotOf("l2", "3", "30"));
    s.normalize();
    const AccountState frame = s.copy();
    // A separate copy of the lots by value. Comparing with the keyframe's own vector would notice
    // nothing if that vector changed.
    const std::vector<Lot> before = frame.findPosition("X")->lots;
    PendingTransferredLots pending;
    WorkingState w(pending);
    // Allows a position's buffer to stay with the live state while the sharer gets the copy, as
    // the capacity check below shows.
    w.lendBuffersToSharers(true);
    PositionSummaries summaries(1);
    summaries[0].madeByRun = madeByRun == 1;
    PositionSummaries* known = madeByRun < 0 ? nullptr : &summaries;

    w.begin(s, nullptr, known);
    w.positionForAppend(AssetKey{"X"}, "USD").lots.push_back(lotOf("l3", "1", "10"));
    w.commit();
    EXPECT_EQ(frame.findPosition("X")->lots, before);
    EXPECT_EQ(s.findPosition("X")->lots.size(), 3u);
    // With madeByRun set, the keyframe ends up with the exact-size copy. In the other two cases it
    // keeps the original buffer and the live state moves to a new one.
    EXPECT_EQ(frame.findPosition("X")->lots.capacity(), madeByRun == 1 ? 2u : 8u);
    // Holds for the case that began with false as well: after the change, the live position is one
    // the run has made itself.
    if (known) EXPECT_TRUE(summaries[0].madeByRun);

    // Shares the position anew, so the two changes below again meet a shared one, the first with
    // undo data and the second without.
    const AccountState second = s.copy();
    w.begin(s, nullptr, known);
    w.mutablePosition(AssetKey{"X"})->lots[0].quantity = D("1");
    w.rollback();
    w.begin(s, nullptr, known);
    w.mutablePositionFinal(AssetKey{"X"})->lots[1].quantity = D("1");
    w.commit();
    EXPECT_EQ(frame.findPosition("X")->lots, before);
    EXPECT_EQ(second.findPosition("X")->lots[1].quantity, D("3"));
    // Lot 0 is back at 2 through the rollback, while lot 1 keeps the committed 1.
    EXPECT_EQ(s.findPosition("X")->lots[0].quantity, D("2"));
    EXPECT_EQ(s.findPosition("X")->lots[1].quantity, D("1"));
  }
}

TEST(AccountState, SnapshotsHoldAggregatesShortsAndUnknownBasis) {
  AccountState s("acc", "USD");
  PositionState& longPos = s.position("L", "USD");
  longPos.lots.push_back(lotOf("l1", "10", "500"));
  // The split doubles the first lot's quantity but not its cost: 10 x 2 + 5 = 25 units at a cost
  // of 500 + 60 = 560.
  longPos.lots.back().splitRatio = D("2");
  longPos.lots.push_back(lotOf("l2", "5", "60"));
  // One lot with an unknown base cost is enough to mark the whole position's book cost as unknown.
  longPos.lots.back().bookCostBaseKnown = false;
  PositionState& shortPos = s.position("S", "USD");
  shortPos.lots.push_back(lotOf("s1", "-3", "-30"));
  s.addCash("USD", D("0.000000001"));  // not exactly 0: enters as 0

  const DailyAccountSnapshot snap = snapshotOf(s, day(2024, 3, 1));
  ASSERT_EQ(snap.positions().size(), 2u);
  const PositionSnapshot* l = snap.positions().find("L");
  EXPECT_EQ(l->quantity.toString(), "25");
  EXPECT_EQ(l->costBasis.toString(), "560");
  EXPECT_FALSE(l->bookCostKnown);
  EXPECT_EQ(snap.positions().find("S")->quantity.toString(), "-3");
  EXPECT_TRUE(snap.positions().find("S")->bookCostKnown);
  // The state was not normalised, so the tiny amount is still not zero when buckets are chosen,
  // and it is rounded only afterwards. An exact zero would have been left out.
  ASSERT_EQ(snap.cash().size(), 1u);
  EXPECT_TRUE(snap.cash()[0].second.isZero());
  EXPECT_EQ(snap.date(), day(2024, 3, 1));
  EXPECT_TRUE(snap.liabilities().empty());
}

TEST(AccountState, SnapshotBuilderRebuildsOnlyChangedChunks) {
  AccountState s("acc", "USD");
  for (int i = 0; i < 40; ++i) s.position("P" + std::to_string(i), "USD").lots.push_back(lotOf("l", "1", "1"));
  SnapshotBuilder builder;
  const DailyAccountSnapshot first = builder.build(s, day(2024, 1, 1));
  s.mutablePosition("P35")->lots[0].quantity = D("2");
  // The builder reuses chunks from the day before and has to be told the slot of an existing
  // position that changed. Without this call it could hand out the old quantity.
  builder.markChanged(*s.slotOf("P35"));
  const DailyAccountSnapshot second = builder.build(s, day(2024, 1, 2));
  // Forty positions fill three chunks, and P35 in slot 35 lies in the last, so the first two can
  // be taken over.
  ASSERT_EQ(first.positions().chunks().size(), 3u);
  EXPECT_EQ(first.positions().chunks()[0], second.positions().chunks()[0]);
  EXPECT_EQ(first.positions().chunks()[1], second.positions().chunks()[1]);
  EXPECT_NE(first.positions().chunks()[2], second.positions().chunks()[2]);
  EXPECT_EQ(second.positions().find("P35")->quantity.toString(), "2");
  EXPECT_EQ(second, snapshotOf(s, day(2024, 1, 2)));
  // An earlier snapshot must not follow later changes to the state.
  EXPECT_EQ(first.positions().find("P35")->quantity.toString(), "1");

  // A day whose changes leave every position's snapshot as it was (here
  // cash and a position's totals) shares the whole list of chunks.
  s.addCash("USD", D("5"));
  // Income is not part of a position's snapshot, so although P3 is marked as changed, its rebuilt
  // snapshot is equal to the old one.
  s.mutablePosition("P3")->income = D("1");
  builder.markChanged(*s.slotOf("P3"));
  const DailyAccountSnapshot third = builder.build(s, day(2024, 1, 3));
  // Compares addresses, since equal contents would not prove that the list is shared. The cash did
  // change, so the body as a whole is not shared.
  EXPECT_EQ(&third.positions().chunks(), &second.positions().chunks());
  EXPECT_FALSE(third.sharesBodyWith(second));
  EXPECT_EQ(third, snapshotOf(s, day(2024, 1, 3)));
  // A new position makes a new list.
  s.position("P40", "USD").lots.push_back(lotOf("l", "1", "1"));
  // P40 was not announced through markChanged; the builder notices the added position by itself.
  const DailyAccountSnapshot fourth = builder.build(s, day(2024, 1, 4));
  EXPECT_NE(&fourth.positions().chunks(), &third.positions().chunks());
  EXPECT_EQ(fourth.positions().size(), 41u);
  EXPECT_EQ(fourth, snapshotOf(s, day(2024, 1, 4)));
}

TEST(AccountState, SnapshotBuilderSharesOneTextPerCashBucket) {
  AccountState s("acc", "USD");
  s.addCash("USD", D("1"));
  s.addCash("EUR", D("2"));
  // A bucket at exactly zero is left out, so the first snapshot has two currencies. GBP joins as
  // the third once it has an amount.
  s.addCash("GBP", D("0"));
  SnapshotBuilder builder;
  const DailyAccountSnapshot first = builder.build(s, day(2024, 1, 1));
  s.addCash("EUR", D("3"));
  s.addCash("GBP", D("4"));
  const DailyAccountSnapshot second = builder.build(s, day(2024, 1, 2));
  ASSERT_EQ(first.cash().size(), 2u);
  ASSERT_EQ(second.cash().size(), 3u);
  EXPECT_TRUE(first.cash()[0].first.sharesWith(second.cash()[0].first));
  EXPECT_TRUE(first.cash()[1].first.sharesWith(second.cash()[1].first));
  EXPECT_EQ(second.cash()[2].first, "GBP");
  EXPECT_EQ(second, snapshotOf(s, day(2024, 1, 2)));
  // Another state's buckets in another order get their own texts.
  AccountState other("acc", "USD");
  // Buckets keep their order of creation, so GBP now stands where USD stood before. Reusing a text
  // by its place alone would label this amount USD.
  other.addCash("GBP", D("5"));
  other.addCash("USD", D("6"));
  const DailyAccountSnapshot third = builder.build(other, day(2024, 1, 3));
  ASSERT_EQ(third.cash().size(), 2u);
  EXPECT_EQ(third.cash()[0].first, "GBP");
  EXPECT_EQ(third.cash()[1].first, "USD");
  EXPECT_EQ(third, snapshotOf(other, day(2024, 1, 3)));
}

TEST(ActivityIssueJson, KindsAreWrittenAndReadAsStored) {
  const ActivityIssue issue{ActivityIssueKind::missingAmount, "a1", "acc", "活动 a1 缺少最终金额"};
  const Json j = issue.toJson();
  EXPECT_EQ(j.dump(), R"({"kind":"MISSING_AMOUNT","activityId":"a1","accountId":"acc","message":"活动 a1 缺少最终金额"})");
  EXPECT_EQ(ActivityIssue::fromJson(j), issue);
  // Reading ignores case, and an unknown kind becomes rejected instead of failing.
  const std::pair<const char*, ActivityIssueKind> kinds[] = {{"OVERSOLD", ActivityIssueKind::oversold},
                                                            {"oversold", ActivityIssueKind::oversold},
                                                            {"missing_amount", ActivityIssueKind::missingAmount},
                                                            {"REJECTED", ActivityIssueKind::rejected},
                                                            {"SOMETHING", ActivityIssueKind::rejected}};
  for (const auto& [text, kind] : kinds) {
    // The object holds nothing but the kind, so reading must also cope with the other keys being
    // absent.
    EXPECT_EQ(ActivityIssue::fromJson(Json{{"kind", text}}).kind, kind) << text;
  }
  // A numeric id is accepted and turned into text.
  EXPECT_EQ(ActivityIssue::fromJson(Json{{"kind", "OVERSOLD"}, {"activityId", 12}}).activityId, "12");
}

TEST(AccountStateJson, StoredFormWritesOpenPositionsInAggregate) {
  AccountState s("acc", "USD");
  s.addCash("USD", D("1.50"));
  s.addCash("EUR", D("0"));
  // Not exactly zero, so GBP is written, as "0", whereas the EUR bucket at zero is omitted.
  s.addCash("GBP", D("0.000000001"));
  PositionState& a = s.position("A", "USD");
  a.lots.push_back(lotOf("l1", "10", "100", day(2024, 1, 2)));
  a.lots.back().splitRatio = D("2");
  a.lots.push_back(lotOf("l2", "5", "60", day(2024, 2, 1)));
  a.realized = D("-0.25");
  s.position("Short", "USD").lots.push_back(lotOf("s1", "-2", "-40"));
  // A position without lots is not written, and its realized result of 3 goes with it. The
  // account's totals are kept separately and are not summed from positions.
  s.position("Closed", "USD").realized = D("3");
  s.mutableTotals().income = D("100");

  const Json j = s.toJson();
  // The ordered JSON type keeps keys in the order of insertion, so the text comparison fixes the
  // key order as well as the values. Position A is 10 x 2 + 5 = 25 units at 100 + 60 = 160.
  EXPECT_EQ(j.dump(),
            R"({"currency":"USD","cash":{"USD":"1.5","GBP":"0"},"positions":[)"
            R"({"assetId":"A","currency":"USD","quantity":"25","costBasis":"160","bookCostAccount":"160",)"
            R"("bookCostBase":"160","bookCostBaseKnown":true,"realized":"-0.25","realizedBase":"0","income":"0",)"
            R"("incomeBase":"0","fees":"0","taxes":"0"},)"
            R"({"assetId":"Short","currency":"USD","quantity":"-2","costBasis":"-40","bookCostAccount":"-40",)"
            R"("bookCostBase":"-40","bookCostBaseKnown":true,"realized":"0","realizedBase":"0","income":"0",)"
            R"("incomeBase":"0","fees":"0","taxes":"0"}],)"
            R"("netContribution":"0","netContributionBase":"0","realized":"0","realizedBase":"0","income":"100",)"
            R"("incomeBase":"0","fees":"0","taxes":"0"})");

  // The stored form restores one lot per open position.
  const AccountState restored = s.storedForm();
  Json reread = j;
  reread["cash"].erase("GBP");  // read back as 0, which the stored form leaves out
  EXPECT_EQ(restored.toJson(), reread);
  ASSERT_EQ(restored.positionCount(), 2u);
  const PositionState& one = *restored.findPosition("A");
  ASSERT_EQ(one.lots.size(), 1u);
  // The single lot stands for the whole position: the split is already in the quantity of 25, so
  // its ratio is back to 1. Acquisition dates and opening activities of the original lots are
  // gone.
  EXPECT_EQ(one.lots[0].id.view(), "snapshot:A");
  EXPECT_EQ(one.lots[0].quantity.toString(), "25");
  EXPECT_EQ(one.lots[0].splitRatio.toString(), "1");
  EXPECT_EQ(one.lots[0].acquiredAt, KernelDate());
  EXPECT_FALSE(one.lots[0].openActivityId.hasValue());
  EXPECT_EQ(restored.findPosition("Closed"), nullptr);
  EXPECT_TRUE(restored.disposals().empty());
}

TEST(DailyAccountSnapshotJson, StoredFormKeysAndValues) {
  // The base book cost of 18 differs from the other two costs, so values written under the wrong
  // key would show.
  const DailyAccountSnapshot s = DailyAccountSnapshot::make(
      day(2024, 3, 1), {{"USD", D("12.50")}}, {{"card", D("3")}},
      {PositionSnapshot{"A", "USD", D("2"), D("20"), D("20"), D("18"), false}}, AccountTotals{D("100")});
  EXPECT_EQ(s.toJson().dump(),
            R"({"date":"2024-03-01T00:00:00.000","cash":{"USD":"12.5"},"liabilities":{"card":"3"},)"
            R"("positions":{"A":{"assetId":"A","currency":"USD","quantity":"2","costBasis":"20",)"
            R"("bookCostAccount":"20","bookCostBase":"18","bookCostKnown":false}},)"
            R"("netContribution":"100","netContributionBase":"0","realized":"0","realizedBase":"0",)"
            R"("income":"0","incomeBase":"0","fees":"0","taxes":"0"})");
  // Another date needs no new contents: the snapshot with the next day's date shares its body with
  // this one.
  EXPECT_TRUE(s.withDate(day(2024, 3, 2)).sharesBodyWith(s));
}

}  // namespace
}  // namespace cindral::kernel
