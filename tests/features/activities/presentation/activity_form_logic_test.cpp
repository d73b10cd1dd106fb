// The form's rules without a window: split factor and ratio, the field
// matrix, the checks, the computed amount, pair candidates and the rate line.

#include <gtest/gtest.h>

#include "core/formatting/number_format.h"
#include "features/activities/presentation/activity_form_logic.h"

namespace cindral::activities {
namespace {

// A null pointer stands for a missing value, which lets the case tables below mix numbers and
// gaps.
std::optional<Decimal> dec(const char* s) { return s ? std::optional(Decimal::parse(s)) : std::nullopt; }
// Comparing as text also pins the printed form, such as "4" rather than "4.000000", and gives a
// missing value a readable name.
std::string text(const std::optional<Decimal>& d) { return d ? d->toString() : "<none>"; }

TEST(SplitFunctions, FactorAndRatioBothWays) {
  struct Case {
    const char* ratio;
    SplitMode mode;
    const char* factor;
  };
  // For a consolidation the factor is one over the ratio, to six places: 1 / 0.25 = 4, and 1 / 0.3
  // gives 3.333333. The ratio 0.333333333333 gives 3.000000000003, which comes back as 3. A ratio
  // of 1 changes nothing, so it has no factor in either mode. Zero, negative and missing ratios
  // have none either.
  const Case toFactor[] = {
      {"0.25", SplitMode::consolidation, "4"},
      {"0.1", SplitMode::consolidation, "10"},
      {"0.333333333333", SplitMode::consolidation, "3"},
      {"0.3", SplitMode::consolidation, "3.333333"},
      {"2", SplitMode::split, "2"},
      {"1", SplitMode::split, nullptr},
      {"1", SplitMode::consolidation, nullptr},
      {"0", SplitMode::consolidation, nullptr},
      {"-2", SplitMode::split, nullptr},
      {nullptr, SplitMode::split, nullptr},
  };
  // A null factor in the table means that no result is expected.
  for (const Case& c : toFactor) {
    EXPECT_EQ(text(splitFactorFromRatio(dec(c.ratio), c.mode)), c.factor ? c.factor : "<none>")
        << (c.ratio ? c.ratio : "none");
  }
  EXPECT_EQ(text(splitRatioFromFactor(SplitMode::consolidation, dec("10"))), "0.1");
  // Twelve places are enough for the way back: the table above turns this same ratio into exactly
  // 3.
  EXPECT_EQ(text(splitRatioFromFactor(SplitMode::consolidation, dec("3"))), "0.333333333333");
  EXPECT_EQ(text(splitRatioFromFactor(SplitMode::split, dec("3"))), "3");
  // Zero gives no ratio, so a consolidation never has to divide by it and a split never wipes out
  // a holding.
  EXPECT_EQ(text(splitRatioFromFactor(SplitMode::split, dec("0"))), "<none>");
  EXPECT_EQ(text(splitRatioFromFactor(SplitMode::split, std::nullopt)), "<none>");

  // The mode follows from the ratio being below 1. Zero therefore counts as a consolidation
  // although it has no factor, while 1 and a missing ratio fall back to split.
  EXPECT_EQ(splitModeForRatio(dec("0.25")), SplitMode::consolidation);
  EXPECT_EQ(splitModeForRatio(dec("0")), SplitMode::consolidation);
  EXPECT_EQ(splitModeForRatio(dec("1")), SplitMode::split);
  EXPECT_EQ(splitModeForRatio(std::nullopt), SplitMode::split);
}

// type × advanced fields × extra types: which inputs show, which are
// required, which subtypes are offered.
TEST(FieldMatrix, EveryTypeWithAndWithoutTheFeatures) {
  using T = ActivityType;
  using S = ActivitySubtype;
  // The rows below are filled by position, so a flag added or moved here silently shifts the
  // meaning of every row. The last two flags hold the expected answers of activityAmountRequired
  // for a missing subtype.
  struct Row {
    T type;
    bool always;  // offered without extra types
    bool asset, assetRequired, qty, qtyRequired, feeAmount, computed, split, external;
    bool amountRequiredWithoutAsset, amountRequiredWithAsset;
    std::vector<S> subtypes;
  };
  // The transfers are the rows where the asset decides: without one the amount is required, with
  // one it is not. Buy, sell and split never require an amount, and for buy and sell it is
  // computed. The order of the subtypes is part of the expectation.
  const std::vector<Row> rows = {
      {T::buy, true, true, true, true, true, true, true, false, false, false, false, {S::positionOpen, S::positionClose}},
      {T::sell, true, true, true, true, true, true, true, false, false, false, false, {S::positionOpen, S::positionClose}},
      {T::dividend, false, true, false, false, false, true, false, false, false, true, true,
       {S::drip, S::dividendInKind, S::returnOfCapital}},
      {T::interest, false, true, false, false, false, true, false, false, false, true, true, {S::stakingReward}},
      {T::deposit, true, false, false, false, false, true, false, false, false, true, true, {}},
      {T::withdrawal, true, false, false, false, false, true, false, false, false, true, true, {}},
      {T::transferIn, false, true, false, true, false, true, false, false, true, true, false, {}},
      {T::transferOut, false, true, false, true, false, true, false, false, true, true, false, {}},
      {T::fee, false, false, false, false, false, true, false, false, false, true, true, {}},
      {T::tax, false, false, false, false, false, true, false, false, false, true, true, {}},
      {T::split, true, true, true, false, false, false, false, true, false, false, false, {}},
      {T::credit, false, false, false, false, false, true, false, false, false, true, true,
       {S::bonus, S::rebate, S::refund, S::reimbursement}},
      {T::adjustment, false, false, false, false, false, true, false, false, false, false, false,
       {S::optionExpiry, S::returnOfCapital, S::notionalDistribution, S::conversionOut, S::conversionIn}},
  };
  // Thirteen types times two switches make 52 passes. The expected flags do not depend on the
  // switches, apart from the few lines that name them.
  for (const Row& r : rows) {
    for (bool advanced : {false, true}) {
      for (bool extra : {false, true}) {
        // Names the type and the switches in a failure message, as the line number alone would be
        // the same for every pass.
        SCOPED_TRACE(std::string(storageKey(r.type)) + (advanced ? " advanced" : "") + (extra ? " extra" : ""));
        // Buy is passed as the edited type because it is in the list anyway. Passing r.type would
        // add the type under test and make the check pass by itself.
        const auto offered = activityFormTypes(extra, ActivityType::buy);
        EXPECT_EQ(std::find(offered.begin(), offered.end(), r.type) != offered.end(), r.always || extra);
        const ActivityFormFields f = activityFormFields(r.type, advanced);
        EXPECT_EQ(f.asset, r.asset);
        EXPECT_EQ(f.assetRequired, r.assetRequired);
        EXPECT_EQ(f.quantityAndPrice, r.qty);
        EXPECT_EQ(f.quantityRequired, r.qtyRequired);
        EXPECT_EQ(f.feeAndAmount, r.feeAmount);
        EXPECT_EQ(f.amountComputed, r.computed);
        EXPECT_EQ(f.split, r.split);
        EXPECT_EQ(f.externalSwitch, r.external);
        // A split has no tax or charges even with the advanced fields on.
        EXPECT_EQ(f.taxAndCharges, advanced && r.type != T::split);
        EXPECT_EQ(f.advanced, advanced);
        // Without the advanced fields the list has to be empty, not just hidden.
        EXPECT_EQ(f.subtypes, advanced ? r.subtypes : std::vector<S>{});
        EXPECT_EQ(f.subtype, advanced && !r.subtypes.empty());
        EXPECT_EQ(activityAmountRequired(r.type, false, std::nullopt), r.amountRequiredWithoutAsset);
        EXPECT_EQ(activityAmountRequired(r.type, true, std::nullopt), r.amountRequiredWithAsset);
      }
    }
  }
  // With no subtype an adjustment needs no amount, as its row above says. These two subtypes make
  // it required even without an asset.
  EXPECT_TRUE(activityAmountRequired(T::adjustment, false, S::returnOfCapital));
  EXPECT_TRUE(activityAmountRequired(T::adjustment, false, S::notionalDistribution));
  EXPECT_FALSE(activityAmountRequired(T::adjustment, false, S::conversionOut));
  EXPECT_FALSE(activityAmountRequired(T::unknown, false, std::nullopt));
}

TEST(FieldMatrix, TypeListAppendsAnEditedTypeThatIsNotOffered) {
  using T = ActivityType;
  // The edited type goes to the end of the list, so an existing dividend can still be shown while
  // extra types are off. Buy on the next check is already listed and must not appear twice.
  EXPECT_EQ(activityFormTypes(false, T::dividend),
            (std::vector<T>{T::buy, T::sell, T::deposit, T::withdrawal, T::split, T::dividend}));
  EXPECT_EQ(activityFormTypes(false, T::buy), (std::vector<T>{T::buy, T::sell, T::deposit, T::withdrawal, T::split}));
  const auto all = activityFormTypes(true, T::buy);
  // Matches the thirteen rows of the matrix test; a new type needs a row there as well.
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all.back(), T::adjustment);
  // Even a type the form does not know is appended, after the thirteen offered ones.
  EXPECT_EQ(activityFormTypes(true, T::unknown).back(), T::unknown);
}

TEST(FieldChecks, RequiredPositiveAndUnreadable) {
  struct Case {
    const char* text;
    bool required, positive;
    FieldError expected;
  };
  // Blank text is an error only when the field is required, and spaces alone count as blank.
  // Unreadable text is an error even in an optional field. Zero and -1 fail under the positive
  // rule, while -1 passes without it. A grouping comma is accepted.
  const Case cases[] = {
      {"", false, false, FieldError::none},     {"  ", true, false, FieldError::required},
      {"abc", false, false, FieldError::invalidNumber}, {"0", false, true, FieldError::invalidNumber},
      {"-1", false, true, FieldError::invalidNumber},   {"-1", false, false, FieldError::none},
      {"1,234.5", true, true, FieldError::none},        {"2.5", true, true, FieldError::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validateDecimalField(QString::fromUtf8(c.text), c.required, c.positive), c.expected) << c.text;
  }
}

TEST(ComputedAmount, BuyAddsChargesSellSubtractsThem) {
  // 10 × 2.5 = 25, and the charges are 1 + 0.5. A buy costs 26.5 and a sale brings in 23.5.
  EXPECT_EQ(text(computedActivityAmount(ActivityType::buy, "10", "2.5", "1", "0.5")), "26.5");
  EXPECT_EQ(text(computedActivityAmount(ActivityType::sell, "10", "2.5", "1", "0.5")), "23.5");
  // An unreadable fee and an empty tax count as zero, so the total stays visible while the user is
  // typing. An empty quantity gives no total at all, and a deposit has none because its amount is
  // entered by hand.
  EXPECT_EQ(text(computedActivityAmount(ActivityType::buy, "10", "2.5", "x", "")), "25");
  EXPECT_EQ(text(computedActivityAmount(ActivityType::buy, "", "2.5", "1", "")), "<none>");
  EXPECT_EQ(text(computedActivityAmount(ActivityType::deposit, "10", "2.5", "1", "")), "<none>");
}

// Type, status and subtype are passed as the stored text, not as enum values. The account and
// currency are the same for every leg, so they play no part in what these tests tell apart.
db::ActivityRecord leg(std::string id, std::string type, QDateTime at, std::string status = "posted",
                       std::optional<std::string> group = std::nullopt, std::optional<std::string> subtype = {}) {
  db::ActivityRecord a;
  a.id = std::move(id);
  a.accountId = "acc";
  a.type = std::move(type);
  a.status = std::move(status);
  a.activityDate = db::UnixTime(at.toSecsSinceEpoch());
  a.sourceGroupId = std::move(group);
  a.subtype = std::move(subtype);
  a.currency = "USD";
  return a;
}

TEST(PairCandidates, WindowStatusGroupsOrderAndCap) {
  const QDate d(2024, 3, 10);
  auto at = [](int day, int h = 0, int m = 0) { return QDateTime(QDate(2024, 3, day), QTime(h, m)); };
  // The list is deliberately not in the expected order. Around the 10th the window takes in seven
  // days on both sides: the 3rd and the 17th are in, even at 23:59, while the 2nd and the 18th are
  // out. The other legs test one reason each for being kept or dropped.
  std::vector<db::ActivityRecord> all = {
      leg("start3", "transfer_out", at(3)),
      leg("end17", "transfer_out", at(17, 23, 59)),
      leg("start2", "transfer_out", at(2)),
      leg("start18", "transfer_out", at(18)),
      leg("pending", "transfer_out", at(10), "pending"),
      leg("wrongType", "transfer_in", at(10)),
      leg("b-after", "transfer_out", at(12)),
      leg("a-before", "transfer_out", at(8)),
      leg("otherPair", "transfer_out", at(10), "posted", std::string("link:x:y")),
      leg("blankGroup", "transfer_out", at(10), "posted", std::string("  ")),
      leg("ownGroup", "transfer_out", at(11), "posted", std::string("G")),
      leg("self", "transfer_out", at(10)),
  };
  // The query describes an edited transfer that already belongs to group G. Its own row is left
  // out, and legs of G stay eligible while those of another group do not. A group of spaces counts
  // as no group.
  PairQuery q;
  q.type = ActivityType::transferIn;
  q.editedId = "self";
  q.loadedGroupId = "G";
  q.pairGroupId = "G";
  q.date = QDateTime(d, QTime(0, 0));
  std::vector<std::string> ids;
  for (const auto& a : pairCandidates(all, q)) ids.push_back(a.id);
  // Nearest day first, then by id. The 8th and the 12th are both two days away, so "a-before"
  // precedes "b-after". The 17th and the 3rd are both seven days away, and "end17" precedes
  // "start3" although its date is later.
  EXPECT_EQ(ids, (std::vector<std::string>{"blankGroup", "ownGroup", "a-before", "b-after", "end17", "start3"}));

  // Conversions pair by subtype, whatever the type.
  std::vector<db::ActivityRecord> conv = {leg("in", "adjustment", at(10), "posted", {}, std::string("CONVERSION_IN")),
                                          leg("out", "adjustment", at(10), "posted", {}, std::string("CONVERSION_OUT"))};
  // Both legs have the type adjustment, so the subtype alone decides: a conversion out must find
  // the conversion in and not another out.
  PairQuery cq;
  cq.type = ActivityType::adjustment;
  cq.subtype = ActivitySubtype::conversionOut;
  cq.date = q.date;
  ASSERT_EQ(pairCandidates(conv, cq).size(), 1u);
  EXPECT_EQ(pairCandidates(conv, cq).front().id, "in");

  // Only the 30 nearest.
  std::vector<db::ActivityRecord> many;
  // Spreads 40 legs over the 3rd to the 16th, three a day up to the 14th and two on each of the
  // last two days.
  for (int i = 0; i < 40; ++i) {
    many.push_back(leg("c" + std::to_string(100 + i), "transfer_out", at(3 + i % 14)));
  }
  PairQuery mq = q;
  mq.editedId.reset();
  const auto kept = pairCandidates(many, mq);
  ASSERT_EQ(kept.size(), kMaxPairCandidates);
  // 27 legs lie within four days of the 10th and five more are exactly five days away, so the 30
  // nearest reach five days and no further. Keeping the first 30 of the input instead would let in
  // legs from the 3rd.
  for (const auto& a : kept) EXPECT_LE(std::llabs(wholeDaysBetween(a.activityDate, mq.date)), 5);
}

TEST(SameAccountFxRate, ExactOrEightPlaces) {
  // The rate is the second amount over the first: 1 / 3 is cut to eight places, while 781.5 / 100
  // = 7.815 is exact and gets no padding. A zero, empty or unreadable amount gives no rate.
  EXPECT_EQ(text(sameAccountFxRate("3", "1")), "0.33333333");
  EXPECT_EQ(text(sameAccountFxRate("100", "781.5")), "7.815");
  EXPECT_EQ(text(sameAccountFxRate("0", "1")), "<none>");
  EXPECT_EQ(text(sameAccountFxRate("", "1")), "<none>");
  EXPECT_EQ(text(sameAccountFxRate("2", "x")), "<none>");
}

}  // namespace
}  // namespace cindral::activities
