/*
 * Builds the shell's navigation entries and answers questions about them: which one a path
 * selects, how wide a bar tab is and what a badge says. The functions hold no state, so the result
 * depends only on the arguments. Branch indexes and paths are written in pairs here and must agree
 * with the router's branches.
 */
#include "app/shell/nav_entries.h"

#include <algorithm>

#include "l10n/generated/app_localizations.h"

namespace cindral {

std::vector<AppNavEntry> NavEntries::all() const {
  std::vector<AppNavEntry> out;
  out.reserve(2 + dashboardTabs.size() + mineTabs.size());
  out.push_back(dashboard);
  out.insert(out.end(), dashboardTabs.begin(), dashboardTabs.end());
  out.push_back(mine);
  out.insert(out.end(), mineTabs.begin(), mineTabs.end());
  return out;
}

NavEntries buildNavEntries(const NavCustomTabs& tabs, bool developerUnlocked, const AppLocalizations& texts,
                           DashboardOrientation orientation) {
  NavEntries e;
  e.dashboard = {QStringLiteral("nav.dashboard"), AppNavSide::dashboard, 0, QStringLiteral("/"),
                 QStringLiteral("dashboard"), QStringLiteral("dashboard"), texts.navDashboard(), true};
  e.mine = {QStringLiteral("nav.mine"), AppNavSide::mine, 4, QStringLiteral("/settings"),
            QStringLiteral("person_outline"), QStringLiteral("person"), texts.navMine(), true};
  for (const NavCustomTab& tab : tabs.enabledTabs(orientation)) {
    // The number also gives the branch: tabs 1, 2 and 3 use branches 5, 6 and 7, between mine at 4
    // and developer at 8.
    const int n = tab.number;
    const QString path = n == 1 ? QStringLiteral("/custom/1") : n == 2 ? QStringLiteral("/custom/2") : QStringLiteral("/custom/3");
    const QString icon = navIconFor(tab.meta(orientation).iconKey);
    e.dashboardTabs.push_back({QStringLiteral("nav.custom.") + QString::number(n), AppNavSide::dashboard, n + 4, path,
                               icon, icon, navCustomTabLabel(texts, tab, orientation), false});
  }
  if (developerUnlocked) {
    e.mineTabs.push_back({QStringLiteral("nav.developer"), AppNavSide::mine, 8, QStringLiteral("/developer"),
                          QStringLiteral("construction"), QStringLiteral("construction"), texts.navDeveloper(), false});
  }
  e.mineTabs.push_back({QStringLiteral("nav.transactions"), AppNavSide::mine, 2, QStringLiteral("/transactions"),
                        QStringLiteral("receipt_long"), QStringLiteral("receipt_long"), texts.navTransactions(), false});
  return e;
}

std::optional<AppNavEntry> findSelectedNavEntry(const NavEntries& entries, const QString& path) {
  std::optional<AppNavEntry> best;
  for (const AppNavEntry& entry : entries.all()) {
    const bool matches = entry.path == QLatin1String("/")
                             ? path == QLatin1String("/")
                             : (path == entry.path || path.startsWith(entry.path + QLatin1Char('/')));
    if (!matches) continue;
    // The longest matching path wins, so an entry nested under another would beat its parent.
    // "/settings/sync" selects mine through "/settings"; a path under no entry gives an empty
    // result.
    if (!best || entry.path.size() > best->path.size()) best = entry;
  }
  return best;
}

double navBarTabWidth(int entryCount, double availableWidth) {
  if (entryCount < 1) return 64;
  // 152 is taken off the width before it is shared out. With 400 available, four entries get 62
  // each, three would get about 82.7 and are held at 64, and six would get about 41.3 and are
  // raised to 48, so their sum can exceed the space.
  return std::clamp((availableWidth - 152) / entryCount, 48.0, 64.0);
}

QString navBadgeText(int count) { return count < 100 ? QString::number(count) : QStringLiteral("99+"); }

}  // namespace cindral
