#include "core/logging/settings/logging_settings_controller.h"

#include "core/logging/log_pipeline.h"
#include "core/preferences/preferences_providers.h"

namespace cindral {

LogSettings LoggingSettingsController::build() { return ref().watch(preferencesServiceProvider)->logSettings(); }

void LoggingSettingsController::apply(const LogSettings& settings) {
  setState(settings);
  if (auto pipeline = LogPipeline::current()) pipeline->applySettings(settings);
}

QCoro::Task<void> LoggingSettingsController::setEnabled(bool enabled) {
  apply(state().copyWith({.enabled = enabled}));
  auto prefs = ref().read(preferencesServiceProvider);
  co_await prefs->setLoggingEnabled(enabled);
}

QCoro::Task<void> LoggingSettingsController::setVerbosity(LogVerbosity verbosity) {
  apply(state().copyWith({.verbosity = verbosity}));
  auto prefs = ref().read(preferencesServiceProvider);
  co_await prefs->setLoggingVerbosity(verbosity);
}

QCoro::Task<void> LoggingSettingsController::setWriteToFile(bool enabled) {
  apply(state().copyWith({.writeToFile = enabled}));
  auto prefs = ref().read(preferencesServiceProvider);
  co_await prefs->setLoggingFileEnabled(enabled);
}

QCoro::Task<void> LoggingSettingsController::setMaxFileSizeMb(int megabytes) {
  apply(state().copyWith({.maxFileSizeMb = megabytes}));
  auto prefs = ref().read(preferencesServiceProvider);
  co_await prefs->setLoggingMaxFileSizeMb(megabytes);
}

QCoro::Task<void> LoggingSettingsController::setRetainedFileCount(int count) {
  apply(state().copyWith({.retainedFileCount = count}));
  auto prefs = ref().read(preferencesServiceProvider);
  co_await prefs->setLoggingRetainedFileCount(count);
}

}  // namespace cindral
