// Account filters of the widgets and the risk tiers of holdings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "features/dashboard/domain/holding_risk.h"
#include "features/dashboard/domain/widget_account_filter.h"

namespace cindral::dashboard {
namespace {

using json = nlohmann::ordered_json;
using Ids = std::vector<std::string>;

// Brace-initialises the filter from the ids as given instead of going through of, so the expected
// lists below are written already trimmed, sorted and free of duplicates.
WidgetAccountFilter chosen(Ids ids) { return WidgetAccountFilter{false, std::move(ids)}; }

TEST(WidgetAccountFilterTest, ReadsStoredSourcesLeniently) {
  const auto all = WidgetAccountFilter::allAccounts();
  struct Case {
    json stored;
    WidgetAccountFilter expected;
  };
  // The kind is trimmed but must match in lower case, and a null or blank kind counts as accounts.
  // Only a boolean true in "all" selects everything; the string "true" is ignored. A missing or
  // non-array list means all accounts, while an empty array stays a choice of none. The number 7
  // becomes the text "7" and sorts before "a". A JSON string that itself holds JSON text is
  // decoded once more.
  const Case cases[] = {
      {json::parse(R"({"kind":"ACCOUNTS","accountIds":["a"]})"), all},
      {json::parse(R"({"kind":"  accounts ","accountIds":["a"]})"), chosen({"a"})},
      {json::parse(R"({"kind":"accounts","accountIds":["b"," a ","",null,"b",7]})"), chosen({"7", "a", "b"})},
      {json::parse(R"({"kind":"accounts","all":"true","accountIds":["x"]})"), chosen({"x"})},
      {json::parse(R"({"kind":"accounts","all":true,"accountIds":["x"]})"), all},
      {json::parse(R"({"kind":"accounts","all":false,"accountIds":["x"]})"), chosen({"x"})},
      {json::parse(R"({"kind":"accounts"})"), all},
      {json::parse(R"({"kind":"accounts","accountIds":"a"})"), all},
      {json::parse(R"({"kind":"accounts","accountIds":[]})"), chosen({})},
      {json::parse(R"({"kind":null,"accountIds":["a"]})"), chosen({"a"})},
      {json::parse(R"({"kind":" ","accountIds":["a"]})"), chosen({"a"})},
      {json::parse(R"({"kind":"portfolio","accountIds":["a"]})"), all},
      {json(R"({"kind":"accounts","accountIds":["c","a"]})"), chosen({"a", "c"})},
      {json("{not json"), all},
      {json(12), all},
      {json(), all},
      {json::array({"a"}), all},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readWidgetAccountFilter(c.stored), c.expected) << c.stored.dump();
  }
  // An empty list and no list are different answers: the first lets no account through, the second
  // sets no restriction.
  EXPECT_EQ(readWidgetAccountFilter(json::parse(R"({"accountIds":[]})")).filterIds(), std::optional<Ids>(Ids{}));
  EXPECT_EQ(all.filterIds(), std::nullopt);
}

TEST(WidgetAccountFilterTest, WritesAllOrTheChosenListOnly) {
  // Comparing the dumped text also fixes the key order, since ordered_json keeps the order of
  // insertion.
  EXPECT_EQ(widgetAccountFilterToJson(WidgetAccountFilter::allAccounts()).dump(), R"({"kind":"accounts","all":true})");
  EXPECT_EQ(widgetAccountFilterToJson(WidgetAccountFilter::of({"b", " a", "b", ""})).dump(),
            R"({"kind":"accounts","accountIds":["a","b"]})");
  EXPECT_EQ(widgetAccountFilterToJson(WidgetAccountFilter::of({})).dump(), R"({"kind":"accounts","accountIds":[]})");
  // What is written reads back as itself.
  for (const auto& f : {WidgetAccountFilter::allAccounts(), chosen({"a", "b"}), chosen({})}) {
    EXPECT_EQ(readWidgetAccountFilter(widgetAccountFilterToJson(f)), f);
    // The second pass wraps the dumped text in a JSON string, the other stored form the reader
    // takes.
    EXPECT_EQ(readWidgetAccountFilter(json(widgetAccountFilterToJson(f).dump())), f);
  }
}

TEST(HoldingRiskTest, ThresholdsReadWholeOrFallBackToDefaults) {
  const auto d = HoldingRiskThresholds::defaults();
  struct Case {
    const char* json;
    HoldingRiskThresholds expected;
  };
  // A set is accepted only when 0 < lowMax < mediumMax < highMax and each bound is a finite number
  // or text of one, blanks around it allowed. One bad bound discards all three, so the good 0.2
  // and 0.3 next to "abc" are not kept. A highMax of 2 shows that bounds may exceed 1.
  const Case cases[] = {
      {R"({"lowMax":" 0.1 ","mediumMax":0.2,"highMax":0.3})", {0.1, 0.2, 0.3}},
      {R"({"lowMax":0.05,"mediumMax":"0.5","highMax":"2"})", {0.05, 0.5, 2.0}},
      {R"({"lowMax":0,"mediumMax":0.2,"highMax":0.3})", d},
      {R"({"lowMax":0.2,"mediumMax":0.2,"highMax":0.3})", d},
      {R"({"lowMax":0.1,"mediumMax":0.3,"highMax":0.2})", d},
      {R"({"lowMax":0.1,"mediumMax":0.2})", d},
      {R"({"lowMax":"abc","mediumMax":0.2,"highMax":0.3})", d},
      {R"({"lowMax":"inf","mediumMax":0.2,"highMax":0.3})", d},
      {R"({"lowMax":null,"mediumMax":0.2,"highMax":0.3})", d},
      {R"({"lowMax":-0.1,"mediumMax":0.2,"highMax":0.3})", d},
      {R"([0.1,0.2,0.3])", d},
      {R"("0.1")", d},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HoldingRiskThresholds::fromJson(json::parse(c.json)), c.expected) << c.json;
  }
  const HoldingRiskThresholds custom{0.1, 0.2, 0.3};
  EXPECT_EQ(HoldingRiskThresholds::fromJson(custom.toJson()), custom);
  EXPECT_EQ(custom.toJson().dump(), R"({"lowMax":0.1,"mediumMax":0.2,"highMax":0.3})");
  EXPECT_EQ(custom.hash(), (HoldingRiskThresholds{0.1, 0.2, 0.3}.hash()));
}

TEST(HoldingRiskTest, EachBoundBelongsToTheHigherTier) {
  using T = HoldingRiskTier;
  const auto d = HoldingRiskThresholds::defaults();
  // The default bounds are 0.15, 0.25 and 0.4: 0.1499 is still low and 0.15 already medium. Zero
  // is a valid low value, whereas negative, non-finite and absent ones have no tier.
  const std::pair<std::optional<double>, T> cases[] = {
      {0.0, T::low},       {0.1499, T::low},     {0.15, T::medium},
      {0.2499, T::medium}, {0.25, T::high},      {0.3999, T::high},
      {0.4, T::extreme},   {3.0, T::extreme},    {-0.01, T::unknown},
      {std::nan(""), T::unknown}, {std::numeric_limits<double>::infinity(), T::unknown}, {std::nullopt, T::unknown},
  };
  for (const auto& [v, tier] : cases) {
    // The message tests the optional first, because the last case has no value to dereference.
    EXPECT_EQ(d.tierFor(v), tier) << (v ? std::to_string(*v) : "none");
  }
}

}  // namespace
}  // namespace cindral::dashboard
