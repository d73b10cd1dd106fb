/*
 * Checks the texts for quote sync, data sources and the database check. Word order differs between
 * languages, so whereIs() sorts the place of a count into start, middle or end, and the tests
 * compare this with what each language is expected to do. Sentences with several counts are
 * checked by comparing offsets directly. Texts that carry an error, a time or a list must end with
 * it.
 */
#include <gtest/gtest.h>

#include <set>

#include "l10n/texts_settings/text_tables.h"

namespace cindral::texts_test {
namespace {

enum class CountAt { start, middle, end };

CountAt whereIs(const std::string& text, const std::string& count) {
  // For "Synced 7 quotes" the offset is 7, and 7 + 1 is less than the length of 15, so the result
  // is middle.
  const auto at = text.find(count);
  // The start is tested first, so a text made of the count alone counts as start and not as end.
  if (at == 0) return CountAt::start;
  if (at + count.size() == text.size()) return CountAt::end;
  return CountAt::middle;
}

TEST(DataSourcesTexts, SyncSummaryKeepsCountOrderAndPlacesLabels) {
  // These languages put a label before each number. The rest put the number first, as in "11
  // success".
  const std::set<std::string> labelFirst = {"zh", "zh-TW", "ru", "ja", "ko"};
  EXPECT_EQ(u8(table("en").settingsSyncSummary(11, 22, 33, 44)),
            "11 success · 22 failed · 33 skipped · 44 quotes");
  EXPECT_EQ(u8(table("zh").settingsSyncSummary(11, 22, 33, 44)), "成功 11 · 失败 22 · 跳过 33 · 行情 44 条");
  for (const auto& t : allTables()) {
    const std::string s = u8(t.table->settingsSyncSummary(11, 22, 33, 44));
    const auto a = s.find("11"), b = s.find("22"), c = s.find("33"), d = s.find("44");
    // The last marker has to be present, because npos would satisfy c < d. The earlier ones are
    // covered by the comparison chain, where npos is never less than another offset.
    ASSERT_NE(d, std::string::npos) << t.code << ": " << s;
    EXPECT_TRUE(a < b && b < c && c < d) << t.code << ": " << s;
    // Works in both directions: a listed language must not begin with the number, and an unlisted
    // one must. A new language with labels first therefore has to join the set.
    EXPECT_EQ(a == 0, labelFirst.count(t.code) == 0) << t.code << ": " << s;
  }
}

TEST(DataSourcesTexts, SyncDoneCountPosition) {
  const std::vector<std::pair<std::string, CountAt>> cases = {
      {"de", CountAt::start},  {"fr", CountAt::start},  {"es", CountAt::start}, {"pt", CountAt::start},
      {"tr", CountAt::start},  {"ja", CountAt::start},  {"ru", CountAt::end},   {"en", CountAt::middle},
      {"zh", CountAt::middle}, {"it", CountAt::middle}, {"ko", CountAt::middle}};
  for (const auto& [lang, want] : cases) {
    // One digit is enough as a marker, since the sentence holds no other number.
    EXPECT_EQ(whereIs(u8(table(lang).settingsSyncDone(7)), "7"), want) << lang;
  }
  EXPECT_EQ(u8(table("en").settingsSyncDone(7)), "Synced 7 quotes");
  EXPECT_EQ(u8(table("zh").settingsSyncDone(7)), "已同步 7 条行情");
}

// French begins both texts with the count and Korean has words on each side of it, while English
// ends with it.
TEST(DataSourcesTexts, PendingCountsInFrenchAndKorean) {
  EXPECT_EQ(whereIs(u8(table("fr").dataSyncPendingUpload(3)), "3"), CountAt::start);
  EXPECT_EQ(whereIs(u8(table("fr").dataSyncMarketPending(3)), "3"), CountAt::start);
  EXPECT_EQ(whereIs(u8(table("ko").dataSyncPendingUpload(3)), "3"), CountAt::middle);
  EXPECT_EQ(whereIs(u8(table("ko").dataSyncMarketPending(3)), "3"), CountAt::middle);
  EXPECT_EQ(u8(table("en").dataSyncPendingUpload(3)), "Pending upload 3");
  EXPECT_EQ(u8(table("en").dataSyncMarketPending(3)), "Pending 3");
  // Chinese closes the market count with a measure word.
  EXPECT_EQ(u8(table("zh").dataSyncMarketPending(3)), "待同步 3 项");
  EXPECT_EQ(u8(table("zh").dataSyncPendingUpload(3)), "待上传 3");
}

TEST(DataSourcesTexts, RateLimitLine) {
  // The first argument is the number of requests per minute and the second the concurrency. The
  // values differ, so a swap would show.
  EXPECT_EQ(u8(table("en").dataSourcesRate(60, 4)), "Rate limit: 60/min · concurrency 4");
  EXPECT_EQ(u8(table("zh").dataSourcesRate(60, 4)), "限流：60/分钟 · 并发 4");
  // Korean names the unit of time before the first number.
  EXPECT_EQ(u8(table("ko").dataSourcesRate(60, 4)), "요청 한도: 분당 60건 · 동시성 4");
}

TEST(DataSourcesTexts, ErrorsAndTimestampsGoLast) {
  EXPECT_EQ(u8(table("en").settingsSyncFailed(QStringLiteral("unknown"))), "Sync failed: unknown");
  EXPECT_EQ(u8(table("zh").databaseCheckSuccess(QStringLiteral("2024-05-01T08:00:00Z"))),
            "数据库读写正常：2024-05-01T08:00:00Z");
  for (const auto& t : allTables()) {
    // The marker ends in an exclamation mark, and nothing may come after it, so a translation
    // cannot add its own full stop behind the error text.
    EXPECT_TRUE(t.table->settingsSyncFailed(QStringLiteral("E!")).endsWith(QStringLiteral("E!"))) << t.code;
    EXPECT_TRUE(t.table->databaseCheckFailure(QStringLiteral("E!")).endsWith(QStringLiteral("E!"))) << t.code;
    EXPECT_TRUE(t.table->dataSourcesExchanges(QStringLiteral("NYSE, HKEX")).endsWith(QStringLiteral("NYSE, HKEX")))
        << t.code;
  }
}

}  // namespace
}  // namespace cindral::texts_test
