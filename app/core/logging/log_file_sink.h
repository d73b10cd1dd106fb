#pragma once
// Appends log lines to "cindral.log" in the log folder and rolls it over by
// size into "cindral.1.log" (newest) ... "cindral.<retained>.log" (oldest).
// The first I/O error switches the sink off for the rest of its life, so that
// logging never breaks the application.
//
// Each line goes to the operating system with one unbuffered write, so a
// crash loses no line that was written; flush() also asks for it on disk.

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace cindral {

struct LogEntry;

class LogFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LogFileSink {
 public:
  static constexpr qint64 kBytesPerMb = 1'048'576;

  LogFileSink(std::optional<QString> folder, qint64 maxBytes, int retainedCount);
  ~LogFileSink();
  LogFileSink(const LogFileSink&) = delete;
  LogFileSink& operator=(const LogFileSink&) = delete;

  // A count below 1 becomes 1; the open file stays open.
  void configure(qint64 maxBytes, int retainedCount);

  void write(const LogEntry& entry);
  void writeLine(const QString& line);
  void flush();
  // Deletes the current and the rolled files up to the retained count.
  // Throws LogFileError when a file cannot be deleted.
  void clear();
  void dispose();

  const std::optional<QString>& folder() const { return folder_; }
  qint64 maxBytes() const { return maxBytes_; }
  int retainedCount() const { return retainedCount_; }
  qint64 currentSize() const { return currentSize_; }
  bool isDisabled() const { return disabled_; }
  bool isOpen() const { return file_ != nullptr; }
  // A folder is known and no error has switched the sink off.
  bool isAvailable() const { return folder_.has_value() && !disabled_; }

  QString currentFile() const;
  QString rolledFile(int n) const;
  QStringList allFiles() const;

 private:
  void ensureOpen();
  void rotate();
  void closeFile();
  void disable();

  std::optional<QString> folder_;
  qint64 maxBytes_;
  int retainedCount_;
  std::unique_ptr<QFile> file_;
  qint64 currentSize_ = 0;
  bool disabled_ = false;
};

}  // namespace cindral
