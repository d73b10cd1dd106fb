/*
 * Checks the export texts: where row counts, file counts and paths stand in a sentence, which
 * ellipsis a line ends with, and which technical words stay as they are. Exact English and Chinese
 * sentences fix the wording, and loops over the tables check the looser rules.
 */
#include <gtest/gtest.h>

#include <set>

#include "l10n/texts_settings/text_tables.h"

namespace cindral::texts_test {
namespace {

TEST(ExportsTexts, PreviewMessageOrder) {
  // Languages whose sentence names the file count before the row count.
  const std::set<std::string> filesFirst = {"tr", "ko"};
  EXPECT_EQ(u8(table("en").exportPreviewMessage(1200, 3)), "About 1200 rows across 3 files will be written. Continue?");
  EXPECT_EQ(u8(table("zh").exportPreviewMessage(1200, 3)), "将写出约 1200 行，共 3 个文件。继续吗？");
  for (const auto& t : allTables()) {
    // Neither number occurs inside the other, so find() cannot take one for the other. A grouped
    // "1,200" would not be found and fails the assertion below.
    const std::string s = u8(t.table->exportPreviewMessage(1200, 37));
    const auto rows = s.find("1200"), files = s.find("37");
    ASSERT_NE(rows, std::string::npos) << t.code;
    ASSERT_NE(files, std::string::npos) << t.code;
    // Fails in both directions: a Turkish text with the rows first, or an English one with the
    // files first.
    EXPECT_EQ(files < rows, filesFirst.count(t.code) == 1) << t.code << ": " << s;
  }
}

TEST(ExportsTexts, SavedPathLeadsInTurkishJapaneseKorean) {
  const QString path = QStringLiteral("C:/x/a.csv");
  EXPECT_EQ(u8(table("en").exportSaved(path)), "Saved to C:/x/a.csv");
  EXPECT_EQ(u8(table("zh").exportSaved(path)), "已保存到 C:/x/a.csv");
  for (const char* lang : {"tr", "ja", "ko"}) {
    EXPECT_TRUE(table(lang).exportSaved(path).startsWith(path)) << lang;
  }
  EXPECT_TRUE(table("ja").exportSaved(path).endsWith(QStringLiteral("に保存しました")));
}

TEST(ExportsTexts, BusyLineEndings) {
  for (const char* lang : {"en", "zh"}) {
    const auto& l = table(lang);
    for (const QString& s : {l.exportBusyCsv(), l.exportBusyJson(), l.exportBusySqlite()}) {
      EXPECT_TRUE(s.endsWith(QStringLiteral("..."))) << lang << u8(s);
    }
    // U+2026 is a single character, so it looks like three full stops but compares differently.
    // The busy lines above must end with the three full stops.
    EXPECT_TRUE(l.exportEncryptedExporting().endsWith(QChar(0x2026))) << lang;
    EXPECT_FALSE(l.exportEncryptedExporting().endsWith(QStringLiteral("..."))) << lang;
  }
  EXPECT_EQ(u8(table("en").exportBusySqlite()), "Creating SQLite backup...");
  EXPECT_EQ(u8(table("en").exportEncryptedExporting()), "Creating encrypted backup…");
}

TEST(ExportsTexts, TechnicalTokensStayUntranslated) {
  EXPECT_EQ(u8(table("zh").exportDatasetLots()), "Lots");
  for (const auto& t : allTables()) {
    EXPECT_TRUE(t.table->exportJsonSubtitle().contains(QStringLiteral("schemaVersion"))) << t.code;
    EXPECT_TRUE(t.table->exportSqliteSubtitle().contains(QStringLiteral("VACUUM INTO"))) << t.code;
  }
}

TEST(ExportsTexts, PageTitleMatchesTheSettingsEntry) {
  for (const auto& t : allTables()) {
    // Two separate getters are compared, so a translation changed in one place alone fails.
    EXPECT_EQ(t.table->exportTitle(), t.table->settingsExportBackup()) << t.code;
  }
  EXPECT_EQ(u8(table("en").exportTitle()), "Data export, backup & restore");
  EXPECT_EQ(u8(table("en").exportJsonButton()), "Export");
}

}  // namespace
}  // namespace cindral::texts_test
