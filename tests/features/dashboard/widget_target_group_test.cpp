// Target group ids: the group a widget belongs to, encoding and parsing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/dashboard/domain/widget_target_group.h"
#include "features/dashboard/domain/widget_target_value_kind.h"

namespace cindral::dashboard {
namespace {

using G = HoldingsWeightGrouping;
using json = nlohmann::ordered_json;

TEST(WidgetTargetGroupTest, SpecForAWidgetFollowsItsKindAndGrouping) {
  // Without a grouping in the props a weight widget groups by asset. An unknown name or a value
  // that is not text falls back the same way, and blanks around a known name are dropped.
  EXPECT_EQ(widgetTargetGroupSpecFor(json::object(), "holdings_weight", "g1")->grouping, G::asset);
  EXPECT_EQ(widgetTargetGroupSpecFor(json{{"grouping", "sector"}}, "holdings_weight")->grouping, G::asset);
  EXPECT_EQ(widgetTargetGroupSpecFor(json{{"grouping", 3}}, "holdings_weight")->grouping, G::asset);
  EXPECT_EQ(widgetTargetGroupSpecFor(json{{"grouping", " risk "}}, "holdings_weight")->grouping, G::risk);
  // Only the weight kind carries a grouping, so "risk" in the props of a pnl widget is ignored.
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(widgetTargetGroupSpecFor(json{{"grouping", "risk"}}, "holdings_pnl", "u"),
            (WidgetTargetGroupSpec{"holdings_pnl", "u", std::nullopt}));
  EXPECT_TRUE(widgetTargetGroupSpecFor(json::object(), "holdings_detail").has_value());
  // These kinds have no targets, so there is no spec at all rather than one without a grouping.
  EXPECT_FALSE(widgetTargetGroupSpecFor(json::object(), "data_overview").has_value());
  EXPECT_FALSE(widgetTargetGroupSpecFor(json::object(), "cumulative_pnl").has_value());
}

TEST(WidgetTargetGroupTest, EncodesWithTheUniqueIdTrimmed) {
  EXPECT_EQ((WidgetTargetGroupSpec{"holdings_weight", " g1 ", G::account}.encode()), "holdings_weight|account|g1");
  // A weight spec without a grouping keeps its empty middle field, so the id still has three
  // fields; the other kinds have two.
  EXPECT_EQ((WidgetTargetGroupSpec{"holdings_weight", "g1", std::nullopt}.encode()), "holdings_weight||g1");
  EXPECT_EQ((WidgetTargetGroupSpec{"holdings_pnl", " g1 ", std::nullopt}.encode()), "holdings_pnl|g1");
  EXPECT_EQ((WidgetTargetGroupSpec{"holdings_detail", "w_1_abcd", std::nullopt}.encode()), "holdings_detail|w_1_abcd");
}

TEST(WidgetTargetGroupTest, ParsesOnlyWellFormedGroupIds) {
  struct Case {
    const char* text;
    std::optional<WidgetTargetGroupSpec> expected;
  };
  // Text is split at the bars and each field trimmed. A weight id needs exactly three fields, with
  // a lower-case known grouping in the middle; detail and pnl ids need exactly two. A blank unique
  // id, a surplus field or another kind gives none, and so does a bare widget id, which has no
  // bar.
  const Case cases[] = {
      {"holdings_weight|risk|g1", WidgetTargetGroupSpec{"holdings_weight", "g1", G::risk}},
      {"  holdings_weight | account |  g1 ", WidgetTargetGroupSpec{"holdings_weight", "g1", G::account}},
      {"holdings_weight|asset|g1", WidgetTargetGroupSpec{"holdings_weight", "g1", G::asset}},
      {"holdings_weight|g1", std::nullopt},
      {"holdings_weight|x|g1", std::nullopt},
      {"holdings_weight|Risk|g1", std::nullopt},
      {"holdings_weight|risk|", std::nullopt},
      {"holdings_weight|risk| ", std::nullopt},
      {"holdings_weight|risk|g1|x", std::nullopt},
      {"holdings_detail|g1", WidgetTargetGroupSpec{"holdings_detail", "g1", std::nullopt}},
      {" holdings_pnl | g1 ", WidgetTargetGroupSpec{"holdings_pnl", "g1", std::nullopt}},
      {"holdings_detail|g1|x", std::nullopt},
      {"holdings_detail|", std::nullopt},
      {"cumulative_pnl|g1", std::nullopt},
      {"w_1700000000000000_abcd1234", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseWidgetTargetGroupId(c.text), c.expected) << c.text;
  }
  // Encoding and parsing are inverse for every grouping.
  for (G g : {G::asset, G::account, G::risk}) {
    // The id holds a hyphen but no bar, as a bar inside it would add a field and the text would no
    // longer parse.
    const WidgetTargetGroupSpec spec{"holdings_weight", "id-1", g};
    EXPECT_EQ(parseWidgetTargetGroupId(spec.encode()), spec);
  }
}

// Blanks around a key are tolerated but case is not, and an unknown key gives none instead of a
// default kind.
TEST(WidgetTargetValueKindTest, ParsesTrimmedExactKeys) {
  EXPECT_EQ(tryParseWidgetTargetValueKind(" ratio "), WidgetTargetValueKind::ratio);
  EXPECT_EQ(tryParseWidgetTargetValueKind("price"), WidgetTargetValueKind::price);
  EXPECT_EQ(tryParseWidgetTargetValueKind("number"), WidgetTargetValueKind::number);
  EXPECT_FALSE(tryParseWidgetTargetValueKind("Ratio"));
  EXPECT_FALSE(tryParseWidgetTargetValueKind(""));
  EXPECT_FALSE(tryParseWidgetTargetValueKind("weight"));
  for (auto k : {WidgetTargetValueKind::price, WidgetTargetValueKind::amount, WidgetTargetValueKind::ratio,
                 WidgetTargetValueKind::count, WidgetTargetValueKind::number}) {
    // The key written for each of the five kinds must lead back to that same kind, or stored
    // targets would lose it on reading.
    EXPECT_EQ(tryParseWidgetTargetValueKind(storageKey(k)), k);
  }
}

}  // namespace
}  // namespace cindral::dashboard
