// Hand-computed ledgers: what each account holds lot by lot and what was
// realised, under every cost-basis method.

#include <gtest/gtest.h>

#include "projection_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;
using M = CostBasisMethod;

// Deposit 400; buy 10 @ 10, 10 @ 14, 10 @ 12 (lots A, B, C); sell 15 @ 16.
LedgerBuilder threeBuys(M method, const char* sellAmount = "240", const char* sellFee = nullptr) {
  // A is the oldest and cheapest lot, B the dearest and C the newest, so FIFO takes A then B, LIFO
  // C then B, and HIFO B then C. The three purchases cost 360, which leaves 40 in cash before the
  // sale.
  LedgerBuilder b(day(2024, 12, 31));
  b.account("acc", "USD", method);
  b.asset("X");
  b.add("dep", "acc", "deposit", day(2024, 1, 2), std::nullopt, {.amount = "400"});
  b.add("buyA", "acc", "buy", day(2024, 1, 2), "X", {.quantity = "10", .price = "10", .amount = "100"});
  b.add("buyB", "acc", "buy", day(2024, 2, 1), "X", {.quantity = "10", .price = "14", .amount = "140"});
  b.add("buyC", "acc", "buy", day(2024, 3, 1), "X", {.quantity = "10", .price = "12", .amount = "120"});
  // The amount is what reaches cash, so a caller that passes a fee must pass the amount net of it.
  // Keep this sale last: the split test removes it with pop_back.
  b.add("sell", "acc", "sell", day(2024, 4, 1), "X", {.quantity = "15", .price = "16", .amount = sellAmount, .fee = sellFee});
  return b;
}

// Expected figures as exact text. lotsLeft lists the remaining lots as quantity/cost in the order
// the position holds them.
struct MethodRow {
  M method;
  const char* cost;
  const char* realized;
  const char* lotsLeft;
};

// Fifteen units always use up one whole lot and half of another. FIFO costs 100 + 140/2 = 170,
// LIFO 120 + 140/2 = 190 and HIFO 140 + 120/2 = 200. WAC pools 30 units for 360, or 12 each, so 15
// cost 180 and a single merged lot of 15/180 remains.
TEST(HandLedgers, ThreeBuysAndASaleUnderEveryMethod) {
  const MethodRow rows[] = {
      {M::fifo, "170", "70", "5/70 10/120"},
      {M::lifo, "190", "50", "10/100 5/70"},
      {M::hifo, "200", "40", "10/100 5/60"},
      {M::wac, "180", "60", "15/180"},
  };
  for (const MethodRow& row : rows) {
    SCOPED_TRACE(std::string(enumName(row.method)));
    const auto run = runProjection(threeBuys(row.method).in);
    const AccountState& s = run->state("acc");
    EXPECT_EQ(cashText(s), "280");
    // Must stop the test on failure, because the next line indexes the list.
    ASSERT_EQ(s.disposals().size(), 1u);
    const LotDisposal& d = s.disposals()[0];
    EXPECT_EQ(d.id, "sell:event:disposal");
    EXPECT_EQ(d.quantity.toString(), "15");
    EXPECT_EQ(d.costBasis.toString(), row.cost);
    EXPECT_EQ(d.proceeds.toString(), "240");
    EXPECT_EQ(d.realized.toString(), row.realized);
    EXPECT_EQ(s.realized().toString(), row.realized);
    EXPECT_EQ(s.realizedBase().toString(), row.realized);
    EXPECT_EQ(s.findPosition("X")->realized.toString(), row.realized);
    EXPECT_EQ(lotsText(s.findPosition("X")), row.lotsLeft);
    EXPECT_TRUE(run->bundle.issues.empty());
    // The run-wide list carries the same record as the account's own list.
    EXPECT_EQ(run->bundle.disposals, std::vector<LotDisposal>{d});
  }
}

// The fee comes off the proceeds and leaves the cost alone: 15 @ 16 is 240, less 2 is 238, so FIFO
// gains 238 - 170 = 68. lotsLeft stays empty in these rows because the loop does not read it.
TEST(HandLedgers, ASellFeeLowersEachGainByExactlyTheFee) {
  const MethodRow rows[] = {{M::fifo, "170", "68", ""}, {M::lifo, "190", "48", ""}, {M::hifo, "200", "38", ""},
                            {M::wac, "180", "58", ""}};
  for (const MethodRow& row : rows) {
    SCOPED_TRACE(std::string(enumName(row.method)));
    const auto run = runProjection(threeBuys(row.method, "238", "2").in);
    const AccountState& s = run->state("acc");
    EXPECT_EQ(cashText(s), "278");
    EXPECT_EQ(s.disposals()[0].costBasis.toString(), row.cost);
    EXPECT_EQ(s.disposals()[0].proceeds.toString(), "238");
    EXPECT_EQ(s.realized().toString(), row.realized);
  }
}

// The split doubles A, B and C to 20 units at unchanged cost, while D, bought that day, stays at
// 10/60. FIFO then costs 100 + 140/2 = 170 and LIFO 60 + 120 = 180. HIFO takes B at 7 a unit, then
// 10 units at 6, for 200. The WAC pool is 60 units for 360, so 30 cost 180.
TEST(HandLedgers, ASplitAndABuyOnTheSplitDay) {
  // 2:1 on 03-15 and lot D (10 @ 6) that day, then 30 sold @ 8.
  const MethodRow rows[] = {
      {M::fifo, "170", "70", "10/70 20/120 10/60"},
      {M::lifo, "180", "60", "20/100 20/140"},
      {M::hifo, "200", "40", "20/100 10/60 10/60"},
      {M::wac, "180", "60", "10/60 30/180"},  // D stays outside the pool
  };
  for (const MethodRow& row : rows) {
    SCOPED_TRACE(std::string(enumName(row.method)));
    LedgerBuilder b = threeBuys(row.method);
    // Drops the 15-unit sale, so that the split and lot D come before the only sale.
    b.in.activities.pop_back();
    KernelActivity& split = b.add("split", "acc", "split", day(2024, 3, 15), "X");
    split.splitRatio = D("2");
    b.add("buyD", "acc", "buy", day(2024, 3, 15), "X", {.quantity = "10", .price = "6", .amount = "60"});
    b.add("sell", "acc", "sell", day(2024, 4, 1), "X", {.quantity = "30", .price = "8", .amount = "240"});
    const auto run = runProjection(b.in);
    const AccountState& s = run->state("acc");
    EXPECT_EQ(cashText(s), "220");
    ASSERT_EQ(s.disposals().size(), 1u);
    EXPECT_EQ(s.disposals()[0].quantity.toString(), "30");
    EXPECT_EQ(s.disposals()[0].costBasis.toString(), row.cost);
    EXPECT_EQ(s.realized().toString(), row.realized);
    EXPECT_EQ(lotsText(s.findPosition("X")), row.lotsLeft);
  }
}

// The opening sale brings in 199 after its fee, or 19.9 a unit, and each cover is measured against
// that. Only buys marked POSITION_CLOSE that fit within the open short may reduce it.
TEST(HandLedgers, ShortSaleCoveredInTwoBuys) {
  LedgerBuilder b;
  b.account("acc");
  b.asset("S");
  b.add("open", "acc", "sell", day(2024, 1, 10), "S", {.quantity = "10", .price = "20", .amount = "199", .fee = "1"})
      .subtype = "POSITION_OPEN";
  b.add("unmarked", "acc", "buy", day(2024, 1, 11), "S", {.quantity = "2", .price = "15", .amount = "30"});
  b.add("cover1", "acc", "buy", day(2024, 1, 12), "S", {.quantity = "4", .price = "15", .amount = "61"})
      .subtype = "POSITION_CLOSE";
  // Six units are still short here, so a cover of 8 is refused whole rather than cut down to 6,
  // which leaves all 6 for cover2.
  b.add("toomuch", "acc", "buy", day(2024, 1, 13), "S", {.quantity = "8", .price = "18", .amount = "144"}).subtype =
      "POSITION_CLOSE";
  b.add("cover2", "acc", "buy", day(2024, 1, 14), "S", {.quantity = "6", .price = "18", .amount = "108"}).subtype =
      "POSITION_CLOSE";
  const auto run = runProjection(b.in);
  const AccountState& s = run->state("acc");

  ASSERT_EQ(s.disposals().size(), 2u);
  EXPECT_EQ(s.disposals()[0].id, "cover1:event:cover");
  EXPECT_EQ(s.disposals()[0].quantity.toString(), "4");
  // On a cover, costBasis is the share of the opening proceeds, 4 x 19.9 = 79.6, and proceeds is
  // what the buy paid. The gain is therefore costBasis less proceeds, 79.6 - 61 = 18.6.
  EXPECT_EQ(s.disposals()[0].costBasis.toString(), "79.6");
  EXPECT_EQ(s.disposals()[0].proceeds.toString(), "61");
  EXPECT_EQ(s.disposals()[0].realized.toString(), "18.6");
  EXPECT_EQ(s.disposals()[1].costBasis.toString(), "119.4");
  EXPECT_EQ(s.disposals()[1].realized.toString(), "11.4");
  EXPECT_EQ(s.realized().toString(), "30");
  EXPECT_EQ(lotsText(s.findPosition("S")), "");
  // The refused buys moved no cash. With the short closed, cash equals the realised total.
  EXPECT_EQ(cashText(s), "30");  // 199 - 61 - 108

  ASSERT_EQ(s.issues().size(), 2u);
  EXPECT_EQ(s.issues()[0].message, "活动 unmarked 会减少空头，但未标记 POSITION_CLOSE");
  EXPECT_EQ(s.issues()[1].message, "活动 toomuch 平空 8，但空头只有 6");
  EXPECT_EQ(s.issues()[1].kind, ActivityIssueKind::rejected);
  // Opening a marked short is reported as information only and adds no issue to the account.
  const auto opened = run->diagnostics(DiagnosticCode::oversold);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]->message, "活动 open 开空 10 股");
  EXPECT_EQ(opened[0]->severity, DiagnosticSeverity::info);
  EXPECT_EQ(run->diagnostics(DiagnosticCode::rejected).size(), 2u);
}

TEST(HandLedgers, TransferKeepsLotDatesAcrossMethods) {
  LedgerBuilder b;
  b.account("F", "USD", M::fifo);
  b.account("L", "USD", M::lifo);
  b.asset("X");
  b.add("b1", "F", "buy", day(2024, 1, 10), "X", {.quantity = "5", .price = "100", .amount = "500"});
  b.add("b2", "F", "buy", day(2024, 2, 10), "X", {.quantity = "5", .price = "120", .amount = "600"});
  // The shared group id links the two legs. The sender's FIFO picks what leaves: all 5 units of b1
  // and 1 of b2, at a cost of 500 + 120.
  b.add("out", "F", "transfer_out", day(2024, 3, 1), "X", {.quantity = "6"}).sourceGroupId = "g1";
  b.add("in", "L", "transfer_in", day(2024, 3, 1), "X", {.quantity = "6"}).sourceGroupId = "g1";
  b.add("sale", "L", "sell", day(2024, 4, 1), "X", {.quantity = "1", .price = "130", .amount = "130"});
  const auto run = runProjection(b.in);

  EXPECT_EQ(lotsText(run->state("F").findPosition("X"), true), "4/480@2024-02-10");
  const PositionState* received = run->state("L").findPosition("X");
  EXPECT_EQ(lotsText(received, true), "5/500@2024-01-10");
  // Moving lots between accounts realises nothing; the gain waits for the sale in L.
  EXPECT_TRUE(run->state("F").disposals().empty());
  ASSERT_EQ(run->bundle.disposals.size(), 1u);
  // The LIFO sale takes the part acquired last.
  EXPECT_EQ(run->bundle.disposals[0].costBasis.toString(), "120");
  // 130 - 120. Taking the January part instead would have cost 100 and gained 30.
  EXPECT_EQ(run->bundle.disposals[0].realized.toString(), "10");
  ASSERT_EQ(received->lots.size(), 1u);
  EXPECT_TRUE(received->lots[0].transferred);

  // Before the sale, both parts sit in the receiving account.
  b.in.activities.pop_back();
  // A second run without the sale shows that the 6 units arrive as two lots, each with its own
  // date and cost, which the LIFO choice depends on.
  const auto beforeSale = runProjection(b.in);
  EXPECT_EQ(lotsText(beforeSale->state("L").findPosition("X"), true), "5/500@2024-01-10 1/120@2024-02-10");
  // A transfer between two accounts of the ledger is not counted as money contributed to the
  // receiver.
  EXPECT_TRUE(run->state("L").netContribution().isZero());
}

}  // namespace
}  // namespace cindral::kernel
