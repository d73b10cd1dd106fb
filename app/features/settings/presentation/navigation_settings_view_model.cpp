/*
 * The page joins two sources: the custom tabs' names, icons and switches come from
 * navCustomTabsProvider, while widget counts, reuse and backup state come from the dashboard
 * workspace through DashboardLayoutsSource. An adapter turns the workspace into that interface and
 * is built anew when a watched provider changes. Almost everything shown depends on orientation_,
 * which follows the window size and decides which half of a tab is read or written. Getters
 * compute on demand, so each change ends in one changed signal. Reuse takes two steps:
 * requestReuse only describes the copy, and reuse performs it.
 */
#include "features/settings/presentation/navigation_settings_view_model.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

#include "features/auth/application/session_controller.h"
#include "features/auth/application/session_providers.h"
#include "features/dashboard/data/dashboard_sync_service.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {

namespace {

// Two enums share this name in different namespaces; this maps the page's one to the dashboard's.
dashboard::DashboardOrientation toDashboard(DashboardOrientation o) {
  return o == DashboardOrientation::landscape ? dashboard::DashboardOrientation::landscape
                                              : dashboard::DashboardOrientation::portrait;
}

DashboardOrientationState orientationState(const dashboard::DashboardLayout& layout,
                                           const dashboard::DashboardTabMeta& meta) {
  DashboardOrientationState out;
  out.configured = layout.configured;
  out.invalid = layout.invalid;
  out.widgetCount = static_cast<int>(layout.widgets.size());
  out.meta.enabled = meta.enabled;
  out.meta.label = QString::fromStdString(meta.label);
  out.meta.iconKey = QString::fromStdString(meta.icon);
  return out;
}

// Holds a snapshot of the workspace and the two backup flags, taken when the provider ran. The
// session alone is asked live.
class WorkspaceLayouts final : public DashboardLayoutsSource {
 public:
  WorkspaceLayouts(dashboard::DashboardWorkspace workspace,
                   std::shared_ptr<dashboard::DashboardWorkspaceController> controller, bool conflict, bool pending,
                   std::shared_ptr<SessionController> session)
      : workspace_(std::move(workspace)),
        controller_(std::move(controller)),
        conflict_(conflict),
        pending_(pending),
        session_(std::move(session)) {}

  std::optional<DashboardTabState> tab(const QString& tabKey) const override {
    const std::string id = tabKey.toStdString();
    for (const dashboard::DashboardTab& t : workspace_.tabs) {
      // An unknown key falls out of the loop to nullopt, which the callers take as "no such tab".
      if (t.id != id) continue;
      return DashboardTabState{orientationState(t.portrait, t.portraitMeta),
                               orientationState(t.landscape, t.landscapeMeta)};
    }
    return std::nullopt;
  }
  QCoro::Task<bool> reuseFromOtherOrientation(QString tabKey, DashboardOrientation target) override {
    // The coroutine frame does not keep this object alive, and the provider may replace it while
    // the copy runs. The local pointer holds the controller until the operation ends, and no
    // member is used after the await.
    auto controller = controller_;
    std::string id = tabKey.toStdString();
    const dashboard::DashboardOrientation to = toDashboard(target);
    co_return co_await controller->reuseFromOtherOrientation(std::move(id), to);
  }
  bool syncConflict() const override { return conflict_; }
  bool backupPending() const override { return pending_; }
  bool signedIn() const override { return session_ && session_->signedIn(); }

 private:
  dashboard::DashboardWorkspace workspace_;
  std::shared_ptr<dashboard::DashboardWorkspaceController> controller_;
  bool conflict_;
  bool pending_;
  std::shared_ptr<SessionController> session_;
};

}  // namespace

const Provider<std::shared_ptr<DashboardLayoutsSource>> dashboardLayoutsSourceProvider{
    "dashboardLayoutsSourceProvider", [](Ref ref) -> std::shared_ptr<DashboardLayoutsSource> {
      // Watching makes the provider run again on each workspace change, which is what renews the
      // snapshot.
      dashboard::DashboardWorkspace workspace = ref.watch(dashboard::dashboardWorkspaceProvider).workspace;
      const auto& notice = ref.watch(dashboard::dashboardSyncNoticeProvider);
      // The notice may be absent, and a notice of another kind is not a conflict either.
      const bool conflict = notice && notice->kind == dashboard::DashboardSyncNoticeKind::conflict;
      const bool pending = ref.watch(dashboard::dashboardPendingBackupProvider);
      // A program without a working key store has no session: signed out.
      std::shared_ptr<SessionController> session;
      // A failure to build the session must not take the whole page down; it leaves the pointer
      // null, which signedIn reports as false.
      try {
        session = ref.watch(sessionControllerProvider);
      } catch (...) {
      }
      // ref.notifier supplies the controller for the reuse operation, whereas the state itself was
      // watched above.
      return std::make_shared<WorkspaceLayouts>(std::move(workspace), ref.notifier(dashboard::dashboardWorkspaceProvider),
                                                conflict, pending, std::move(session));
    }};

namespace {

QString orientationLabel(DashboardOrientation o) {
  const auto& t = AppLocalizations::of();
  return o == DashboardOrientation::landscape ? t.dashboardOrientationLandscape() : t.dashboardOrientationPortrait();
}

DashboardOrientation other(DashboardOrientation o) {
  return o == DashboardOrientation::landscape ? DashboardOrientation::portrait : DashboardOrientation::landscape;
}

QString defaultTabLabel(const QString& tabKey) {
  const auto& t = AppLocalizations::of();
  if (tabKey == u"home") return t.navDashboard();
  if (tabKey == u"custom1") return t.navCustom1();
  if (tabKey == u"custom2") return t.navCustom2();
  // Fallback for every other key, so callers should pass only known tab keys.
  return t.navCustom3();
}

}  // namespace

int navIconColumns(double width) {
  // Tested before the cast, because converting NaN or infinity to int is undefined.
  if (!std::isfinite(width) || width < 0) return 6;
  // Examples: 360 / 52 gives 6.9, so 6 columns; 400 gives 7; 1000 gives 19, which is capped at 8.
  return std::clamp(static_cast<int>(std::floor(width / 52.0)), 6, 8);
}

DashboardOrientation orientationForSize(double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height)) return DashboardOrientation::portrait;
  // The comparison is strict: 1200 by 800 is landscape, 800 by 800 is portrait.
  return width > height ? DashboardOrientation::landscape : DashboardOrientation::portrait;
}

NavigationSettingsViewModel::NavigationSettingsViewModel(ProviderContainer& scope, QObject* parent)
    : QObject(parent), scope_(scope) {
  // The new tabs are ignored in the callback, since the getters read the provider again once
  // changed is sent.
  sub_ = std::make_unique<ProviderSubscription>(
      scope_.listen(navCustomTabsProvider, [this](const NavCustomTabs&) { emit changed(); }));
  // The texts are built in the current language on each read, so a language change only needs the
  // same signal.
  connect(L10n::instance(), &L10n::localeChanged, this, &NavigationSettingsViewModel::changed);
}

NavigationSettingsViewModel::~NavigationSettingsViewModel() = default;

QString NavigationSettingsViewModel::orientationText() const {
  return AppLocalizations::of().navigationEditingOrientation(orientationLabel(orientation_));
}

QString NavigationSettingsViewModel::layoutStatus(const QString& tabKey) const {
  const auto& t = AppLocalizations::of();
  const std::optional<DashboardTabState> tab = scope_.read(dashboardLayoutsSourceProvider)->tab(tabKey);
  auto part = [&](DashboardOrientation o) {
    // A missing tab and an unconfigured layout read alike. A configured layout without widgets
    // still shows its count, 0.
    if (!tab || !tab->of(o).configured) return t.dashboardNotConfigured();
    return t.dashboardWidgetCount(tab->of(o).widgetCount);
  };
  return t.dashboardLayoutStatus(part(DashboardOrientation::portrait), part(DashboardOrientation::landscape));
}

QString NavigationSettingsViewModel::dashboardStatus() const { return layoutStatus(QStringLiteral("home")); }

QVariantList NavigationSettingsViewModel::tabs() const {
  const auto& t = AppLocalizations::of();
  const NavCustomTabs tabs = scope_.read(navCustomTabsProvider);
  QVariantList out;
  for (int n = 1; n <= 3; ++n) {
    const NavCustomTab tab = tabs.tab(n);
    const NavCustomTabMeta& meta = tab.meta(orientation_);
    out.append(QVariantMap{{QStringLiteral("number"), n},
                           {QStringLiteral("title"), navCustomTabLabel(t, tab, orientation_)},
                           {QStringLiteral("icon"), navIconFor(meta.iconKey)},
                           {QStringLiteral("subtitle"), layoutStatus(QStringLiteral("custom") + QString::number(n))},
                           {QStringLiteral("enabled"), meta.enabled}});
  }
  return out;
}

QVariantMap NavigationSettingsViewModel::editor() const {
  // 0 means that no editor is open, and the page then gets an empty map.
  if (editingTab_ == 0) return {};
  const NavCustomTab tab = scope_.read(navCustomTabsProvider).tab(editingTab_);
  const NavCustomTabMeta& meta = tab.meta(orientation_);
  return {{QStringLiteral("number"), editingTab_},
          {QStringLiteral("label"), meta.label},
          {QStringLiteral("iconKey"), meta.iconKey},
          {QStringLiteral("defaultLabel"), navCustomTabDefaultLabel(AppLocalizations::of(), editingTab_)},
          {QStringLiteral("orientationText"), orientationText()},
          {QStringLiteral("key"), QString::number(editingTab_) + u'-' + orientationKey()}};
}

QVariantList NavigationSettingsViewModel::icons() const {
  QVariantList out;
  for (const NavIconOption& o : navIconOptions()) {
    out.append(QVariantMap{{QStringLiteral("key"), QString::fromLatin1(o.key)},
                           {QStringLiteral("icon"), QString::fromLatin1(o.icon)}});
  }
  return out;
}

QString NavigationSettingsViewModel::backupStatus() const {
  const auto& t = AppLocalizations::of();
  const auto source = scope_.read(dashboardLayoutsSourceProvider);
  // The order sets the priority: without a session the other two states are not considered, and a
  // conflict hides a pending upload.
  if (!source->signedIn()) return t.dashboardSyncSignInRequired();
  if (source->syncConflict()) return t.dashboardSyncConflictNotice();
  if (source->backupPending()) return t.dashboardBackupPendingStatus();
  return t.dashboardBackupUpToDateStatus();
}

void NavigationSettingsViewModel::setWindowSize(double width, double height) {
  const DashboardOrientation next = orientationForSize(width, height);
  // Most resizes end here. Going from 1000 by 800 to 1200 by 800 stays landscape, so an open
  // editor is kept.
  if (next == orientation_) return;
  orientation_ = next;
  editingTab_ = 0;  // the editor edits one orientation only
  emit changed();
}

void NavigationSettingsViewModel::openEditor(int number) {
  // Tabs are numbered 1 to 3. Letting 0 through would clash with its meaning of "closed".
  if (number < 1 || number > 3) return;
  editingTab_ = number;
  emit changed();
}

void NavigationSettingsViewModel::closeEditor() {
  if (editingTab_ == 0) return;
  editingTab_ = 0;
  emit changed();
}

void NavigationSettingsViewModel::saveEditor(const QString& label, const QString& iconKey) {
  const int number = editingTab_;
  if (number == 0) return;
  // The tab number and orientation are passed before closeEditor resets editingTab_, so the write
  // keeps its target. The label is trimmed, and may be empty.
  std::ignore = scope_.notifier(navCustomTabsProvider)->updateTab(number, orientation_, iconKey, label.trimmed());
  closeEditor();
}

void NavigationSettingsViewModel::setEnabled(int number, bool enabled) {
  // Switches the tab for the current orientation only. No signal is sent here: the listener from
  // the constructor reports the change.
  std::ignore = scope_.notifier(navCustomTabsProvider)->setEnabled(number, orientation_, enabled);
}

void NavigationSettingsViewModel::requestReuse(const QString& tabKey) {
  const auto& t = AppLocalizations::of();
  const std::optional<DashboardTabState> tab = scope_.read(dashboardLayoutsSourceProvider)->tab(tabKey);
  if (!tab) return;
  const DashboardOrientation target = orientation_;
  const DashboardOrientation source = other(target);
  // Both references point into the local tab, which must stay alive until the request has been
  // built.
  const DashboardOrientationState& from = tab->of(source);
  const DashboardOrientationState& to = tab->of(target);
  // A missing or invalid source layout is not copied. The dialog then offers to take over the page
  // settings alone, with a different confirm label.
  const bool copiesLayout = from.configured && !from.invalid;
  const QString sourceLabel = from.meta.label.trimmed().isEmpty() ? defaultTabLabel(tabKey) : from.meta.label.trimmed();
  QString currentLabel = defaultTabLabel(tabKey);
  if (tabKey.startsWith(u"custom")) {
    // "custom" has six characters, so mid(6) of "custom2" leaves "2". The current name comes from
    // the custom tabs, while the source name above comes from the workspace.
    currentLabel = navCustomTabLabel(t, scope_.read(navCustomTabsProvider).tab(tabKey.mid(6).toInt()), target);
  }
  auto side = [&](DashboardOrientation o, const DashboardOrientationState& s, const QString& label) {
    return QVariantMap{{QStringLiteral("orientation"), orientationLabel(o)},
                       {QStringLiteral("icon"), navIconFor(s.meta.iconKey)},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("count"), t.dashboardWidgetCount(s.widgetCount)},
                       {QStringLiteral("state"),
                        s.meta.enabled ? t.dashboardReuseEnabledState() : t.dashboardReuseDisabledState()}};
  };
  emit reuseRequested({{QStringLiteral("tabKey"), tabKey},
                       {QStringLiteral("title"), t.dashboardReuseTitle()},
                       {QStringLiteral("source"), side(source, from, sourceLabel)},
                       {QStringLiteral("target"), side(target, to, currentLabel)},
                       {QStringLiteral("overwrite"), t.dashboardReuseOverwriteLabel()},
                       {QStringLiteral("confirmLabel"),
                        copiesLayout ? t.dashboardReuseConfirm() : t.dashboardReuseMetaOnlyConfirm()}});
}

QCoro::Task<void> NavigationSettingsViewModel::reuse(QString tabKey) {
  // The page may be closed during the await, so this object is tracked with a pointer that turns
  // null on destruction.
  QPointer<NavigationSettingsViewModel> self(this);
  // Fixed before the await: turning the window meanwhile must change neither the target nor the
  // name in the message.
  const DashboardOrientation target = orientation_;
  const QString sourceLabel = orientationLabel(other(target));
  // Kept in a local, so the source lives until the await has finished.
  auto source = scope_.read(dashboardLayoutsSourceProvider);
  const bool copied = co_await source->reuseFromOtherOrientation(tabKey, target);
  if (!self) co_return;
  const auto& t = AppLocalizations::of();
  emit changed();
  // False means that only the page settings were taken over, which is reported as a success too;
  // the last argument says it is no error.
  emit snackbar(copied ? t.dashboardReuseSuccess(sourceLabel) : t.dashboardReuseMetaOnlySuccess(sourceLabel), false);
}

}  // namespace cindral
