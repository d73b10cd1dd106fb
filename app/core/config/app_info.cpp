/*
 * Joins the version and build number with a plus sign; both are compile-time macros that fall back
 * to 0.0.0 and no build number.
 */
#include "core/config/app_info.h"

#ifndef CINDRAL_APP_VERSION
#define CINDRAL_APP_VERSION "0.0.0"
#endif
#ifndef CINDRAL_APP_BUILD_NUMBER
#define CINDRAL_APP_BUILD_NUMBER ""
#endif

namespace cindral {

QString AppInfo::displayVersion() const {
  if (buildNumber.isEmpty()) return version;
  return version + QLatin1Char('+') + buildNumber;
}

AppInfo AppInfo::current() {
  return AppInfo{QStringLiteral(CINDRAL_APP_VERSION), QStringLiteral(CINDRAL_APP_BUILD_NUMBER)};
}

}  // namespace cindral
