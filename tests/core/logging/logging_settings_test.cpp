/*
 * Checks that a settings change made through the controller reaches three places: the provider
 * state, the running pipeline and the preferences store. Tests initialize the pipeline first, load
 * preferences from an in-memory store, and hand them to a ProviderContainer as an override. The
 * remaining tests cover the logger and history providers, and the error raised when the
 * preferences service is not supplied.
 */
#include <gtest/gtest.h>

#include "core/config/config_providers.h"
#include "core/logging/log_capture.h"
#include "core/logging/log_file_sink.h"
#include "core/logging/logging_providers.h"
#include "core/logging/settings/logging_settings_controller.h"
#include "core/logging/wait_task.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "logging_test_support.h"

namespace cindral {
namespace {

using testing::LoggingTest;
using testing::waitTask;

class LoggingSettingsTest : public LoggingTest {
 protected:
  // Values seeded into the store must be there before this call if the loaded service is to start
  // with them. The store stays shared with the test, which later reads the raw keys from it.
  std::shared_ptr<PreferencesService> loadPrefs() {
    return waitTask(PreferencesService::create(AppLogger::named(QStringLiteral("Cindral.偏好设置")), store));
  }
  std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
};

TEST_F(LoggingSettingsTest, VerbosityChangeAppliesAtOnceAndIsStored) {
  auto pipeline = LogPipeline::initialize(std::nullopt, LogSettings::defaults());
  auto prefs = loadPrefs();
  ProviderContainer scope({preferencesServiceProvider.overrideWithValue(prefs)});
  auto controller = scope.notifier(loggingSettingsControllerProvider);
  // Nothing was seeded, so the controller starts from the defaults.
  EXPECT_EQ(scope.read(loggingSettingsControllerProvider), LogSettings::defaults());

  const AppLogger logger = AppLogger::named(QStringLiteral("Cindral.测试"));
  waitTask(controller->setVerbosity(LogVerbosity::error));
  // The error verbosity maps to the severe level, which drops the warning below and lets the error
  // through.
  EXPECT_EQ(RootLogger::level(), LogLevel::severe);
  logger.warning(QStringLiteral("not recorded"));
  logger.error(QStringLiteral("recorded"));
  ASSERT_EQ(pipeline->history()->size(), 1);
  EXPECT_EQ(pipeline->history()->entries().back().message, QStringLiteral("recorded"));
  EXPECT_EQ(scope.read(loggingSettingsControllerProvider).verbosity, LogVerbosity::error);
  EXPECT_EQ(prefs->logSettings().verbosity, LogVerbosity::error);
  EXPECT_EQ(store->getString(QStringLiteral("logging_level")), QStringLiteral("error"));

  waitTask(controller->setEnabled(false));
  EXPECT_EQ(RootLogger::level(), LogLevel::off);
  EXPECT_EQ(store->getBool(QStringLiteral("logging_enabled")), false);
}

TEST_F(LoggingSettingsTest, LimitsApplyOnlyToTheStoredValue) {
  // 80 is read back unchanged: a stored value is not limited on loading.
  store->seed(QStringLiteral("logging_max_file_size_mb"), qint64(80));
  auto pipeline = LogPipeline::initialize(std::nullopt, LogSettings::defaults());
  auto prefs = loadPrefs();
  ProviderContainer scope({preferencesServiceProvider.overrideWithValue(prefs)});
  EXPECT_EQ(scope.read(loggingSettingsControllerProvider).maxFileSizeMb, 80);

  auto controller = scope.notifier(loggingSettingsControllerProvider);
  // 30 takes effect as given in the state and in the file sink, but the store receives 20. The
  // limit is applied only on the way to storage.
  waitTask(controller->setRetainedFileCount(30));
  waitTask(controller->setWriteToFile(false));
  EXPECT_EQ(scope.read(loggingSettingsControllerProvider).retainedFileCount, 30);
  EXPECT_EQ(pipeline->fileSink().retainedCount(), 30);
  EXPECT_FALSE(pipeline->settings().writeToFile);
  EXPECT_EQ(store->getInt(QStringLiteral("logging_retained_file_count")), 20);
  EXPECT_EQ(store->getBool(QStringLiteral("logging_file_enabled")), false);
}

TEST_F(LoggingSettingsTest, LoggerProviders) {
  ProviderContainer scope({appEnvProvider.overrideWithValue(AppEnv::forEnvironment(AppEnvironment::dev))});
  EXPECT_EQ(scope.read(appLoggerProvider).name(), QStringLiteral("Cindral.dev"));
  EXPECT_EQ(scope.read(taggedLoggerProvider(QStringLiteral("安全存储"))).name(), QStringLiteral("Cindral.安全存储"));

  ProviderContainer overridden({appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral.prod")))});
  // A tagged logger keeps the plain "Cindral." prefix; the name of the overridden app logger does
  // not become part of it.
  EXPECT_EQ(overridden.read(taggedLoggerProvider(QStringLiteral("网络"))).name(), QStringLiteral("Cindral.网络"));
}

TEST_F(LoggingSettingsTest, HistoryProviderFollowsTheActivePipeline) {
  auto pipeline = LogPipeline::initialize(std::nullopt, LogSettings::defaults());
  {
    ProviderContainer scope;
    EXPECT_EQ(scope.read(logHistoryProvider), pipeline->history());
  }
  pipeline->dispose();
  // A fresh container looks the history up again, now that no pipeline is current.
  ProviderContainer scope;
  auto history = scope.read(logHistoryProvider);
  // Without a pipeline the provider supplies a separate history: 200 entries instead of the
  // pipeline's 1000, no console echo, and plain level names such as "info" as titles.
  EXPECT_NE(history, pipeline->history());
  EXPECT_EQ(history->maxEntries(), 200);
  EXPECT_FALSE(history->echoesToConsole());
  EXPECT_EQ(history->levelTitle(HistoryLevel::info), QStringLiteral("info"));
}

TEST_F(LoggingSettingsTest, PreferencesProviderMustBeSupplied) {
  ProviderContainer scope;
  try {
    scope.read(preferencesServiceProvider);
    // FAIL() returns from the test instead of throwing, so the handler below cannot swallow it.
    FAIL() << "read without an override";
  } catch (const MissingOverrideError& e) {
    EXPECT_STREQ(e.what(), "preferencesServiceProvider must be overridden during bootstrap.");
  }
}

}  // namespace
}  // namespace cindral
