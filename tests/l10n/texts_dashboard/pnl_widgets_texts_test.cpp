/*
 * Checks the texts of the profit and loss widgets: chart descriptions, missing-rate notices, quote
 * counts, flow chart titles and range labels. Word order and punctuation are tested by inserting
 * markers and looking at the start of the result or at the marker order. Sample sentences in
 * English and Chinese then pin the complete wording. Language differences are written into the
 * tests as sets or as overrides of a default, so changing a translation's punctuation or word
 * order means changing the matching test as well.
 */
#include <gtest/gtest.h>

#include <functional>

#include "l10n/texts_dashboard/tables.h"

namespace cindral::dashboard_texts_test {
namespace {

// The four markers have to differ from one another. <L> stands for the label, so the loss uses
// <S>; with two equal markers, markersInOrder() would record the same position twice and the
// comparison with the expected order would fail.
const QString kLabel = QStringLiteral("<L>");
const QString kGain = QStringLiteral("<G>");
const QString kLoss = QStringLiteral("<S>");
const QString kNet = QStringLiteral("<N>");

TEST(PnlWidgetsTexts, ChartSemanticsStartWithTheGroupLabel) {
  EXPECT_EQ(u8(table("en").dashboardCumulativePnlChartSemantics("AAPL", "+1.2K", "-300", "+900")),
            "AAPL: total gain +1.2K, total loss -300, net P&L +900.");
  EXPECT_EQ(u8(table("zh").dashboardCumulativePnlChartSemantics("AAPL", "+1.2K", "-300", "+900")),
            "AAPL：累计盈利 +1.2K，累计亏损 -300，累计盈亏 +900。");
  // This list serves both as the markers to look for and as the expected result. Equality
  // therefore says three things at once: no argument is missing, none is repeated, and they read
  // label, gain, loss, net.
  const std::vector<QString> order = {kLabel, kGain, kLoss, kNet};
  for (const auto& t : allTables()) {
    const QString s = t.table->dashboardCumulativePnlChartSemantics(kLabel, kGain, kLoss, kNet);
    EXPECT_EQ(markersInOrder(s, order), order) << t.code << ": " << u8(s);
    // The default is a colon with a blank after it. Chinese and Japanese replace it with the
    // fullwidth colon and no blank, and French puts a blank on both sides; Korean and the
    // remaining languages keep the default.
    QString colon = QStringLiteral(": ");
    if (t.code == "zh" || t.code == "zh-TW") colon = QStringLiteral("：");
    if (t.code == "fr") colon = QStringLiteral(" : ");
    if (t.code == "ja") colon = QStringLiteral("：");
    // Label and colon are tested as one prefix, so nothing may stand before the label or between
    // the two.
    EXPECT_TRUE(s.startsWith(kLabel + colon)) << t.code << ": " << u8(s);
  }
}

TEST(PnlWidgetsTexts, CurrencyLeadsTheMissingRateTextsInTurkishJapaneseKorean) {
  const Languages first = {"tr", "ja", "ko"};
  const QString code = QStringLiteral("<CCY>");
  // The lambdas hold code by reference, which is valid because it is a local of the same test and
  // is declared before the list. Moving the list out of the test would need a copy instead.
  const std::vector<std::pair<const char*, std::function<QString(const AppLocalizations&)>>> texts = {
      {"daily", [&](const auto& l) { return l.dashboardDailyPnlFxMissing(code); }},
      {"statistics", [&](const auto& l) { return l.dashboardPnlStatisticsFxMissing(code); }},
  };
  for (const auto& [name, text] : texts) {
    for (const auto& t : allTables()) {
      const QString s = text(*t.table);
      EXPECT_EQ(s.count(code), 1) << name << " " << t.code;
      // Tested in both directions: the three listed languages must open with the currency, and
      // another language that opens with it fails as well.
      EXPECT_EQ(s.startsWith(code), first.count(t.code) == 1) << name << " " << t.code << ": " << u8(s);
    }
  }
  EXPECT_EQ(u8(table("en").dashboardDailyPnlFxMissing("HKD")), "No FX rate for HKD; some daily P&L is unavailable.");
  EXPECT_EQ(u8(table("zh").dashboardDailyPnlFxMissing("HKD")), "缺少 HKD 汇率，部分日盈亏不可用。");
  EXPECT_EQ(u8(table("en").dashboardPnlStatisticsFxMissing("HKD")),
            "No FX rate for HKD; amount lines may be incomplete.");
  EXPECT_EQ(u8(table("zh").dashboardPnlStatisticsFxMissing("HKD")), "缺少 HKD 汇率，金额折线可能不完整。");
}

TEST(PnlWidgetsTexts, QuoteCountFollowsALabelInRussianAndKorean) {
  EXPECT_EQ(u8(table("en").dashboardPnlStatisticsQuoteCount(250)), "250 quotes");
  EXPECT_EQ(u8(table("zh").dashboardPnlStatisticsQuoteCount(250)), "250 条行情");
  EXPECT_EQ(u8(table("ru").dashboardPnlStatisticsQuoteCount(250)), "Котировок: 250");
  // Only the start is ruled out for Korean, so the words before the number may change without
  // touching this test.
  EXPECT_FALSE(table("ko").dashboardPnlStatisticsQuoteCount(250).startsWith(QStringLiteral("250")));
  for (const auto& t : allTables()) {
    // Seven digits have to appear as one unbroken run. A table that grouped them, as in 1,234,567,
    // would fail.
    EXPECT_TRUE(t.table->dashboardPnlStatisticsQuoteCount(1234567).contains(QStringLiteral("1234567"))) << t.code;
    // The date is a finished string, as the samples below show with "Mar 3, 2025" and "2025年3月3日";
    // the template has to carry it through unaltered.
    EXPECT_TRUE(t.table->dashboardPnlStatisticsLastQuote(QStringLiteral("<D>")).contains(QStringLiteral("<D>")))
        << t.code;
  }
  EXPECT_EQ(u8(table("en").dashboardPnlStatisticsLastQuote("Mar 3, 2025")), "Last Mar 3, 2025");
  EXPECT_EQ(u8(table("zh").dashboardPnlStatisticsLastQuote("2025年3月3日")), "最近 2025年3月3日");
}

TEST(PnlWidgetsTexts, SyncingEndsInTheEllipsisCharacter) {
  for (const auto& t : allTables()) {
    const QString s = t.table->dashboardPnlStatisticsQuotesSyncing();
    // U+2026 is a single character, so a text ending in three full stops does not match it. The
    // second check also refuses three full stops elsewhere in the text.
    EXPECT_TRUE(s.endsWith(QChar(0x2026))) << t.code << ": " << u8(s);
    EXPECT_FALSE(s.contains(QStringLiteral("..."))) << t.code;
  }
}

TEST(PnlWidgetsTexts, FlowNameIsAPlainWordInEveryLanguage) {
  // The chart titles start from the widget's own word for the flow, never a product name.
  for (const auto& t : allTables()) {
    // The label is read from the same table as the titles, so the rule holds without listing any
    // wording. In English, "Flow" has to open "Flow vs limit" and "Flow vs net worth"; the match
    // is case-sensitive, so "flow vs limit" would fail.
    const QString flow = t.table->dashboardMonthlyFlowFlowLabel();
    EXPECT_FALSE(flow.contains(QStringLiteral("Ruru"))) << t.code;
    EXPECT_TRUE(t.table->dashboardMonthlyFlowChartLimit().startsWith(flow)) << t.code;
    EXPECT_TRUE(t.table->dashboardMonthlyFlowChartNetWorth().startsWith(flow)) << t.code;
  }
  EXPECT_EQ(u8(table("en").dashboardMonthlyFlowFlowLabel()), "Flow");
  EXPECT_EQ(u8(table("en").dashboardMonthlyFlowChartLimit()), "Flow vs limit");
  EXPECT_EQ(u8(table("en").dashboardMonthlyFlowChartNetWorth()), "Flow vs net worth");
  EXPECT_EQ(u8(table("zh").dashboardMonthlyFlowChartNetWorth()), "流水对比净值");
}

TEST(PnlWidgetsTexts, GivenChineseTextsAndTheirEnglish) {
  const auto& en = table("en");
  const auto& zh = table("zh");
  struct Case {
    QString english, chinese;
    const char* expectedEnglish;
    const char* expectedChinese;
  };
  // A row puts one key in two languages side by side, and both have to name the same key for the
  // pair to mean anything. The twelve-month and one-year ranges are separate keys with separate
  // texts: 12M and 1Y, 12月 and 1年.
  const std::vector<Case> cases = {
      {en.dashboardCumulativePnlTotal(), zh.dashboardCumulativePnlTotal(), "Total", "总计"},
      {en.dashboardCumulativePnlRealizedProfit(), zh.dashboardCumulativePnlRealizedProfit(), "Realized gains",
       "累计已实现盈利"},
      {en.dashboardCumulativePnlGroupAsset(), zh.dashboardCumulativePnlGroupAsset(), "Asset", "资产"},
      {en.dashboardDailyPnlDetailPnl(), zh.dashboardDailyPnlDetailPnl(), "Daily P&L", "当日盈亏"},
      {en.dashboardPnlStatisticsPeriodMonthly(), zh.dashboardPnlStatisticsPeriodMonthly(), "Monthly", "月走势"},
      {en.dashboardPnlStatisticsBenchmarkNone(), zh.dashboardPnlStatisticsBenchmarkNone(), "No benchmark",
       "不使用基准"},
      {en.dashboardPnlStatisticsRangeMonth1(), zh.dashboardPnlStatisticsRangeMonth1(), "1M", "1月"},
      {en.dashboardPnlStatisticsRangeMonth6(), zh.dashboardPnlStatisticsRangeMonth6(), "6M", "6月"},
      {en.dashboardPnlStatisticsRangeMonth12(), zh.dashboardPnlStatisticsRangeMonth12(), "12M", "12月"},
      {en.dashboardPnlStatisticsRangeYear1(), zh.dashboardPnlStatisticsRangeYear1(), "1Y", "1年"},
      {en.dashboardPnlStatisticsRangeYear3(), zh.dashboardPnlStatisticsRangeYear3(), "3Y", "3年"},
      {en.dashboardPnlStatisticsRangeYear5(), zh.dashboardPnlStatisticsRangeYear5(), "5Y", "5年"},
      {en.dashboardPnlStatisticsLineModeRequired(), zh.dashboardPnlStatisticsLineModeRequired(),
       "Each enabled line needs amount or TWR.", "每条启用的折线至少选择金额或 TWR。"},
  };
  // No row name is streamed here, so a failing row is recognised by the actual and expected texts
  // that the macro prints.
  for (const auto& c : cases) {
    EXPECT_EQ(u8(c.english), c.expectedEnglish);
    EXPECT_EQ(u8(c.chinese), c.expectedChinese);
  }
}

}  // namespace
}  // namespace cindral::dashboard_texts_test
