/*
 * Checks how holdings and cash are split into weighted slices per taxonomy, and how taxonomy kinds
 * map to storage keys and display names. The allocation cases feed assignments, cash and holdings
 * to buildTaxonomyAllocation and compare each slice as text, so value, weight and slice order are
 * pinned together.
 */
#include "features/taxonomy/domain/taxonomy_allocation.h"

#include <gtest/gtest.h>

#include "l10n/support/language_tables.h"

namespace cindral::taxonomy {

using kernel::HoldingResult;
namespace {

Decimal d(const char* text) { return Decimal::parse(text); }

// Passing nullopt leaves marketValue unset, which stands for a holding without a price and differs
// from a value of zero.
HoldingResult holding(std::string assetId, std::optional<const char*> value) {
  HoldingResult h;
  h.assetId = std::move(assetId);
  h.quantity = d("1");
  if (value) h.marketValue = d(*value);
  return h;
}

// key=value@weight, in slice order.
std::vector<std::string> describe(const TaxonomyAllocation& a) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < a.slices.size(); ++i) {
    const auto& [key, slice] = a.slices.at(i);
    out.push_back(key + "=" + slice.value.toString() + "@" + slice.weight.toString());
  }
  return out;
}

TEST(TaxonomyKind, StorageKeysRoundTripExactly) {
  for (TaxonomyKind k : kTaxonomyKindValues) {
    EXPECT_EQ(taxonomyKindFromStorage(std::string(storageKey(k))), k);
  }
  EXPECT_EQ(storageKey(TaxonomyKind::assetClass), "asset_class");
  EXPECT_EQ(storageKey(TaxonomyKind::securityType), "security_type");
  // Matching is case-sensitive, so "Sector" is not the sector kind. Unknown, empty and absent keys
  // fall back to custom instead of failing.
  EXPECT_EQ(taxonomyKindFromStorage(std::string("Sector")), TaxonomyKind::custom);
  EXPECT_EQ(taxonomyKindFromStorage(std::string("")), TaxonomyKind::custom);
  EXPECT_EQ(taxonomyKindFromStorage(std::nullopt), TaxonomyKind::custom);
}

TEST(TaxonomyKind, DisplayNameUsesTheKindLabelExceptForCustom) {
  const auto& en = l10n_test::table("en");
  EXPECT_EQ(taxonomyDisplayName(en, std::string("sector"), QStringLiteral("行业")), en.taxonomyKindSector());
  EXPECT_EQ(taxonomyDisplayName(en, std::string("custom"), QStringLiteral("Mine")), QStringLiteral("Mine"));
  EXPECT_EQ(taxonomyDisplayName(en, std::string("Sector"), QStringLiteral("Mine")), QStringLiteral("Mine"));
}

// The total is cash plus the priced holdings, negative ones included, but a negative holding gets
// no slice. With a = 4 and n = -2 the total is 2, so c1 weighs 4 / 2 = 2. Truncated weights need
// not add up to 1: the thirds give 0.99999999. Cash joins the unclassified slice after the
// holdings, as in 10 + 10 + 10 = 30 of 50, or 0.6.
TEST(TaxonomyAllocation, Cases) {
  struct Case {
    const char* what;
    TaxonomyAssignmentMap assignments;
    const char* cash;
    std::vector<HoldingResult> holdings;
    std::vector<std::string> expected;  // slices of "t1"; empty list marker below
    bool empty = false;
  };
  const std::vector<Case> cases = {
      {"only cash", {}, "100", {}, {"unclassified=100@1"}},
      {"nothing positive", {}, "0", {holding("a", "1"), holding("b", "-1")}, {}, true},
      {"negative cash sinks total", {}, "-5", {holding("a", "5")}, {}, true},
      {"unassigned holdings", {}, "0", {holding("a", "1"), holding("b", "2")}, {"unclassified=3@1"}},
      {"thirds truncate", {{"a", {{"t1", "c1"}}}, {"b", {{"t1", "c2"}}}}, "0", {holding("a", "1"), holding("b", "2")},
       {"c1=1@0.33333333", "c2=2@0.66666666"}},
      {"quarters exact", {{"a", {{"t1", "c1"}}}, {"b", {{"t1", "c2"}}}}, "0", {holding("a", "1"), holding("b", "3")},
       {"c1=1@0.25", "c2=3@0.75"}},
      {"ten places when exact", {{"a", {{"t1", "c1"}}}}, "1023", {holding("a", "1")},
       {"c1=1@0.0009765625", "unclassified=1023@0.9990234375"}},
      {"unpriced and negative holdings", {{"a", {{"t1", "c1"}}}}, "0",
       {holding("x", std::nullopt), holding("a", "4"), holding("n", "-2")}, {"c1=4@2"}},
      {"unclassified at first unclassified holding", {{"b", {{"t1", "c1"}}}}, "10",
       {holding("a", "10"), holding("b", "20"), holding("c", "10")}, {"unclassified=30@0.6", "c1=20@0.4"}},
      {"cash last when only cash is unclassified", {{"a", {{"t1", "c1"}}}}, "5", {holding("a", "15")},
       {"c1=15@0.75", "unclassified=5@0.25"}},
      {"other taxonomy's assignment does not count", {{"a", {{"t2", "c9"}}}}, "0", {holding("a", "1")},
       {"unclassified=1@1"}},
  };
  for (const auto& c : cases) {
    const auto got = buildTaxonomyAllocation(c.assignments, d(c.cash), c.holdings, {"t1", "t2"});
    // A total of zero or less yields no allocation for either taxonomy, so got[0] must not be
    // read.
    if (c.empty) {
      EXPECT_TRUE(got.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(got.size(), 2u) << c.what;
    EXPECT_EQ(got[0].taxonomyId, "t1");
    EXPECT_EQ(describe(got[0]), c.expected) << c.what;
  }
}

// The flag depends on the assignment map, not on what is held: "unheld" is in no holding, yet t2
// reports assignments while its one slice is still all cash.
TEST(TaxonomyAllocation, HasAssignmentsTellsWhetherAnyoneIsAssigned) {
  const auto got = buildTaxonomyAllocation({{"unheld", {{"t2", "c"}}}}, d("100"), {}, {"t1", "t2"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].hasAssignments);
  EXPECT_TRUE(got[1].hasAssignments);
  EXPECT_EQ(describe(got[1]), std::vector<std::string>{"unclassified=100@1"});
}

// 1/1024 ends after ten places and is kept whole, while 2/3 never ends and is cut at eight. The
// cut goes toward zero for negative values too, so the last digit stays 6 and is not rounded to 7.
TEST(TaxonomyWeight, ExactElseTruncatedAtEight) {
  EXPECT_EQ(taxonomyWeight(d("1"), d("1024")).toString(), "0.0009765625");
  EXPECT_EQ(taxonomyWeight(d("2"), d("3")).toString(), "0.66666666");
  EXPECT_EQ(taxonomyWeight(d("-2"), d("3")).toString(), "-0.66666666");
}

}  // namespace
}  // namespace cindral::taxonomy
