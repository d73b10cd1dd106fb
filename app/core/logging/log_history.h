#pragma once
// The bounded in-memory log history that the logs page shows and searches.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace cindral {

enum class HistoryLevel { verbose, debug, info, warning, error, critical, exception };

struct HistoryEntry {
  QString message;
  QString key;    // the tag
  QString title;  // level label, " · ", tag
  HistoryLevel level = HistoryLevel::info;
  std::optional<QString> error;
  std::optional<QString> stackTrace;
  int consoleColour = 0;  // ANSI SGR colour code, 0 for none
  QDateTime time;
};

struct LogHistoryOptions {
  int maxEntries = 1000;
  bool consoleEcho = false;
  int consoleLineWidth = 120;
  std::map<HistoryLevel, QString> titles;  // missing levels use the defaults
};

class LogHistory : public QObject {
  Q_OBJECT

 public:
  using ConsoleWriter = std::function<void(const QString& line)>;

  explicit LogHistory(LogHistoryOptions options = {}, QObject* parent = nullptr);

  // "verbose", "debug", ...: the titles of a history created without its own.
  static std::map<HistoryLevel, QString> defaultTitles();

  int maxEntries() const { return options_.maxEntries; }
  bool echoesToConsole() const { return options_.consoleEcho; }
  QString levelTitle(HistoryLevel level) const;

  void registerKey(const QString& key, const QString& title);
  std::optional<QString> keyTitle(const QString& key) const;
  const std::map<QString, QString>& keys() const { return keys_; }

  // Appends, dropping the oldest entries beyond the maximum.
  void add(HistoryEntry entry);
  void clear();
  const std::deque<HistoryEntry>& entries() const { return entries_; }
  int size() const { return static_cast<int>(entries_.size()); }

  // Where echoing histories print; standard error by default. An empty
  // writer restores the default.
  static void setConsoleWriter(ConsoleWriter writer);

 signals:
  void entryAdded();
  void cleared();

 private:
  void echo(const HistoryEntry& entry) const;

  LogHistoryOptions options_;
  std::map<QString, QString> keys_;
  std::deque<HistoryEntry> entries_;
};

}  // namespace cindral
