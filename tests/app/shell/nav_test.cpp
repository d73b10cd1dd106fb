// Navigation entries, the selected entry, the bar's tab width and badge,
// the custom tabs with their JSON copy and icon registry, and the shell's
// active side and entry taps.
#include <gtest/gtest.h>

#include "app/router/app_router.h"
#include "app/shell/app_shell_model.h"
#include "features/dashboard/data/nav_custom_tabs.h"
#include "app/shell/nav_entries.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {
namespace {

// The static initialiser sets the English locale once, on the first call, before the texts are
// looked up. Expected labels such as "Me" and "Custom 1" rely on it.
const AppLocalizations& texts() {
  static const bool installed = [] {
    L10n::instance()->setLocale(QLocale(QLocale::English));
    return true;
  }();
  (void)installed;
  return AppLocalizations::of();
}

// Starts from the defaults, where the three tabs are enabled both ways, switches everything off
// and then turns on one orientation of one tab. A number that no tab has, such as 9, leaves them
// all disabled.
NavCustomTabs onlyTab(int number, DashboardOrientation orientation) {
  NavCustomTabs tabs = NavCustomTabs::defaults();
  for (NavCustomTab& t : tabs.tabs) {
    t.portrait.enabled = false;
    t.landscape.enabled = false;
    if (t.number == number) {
      (orientation == DashboardOrientation::landscape ? t.landscape : t.portrait).enabled = true;
    }
  }
  return tabs;
}

// Reduces entries to their ids in the same order, so one comparison covers both which entries
// exist and how they are sorted.
QStringList ids(const std::vector<AppNavEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) out << e.id;
  return out;
}

TEST(NavEntriesTest, BuildsBothSides) {
  // With the developer flag on and default tabs, the dashboard side comes first with its three
  // custom tabs, then the mine side with developer ahead of transactions.
  const NavEntries all = buildNavEntries(NavCustomTabs::defaults(), true, texts(), DashboardOrientation::portrait);
  EXPECT_EQ(ids(all.all()), (QStringList{"nav.dashboard", "nav.custom.1", "nav.custom.2", "nav.custom.3", "nav.mine",
                                         "nav.developer", "nav.transactions"}));
  EXPECT_EQ(all.mine.branchIndex, 4);
  EXPECT_EQ(all.mine.label, "Me");
  EXPECT_TRUE(all.dashboard.isPrimary && all.mine.isPrimary);
  EXPECT_FALSE(all.mineTabs[0].isPrimary);

  // With the developer flag off, transactions is the one tab left on the mine side.
  const NavEntries locked = buildNavEntries(onlyTab(2, DashboardOrientation::portrait), false, texts(),
                                            DashboardOrientation::portrait);
  EXPECT_EQ(ids(locked.mineTabs), QStringList{"nav.transactions"});
  // An ASSERT, because the lines below index element 0 and would read past the end of an empty
  // vector. Tab 2 is first in this list yet keeps branch 6, so the index follows the tab's number
  // and not its place among the enabled ones.
  ASSERT_EQ(locked.dashboardTabs.size(), 1u);
  EXPECT_EQ(locked.dashboardTabs[0].id, "nav.custom.2");
  EXPECT_EQ(locked.dashboardTabs[0].path, "/custom/2");
  EXPECT_EQ(locked.dashboardTabs[0].branchIndex, 6);
  // Enabled for portrait only: nothing in landscape.
  EXPECT_TRUE(buildNavEntries(onlyTab(2, DashboardOrientation::portrait), false, texts(),
                              DashboardOrientation::landscape)
                  .dashboardTabs.empty());
}

TEST(NavEntriesTest, BlankLabelsAndUnknownIconsFallBack) {
  NavCustomTabs tabs = NavCustomTabs::defaults();
  // Labels are trimmed before use. Three spaces become empty and fall back to "Custom 1", while "
  // Income  " loses its padding; the unknown icon key of tab 3 yields the general grid icon.
  tabs.tabs[0].portrait.label = "   ";
  tabs.tabs[1].portrait.label = "  Income  ";
  tabs.tabs[2].portrait.iconKey = "rocket";
  const NavEntries e = buildNavEntries(tabs, false, texts(), DashboardOrientation::portrait);
  EXPECT_EQ(e.dashboardTabs[0].label, "Custom 1");
  EXPECT_EQ(e.dashboardTabs[1].label, "Income");
  EXPECT_EQ(e.dashboardTabs[2].icon, "grid_view");
}

TEST(NavEntriesTest, SelectedEntryByLongestPath) {
  // Tab 1 and the developer entry are enabled, so in the table "/custom/1" finds an entry and
  // "/custom/2" does not.
  const NavEntries unlocked = buildNavEntries(onlyTab(1, DashboardOrientation::portrait), true, texts(),
                                              DashboardOrientation::portrait);
  // A match must end at a path segment: "/transactions/new" belongs to transactions,
  // "/transactionsX" to nothing. The dashboard's "/" matches just itself, otherwise "/portfolio"
  // would select it. An empty string stands for no selection.
  const struct {
    const char* path;
    const char* selected;
  } cases[] = {
      {"/", "nav.dashboard"},
      {"/settings", "nav.mine"},
      {"/settings/sync/devices", "nav.mine"},
      {"/developer/widget-targets", "nav.developer"},
      {"/transactions/new", "nav.transactions"},
      {"/transactionsX", ""},
      {"/portfolio", ""},
      {"/reports/income", ""},
      {"/custom/1", "nav.custom.1"},
      {"/custom/2", ""},  // tab 2 disabled
  };
  for (const auto& c : cases) {
    const auto selected = findSelectedNavEntry(unlocked, QString::fromLatin1(c.path));
    EXPECT_EQ(selected ? selected->id.toStdString() : std::string(), c.selected) << c.path;
  }
}

TEST(NavEntriesTest, TabWidthAndBadge) {
  // No tabs still gives 64, a case where sharing the width among the tabs would divide by zero.
  // For three tabs the width falls from 64 at 560 to 56 at 320 and 48 at 290.
  EXPECT_EQ(navBarTabWidth(0, 560), 64);
  EXPECT_EQ(navBarTabWidth(3, 560), 64);
  EXPECT_EQ(navBarTabWidth(3, 290), 48);
  EXPECT_DOUBLE_EQ(navBarTabWidth(3, 320), 56);
  // 99 is the last count written out; from 100 on the badge reads "99+".
  EXPECT_EQ(navBadgeText(99), "99");
  EXPECT_EQ(navBadgeText(100), "99+");
}

TEST(NavCustomTabsTest, DefaultsJsonAndReading) {
  const QString json = NavCustomTabs::defaults().toJsonString();
  // The first 86 characters end inside the second "label" key. They fix the compact form and the
  // order: portrait before landscape, and enabled, label, icon within each.
  EXPECT_EQ(json.left(86),
            R"([{"portrait":{"enabled":true,"label":"","icon":"grid"},"landscape":{"enabled":true,"la)");
  EXPECT_TRUE(json.contains(R"("icon":"star")"));
  EXPECT_TRUE(json.contains(R"("icon":"bookmark")"));
  // Reading returns an optional, and an empty one never equals a value, so a failed parse fails
  // here as well.
  EXPECT_EQ(NavCustomTabs::fromJsonString(json), NavCustomTabs::defaults());
  // A missing orientation: enabled, no label, the default icon; "enabled"
  // counts only as JSON true.
  const auto read = NavCustomTabs::fromJsonString(R"([{"landscape":{"enabled":"yes","label":"L","icon":"home"}},{}])");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->tabs.size(), 2u);
  // The default icon depends on the position in the array: the first tab falls back to "grid", the
  // second to "star".
  EXPECT_EQ(read->tabs[0].portrait, (NavCustomTabMeta{true, "", "grid"}));
  EXPECT_EQ(read->tabs[0].landscape, (NavCustomTabMeta{false, "L", "home"}));
  EXPECT_EQ(read->tabs[1].portrait, (NavCustomTabMeta{true, "", "star"}));
  // The array held two tabs, yet tab(3) still answers, with the default for that number.
  EXPECT_EQ(read->tab(3), NavCustomTabs::defaults().tab(3));
  // Valid JSON that is not an array is refused just like text that does not parse.
  EXPECT_FALSE(NavCustomTabs::fromJsonString("{}"));
  EXPECT_FALSE(NavCustomTabs::fromJsonString("not json"));
}

TEST(NavCustomTabsTest, IconRegistryAndLabels) {
  // The count is pinned, so adding or removing an icon option means changing this number too.
  EXPECT_EQ(navIconOptions().size(), 35u);
  EXPECT_EQ(navIconFor("bank"), "account_balance");
  EXPECT_EQ(navIconFor("rocket"), "grid_view");
  EXPECT_TRUE(navHasIconKey("home"));
  EXPECT_FALSE(navHasIconKey("Home"));
  NavCustomTabs tabs = NavCustomTabs::defaults();
  // Sanitising replaces an unknown key with that tab's own default, "star" for tab 2, and leaves
  // the known "home" alone. navIconFor() differs: it gives "grid_view" for the same unknown key.
  tabs.tabs[1].portrait.iconKey = "rocket";
  tabs.tabs[2].portrait.iconKey = "home";
  tabs = sanitizeNavCustomTabs(tabs);
  EXPECT_EQ(tabs.tabs[1].portrait.iconKey, "star");
  EXPECT_EQ(tabs.tabs[2].portrait.iconKey, "home");

  tabs.tabs[2].portrait.label = "  ";
  EXPECT_EQ(dashboardTabLabel(texts(), tabs, "home", DashboardOrientation::portrait), "Dashboard");
  EXPECT_EQ(dashboardTabLabel(texts(), tabs, "custom3", DashboardOrientation::portrait), "Custom 3");
  // An id that names no tab comes back unchanged. "custom7" has no such tab, "customX" has no
  // number, and "custom01" is not read as custom 1.
  for (const char* id : {"custom7", "customX", "archive", "custom01"}) {
    EXPECT_EQ(dashboardTabLabel(texts(), tabs, QString::fromLatin1(id), DashboardOrientation::portrait), id);
  }
}

// Members are built in the order written: first the English texts, then the router, then the shell
// that points to it. Destruction runs backwards, so the router outlives the shell.
class ShellModelTest : public ::testing::Test {
 protected:
  const bool texts_ = (texts(), true);
  router::AppRouter router{[] { return AccessPolicy(); }, nullptr};
  AppShellModel shell{&router, nullptr};
};

TEST_F(ShellModelTest, LayoutFollowsTheWidth) {
  shell.setWindowHeight(700);
  // The rail begins at exactly 900, one pixel above this width, and is still collapsed there; at
  // 1200 it is expanded.
  shell.setWindowWidth(899);
  EXPECT_FALSE(shell.useRail());
  shell.setWindowWidth(900);
  EXPECT_TRUE(shell.useRail());
  EXPECT_FALSE(shell.railExpanded());
  shell.setWindowWidth(1200);
  EXPECT_TRUE(shell.railExpanded());
  shell.setWindowWidth(1000);
  shell.setWindowHeight(1000);
  EXPECT_FALSE(shell.landscape());  // a square is portrait
}

TEST_F(ShellModelTest, TapsSwitchBranchesAndSides) {
  EXPECT_EQ(shell.sideShown(), "dashboard");  // opened at "/"
  // Goes through the router and not through a tap, so the shell has to pick up its side and
  // selected entry from the new location.
  router.go("/transactions/new");
  EXPECT_EQ(shell.side(), AppNavSide::mine);
  EXPECT_EQ(shell.selectedId(), "nav.transactions");
  // Tapping the entry of the branch shown returns to its root.
  shell.tapEntry("nav.transactions");
  EXPECT_EQ(router.location(), "/transactions");
  // Leaves a deeper page open in the transactions branch; it is this page that the later tap from
  // the custom tab has to bring back.
  router.go("/transactions/new");
  shell.tapEntry("nav.custom.1");
  EXPECT_EQ(router.location(), "/custom/1");
  EXPECT_EQ(shell.sideShown(), "dashboard");
  // From another branch: back to the stack as it was left.
  shell.tapEntry("nav.transactions");
  EXPECT_EQ(router.location(), "/transactions/new");
  // This makes the mine branch the one shown, so the tap on its entry goes to "/settings" and does
  // not keep the logs page.
  router.go("/settings/logs");
  shell.tapEntry("nav.mine");
  EXPECT_EQ(router.location(), "/settings");
  // Portfolio and reports keep the side that was active.
  router.go("/portfolio");
  EXPECT_EQ(shell.side(), AppNavSide::mine);
  EXPECT_EQ(shell.selectedId(), "");
}

TEST_F(ShellModelTest, NoCustomTabsKeepsTheMineSide) {
  // No tab is numbered 9, so all custom tabs end up disabled and the dashboard side has nothing
  // beyond its primary entry.
  NavCustomTabs none = onlyTab(9, DashboardOrientation::portrait);
  shell.setCustomTabs(none);
  router.go("/settings");
  // The tap does move the router to "/", but the bar goes on showing the mine side.
  shell.tapEntry("nav.dashboard");
  EXPECT_EQ(router.location(), "/");
  EXPECT_EQ(shell.sideShown(), "mine");
  router.go("/");  // a dashboard path sets the side, but it is shown as mine
  EXPECT_EQ(shell.side(), AppNavSide::dashboard);
  EXPECT_EQ(shell.sideShown(), "mine");
}

}  // namespace
}  // namespace cindral
