#pragma once
// Every file-system step of database maintenance goes through this small
// interface, so that a failing copy, rename or delete (and the rollback that
// follows it) can be provoked in tests, also when the tests run as root.
//
// Paths are full paths as text. Failures throw FileSystemError with the path
// and the operating system's reason. The default implementation is stateless
// and may be used from any thread at once. Every file it creates is 0600 and
// every folder 0700: they hold the ledger.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace cindral::db {

class FileSystemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DirectoryEntry {
  QString path;  // full path
  QString fileName;
  bool isFile = false;
  std::int64_t sizeBytes = 0;
  QDateTime modifiedAt;  // UTC
};

class FileOperations {
 public:
  virtual ~FileOperations() = default;

  // True when anything (file or folder) is at the path.
  virtual bool exists(const QString& path) = 0;
  virtual bool isDirectory(const QString& path) = 0;
  // Up to `maxBytes` from the start of the file.
  virtual QByteArray readPrefix(const QString& path, std::int64_t maxBytes) = 0;
  virtual QByteArray readAll(const QString& path) = 0;
  // One write of all bytes, flushed to disk; replaces an existing file.
  virtual void writeAll(const QString& path, const QByteArray& bytes) = 0;
  // An empty owner-only file, for SQLite to fill (it keeps the mode of a
  // file it finds); an existing file stays as it is.
  virtual void createEmptyFile(const QString& path) = 0;
  // Takes the group's and others' permissions off an existing file.
  virtual void restrictToOwner(const QString& path) = 0;
  // Copies through a hidden file beside the target (".<name>.copy-<n>") and
  // one rename, so that the target never holds part of the source, even
  // when the process dies half-way. Replaces an existing target.
  void copy(const QString& from, const QString& to);
  // A plain copy, flushed to disk; replaces an existing target, which ends
  // up owner-only whatever the source's mode.
  virtual void copyFile(const QString& from, const QString& to) = 0;
  // Atomically replaces an existing target.
  virtual void rename(const QString& from, const QString& to) = 0;
  // Removes one file; a missing file is an error.
  virtual void remove(const QString& path) = 0;
  virtual void createDirectories(const QString& path) = 0;
  // The entries directly in a folder (no recursion).
  virtual std::vector<DirectoryEntry> list(const QString& directory) = 0;
  virtual std::int64_t fileSize(const QString& path) = 0;
};

// The real file system.
FileOperations& defaultFileOperations();

// The folder part and the last segment of a path ("/" separated).
QString parentDirectory(const QString& path);
QString fileNameOf(const QString& path);

}  // namespace cindral::db
