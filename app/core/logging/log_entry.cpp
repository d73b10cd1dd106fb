/*
 * Converts a raw LogRecord into a LogEntry and renders that entry for the log file and for the
 * history. fromRecord shortens the logger name to a tag, and formatted and toHistoryEntry then
 * work from the entry alone. Labels, history levels and colours are derived from the numeric level
 * value.
 */
#include "core/logging/log_entry.h"

#include "core/logging/app_logger.h"
#include "core/logging/root_logger.h"

namespace cindral {

QString logLevelLabel(LogLevel level) {
  // Matches by value, so a custom level of 800 gets the INFO label whatever its name. ALL (0) and
  // OFF (2000) have no case and print their names.
  switch (level.value) {
    case 300: return QStringLiteral("追踪");
    case 400: return QStringLiteral("跟踪");
    case 500: return QStringLiteral("调试");
    case 700: return QStringLiteral("配置");
    case 800: return QStringLiteral("信息");
    case 900: return QStringLiteral("警告");
    case 1000: return QStringLiteral("错误");
    case 1200: return QStringLiteral("严重");
    default: return QString::fromUtf8(level.name.data(), static_cast<qsizetype>(level.name.size()));
  }
}

// Custom values fall into the band below them: 950 is a warning, 600 is debug, 400 is verbose. The
// exception level is never returned from here.
HistoryLevel historyLevelForValue(int v) {
  if (v >= 1200) return HistoryLevel::critical;
  if (v >= 1000) return HistoryLevel::error;
  if (v >= 900) return HistoryLevel::warning;
  if (v >= 700) return HistoryLevel::info;
  if (v < 500) return HistoryLevel::verbose;
  return HistoryLevel::debug;
}

int historyLevelConsoleColour(HistoryLevel level) {
  switch (level) {
    case HistoryLevel::verbose: return 90;    // grey
    case HistoryLevel::debug: return 36;      // cyan
    case HistoryLevel::info: return 32;       // green
    case HistoryLevel::warning: return 33;    // yellow
    case HistoryLevel::error: return 31;      // red
    case HistoryLevel::critical: return 35;   // magenta
    case HistoryLevel::exception: return 91;  // bright red
  }
  // Reached only by a value outside the enum; 0 means no colour to the console echo.
  return 0;
}

LogEntry LogEntry::fromRecord(const LogRecord& record) {
  QString tag = record.loggerName;
  // "Cindral.net" becomes "net", while a name without the prefix stays whole.
  if (tag.startsWith(AppLogger::kPrefix)) tag = tag.mid(AppLogger::kPrefix.size());
  if (tag.isEmpty()) tag = QStringLiteral("应用");
  return LogEntry{record.time, record.level, tag, record.message, record.error, record.stackTrace};
}

QString LogEntry::formatDateTime(const QDateTime& time) {
  const QDate date = time.date();
  const QTime clock = time.time();
  auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  return QString::number(date.year()) + QLatin1Char('-') + two(date.month()) + QLatin1Char('-') + two(date.day()) +
         QLatin1Char(' ') + two(clock.hour()) + QLatin1Char(':') + two(clock.minute()) + QLatin1Char(':') +
         two(clock.second()) + QLatin1Char('.') + QStringLiteral("%1").arg(clock.msec(), 3, 10, QLatin1Char('0'));
}

QString LogEntry::formatted() const {
  QString line = formatDateTime(time) + QStringLiteral(" [") + levelLabel() + QStringLiteral("] [") + tag +
                 QStringLiteral("] ") + message;
  // Error and stack trace start on indented lines of their own, so one entry can span several
  // lines of the file.
  if (error) line += QStringLiteral("\n    异常: ") + *error;
  if (stackTrace) line += QStringLiteral("\n    堆栈: ") + *stackTrace;
  return line;
}

HistoryEntry LogEntry::toHistoryEntry(int consoleColour) const {
  // Positional initialisation: the order has to follow the fields of HistoryEntry.
  return HistoryEntry{message, tag, levelLabel() + QStringLiteral(" · ") + tag, historyLevel(), error, stackTrace,
                      consoleColour, time};
}

}  // namespace cindral
