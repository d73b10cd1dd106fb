#include "app/cindral_app.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

#include "app/lock/app_lock_gate_model.h"
#include "features/dashboard/presentation/dashboard_qml.h"
#include "features/dashboard/presentation/dashboard_backup_keeper.h"
#include "features/dashboard/presentation/dashboard_route_pages.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/widgets/dashboard_widget_kinds.h"
#include "app/router/app_router.h"
#include "app/router/route_pages.h"
#include "app/shell/app_shell_model.h"
#include "app/shell/shell_keepers.h"
#include "core/window/frame_marks.h"
#include "app/shell/shell_session.h"
#include "core/database/daos/asset_dao.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/theme/theme_model.h"
#include "app/theme_follower.h"
#include "cindral/engine/module_api.h"
#include "core/database/maintenance/database_maintenance_overlay_model.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/finance_settings/finance_settings.h"
#include "core/formatting/number_format.h"
#include "core/localization/app_locale.h"
#include "core/localization/locale_controller.h"
#include "core/providers/providers.h"
#include "core/widgets/widgets_qml.h"
#include "features/activities/presentation/activity_pages.h"
#include "features/portfolio/data/cache_hit_ahead.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/sync/presentation/sync_key_gate_host.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {

namespace {

// Keeps the text table on the locale of the current mode, and the window
// title (the product name in every language), for as long as the root view
// lives.
class LocaleFollower : public QObject {
 public:
  LocaleFollower(ProviderContainer& scope, QQuickWindow* window, QObject* parent) : QObject(parent), window_(window) {
    apply(scope.read(localeControllerProvider));
    subscription_ = scope.listen(localeControllerProvider, [this](const AppLocaleMode& mode) { apply(mode); });
  }

 private:
  void apply(AppLocaleMode mode) {
    const QLocale locale = effectiveAppLocale(mode).toQLocale();
    // Dates and numbers formatted with the default locale follow the language
    // the user chose; set first, as what follows the new table formats with it.
    QLocale::setDefault(locale);
    L10n::instance()->setLocale(locale);
    if (window_) window_->setTitle(AppLocalizations::of().appName());
  }
  QQuickWindow* window_;
  ProviderSubscription subscription_;
};

// Every money formatter masks amounts while privacy mode is on; loading and
// errors count as off. The flag follows the stored setting for as long as
// the root view lives.
class PrivacyFollower : public QObject {
 public:
  PrivacyFollower(ProviderContainer& scope, QObject* parent) : QObject(parent) {
    subscription_ = scope.listen(
        privacyModeProvider, [](const AsyncValue<bool>& value) { apply(value); }, {.fireImmediately = true});
  }
  ~PrivacyFollower() override { setPrivacyMaskEnabled(false); }

 private:
  static void apply(const AsyncValue<bool>& value) {
    setPrivacyMaskEnabled(!value.hasError() && value.hasValue() && value.value());
  }
  ProviderSubscription subscription_;
};

const QUrl& appUrl() {
  static const QUrl url(QStringLiteral("qrc:/cindral/app/CindralApp.qml"));
  return url;
}

// Held until the root view is built: the loader keeps a file's types while
// a component refers to them.
std::vector<QPointer<QQmlComponent>>& preloaded() {
  static std::vector<QPointer<QQmlComponent>> components;
  return components;
}

// The fonts the dashboard's first frame lays out (the text font's sizes and
// weights of its labels, the icon font's sizes), loaded on the main thread
// while it waits for the keyring and the database: each is a fontconfig
// match and a FreeType face set up on its first use (~15 ms in the root view
// otherwise, bench_window first_frame_ms). A font the view then asks for
// with other settings is loaded as before.
void warmUpFonts() {
  const QFont text = QGuiApplication::font();
  const auto load = [](const QFont& font) { (void)QFontMetricsF(font).height(); };
  load(text);
  for (const auto& [size, weight] : std::initializer_list<std::pair<int, QFont::Weight>>{
           {9, QFont::Normal}, {10, QFont::DemiBold}, {10, QFont::Bold}, {11, QFont::Normal}, {12, QFont::Bold},
           {14, QFont::Medium}, {14, QFont::DemiBold}, {14, QFont::Bold}}) {
    QFont font(text);
    font.setPixelSize(size);
    font.setWeight(weight);
    load(font);
  }
  for (const int size : {14, 20, 24}) {
    QFont icons(QStringLiteral("Material Icons"));
    icons.setPixelSize(size);
    load(icons);
  }
}

}  // namespace

void preloadCindralApp(engine::EngineHost& host) {
  if (!preloaded().empty()) return;
  // The text table object inserts every key on creation (~5 ms): made on
  // the idle main thread once the start-up frame is out, not in the view.
  QObject::connect(
      &host.view(), &QQuickWindow::frameSwapped, &host.view(),
      [] {
        L10n::instance();
        warmUpFonts();
      },
      static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
  registerAppQmlTypes();
  QQmlEngine& engine = host.qmlEngine();
  std::vector<QUrl> urls{appUrl()};
  if (const router::RoutePage* home = router::routePage(QStringLiteral("DashboardHomePage")); home && *home->component) {
    urls.emplace_back(QString::fromLatin1(home->component));
  }
  // Whichever kinds the dashboard shows: all of them, each a few files.
  for (const char* widget : dashboard::dashboardWidgetComponents()) urls.emplace_back(QString::fromLatin1(widget));
  for (const QUrl& url : urls) {
    preloaded().emplace_back(new QQmlComponent(&engine, url, QQmlComponent::Asynchronous, &engine));
  }
}

void registerAppQmlTypes() {
  registerWidgetQmlTypes();
  activities::registerActivityQmlTypes();
  dashboard::registerDashboardQmlTypes();
  dashboard::registerDashboardWidgetKinds();
}

QQuickItem* createCindralApp(engine::EngineHost& host, ProviderContainer& scope) {
  registerAppQmlTypes();
  QQmlEngine& engine = host.qmlEngine();
  auto* holder = new QObject();
  new LocaleFollower(scope, &host.view(), holder);
  new PrivacyFollower(scope, holder);
  new ThemeFollower(scope, *ThemeModel::instance(), holder);
  auto* maintenance = new db::DatabaseMaintenanceOverlayModel(scope, holder);
  ProviderContainer* scopePtr = &scope;
  auto* router = new router::AppRouter([scopePtr] { return scopePtr->read(accessPolicyProvider); }, scopePtr, holder);
  auto* shell = new AppShellModel(router, scopePtr, holder);
  // The layout of the window's own size from the start, so that the root
  // view is built once for the rail or the bar it shows.
  if (host.view().width() > 0 && host.view().height() > 0) {
    shell->setWindowWidth(host.view().width());
    shell->setWindowHeight(host.view().height());
  }
  auto* lockGate = new AppLockGateModel(scope, holder);
  engine.rootContext()->setContextProperty(QStringLiteral("appRouter"), router);
  // The widget picker opens a kind's editor as a full-screen page.
  QPointer<router::AppRouter> weakRouter(router);
  dashboard::setDashboardWidgetEditorOpener(dashboard::routedDashboardWidgetEditorOpener(
      [weakRouter](const QString& location) -> QObject* {
        if (!weakRouter) return nullptr;
        weakRouter->push(location);
        return weakRouter->topViewModel(router::kFullScreenStack);
      },
      [](const QString& pageKey) {
        const router::RoutePage* page = router::routePage(pageKey);
        return page && *page->component;
      }));

  // The keepers live with the root view. The quote keeper reads the
  // database that is current when it runs.
  auto* quotes = new QuoteStartupKeeper(
      [scopePtr]() { return db::assetDao(scopePtr->read(db::appDatabaseProvider)).getAll(); },
      scope.read(quoteStartupSyncProvider), scope.read(taggedLoggerProvider(QStringLiteral("行情"))), 2000, holder);
  QObject::connect(&host.view(), &QQuickWindow::frameSwapped, quotes, &QuoteStartupKeeper::firstFrameShown,
                   Qt::SingleShotConnection);
  // A warm start's stored projection is read once the first frame is out.
  if (std::shared_ptr<portfolio::CacheHitAhead> ahead = scope.read(portfolio::cacheHitAheadProvider)) {
    QObject::connect(
        &host.view(), &QQuickWindow::frameSwapped, holder, [ahead] { ahead->start(); }, Qt::SingleShotConnection);
  }
  markNextFrame("shell");
  startFrameWalk([shell = QPointer<AppShellModel>(shell), walkRouter = QPointer<router::AppRouter>(router)](
                     const QString& id) {
    if (id.startsWith(QLatin1Char('/'))) {
      if (walkRouter) walkRouter->go(id);
    } else if (shell) {
      shell->tapEntry(id);
    }
  });
  // Restores the session; the sync keeper and the banner follow it.
  auto* session = new ShellSessionGate(scope, router, holder);
  // In place of the application while the signed-in user lacks the sync key.
  auto* keyGate = new sync::SyncKeyGateHostModel(scope, holder);
  auto* kept = new QObject(holder);
  for (const ShellKeepAliveHook& hook : shellKeepAliveHooks()) {
    auto subscription = std::make_shared<ProviderSubscription>(hook(scope));
    QObject::connect(kept, &QObject::destroyed, [subscription]() mutable { subscription.reset(); });
  }
  // Adopts or merges the dashboard's cloud copy as it arrives.
  auto backupKeeper = std::make_shared<dashboard::DashboardBackupKeeper>(scope);
  QObject::connect(kept, &QObject::destroyed, [backupKeeper]() mutable { backupKeeper.reset(); });

  QQmlComponent component(&engine, appUrl());
  // Built inside the window at its size: items made elsewhere are laid out
  // again and re-resolve their window, fonts and palettes all over when the
  // window adopts them (a few hundred milliseconds for the dashboard).
  QObject* object = component.beginCreate(engine.rootContext());
  if (auto* built = qobject_cast<QQuickItem*>(object)) {
    QQuickWindow& view = host.view();
    built->setParentItem(view.contentItem());
    built->setSize(QSizeF(view.size()));
  }
  if (object) {
    component.setInitialProperties(object, {
        {QStringLiteral("maintenance"), QVariant::fromValue<QObject*>(maintenance)},
        {QStringLiteral("router"), QVariant::fromValue<QObject*>(router)},
        {QStringLiteral("shell"), QVariant::fromValue<QObject*>(shell)},
        {QStringLiteral("lockGate"), QVariant::fromValue<QObject*>(lockGate)},
        {QStringLiteral("session"), QVariant::fromValue<QObject*>(session)},
        {QStringLiteral("keyGate"), QVariant::fromValue<QObject*>(keyGate)},
    });
    component.completeCreate();
  }
  auto* item = qobject_cast<QQuickItem*>(object);
  if (!item) {
    std::fprintf(stderr, "app: the root view could not be built: %s\n", qPrintable(component.errorString()));
    delete object;
    engine.rootContext()->setContextProperty(QStringLiteral("appRouter"), nullptr);
    delete holder;
    return nullptr;
  }
  holder->setParent(item);
  // The view holds its types now (a later page, its own).
  for (const QPointer<QQmlComponent>& done : std::exchange(preloaded(), {})) {
    if (done) done->deleteLater();
  }
  return item;
}

}  // namespace cindral
