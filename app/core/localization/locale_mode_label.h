#pragma once

#include <QString>

#include "core/localization/app_locale_mode.h"

namespace cindral {

class AppLocalizations;

// The language picker's label of a mode: the table's "Follow system" text
// for system, every other mode its language's own name in any table.
QString localeModeLabel(const AppLocalizations& texts, AppLocaleMode mode);
// The same with the "Follow system" text given directly.
QString localeModeLabel(AppLocaleMode mode, const QString& followSystemText);

}  // namespace cindral
