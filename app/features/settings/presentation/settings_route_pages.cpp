/*
 * Supplies the route table's factories for the settings pages, each turning a provider scope into
 * a new view model. Most hand over the scope or a service read from it; the main settings page
 * also gets an object that opens PIN dialogs over that page's own window. That object finds the
 * window through the view model's parent, so its dialogs work only once the router has parented
 * the model to a page item.
 */
#include "features/settings/presentation/settings_route_pages.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <stdexcept>

#include "core/lock/pin_dialog.h"
#include "core/logging/logging_providers.h"
#include "core/preferences/preferences_providers.h"
#include "features/settings/presentation/data_sources_view_model.h"
#include "features/settings/presentation/developer_unlock.h"
#include "features/settings/presentation/logging_settings_view_model.h"
#include "features/settings/presentation/navigation_settings_view_model.h"
#include "features/settings/presentation/profiles_view_model.h"
#include "features/settings/presentation/settings_view_model.h"
#include "features/settings/presentation/widget_targets_view_model.h"

namespace cindral::settings {

namespace {

// The page's dialogs over the window of the page that owns the view model
// (the router parents it to the page item).
class WindowSettingsDialogs final : public SettingsDialogs {
 public:
  void attach(QObject* viewModel) { viewModel_ = viewModel; }

  // Being a coroutine, this delivers a throw from window() at the caller's co_await, not at the
  // call itself.
  QCoro::Task<std::optional<QString>> pin(QString title, bool confirm) override {
    auto [engine, host] = window();
    co_return co_await showPinDialog(*engine, host, std::move(title), confirm);
  }
  QCoro::Task<bool> developerPin() override {
    auto [engine, host] = window();
    co_return co_await showDeveloperPinDialog(*engine, host, configuredDeveloperPin());
  }

 private:
  // Looked up on every call because the model has no parent yet when attach() runs. A destroyed
  // model, a parent that is not a QQuickItem, or a page without engine or window all end in the
  // exception, so callers never receive null pointers.
  std::pair<QQmlEngine*, QQuickItem*> window() const {
    auto* page = viewModel_ ? qobject_cast<QQuickItem*>(viewModel_->parent()) : nullptr;
    QQmlEngine* engine = page ? qmlEngine(page) : nullptr;
    if (!engine || !page->window()) throw std::runtime_error("the settings page is not shown");
    return {engine, page->window()->contentItem()};
  }

  QPointer<QObject> viewModel_;
};

}  // namespace

QObject* makeProfilesViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new ProfilesViewModel(scope.read(preferencesServiceProvider));
}

QObject* makeLogsViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new LogHistoryModel(scope.read(logHistoryProvider));
}

QObject* makeDataSourcesViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new DataSourcesViewModel(scope);
}

QObject* makeWidgetTargetsViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new WidgetTargetsViewModel(scope);
}

QObject* makeNavigationSettingsViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new NavigationSettingsViewModel(scope);
}

QObject* makeSettingsViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  // The model and its dialogs need each other, so the dialogs are made first and attached
  // afterwards. The model shares ownership of them while they point back weakly, which avoids an
  // ownership cycle.
  auto dialogs = std::make_shared<WindowSettingsDialogs>();
  auto* vm = new SettingsViewModel(scope, dialogs);
  dialogs->attach(vm);
  return vm;
}

}  // namespace cindral::settings
