#pragma once
// The user's custom dashboard tabs as the navigation sees them: up to three,
// each with a portrait and a landscape meta (enabled, label, icon key), the
// registry of the 35 icons a tab may use, and the JSON copy kept in the
// preference "nav_custom_tabs".
//
// The tabs belong to the dashboard workspace. Until the workspace exists,
// NavCustomTabsController reads and writes them through a
// NavCustomTabsSource; the default one keeps them in the JSON copy itself.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/providers/providers.h"

namespace cindral {

class AppLocalizations;

enum class DashboardOrientation { portrait, landscape };
// "portrait", "landscape"; anything else reads as portrait.
QString dashboardOrientationStorage(DashboardOrientation orientation);
DashboardOrientation dashboardOrientationFromStorage(const QString& text);

struct NavCustomTabMeta {
  bool enabled = true;
  QString label;
  QString iconKey;
  NavCustomTabMeta copyWith(std::optional<bool> enabled, std::optional<QString> iconKey = {},
                            std::optional<QString> label = {}) const;
  friend bool operator==(const NavCustomTabMeta&, const NavCustomTabMeta&) = default;
};

struct NavCustomTab {
  int number = 1;
  NavCustomTabMeta portrait;
  NavCustomTabMeta landscape;
  const NavCustomTabMeta& meta(DashboardOrientation o) const {
    return o == DashboardOrientation::landscape ? landscape : portrait;
  }
  friend bool operator==(const NavCustomTab&, const NavCustomTab&) = default;
};

struct NavCustomTabs {
  std::vector<NavCustomTab> tabs;

  // Tabs 1, 2, 3: enabled, no label, icons "grid", "star", "bookmark".
  static NavCustomTabs defaults();
  // The tab with that number, or that tab of the defaults.
  NavCustomTab tab(int number) const;
  std::vector<NavCustomTab> enabledTabs(DashboardOrientation orientation) const;
  // [{"portrait":{"enabled":..,"label":..,"icon":..},"landscape":{..}}, ...]
  QString toJsonString() const;
  // Reads the JSON copy: a missing orientation gives an enabled tab with an
  // empty label and the default icon; "enabled" counts only as JSON true.
  // Nothing for text that is not such an array.
  static std::optional<NavCustomTabs> fromJsonString(const QString& json);
  friend bool operator==(const NavCustomTabs&, const NavCustomTabs&) = default;
};

QString navCustomTabDefaultIconKey(int number);

struct NavIconOption {
  const char* key;
  const char* icon;  // Material icon ligature
};
// The 35 options, in the order icon pickers offer them.
const std::vector<NavIconOption>& navIconOptions();
// The icon of a key; grid view when the key is not registered.
QString navIconFor(const QString& key);
bool navHasIconKey(const QString& key);

QString navCustomTabDefaultLabel(const AppLocalizations& texts, int number);
QString navCustomTabLabel(const AppLocalizations& texts, const NavCustomTab& tab, DashboardOrientation orientation);
// "home": the dashboard label; "custom1".."custom3": that tab's label; else the id.
QString dashboardTabLabel(const AppLocalizations& texts, const NavCustomTabs& tabs, const QString& tabId,
                          DashboardOrientation orientation);

// Where the tabs live. The default keeps them in the preference's JSON copy.
class NavCustomTabsSource {
 public:
  virtual ~NavCustomTabsSource() = default;
  virtual NavCustomTabs current() const = 0;
  virtual QCoro::Task<void> updateTabMeta(int number, NavCustomTabMeta meta, DashboardOrientation orientation) = 0;
  // Called whenever the tabs change.
  std::function<void()> onChanged;
};

class PreferencesService;
// The tabs from the preference's JSON copy (defaults when absent).
std::shared_ptr<NavCustomTabsSource> preferencesNavCustomTabsSource(std::shared_ptr<PreferencesService> preferences);
std::shared_ptr<NavCustomTabsSource> defaultNavCustomTabsSource(Ref ref);

// The dashboard workspace overrides it once it exists.
inline const Provider<std::shared_ptr<NavCustomTabsSource>> navCustomTabsSourceProvider{
    "navCustomTabsSourceProvider", [](Ref ref) { return defaultNavCustomTabsSource(std::move(ref)); },
    Lifetime::KeepAlive};

class NavCustomTabsController : public Notifier<NavCustomTabs> {
 public:
  ~NavCustomTabsController() override;
  QCoro::Task<void> setEnabled(int number, DashboardOrientation orientation, bool enabled);
  QCoro::Task<void> updateTab(int number, DashboardOrientation orientation, QString iconKey, QString label);

 protected:
  NavCustomTabs build() override;

 private:
  QCoro::Task<void> update(int number, DashboardOrientation orientation, NavCustomTabMeta meta);
  std::weak_ptr<NavCustomTabsSource> source_;
};

inline const NotifierProvider<NavCustomTabsController> navCustomTabsProvider{"navCustomTabsProvider",
                                                                            Lifetime::KeepAlive};

// Icon keys that the registry lacks fall back to the tab's default.
NavCustomTabs sanitizeNavCustomTabs(NavCustomTabs tabs);

}  // namespace cindral
