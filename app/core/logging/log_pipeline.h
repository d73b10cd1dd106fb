#pragma once
// The one log pipeline of the process: listens to every record of the root
// logger, drops what the settings exclude, writes the log file and feeds the
// in-memory history. Used on the main thread.

#include <QString>

#include <memory>
#include <optional>

#include "core/logging/log_settings.h"
#include "core/logging/root_logger.h"

namespace cindral {

class LogFileSink;
class LogHistory;

class LogPipeline {
 public:
  // The active pipeline, or none.
  static std::shared_ptr<LogPipeline> current();

  // Disposes the active pipeline, starts a new one and makes it current.
  static std::shared_ptr<LogPipeline> initialize(std::optional<QString> folder, const LogSettings& settings);

  // The application support folder followed by "/logs", or none when the
  // platform gives no such folder. The folder is created by the first write.
  static std::optional<QString> defaultLogDirectory();

  // The pipeline's own history: 1000 entries, echoed to the console.
  static std::shared_ptr<LogHistory> createHistory();

  ~LogPipeline();
  LogPipeline(const LogPipeline&) = delete;
  LogPipeline& operator=(const LogPipeline&) = delete;

  void applySettings(const LogSettings& settings);
  void flush();
  // Stops listening and closes the file; when current, clears current and
  // sets the root level back to INFO.
  void dispose();
  // Throws LogFileError when a file cannot be deleted.
  void clearLogFiles();

  bool isFileOutputAvailable() const;
  bool isDisposed() const { return disposed_; }
  const LogSettings& settings() const { return settings_; }
  const std::shared_ptr<LogHistory>& history() const { return history_; }
  LogFileSink& fileSink() { return *sink_; }

 private:
  LogPipeline(std::shared_ptr<LogHistory> history, LogSettings settings, std::unique_ptr<LogFileSink> sink);
  void onRecord(const LogRecord& record);

  std::shared_ptr<LogHistory> history_;
  LogSettings settings_;
  std::unique_ptr<LogFileSink> sink_;
  RootLogger::Subscription subscription_;
  bool disposed_ = false;
};

}  // namespace cindral
