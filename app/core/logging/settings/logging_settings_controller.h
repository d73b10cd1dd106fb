#pragma once
// The logging section of the settings page: each change is applied to the
// running log pipeline at once, then stored in the preferences.

#include <qcoro/qcorotask.h>

#include "core/logging/log_settings.h"
#include "core/providers/providers.h"

namespace cindral {

class LoggingSettingsController : public Notifier<LogSettings> {
 public:
  // Each completes when the preference has been written; the stored value
  // is clamped to its limits, the applied one is not.
  QCoro::Task<void> setEnabled(bool enabled);
  QCoro::Task<void> setVerbosity(LogVerbosity verbosity);
  QCoro::Task<void> setWriteToFile(bool enabled);
  QCoro::Task<void> setMaxFileSizeMb(int megabytes);
  QCoro::Task<void> setRetainedFileCount(int count);

 protected:
  LogSettings build() override;

 private:
  void apply(const LogSettings& settings);
};

inline const NotifierProvider<LoggingSettingsController> loggingSettingsControllerProvider{
    "loggingSettingsControllerProvider"};

}  // namespace cindral
