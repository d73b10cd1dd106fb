/*
 * Turns the router's path, the custom tabs, the developer state and the window shape into the
 * navigation data that QML reads. Each of these inputs is stored in a member first, then rebuild
 * derives the entries and the selection from the members and announces them together. The active
 * side is kept apart from the entries: it follows path changes and taps, and shownSide corrects it
 * when read. A tap goes to the router, whose locationChanged signal leads back into the same
 * rebuild.
 */
#include "app/shell/app_shell_model.h"

#include "app/router/app_router.h"
#include "core/exposure/feature_exposure_controller.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {

namespace {

QVariantMap toMap(const AppNavEntry& e) {
  return {{QStringLiteral("id"), e.id},
          {QStringLiteral("side"), e.side == AppNavSide::dashboard ? QStringLiteral("dashboard") : QStringLiteral("mine")},
          {QStringLiteral("branchIndex"), e.branchIndex},
          {QStringLiteral("path"), e.path},
          {QStringLiteral("icon"), e.icon},
          {QStringLiteral("selectedIcon"), e.selectedIcon},
          {QStringLiteral("label"), e.label},
          {QStringLiteral("isPrimary"), e.isPrimary}};
}

QVariantList toList(const std::vector<AppNavEntry>& entries) {
  QVariantList out;
  for (const AppNavEntry& e : entries) out.push_back(toMap(e));
  return out;
}

bool isDashboardPath(const QString& p) {
  return p == QLatin1String("/") || p == QLatin1String("/custom/1") || p == QLatin1String("/custom/2") ||
         p == QLatin1String("/custom/3");
}

// The slash is added before the prefix test so that only whole segments count: "/settings/sync" is
// under "/settings", "/settingsx" is not.
bool isUnder(const QString& p, const char* root) {
  const QLatin1String r(root);
  return p == r || p.startsWith(QString(r) + QLatin1Char('/'));
}

}  // namespace

AppShellModel::AppShellModel(router::AppRouter* router, ProviderContainer* scope, QObject* parent)
    : QObject(parent), router_(router), scope_(scope) {
  if (scope_) {
    tabs_ = scope_->read(navCustomTabsProvider);
    tabsSub_ = std::make_unique<ProviderSubscription>(scope_->listen(navCustomTabsProvider, [this](const NavCustomTabs& t) {
      tabs_ = t;
      rebuild();
    }));
    developerUnlocked_ = scope_->read(accessPolicyProvider).state().developerUnlocked;
    policySub_ = std::make_unique<ProviderSubscription>(scope_->listen(accessPolicyProvider, [this](const AccessPolicy& p) {
      developerUnlocked_ = p.state().developerUnlocked;
      rebuild();
    }));
  }
  if (router_) {
    connect(router_, &router::AppRouter::locationChanged, this, [this] {
      syncActiveSide();
      rebuild();
    });
  }
  // Texts follow the language.
  if (auto* l10n = L10n::instance()) connect(l10n, &L10n::localeChanged, this, &AppShellModel::rebuild);
  // The side is set before rebuild because sideShown and sideEntries depend on it and are
  // announced by the signal that rebuild emits.
  syncActiveSide();
  rebuild();
}

// Defined here, not in the header, because the unique_ptr members need the complete
// ProviderSubscription, which the header only forward-declares.
AppShellModel::~AppShellModel() = default;

void AppShellModel::rebuild() {
  entries_ = buildNavEntries(tabs_, developerUnlocked_, AppLocalizations::of(),
                             landscape() ? DashboardOrientation::landscape : DashboardOrientation::portrait);
  // Without a router the path counts as "/", which selects the dashboard entry. The selection is a
  // copy, so it must be found again after each new build of the entries.
  selected_ = findSelectedNavEntry(entries_, router_ ? router_->path() : QStringLiteral("/"));
  emit entriesChanged();
}

void AppShellModel::syncActiveSide() {
  const QString path = router_ ? router_->path() : QStringLiteral("/");
  // An unchanged path must not touch the side, or a later signal for the same path would undo a
  // side chosen by a tap. A new path in neither group below also keeps the side.
  if (path == lastPath_) return;
  lastPath_ = path;
  if (isDashboardPath(path)) {
    side_ = AppNavSide::dashboard;
  } else if (isUnder(path, "/developer") || isUnder(path, "/settings") || isUnder(path, "/transactions")) {
    side_ = AppNavSide::mine;
  }
}

// Leaves side_ itself unchanged, so the dashboard side comes back without a tap once a custom tab
// is enabled.
AppNavSide AppShellModel::shownSide() const {
  // A dashboard side without custom tabs is shown as the mine side.
  if (side_ == AppNavSide::dashboard && entries_.dashboardTabs.empty()) return AppNavSide::mine;
  return side_;
}

QVariantList AppShellModel::entries() const { return toList(entries_.all()); }
QVariantMap AppShellModel::dashboardEntry() const { return toMap(entries_.dashboard); }
QVariantMap AppShellModel::mineEntry() const { return toMap(entries_.mine); }
QVariantList AppShellModel::dashboardTabs() const { return toList(entries_.dashboardTabs); }
QVariantList AppShellModel::mineTabs() const { return toList(entries_.mineTabs); }

QVariantList AppShellModel::sideEntries() const {
  return toList(shownSide() == AppNavSide::dashboard ? entries_.dashboardTabs : entries_.mineTabs);
}

QString AppShellModel::sideShown() const {
  return shownSide() == AppNavSide::dashboard ? QStringLiteral("dashboard") : QStringLiteral("mine");
}

QString AppShellModel::selectedId() const { return selected_ ? selected_->id : QString(); }

void AppShellModel::setWindowWidth(qreal w) {
  if (qFuzzyCompare(w, width_)) return;
  const bool wasLandscape = landscape();
  width_ = w;
  emit layoutChanged();
  // The entries depend on the orientation, not on the exact size. At height 800, going from 1280
  // to 1000 only collapses the rail; going on to 700 turns landscape into portrait and rebuilds.
  if (wasLandscape != landscape()) rebuild();
}

void AppShellModel::setWindowHeight(qreal h) {
  if (qFuzzyCompare(h, height_)) return;
  const bool wasLandscape = landscape();
  height_ = h;
  emit layoutChanged();
  if (wasLandscape != landscape()) rebuild();
}

void AppShellModel::tapEntry(const QString& id) {
  std::optional<AppNavEntry> tapped;
  for (const AppNavEntry& e : entries_.all()) {
    if (e.id == id) tapped = e;
  }
  if (!tapped) return;
  // Must be read before goBranch changes the router's state; a branch covered by a full-screen
  // page does not count as shown.
  const bool alreadyShown = router_ && router_->currentBranch() == tapped->branchIndex && router_->fullScreenDepth() == 0;
  if (tapped->id == entries_.dashboard.id) {
    if (!entries_.dashboardTabs.empty()) side_ = AppNavSide::dashboard;
  } else if (tapped->id == entries_.mine.id) {
    side_ = AppNavSide::mine;
  } else {
    side_ = tapped->side;
  }
  // A primary entry, or a second tap on the branch already shown, resets the stack to its root. A
  // first tap on another tab keeps the pages that were open there.
  if (router_) router_->goBranch(tapped->branchIndex, tapped->isPrimary || alreadyShown);
  rebuild();
}

void AppShellModel::setCustomTabs(const NavCustomTabs& tabs) {
  tabs_ = tabs;
  rebuild();
}

void AppShellModel::setDeveloperUnlocked(bool unlocked) {
  developerUnlocked_ = unlocked;
  rebuild();
}

void AppShellModel::setBadgeCount(int count) {
  badgeCount_ = count;
  emit entriesChanged();
}

}  // namespace cindral
