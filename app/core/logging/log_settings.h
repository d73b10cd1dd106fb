#pragma once

#include <QString>

#include <array>
#include <optional>

#include "core/logging/log_level.h"

namespace cindral {

// The five minimum levels the user can choose, in display order.
enum class LogVerbosity { verbose, debug, info, warning, error };

inline constexpr std::array<LogVerbosity, 5> kLogVerbosities{
    LogVerbosity::verbose, LogVerbosity::debug, LogVerbosity::info, LogVerbosity::warning,
    LogVerbosity::error};

QString logVerbosityStorageKey(LogVerbosity verbosity);
QString logVerbosityLabel(LogVerbosity verbosity);
LogLevel logVerbosityLevel(LogVerbosity verbosity);
// Exact key match; warning for any other text and for nothing.
LogVerbosity logVerbosityFromStorage(const std::optional<QString>& key);

struct LogSettingsChange {
  std::optional<bool> enabled;
  std::optional<int> maxFileSizeMb;
  std::optional<int> retainedFileCount;
  std::optional<LogVerbosity> verbosity;
  std::optional<bool> writeToFile;
};

struct LogSettings {
  static constexpr int kHistorySize = 1000;

  bool enabled = true;
  LogVerbosity verbosity = LogVerbosity::warning;
  bool writeToFile = true;
  int maxFileSizeMb = 2;
  int retainedFileCount = 5;

  int historySize() const { return kHistorySize; }

  static LogSettings defaults() { return LogSettings{}; }
  LogSettings copyWith(const LogSettingsChange& change) const;

  friend bool operator==(const LogSettings&, const LogSettings&) = default;
};

// Limits applied when the settings are stored.
inline constexpr int kMinLogFileSizeMb = 1;
inline constexpr int kMaxLogFileSizeMb = 50;
inline constexpr int kMinRetainedLogFiles = 1;
inline constexpr int kMaxRetainedLogFiles = 20;

}  // namespace cindral
