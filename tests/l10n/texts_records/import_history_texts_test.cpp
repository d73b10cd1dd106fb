/*
 * Checks the import history texts: a technical term kept in its original form, row states written
 * in lower case, and a few exact samples.
 */
#include <gtest/gtest.h>

#include "l10n/texts_records/tables.h"

namespace cindral::records_texts {
namespace {

TEST(ImportHistoryTexts, RunTermStaysUntranslated) {
  for (const auto& l : allTables()) {
    EXPECT_TRUE(l.table->importsHistorySubtitle().contains(QStringLiteral("ImportRun"))) << l.code;
  }
  EXPECT_EQ(u8(table("en").importsHistorySubtitle()), "View ImportRun history and error summaries");
}

TEST(ImportHistoryTexts, RowStateWordsAreLowerCase) {
  EXPECT_EQ(u8(table("en").importRowValid()), "valid");
  EXPECT_EQ(u8(table("en").importRowDuplicate()), "duplicate");
  EXPECT_EQ(u8(table("en").importRowError()), "error");
  EXPECT_EQ(u8(table("fr").importRowError()), "erreur");
  // They stand after a row's data like a tag, in every language with letter case.
  for (const auto& l : allTables()) {
    for (const QString& s : {l.table->importRowValid(), l.table->importRowError(), l.table->importRowDuplicate()}) {
      // The test is for not being upper case, so scripts without letter case pass and no list of
      // exempt languages is needed. front() needs at least one character, so these texts must not
      // be empty.
      EXPECT_FALSE(s.front().isUpper()) << l.code << ": " << u8(s);
    }
  }
}

TEST(ImportHistoryTexts, GivenGermanCellAndItsEnglish) {
  EXPECT_EQ(u8(table("de").importFieldTime()), "Zeit");
  EXPECT_EQ(u8(table("en").importFieldTime()), "Time");
  EXPECT_EQ(u8(table("zh").importsHistoryTitle()), "导入记录");
}

}  // namespace
}  // namespace cindral::records_texts
