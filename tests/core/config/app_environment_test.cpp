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

TEST(AppInfo, DisplayVersion) {
  EXPECT_EQ((AppInfo{QStringLiteral("1.0.2"), QStringLiteral("6")}).displayVersion(), QStringLiteral("1.0.2+6"));
  EXPECT_EQ((AppInfo{QStringLiteral("1.0.2"), QString()}).displayVersion(), QStringLiteral("1.0.2"));
  // The project version and build number of this build.
  EXPECT_EQ(AppInfo::current().displayVersion(), QStringLiteral("1.0.2+6"));
}

}  // namespace
}  // namespace cindral
