/*
 * Connects the root logger to a file sink and an in-memory history, and holds the process's
 * current pipeline in a mutex-guarded slot. initialize disposes the old pipeline, installs the new
 * one, applies its settings and only then subscribes. From there each record passes through
 * onRecord, which filters it and sends it to the file and the history. dispose undoes this and
 * empties the slot if it still holds this pipeline.
 */
#include "core/logging/log_pipeline.h"

#include <QStandardPaths>

#include <algorithm>
#include <mutex>

#include "core/logging/log_entry.h"
#include "core/logging/log_file_sink.h"
#include "core/logging/log_history.h"

namespace cindral {

namespace {

std::mutex& currentMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<LogPipeline>& currentSlot() {
  static std::shared_ptr<LogPipeline> pipeline;
  return pipeline;
}

qint64 maxBytesOf(const LogSettings& settings) {
  // Computed in 64 bits: 2048 MB is 2147483648 bytes, one more than a 32-bit int can hold.
  return static_cast<qint64>(settings.maxFileSizeMb) * LogFileSink::kBytesPerMb;
}

}  // namespace

std::shared_ptr<LogPipeline> LogPipeline::current() {
  std::lock_guard lock(currentMutex());
  // Returns a shared reference, so the pipeline outlives the lock even if another caller replaces
  // it.
  return currentSlot();
}

std::optional<QString> LogPipeline::defaultLogDirectory() {
  try {
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (support.isEmpty()) return std::nullopt;
    return support + QStringLiteral("/logs");
  } catch (...) {
    return std::nullopt;
  }
}

std::shared_ptr<LogHistory> LogPipeline::createHistory() {
  LogHistoryOptions options;
  options.maxEntries = LogSettings::kHistorySize;
  options.consoleEcho = true;
  options.consoleLineWidth = 120;
  options.titles = {
      {HistoryLevel::verbose, QStringLiteral("追踪")}, {HistoryLevel::debug, QStringLiteral("调试")},
      {HistoryLevel::info, QStringLiteral("信息")},    {HistoryLevel::warning, QStringLiteral("警告")},
      {HistoryLevel::error, QStringLiteral("错误")},   {HistoryLevel::critical, QStringLiteral("严重")},
      {HistoryLevel::exception, QStringLiteral("异常")},
  };
  return std::make_shared<LogHistory>(std::move(options));
}

std::shared_ptr<LogPipeline> LogPipeline::initialize(std::optional<QString> folder, const LogSettings& settings) {
  // current() has released the mutex by the time dispose runs; dispose locks it again, and
  // std::mutex is not recursive.
  if (auto previous = current()) previous->dispose();
  auto sink = std::make_unique<LogFileSink>(std::move(folder), maxBytesOf(settings),
                                            std::max(1, settings.retainedFileCount));
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<LogPipeline> pipeline(new LogPipeline(createHistory(), settings, std::move(sink)));
  {
    std::lock_guard lock(currentMutex());
    currentSlot() = pipeline;
  }
  pipeline->applySettings(settings);
  // A shared_ptr in the callback would keep the pipeline alive for as long as the subscription
  // that the pipeline itself holds.
  std::weak_ptr<LogPipeline> weak = pipeline;
  pipeline->subscription_ = RootLogger::subscribe([weak](const LogRecord& record) {
    if (auto self = weak.lock()) self->onRecord(record);
  });
  return pipeline;
}

LogPipeline::LogPipeline(std::shared_ptr<LogHistory> history, LogSettings settings, std::unique_ptr<LogFileSink> sink)
    : history_(std::move(history)), settings_(settings), sink_(std::move(sink)) {}

// The slot owns a reference while this is current, so the destructor need not clear it.
LogPipeline::~LogPipeline() {
  subscription_.cancel();
  if (sink_) sink_->dispose();
}

void LogPipeline::applySettings(const LogSettings& settings) {
  settings_ = settings;
  // Logging that is switched off raises the root threshold to OFF (2000).
  RootLogger::setLevel(settings.enabled ? logVerbosityLevel(settings.verbosity) : LogLevel::off);
  sink_->configure(maxBytesOf(settings), std::max(1, settings.retainedFileCount));
}

void LogPipeline::onRecord(const LogRecord& record) {
  if (disposed_) return;
  // The root level is shared by the process and can be changed elsewhere, so the pipeline also
  // checks its own settings.
  if (!settings_.enabled || record.level.value < logVerbosityLevel(settings_.verbosity).value) return;
  const LogEntry entry = LogEntry::fromRecord(record);
  if (settings_.writeToFile) sink_->write(entry);
  // Runs for each record, so a tag's title carries the level of its latest record.
  history_->registerKey(entry.tag, entry.levelLabel() + QStringLiteral(" · ") + entry.tag);
  history_->add(entry.toHistoryEntry(historyLevelConsoleColour(entry.historyLevel())));
}

void LogPipeline::flush() { sink_->flush(); }

void LogPipeline::dispose() {
  if (disposed_) return;
  // Set before the teardown, so a second call returns early and onRecord ignores late records.
  disposed_ = true;
  subscription_.cancel();
  sink_->dispose();
  std::lock_guard lock(currentMutex());
  // A pipeline that is no longer current leaves the slot and the root level alone. The last
  // reference may be dropped in this block with the mutex held, so the destructor must not lock
  // it.
  if (currentSlot().get() == this) {
    // Reset before the last reference can go away with it.
    auto self = std::move(currentSlot());
    RootLogger::setLevel(LogLevel::info);
  }
}

// Unlike writing, this lets LogFileError through. The history keeps its entries.
void LogPipeline::clearLogFiles() { sink_->clear(); }

bool LogPipeline::isFileOutputAvailable() const { return sink_->isAvailable(); }

}  // namespace cindral
