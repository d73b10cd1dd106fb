// The event handlers, each through the whole pipeline from activities.

#include <gtest/gtest.h>

#include "projection_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;

const KernelDate kJan2 = day(2024, 1, 2);
const KernelDate kMar1 = day(2024, 3, 1);

// ------------------------------------------------------------ cash, income

TEST(CashAndIncome, BookingCurrencyFollowsTheActivityRate) {
  // A purchase of 100 EUR in a USD account. With a rate of 1.1 on the activity, 110 USD leave the
  // account and no EUR bucket appears. Without one, the 100 stay in EUR and USD is left untouched.
  for (bool withRate : {true, false}) {
    LedgerBuilder b;
    b.account("acc", "USD");
    b.asset("E", "equity", "EUR");
    KernelActivity& buy = b.add("buy", "acc", "buy", kJan2, "E", {.quantity = "1", .price = "100", .amount = "100"});
    buy.currency = "EUR";
    if (withRate) buy.fxRate = D("1.1");
    const auto run = runProjection(b.in);
    EXPECT_EQ(cashText(run->state("acc"), "USD"), withRate ? "-110" : "-");
    EXPECT_EQ(cashText(run->state("acc"), "EUR"), withRate ? "-" : "-100");
  }
}

TEST(CashAndIncome, ContributionWithoutARateCountsZero) {
  LedgerBuilder b;
  b.account("acc", "EUR");
  // The cash is booked in full in USD, but the contribution is kept in the account's EUR and no
  // rate leads there, so it counts 0. The base figure is derived from that 0 and not from the
  // deposit, although the deposit already is in the base currency.
  b.add("dep", "acc", "deposit", kJan2, std::nullopt, {.amount = "1000"}).currency = "USD";
  const auto run = runProjection(b.in);
  const AccountState& s = run->state("acc");
  EXPECT_EQ(cashText(s, "USD"), "1000");
  EXPECT_TRUE(s.netContribution().isZero());
  EXPECT_TRUE(s.netContributionBase().isZero());
  const auto missing = run->diagnostics(DiagnosticCode::missingFx);
  ASSERT_EQ(missing.size(), 1u);  // converting the 0 on to base needs no rate
  EXPECT_EQ(missing[0]->message, "活动 dep 缺少 USD→EUR 在 2024-01-02 的汇率，按 0 处理");
  EXPECT_EQ(missing[0]->date, kJan2);
  EXPECT_EQ(missing[0]->accountId, std::optional<std::string>("acc"));
}

TEST(CashAndIncome, IncomeFeesAndTaxesGoToTheAccountAndANamedPosition) {
  LedgerBuilder b;
  b.account("acc");
  b.asset("X");
  b.asset("Y");
  // The buy's charges and the reinvested dividend name X; a cash dividend's
  // action names no asset, so it counts for the account only.
  b.add("buy", "acc", "buy", kJan2, "X", {.quantity = "1", .price = "10", .amount = "13", .fee = "1", .tax = "2"});
  // The amount is what arrived after charges. Income counts the gross 10, which is 7 + 1 + 2,
  // while cash rises by 7.
  b.add("div", "acc", "dividend", kMar1, "X", {.amount = "7", .fee = "1", .tax = "2"});
  b.add("drip", "acc", "dividend", kMar1, "X", {.quantity = "1", .amount = "5"}).subtype = "DRIP";
  b.add("dripY", "acc", "dividend", kMar1, "Y", {.quantity = "1", .amount = "4"}).subtype = "DRIP";
  const auto run = runProjection(b.in);
  const AccountState& s = run->state("acc");
  EXPECT_EQ(s.income().toString(), "19");  // 10 + 5 + 4
  EXPECT_EQ(s.incomeBase().toString(), "19");
  EXPECT_EQ(s.fees().toString(), "2");
  EXPECT_EQ(s.taxes().toString(), "4");
  const PositionState& x = *s.findPosition("X");
  // X shows the reinvested 5 but not the cash dividend's 10, and its fee and tax are those of the
  // buy alone. The account totals of 2 and 4 hold the dividend's charges as well.
  EXPECT_EQ(x.income.toString(), "5");
  EXPECT_EQ(x.fees.toString(), "1");
  EXPECT_EQ(x.taxes.toString(), "2");
  EXPECT_EQ(s.findPosition("Y")->income.toString(), "4");
  EXPECT_EQ(cashText(s), "-6");  // -13 + 7
}

TEST(CashAndIncome, IncomeInKindOpensLots) {
  LedgerBuilder b;
  b.account("acc");
  b.asset("X");
  // A quantity of 0 is replaced by amount over price: 100 / 20 gives 5 units, which cost the 100
  // of income.
  b.add("drip", "acc", "dividend", kJan2, "X", {.quantity = "0", .price = "20", .amount = "100"}).subtype = "DRIP";
  // With neither amount nor price there is nothing to work a quantity out from, so no lot is
  // opened.
  b.add("empty", "acc", "dividend", kJan2, "X", {.quantity = "0"}).subtype = "DRIP";
  b.add("stake", "acc", "interest", kJan2, "ghost", {.quantity = "1", .amount = "3"}).subtype = "STAKING_REWARD";
  const auto run = runProjection(b.in);
  const AccountState& s = run->state("acc");
  const PositionState& x = *s.findPosition("X");
  ASSERT_EQ(x.lots.size(), 1u);
  // The lot id is built from the event's id and an index, so projecting the same ledger again
  // gives the same ids.
  EXPECT_EQ(x.lots[0].id.view(), "drip:event:0");
  EXPECT_EQ(lotsText(&x), "5/100");
  EXPECT_EQ(s.income().toString(), "100");
  EXPECT_EQ(cashText(s), "-");  // income in kind books no cash
  // Both problems reach the bundle's list, but only the unknown asset is also kept in the
  // account's state.
  ASSERT_EQ(run->bundle.issues.size(), 2u);
  EXPECT_EQ(run->bundle.issues[0].message, "活动 empty 的实物收入数量必须为正");
  EXPECT_EQ(run->bundle.issues[1].message, "活动 stake 引用了未知资产 ghost");
  ASSERT_EQ(s.issues().size(), 1u);  // only the refusal
  EXPECT_EQ(s.issues()[0].activityId, "stake");
}

TEST(CashAndIncome, NotionalDistributionsRaiseLotCostsByQuantity) {
  LedgerBuilder b;
  b.account("acc");
  b.asset("X");
  b.asset("Y");
  b.add("b1", "acc", "buy", kJan2, "X", {.quantity = "1", .price = "10", .amount = "10"});
  b.add("b2", "acc", "buy", kJan2, "X", {.quantity = "3", .price = "10", .amount = "30"});
  // The 30 is shared over 4 units at 7.5 each: the lot of 1 goes from 10 to 17.5, and the lot of 3
  // from 30 to 52.5.
  b.add("nd", "acc", "adjustment", kMar1, "X", {.amount = "30"}).subtype = "NOTIONAL_DISTRIBUTION";
  // Y is never bought, so no lot can take the cost. The 10 still counts as income, next to X's 30,
  // and an issue reports the missing position.
  b.add("thirds", "acc", "adjustment", kMar1, "Y", {.amount = "10"}).subtype = "NOTIONAL_DISTRIBUTION";
  const auto run = runProjection(b.in);
  EXPECT_EQ(lotsText(run->state("acc").findPosition("X")), "1/17.5 3/52.5");
  EXPECT_EQ(run->state("acc").income().toString(), "40");  // counted also without a position
  ASSERT_EQ(run->bundle.issues.size(), 1u);
  EXPECT_EQ(run->bundle.issues[0].message, "活动 thirds 的名义分配没有可归属的持仓");

  // Shares that do not divide evenly still add up to the distribution.
  LedgerBuilder c;
  c.account("acc");
  c.asset("X");
  for (int i = 0; i < 3; ++i) {
    // The lots cost nothing, so what they cost afterwards is exactly their share of the
    // distribution.
    c.add("b" + std::to_string(i), "acc", "buy", kJan2, "X", {.quantity = "1", .price = "0", .amount = "0"});
  }
  c.add("nd", "acc", "adjustment", kMar1, "X", {.amount = "10"}).subtype = "NOTIONAL_DISTRIBUTION";
  const auto thirds = runProjection(c.in);
  // A third of 10 is rounded to twelve decimals for the first two lots, and the last lot takes
  // what remains, so the three add up to 10.
  EXPECT_EQ(lotsText(thirds->state("acc").findPosition("X")), "1/3.333333333333 1/3.333333333333 1/3.333333333334");
}

// ---------------------------------------------------- capital and expiry

TEST(ReturnOfCapital, LowersCostsInProportionAndRealisesTheExcess) {
  struct Row {
    const char* name;
    CostBasisMethod method;
    const char* q1;
    const char* c1;
    const char* q2;
    const char* c2;
    const char* returned;
    const char* lotsAfter;
    const char* realized;
  };
  // Shares go by quantity, not by cost. In "passes on" each lot is due 25, but the first can give
  // up only 10, so 40 falls on the second and leaves 60. In "excess" the lots cost 30 together, so
  // 20 of the 50 returned has no cost left to lower and is realised. In "pooled first" WAC merges
  // the lots into 2 units costing 40 before the 10 is taken off.
  const Row rows[] = {
      {"spread", CostBasisMethod::fifo, "1", "40", "3", "120", "30", "1/32.5 3/97.5", "0"},
      {"passes on", CostBasisMethod::fifo, "1", "10", "1", "100", "50", "1/0 1/60", "0"},
      {"excess", CostBasisMethod::fifo, "1", "10", "1", "20", "50", "1/0 1/0", "20"},
      {"pooled first", CostBasisMethod::wac, "1", "10", "1", "30", "10", "2/30", "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LedgerBuilder b;
    b.account("acc", "USD", row.method);
    b.asset("X");
    b.add("b1", "acc", "buy", kJan2, "X", {.quantity = row.q1, .price = "1", .amount = row.c1});
    b.add("b2", "acc", "buy", day(2024, 1, 3), "X", {.quantity = row.q2, .price = "1", .amount = row.c2});
    b.add("roc", "acc", "dividend", kMar1, "X", {.amount = row.returned}).subtype = "RETURN_OF_CAPITAL";
    const auto run = runProjection(b.in);
    const AccountState& s = run->state("acc");
    EXPECT_EQ(lotsText(s.findPosition("X")), row.lotsAfter);
    EXPECT_EQ(s.realized().toString(), row.realized);
    EXPECT_EQ(s.findPosition("X")->realized.toString(), row.realized);
    // The diagnostic appears only when an excess is realised. The text is wrapped in a string
    // because comparing two bare character pointers would compare addresses.
    EXPECT_EQ(run->diagnostics(DiagnosticCode::unsupportedSubtype).size(), std::string(row.realized) == "0" ? 0u : 1u);
  }
}

TEST(ReturnOfCapital, SharesAndFractionsAreRoundedNotTruncated) {
  // Two thirds of the return go to the first lot: 0.666666666667 of 30 is
  // 20.00000000001, and what is left goes to the second lot.
  LedgerBuilder b;
  b.account("acc");
  b.asset("X");
  b.add("b1", "acc", "buy", kJan2, "X", {.quantity = "2", .price = "50", .amount = "100"});
  b.add("b2", "acc", "buy", day(2024, 1, 3), "X", {.quantity = "1", .price = "50", .amount = "50"});
  b.add("roc", "acc", "dividend", kMar1, "X", {.amount = "30"}).subtype = "RETURN_OF_CAPITAL";
  const auto run = runProjection(b.in);
  const PositionState& x = *run->state("acc").findPosition("X");
  ASSERT_EQ(x.lots.size(), 2u);
  // 100 less 20.00000000001. The second lot gives up the remaining 9.99999999999 of its 50, so the
  // two reductions add up to exactly 30.
  EXPECT_EQ(x.lots[0].costBasis, D("79.99999999999"));
  EXPECT_EQ(x.lots[1].costBasis, D("40.00000000001"));
  // Both fractions round to 0.2.
  EXPECT_EQ(x.lots[0].bookCostAccount, D("80"));
  // The book cost falls by the fraction of cost returned. Here that is 9.99999999999 / 50 =
  // 0.1999999999998, which rounds to 0.2 at twelve decimals and gives 50 × 0.8 = 40. Cut off
  // instead, it would be 0.199999999999 and leave 40.00000000005.
  EXPECT_EQ(x.lots[1].bookCostAccount, D("40"));
  EXPECT_EQ(run->state("acc").realized(), D("0"));
}

TEST(OptionExpiry, ClosesLongAndShortLotsAtTheirSettlement) {
  struct Row {
    const char* name;
    bool isShort;
    const char* openQuantity;
    const char* openAmount;
    const char* expiryQuantity;
    const char* price;
    const char* realized;
    const char* cash;
  };
  // The price is per unit and is multiplied by 100. "long settled" receives 1.5 × 100 = 150 for a
  // contract that cost 200, so it loses 50. "short settled" pays 0.5 × 100 = 50 out of the 200 it
  // took in and keeps 150. Cash matches the realised result in each row, because the position is
  // opened and closed completely.
  const Row rows[] = {
      {"long worthless", false, "2", "1000", "0", "0", "-1000", "-1000"},
      {"long settled", false, "1", "200", "1", "1.5", "-50", "-50"},
      {"short worthless", true, "1", "200", "0", "0", "200", "200"},
      {"short settled", true, "1", "200", "0", "0.5", "150", "150"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LedgerBuilder b;
    b.account("acc");
    b.asset("O", "option").contractMultiplier = D("100");
    b.add("open", "acc", row.isShort ? "sell" : "buy", kJan2, "O",
          {.quantity = row.openQuantity, .price = "1", .amount = row.openAmount});
    // An expiry quantity of 0 closes everything held: the first row's 2 contracts go without being
    // counted in the activity.
    b.add("exp", "acc", "adjustment", kMar1, "O", {.quantity = row.expiryQuantity, .price = row.price}).subtype =
        "OPTION_EXPIRY";
    const auto run = runProjection(b.in);
    const AccountState& s = run->state("acc");
    EXPECT_EQ(lotsText(s.findPosition("O")), "");
    EXPECT_EQ(s.realized().toString(), row.realized);
    EXPECT_EQ(cashText(s), row.cash);
    ASSERT_EQ(s.disposals().size(), 1u);
    // The disposal id ends the same way whether the expired lots were long or short.
    EXPECT_EQ(s.disposals()[0].id, "exp:event:disposal");
    EXPECT_EQ(s.disposals()[0].realized.toString(), row.realized);
    EXPECT_TRUE(run->bundle.issues.empty());
  }

  LedgerBuilder b;
  b.account("acc");
  b.asset("O", "option");
  b.add("open", "acc", "buy", kJan2, "O", {.quantity = "3", .price = "1", .amount = "3"});
  // An expiry of 5 against 3 held is refused as a whole. It does not close the 3, so the lot stays
  // at 3/3.
  b.add("five", "acc", "adjustment", kMar1, "O", {.quantity = "5"}).subtype = "OPTION_EXPIRY";
  // No position in P exists, so there is nothing to close, which is reported with a message of its
  // own.
  b.add("none", "acc", "adjustment", kMar1, "P", {.quantity = "1"}).subtype = "OPTION_EXPIRY";
  const auto run = runProjection(b.in);
  ASSERT_EQ(run->bundle.issues.size(), 2u);
  EXPECT_EQ(run->bundle.issues[0].message, "活动 five 的期权到期无法释放足够 lot");
  EXPECT_EQ(run->bundle.issues[1].message, "活动 none 的期权到期没有可处置持仓");
  EXPECT_EQ(lotsText(run->state("acc").findPosition("O")), "3/3");
  // These two problems are listed in the bundle without being recorded in the account's state.
  EXPECT_TRUE(run->state("acc").issues().empty());
}

// ------------------------------------------------------------------ trades

TEST(Trades, BuyLotsCostWhatWasPaid) {
  LedgerBuilder b;
  b.account("acc");
  b.asset("X");
  b.asset("Y");
  // Without an amount the cost is worked out as 10 × 5 + 1 + 0.5 = 51.5, and an issue notes that
  // the amount was missing.
  b.add("nocash", "acc", "buy", kJan2, "X", {.quantity = "10", .price = "5", .fee = "1", .tax = "0.5"});
  // A stated amount wins over the parts: 3 × 33.33 + 1 would be 100.99, but the lot costs the 101
  // paid.
  b.add("thirds", "acc", "buy", kJan2, "Y", {.quantity = "3", .price = "33.33", .amount = "101", .fee = "1"});
  const auto run = runProjection(b.in);
  EXPECT_EQ(lotsText(run->state("acc").findPosition("X")), "10/51.5");
  EXPECT_EQ(lotsText(run->state("acc").findPosition("Y")), "3/101");
  ASSERT_EQ(run->bundle.issues.size(), 1u);
  EXPECT_EQ(run->bundle.issues[0].kind, ActivityIssueKind::missingAmount);
}

TEST(Trades, SellsRealiseAndShortWhereAllowed) {
  LedgerBuilder b;
  b.account("acc");
  b.asset("X");
  b.asset("C", "crypto");
  b.asset("O", "option");
  // The three purchases are equal except for the kind of asset, so the different outcomes of the
  // sells come from the kind.
  b.add("bx", "acc", "buy", kJan2, "X", {.quantity = "10", .price = "10", .amount = "100"});
  b.add("bc", "acc", "buy", kJan2, "C", {.quantity = "10", .price = "10", .amount = "100"});
  b.add("bo", "acc", "buy", kJan2, "O", {.quantity = "10", .price = "10", .amount = "100"});
  b.add("sx", "acc", "sell", kMar1, "X", {.quantity = "4", .price = "15", .amount = "60"});
  // Selling 12 of 10 is refused outright for crypto: not even the 10 held are sold, and no cash is
  // booked.
  b.add("sc", "acc", "sell", kMar1, "C", {.quantity = "12", .price = "10", .amount = "120"});
  // The proceeds are split by quantity: 10 of the 12 sold close the long lot for 100, and the
  // other 2 open a short for 20.
  b.add("so", "acc", "sell", kMar1, "O", {.quantity = "12", .price = "10", .amount = "120"});
  // A sell without a quantity closes no lot, yet its 5 is booked as cash.
  b.add("noqty", "acc", "sell", kMar1, "X", {.amount = "5"});
  b.add("close", "acc", "sell", kMar1, "Y", {.quantity = "1", .amount = "1"}).subtype = "POSITION_CLOSE";
  // By now 6 of X are left after the sale of 4, and a sell marked as opening a short is refused
  // while a long position exists.
  b.add("openlong", "acc", "sell", kMar1, "X", {.quantity = "1", .amount = "1"}).subtype = "POSITION_OPEN";
  // An asset may be declared after the activities that name it, since the inputs are read only
  // when the ledger is run.
  b.asset("Y");
  const auto run = runProjection(b.in);
  const AccountState& s = run->state("acc");
  ASSERT_EQ(s.disposals().size(), 2u);
  EXPECT_EQ(s.disposals()[0].id, "sx:event:disposal");
  EXPECT_EQ(s.disposals()[0].quantity.toString(), "4");
  EXPECT_EQ(s.disposals()[0].costBasis.toString(), "40");
  EXPECT_EQ(s.disposals()[0].realized.toString(), "20");
  // The option closes 10 and opens a short of 2 with the rest of the proceeds.
  EXPECT_EQ(s.disposals()[1].proceeds.toString(), "100");
  EXPECT_EQ(lotsText(s.findPosition("O")), "-2/-20");
  EXPECT_EQ(s.findPosition("O")->lots[0].id.view(), "so:event:short");
  EXPECT_EQ(lotsText(s.findPosition("C")), "10/100");
  EXPECT_EQ(lotsText(s.findPosition("X")), "6/60");
  EXPECT_EQ(cashText(s), "-115");  // -300 + 60 + 120 + 5 (noqty): the refused sells book nothing
  std::vector<std::string> refused;
  for (const ActivityIssue& i : s.issues()) refused.push_back(i.message);
  // The refusals come in the order the activities were added, as they all fall on one day.
  EXPECT_EQ(refused, (std::vector<std::string>{"活动 sc 的资产类型不允许做空", "活动 close 标记为平仓，但没有多头持仓",
                                               "活动 openlong 标记为开空，但已有 6 多头"}));
  for (const ActivityIssue& i : s.issues()) EXPECT_EQ(i.kind, ActivityIssueKind::oversold);
  const auto oversold = run->diagnostics(DiagnosticCode::oversold);
  // The first entry is the refused crypto sale, an error. The second is the option's short, which
  // is allowed and so only informs.
  ASSERT_EQ(oversold.size(), 4u);  // three refusals and the short
  EXPECT_EQ(oversold[0]->severity, DiagnosticSeverity::error);
  EXPECT_EQ(oversold[1]->message, "活动 so 开空 2 股");
  EXPECT_EQ(oversold[1]->severity, DiagnosticSeverity::info);
  EXPECT_EQ(oversold[1]->assetId, std::optional<std::string>("O"));
  EXPECT_EQ(oversold[1]->date, kMar1);
}

TEST(Trades, CoversRealiseAgainstTheShortsProceeds) {
  LedgerBuilder b;
  b.account("acc");
  b.asset("O", "option");
  b.add("short", "acc", "sell", kJan2, "O", {.quantity = "10", .price = "10", .amount = "100"});
  // Covering 4 of the 10 releases 4/10 of the opening proceeds, 40, and costs 30, which leaves a
  // gain of 10.
  b.add("part", "acc", "buy", kMar1, "O", {.quantity = "4", .price = "7.5", .amount = "30"});
  const auto run = runProjection(b.in);
  EXPECT_EQ(run->state("acc").disposals()[0].id, "part:event:cover");
  // For a cover, the cost basis holds what the short brought in when it was opened, not what the
  // buy paid.
  EXPECT_EQ(run->state("acc").disposals()[0].costBasis.toString(), "40");
  EXPECT_EQ(run->state("acc").realized().toString(), "10");
  EXPECT_EQ(lotsText(run->state("acc").findPosition("O")), "-6/-60");

  // A buy beyond the short covers it and opens a long lot with the rest.
  b.in.activities.pop_back();
  // Of the 150 paid for 15, 10 units and 100 go to the cover, which ends at a gain of 0. The other
  // 5 units and 50 become the long lot.
  b.add("beyond", "acc", "buy", kMar1, "O", {.quantity = "15", .price = "10", .amount = "150"});
  const auto more = runProjection(b.in);
  const AccountState& s = more->state("acc");
  EXPECT_EQ(s.disposals()[0].quantity.toString(), "10");
  EXPECT_EQ(s.disposals()[0].proceeds.toString(), "100");
  EXPECT_EQ(s.realized().toString(), "0");
  EXPECT_EQ(lotsText(s.findPosition("O")), "5/50");

  // Under WAC a cover takes from every short lot in proportion.
  LedgerBuilder w;
  w.account("acc", "USD", CostBasisMethod::wac);
  w.asset("O", "option");
  w.add("s1", "acc", "sell", kJan2, "O", {.quantity = "2", .price = "10", .amount = "20"});
  w.add("s2", "acc", "sell", day(2024, 1, 3), "O", {.quantity = "6", .price = "5", .amount = "30"});
  // The 4 covered are half of the 8 short, so each lot gives up half: 1 unit with 10 and 3 units
  // with 15, together 25. Taking the oldest first would give 20 + 10 = 30. The short lots stay
  // separate and are not merged.
  w.add("cover", "acc", "buy", kMar1, "O", {.quantity = "4", .price = "5", .amount = "20"});
  const auto wac = runProjection(w.in);
  EXPECT_EQ(wac->state("acc").disposals()[0].costBasis.toString(), "25");
  EXPECT_EQ(lotsText(wac->state("acc").findPosition("O")), "-1/-10 -3/-15");
}

// --------------------------------------------------------------- transfers

LedgerBuilder twoAccounts(CostBasisMethod method = CostBasisMethod::fifo) {
  LedgerBuilder b;
  // The method is set for the sending account only. L stays on FIFO, so a single merged lot
  // arriving there is the work of F's method.
  b.account("F", "USD", method);
  b.account("L");
  b.asset("X");
  return b;
}

// The shared group id pairs the two legs. The out leg is added first, so on the common day its
// lots are released before the in leg needs them. The in leg takes the out leg's quantity unless
// the caller gives another.
void transfer(LedgerBuilder& b, const char* quantity, KernelDate d, Trade in = {}) {
  b.add("out", "F", "transfer_out", d, "X", {.quantity = quantity}).sourceGroupId = "g";
  in.quantity = in.quantity ? in.quantity : quantity;
  b.add("in", "L", "transfer_in", d, "X", in).sourceGroupId = "g";
}

TEST(Transfers, InLegRebuildsLotsWithDatesCostsAndCharges) {
  LedgerBuilder b = twoAccounts();
  b.add("buy", "F", "buy", kMar1, "X", {.quantity = "10", .price = "100", .amount = "1000"});
  transfer(b, "10", day(2024, 6, 1), {.fee = "5"});
  const auto run = runProjection(b.in);
  const PositionState& got = *run->state("L").findPosition("X");
  // The lot keeps its purchase date of 1 March, not the transfer's date in June, and its cost
  // rises from 1000 to 1005 by the fee. L pays that fee in cash, and moving the shares realises
  // nothing.
  EXPECT_EQ(lotsText(&got, true), "10/1005@2024-03-01");
  EXPECT_TRUE(got.lots[0].transferred);
  EXPECT_EQ(got.lots[0].id.view(), "in:event:0");
  EXPECT_EQ(lotsText(run->state("F").findPosition("X")), "");
  EXPECT_TRUE(run->bundle.disposals.empty());
  EXPECT_EQ(cashText(run->state("L")), "-5");

  // Charges spread over the rebuilt lots by cost, adding up to the charge.
  LedgerBuilder c = twoAccounts();
  c.add("b1", "F", "buy", day(2024, 1, 10), "X", {.quantity = "5", .price = "100", .amount = "500"});
  c.add("b2", "F", "buy", day(2024, 2, 10), "X", {.quantity = "1", .price = "120", .amount = "120"});
  // The lots cost 500 and 120, so the first takes 6 × 500 / 620 = 4.838709677419 and the second
  // the remaining 1.161290322581.
  transfer(c, "6", kMar1, {.fee = "6"});
  const auto spread = runProjection(c.in);
  EXPECT_EQ(lotsText(spread->state("L").findPosition("X")), "5/504.838709677419 1/121.161290322581");

  // With all costs 0 the charge is spread evenly.
  LedgerBuilder z = twoAccounts();
  // Both lots cost 0, so there is no total cost to work out shares from.
  z.add("b1", "F", "buy", day(2024, 1, 10), "X", {.quantity = "1", .price = "0", .amount = "0"});
  z.add("b2", "F", "buy", day(2024, 2, 10), "X", {.quantity = "1", .price = "0", .amount = "0"});
  transfer(z, "2", kMar1, {.fee = "3"});
  EXPECT_EQ(lotsText(runProjection(z.in)->state("L").findPosition("X")), "1/1.5 1/1.5");
}

TEST(Transfers, WacHandsOverOneMergedPart) {
  LedgerBuilder b = twoAccounts(CostBasisMethod::wac);
  b.add("b1", "F", "buy", day(2024, 1, 2), "X", {.quantity = "3", .price = "10", .amount = "30"});
  b.add("b2", "F", "buy", day(2024, 1, 5), "X", {.quantity = "3", .price = "20", .amount = "60"});
  // The pool holds 6 units costing 90, or 15 each. Five of them leave with 75 and one stays with
  // 15. The part handed over carries the date of the oldest purchase.
  transfer(b, "5", kMar1);
  const auto run = runProjection(b.in);
  EXPECT_EQ(lotsText(run->state("L").findPosition("X"), true), "5/75@2024-01-02");
  EXPECT_EQ(lotsText(run->state("F").findPosition("X")), "1/15");
}

TEST(Transfers, ShortfallsAreBookedAtTheTransferPrice) {
  LedgerBuilder b = twoAccounts();
  b.add("buy", "F", "buy", kJan2, "X", {.quantity = "10", .price = "10", .amount = "100"});
  // The 10 held keep their own cost of 100 and their January date. The missing 2 are valued at the
  // transfer price, 2 × 20 = 40, and dated on the day of the transfer.
  transfer(b, "12", kMar1, {.price = "20"});
  const auto run = runProjection(b.in);
  const auto warned = run->diagnostics(DiagnosticCode::oversold);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0]->message, "活动 out 转出 12，但账户只持有 10；缺口由接收方按转账价入账");
  EXPECT_EQ(warned[0]->severity, DiagnosticSeverity::warning);
  // This warning carries no date, unlike the one for opening a short.
  EXPECT_FALSE(warned[0]->date);
  EXPECT_EQ(lotsText(run->state("L").findPosition("X"), true), "10/100@2024-01-02 2/40@2024-03-01");
}

TEST(Transfers, ShortPositionsMoveAsNegativeLots) {
  LedgerBuilder b;
  b.account("F");
  b.account("L");
  b.asset("O", "option");
  b.add("short", "F", "sell", kJan2, "O", {.quantity = "4", .price = "10", .amount = "40"});
  b.add("split", "F", "split", day(2024, 1, 10), "O").splitRatio = D("2");  // ignored for options
  // Both legs state a positive quantity although the position is short. The sign comes from the
  // lots released, so L receives -4 with the -40 of opening proceeds.
  b.add("out", "F", "transfer_out", kMar1, "O", {.quantity = "4"}).sourceGroupId = "g";
  b.add("in", "L", "transfer_in", kMar1, "O", {.quantity = "4"}).sourceGroupId = "g";
  const auto run = runProjection(b.in);
  const PositionState& got = *run->state("L").findPosition("O");
  EXPECT_EQ(lotsText(&got, true), "-4/-40@2024-01-02");
  EXPECT_TRUE(got.lots[0].transferred);
  // A ratio of 1 shows that the split was not applied before the lot moved.
  EXPECT_EQ(got.lots[0].splitRatio.toString(), "1");
  const auto ignored = run->diagnostics(DiagnosticCode::invalidSplitRatio);
  ASSERT_EQ(ignored.size(), 1u);
  EXPECT_EQ(ignored[0]->message, "活动 split 针对期权，忽略拆股");
  EXPECT_EQ(ignored[0]->severity, DiagnosticSeverity::info);
}

TEST(Transfers, UnpairedInLegsAreValuedAtTheirPrice) {
  LedgerBuilder b;
  b.account("acc");
  b.asset("X");
  // A fee charged on the transfer is added to the shares' value, not taken
  // for it.
  KernelActivity& in = b.add("in", "acc", "transfer_in", kJan2, "X", {.quantity = "5", .price = "20", .fee = "2"});
  in.isExternal = true;
  const auto run = runProjection(b.in);
  // The cost is 5 × 20 plus the fee of 2. The contribution counts the 100 of shares alone, and the
  // fee leaves as cash.
  EXPECT_EQ(lotsText(run->state("acc").findPosition("X")), "5/102");
  EXPECT_TRUE(run->state("acc").findPosition("X")->lots[0].transferred);
  EXPECT_EQ(run->state("acc").netContribution().toString(), "100");
  EXPECT_EQ(cashText(run->state("acc")), "-2");
}

TEST(Transfers, PairedLegsBetweenProjectedAccountsAreNoContribution) {
  LedgerBuilder b = twoAccounts();
  b.add("buy", "F", "buy", kJan2, "X", {.quantity = "5", .price = "100", .amount = "500"});
  // The shares only move inside the projected ledger, so neither side counts money put in or taken
  // out, even with a price given.
  transfer(b, "5", kMar1, {.price = "100"});
  const auto run = runProjection(b.in);
  EXPECT_TRUE(run->state("F").netContribution().isZero());
  EXPECT_TRUE(run->state("L").netContribution().isZero());

  // From outside the portfolio, the securities' book value counts.
  LedgerBuilder outside = twoAccounts();
  // F holds no X in this ledger, so the 500 taken out comes from the activity itself: 5 at a price
  // of 100.
  outside.add("out", "F", "transfer_out", kMar1, "X", {.quantity = "5", .price = "100"}).isExternal = true;
  EXPECT_EQ(runProjection(outside.in)->state("F").netContribution().toString(), "-500");
}

// ------------------------------------------------------------------ splits

TEST(SplitHandler, MultipliesTheRatioOfOlderLotsOfTheAccountOnly) {
  struct Row {
    const char* name;
    std::vector<const char*> ratios;
    const char* lots;
  };
  // The ratios multiply and the cost stays whole: 10 × 2 × 3 = 60 units still cost 500.
  const Row rows[] = {
      {"two for one", {"2"}, "20/500"},
      {"twice", {"2", "3"}, "60/500"},
      {"reverse", {"0.1"}, "1/500"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LedgerBuilder b;
    b.account("acc");
    b.account("other");
    b.asset("X");
    b.add("buy", "acc", "buy", kJan2, "X", {.quantity = "10", .price = "50", .amount = "500"});
    b.add("obuy", "other", "buy", kJan2, "X", {.quantity = "10", .price = "50", .amount = "500"});
    int n = 0;
    for (const char* r : row.ratios) {
      // Each split falls one day after the one before it, and all of them after the purchase, so
      // the lot is old enough for every split to apply.
      b.add("split" + std::to_string(n), "acc", "split", day(2024, 2, 1).plusDays(n), "X").splitRatio = D(r);
      ++n;
    }
    const auto run = runProjection(b.in);
    const PositionState& p = *run->state("acc").findPosition("X");
    EXPECT_EQ(lotsText(&p), row.lots);
    // The stored quantity stays at the 10 bought. The split lives in the lot's separate ratio, and
    // the effective quantity is their product.
    EXPECT_EQ(p.lots[0].quantity.toString(), "10");
    // The other account holds the same asset, yet a split booked in one account leaves it alone.
    EXPECT_EQ(lotsText(run->state("other").findPosition("X")), "10/500");
  }
  LedgerBuilder b;
  b.account("acc");
  b.asset("X");
  b.add("buy", "acc", "buy", kJan2, "X", {.quantity = "15", .price = "1", .amount = "15"});
  // 15 × 0.1 leaves 1.5 units. The fraction is kept, neither rounded nor paid out in cash.
  b.add("rev", "acc", "split", kMar1, "X").splitRatio = D("0.1");
  EXPECT_EQ(lotsText(runProjection(b.in)->state("acc").findPosition("X")), "1.5/15");
  const auto run = runProjection(b.in);
  // The cost of 15 over the 1.5 effective units gives 10 each, where the purchase price was 1.
  EXPECT_EQ(run->state("acc").findPosition("X")->lots[0].costPerEffectiveUnit().toString(), "10");
}

// A lot of 7 split 3:1, then 10 sold: exactly 11 stay, by every method,
// and a later sale of all 11 closes the position.
TEST(SplitHandler, APartSoldAfterASplitLeavesTheExactRest) {
  for (CostBasisMethod method : {CostBasisMethod::fifo, CostBasisMethod::lifo, CostBasisMethod::hifo,
                                 CostBasisMethod::wac}) {
    SCOPED_TRACE(static_cast<int>(method));
    LedgerBuilder b;
    b.account("acc", "USD", method);
    b.asset("X");
    b.add("buy", "acc", "buy", kJan2, "X", {.quantity = "7", .price = "30", .amount = "210"});
    b.add("split", "acc", "split", day(2024, 2, 1), "X").splitRatio = D("3");
    // The split makes 7 into 21 units. In units from before the split the sale is 10 / 3, which no
    // finite decimal holds, so a rest worked out from a rounded figure could miss 11 by a tiny
    // amount.
    b.add("sell", "acc", "sell", day(2024, 2, 5), "X", {.quantity = "10", .price = "12", .amount = "120"});
    const auto run = runProjection(b.in);
    const PositionState* p = run->state("acc").findPosition("X");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->quantity().toString(), "11");
    // Any trace left by the first sale would show here, as a remainder or as a refused sale.
    b.add("rest", "acc", "sell", day(2024, 2, 6), "X", {.quantity = "11", .price = "12", .amount = "132"});
    const auto closed = runProjection(b.in);
    const PositionState* rest = closed->state("acc").findPosition("X");
    // The position may be gone or kept with a quantity of zero. The text after the check is built
    // only on failure, when the position exists.
    EXPECT_TRUE(!rest || rest->quantity().isZero()) << rest->quantity().toString();
  }
}

}  // namespace
}  // namespace cindral::kernel
