/*
 * Checks texts for the portfolio calculation, lots and exchange rate screens. The main concern is
 * how they end, since some labels are joined with other text later and a stray blank or colon
 * would show.
 */
#include <gtest/gtest.h>

#include "l10n/texts_settings/text_tables.h"

namespace cindral::texts_test {
namespace {

TEST(AuditsTexts, CalculatingEndsWithThreeFullStops) {
  EXPECT_EQ(u8(table("en").projectionCalculating()), "Calculating portfolio...");
  EXPECT_EQ(u8(table("zh").projectionCalculating()), "正在计算组合...");
  for (const auto& t : allTables()) {
    const QString s = t.table->projectionCalculating();
    EXPECT_TRUE(s.endsWith(QStringLiteral("..."))) << t.code;
    // 0x2026 is the single ellipsis character. It is refused anywhere in the text, so the two
    // spellings cannot be mixed.
    EXPECT_FALSE(s.contains(QChar(0x2026))) << t.code;
  }
}

TEST(AuditsTexts, LotsTitleKeepsLatinWordInChinese) {
  EXPECT_EQ(u8(table("zh").lotsTitle()), "Lots / 处置");
  EXPECT_EQ(u8(table("en").lotsTitle()), "Lots / Disposals");
}

TEST(AuditsTexts, LabelsJoinedByScreensCarryNoSeparator) {
  // Screens append " " + source to fxKeep and ": " + number to the two labels.
  for (const auto& t : allTables()) {
    for (const QString& label :
         {t.table->fxKeep(), t.table->projectionHealthVersion(), t.table->projectionHealthIssues()}) {
      // trimmed() strips white space at both ends, so equality means that the label has none
      // there.
      EXPECT_EQ(label, label.trimmed()) << t.code;
      EXPECT_FALSE(label.endsWith(QLatin1Char(':')) || label.endsWith(QChar(0xFF1A))) << t.code << u8(label);
    }
  }
  EXPECT_EQ(u8(table("en").fxKeep() + QStringLiteral(" Yahoo")), "Keep Yahoo");
}

}  // namespace
}  // namespace cindral::texts_test
