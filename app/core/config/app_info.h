#pragma once

#include <QString>

namespace cindral {

struct AppInfo {
  QString version;
  QString buildNumber;

  // "1.0.2+6", or the version alone without a build number.
  QString displayVersion() const;

  // The running program's version, from the project version and build number.
  static AppInfo current();

  friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

}  // namespace cindral
