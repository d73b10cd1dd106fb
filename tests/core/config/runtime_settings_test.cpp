#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

#include "core/config/runtime_settings.h"

namespace cindral {
namespace {

// Sets an environment variable for one scope and puts back what was there.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
    old_ = qgetenv(name);
    qputenv(name, value);
  }
  ~ScopedEnvironment() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

void writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

TEST(RuntimeSetting, EnvironmentBeatsFileBeatsBuild) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("cindral.conf");
  const RuntimeSetting setting{"CINDRAL_TEST_RUNTIME_SETTING", QStringLiteral("auth/client"), QStringLiteral("built")};
  struct Case {
    const char* name;
    std::optional<QByteArray> environment;
    std::optional<QByteArray> file;
    QString expected;
  };
  const Case cases[] = {
      {"nothing set", std::nullopt, std::nullopt, "built"},
      {"file", std::nullopt, "[auth]\nclient=from-file\n", "from-file"},
      {"environment over file", "from-env", "[auth]\nclient=from-file\n", "from-env"},
      {"blank environment counts as unset", "  ", "[auth]\nclient=from-file\n", "from-file"},
      {"environment trimmed", " id-1 \n", std::nullopt, "id-1"},
      {"blank file value counts as unset", std::nullopt, "[auth]\nclient=\n", "built"},
      {"other group", std::nullopt, "[other]\nclient=x\n", "built"},
      {"a comma stays in the value", std::nullopt, "[auth]\nclient=a,b\n", "a,b"},
  };
  for (const Case& c : cases) {
    QFile::remove(path);
    if (c.file) writeFile(path, *c.file);
    std::optional<ScopedEnvironment> env;
    if (c.environment) env.emplace(setting.environmentVariable, *c.environment);
    EXPECT_EQ(readRuntimeSetting(setting, path), c.expected) << c.name;
  }
}

// The Google client id as the README tells a user to set it.
TEST(RuntimeSetting, GoogleClientIdFromTheUsersConfigurationFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ScopedEnvironment config("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
  ScopedEnvironment unset("CINDRAL_GOOGLE_CLIENT_ID", QByteArray());
  EXPECT_EQ(configurationFilePath(), dir.filePath("Cindral/cindral.conf"));
  EXPECT_EQ(googleClientId(), googleClientIdSetting().builtValue);

  writeFile(dir.filePath("Cindral/cindral.conf"), "[auth]\ngoogle_client_id=123-abc.apps.example\n");
  EXPECT_EQ(googleClientId(), "123-abc.apps.example");
  ScopedEnvironment set("CINDRAL_GOOGLE_CLIENT_ID", "456-env");
  EXPECT_EQ(googleClientId(), "456-env");
}

}  // namespace
}  // namespace cindral
