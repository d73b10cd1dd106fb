/*
 * Checks how compileLedger turns a canonical activity into an economic event with an action, a
 * cash movement, a contribution, a boundary flow and a split into income, fees and taxes, and
 * which diagnostics it raises. Small formatters render the parts of an event as text, so table
 * rows can state the expected strings beside the input. runTable compiles each row in a ledger of
 * its own, so no row can influence another. The later tests cover what needs several events at
 * once: their order, the pairing of transfer legs and the sharing of id texts.
 */
#include <gtest/gtest.h>

#include "features/portfolio/domain/kernel/compile.h"
#include "kernel_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;
using S = ActivitySubtype;
using T = ActivityType;

// Gives "amount/gross", as in "-100/-95", and adds " @rate" only when the cash is booked in the
// account currency. An unset gross reads "-", which differs from a gross of 0.
std::string cashText(const EconomicEvent& e) {
  if (!e.cash) return "none";
  std::string s = e.cash->amount.toString() + "/" + text(e.cash->gross);
  if (e.cash->booking == CashBooking::accountCurrency) s += " @" + text(e.cash->fxRate);
  return s;
}

// Cash contributions print one amount. The security kinds print quantity and book basis after the
// kind's name, as in "securityIn 2 80".
std::string contributionText(const EconomicEvent& e) {
  const EventContribution& c = e.contribution;
  switch (c.kind) {
    case ContributionKind::none: return "none";
    case ContributionKind::cashGross: return "cash " + text(c.amount);
    default: return std::string(enumName(c.kind)) + " " + text(c.quantity) + " " + text(c.bookBasis);
  }
}

// "none" needs both the boundary and the value kind to be none; an event with only one of them set
// still prints both names, so a half-filled flow shows up as a mismatch.
std::string flowText(const EconomicEvent& e) {
  const EventFlow& f = e.flow;
  if (f.boundary == FlowBoundary::none && f.valueKind == FlowValueKind::none) return "none";
  std::string s = std::string(enumName(f.boundary)) + " " + std::string(enumName(f.valueKind));
  if (f.valueKind == FlowValueKind::cash) s += " " + text(f.amount);
  if (f.valueKind == FlowValueKind::securityAtMarket) s += " " + text(f.quantity) + " " + text(f.bookBasis);
  return s;
}

// An unset part prints "-" and a computed zero prints "0", so the tables can tell "does not apply"
// from "came to nothing".
std::string attributionText(const EconomicEvent& e) {
  const Attributed& a = e.attribution;
  return "i=" + text(a.income) + " f=" + text(a.fees) + " t=" + text(a.taxes);
}

// One input activity and the five strings expected from it. The members with defaults come last so
// that a row can stop early; a row that changes only the amount still has to spell out the account
// kind before it.
struct Row {
  const char* name;
  T type;
  std::optional<S> subtype;
  bool withAsset;
  std::optional<bool> external;
  const char* action;
  const char* cash;
  const char* contribution;
  const char* flow;
  const char* attribution;
  KernelAccountKind accountKind = KernelAccountKind::securities;
  // "-" leaves the activity's amount unset, which is a different case from an amount of "0".
  const char* amount = "100";
  const char* fee = "3";
  const char* tax = "2";
  const char* quantity = "0";
  const char* price = "0";
};

// Compiles each row alone and compares the rendered event with the row. The trace name tells which
// row failed, since the expectations share the same lines.
void runTable(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CanonicalActivity a = canonical("a", "acc", r.type);
    a.subtype = r.subtype;
    if (r.withAsset) a.assetId = "X";
    a.externalTransfer = r.external;
    if (std::string(r.amount) != "-") a.amount = D(r.amount);
    a.fee = D(r.fee);
    a.tax = D(r.tax);
    a.quantity = D(r.quantity);
    a.unitPrice = D(r.price);
    a.splitRatio = r.type == T::split ? std::optional<Decimal>(D("2")) : std::nullopt;
    // The facts are built directly, without normalization, so the flag has to be set here: a
    // transfer counts as a security transfer when it names an asset.
    a.isSecurityTransfer = (r.type == T::transferIn || r.type == T::transferOut) && r.withAsset;
    KernelAsset x = asset("X");
    // A multiplier other than 1 shows which values use it. For 2 units at 40 the contribution's
    // book basis is 80, while the market flow is 2 * 40 * 10 = 800.
    x.contractMultiplier = D("10");
    const CompiledLedger ledger = compileLedger(factsOf({account("acc", "USD", r.accountKind)}, {x}, {a}));
    // A rejected activity still yields its event. The assertion guards the index below and, on
    // failure, leaves runTable, so the remaining rows of that table are skipped.
    ASSERT_EQ(ledger.events.size(), 1u);
    const EconomicEvent& e = ledger.events[0];
    EXPECT_EQ(std::string(enumName(e.action.kind)) + (e.isRejected ? " rejected" : ""), r.action);
    EXPECT_EQ(cashText(e), r.cash);
    EXPECT_EQ(contributionText(e), r.contribution);
    EXPECT_EQ(flowText(e), r.flow);
    EXPECT_EQ(attributionText(e), r.attribution);
    EXPECT_EQ(e.id(), "a:event");
    // The event keeps the charge as entered, even for types whose attribution leaves it out, such
    // as a deposit with a fee of 3 and "f=-".
    EXPECT_EQ(e.charges.fee.toString(), r.fee);
  }
}

// Amount 100, fee 3, tax 2 unless a row says otherwise; asset X has a
// contract multiplier of 10.
TEST(CompileLedger, SummaryByType) {
  const KernelAccountKind card = KernelAccountKind::creditCard;
  // The amount is the final cash with charges already applied, and the gross undoes them: a buy
  // paid 100 including 5, so its gross is -(100 - 5) = -95; a sell received 100 after 5, so its
  // gross is 105. Income is taken from the gross, hence 105 for a dividend. Interest on a credit
  // card is a cost, so its sign turns and the amount lands in fees. A security transfer moves no
  // cash except its fee, which gives -3, or none when the fee is 0.
  runTable({
      {"buy", T::buy, {}, true, {}, "buy", "-100/-95", "none", "none", "i=- f=3 t=2"},
      {"buy without asset", T::buy, {}, false, {}, "none rejected", "-100/-95", "none", "none", "i=- f=3 t=2"},
      {"sell", T::sell, {}, true, {}, "sell", "100/105", "none", "none", "i=- f=3 t=2"},
      {"dividend", T::dividend, {}, false, {}, "none", "100/105", "none", "none", "i=105 f=3 t=2"},
      {"interest", T::interest, {}, false, {}, "none", "100/105", "none", "none", "i=105 f=3 t=2"},
      {"interest on a card", T::interest, {}, false, {}, "none", "-100/-105", "none", "none", "i=- f=100 t=-", card},
      {"deposit", T::deposit, {}, false, {}, "none", "100/105", "cash 105", "external cash 105", "i=- f=- t=-"},
      // Money going out already includes its charges: the contribution is
      // the gross that left, -(100 - 5).
      {"withdrawal", T::withdrawal, {}, false, {}, "none", "-100/-95", "cash -95", "external cash 95", "i=- f=- t=-"},
      {"cash transfer in", T::transferIn, {}, false, true, "none", "100/105", "cash 105", "external cash 105",
       "i=- f=- t=-"},
      {"cash transfer out", T::transferOut, {}, false, true, "none", "-100/-95", "cash -95", "external cash 95",
       "i=- f=- t=-"},
      {"security transfer in", T::transferIn, {}, true, true, "securityTransferIn", "-3/-3", "securityIn 2 80",
       "external securityAtMarket 2 800", "i=- f=- t=-", KernelAccountKind::securities, "100", "3", "2", "2", "40"},
      {"security transfer out", T::transferOut, {}, true, true, "securityTransferOut", "-3/-3", "securityOut 2 80",
       "external securityAtMarket 2 800", "i=- f=- t=-", KernelAccountKind::securities, "100", "3", "2", "2", "40"},
      {"security transfer without fee", T::transferIn, {}, true, true, "securityTransferIn", "none", "securityIn 2 80",
       "external securityAtMarket 2 800", "i=- f=- t=-", KernelAccountKind::securities, "-", "0", "2", "2", "40"},
      {"fee", T::fee, {}, false, {}, "none", "-100/-100", "none", "none", "i=- f=100 t=-"},
      {"tax", T::tax, {}, false, {}, "none", "-100/-100", "none", "none", "i=- f=- t=100"},
      {"split", T::split, {}, true, {}, "split", "none", "none", "none", "i=- f=- t=-"},
      {"credit marked external", T::credit, {}, false, true, "none", "100/105", "cash 105", "external cash 105",
       "i=- f=3 t=2"},
      {"credit", T::credit, {}, false, {}, "none", "100/105", "none", "none", "i=105 f=3 t=2"},
      {"credit marked internal", T::credit, {}, false, false, "none", "100/105", "none", "none", "i=105 f=3 t=2"},
      {"adjustment", T::adjustment, {}, false, {}, "none", "none", "none", "none", "i=- f=- t=-"},
      {"unknown", T::unknown, {}, false, {}, "none rejected", "none", "none", "none", "i=- f=- t=-"},
      // Charges above the amount: no gross, and the outgoing contribution is
      // the amount itself.
      {"withdrawal charged more than it moved", T::withdrawal, {}, false, {}, "none", "-3/-", "cash -3",
       "external cash 0", "i=- f=- t=-", KernelAccountKind::securities, "3", "3", "2"},
      {"deposit without amount", T::deposit, {}, false, {}, "none", "none", "cash 0", "external cash 0",
       "i=- f=- t=-", KernelAccountKind::securities, "-"},
  });
}

// Shows where a subtype overrides its base type and where the base type still decides.
TEST(CompileLedger, SummaryBySubtype) {
  const auto secs = KernelAccountKind::securities;
  // With an asset, a drip or staking reward moves no cash; without one it is paid like other cash,
  // 100/105. Income in kind is quantity times price, 2 * 5 = 10, without the contract multiplier.
  // A bonus is an external flow unless marked internal, when it becomes income of 105; the other
  // credit subtypes are income by default. Return of capital gives income of 0 on a dividend but
  // -40 on an adjustment. Position open and close change nothing about a buy or sell.
  runTable({
      {"drip with asset", T::dividend, S::drip, true, {}, "drip", "none", "none", "none", "i=100 f=3 t=2"},
      {"drip without asset", T::dividend, S::drip, false, {}, "drip", "100/105", "none", "none", "i=100 f=3 t=2"},
      {"dividend in kind at q x p", T::dividend, S::dividendInKind, true, {}, "dividendInKind", "none", "none", "none",
       "i=10 f=3 t=2", secs, "-", "3", "2", "2", "5"},
      {"notional distribution", T::adjustment, S::notionalDistribution, true, {}, "notionalDistribution", "none",
       "none", "none", "i=100 f=3 t=2"},
      {"staking reward with asset", T::interest, S::stakingReward, true, {}, "stakingReward", "none", "none", "none",
       "i=10 f=3 t=2", secs, "-", "3", "2", "2", "5"},
      {"staking reward without asset", T::interest, S::stakingReward, false, {}, "stakingReward", "100/105", "none",
       "none", "i=100 f=3 t=2"},
      {"bonus", T::credit, S::bonus, false, {}, "bonus", "100/105", "cash 105", "external cash 105", "i=- f=3 t=2"},
      {"bonus with an asset ignores it", T::credit, S::bonus, true, {}, "bonus", "100/105", "cash 105",
       "external cash 105", "i=- f=3 t=2"},
      {"bonus marked internal", T::credit, S::bonus, false, false, "bonus", "100/105", "none", "none",
       "i=105 f=3 t=2"},
      {"rebate", T::credit, S::rebate, false, {}, "rebate", "100/105", "none", "none", "i=105 f=3 t=2"},
      {"refund marked external", T::credit, S::refund, false, true, "refund", "100/105", "cash 105",
       "external cash 105", "i=105 f=3 t=2"},
      {"reimbursement", T::credit, S::reimbursement, false, {}, "reimbursement", "100/105", "none", "none",
       "i=105 f=3 t=2"},
      {"return of capital on an adjustment", T::adjustment, S::returnOfCapital, true, {}, "returnOfCapital", "40/40",
       "none", "none", "i=-40 f=0 t=0", secs, "40", "0", "0"},
      {"return of capital on a dividend", T::dividend, S::returnOfCapital, true, {}, "returnOfCapital", "40/41",
       "none", "none", "i=0 f=1 t=0", secs, "40", "1", "0"},
      {"return of capital without asset", T::dividend, S::returnOfCapital, false, {}, "none", "40/41", "none", "none",
       "i=0 f=1 t=0", secs, "40", "1", "0"},
      {"return of capital without amount", T::adjustment, S::returnOfCapital, true, {}, "returnOfCapital", "none",
       "none", "none", "i=0 f=3 t=2", secs, "-"},
      {"option expiry", T::adjustment, S::optionExpiry, true, {}, "optionExpiry", "none", "none", "none",
       "i=- f=3 t=2"},
      {"conversion out", T::adjustment, S::conversionOut, true, {}, "conversionOut", "none", "none", "none",
       "i=- f=3 t=2"},
      {"conversion in", T::adjustment, S::conversionIn, true, {}, "conversionIn", "none", "none", "none",
       "i=- f=3 t=2"},
      {"position open on a sell", T::sell, S::positionOpen, true, {}, "sell", "100/105", "none", "none",
       "i=- f=3 t=2"},
      {"position close on a buy", T::buy, S::positionClose, true, {}, "buy", "-100/-95", "none", "none",
       "i=- f=3 t=2"},
  });
}

// Wraps one activity in a ledger of its own, so its event is events[0]. The activity is taken by
// value, which lets a test pass the same variable again after editing it. An activity on another
// account needs a matching account passed along.
CompiledLedger compileOne(CanonicalActivity a, KernelAccount acc = account("acc"), std::vector<KernelAsset> assets = {
                                                                                       asset("X")}) {
  return compileLedger(factsOf({acc}, std::move(assets), {std::move(a)}));
}

TEST(CompileLedger, CashEdgeCases) {
  {
    CanonicalActivity buy = canonical("b", "acc", T::buy);
    buy.assetId = "X";
    buy.amount = D("1005");
    buy.fee = D("5");
    EXPECT_EQ(cashText(compileOne(buy).events[0]), "-1005/-1000");
    // The charges of 5 exceed the amount of 3, so no gross can be derived; it stays unset and does
    // not turn positive.
    buy.amount = D("3");
    EXPECT_EQ(cashText(compileOne(buy).events[0]), "-3/-");
  }
  {
    // Proven-negative sells: charges above the proceeds, the account paid.
    struct SellRow {
      const char* currency;
      const char* amount;
      const char* want;
    };
    // One unit at 10 with a fee of 15 nets -5. An amount that matches this size means the account
    // paid, so cash is -5 and gross -5 + 15 = 10; an amount of 7 does not match and stays a
    // receipt, with gross 7 + 15 = 22. The accepted gap depends on the currency's smallest unit:
    // 0.6 passes for JPY and 0.01 for USD, but 0.002 is too much for KWD, which has three
    // decimals.
    for (const SellRow& r : {SellRow{"USD", "5", "-5/10"}, SellRow{"USD", "7", "7/22"}, SellRow{"JPY", "5.6", "-5.6/9.4"},
                             SellRow{"USD", "5.01", "-5.01/9.99"}, SellRow{"KWD", "5.002", "5.002/20.002"}}) {
      CanonicalActivity sell = canonical("s", "acc", T::sell);
      sell.assetId = "X";
      sell.quantity = D("1");
      sell.unitPrice = D("10");
      sell.fee = D("15");
      sell.currency = r.currency;
      sell.amount = D(r.amount);
      EXPECT_EQ(cashText(compileOne(sell).events[0]), r.want) << r.currency << " " << r.amount;
    }
  }
  {
    CanonicalActivity fee = canonical("f", "acc", T::fee);
    fee.amount = D("3");
    // The amount of a fee activity is itself the charge. The separate fee of 1 is not added on
    // top, neither to the cash nor to the attributed fees.
    fee.fee = D("1");
    // The event is copied because the ledger returned by compileOne is gone at the end of this
    // statement; a reference would dangle.
    const EconomicEvent e = compileOne(fee).events[0];
    EXPECT_EQ(cashText(e), "-3/-3");
    EXPECT_EQ(attributionText(e), "i=- f=3 t=-");
  }
  {
    CanonicalActivity card = canonical("i", "card", T::interest);
    card.amount = D("12");
    // The account kind alone turns this interest into a cost; on a securities account the same
    // type is income.
    const EconomicEvent e = compileOne(card, account("card", "USD", KernelAccountKind::creditCard)).events[0];
    EXPECT_EQ(cashText(e), "-12/-12");
    EXPECT_EQ(attributionText(e), "i=- f=12 t=-");
  }
  {
    // Account-currency booking only for trades with a rate in another currency.
    CanonicalActivity buy = canonical("b", "cny", T::buy);
    buy.assetId = "X";
    buy.amount = D("100");
    // The activity is in USD and the account in CNY, so the given rate makes the booking use the
    // account currency.
    buy.fxRate = D("7.1");
    EXPECT_EQ(cashText(compileOne(buy, account("cny", "CNY")).events[0]), "-100/-100 @7.1");
    // Without a rate the same trade is booked in its own currency, so the rate suffix disappears.
    buy.fxRate.reset();
    EXPECT_EQ(cashText(compileOne(buy, account("cny", "CNY")).events[0]), "-100/-100");
    buy.fxRate = D("7.1");
    // When the activity and the account share a currency, the rate is ignored although it is set.
    buy.accountId = "usd";
    EXPECT_EQ(cashText(compileOne(buy, account("usd", "USD")).events[0]), "-100/-100");
    // A dividend is not a trade, so a rate and a foreign account are not enough to change its
    // booking.
    CanonicalActivity dividend = canonical("d", "cny", T::dividend);
    dividend.amount = D("100");
    dividend.fxRate = D("7.1");
    EXPECT_EQ(cashText(compileOne(dividend, account("cny", "CNY")).events[0]), "100/100");
  }
}

// Checks the chosen action, its split ratio and the exact list of diagnostics. Problems come in
// two grades here: some reject the event, others keep it and only report how it was treated.
TEST(CompileLedger, ActionsAndDiagnostics) {
  struct DiagRow {
    const char* name;
    // Changes the bare activity before it is compiled. Several edits set an amount only so that a
    // missing-cash diagnostic does not join the one under test.
    std::function<void(CanonicalActivity&)> edit;
    T type;
    const char* action;
    // The complete list in the order raised; an empty list means that the activity must raise
    // nothing.
    std::vector<std::pair<DiagnosticCode, const char*>> diagnostics;
  };
  // Split ratios are looked up in order: an explicit ratio, then the amount, then the quantity. An
  // amount of 0 is passed over, so a quantity of 2 gives "split 2", while an amount of 3 wins over
  // the same quantity. With none of them the split is rejected. A missing amount is reported for a
  // deposit or bonus and booked as 0, but not for a split or security transfer, which do not need
  // one.
  const DiagRow rows[] = {
      {"sell without asset", [](CanonicalActivity& a) { a.amount = D("1"); }, T::sell, "none rejected",
       {{DiagnosticCode::unknownAsset, "SELL 活动 a 缺少资产，已拒绝"}}},
      {"split without asset", [](CanonicalActivity&) {}, T::split, "none rejected",
       {{DiagnosticCode::unknownAsset, "SPLIT 活动 a 缺少资产，已忽略"}}},
      {"split ratio from quantity",
       [](CanonicalActivity& a) {
         a.assetId = "X";
         a.amount = D("0");
         a.quantity = D("2");
       },
       T::split, "split 2", {}},
      {"split ratio from amount",
       [](CanonicalActivity& a) {
         a.assetId = "X";
         a.amount = D("3");
         a.quantity = D("2");
       },
       T::split, "split 3", {}},
      {"split without any ratio", [](CanonicalActivity& a) { a.assetId = "X"; }, T::split, "none rejected",
       {{DiagnosticCode::invalidSplitRatio, "SPLIT 活动 a 的比例非法，已拒绝"}}},
      {"unknown type", [](CanonicalActivity&) {}, T::unknown, "none rejected",
       {{DiagnosticCode::unknownActivityType, "活动 a 类型未知，已拒绝"}}},
      {"drip without asset",
       [](CanonicalActivity& a) {
         a.subtype = S::drip;
         a.amount = D("1");
       },
       T::dividend, "drip", {{DiagnosticCode::unknownAsset, "drip 活动 a 缺少资产，按现金收入处理"}}},
      {"return of capital without asset",
       [](CanonicalActivity& a) {
         a.subtype = S::returnOfCapital;
         a.amount = D("1");
       },
       T::dividend, "none", {{DiagnosticCode::unknownAsset, "RETURN_OF_CAPITAL 活动 a 缺少资产，按普通现金收入处理"}}},
      {"deposit without amount", [](CanonicalActivity&) {}, T::deposit, "none",
       {{DiagnosticCode::missingFinalCash, "活动 a 缺少最终现金金额，按 0 记账"}}},
      {"bonus without amount", [](CanonicalActivity& a) { a.subtype = S::bonus; }, T::credit, "bonus",
       {{DiagnosticCode::missingFinalCash, "活动 a 缺少最终现金金额，按 0 记账"}}},
      {"unpaired cash transfer", [](CanonicalActivity& a) { a.amount = D("5"); }, T::transferOut, "none",
       {{DiagnosticCode::unknownTransferBoundary, "转账 a 未配对且未标记外部，收益计算将不可用"}}},
      {"unpaired transfer marked external",
       [](CanonicalActivity& a) {
         a.amount = D("5");
         a.externalTransfer = true;
       },
       T::transferOut, "none", {}},
      {"security transfer without amount keeps quiet on cash",
       [](CanonicalActivity& a) {
         a.assetId = "X";
         a.isSecurityTransfer = true;
         a.quantity = D("1");
         a.externalTransfer = true;
       },
       T::transferIn, "securityTransferIn", {}},
      {"split without amount keeps quiet on cash",
       [](CanonicalActivity& a) {
         a.assetId = "X";
         a.splitRatio = D("4");
       },
       T::split, "split 4", {}},
  };
  for (const DiagRow& r : rows) {
    SCOPED_TRACE(r.name);
    CanonicalActivity a = canonical("a", "acc", r.type);
    r.edit(a);
    const CompiledLedger l = compileOne(a);
    const EconomicEvent& e = l.events[0];
    std::string action = std::string(enumName(e.action.kind));
    if (e.action.ratio) action += " " + e.action.ratio->toString();
    if (e.isRejected) action += " rejected";
    EXPECT_EQ(action, r.action);
    // Stops the test if the counts differ, since the loop below indexes both lists by the row's
    // length.
    ASSERT_EQ(l.diagnostics.size(), r.diagnostics.size());
    for (std::size_t i = 0; i < r.diagnostics.size(); ++i) {
      EXPECT_EQ(l.diagnostics[i].code, r.diagnostics[i].first);
      // The whole message is compared, so changing its wording means changing this table too.
      EXPECT_EQ(l.diagnostics[i].message, r.diagnostics[i].second);
      EXPECT_EQ(l.diagnostics[i].activityId, "a");
      EXPECT_EQ(l.diagnostics[i].accountId, "acc");
    }
  }
  // Missing cash carries the asset and the date.
  CanonicalActivity roc = canonical("r", "acc", T::adjustment);
  roc.subtype = S::returnOfCapital;
  roc.assetId = "X";
  const CompiledLedger l = compileOne(roc);
  ASSERT_EQ(l.diagnostics.size(), 1u);
  EXPECT_EQ(l.diagnostics[0].assetId, "X");
  // No date is set above, so this is the one that canonical gives by default.
  EXPECT_EQ(l.diagnostics[0].date, day(2024, 3, 1));
}

// The first half orders compiled activities; the second calls sortIntoEventOrder directly to set
// up sequences that pull against each other.
TEST(CompileLedger, EventOrder) {
  // Sets date and timestamp together so that they agree. The day count is widened to 64 bits
  // before it is multiplied, because microseconds since the epoch do not fit in 32.
  auto at = [](std::string id, KernelDate d, std::int64_t micros) {
    CanonicalActivity a = canonical(std::move(id), "acc", T::adjustment);
    a.date = d;
    a.timestamp = KernelTime::local(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay + micros, 0);
    return a;
  };
  CanonicalActivity plain = at("plain", day(2024, 3, 1), 0);
  CanonicalActivity convOut = at("convOut", day(2024, 3, 1), 0);
  convOut.subtype = S::conversionOut;
  CanonicalActivity later = at("later", day(2024, 3, 1), 5);
  // Has the largest time of day, 9 microseconds, so it comes first only if the day is taken into
  // account.
  CanonicalActivity earlierDay = at("earlierDay", day(2024, 2, 28), 9);
  // Sequences follow the list order: plain 0, convOut 1, later 2, earlierDay 3.
  const CompiledLedger l = compileLedger(factsOf({account("acc")}, {}, {plain, convOut, later, earlierDay}));
  std::vector<std::string> order;
  for (const auto& e : l.events) order.push_back(e.activityId);
  // At the same instant the conversion-out goes ahead of plain despite its higher sequence, 1
  // against 0. A later timestamp still outweighs that, so "later" stays last.
  EXPECT_EQ(order, (std::vector<std::string>{"earlierDay", "convOut", "plain", "later"}));

  // An unpaired conversion-out, an unpaired deposit and a paired transfer leg
  // at one instant: no strict order exists; the result is still one
  // deterministic order that keeps the conversion-out before the unpaired
  // event and the paired leg in its sequence slot.
  std::vector<EconomicEvent> events(3);
  // The pairwise rules form a circle: deposit before paired by sequence (1 < 5), paired before
  // convOut by sequence (5 < 9), and convOut before deposit because it is a conversion-out. A
  // comparator built from these rules breaks the strict weak ordering that std::sort requires, so
  // the order cannot come from such a comparison alone.
  events[0].activityId = "deposit";
  events[0].sequence = 1;
  events[1].activityId = "paired";
  events[1].sequence = 5;
  events[1].transferPairId = "g";
  events[2].activityId = "convOut";
  events[2].sequence = 9;
  events[2].subtype = S::conversionOut;
  sortIntoEventOrder(events);
  // By sequence the order would be deposit, paired, convOut. The paired leg keeps the middle slot
  // and the other two change places around it.
  EXPECT_EQ(events[0].activityId, "convOut");
  EXPECT_EQ(events[1].activityId, "paired");
  EXPECT_EQ(events[2].activityId, "deposit");
}

// Events hold one shared text per account, asset and currency of the run;
// ids outside the facts keep their own text, and every text reads back as
// the activity's.
TEST(CompileLedger, EventsShareTheRunsTexts) {
  auto buy = [](std::string id, std::string accountId, std::string assetId) {
    CanonicalActivity a = canonical(std::move(id), std::move(accountId), T::buy);
    a.assetId = std::move(assetId);
    a.quantity = D("1");
    a.unitPrice = D("10");
    return a;
  };
  CanonicalActivity eur = canonical("eur", "acc", T::deposit);
  // No account or asset here uses EUR as its own currency by way of this test's setup, and the
  // deposit names no asset, so the currency text is read from an event without one.
  eur.currency = "EUR";
  eur.amount = D("5");
  const CompiledLedger l = compileLedger(factsOf(
      {account("acc"), account("acc2")}, {asset("X")},
      {buy("b1", "acc", "X"), buy("b2", "acc", "X"), buy("b3", "acc2", "X"), buy("unknown", "acc", "Y"),
       buy("stray", "nowhere", "X"), eur}));
  // Finds events by id because compiling sorts them, so their position need not match the input
  // list.
  auto event = [&](std::string_view activityId) -> const EconomicEvent& {
    for (const auto& e : l.events) {
      if (e.activityId == activityId) return e;
    }
    // Records the failure without stopping, so something still has to be returned; the first event
    // keeps the reference valid.
    ADD_FAILURE() << activityId;
    return l.events.front();
  };
  const EconomicEvent& b1 = event("b1");
  const EconomicEvent& b2 = event("b2");
  const EconomicEvent& b3 = event("b3");
  // The optionals are dereferenced below, so the test has to stop here if one is empty.
  ASSERT_TRUE(b1.action.assetId && b2.action.assetId && b3.action.assetId);
  EXPECT_EQ(b1.accountId, "acc");
  // Equal contents would also hold for two separate copies; sharesWith is what shows that both
  // events hold one text.
  EXPECT_TRUE(b1.accountId.sharesWith(b2.accountId));
  EXPECT_EQ(b3.accountId, "acc2");
  EXPECT_EQ(*b1.action.assetId, "X");
  EXPECT_TRUE(b1.action.assetId->sharesWith(*b2.action.assetId));
  EXPECT_TRUE(b1.action.assetId->sharesWith(*b3.action.assetId));
  EXPECT_TRUE(b1.currency.sharesWith(b3.currency));
  EXPECT_EQ(b1.currency, "USD");
  // Asset Y is not among the facts, yet the event keeps its id instead of dropping it.
  EXPECT_EQ(event("unknown").action.assetId, std::optional<SharedString>("Y"));
  EXPECT_EQ(event("stray").accountId, "nowhere");
  EXPECT_EQ(*event("stray").action.assetId, "X");
  EXPECT_EQ(event("eur").currency, "EUR");
  EXPECT_FALSE(event("eur").action.assetId);
}

// A large ledger's events hold no texts of their own: ids come from the
// facts, and a pair's id and accounts are one text for both legs.
TEST(CompileLedger, EventsShareTheFactsIdsAndTheirPairsTexts) {
  // Two legs with the same group, amount and date, in opposite directions and on different
  // accounts, are what the test needs for one pair.
  auto leg = [](std::string id, std::string accountId, T type) {
    CanonicalActivity a = canonical(std::move(id), std::move(accountId), type);
    a.sourceGroupId = "g";
    a.amount = D("100");
    return a;
  };
  // Kept in a variable because the events' ids are compared below with the texts held by these
  // very activities.
  const CanonicalFacts facts = factsOf({account("acc"), account("acc2")}, {},
                                       {leg("out", "acc", T::transferOut), leg("in", "acc2", T::transferIn)});
  const CompiledLedger l = compileLedger(facts);
  ASSERT_EQ(l.transferPairs.size(), 1u);
  ASSERT_EQ(l.events.size(), 2u);
  // Picks the legs by id, so the test does not depend on which of them sorts first.
  const EconomicEvent& out = l.events[0].activityId == "out" ? l.events[0] : l.events[1];
  const EconomicEvent& in = l.events[0].activityId == "out" ? l.events[1] : l.events[0];
  for (const CanonicalActivity& a : facts.activities) {
    const EconomicEvent& e = a.id == "out" ? out : in;
    EXPECT_TRUE(e.activityId.sharesWith(a.id)) << a.id;
    EXPECT_EQ(e.id(), a.id + ":event");
  }
  ASSERT_TRUE(out.transferPairId && in.transferPairId && out.flow.pairId && in.flow.pairId);
  EXPECT_EQ(*out.transferPairId, "g");
  EXPECT_TRUE(out.transferPairId->sharesWith(*in.transferPairId));
  // The pair id appears twice on an event, on the event itself and in its flow; both must be the
  // one text that the other leg uses too.
  EXPECT_TRUE(out.flow.pairId->sharesWith(*out.transferPairId));
  ASSERT_TRUE(out.flow.counterpartAccountId && in.flow.counterpartAccountId);
  EXPECT_EQ(*out.flow.counterpartAccountId, "acc2");
  // Each leg's counterpart is the other leg's own account text, checked in both directions, so
  // naming the counterpart adds no further copy.
  EXPECT_TRUE(out.flow.counterpartAccountId->sharesWith(in.accountId));
  EXPECT_TRUE(in.flow.counterpartAccountId->sharesWith(out.accountId));
}

}  // namespace
}  // namespace cindral::kernel
