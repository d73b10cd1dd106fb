/*
 * Checks the account texts: the long note on supported accounting methods and one short period
 * label. The note is tested by its structure and by the terms it must keep, not word for word.
 */
#include <gtest/gtest.h>

#include "l10n/texts_settings/text_tables.h"

namespace cindral::texts_test {
namespace {

TEST(AccountsTexts, AccountingSupportBodyHasTwoParagraphs) {
  for (const auto& t : allTables()) {
    const QString body = t.table->accountsAccountingSupportBody();
    EXPECT_EQ(body.count(QStringLiteral("\n\n")), 1) << t.code;
    // Together with the single blank line found above, a total of two newlines means that there is
    // no other line break in the body.
    EXPECT_EQ(body.count(QLatin1Char('\n')), 2) << t.code;
  }
  EXPECT_TRUE(table("en").accountsAccountingSupportBody().startsWith(
      QStringLiteral("Supported: cost basis FIFO, LIFO, HIFO and WAC;")));
}

TEST(AccountsTexts, ChineseBodyKeepsTechnicalWordsInLatinLetters) {
  const QString zh = table("zh").accountsAccountingSupportBody();
  // The match is case-sensitive, so the last four words must stay in lower case.
  for (const char* word : {"FIFO", "LIFO", "HIFO", "WAC", "generic", "profile", "pooling", "lot"}) {
    EXPECT_TRUE(zh.contains(QLatin1String(word))) << word;
  }
}

TEST(AccountsTexts, ThreeMonthLabel) {
  EXPECT_EQ(u8(table("en").period3M()), "3M");
  EXPECT_EQ(u8(table("zh").period3M()), "3月");
  // Cyrillic Em, not the Latin letter.
  EXPECT_EQ(table("ru").period3M(), QString::fromUtf16(u"3\u041C"));
}

}  // namespace
}  // namespace cindral::texts_test
