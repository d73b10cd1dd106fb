#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace cindral {

// The server the application talks to, fixed when the program is built.
enum class AppEnvironment { dev, staging, prod };

inline constexpr std::array<AppEnvironment, 3> kAppEnvironments{
    AppEnvironment::dev, AppEnvironment::staging, AppEnvironment::prod};

QString appEnvironmentKey(AppEnvironment environment);
QString appEnvironmentApiBaseUrl(AppEnvironment environment);

// The first environment whose key equals the value; dev when none does.
AppEnvironment appEnvironmentFromValue(QStringView value);

// The environment value this program was built with.
QString buildEnvironmentValue();

// A server address given at run time (setting "CINDRAL_API_BASE_URL", or
// api_base_url in the [server] group of the configuration file), without a
// trailing slash; empty when none is given or it could not carry the
// session's bearer token safely (only HTTPS, or plain HTTP to this machine).
QString givenApiBaseUrl(const QString& text);
QString givenApiBaseUrl();

struct AppEnv {
  AppEnvironment environment = AppEnvironment::dev;
  QString apiBaseUrl;

  static AppEnv forEnvironment(AppEnvironment environment);
  // The build's environment; its server replaced by a given one.
  static AppEnv fromBuildSettings();

  QString key() const { return appEnvironmentKey(environment); }
  // Request logging never runs against the production server.
  bool enableNetworkLogs() const { return environment != AppEnvironment::prod; }

  friend bool operator==(const AppEnv&, const AppEnv&) = default;
};

}  // namespace cindral
