/*
 * Checks the texts of the holdings, dashboard, report and daily profit screens. Number order is
 * tested by formatting with marker values, taking their places with offsets() and passing these to
 * inOrder(), which fails on a missing marker as well as on a wrong order. Labels without arguments
 * are compared as exact strings through a table of getters.
 */
#include <gtest/gtest.h>

#include <set>

#include "l10n/texts_records/tables.h"

namespace cindral::records_texts {
namespace {

TEST(PortfolioReportsTexts, TrackingModeNameInCapitals) {
  for (const auto& l : allTables()) {
    // The search is case-sensitive, so a translated or lower-case form of HOLDINGS fails.
    EXPECT_TRUE(l.table->holdingsSubtitle().contains(QStringLiteral("HOLDINGS"))) << l.code;
  }
}

TEST(PortfolioReportsTexts, ImportResultKeepsBothCounts) {
  // Zero issues are still spelled out; the text has no shorter form for a clean import.
  EXPECT_EQ(u8(table("en").holdingsImportDone(12, 0)), "Imported 12 rows, 0 issues");
  EXPECT_EQ(u8(table("zh").holdingsImportDone(12, 3)), "已导入 12 行，3 个问题");
  EXPECT_EQ(u8(table("ru").holdingsImportDone(12, 3)), "Импортировано строк: 12, проблем: 3");
  // In these languages the sentence opens with the row count. Others, such as Russian, put a label
  // first, so only the order of the two counts is checked for them.
  const std::set<std::string> countFirst = {"de", "fr", "es", "tr", "ja", "ko"};
  for (const auto& l : allTables()) {
    const std::string s = u8(l.table->holdingsImportDone(71, 72));
    // Both counts must be present, with rows before issues. Swapped arguments would put 72 ahead
    // of 71 and fail.
    EXPECT_TRUE(inOrder(offsets(s, {"71", "72"}))) << l.code << ": " << s;
    if (countFirst.count(l.code)) {
      // rfind with start position 0 can match only at the very beginning, so a result of 0 means
      // "starts with 71" and anything else is npos.
      EXPECT_EQ(s.rfind("71", 0), 0u) << l.code << ": " << s;
    }
    // The row count 5 holds no zero, so a '0' in the text can come only from the issue count. A
    // translation that dropped an empty count would fail.
    EXPECT_NE(u8(l.table->holdingsImportDone(5, 0)).find('0'), std::string::npos) << l.code;
    EXPECT_TRUE(l.table->dashboardFxConverted(QStringLiteral("EUR")).contains(QStringLiteral("EUR"))) << l.code;
  }
  EXPECT_EQ(u8(table("en").dashboardFxConverted(QStringLiteral("EUR"))),
            "Non-base accounts converted to EUR at current rates.");
  EXPECT_EQ(u8(table("zh").dashboardFxConverted(QStringLiteral("EUR"))), "非基准币种账户已按当前汇率折算为 EUR。");
}

TEST(PortfolioReportsTexts, GivenCellsInOtherLanguages) {
  // Languages are mixed freely in this list because each row looks up its own table. A new cell
  // needs only one more row.
  const struct {
    std::string code;
    QString (AppLocalizations::*text)() const;
    std::string want;
  } cases[] = {
      {"zh", &AppLocalizations::dashboardTotalCost, "持仓成本"},
      {"zh", &AppLocalizations::holdingsSearchHint, "搜索代码或名称"},
      {"zh", &AppLocalizations::portfolioMarketValue, "市值"},
      {"fr", &AppLocalizations::portfolioUnrealized, "Plus-value latente"},
      {"fr", &AppLocalizations::holdingsEntryPosition, "Position"},
      {"zh", &AppLocalizations::holdingsCostBasis, "成本基础"},
      {"zh", &AppLocalizations::reportsProfileDashboard, "仪表盘"},
      {"zh", &AppLocalizations::reportsPerformance, "绩效"},
      {"zh", &AppLocalizations::reportsTwr, "时间加权收益率"},
      {"zh", &AppLocalizations::reportsXirr, "资金加权收益率"},
      {"zh", &AppLocalizations::reportsBenchmarkAdd, "基准"},
      {"de", &AppLocalizations::reportsLiabilities, "Passiva"},
      {"zh", &AppLocalizations::realizedGainsCount, "处置笔数"},
      {"zh", &AppLocalizations::dailyPnlTitle, "日盈亏日历"},
      {"ko", &AppLocalizations::dailyPnlPrevMonth, "이전 달"},
      {"tr", &AppLocalizations::dailyPnlNextMonth, "Sonraki ay"},
      {"en", &AppLocalizations::reportsLiabilities, "Liabilities"},
      {"en", &AppLocalizations::dailyPnlPrevMonth, "Previous month"},
      {"en", &AppLocalizations::dailyPnlNextMonth, "Next month"},
      {"en", &AppLocalizations::portfolioTitle, "Holdings"},
      {"zh", &AppLocalizations::realizedGainsCost, "成本"},
      {"en", &AppLocalizations::portfolioRealized, "Realized P&L"},
  };
  for (const auto& c : cases) EXPECT_EQ(u8((table(c.code).*c.text)()), c.want) << c.code;
}

}  // namespace
}  // namespace cindral::records_texts
