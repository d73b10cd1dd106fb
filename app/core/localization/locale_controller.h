#pragma once
// The UI language for the whole application. A change is published first,
// so every screen switches at once, then stored in the preferences.

#include <qcoro/qcorotask.h>

#include "core/localization/app_locale_mode.h"
#include "core/providers/providers.h"

namespace cindral {

class LocaleController : public Notifier<AppLocaleMode> {
 public:
  // A failed write reaches the caller; the new mode stays in force.
  QCoro::Task<void> setMode(AppLocaleMode mode);

 protected:
  AppLocaleMode build() override;
};

inline const NotifierProvider<LocaleController> localeControllerProvider{"localeControllerProvider",
                                                                         Lifetime::KeepAlive};

}  // namespace cindral
