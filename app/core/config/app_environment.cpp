/*
 * Maps the build's environment name to a server address and lets a run-time setting replace that
 * address. fromBuildSettings() ties it together: the build value is parsed into an environment,
 * its default address is looked up, and a given address takes over only if it passes the checks
 * here. A rejected address comes back empty and so counts as not given.
 */
#include "core/config/app_environment.h"

#include <QUrl>

#include "core/config/runtime_settings.h"

#ifndef CINDRAL_BUILD_ENVIRONMENT
#define CINDRAL_BUILD_ENVIRONMENT "prod"
#endif
#ifndef CINDRAL_STAGING_API_BASE_URL
#define CINDRAL_STAGING_API_BASE_URL "https://staging-api.cindral.example"
#endif
#ifndef CINDRAL_PROD_API_BASE_URL
#define CINDRAL_PROD_API_BASE_URL "https://api.cindral.example"
#endif

namespace cindral {

QString appEnvironmentKey(AppEnvironment environment) {
  switch (environment) {
    case AppEnvironment::dev: return QStringLiteral("dev");
    case AppEnvironment::staging: return QStringLiteral("staging");
    case AppEnvironment::prod: return QStringLiteral("prod");
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return QStringLiteral("dev");
}

QString appEnvironmentApiBaseUrl(AppEnvironment environment) {
  switch (environment) {
    case AppEnvironment::dev: return QStringLiteral("http://127.0.0.1:8787");
    case AppEnvironment::staging: return QStringLiteral(CINDRAL_STAGING_API_BASE_URL);
    case AppEnvironment::prod: return QStringLiteral(CINDRAL_PROD_API_BASE_URL);
  }
  return QStringLiteral("http://127.0.0.1:8787");
}

AppEnvironment appEnvironmentFromValue(QStringView value) {
  for (AppEnvironment environment : kAppEnvironments) {
    // The match is exact and case-sensitive: "Prod" finds nothing and ends as dev, with the
    // loopback server.
    if (appEnvironmentKey(environment) == value) return environment;
  }
  return AppEnvironment::dev;
}

QString buildEnvironmentValue() { return QStringLiteral(CINDRAL_BUILD_ENVIRONMENT); }

QString givenApiBaseUrl(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
    return {};
  }
  const QString host = url.host().toLower();
  // QUrl gives an IPv6 host without its brackets, hence the bare ::1.
  const bool loopback = host == u"127.0.0.1" || host == u"localhost" || host == u"::1";
  // QUrl lowercases the scheme when parsing, so plain comparisons are enough.
  if (url.scheme() != u"https" && !(url.scheme() == u"http" && loopback)) return {};
  QString out = url.toString(QUrl::FullyEncoded);
  while (out.endsWith(u'/')) out.chop(1);
  return out;
}

QString givenApiBaseUrl() {
  return givenApiBaseUrl(readRuntimeSetting({"CINDRAL_API_BASE_URL", QStringLiteral("server/api_base_url"), QString()}));
}

AppEnv AppEnv::forEnvironment(AppEnvironment environment) {
  return AppEnv{environment, appEnvironmentApiBaseUrl(environment)};
}

AppEnv AppEnv::fromBuildSettings() {
  AppEnv env = forEnvironment(appEnvironmentFromValue(buildEnvironmentValue()));
  // Only the address changes; the environment stays the build's, so enableNetworkLogs() still
  // follows the build.
  if (const QString given = givenApiBaseUrl(); !given.isEmpty()) env.apiBaseUrl = given;
  return env;
}

}  // namespace cindral
