/*
 * Appends UTF-8 lines to a log file that is opened on the first write and rolled over when the
 * next line would pass the size limit. Helpers report I/O trouble by throwing LogFileError;
 * writeLine catches it and disables the sink, while clear lets it reach the caller. currentSize_
 * tracks the open file's length so that no write has to ask the file system. Without a folder,
 * writing and clearing do nothing.
 */
#include "core/logging/log_file_sink.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include "core/config/private_files.h"
#include "core/logging/log_entry.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace cindral {

namespace {

QString joined(const QString& folder, const QString& name) {
  if (folder.endsWith(QLatin1Char('/'))) return folder + name;
  return folder + QLatin1Char('/') + name;
}

// Inside writeLine the text is dropped by the catch, so only clear shows it to a caller.
[[noreturn]] void fail(const QString& what) { throw LogFileError(what.toStdString()); }

}  // namespace

LogFileSink::LogFileSink(std::optional<QString> folder, qint64 maxBytes, int retainedCount)
    : folder_(std::move(folder)), maxBytes_(maxBytes), retainedCount_(std::max(1, retainedCount)) {
  // Log lines name accounts and amounts: files an earlier run left open to
  // others are closed to them now, also when nothing is written this run.
  for (const QString& path : allFiles()) (void)tightenToOwnerOnly(path);
}

LogFileSink::~LogFileSink() { dispose(); }

void LogFileSink::configure(qint64 maxBytes, int retainedCount) {
  maxBytes_ = maxBytes;
  retainedCount_ = std::max(1, retainedCount);
}

QString LogFileSink::currentFile() const { return folder_ ? joined(*folder_, QStringLiteral("cindral.log")) : QString(); }

QString LogFileSink::rolledFile(int n) const {
  return folder_ ? joined(*folder_, QStringLiteral("cindral.%1.log").arg(n)) : QString();
}

QStringList LogFileSink::allFiles() const {
  QStringList files;
  if (!folder_) return files;
  files << currentFile();
  for (int n = 1; n <= retainedCount_; ++n) files << rolledFile(n);
  return files;
}

void LogFileSink::write(const LogEntry& entry) {
  if (!folder_ || disabled_) return;
  writeLine(entry.formatted());
}

void LogFileSink::writeLine(const QString& line) {
  if (!folder_ || disabled_) return;
  try {
    ensureOpen();
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    const qint64 length = bytes.size();
    // Checked before writing, so a line is never split over two files. With a limit of 100 and 90
    // bytes present, a 20-byte line goes to a new file, while a 10-byte line still fits.
    if (currentSize_ + length > maxBytes_) rotate();
    if (file_) {
      const qint64 written = file_->write(bytes);
      // A short write counts as a failure too, for instance on a full disk.
      if (written != length) fail(QStringLiteral("write %1: %2").arg(file_->fileName(), file_->errorString()));
    }
    currentSize_ += length;
  } catch (...) {
    disable();
  }
}

void LogFileSink::ensureOpen() {
  if (file_ || !folder_) return;
  if (const std::error_code error = createPrivateDirectories(*folder_)) {
    fail(QStringLiteral("cannot create %1: %2").arg(*folder_, QString::fromStdString(error.message())));
  }
  // Created owner-only before QFile would create it with the umask's mode.
  if (const std::error_code error = createPrivateFile(currentFile())) {
    fail(QStringLiteral("create %1: %2").arg(currentFile(), QString::fromStdString(error.message())));
  }
  auto file = std::make_unique<QFile>(currentFile());
  // Unbuffered: every write() reaches the operating system at once.
  if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
    fail(QStringLiteral("open %1: %2").arg(file->fileName(), file->errorString()));
  }
  // The file is opened for append, so what an earlier run wrote counts towards the limit.
  currentSize_ = file->size();
  file_ = std::move(file);
}

void LogFileSink::rotate() {
  // Closed first, since some platforms refuse to rename or delete an open file.
  closeFile();
  if (!folder_) return;
  const int r = retainedCount_;
  if (QFileInfo::exists(rolledFile(r)) && !QFile::remove(rolledFile(r))) {
    fail(QStringLiteral("cannot delete %1").arg(rolledFile(r)));
  }
  // Runs from the oldest down because QFile::rename does not overwrite. With three retained files,
  // 3 is deleted, 2 becomes 3, 1 becomes 2, and the current file then becomes 1.
  for (int n = r - 1; n >= 1; --n) {
    if (QFileInfo::exists(rolledFile(n)) && !QFile::rename(rolledFile(n), rolledFile(n + 1))) {
      fail(QStringLiteral("cannot rename %1").arg(rolledFile(n)));
    }
  }
  if (QFileInfo::exists(currentFile()) && !QFile::rename(currentFile(), rolledFile(1))) {
    fail(QStringLiteral("cannot rename %1").arg(currentFile()));
  }
  currentSize_ = 0;
  // writeLine goes on to write through file_, so a new file must be open on return.
  ensureOpen();
}

void LogFileSink::closeFile() {
  // Moved out first, so file_ is null on every path. If the flush fails, the QFile destructor
  // still closes the file.
  std::unique_ptr<QFile> file = std::move(file_);
  if (!file) return;
  if (file->flush()) file->close();
}

void LogFileSink::disable() {
  disabled_ = true;
  closeFile();
}

void LogFileSink::flush() {
  if (!file_) return;
  bool ok = file_->flush();
#ifdef Q_OS_UNIX
  // EINVAL and EROFS mean that the target does not support syncing, so they do not disable the
  // sink.
  if (ok) ok = ::fsync(file_->handle()) == 0 || errno == EINVAL || errno == EROFS;
#endif
  if (!ok) disable();
}

void LogFileSink::clear() {
  // The next write reopens the file through ensureOpen. A sink that was disabled stays disabled
  // after clearing.
  closeFile();
  if (!folder_) return;
  for (const QString& path : allFiles()) {
    if (QFileInfo::exists(path) && !QFile::remove(path)) fail(QStringLiteral("cannot delete %1").arg(path));
  }
  currentSize_ = 0;
}

// Can be called repeatedly: once file_ is null, both steps return at once.
void LogFileSink::dispose() {
  flush();
  closeFile();
}

}  // namespace cindral
