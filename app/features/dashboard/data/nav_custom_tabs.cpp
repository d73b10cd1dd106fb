/*
 * Holds the custom dashboard tabs, their JSON form, their labels and their icons, and carries
 * edits from the controller to storage. NavCustomTabsController::build takes the tabs from the
 * source, replaces unregistered icon keys and hooks onChanged. An edit goes through update: the
 * source changes first, the default one then calls onChanged to publish the new state, and last
 * the whole list is written to the preference. The list may hold fewer than three tabs; lookups
 * and edits fill a missing one from the defaults.
 */
#include "features/dashboard/data/nav_custom_tabs.h"

#include <nlohmann/json.hpp>

#include <unordered_map>

#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "l10n/generated/app_localizations.h"

namespace cindral {

namespace {

using ordered_json = nlohmann::ordered_json;

ordered_json metaToJson(const NavCustomTabMeta& meta) {
  ordered_json o = ordered_json::object();
  o["enabled"] = meta.enabled;
  o["label"] = meta.label.toStdString();
  o["icon"] = meta.iconKey.toStdString();
  return o;
}

// No object at all gives an enabled tab, but an object has to say so itself: {} and {"enabled":1}
// both read as disabled. A label or icon that is not a string keeps its default. The icon key is
// not checked against the registry here; sanitizeNavCustomTabs does that.
NavCustomTabMeta metaFromJson(const ordered_json* o, int number) {
  NavCustomTabMeta meta{true, QString(), navCustomTabDefaultIconKey(number)};
  if (!o || !o->is_object()) return meta;
  const auto enabled = o->find("enabled");
  meta.enabled = enabled != o->end() && enabled->is_boolean() && enabled->get<bool>();
  const auto label = o->find("label");
  if (label != o->end() && label->is_string()) meta.label = QString::fromStdString(label->get<std::string>());
  const auto icon = o->find("icon");
  if (icon != o->end() && icon->is_string()) meta.iconKey = QString::fromStdString(icon->get<std::string>());
  return meta;
}

// Reads the preference once, on construction, and from then on serves and changes its own copy in
// memory. It does not write the preference; NavCustomTabsController::update does.
class PreferencesTabsSource final : public NavCustomTabsSource {
 public:
  explicit PreferencesTabsSource(std::shared_ptr<PreferencesService> preferences) {
    std::optional<NavCustomTabs> stored;
    if (preferences && preferences->navCustomTabsJson()) {
      stored = NavCustomTabs::fromJsonString(*preferences->navCustomTabsJson());
    }
    // A null service, an absent preference and text that is not an array all end in the defaults.
    // The text [] does parse and gives an empty list.
    tabs_ = stored ? *stored : NavCustomTabs::defaults();
  }
  NavCustomTabs current() const override { return tabs_; }
  QCoro::Task<void> updateTabMeta(int number, NavCustomTabMeta meta, DashboardOrientation orientation) override {
    bool found = false;
    for (NavCustomTab& tab : tabs_.tabs) {
      if (tab.number != number) continue;
      (orientation == DashboardOrientation::landscape ? tab.landscape : tab.portrait) = meta;
      found = true;
    }
    if (!found) {
      // With only tab 1 stored, a portrait edit of tab 2 appends the default tab 2 with the new
      // portrait meta; its landscape stays enabled with the icon "star".
      NavCustomTab tab = NavCustomTabs::defaults().tab(number);
      (orientation == DashboardOrientation::landscape ? tab.landscape : tab.portrait) = meta;
      tabs_.tabs.push_back(tab);
    }
    // This must follow the change to tabs_, because the controller's handler reads current().
    if (onChanged) onChanged();
    co_return;
  }

 private:
  NavCustomTabs tabs_;
};

// clang-format off
const std::vector<NavIconOption> kIconOptions{
    {"grid", "grid_view"}, {"dashboard", "dashboard"}, {"star", "star_border"}, {"bookmark", "bookmark_border"},
    {"insights", "insights"}, {"pie_chart", "pie_chart_outline"}, {"chart", "show_chart"}, {"bar_chart", "bar_chart"},
    {"trending", "trending_up"}, {"wallet", "account_balance_wallet"}, {"receipt", "receipt_long"},
    {"savings", "savings"}, {"folder", "folder_open"}, {"layers", "layers"}, {"category", "category"},
    {"label", "label_outline"}, {"flag", "outlined_flag"}, {"favorite", "favorite_border"}, {"home", "home"},
    {"work", "work_outline"}, {"analytics", "analytics"}, {"monitoring", "monitor_heart"}, {"timeline", "timeline"},
    {"table", "table_chart"}, {"card", "credit_card"}, {"paid", "paid"}, {"calculate", "calculate"},
    {"bank", "account_balance"}, {"swap", "swap_vert"}, {"currency", "currency_exchange"},
    {"premium", "workspace_premium"}, {"cloud", "cloud_queue"}, {"settings", "settings"}, {"list", "list_alt"},
    {"article", "article"},
};
// clang-format on

}  // namespace

QString dashboardOrientationStorage(DashboardOrientation orientation) {
  return orientation == DashboardOrientation::landscape ? QStringLiteral("landscape") : QStringLiteral("portrait");
}

DashboardOrientation dashboardOrientationFromStorage(const QString& text) {
  return text == QLatin1String("landscape") ? DashboardOrientation::landscape : DashboardOrientation::portrait;
}

NavCustomTabMeta NavCustomTabMeta::copyWith(std::optional<bool> e, std::optional<QString> icon,
                                            std::optional<QString> l) const {
  // An empty optional keeps the field, while one that holds an empty string clears it. updateTab
  // relies on this to remove a label.
  NavCustomTabMeta out = *this;
  if (e) out.enabled = *e;
  if (icon) out.iconKey = *icon;
  if (l) out.label = *l;
  return out;
}

QString navCustomTabDefaultIconKey(int number) {
  switch (number) {
    case 1:
      return QStringLiteral("grid");
    case 2:
      return QStringLiteral("star");
    default:
      return QStringLiteral("bookmark");
  }
}

NavCustomTabs NavCustomTabs::defaults() {
  NavCustomTabs out;
  for (int n = 1; n <= 3; ++n) {
    const NavCustomTabMeta meta{true, QString(), navCustomTabDefaultIconKey(n)};
    out.tabs.push_back(NavCustomTab{n, meta, meta});
  }
  return out;
}

NavCustomTab NavCustomTabs::tab(int number) const {
  for (const NavCustomTab& t : tabs) {
    if (t.number == number) return t;
  }
  // The range is a data member of a temporary, which keeps the whole temporary alive through the
  // loop.
  for (const NavCustomTab& t : defaults().tabs) {
    if (t.number == number) return t;
  }
  // A number outside 1 to 3 that the list lacks ends here with default tab 3, so the result's
  // number can differ from the one asked for.
  return defaults().tabs.back();
}

std::vector<NavCustomTab> NavCustomTabs::enabledTabs(DashboardOrientation orientation) const {
  std::vector<NavCustomTab> out;
  for (const NavCustomTab& t : tabs) {
    if (t.meta(orientation).enabled) out.push_back(t);
  }
  return out;
}

QString NavCustomTabs::toJsonString() const {
  ordered_json array = ordered_json::array();
  // The number is not written. fromJsonString takes it from the position, so the second element
  // reads back as tab 2.
  for (const NavCustomTab& t : tabs) {
    ordered_json element = ordered_json::object();
    element["portrait"] = metaToJson(t.portrait);
    element["landscape"] = metaToJson(t.landscape);
    array.push_back(std::move(element));
  }
  return QString::fromStdString(array.dump());
}

std::optional<NavCustomTabs> NavCustomTabs::fromJsonString(const QString& json) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value.
  const ordered_json parsed = ordered_json::parse(json.toStdString(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  NavCustomTabs out;
  int number = 0;
  for (const ordered_json& element : parsed) {
    ++number;
    if (number > 3) break;
    const ordered_json* portrait = nullptr;
    const ordered_json* landscape = nullptr;
    // An element that is not an object still takes up its number: [5,
    // {"portrait":{"enabled":true}}] gives tab 1 with defaults in both orientations, and tab 2
    // with its landscape from the defaults.
    if (element.is_object()) {
      if (auto p = element.find("portrait"); p != element.end()) portrait = &*p;
      if (auto l = element.find("landscape"); l != element.end()) landscape = &*l;
    }
    out.tabs.push_back(NavCustomTab{number, metaFromJson(portrait, number), metaFromJson(landscape, number)});
  }
  return out;
}

const std::vector<NavIconOption>& navIconOptions() { return kIconOptions; }

bool navHasIconKey(const QString& key) {
  const QByteArray k = key.toLatin1();
  for (const NavIconOption& o : kIconOptions) {
    // toLatin1 loses characters outside Latin-1, so a match on the bytes is confirmed against the
    // original key.
    if (k == o.key && key == QLatin1String(o.key)) return true;
  }
  return false;
}

QString navIconFor(const QString& key) {
  // Built on the first call and reused afterwards.
  static const std::unordered_map<std::string, QString> byKey = [] {
    std::unordered_map<std::string, QString> m;
    for (const NavIconOption& o : kIconOptions) m.emplace(o.key, QString::fromLatin1(o.icon));
    return m;
  }();
  const auto it = byKey.find(key.toStdString());
  return it == byKey.end() ? QStringLiteral("grid_view") : it->second;
}

QString navCustomTabDefaultLabel(const AppLocalizations& texts, int number) {
  if (number == 1) return texts.navCustom1();
  if (number == 2) return texts.navCustom2();
  return texts.navCustom3();
}

QString navCustomTabLabel(const AppLocalizations& texts, const NavCustomTab& tab, DashboardOrientation orientation) {
  // A label of spaces only counts as blank and shows the default label.
  const QString label = tab.meta(orientation).label.trimmed();
  return label.isEmpty() ? navCustomTabDefaultLabel(texts, tab.number) : label;
}

QString dashboardTabLabel(const AppLocalizations& texts, const NavCustomTabs& tabs, const QString& tabId,
                          DashboardOrientation orientation) {
  if (tabId == QLatin1String("home")) return texts.navDashboard();
  if (tabId.startsWith(QLatin1String("custom"))) {
    bool ok = false;
    const int n = tabId.mid(6).toInt(&ok);
    // Comparing with the number written back rejects other spellings: "custom01" parses as 1 but
    // "01" is not "1", so the id itself is returned, as it is for "custom4".
    if (ok && n >= 1 && n <= 3 && tabId.mid(6) == QString::number(n)) {
      return navCustomTabLabel(texts, tabs.tab(n), orientation);
    }
  }
  return tabId;
}

NavCustomTabs sanitizeNavCustomTabs(NavCustomTabs tabs) {
  for (NavCustomTab& t : tabs.tabs) {
    for (NavCustomTabMeta* meta : {&t.portrait, &t.landscape}) {
      if (!navHasIconKey(meta->iconKey)) meta->iconKey = navCustomTabDefaultIconKey(t.number);
    }
  }
  return tabs;
}

std::shared_ptr<NavCustomTabsSource> preferencesNavCustomTabsSource(std::shared_ptr<PreferencesService> preferences) {
  return std::make_shared<PreferencesTabsSource>(std::move(preferences));
}

std::shared_ptr<NavCustomTabsSource> defaultNavCustomTabsSource(Ref ref) {
  // Read rather than watched, so a change of the preferences provider does not rebuild the source
  // and drop its tabs in memory.
  return preferencesNavCustomTabsSource(ref.read(preferencesServiceProvider));
}

NavCustomTabsController::~NavCustomTabsController() {
  // The handler captures this, and the source can outlive the controller, so it is unhooked here.
  if (auto s = source_.lock()) s->onChanged = nullptr;
}

NavCustomTabs NavCustomTabsController::build() {
  auto source = ref().watch(navCustomTabsSourceProvider);
  source_ = source;
  // The source owns this handler, so capturing the source by shared pointer would form a cycle and
  // keep it alive for good. onChanged has a single slot: a new build replaces the earlier handler.
  source->onChanged = [this, weak = std::weak_ptr<NavCustomTabsSource>(source)] {
    if (auto s = weak.lock(); s && mounted()) setState(sanitizeNavCustomTabs(s->current()));
  };
  return sanitizeNavCustomTabs(source->current());
}

QCoro::Task<void> NavCustomTabsController::setEnabled(int number, DashboardOrientation orientation, bool enabled) {
  // Starting from the current meta keeps the tab's label and icon when only the switch changes.
  const NavCustomTabMeta meta = state().tab(number).meta(orientation).copyWith(enabled);
  co_await update(number, orientation, meta);
}

QCoro::Task<void> NavCustomTabsController::updateTab(int number, DashboardOrientation orientation, QString iconKey,
                                                     QString label) {
  // The key is stored as given; an unknown one shows the default next build.
  const NavCustomTabMeta meta = state().tab(number).meta(orientation).copyWith(std::nullopt, iconKey, label.trimmed());
  co_await update(number, orientation, meta);
}

QCoro::Task<void> NavCustomTabsController::update(int number, DashboardOrientation orientation, NavCustomTabMeta meta) {
  // The state is copied and both providers are read before the first co_await; after it the
  // coroutine uses only locals and parameters, not the controller.
  NavCustomTabs copy = state();
  auto source = ref().read(navCustomTabsSourceProvider);
  auto prefs = ref().read(preferencesServiceProvider);
  co_await source->updateTabMeta(number, meta, orientation);
  bool found = false;
  for (NavCustomTab& t : copy.tabs) {
    if (t.number != number) continue;
    (orientation == DashboardOrientation::landscape ? t.landscape : t.portrait) = meta;
    found = true;
  }
  if (!found) {
    NavCustomTab t = copy.tab(number);
    (orientation == DashboardOrientation::landscape ? t.landscape : t.portrait) = meta;
    copy.tabs.push_back(t);
  }
  // Written here rather than in the source, so the JSON copy also follows edits when another
  // source is installed. The whole list is saved, including icon keys of other tabs that were
  // replaced when the state was sanitized.
  co_await prefs->setNavCustomTabsJson(copy.toJsonString());
}

}  // namespace cindral
