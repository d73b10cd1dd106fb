#include "core/logging/log_settings.h"

namespace cindral {

QString logVerbosityStorageKey(LogVerbosity verbosity) {
  switch (verbosity) {
    case LogVerbosity::verbose: return QStringLiteral("verbose");
    case LogVerbosity::debug: return QStringLiteral("debug");
    case LogVerbosity::info: return QStringLiteral("info");
    case LogVerbosity::warning: return QStringLiteral("warning");
    case LogVerbosity::error: return QStringLiteral("error");
  }
  return QStringLiteral("warning");
}

QString logVerbosityLabel(LogVerbosity verbosity) {
  switch (verbosity) {
    case LogVerbosity::verbose: return QStringLiteral("追踪");
    case LogVerbosity::debug: return QStringLiteral("调试");
    case LogVerbosity::info: return QStringLiteral("信息");
    case LogVerbosity::warning: return QStringLiteral("警告");
    case LogVerbosity::error: return QStringLiteral("错误");
  }
  return QStringLiteral("警告");
}

LogLevel logVerbosityLevel(LogVerbosity verbosity) {
  switch (verbosity) {
    case LogVerbosity::verbose: return LogLevel::all;
    case LogVerbosity::debug: return LogLevel::fine;
    case LogVerbosity::info: return LogLevel::info;
    case LogVerbosity::warning: return LogLevel::warning;
    case LogVerbosity::error: return LogLevel::severe;
  }
  return LogLevel::warning;
}

LogVerbosity logVerbosityFromStorage(const std::optional<QString>& key) {
  if (key) {
    for (LogVerbosity verbosity : kLogVerbosities) {
      if (logVerbosityStorageKey(verbosity) == *key) return verbosity;
    }
  }
  return LogVerbosity::warning;
}

LogSettings LogSettings::copyWith(const LogSettingsChange& change) const {
  LogSettings next = *this;
  if (change.enabled) next.enabled = *change.enabled;
  if (change.maxFileSizeMb) next.maxFileSizeMb = *change.maxFileSizeMb;
  if (change.retainedFileCount) next.retainedFileCount = *change.retainedFileCount;
  if (change.verbosity) next.verbosity = *change.verbosity;
  if (change.writeToFile) next.writeToFile = *change.writeToFile;
  return next;
}

}  // namespace cindral
