// Charge lines in the activity metadata, their summary and CSV, the rate
// rule, and the presentation of activity types.

#include <gtest/gtest.h>

#include <set>

#include "features/activities/domain/activity_charge_line.h"
#include "features/activities/domain/activity_presentation.h"
#include "features/activities/domain/charges_summary.h"
#include "features/activities/domain/exchange_rate.h"

namespace cindral::activities {
namespace {

using Lines = std::vector<ActivityChargeLine>;

// Takes the text as it is, without trimming or changing case, so tests can build lines that the
// reader would refuse, such as one with the category "levy".
ActivityChargeLine line(const char* category, const char* label, const char* amount) {
  return {category, label, Decimal::parse(amount)};
}

TEST(ActivityChargeLineTest, ListFromMetadataGivesOnlyUsableLines) {
  // Each text fails at a different step: absent, blank, not JSON, a root that is no object, no
  // charges key, charges that are no list, and a label of ill-formed UTF-8. All must give an empty
  // list rather than throw.
  for (const std::optional<std::string>& text : std::vector<std::optional<std::string>>{
           std::nullopt, "", "  ", "not json", "[1]", "{}", R"({"charges":"x"})", "{\"charges\":[{\"label\":\"\xff\"}]}"}) {
    EXPECT_TRUE(ActivityChargeLine::listFromMetadata(text).empty()) << text.value_or("<none>");
  }
  // Six elements, of which only the last is usable. The others fall one by one: not an object, a
  // category that is present but unknown, a blank label, a negative amount, an amount that does
  // not parse. One bad element must not cost the good one.
  const std::string mixed =
      R"({"charges":[3,{"category":"levy","label":"a","amount":"1"},{"category":"fee","label":"  ","amount":"1"},)"
      R"({"category":"fee","label":"n","amount":"-1"},{"category":"fee","label":"x","amount":"abc"},)"
      R"({"category":"fee","label":"ok","amount":"2"}]})";
  EXPECT_EQ(ActivityChargeLine::listFromMetadata(mixed), (Lines{line("fee", "ok", "2")}));
}

TEST(ActivityChargeLineTest, ReadsLooselyAndWritesCanonically) {
  auto read = ActivityChargeLine::fromJson(
      nlohmann::ordered_json::parse(R"({"category":" TAX ","label":"  Stamp duty ","amount":"1.50"})"));
  // Reading trims and lower-cases the category but only trims the label. The amount loses its
  // trailing zero as text, so 1.50 is written back as 1.5.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->category, "tax");
  EXPECT_EQ(read->label, "Stamp duty");
  EXPECT_EQ(read->amount.toString(), "1.5");
  EXPECT_EQ(read->toJson().dump(), R"({"category":"tax","label":"Stamp duty","amount":"1.5"})");

  // A missing category reads as a fee, whereas an unknown one drops the line. Zero is allowed,
  // since only negative amounts are refused, and an amount may be a JSON number as well as a
  // string.
  auto zeroNoCategory = ActivityChargeLine::fromJson(nlohmann::ordered_json::parse(R"({"label":"c","amount":0})"));
  ASSERT_TRUE(zeroNoCategory);
  EXPECT_EQ(zeroNoCategory->category, "fee");
  auto number = ActivityChargeLine::fromJson(nlohmann::ordered_json::parse(R"({"label":"c","amount":2.5})"));
  ASSERT_TRUE(number);
  EXPECT_EQ(number->amount, Decimal::parse("2.5"));
  // Writing is more lenient than reading: an unknown category goes out as "fee", so the written
  // line can be read again.
  EXPECT_EQ(line("levy", "x", "1").toJson()["category"], "fee");
}

TEST(ActivityChargeLineTest, MergeMetadataTable) {
  const Lines one{line("fee", "Commission", "12.50")};
  // For lines, no value means "leave the metadata alone" and an empty list means "remove the
  // charges". An expected value of none stands for null metadata, not for an empty object.
  struct Case {
    const char* name;
    std::optional<std::string> metadata;
    std::optional<Lines> lines;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {"null list keeps text, even invalid", "{oops", std::nullopt, "{oops"},
      {"null list keeps null", std::nullopt, std::nullopt, std::nullopt},
      {"empty list removes charges, keeps row", R"({"row":3,"charges":[]})", Lines{}, R"({"row":3})"},
      {"empty object and empty list", "{}", Lines{}, std::nullopt},
      {"only charges becomes null", R"({"charges":[{"label":"a","amount":"1"}]})", Lines{}, std::nullopt},
      {"invalid text dropped", "nope", one,
       R"({"charges":[{"category":"fee","label":"Commission","amount":"12.5"}]})"},
      {"ill-formed UTF-8 dropped", std::string("{\"row\":\"\xff\"}"), one,
       R"({"charges":[{"category":"fee","label":"Commission","amount":"12.5"}]})"},
      {"new charges go last, order kept", R"({"values":["中"],"row":1})", one,
       R"({"values":["中"],"row":1,"charges":[{"category":"fee","label":"Commission","amount":"12.5"}]})"},
      {"existing charges replaced in place", R"({"a":1,"charges":[],"b":2})", Lines{line("TAX", "W", "3")},
       R"({"a":1,"charges":[{"category":"tax","label":"W","amount":"3"}],"b":2})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ActivityChargeLine::mergeMetadata(c.metadata, c.lines), c.expected) << c.name;
}

TEST(ActivityChargeLineTest, TotalsCountUnknownCategoriesAsFees) {
  // "other" joins the fees, 1 + 2 = 3, and "Tax" counts as tax whatever its case, which leaves 4.
  const Lines lines{line("fee", "a", "1"), line("other", "b", "2"), line("Tax", "c", "4")};
  EXPECT_EQ(ActivityChargeLine::feeTotal(lines), Decimal(3));
  EXPECT_EQ(ActivityChargeLine::taxTotal(lines), Decimal(4));
  EXPECT_EQ(ActivityChargeLine::feeTotal(Lines{}), Decimal(0));
}

TEST(ChargesSummaryTest, SumsByLabelLargestFirst) {
  // Levy occurs as a fee of 5 and a tax of 1; labels are summed across categories, so it comes to
  // 6 and ranks below the 10. Four lines thus give three labels. The null and the unreadable text
  // add nothing and stop nothing.
  const std::vector<std::optional<std::string>> texts{
      R"({"charges":[{"category":"fee","label":"Levy","amount":"5"},{"category":"tax","label":"Levy","amount":"1"}]})",
      std::nullopt,
      "bad",
      R"({"charges":[{"category":"fee","label":"Big, one","amount":"10"},{"category":"fee","label":"q\"x","amount":"0.5"}]})",
  };
  const auto s = ChargesSummary::fromMetadata(texts);
  EXPECT_EQ(s.feeTotal, Decimal::parse("15.5"));
  EXPECT_EQ(s.taxTotal, Decimal(1));
  EXPECT_EQ(s.total(), Decimal::parse("16.5"));
  EXPECT_EQ(s.lineCount, 4);
  ASSERT_EQ(s.byLabel.size(), 3u);
  EXPECT_EQ(s.byLabel[0].first, "Big, one");
  EXPECT_EQ(s.byLabel[1].first, "Levy");
  EXPECT_EQ(s.byLabel[1].second, Decimal(6));
  // The category totals come first, then one "all" row for each label. A comma or a quote makes
  // the field quoted, with inner quotes doubled.
  EXPECT_EQ(s.toCsv(),
            "category,label,amount\nfee,Total,15.5\ntax,Total,1\nall,\"Big, one\",10\nall,Levy,6\nall,\"q\"\"x\",0.5\n");
}

TEST(ChargesSummaryTest, CsvEdges) {
  // A total of zero gets no row, so an empty summary is the header alone.
  EXPECT_EQ(ChargesSummary{}.toCsv(), "category,label,amount\n");
  ChargesSummary taxOnly;
  taxOnly.taxTotal = Decimal(2);
  // Either line-break character on its own must force quoting, or the row would split in two.
  taxOnly.byLabel = {{"line\nfeed", Decimal(1)}, {"carriage\rreturn", Decimal(1)}};
  EXPECT_EQ(taxOnly.toCsv(),
            "category,label,amount\ntax,Total,2\nall,\"line\nfeed\",1\nall,\"carriage\rreturn\",1\n");
  // Pasted into a spreadsheet, a label that reads as a formula stays text.
  ChargesSummary formulas;
  // A leading = or @ gets an apostrophe in front, while -5 is a plain number and stays unchanged.
  formulas.byLabel = {{"=cmd|' /C calc'!A0", Decimal(1)}, {"@SUM(1)", Decimal(1)}, {"-5", Decimal(1)}};
  EXPECT_EQ(formulas.toCsv(), "category,label,amount\nall,'=cmd|' /C calc'!A0,1\nall,'@SUM(1),1\nall,-5,1\n");
}

TEST(ExchangeRateTest, ExactWhenTerminatingElseTruncated) {
  EXPECT_EQ(exactOrTruncatedQuotient(Decimal(1), Decimal::parse("0.14"))->toString(), "7.142857142857142857");
  // Rounding would end this in 7; the quotient is cut after 18 places instead.
  EXPECT_EQ(exactOrTruncatedQuotient(Decimal(2), Decimal(3))->toString(), "0.666666666666666666");
  // Terminating past 18 places stays exact (no rounding at the scale).
  EXPECT_EQ(exactOrTruncatedQuotient(Decimal(1), Decimal::parse("1024e16"))->toString(),
            "0.00000000000000000009765625");
  // The cut goes toward zero, so a negative quotient keeps the digits of the positive one instead
  // of ending in 7.
  EXPECT_EQ(exactOrTruncatedQuotient(Decimal(-2), Decimal(3))->toString(), "-0.666666666666666666");
  EXPECT_FALSE(exactOrTruncatedQuotient(Decimal(1), Decimal(0)));
}

TEST(ActivityPresentationTest, ColourRolesAndIcons) {
  using T = ActivityType;
  // The types in these three loops are written out by hand, so a new type needs an entry here; the
  // icon check below walks kActivityTypeValues instead.
  for (T t : {T::sell, T::dividend, T::interest, T::deposit, T::transferIn, T::credit})
    EXPECT_EQ(activityTypeColor(t), ThemeColorRole::primary) << enumName(t);
  for (T t : {T::buy, T::withdrawal, T::transferOut, T::fee, T::tax})
    EXPECT_EQ(activityTypeColor(t), ThemeColorRole::error) << enumName(t);
  for (T t : {T::split, T::adjustment, T::unknown})
    EXPECT_EQ(activityTypeColor(t), ThemeColorRole::onSurfaceVariant) << enumName(t);
  EXPECT_EQ(themeColorRoleName(ThemeColorRole::onSurfaceVariant), "onSurfaceVariant");

  // The set drops repeats, so two types sharing an icon would make it smaller than the list of
  // types.
  std::set<std::string_view> icons;
  for (T t : kActivityTypeValues) icons.insert(activityTypeIcon(t));
  EXPECT_EQ(icons.size(), kActivityTypeValues.size());
  EXPECT_EQ(activityTypeIcon(T::transferIn), "call_received");
  EXPECT_EQ(activityTypeIcon(T::unknown), "help_outline");
}

}  // namespace
}  // namespace cindral::activities
