/*
 * Checks the data overview widget's texts, both as exact wording in chosen languages and as rules
 * that the tables from allTables() must keep. The rule loops look at a digit or at the difference
 * between two texts and leave the rest of a translation free to change. They stream the language
 * code into the failure message, because the loop would otherwise not show which table broke. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "l10n/texts_dashboard/tables.h"

namespace cindral::dashboard_texts_test {
namespace {

TEST(DataOverviewTexts, TheLimitOfTwoIsAWordInOneHintAndADigitInTheOther) {
  EXPECT_EQ(u8(table("en").dashboardDataOverviewMetricsHint()), "Select up to two metrics");
  EXPECT_EQ(u8(table("en").dashboardDataOverviewMetricLimitHint()), "Select up to 2 metrics");
  EXPECT_EQ(u8(table("zh").dashboardDataOverviewMetricsHint()), "最多选择两个指标");
  EXPECT_EQ(u8(table("zh").dashboardDataOverviewMetricLimitHint()), "最多选择 2 个指标");
  // A table whose wording isn't pinned above is still held to the split: a digit 2 in the first
  // hint fails, and so does a number written as a word in the second.
  for (const auto& t : allTables()) {
    EXPECT_FALSE(t.table->dashboardDataOverviewMetricsHint().contains(u'2')) << t.code;
    EXPECT_TRUE(t.table->dashboardDataOverviewMetricLimitHint().contains(u'2')) << t.code;
  }
}

TEST(DataOverviewTexts, OptionCountPlacement) {
  EXPECT_EQ(u8(table("en").dashboardDataOverviewMetricOptionCount(7)), "7 options");
  EXPECT_EQ(u8(table("zh").dashboardDataOverviewMetricOptionCount(7)), "7 项");
  EXPECT_EQ(u8(table("ru").dashboardDataOverviewMetricOptionCount(7)), "Вариантов: 7");
  // The Korean number has to stand inside the text, so neither a form like "7 options" nor one
  // like "Options: 7" passes. The two position checks alone would accept a text without the
  // number; the loop below catches that.
  const QString ko = table("ko").dashboardDataOverviewMetricOptionCount(7);
  EXPECT_FALSE(ko.startsWith(u'7') || ko.endsWith(u'7')) << u8(ko);
  for (const auto& t : allTables()) {
    // One occurrence is the rule: 0 means the argument was dropped, 2 that it was inserted twice
    // or that the fixed wording holds a 5 itself.
    EXPECT_EQ(t.table->dashboardDataOverviewMetricOptionCount(5).count(u'5'), 1) << t.code;
  }
}

// With historical P&L included the editor swaps in the historical description;
// a copy of the plain text would hide the switch.
TEST(DataOverviewTexts, HistoricalDescriptionsDifferFromThePlainOnes) {
  for (const auto& t : allTables()) {
    const auto& l = *t.table;
    EXPECT_NE(l.dashboardDataOverviewMetricNetContributionsDescription(),
              l.dashboardDataOverviewMetricNetContributionsHistoricalDescription())
        << t.code;
    EXPECT_NE(l.dashboardDataOverviewMetricRealizedGainDescription(),
              l.dashboardDataOverviewMetricRealizedGainHistoricalDescription())
        << t.code;
    EXPECT_NE(l.dashboardDataOverviewMetricTotalGainDescription(),
              l.dashboardDataOverviewMetricTotalGainHistoricalDescription())
        << t.code;
    EXPECT_NE(l.dashboardDataOverviewMetricContributedReturnDescription(),
              l.dashboardDataOverviewMetricContributedReturnHistoricalDescription())
        << t.code;
    EXPECT_NE(l.dashboardDataOverviewShowCurrency(), l.dashboardDataOverviewHideCurrency()) << t.code;
  }
}

TEST(DataOverviewTexts, CellsGivenInAnotherLanguageAreKept) {
  struct Case {
    std::string lang;
    QString text;
    const char* expected;
  };
  const auto& en = table("en");
  const auto& zh = table("zh");
  const auto& tw = table("zh-TW");
  // Texts are fetched while the list is built, so lang doesn't choose the table. It only labels a
  // failure and has to be kept in step with the table used in the same row.
  const std::vector<Case> cases = {
      {"zh-TW", tw.dashboardDataOverviewCurrency(), "幣別"},
      {"zh-TW", tw.dashboardDataOverviewFollowBaseCurrency(), "跟隨基準幣別"},
      {"zh-TW", tw.dashboardDataOverviewReorderHint(), "拖曳調整順序"},
      {"zh", zh.dashboardDataOverviewExperimentalBadge(), "实验"},
      {"zh", zh.dashboardDataOverviewMetricUnrealizedGain(), "持仓浮盈"},
      {"zh", zh.dashboardDataOverviewMetricCumulativeTwr(), "累计收益率"},
      {"es", table("es").dashboardDataOverviewMetricHistoricalPnl(), "PyG histórica"},
      {"en", en.dashboardDataOverviewCurrency(), "Currency"},
      {"en", en.dashboardDataOverviewFollowBaseCurrency(), "Follow base currency"},
      {"en", en.dashboardDataOverviewExperimentalBadge(), "Experimental"},
      {"en", en.dashboardDataOverviewMetricHistoricalPnl(), "Historical P&L"},
      {"en", en.dashboardDataOverviewMetricUnrealizedGain(), "Unrealized P/L"},
      {"zh", zh.dashboardDataOverviewMetrics(), "指标"},
  };
  for (const auto& c : cases) EXPECT_EQ(u8(c.text), c.expected) << c.lang;
}

}  // namespace
}  // namespace cindral::dashboard_texts_test
