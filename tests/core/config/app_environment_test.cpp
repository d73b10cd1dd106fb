#include <gtest/gtest.h>

#include "core/config/app_environment.h"
#include "core/config/app_info.h"

namespace cindral {
namespace {

TEST(AppEnvironment, ValueSelectsEnvironmentByExactKey) {
  struct Case {
    const char16_t* value;
    AppEnvironment expected;
  };
  const Case cases[] = {
      {u"dev", AppEnvironment::dev},   {u"staging", AppEnvironment::staging}, {u"prod", AppEnvironment::prod},
      {u"test", AppEnvironment::dev},  {u"", AppEnvironment::dev},            {u"PROD", AppEnvironment::dev},
      {u" prod", AppEnvironment::dev},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appEnvironmentFromValue(QStringView(c.value)), c.expected) << QString::fromUtf16(c.value).toStdString();
  }
}

TEST(AppEnvironment, NetworkLogsAreOffExactlyInProd) {
  EXPECT_TRUE(AppEnv::forEnvironment(AppEnvironment::dev).enableNetworkLogs());
  EXPECT_TRUE(AppEnv::forEnvironment(AppEnvironment::staging).enableNetworkLogs());
  EXPECT_FALSE(AppEnv::forEnvironment(AppEnvironment::prod).enableNetworkLogs());
}

TEST(AppEnvironment, BaseUrls) {
  EXPECT_EQ(AppEnv::forEnvironment(AppEnvironment::dev).apiBaseUrl, QStringLiteral("http://127.0.0.1:8787"));
  EXPECT_TRUE(AppEnv::forEnvironment(AppEnvironment::staging).apiBaseUrl.startsWith(QStringLiteral("https://")));
  EXPECT_TRUE(AppEnv::forEnvironment(AppEnvironment::prod).apiBaseUrl.startsWith(QStringLiteral("https://")));
}

TEST(AppEnvironment, BuildSettingsFollowTheBuildValue) {
  const AppEnv env = AppEnv::fromBuildSettings();
  EXPECT_EQ(env.environment, appEnvironmentFromValue(buildEnvironmentValue()));
  EXPECT_EQ(env.apiBaseUrl, appEnvironmentApiBaseUrl(env.environment));
  EXPECT_EQ(env.key(), appEnvironmentKey(env.environment));
}

// A server given at run time carries the session's token: HTTPS anywhere,
// plain HTTP only to this machine; anything else leaves the build's server.
TEST(AppEnvironment, GivenServerOnlyWhenItIsSafe) {
  struct Case {
    const char* given;
    const char* expected;
  };
  const Case cases[] = {
      {"https://api.example.org", "https://api.example.org"},
      {"https://api.example.org/base/", "https://api.example.org/base"},
      {" http://127.0.0.1:8787 ", "http://127.0.0.1:8787"},
      {"http://localhost:9000/", "http://localhost:9000"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"http://api.example.org", ""},
      {"http://127.0.0.2:8787", ""},
      {"ftp://127.0.0.1", ""},
      {"https://user:secret@api.example.org", ""},
      {"https://api.example.org/?x=1", ""},
      {"127.0.0.1:8787", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(givenApiBaseUrl(QString::fromLatin1(c.given)), QString::fromLatin1(c.expected)) << c.given;
  }
  const AppEnvironment built = appEnvironmentFromValue(buildEnvironmentValue());
  qputenv("CINDRAL_API_BASE_URL", "http://127.0.0.1:4321");
  EXPECT_EQ(AppEnv::fromBuildSettings().apiBaseUrl, QStringLiteral("http://127.0.0.1:4321"));
  EXPECT_EQ(AppEnv::fromBuildSettings().environment, built);
  qputenv("CINDRAL_API_BASE_URL", "http://api.example.org");
  EXPECT_EQ(AppEnv::fromBuildSettings().apiBaseUrl, appEnvironmentApiBaseUrl(built));
  qunsetenv("CINDRAL_API_BASE_URL");
}

TEST(AppInfo, DisplayVersion) {
  EXPECT_EQ((AppInfo{QStringLiteral("1.0.2"), QStringLiteral("6")}).displayVersion(), QStringLiteral("1.0.2+6"));
  EXPECT_EQ((AppInfo{QStringLiteral("1.0.2"), QString()}).displayVersion(), QStringLiteral("1.0.2"));
  // The project version and build number of this build.
  EXPECT_EQ(AppInfo::current().displayVersion(), QStringLiteral("1.0.2+6"));
}

}  // namespace
}  // namespace cindral
