/*
 * Checks the texts of the dashboard editors in two ways: fixed wording in a few languages, and
 * rules that must hold in every language table, such as the order of two numbers or names that
 * must differ. The loops add the language code to a failure, since the text alone may not tell
 * which table is wrong.
 */
#include <gtest/gtest.h>

#include <set>

#include "l10n/texts_dashboard/tables.h"

namespace cindral::dashboard_texts_test {
namespace {

TEST(DashboardEditorsTexts, AccountSelectionCountsKeepTheirOrder) {
  EXPECT_EQ(u8(table("en").dashboardAccountSelectionSelected(3, 5)), "3/5 accounts selected");
  EXPECT_EQ(u8(table("zh").dashboardAccountSelectionSelected(3, 5)), "已选择 3/5 个账户");
  EXPECT_EQ(u8(table("ru").dashboardAccountSelectionSelected(3, 5)), "Выбрано счетов: 3/5");
  for (const auto& t : allTables()) {
    // The two numbers differ, so a translation that swaps its arguments gives 40/12 and fails.
    EXPECT_TRUE(t.table->dashboardAccountSelectionSelected(12, 40).contains(QStringLiteral("12/40"))) << t.code;
  }
}

// Nine accent names, one per colour, in every language.
TEST(DashboardEditorsTexts, AccentNamesAreDistinct) {
  for (const auto& t : allTables()) {
    const auto& l = *t.table;
    const std::vector<QString> names = {l.dashboardAccentBlue(),   l.dashboardAccentOrange(), l.dashboardAccentPurple(),
                                        l.dashboardAccentCyan(),   l.dashboardAccentRose(),   l.dashboardAccentIndigo(),
                                        l.dashboardAccentTeal(),   l.dashboardAccentGreen(),  l.dashboardAccentRed()};
    // A set drops repeats: if two of the nine names were equal, it would hold eight and the sizes
    // would differ.
    EXPECT_EQ(std::set<QString>(names.begin(), names.end()).size(), names.size()) << t.code;
    const std::vector<QString> sizes = {l.dashboardSizeSmall(), l.dashboardSizeMedium(), l.dashboardSizeLarge()};
    EXPECT_EQ(std::set<QString>(sizes.begin(), sizes.end()).size(), sizes.size()) << t.code;
  }
  EXPECT_EQ(u8(table("zh").dashboardAccentRose()), "玫红");
  EXPECT_EQ(u8(table("zh").dashboardAccentTeal()), "青绿");
}

TEST(DashboardEditorsTexts, GivenTexts) {
  EXPECT_EQ(u8(table("es").dashboardSizeMedium()), "Mediano");
  EXPECT_EQ(u8(table("en").dashboardSizeMedium()), "Medium");
  EXPECT_EQ(u8(table("zh").dashboardWidgetEditorTitle()), "编辑组件");
  EXPECT_EQ(u8(table("zh").dashboardWidgetAccent()), "主色调");
}

}  // namespace
}  // namespace cindral::dashboard_texts_test
