/*
 * Both overloads differ only in where the text for system comes from; other modes take their fixed
 * name from appLocaleModeLogLabel.
 */
#include "core/localization/locale_mode_label.h"

#include "l10n/generated/app_localizations.h"

namespace cindral {

QString localeModeLabel(AppLocaleMode mode, const QString& followSystemText) {
  if (mode == AppLocaleMode::system) return followSystemText;
  return appLocaleModeLogLabel(mode);
}

QString localeModeLabel(const AppLocalizations& texts, AppLocaleMode mode) {
  if (mode == AppLocaleMode::system) return texts.languageSystem();
  return appLocaleModeLogLabel(mode);
}

}  // namespace cindral
