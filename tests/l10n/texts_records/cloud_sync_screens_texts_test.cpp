/*
 * Checks the cloud sync screen texts for literals that must not be translated, for endings and
 * punctuation, and for the place of inserted names and numbers. The arguments are finished strings
 * or plain numbers, and the tests confirm that they come through unchanged. Most rules run over
 * the tables from allTables(), with English, Chinese and a French sample pinned in full. Two
 * styles of progress ending exist side by side, so the wording of one text is no model for
 * another.
 */
#include <gtest/gtest.h>

#include <set>

#include "l10n/texts_records/tables.h"

namespace cindral::records_texts {
namespace {

TEST(CloudSyncScreensTexts, ConfirmationWordAndWordCountStayLiteral) {
  for (const auto& l : allTables()) {
    const auto& t = *l.table;
    EXPECT_TRUE(t.cloudSyncDeleteAccountConfirmLabel().contains(QStringLiteral("GFYGYO_IDDTT"))) << l.code;
    // Both recovery texts have to give the count in digits; a table that writes the number as a
    // word fails.
    EXPECT_TRUE(t.cloudSyncRecoveryWarning().contains(QStringLiteral("24"))) << l.code;
    EXPECT_TRUE(t.cloudSyncRecoveryImportHint().contains(QStringLiteral("24"))) << l.code;
  }
}

TEST(CloudSyncScreensTexts, SwitchFailureCarriesTheFixedEnglishReason) {
  // The reason stays English whatever the table, and only the words around it are translated. It
  // has to be the very end of the message, so a template that adds its own full stop after it
  // fails.
  const QString reason = QStringLiteral("Sync pending events before switching accounts.");
  for (const auto& l : allTables()) {
    EXPECT_TRUE(l.table->cloudSyncSwitchFailed(reason).endsWith(reason)) << l.code;
  }
  EXPECT_EQ(u8(table("zh").cloudSyncSwitchFailed(reason)), "切换账号失败：" + u8(reason));
}

TEST(CloudSyncScreensTexts, ProgressEndings) {
  for (const auto& l : allTables()) {
    const auto& t = *l.table;
    // This text ends in three separate full stops, while the six below end in the single character
    // U+2026. The two don't match each other, so unifying them in a translation breaks one of the
    // checks.
    EXPECT_TRUE(t.cloudSyncSyncing().endsWith(QStringLiteral("..."))) << l.code;
    for (const QString& s : {t.cloudSyncPairingWaiting(), t.cloudSyncSnapshotUploading(), t.cloudSyncRestoreSelecting(),
                             t.cloudSyncRestoreDownloading(), t.cloudSyncRestoreReplacing(),
                             t.cloudSyncRestoreCatchingUp()}) {
      EXPECT_TRUE(s.endsWith(QChar(0x2026))) << l.code << ": " << u8(s);
    }
  }
  EXPECT_EQ(u8(table("zh").cloudSyncSyncing()), "同步中...");
  EXPECT_EQ(u8(table("en").cloudSyncSyncing()), "Syncing...");
}

TEST(CloudSyncScreensTexts, LabelsTheScreenJoinsCarryNoColon) {
  for (const auto& l : allTables()) {
    const auto& t = *l.table;
    for (const QString& s : {t.cloudSyncLastPush(), t.cloudSyncLastPull(), t.cloudSyncNextRetry(),
                             t.cloudSyncPairingPairId(), t.cloudSyncPairingCode()}) {
      // The plain colon and the fullwidth one, U+FF1A, are different characters and need separate
      // checks. A trailing blank is refused as well, because the label has to end directly at its
      // last word. The cursor texts below are different: they take the number as an argument and
      // bring their own colon.
      EXPECT_FALSE(s.contains(u':') || s.contains(QChar(0xFF1A)) || s.endsWith(u' ')) << l.code << ": " << u8(s);
    }
  }
  EXPECT_EQ(u8(table("zh").cloudSyncCursor(12)), "游标：12");
  EXPECT_EQ(u8(table("en").cloudSyncCursor(12)), "Cursor: 12");
  EXPECT_EQ(u8(table("zh").cloudSyncRemoteLatestSeq(9)), "云端最新 seq：9");
  EXPECT_EQ(u8(table("en").cloudSyncLag(3)), "Behind: 3 events");
  EXPECT_EQ(u8(table("en").cloudSyncThisDevice()), "this device");
}

TEST(CloudSyncScreensTexts, NameFirstLanguages) {
  const QString device = QStringLiteral("DEVX");
  const QString mail = QStringLiteral("a@b.c");
  // German is in the first set but not in the second: its revoke question opens with the device
  // name, while its signed-in line must not open with the address. One shared set would fail for
  // one of the two.
  const std::set<std::string> deviceFirst = {"de", "tr", "ja", "ko"};
  const std::set<std::string> mailFirst = {"tr", "ja", "ko"};
  for (const auto& l : allTables()) {
    EXPECT_EQ(l.table->cloudSyncRevokeDeviceConfirm(device).startsWith(device), deviceFirst.count(l.code) == 1)
        << l.code << ": " << u8(l.table->cloudSyncRevokeDeviceConfirm(device));
    EXPECT_EQ(l.table->cloudSyncSignedInAs(mail).startsWith(mail), mailFirst.count(l.code) == 1)
        << l.code << ": " << u8(l.table->cloudSyncSignedInAs(mail));
  }
  // An empty address is not replaced by other wording. The fixed part remains, including the blank
  // after "as" in English and the fullwidth colon in Chinese.
  EXPECT_EQ(u8(table("en").cloudSyncSignedInAs(QString())), "Signed in as ");
  EXPECT_EQ(u8(table("zh").cloudSyncSignedInAs(QString())), "已登录：");
}

TEST(CloudSyncScreensTexts, RunResults) {
  // The code only labels a failure; the text was already taken from its table when the row was
  // built.
  const struct {
    std::string code;
    QString got;
    std::string want;
  } cases[] = {
      {"en", table("en").cloudSyncSyncComplete(4, 7), "Sync complete: 4 pushed, 7 pulled"},
      {"zh", table("zh").cloudSyncSyncComplete(4, 7), "同步完成：推送 4，拉取 7"},
      {"en", table("en").cloudSyncSnapshotCreated(120), "Snapshot uploaded at seq 120"},
      {"zh", table("zh").cloudSyncSnapshotRestoredPending(120), "快照已恢复到 seq 120，较新事件将在稍后同步。"},
      {"en", table("en").cloudSyncRevokeDeviceConfirm(QStringLiteral("Pad")), "Revoke Pad? It must sign in again."},
      {"fr", table("fr").cloudSyncConflictKeepLocal(), "Conserver local"},
      {"en", table("en").cloudSyncConflictKeepLocal(), "Keep local"},
  };
  for (const auto& c : cases) EXPECT_EQ(u8(c.got), c.want) << c.code;
  for (const auto& l : allTables()) {
    // The two numbers differ, so a swap shows: pushed comes first, then pulled, as in "4 pushed, 7
    // pulled". A language that turned the order round would fail.
    EXPECT_TRUE(inOrder(offsets(u8(l.table->cloudSyncSyncComplete(71, 72)), {"71", "72"}))) << l.code;
  }
}

}  // namespace
}  // namespace cindral::records_texts
