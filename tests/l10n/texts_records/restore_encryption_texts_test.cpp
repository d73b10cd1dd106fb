/*
 * Checks the texts for restoring backups, local copies and database encryption. Where a text takes
 * several numbers, each argument gets its own marker value, and offsets() with inOrder() proves
 * that none is lost or swapped. Exact English and Chinese sentences then fix the punctuation
 * around them. Endings get separate tests, because a trailing count or ellipsis is easy to break
 * without changing the words.
 */
#include <gtest/gtest.h>

#include "l10n/texts_records/tables.h"

namespace cindral::records_texts {
namespace {

TEST(RestoreEncryptionTexts, EncryptedBackupExtensionInEveryLanguage) {
  for (const auto& l : allTables()) {
    // The extension is a literal part of the translation and must not be translated or lose its
    // leading dot.
    EXPECT_TRUE(l.table->exportEncryptedRestoreSubtitle().contains(QStringLiteral(".cdbackup"))) << l.code;
  }
}

TEST(RestoreEncryptionTexts, SqliteConfirmationShowsVersionAndSize) {
  const QString size = QStringLiteral("1.5 MB");
  EXPECT_EQ(u8(table("en").exportSqliteRestoreConfirmMessage(30, size)),
            "This replaces the current database with schema v30 (1.5 MB). A pre-restore backup will be kept.");
  EXPECT_EQ(u8(table("zh").exportSqliteRestoreConfirmMessage(30, size)),
            "将用 schema 版本 30（1.5 MB）替换当前数据库。恢复前会自动保留一份备份。");
  for (const auto& l : allTables()) {
    const std::string s = u8(l.table->exportSqliteRestoreConfirmMessage(30, size));
    // The version has to come before the size. The size text holds no "30", so the two markers
    // cannot be confused.
    EXPECT_TRUE(inOrder(offsets(s, {"30", "1.5 MB"}))) << l.code << ": " << s;
  }
}

TEST(RestoreEncryptionTexts, CountSeparators) {
  const QString dot = QStringLiteral(" · ");
  for (const auto& l : allTables()) {
    const QString counts = l.table->exportRestoreCounts(71, 72, 73, 74, 75);
    // Five counts leave four gaps, so exactly four separators are expected. A fifth would mean a
    // stray one at an end or inside a label.
    EXPECT_EQ(occurrences(counts, dot), 4) << l.code << ": " << u8(counts);
    EXPECT_TRUE(inOrder(offsets(u8(counts), {"71", "72", "73", "74", "75"}))) << l.code;
    const std::string inserted = u8(l.table->exportRestoreInserted(71, 72, 73, 74, 75));
    // Only the order is checked here, as the punctuation differs: English uses commas and Chinese
    // uses its own enumeration mark.
    EXPECT_TRUE(inOrder(offsets(inserted, {"71", "72", "73", "74", "75"}))) << l.code << ": " << inserted;
  }
  EXPECT_EQ(u8(table("en").exportRestoreCounts(1, 2, 3, 4, 5)),
            "Accounts 1 · Assets 2 · Activities 3 · Quotes 4 · Snapshots 5");
  EXPECT_EQ(u8(table("en").exportRestoreInserted(1, 2, 3, 4, 5)),
            "Inserted: 1 accounts, 2 assets, 3 activities, 4 quotes, 5 snapshots.");
  EXPECT_EQ(u8(table("zh").exportRestoreInserted(1, 2, 3, 4, 5)), "已写入：账户 1、资产 2、活动 3、行情 4、快照 5。");
}

TEST(RestoreEncryptionTexts, RussianCountsFollowTheirLabel) {
  const auto& ru = table("ru");
  EXPECT_EQ(u8(ru.exportLocalBackupsCount(3)), "Резервных копий: 3");
  // With the number after a colon, the noun need not change its ending to agree with the count, as
  // Russian would otherwise require.
  for (const QString& s : {ru.exportLocalBackupsCount(3), ru.exportRestoreWarnings(3), ru.exportRestoreSkipped(3)}) {
    EXPECT_TRUE(s.endsWith(QStringLiteral(": 3"))) << u8(s);
  }
}

TEST(RestoreEncryptionTexts, BusyLineEndings) {
  struct Case {
    QString (AppLocalizations::*text)() const;
    // Two endings are in use: the preview and restore lines end in three full stops, the
    // encryption lines in the single ellipsis character. They look alike on screen but are
    // different strings.
    const char* ending;
  };
  const Case cases[] = {
      {&AppLocalizations::exportBusyPreview, "..."},
      {&AppLocalizations::exportBusyRestore, "..."},
      {&AppLocalizations::exportEncryptionEnabling, "…"},
      {&AppLocalizations::exportEncryptionDisabling, "…"},
  };
  for (const char* code : {"en", "zh"}) {
    for (const auto& c : cases) {
      const QString s = (table(code).*c.text)();
      EXPECT_TRUE(s.endsWith(QString::fromUtf8(c.ending))) << code << ": " << u8(s);
      // A text ending in four full stops also passes the check above, so the longer ending is
      // ruled out here, together with a full stop before the ellipsis character.
      EXPECT_FALSE(s.endsWith(QStringLiteral("....")) || s.endsWith(QStringLiteral(".…"))) << code;
    }
  }
  EXPECT_EQ(u8(table("en").exportBusyPreview()), "Validating migration package...");
  EXPECT_EQ(u8(table("zh").exportEncryptionEnabling()), "正在加密数据库…");
}

TEST(RestoreEncryptionTexts, GivenChineseCellsAndTheirEnglish) {
  // The size is printed as the raw number of bytes: 2048 stays 2048 and does not become 2 KB.
  EXPECT_EQ(u8(table("zh").exportRestoreFileSize(2048)), "2048 字节");
  EXPECT_EQ(u8(table("en").exportRestoreFileSize(2048)), "2048 bytes");
  EXPECT_EQ(u8(table("zh").exportLocalBackupsCount(2)), "2 个备份");
  EXPECT_EQ(u8(table("zh").exportRestoreAction()), "开始恢复");
  EXPECT_EQ(u8(table("en").exportRestoreInvalid(QStringLiteral("bad"))), "Invalid migration package: bad");
  EXPECT_EQ(u8(table("zh").exportRestoreInvalid(QStringLiteral("bad"))), "迁移包无效：bad");
}

}  // namespace
}  // namespace cindral::records_texts
