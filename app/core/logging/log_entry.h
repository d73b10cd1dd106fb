#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include "core/logging/log_history.h"
#include "core/logging/log_level.h"

namespace cindral {

struct LogRecord;

// "追踪", "跟踪", "调试", ... by level value; any other level its own name.
QString logLevelLabel(LogLevel level);
// The history level of a level value (FINE is debug, CONFIG info, ...).
HistoryLevel historyLevelForValue(int levelValue);
// The ANSI colour the console echo uses for a history level.
int historyLevelConsoleColour(HistoryLevel level);

struct LogEntry {
  QDateTime time;
  LogLevel level;
  QString tag;
  QString message;
  std::optional<QString> error;
  std::optional<QString> stackTrace;

  // The tag is the logger name without "Cindral."; "应用" when that is empty.
  static LogEntry fromRecord(const LogRecord& record);
  // "2025-03-07 09:05:02.041": year without leading zeros, the rest padded.
  static QString formatDateTime(const QDateTime& time);

  QString levelLabel() const { return logLevelLabel(level); }
  HistoryLevel historyLevel() const { return historyLevelForValue(level.value); }
  // One line of the log file (without its line feed).
  QString formatted() const;
  HistoryEntry toHistoryEntry(int consoleColour) const;
};

}  // namespace cindral
