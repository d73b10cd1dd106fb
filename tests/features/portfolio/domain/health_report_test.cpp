/*
 * Checks how health findings are named, keyed and hidden. Kinds have fixed numbers and names; a
 * finding's ignore key is built from its kind, account, asset and day unless it brings a key of
 * its own. assembleHealthReport receives findings together with ignored keys and leaves out those
 * whose key is listed. The keys thus link the tests: a change in their form in the second test
 * would also stop the third from matching, and ignored findings would reappear.
 */
#include "features/portfolio/domain/health_report.h"

#include <gtest/gtest.h>

namespace cindral::kernel {
namespace {

TEST(HealthReportTest, KindsKeepTheirIndexAndNames) {
  // A few numbers spread over the range are enough to notice a kind inserted or moved before them,
  // since the later ones would shift.
  EXPECT_EQ(static_cast<int>(HealthIssueKind::staleQuote), 0);
  EXPECT_EQ(static_cast<int>(HealthIssueKind::negativeCash), 16);
  EXPECT_EQ(static_cast<int>(HealthIssueKind::valuationGap), 18);
  EXPECT_EQ(static_cast<int>(HealthIssueKind::taxonomyCycle), 26);
  // The text form carries the type's prefix and the name form does not. Reading a name refuses the
  // prefixed text, as the last check shows.
  EXPECT_EQ(healthIssueKindText(HealthIssueKind::trackingModeMismatch), "HealthIssueKind.trackingModeMismatch");
  // Relies on the kinds being numbered from 0 without gaps up to the count.
  for (std::size_t i = 0; i < kHealthIssueKindCount; ++i) {
    const auto kind = static_cast<HealthIssueKind>(i);
    EXPECT_EQ(healthIssueKindFromName(healthIssueKindName(kind)), kind) << i;
  }
  EXPECT_EQ(healthIssueKindFromName("HealthIssueKind.staleQuote"), std::nullopt);
}

TEST(HealthReportTest, ComposedAndExplicitKeys) {
  // The time of day, 14:30, must not appear in a key: the expected keys end in the date alone.
  const auto day = KernelTime::localWall(2024, 3, 5, 14, 30);
  struct Case {
    HealthIssue issue;
    std::string key;
  };
  // A composed key has the four parts kind, account, asset and day, and an absent part leaves its
  // place empty between the bars. A missing quote for X is therefore "missingQuote||X|".
  const std::vector<Case> cases{
      {{HealthIssueKind::missingQuote, "m", std::nullopt, "X", std::nullopt, std::nullopt}, "missingQuote||X|"},
      {{HealthIssueKind::staleAccount, "m", "acc", std::nullopt, day, std::nullopt}, "staleAccount|acc||2024-03-05"},
      {{HealthIssueKind::precisionAnomaly, "m", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       "precisionAnomaly|||"},
      // An explicit but empty key falls back to the composed one.
      {{HealthIssueKind::fxMissing, "m", std::nullopt, std::nullopt, std::nullopt, ""}, "fxMissing|||"},
      {{HealthIssueKind::fxMissing, "m", std::nullopt, std::nullopt, std::nullopt, fxMissingKey("HKD")},
       "fx-missing:HKD"},
      {{HealthIssueKind::valuationGap, "m", "acc", std::nullopt, day, valuationGapKey("acc", day)},
       "valuation-gap:acc:2024-03-05"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.issue.ignoreKey(), c.key);
  EXPECT_EQ(valuationDuplicateKey("acc", day), "valuation-duplicate:acc:2024-03-05");
  EXPECT_EQ(projectionStaleKey("@cache"), "projection:@cache");
  EXPECT_EQ(transferGroupKey("g1"), "transfer:g1");
  EXPECT_EQ(fxStaleKey("USD"), "fx-stale:USD");
  EXPECT_EQ(missingTaxonomyKey("X"), "taxonomy-missing:X");
  EXPECT_EQ(orphanTaxonomyAssignmentKey("as1"), "taxonomy-orphan:as1");
  EXPECT_EQ(taxonomyCycleKey("t1"), "taxonomy-cycle:t1");
}

TEST(HealthReportTest, IgnoredKeysHideEveryFindingSharingThem) {
  // d1 and d2 are two times on one day, so findings "a" and "b" compose the same key; d3 falls on
  // another day.
  const auto d1 = KernelTime::localWall(2024, 3, 5, 9);
  const auto d2 = KernelTime::localWall(2024, 3, 5, 18);
  const auto d3 = KernelTime::localWall(2024, 4, 1);
  std::vector<HealthIssue> findings{
      {HealthIssueKind::futureActivity, "a", "acc", std::nullopt, d1, std::nullopt},
      {HealthIssueKind::futureActivity, "b", "acc", std::nullopt, d2, std::nullopt},
      {HealthIssueKind::valuationGap, "gap1", "acc", std::nullopt, d1, valuationGapKey("acc", d1)},
      {HealthIssueKind::valuationGap, "gap2", "acc", std::nullopt, d3, valuationGapKey("acc", d3)},
      {HealthIssueKind::valuationGap, "dup", "acc", std::nullopt, d1, valuationDuplicateKey("acc", d1)},
  };
  // The first key hides "a" and "b" and the second hides "gap1". "dup" has the same account and
  // day as "gap1" but another prefix, so it stays. The third key matches no finding and has no
  // effect.
  const auto report = assembleHealthReport(
      d3, findings, {"futureActivity|acc||2024-03-05", valuationGapKey("acc", d1), "staleQuote||gone|"});
  EXPECT_EQ(report.checkedAt, d3);
  ASSERT_EQ(report.issues.size(), 2u);
  // The remaining findings keep the order in which they were given.
  EXPECT_EQ(report.issues[0].message, "gap2");
  EXPECT_EQ(report.issues[1].message, "dup");
}

}  // namespace
}  // namespace cindral::kernel
