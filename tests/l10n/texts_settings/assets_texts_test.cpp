/*
 * Checks asset texts: quote import, profile sync, categories and paging. Counts are passed as
 * distinct values so that their order can be read from their offsets in the result. Languages with
 * their own habits, such as number-first sentences, quotation marks or counts at the end, are
 * listed beside the test that needs them.
 */
#include <gtest/gtest.h>

#include <set>

#include "l10n/texts_settings/text_tables.h"

namespace cindral::texts_test {
namespace {

TEST(AssetsTexts, QuoteImportColumnsStayVerbatim) {
  // These are the column names of the CSV itself, so they stay in English, in this order and
  // without blanks, whatever the language.
  const QString columns = QStringLiteral("symbol,date,close,currency,source");
  EXPECT_EQ(u8(table("en").quoteImportEmptyMessage()), "CSV columns: symbol,date,close,currency,source");
  EXPECT_EQ(u8(table("zh").quoteImportEmptyMessage()), "CSV 列：symbol,date,close,currency,source");
  for (const auto& t : allTables()) {
    EXPECT_TRUE(t.table->quoteImportEmptyMessage().endsWith(columns)) << t.code;
  }
}

TEST(AssetsTexts, LowerCaseQuoteStatusLabels) {
  EXPECT_EQ(u8(table("en").quoteAdjusted()), "adjusted");
  EXPECT_EQ(u8(table("en").quoteImportStatusCreate()), "create");
}

TEST(AssetsTexts, ProfileSyncResultKeepsNumberOrder) {
  // Sentences in these languages begin with the scanned count. No position is demanded of the
  // others, only the order.
  const std::set<std::string> numberFirst = {"de", "fr", "tr", "ja"};
  EXPECT_EQ(u8(table("en").assetsSyncProfilesResult(10, 20, 30)), "Scanned 10, updated 20, failed 30.");
  EXPECT_EQ(u8(table("zh").assetsSyncProfilesResult(10, 20, 30)), "扫描 10，更新 20，失败 30。");
  for (const auto& t : allTables()) {
    const std::string s = u8(t.table->assetsSyncProfilesResult(10, 20, 30));
    const auto a = s.find("10"), b = s.find("20"), c = s.find("30");
    // Checking the last marker is enough. With c found, a missing a or b is npos, the largest
    // value, and fails the comparison below; a missing c would let it pass.
    ASSERT_NE(c, std::string::npos) << t.code;
    EXPECT_TRUE(a < b && b < c) << t.code << ": " << s;
    if (numberFirst.count(t.code)) {
      EXPECT_EQ(a, 0u) << t.code << ": " << s;
    }
  }
}

TEST(AssetsTexts, MigrateMessageQuotesTheCategory) {
  const QString name = QStringLiteral("Tech");
  // English uses curly quotation marks here, so a straight pair around the name would fail.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"en", "“Tech”"}, {"zh", "「Tech」"}, {"ja", "「Tech」"}, {"de", "„Tech“"}, {"fr", "« Tech »"}};
  for (const auto& [lang, quoted] : cases) {
    EXPECT_NE(u8(table(lang).taxonomyMigrateMessage(name)).find(quoted), std::string::npos) << lang;
  }
  EXPECT_EQ(u8(table("en").taxonomyMigrateMessage(name)),
            "Choose where to move assets currently assigned to “Tech”.");
}

TEST(AssetsTexts, RussianCountsComeLast) {
  const auto& ru = table("ru");
  EXPECT_EQ(u8(ru.taxonomyBulkSelected(4)), "Выбрано активов: 4");
  for (const QString& s : {ru.taxonomyMigrateDone(4), ru.taxonomyBackfillDone(4), ru.taxonomyBulkDone(4)}) {
    EXPECT_TRUE(s.endsWith(QStringLiteral(": 4"))) << u8(s);
  }
  // This text closes with a full stop after the count, unlike the three above, so it needs its own
  // ending.
  EXPECT_TRUE(ru.quoteImportDone(4).endsWith(QStringLiteral(": 4."))) << u8(ru.quoteImportDone(4));
}

TEST(AssetsTexts, PageLabelOfFirstPage) {
  // The argument is shown as it is given, so page numbers start at 1 and the caller must not pass
  // a zero-based index.
  EXPECT_EQ(u8(table("en").quotePageLabel(1)), "Page 1");
  EXPECT_EQ(u8(table("zh").quotePageLabel(1)), "第 1 页");
}

}  // namespace
}  // namespace cindral::texts_test
