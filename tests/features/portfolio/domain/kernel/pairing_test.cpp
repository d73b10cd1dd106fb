/*
 * Checks how the legs of transfers and of asset conversions are matched into pairs, and what
 * compiling a ledger makes of those pairs. Small builders make legs, wrap them in facts with a
 * fixed set of accounts, and run one resolver, so a test sees just the pairs and the diagnostics.
 * Later tests send the same kinds of legs through compileLedger and look at the events. The last
 * test runs the two resolvers one after the other, transfers first, and requires the single-pass
 * resolver to give equal pairs and diagnostics in the same order.
 */
#include <gtest/gtest.h>

#include "features/portfolio/domain/kernel/compile.h"
#include "kernel_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;
using S = ActivitySubtype;
using T = ActivityType;

// The security flag follows from the type and the asset together, so a deposit is not marked even
// when it names an asset. The amount of 100 is set on each leg, because an exchange within one
// account is refused when an amount is absent.
CanonicalActivity leg(std::string id, std::string accountId, T type, std::optional<std::string> group,
                      std::optional<std::string> assetId = std::nullopt, const char* quantity = "0") {
  CanonicalActivity a = canonical(std::move(id), std::move(accountId), type);
  a.sourceGroupId = std::move(group);
  a.assetId = std::move(assetId);
  a.quantity = D(quantity);
  a.isSecurityTransfer = (type == T::transferIn || type == T::transferOut) && a.assetId.has_value();
  a.amount = D("100");
  return a;
}

// Three ordinary accounts, one of them in EUR, plus an archived one and one tracked by holdings.
// The last two exist so that a leg can point at an account that makes its pair external.
std::vector<KernelAccount> accounts() {
  KernelAccount archived = account("old");
  archived.isArchived = true;
  KernelAccount holdings = account("held");
  holdings.trackingMode = KernelTrackingMode::holdings;
  return {account("a1"), account("a2"), account("eur", "EUR"), archived, holdings};
}

struct Outcome {
  std::vector<TransferPair> pairs;
  Diagnostics diagnostics;
};

// Calls the transfer resolver alone, without compiling, so the diagnostics hold nothing from later
// stages.
Outcome pairTransfers(std::vector<CanonicalActivity> legs) {
  CanonicalFacts f = factsOf(accounts(), {asset("X"), asset("Y")}, std::move(legs));
  Outcome o;
  o.pairs = resolveTransferPairs(f.activities, f.accounts, o.diagnostics);
  return o;
}

TEST(TransferPairing, GroupsAndChecks) {
  struct Row {
    const char* name;
    std::vector<CanonicalActivity> legs;
    const char* message;  // nullptr: the group pairs
  };
  // The first two rows bracket the quantity tolerance: against 100, a difference of 0.4 still
  // pairs and one of 0.6 does not. In the dust row both quantities are positive, 0.000000005 and
  // 0.000000004, yet they count as missing.
  const Row rows[] = {
      {"security legs within tolerance",
       {leg("o", "a1", T::transferOut, "g", "X", "100"), leg("i", "a2", T::transferIn, "g", "X", "100.4")}, nullptr},
      {"security legs beyond tolerance",
       {leg("o", "a1", T::transferOut, "g", "X", "100"), leg("i", "a2", T::transferIn, "g", "X", "100.6")},
       "转账组 g 的证券数量不一致（100 / 100.6），按未配对处理"},
      {"quantity at or below dust",
       {leg("o", "a1", T::transferOut, "g", "X", "0.000000005"), leg("i", "a2", T::transferIn, "g", "X", "0.000000004")},
       "转账组 g 的证券转账缺少数量，按未配对处理"},
      {"two out legs",
       {leg("o", "a1", T::transferOut, "g", "X", "1"), leg("p", "a2", T::transferOut, "g", "X", "1")},
       "转账组 g 不是有效的一出（transfer_out）一入（transfer_in）配对，按未配对处理"},
      {"a deposit is no member",
       {leg("i", "a2", T::transferIn, "g"), leg("d", "a1", T::deposit, "g")},
       "转账组 g 不是有效的一出（transfer_out）一入（transfer_in）配对，按未配对处理"},
      {"different assets",
       {leg("o", "a1", T::transferOut, "g", "X", "1"), leg("i", "a2", T::transferIn, "g", "Y", "1")},
       "转账组 g 的证券资产不一致，按未配对处理"},
      {"one leg without asset",
       {leg("o", "a1", T::transferOut, "g", "X", "1"), leg("i", "a2", T::transferIn, "g")},
       "转账组 g 的证券资产不一致，按未配对处理"},
      {"securities within one account",
       {leg("o", "a1", T::transferOut, "g", "X", "1"), leg("i", "a1", T::transferIn, "g", "X", "1")},
       "转账组 g 在同一账户内转移证券，按未配对处理"},
      {"cash legs with a quantity",
       {leg("o", "a1", T::transferOut, "g", std::nullopt, "1"), leg("i", "a2", T::transferIn, "g")},
       "转账组 g 的现金转账带有数量，按未配对处理"},
      {"cash between accounts in any currencies",
       {leg("o", "a1", T::transferOut, "g"), leg("i", "eur", T::transferIn, "g")}, nullptr},
      {"same-currency cash in one account",
       {leg("o", "a1", T::transferOut, "g"), leg("i", "a1", T::transferIn, "g")},
       "转账组 g 在同账户内使用相同币种，按未配对处理"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Outcome o = pairTransfers(r.legs);
    if (!r.message) {
      ASSERT_EQ(o.pairs.size(), 1u);
      EXPECT_TRUE(o.diagnostics.empty());
      continue;
    }
    // A refused transfer group gives one warning for the whole group, not one per leg. It is
    // attached to the first leg in input order, which is the in leg "i" in the deposit row and the
    // out leg in the others.
    EXPECT_TRUE(o.pairs.empty());
    ASSERT_EQ(o.diagnostics.size(), 1u);
    EXPECT_EQ(o.diagnostics[0].code, DiagnosticCode::invalidTransferPair);
    EXPECT_EQ(o.diagnostics[0].severity, DiagnosticSeverity::warning);
    EXPECT_EQ(o.diagnostics[0].message, r.message);
    EXPECT_EQ(o.diagnostics[0].activityId, r.legs[0].id);
  }
}

TEST(TransferPairing, SameAccountExchange) {
  // Builds a USD to EUR transfer inside a1, with the external flag of each leg given separately so
  // that an absent flag can be told from an explicit false.
  auto exchange = [](std::optional<bool> outFlag, std::optional<bool> inFlag, const char* inCurrency = "EUR",
                     bool amounts = true) {
    CanonicalActivity o = leg("o", "a1", T::transferOut, "fx1");
    CanonicalActivity i = leg("i", "a1", T::transferIn, "fx1");
    o.currency = "USD";
    i.currency = inCurrency;
    o.externalTransfer = outFlag;
    i.externalTransfer = inFlag;
    // Dropping the amount of one leg is enough to have the exchange refused.
    if (!amounts) i.amount.reset();
    return pairTransfers({o, i});
  };
  Outcome both = exchange(false, false);
  ASSERT_EQ(both.pairs.size(), 1u);
  EXPECT_TRUE(both.pairs[0].isSameAccountExchange);
  EXPECT_FALSE(both.pairs[0].isConversion);
  EXPECT_EQ(both.pairs[0].id, "fx1");
  // The legs still pair when a flag is absent or true, but the pair is marked as a same-account
  // exchange just when both legs say false explicitly.
  Outcome absent = exchange(false, std::nullopt);
  ASSERT_EQ(absent.pairs.size(), 1u);
  EXPECT_FALSE(absent.pairs[0].isSameAccountExchange);
  EXPECT_FALSE(exchange(true, false).pairs[0].isSameAccountExchange);

  // Blanks around the code and its letter case do not make another currency: " usd " against "USD"
  // is refused as the same one.
  Outcome sameCase = exchange(false, false, " usd ");
  EXPECT_TRUE(sameCase.pairs.empty());
  EXPECT_EQ(sameCase.diagnostics[0].message, "转账组 fx1 在同账户内使用相同币种，按未配对处理");
  Outcome noAmount = exchange(false, false, "EUR", false);
  EXPECT_TRUE(noAmount.pairs.empty());
  EXPECT_EQ(noAmount.diagnostics[0].message, "转账组 fx1 的同账户换汇缺少金额，按未配对处理");
}

TEST(TransferPairing, ExternalSidesAndCompiledFlows) {
  // The other side is archived, tracked by holdings, or not among the accounts at all. The pair is
  // still formed in these three cases, and it is the external mark that sets it apart.
  for (const char* other : {"old", "held", "gone"}) {
    const Outcome o = pairTransfers({leg("o", "a1", T::transferOut, "g"), leg("i", other, T::transferIn, "g")});
    ASSERT_EQ(o.pairs.size(), 1u) << other;
    EXPECT_TRUE(o.pairs[0].isExternal) << other;
  }
  // Compiled: the pair decides boundary and counterpart; a paired leg's
  // external flag is ignored with an info; a same-account exchange has no
  // contribution.
  CanonicalActivity out = leg("o", "a1", T::transferOut, "g");
  // Set on one leg, so exactly one info is expected after compiling.
  out.externalTransfer = true;
  CanonicalActivity in = leg("i", "a2", T::transferIn, "g");
  const CompiledLedger l = compileLedger(factsOf(accounts(), {}, {out, in}));
  ASSERT_EQ(l.transferPairs.size(), 1u);
  ASSERT_EQ(l.diagnostics.size(), 1u);
  EXPECT_EQ(l.diagnostics[0].severity, DiagnosticSeverity::info);
  EXPECT_EQ(l.diagnostics[0].message, "转账组 g 已配对，忽略 external=true 标记");
  // The events are picked by activity id, so these checks do not depend on the order in which the
  // ledger puts the two legs.
  const EconomicEvent& eo = l.events[0].activityId == "o" ? l.events[0] : l.events[1];
  const EconomicEvent& ei = l.events[0].activityId == "o" ? l.events[1] : l.events[0];
  EXPECT_EQ(eo.flow.boundary, FlowBoundary::internalTransfer);
  EXPECT_EQ(eo.flow.counterpartAccountId, "a2");
  EXPECT_EQ(ei.flow.counterpartAccountId, "a1");
  EXPECT_EQ(eo.flow.pairId, "g");
  EXPECT_EQ(eo.transferPairId, "g");
  EXPECT_EQ(eo.contribution.kind, ContributionKind::cashGross);

  CanonicalActivity xo = leg("xo", "a1", T::transferOut, "x");
  CanonicalActivity xi = leg("xi", "a1", T::transferIn, "x");
  xi.currency = "EUR";
  // Both flags must be an explicit false here, otherwise the pair would not be a same-account
  // exchange and the missing contribution would not follow.
  xo.externalTransfer = false;
  xi.externalTransfer = false;
  const CompiledLedger ex = compileLedger(factsOf(accounts(), {}, {xo, xi}));
  for (const EconomicEvent& e : ex.events) {
    EXPECT_EQ(e.contribution.kind, ContributionKind::none);
    EXPECT_EQ(e.flow.boundary, FlowBoundary::internalTransfer);
  }
}

// The conversion resolver also takes the assets, since it refuses legs whose asset is unknown or
// not a convertible security. CASH is in the list to be such a known but refused asset.
Outcome pairConversions(std::vector<CanonicalActivity> legs, std::vector<KernelAsset> extraAssets = {}) {
  std::vector<KernelAsset> assets = {asset("X"), asset("Y"), asset("Z"), asset("CASH", "$cash-usd")};
  assets.insert(assets.end(), extraAssets.begin(), extraAssets.end());
  CanonicalFacts f = factsOf(accounts(), assets, std::move(legs));
  Outcome o;
  o.pairs = resolveConversionPairs(f.activities, f.accounts, f.assets, o.diagnostics);
  return o;
}

// A conversion leg is an adjustment whose subtype gives its direction. Changing the type
// afterwards, as some tests do, makes the leg invalid while keeping its subtype.
CanonicalActivity conv(std::string id, std::string accountId, S subtype, std::optional<std::string> group,
                       std::string assetId, const char* quantity = "10") {
  CanonicalActivity a = canonical(std::move(id), std::move(accountId), T::adjustment);
  a.subtype = subtype;
  a.sourceGroupId = std::move(group);
  a.assetId = std::move(assetId);
  a.quantity = D(quantity);
  return a;
}

std::vector<std::string> messagesOf(const Diagnostics& d) {
  std::vector<std::string> out;
  for (const auto& x : d) out.push_back(x.message);
  return out;
}

TEST(ConversionPairing, GroupsKeysAndReasons) {
  {
    const Outcome o = pairConversions({conv("o", "a1", S::conversionOut, "g1", "X"), conv("i", "a1", S::conversionIn, "g1", "Y")});
    ASSERT_EQ(o.pairs.size(), 1u);
    // The id is the source group with "conv:" in front, which keeps it distinct from a transfer
    // pair whose id is the bare group.
    EXPECT_EQ(o.pairs[0].id, "conv:g1");
    EXPECT_TRUE(o.pairs[0].isConversion);
    EXPECT_TRUE(o.pairs[0].isSameAccountExchange);
    EXPECT_FALSE(o.pairs[0].isExternal);
    EXPECT_TRUE(o.diagnostics.empty());
  }
  {
    // Without a source group the legs are keyed by account and day. Both dates are set to 5 March
    // 2024, giving the key auto:a1:2024-03-05.
    CanonicalActivity o = conv("o", "a1", S::conversionOut, std::nullopt, "X");
    CanonicalActivity i = conv("i", "a1", S::conversionIn, std::nullopt, "Y");
    o.date = i.date = day(2024, 3, 5);
    const Outcome two = pairConversions({o, i});
    ASSERT_EQ(two.pairs.size(), 1u);
    EXPECT_EQ(two.pairs[0].id, "conv:auto:a1:2024-03-05");
    CanonicalActivity third = conv("t", "a1", S::conversionIn, std::nullopt, "Z");
    third.date = day(2024, 3, 5);
    // The third leg falls under the same automatic key, so the group has one out and two in legs.
    // No two of them are chosen as a pair; each leg gets its own warning.
    const Outcome three = pairConversions({o, i, third});
    EXPECT_TRUE(three.pairs.empty());
    EXPECT_EQ(messagesOf(three.diagnostics),
              (std::vector<std::string>{"转换组 conv:auto:a1:2024-03-05 不是有效的一出一入配对，活动 o 将被忽略",
                                        "转换组 conv:auto:a1:2024-03-05 不是有效的一出一入配对，活动 i 将被忽略",
                                        "转换组 conv:auto:a1:2024-03-05 不是有效的一出一入配对，活动 t 将被忽略"}));
  }
  {
    // A leg on a transfer type is refused, and its partner is left alone.
    CanonicalActivity o = conv("o", "a1", S::conversionOut, "g1", "X");
    o.type = T::transferOut;
    const Outcome r = pairConversions({o, conv("i", "a1", S::conversionIn, "g1", "Y")});
    // The refusal of "o" comes first. That leaves "i" alone in its group, so it is reported as an
    // incomplete pair rather than for a fault of its own.
    EXPECT_EQ(messagesOf(r.diagnostics),
              (std::vector<std::string>{"转换活动 o 的主类型必须是 ADJUSTMENT，按未配对处理",
                                        "转换组 conv:g1 不是有效的一出一入配对，活动 i 将被忽略"}));
  }
  {
    const Outcome r = pairConversions({conv("o", "a1", S::conversionOut, "g1", "CASH"),
                                       conv("i", "a1", S::conversionIn, "g1", "Y"),
                                       conv("n", "a1", S::conversionIn, "g2", "NOPE")});
    // Legs are refused one by one before groups are judged: the warning for "n" takes second place
    // although "i", left without its partner, stands before it in the input.
    EXPECT_EQ(messagesOf(r.diagnostics)[0], "转换活动 o 的资产不是可转换证券，按未配对处理");
    EXPECT_EQ(messagesOf(r.diagnostics)[1], "转换活动 n 的资产不是可转换证券，按未配对处理");
  }
  {
    // Legs in two accounts give a single warning for the group, while the other group failures
    // below give one per leg.
    const Outcome cross = pairConversions({conv("o", "a1", S::conversionOut, "g1", "X"), conv("i", "a2", S::conversionIn, "g1", "Y")});
    EXPECT_EQ(messagesOf(cross.diagnostics), (std::vector<std::string>{"转换组 conv:g1 跨账户，按未配对处理"}));
    // Both legs sit in an archived account, so they are passed over without a pair and without a
    // diagnostic.
    const Outcome archived = pairConversions({conv("o", "old", S::conversionOut, "g1", "X"), conv("i", "old", S::conversionIn, "g1", "Y")});
    EXPECT_TRUE(archived.pairs.empty());
    EXPECT_TRUE(archived.diagnostics.empty());
  }

  struct ReasonRow {
    const char* name;
    // Each edit starts from legs that would pair and spoils one condition, so the expected reason
    // cannot come from another check. Activities put into extra are added after the two legs.
    std::function<void(CanonicalActivity& out, CanonicalActivity& in, std::vector<CanonicalActivity>& extra)> edit;
    const char* reason;
  };
  const ReasonRow reasons[] = {
      {"other day", [](auto&, auto& in, auto&) { in.date = day(2024, 3, 2); }, "跨日"},
      {"same asset", [](auto&, auto& in, auto&) { in.assetId = "X"; }, "资产缺失或相同"},
      {"no quantity", [](auto& out, auto&, auto&) { out.quantity = D("0.00000001"); }, "数量不足"},
      {"fee on the in leg", [](auto&, auto& in, auto&) { in.fee = D("0.01"); }, "带有费用或税"},
      {"tax on the out leg", [](auto& out, auto&, auto&) { out.tax = D("1"); }, "带有费用或税"},
      {"split that day",
       [](auto&, auto&, auto& extra) {
         // The split is booked in a2 while the conversion is in a1, and it touches the asset of
         // the in leg. One split of either asset on that day is enough, whatever account holds it.
         CanonicalActivity split = canonical("s", "a2", T::split);
         split.assetId = "Y";
         extra.push_back(split);
       },
       "当日存在拆股"},
  };
  for (const ReasonRow& r : reasons) {
    SCOPED_TRACE(r.name);
    CanonicalActivity out = conv("o", "a1", S::conversionOut, "g1", "X");
    CanonicalActivity in = conv("i", "a1", S::conversionIn, "g1", "Y");
    std::vector<CanonicalActivity> extra;
    r.edit(out, in, extra);
    std::vector<CanonicalActivity> all = {out, in};
    all.insert(all.end(), extra.begin(), extra.end());
    const Outcome o = pairConversions(all);
    EXPECT_TRUE(o.pairs.empty());
    const std::string msg = std::string("转换组 conv:g1 ") + r.reason + "，两条活动都将被忽略";
    // The same text appears twice, once for each leg, and the second entry carries the asset and
    // date of the in leg as they stand after the edit.
    EXPECT_EQ(messagesOf(o.diagnostics), (std::vector<std::string>{msg, msg}));
    EXPECT_EQ(o.diagnostics[1].activityId, "i");
    EXPECT_EQ(o.diagnostics[1].assetId, in.assetId);
    EXPECT_EQ(o.diagnostics[1].date, in.date);
  }
}

TEST(ConversionPairing, CompiledLegsAndLedgerOrderOfPairs) {
  // The conversion-in is put first and its conversion-out last, so neither the pair order nor the
  // event order checked below can come from input order alone.
  std::vector<CanonicalActivity> legs = {conv("ci", "a1", S::conversionIn, "c", "Y"),
                                         leg("to", "a1", T::transferOut, "t"), leg("ti", "a2", T::transferIn, "t"),
                                         conv("co", "a1", S::conversionOut, "c", "X")};
  const CompiledLedger l = compileLedger(factsOf(accounts(), {asset("X"), asset("Y")}, legs));
  ASSERT_EQ(l.transferPairs.size(), 2u);
  EXPECT_EQ(l.transferPairs[0].id, "t");  // transfer pairs first
  EXPECT_EQ(l.transferPairs[1].id, "conv:c");
  EXPECT_EQ(l.transferPairs[1].outActivityId, "co");
  // On one instant the conversion-out goes first whatever its sequence.
  std::vector<std::string> order;
  for (const auto& e : l.events) order.push_back(e.activityId);
  // The input order was ci, to, ti, co. The conversion-out moves to the front, the transfer legs
  // keep their order, and the conversion-in goes last.
  EXPECT_EQ(order, (std::vector<std::string>{"co", "to", "ti", "ci"}));
  for (const auto& e : l.events) {
    if (e.activityId == "co") {
      EXPECT_EQ(e.action.kind, EventActionKind::conversionOut);
      // The action keeps the bare group "c", while the pair id on the event has the prefix. Code
      // that looks up a pair from an event needs the prefixed one.
      EXPECT_EQ(e.action.groupId, "c");
      EXPECT_EQ(e.transferPairId, "conv:c");
      EXPECT_FALSE(e.cash);
      EXPECT_EQ(e.contribution.kind, ContributionKind::none);
    }
  }
}

// The one-pass pairing of compiling gives what the two pairings give, in
// their order, and names each pair's legs by position; a split with a
// conversion subtype still marks its day.
TEST(PairingInOnePass, EqualsBothPairingsAndFindsTheLegs) {
  // This activity cannot be a leg, because its type is not an adjustment, but its asset Z is the
  // one that "zo" gives away. It must therefore still block the pair of "zo" and "zi" in group c2.
  CanonicalActivity splitLeg = conv("sx", "a1", S::conversionIn, "c2", "Z");
  splitLeg.type = T::split;
  // The groups are interleaved so that the positions are not trivial. Counting from zero in this
  // list, the legs of t are at 1 and 4, those of s at 5 and 9, and c has its out leg at 6 after
  // its in leg at 0. The lone leg "bad" adds a transfer diagnostic.
  std::vector<CanonicalActivity> legs = {conv("ci", "a1", S::conversionIn, "c", "Y"),
                                         leg("to", "a1", T::transferOut, "t"),
                                         leg("bad", "a2", T::transferIn, "u"),
                                         conv("zi", "a1", S::conversionIn, "c2", "Y"),
                                         leg("ti", "a2", T::transferIn, "t"),
                                         leg("so", "a1", T::transferOut, "s", "X", "5"),
                                         conv("co", "a1", S::conversionOut, "c", "X"),
                                         conv("zo", "a1", S::conversionOut, "c2", "Z"),
                                         splitLeg,
                                         leg("si", "a2", T::transferIn, "s", "X", "5")};
  const CanonicalFacts f = factsOf(accounts(), {asset("X"), asset("Y"), asset("Z")}, legs);
  Diagnostics apart;
  std::vector<TransferPair> expected = resolveTransferPairs(f.activities, f.accounts, apart);
  // Appends to the same diagnostics as the transfer call, so the transfer messages come first. The
  // comparison with the single pass depends on that order.
  const std::vector<TransferPair> conversions = resolveConversionPairs(f.activities, f.accounts, f.assets, apart);
  expected.insert(expected.end(), conversions.begin(), conversions.end());
  Diagnostics together;
  std::vector<PairLegPositions> found;
  EXPECT_EQ(resolveAllPairs(f.activities, f.accounts, f.assets, together, found), expected);
  EXPECT_EQ(together, apart);
  // The positions run parallel to the pairs, so entry i belongs to pair i. The sizes must match
  // before the loop may index both.
  ASSERT_EQ(found.size(), expected.size());
  ASSERT_EQ(expected.size(), 3u);  // t, s and c; c2 falls to the split on its day
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Positions index the activities inside the facts that were passed in, not the local list of
    // legs, so the lookup goes through f.
    EXPECT_EQ(f.activities[found[i].out].id, expected[i].outActivityId);
    EXPECT_EQ(f.activities[found[i].in].id, expected[i].inActivityId);
  }
}

}  // namespace
}  // namespace cindral::kernel
