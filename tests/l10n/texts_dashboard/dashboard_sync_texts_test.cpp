/*
 * Checks the dashboard backup and conflict texts. Loops over the language tables look for the
 * product name and for texts that read alike; the remaining checks pin wording in English and
 * Chinese. The tables are shared and only read, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "l10n/texts_dashboard/tables.h"

namespace cindral::dashboard_texts_test {
namespace {

TEST(DashboardSyncTexts, NewerBackupNamesTheProduct) {
  EXPECT_EQ(u8(table("en").dashboardSyncNewerBackup()),
            "This dashboard backup was created by a newer Cindral version. Update the app first.");
  for (const auto& t : allTables()) {
    // The name is part of each translated text and not an argument, so every language has to spell
    // it the same way.
    EXPECT_TRUE(t.table->dashboardSyncNewerBackup().contains(QStringLiteral("Cindral"))) << t.code;
  }
}

// The page shows one of these per state; two states reading alike in some
// language would hide which one applies.
TEST(DashboardSyncTexts, StatusLinesAndChoicesAreDistinct) {
  for (const auto& t : allTables()) {
    const auto& l = *t.table;
    const std::vector<QString> status = {l.dashboardSyncConflictNotice(), l.dashboardBackupPendingStatus(),
                                         l.dashboardBackupUpToDateStatus()};
    // Equal texts collapse in the set, so three status lines with one repeat give 2 against 3.
    EXPECT_EQ(std::set<QString>(status.begin(), status.end()).size(), status.size()) << t.code;
    // The eleven texts are compared as one group, so an action may not share its wording with a
    // conflict tab either.
    const std::vector<QString> choices = {l.dashboardKeepAllLocal(),  l.dashboardUseAllCloud(),
                                          l.dashboardKeepLocal(),     l.dashboardUseCloud(),
                                          l.dashboardMergeToLocal(),  l.dashboardOverwriteLocal(),
                                          l.dashboardUploadAction(),  l.dashboardApplyAndUpload(),
                                          l.dashboardRestoreAction(), l.dashboardConflictTabMeta(),
                                          l.dashboardConflictTabLayout()};
    EXPECT_EQ(std::set<QString>(choices.begin(), choices.end()).size(), choices.size()) << t.code;
  }
}

TEST(DashboardSyncTexts, GivenTexts) {
  const auto& zh = table("zh");
  EXPECT_EQ(u8(zh.dashboardConflictTabLayout()), "布局");
  EXPECT_EQ(u8(table("en").dashboardConflictTabLayout()), "Layout");
  EXPECT_EQ(u8(zh.dashboardSyncMergedNotice()), "已在本机合并云端仪表盘变更，请手动上传完成备份。");
  EXPECT_EQ(u8(zh.dashboardSyncRestoredNotice()), "已从云端恢复仪表盘配置。");
  EXPECT_EQ(u8(zh.dashboardHandleNow()), "处理");
  EXPECT_EQ(u8(zh.dashboardBackupSubtitle()), "请确认是否同步布局");
  EXPECT_EQ(u8(zh.dashboardBackupNothingToUpload()), "无需备份");
  EXPECT_EQ(u8(table("en").dashboardHandleNow()), "Review");
}

}  // namespace
}  // namespace cindral::dashboard_texts_test
