/*
 * build() takes the mode from the preferences; setMode() publishes the new one before awaiting the
 * write, and nothing rolls it back.
 */
#include "core/localization/locale_controller.h"

#include "core/preferences/preferences_providers.h"

namespace cindral {

AppLocaleMode LocaleController::build() { return ref().watch(preferencesServiceProvider)->localeMode(); }

QCoro::Task<void> LocaleController::setMode(AppLocaleMode mode) {
  setState(mode);
  auto prefs = ref().read(preferencesServiceProvider);
  co_await prefs->setLocaleMode(mode);
}

}  // namespace cindral
