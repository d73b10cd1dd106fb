#pragma once
// Settings of the installed program that its user or packager gives it: an
// environment variable wins over the configuration file, which wins over the
// value the program was built with. Values are trimmed; an empty one counts
// as unset.
//
// The configuration file is "Cindral/cindral.conf" in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), in INI form:
//
//   [auth]
//   google_client_id=…
//   [market_data]
//   service_host=…

#include <QString>

namespace cindral {

struct RuntimeSetting {
  const char* environmentVariable;
  QString fileKey;  // "group/key" in the configuration file
  QString builtValue;
};

QString configurationFilePath();

QString readRuntimeSetting(const RuntimeSetting& setting, const QString& filePath = configurationFilePath());

// The OAuth client id of the Google desktop client; empty when none is set.
RuntimeSetting googleClientIdSetting();
QString googleClientId();

// One server in place of every public quote service (scheme and host, e.g.
// a mirror, or a loopback fake for the window benchmark); empty: the public
// hosts.
RuntimeSetting quoteServiceHostSetting();
QString quoteServiceHost();

}  // namespace cindral
