/*
 * Keeps the newest log entries in a deque and signals each change to its listeners. When echo is
 * on, add first prints the entry, cut to the console width, through a writer shared by all
 * histories. A mutex guards that writer only; entries and keys have no lock of their own.
 */
#include "core/logging/log_history.h"

#include <QStringList>

#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace cindral {

namespace {

std::mutex& writerMutex() {
  static std::mutex mutex;
  return mutex;
}

LogHistory::ConsoleWriter& writerSlot() {
  static LogHistory::ConsoleWriter writer;
  return writer;
}

void writeConsoleLine(const QString& line) {
  // Copied under the lock and called outside it, so a writer may itself call setConsoleWriter
  // without a deadlock.
  LogHistory::ConsoleWriter writer;
  {
    std::lock_guard lock(writerMutex());
    writer = writerSlot();
  }
  if (writer) {
    writer(line);
    return;
  }
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

}  // namespace

LogHistory::LogHistory(LogHistoryOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  if (options_.maxEntries < 1) options_.maxEntries = 1;
  // A width of 0 would keep the loop in echo from advancing, and a negative one would move it
  // backwards.
  if (options_.consoleLineWidth < 1) options_.consoleLineWidth = 120;
}

std::map<HistoryLevel, QString> LogHistory::defaultTitles() {
  return {
      {HistoryLevel::verbose, QStringLiteral("verbose")}, {HistoryLevel::debug, QStringLiteral("debug")},
      {HistoryLevel::info, QStringLiteral("info")},       {HistoryLevel::warning, QStringLiteral("warning")},
      {HistoryLevel::error, QStringLiteral("error")},     {HistoryLevel::critical, QStringLiteral("critical")},
      {HistoryLevel::exception, QStringLiteral("exception")},
  };
}

QString LogHistory::levelTitle(HistoryLevel level) const {
  if (auto it = options_.titles.find(level); it != options_.titles.end()) return it->second;
  // The defaults cover all seven levels, so at() finds every enumerator.
  return defaultTitles().at(level);
}

// Registering a key again replaces its title.
void LogHistory::registerKey(const QString& key, const QString& title) { keys_[key] = title; }

std::optional<QString> LogHistory::keyTitle(const QString& key) const {
  if (auto it = keys_.find(key); it != keys_.end()) return it->second;
  return std::nullopt;
}

void LogHistory::add(HistoryEntry entry) {
  // Has to come before the move below, which empties the entry.
  if (options_.consoleEcho) echo(entry);
  entries_.push_back(std::move(entry));
  while (static_cast<int>(entries_.size()) > options_.maxEntries) entries_.pop_front();
  // Emitted after trimming, so listeners see at most maxEntries entries.
  emit entryAdded();
}

void LogHistory::clear() {
  entries_.clear();
  emit cleared();
}

void LogHistory::setConsoleWriter(ConsoleWriter writer) {
  std::lock_guard lock(writerMutex());
  writerSlot() = std::move(writer);
}

void LogHistory::echo(const HistoryEntry& entry) const {
  QStringList lines;
  lines << QStringLiteral("[%1] %2 | %3")
               .arg(entry.title, entry.time.toString(QStringLiteral("HH:mm:ss.zzz")), entry.message);
  if (entry.error) lines << QStringLiteral("    ") + levelTitle(HistoryLevel::exception) + QStringLiteral(": ") + *entry.error;
  if (entry.stackTrace) lines << *entry.stackTrace;

  // Asked once, at the first echo, and about standard error even when a custom writer is set.
  static const bool colour = ::isatty(STDERR_FILENO) == 1;
  const int width = options_.consoleLineWidth;
  for (const QString& text : lines) {
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      // The start == 0 test lets an empty line print once. At width 120, a line of 250 UTF-16
      // units gives pieces starting at 0, 120 and 240, the last one 10 long.
      for (qsizetype start = 0; start == 0 || start < line.size(); start += width) {
        QString piece = line.mid(start, width);
        if (colour && entry.consoleColour > 0) {
          // Each piece sets and resets the colour itself, so none leaks into other terminal
          // output.
          piece = QStringLiteral("\x1b[%1m").arg(entry.consoleColour) + piece + QStringLiteral("\x1b[0m");
        }
        writeConsoleLine(piece);
      }
    }
  }
}

}  // namespace cindral
