#pragma once
// The navigation entries of the shell, in two sides: the dashboard side (the
// dashboard and the enabled custom tabs) and the mine side ("Me", the
// developer options once unlocked, the transactions). Each leads to one
// shell branch.

#include <QString>

#include <optional>
#include <vector>

#include "features/dashboard/data/nav_custom_tabs.h"

namespace cindral {

class AppLocalizations;

enum class AppNavSide { dashboard, mine };

struct AppNavEntry {
  QString id;
  AppNavSide side;
  int branchIndex;
  QString path;
  QString icon;
  QString selectedIcon;
  QString label;
  bool isPrimary;
  friend bool operator==(const AppNavEntry&, const AppNavEntry&) = default;
};

struct NavEntries {
  AppNavEntry dashboard;
  AppNavEntry mine;
  std::vector<AppNavEntry> dashboardTabs;
  std::vector<AppNavEntry> mineTabs;
  // Dashboard, its tabs, mine, its tabs.
  std::vector<AppNavEntry> all() const;
  friend bool operator==(const NavEntries&, const NavEntries&) = default;
};

NavEntries buildNavEntries(const NavCustomTabs& tabs, bool developerUnlocked, const AppLocalizations& texts,
                           DashboardOrientation orientation);

// "/" matches only "/"; other paths match themselves and what lies below
// them; the longest path wins, the earlier of two equal ones.
std::optional<AppNavEntry> findSelectedNavEntry(const NavEntries& entries, const QString& path);

// The width of a tab item of the bar: 64 without entries, else
// (available − 152) / n within 48 to 64.
double navBarTabWidth(int entryCount, double availableWidth);

// "99+" from 100 on.
QString navBadgeText(int count);

}  // namespace cindral
