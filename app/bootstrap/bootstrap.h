#pragma once
// The real start-up on the engine: the sequence of startup_sequence.h over
// the real services, its provider scope kept for the whole run, and the
// root view made by the given factory.

#include <functional>
#include <memory>
#include <vector>

#include "bootstrap/startup_sequence.h"

class QQuickItem;

namespace cindral::engine {
class EngineHost;
}

namespace cindral {

// Builds the root view inside the provider scope that start-up made.
using RootViewFactory = std::function<QQuickItem*(engine::EngineHost& host, ProviderContainer& scope)>;
// Builds the start-up frame from the loaded preferences, before any scope.
using StartupFrameFactory = std::function<QQuickItem*(engine::EngineHost& host, const PreferencesService& preferences)>;
// Starts loading the root view's QML in the background while the start-up
// frame shows and the keyring and the database are opened.
using RootViewPreload = std::function<void(engine::EngineHost& host)>;

// The provider scope of the run, with the start-up overrides; it lives until
// the application quits. Nothing before start-up has made it.
class AppScope {
 public:
  static ProviderContainer* current();
  static ProviderContainer& create(std::vector<Override> overrides);
  // Disposes of the scope (at quit, or when the engine's QML engine goes).
  static void release();
};

class QtStartupPlatform final : public StartupPlatform {
 public:
  QtStartupPlatform(engine::EngineHost& host, RootViewFactory rootView, StartupFrameFactory startupFrame = {},
                    RootViewPreload preload = {});

  void ensureUiBindings() override;
  AppEnv buildEnvironment() override;
  AppLogger createRootLogger(const AppEnv& env) override;
  QCoro::Task<std::optional<QString>> resolveLogDirectory() override;
  void initializeLogPipeline(std::optional<QString> folder, const LogSettings& settings) override;
  QCoro::Task<std::shared_ptr<PreferencesService>> createPreferences(AppLogger logger) override;
  void applyLogSettings(const LogSettings& settings) override;
  QCoro::Task<void> initializeWindowSize(std::shared_ptr<PreferencesService> preferences) override;
  void installGlobalErrorHandler(const AppLogger& rootLogger) override;
  QCoro::Task<void> showStartupFrame(std::shared_ptr<PreferencesService> preferences) override;
  bool isLogFileOutputAvailable() override;
  std::shared_ptr<LogHistory> logHistory() override;
  std::shared_ptr<SecureStorageService> createSecureStorage(AppLogger logger) override;
  void prepareDatabaseFiles(const QString& name) override;
  db::DatabaseFileState databaseFileState(const QString& name) override;
  std::optional<QString> backupBeforeMigration(const QString& name, const std::optional<QString>& key) override;
  std::shared_ptr<db::AppDatabase> createDatabase(const QString& name, const std::optional<QString>& key,
                                                  AppLogger logger) override;
  void installLifecycleListener() override;
  void prepareLedger(std::shared_ptr<db::AppDatabase> database, AppLogger logger) override;
  void runApp(std::vector<Override> overrides) override;
  void showDatabaseKeyMissing() override;
  void showDatabaseStartupError() override;
  void showKeyringUnavailable(const QString& detail) override;

 private:
  engine::EngineHost& host_;
  RootViewFactory rootView_;
  StartupFrameFactory startupFrame_;
  RootViewPreload preload_;
};

// Starts the application on the host: runs start-up in the guarded zone on
// the event loop; returns at once.
void bootstrap(engine::EngineHost& host, RootViewFactory rootView, StartupFrameFactory startupFrame = {},
               RootViewPreload preload = {});

}  // namespace cindral
