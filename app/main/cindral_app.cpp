/*
 * Builds the root QML item together with three helpers that live as long as it does. The two
 * followers copy the locale and privacy providers into process-wide state, and they are made
 * before the QML so that its first texts can already use them. On success the item becomes the
 * helpers' parent; on failure they are deleted by hand and null is returned.
 */
#include "main/cindral_app.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

#include <cstdio>

#include "cindral/engine/module_api.h"
#include "core/database/maintenance/database_maintenance_overlay_model.h"
#include "core/finance_settings/finance_settings.h"
#include "core/formatting/number_format.h"
#include "core/localization/app_locale.h"
#include "core/localization/locale_controller.h"
#include "core/providers/providers.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {

namespace {

// Keeps the text table on the locale of the current mode for as long as the
// root view lives.
class LocaleFollower : public QObject {
 public:
  LocaleFollower(ProviderContainer& scope, QObject* parent) : QObject(parent) {
    // Without fireImmediately the listener is not called for the present mode, so that one is
    // applied by hand first.
    apply(scope.read(localeControllerProvider));
    subscription_ = scope.listen(localeControllerProvider, [](const AppLocaleMode& mode) { apply(mode); });
  }

 private:
  static void apply(AppLocaleMode mode) { L10n::instance()->setLocale(effectiveAppLocale(mode).toQLocale()); }
  ProviderSubscription subscription_;
};

// Every money formatter masks amounts while privacy mode is on; the flag
// follows the stored setting for as long as the root view lives.
class PrivacyFollower : public QObject {
 public:
  PrivacyFollower(ProviderContainer& scope, QObject* parent) : QObject(parent) {
    subscription_ = scope.listen(
        privacyModeProvider, [](const AsyncValue<bool>& value) { apply(value); }, {.fireImmediately = true});
  }
  // The mask is global state and would otherwise stay on after the root view is gone.
  ~PrivacyFollower() override { setPrivacyMaskEnabled(false); }

 private:
  static void apply(const AsyncValue<bool>& value) {
    // A state without a value, such as a first load, leaves the mask as it was.
    if (value.hasValue()) setPrivacyMaskEnabled(value.value());
  }
  ProviderSubscription subscription_;
};

}  // namespace

QQuickItem* createCindralApp(engine::EngineHost& host, ProviderContainer& scope) {
  auto* locale = new LocaleFollower(scope, nullptr);
  auto* privacy = new PrivacyFollower(scope, nullptr);
  auto* maintenance = new db::DatabaseMaintenanceOverlayModel(scope, nullptr);
  QQmlComponent component(&host.qmlEngine(), QUrl(QStringLiteral("qrc:/cindral/main/CindralApp.qml")));
  QObject* object =
      component.createWithInitialProperties({{QStringLiteral("maintenance"), QVariant::fromValue<QObject*>(maintenance)}});
  auto* item = qobject_cast<QQuickItem*>(object);
  // The cast gives null when creation failed and also when the root is no QQuickItem. In the
  // second case object is set and has to be deleted, ahead of the maintenance model its property
  // points to.
  if (!item) {
    std::fprintf(stderr, "app: the root view could not be built: %s\n", qPrintable(component.errorString()));
    delete object;
    delete maintenance;
    delete locale;
    delete privacy;
    return nullptr;
  }
  maintenance->setParent(item);
  locale->setParent(item);
  privacy->setParent(item);
  return item;
}

}  // namespace cindral
