/*
 * Checks the developer-options wording in the language tables. Rules that hold in any language are
 * looped over allTables(), while exact sentences are pinned for English and, in one case, Chinese.
 * t.code is streamed into the looped checks so that a failure names its language.
 */
#include <gtest/gtest.h>

#include "l10n/texts_settings/text_tables.h"

namespace cindral::texts_test {
namespace {

TEST(DeveloperOptionsTexts, ConfirmationWordIsNeverTranslated) {
  // The reset dialog compares the typed text with this exact word.
  for (const auto& t : allTables()) {
    EXPECT_TRUE(t.table->developerDeleteLocalDataConfirmLabel().contains(QStringLiteral("SXDMXV_GYHEP")))
        << t.code;
  }
  EXPECT_EQ(u8(table("en").developerDeleteLocalDataConfirmLabel()), "Type SXDMXV_GYHEP to confirm");
}

TEST(DeveloperOptionsTexts, DeveloperPinTextsNameFourDigits) {
  for (const auto& t : allTables()) {
    EXPECT_TRUE(t.table->developerPinMessage().contains(QLatin1Char('4'))) << t.code;
    EXPECT_TRUE(t.table->developerPinHint().contains(QLatin1Char('4'))) << t.code;
    // A hint that offers a range, such as 4 to 6 digits, passes the line above and fails here.
    EXPECT_FALSE(t.table->developerPinHint().contains(QLatin1Char('6'))) << t.code;
  }
}

TEST(DeveloperOptionsTexts, DeleteFailedAppendsTheError) {
  EXPECT_EQ(u8(table("en").developerDeleteLocalDataFailed(QStringLiteral("disk full"))),
            "Delete failed: disk full");
  EXPECT_EQ(u8(table("zh").developerDeleteLocalDataFailed(QStringLiteral("disk full"))), "删除失败：disk full");
  for (const auto& t : allTables()) {
    // Checking the suffix leaves the wording and separator to the language, such as the full-width
    // colon in the Chinese text above.
    EXPECT_TRUE(t.table->developerDeleteLocalDataFailed(QStringLiteral("E!")).endsWith(QStringLiteral("E!")))
        << t.code;
  }
}

}  // namespace
}  // namespace cindral::texts_test
