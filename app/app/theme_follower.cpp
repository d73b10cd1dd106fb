/*
 * Computes the theme from the mode, the desktop's brightness, the palette and the colour
 * convention, and hands it to the model. Three provider subscriptions and an application event
 * filter all lead to apply(), which reads every input afresh instead of using the value it was
 * notified with. The constructor applies once itself, so the model has a theme before any change
 * arrives.
 */
#include "app/theme_follower.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include "core/theme/theme_model.h"
#include "core/app_preferences/app_preference_repository.h"

namespace cindral {

AppThemeData resolveAppTheme(ThemeMode mode, bool systemDark, std::optional<AppPaletteId> palette,
                             std::optional<MarketColorConvention> convention) {
  const AppPalette& p = AppPaletteRegistry::byId(palette.value_or(AppPaletteId::iosSystem));
  const MarketColorConvention c = convention.value_or(MarketColorConvention::greenUpRedDown);
  // The desktop counts only in system mode: with a dark desktop, system gives dark while light
  // stays light.
  const bool dark = mode == ThemeMode::dark || (mode == ThemeMode::system && systemDark);
  return dark ? AppTheme::dark(c, p) : AppTheme::light(c, p);
}

ThemeFollower::ThemeFollower(ProviderContainer& scope, ThemeModel& model, QObject* parent)
    : QObject(parent), scope_(scope), model_(model) {
  subscriptions_.push_back(std::make_unique<ProviderSubscription>(
      scope_.listen(themeModeControllerProvider, [this](const ThemeMode&) { apply(); })));
  subscriptions_.push_back(std::make_unique<ProviderSubscription>(
      scope_.listen(themePaletteProvider, [this](const AsyncValue<AppPaletteId>&) { apply(); })));
  subscriptions_.push_back(std::make_unique<ProviderSubscription>(
      scope_.listen(marketColorConventionProvider, [this](const AsyncValue<MarketColorConvention>&) { apply(); })));
  if (auto* app = QGuiApplication::instance()) app->installEventFilter(this);
  apply();
}

ThemeFollower::~ThemeFollower() {
  if (auto* app = QGuiApplication::instance()) app->removeEventFilter(this);
}

bool ThemeFollower::systemPrefersDark() {
  // The palette belongs to the GUI application; without one the answer is light.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const QPalette palette = QGuiApplication::palette();
  // A background darker than its text means dark: lightness 30 against 230 gives true, equal
  // values give false.
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

bool ThemeFollower::eventFilter(QObject* watched, QEvent* event) {
  // A filter on the application sees the events of other objects too, so the receiver is checked
  // as well. Returning false lets the event travel on.
  if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) apply();
  return false;
}

void ThemeFollower::apply() {
  const ThemeMode mode = scope_.read(themeModeControllerProvider);
  const AsyncValue<AppPaletteId> palette = scope_.read(themePaletteProvider);
  const AsyncValue<MarketColorConvention> convention = scope_.read(marketColorConventionProvider);
  std::optional<AppPaletteId> p;
  // A palette that is still loading or failed without a value stays empty here, and
  // resolveAppTheme fills in the default.
  if (const AppPaletteId* v = palette.valueOrNull()) p = *v;
  std::optional<MarketColorConvention> c;
  if (const MarketColorConvention* v = convention.valueOrNull()) c = *v;
  // The second argument is false on the first pass, as in createStartupFrame, and true for later
  // changes.
  model_.setTheme(resolveAppTheme(mode, systemPrefersDark(), p, c), !first_);
  first_ = false;
}

}  // namespace cindral
