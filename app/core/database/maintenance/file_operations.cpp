/*
 * Carries out the file steps of database maintenance with POSIX calls, std::filesystem and QFile.
 * Steps that fail throw FileSystemError through fail or failErrno, while exists and isDirectory
 * answer false and modifiedTime returns an invalid time. Copying has two layers: copy has copyFile
 * fill a hidden staged file, then renames it over the target. Both steps are virtual, so an
 * implementation that makes one of them fail also exercises the clean-up in copy.
 */
#include "core/database/maintenance/file_operations.h"

#include <QFile>

#include "core/config/private_files.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cindral::db {

namespace {

namespace fs = std::filesystem;

fs::path native(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

[[noreturn]] void fail(const char* what, const QString& path, const std::error_code& error) {
  throw FileSystemError(std::string(what) + " " + path.toStdString() + ": " + error.message());
}

// Takes the error number by value: a caller that must close a descriptor first saves errno, since
// close may overwrite it.
[[noreturn]] void failErrno(const char* what, const QString& path, int error) {
  fail(what, path, std::error_code(error, std::generic_category()));
}

// Closes a descriptor when the scope ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Two owners would close the same number twice, and the second close could hit an unrelated file
  // opened in between.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failing close is seen.
  int close() {
    const int rc = ::close(fd_);
    // Cleared even when close failed, because Linux has released the number by then and the
    // destructor must not close it again.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Opens (creating or truncating) a file for writing, owner-only from the
// first byte: the mode is set before anything is written.
int openPrivateForWriting(const QString& path, const char* what) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) failErrno(what, path, errno);
  // The 0600 given to open counts only for a file it creates; one that already exists keeps its
  // old mode, so the descriptor is handled as well.
  if (const std::error_code error = makeDescriptorPrivate(fd)) {
    ::close(fd);
    fail(what, path, error);
  }
  return fd;
}

QDateTime modifiedTime(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
  // Whole milliseconds, the rest cut off: 5 s and 250,900,000 ns give 5250.
  const qint64 ms = static_cast<qint64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

class RealFileOperations final : public FileOperations {
 public:
  bool exists(const QString& path) override {
    std::error_code error;
    // Looks at the link itself, so a dangling symbolic link counts as present, in line with
    // remove, which unlinks the link and not its target.
    return fs::exists(fs::symlink_status(native(path), error));
  }

  bool isDirectory(const QString& path) override {
    std::error_code error;
    return fs::is_directory(native(path), error);
  }

  QByteArray readPrefix(const QString& path, std::int64_t maxBytes) override {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failErrno("read", path, errno);
    QByteArray bytes(static_cast<qsizetype>(maxBytes), '\0');
    qsizetype got = 0;
    // One read may deliver less than asked, so it repeats until the buffer is full or the file
    // ends. A 10-byte file asked for 16 bytes gives 10, since the unused zero bytes are cut off
    // below.
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
      if (n < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        failErrno("read", path, error);
      }
      if (n == 0) break;
      got += n;
    }
    ::close(fd);
    bytes.truncate(got);
    return bytes;
  }

  QByteArray readAll(const QString& path) override {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      throw FileSystemError("read " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    QByteArray bytes = file.readAll();
    // QFile::readAll returns whatever it got even after an error, so only this check tells a
    // broken read from a short file.
    if (file.error() != QFileDevice::NoError) {
      throw FileSystemError("read " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    return bytes;
  }

  void writeAll(const QString& path, const QByteArray& bytes) override {
    const int fd = openPrivateForWriting(path, "write");
    qsizetype done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        failErrno("write", path, error);
      }
      // A write may take only part of the bytes; the next round goes on from here.
      done += n;
    }
    const int rc = ::fsync(fd);
    // Kept before close can change it; it is meaningful only when fsync failed.
    const int error = errno;
    ::close(fd);
    if (rc != 0) failErrno("write", path, error);
  }

  void createEmptyFile(const QString& path) override {
    if (const std::error_code error = createPrivateFile(path)) fail("create", path, error);
  }

  void restrictToOwner(const QString& path) override {
    if (const std::error_code error = tightenToOwnerOnly(path)) fail("chmod", path, error);
  }

  // Not std::filesystem::copy_file: it gives the target the source's mode.
  void copyFile(const QString& from, const QString& to) override {
    const QString what = from + QStringLiteral(" -> ") + to;
    Descriptor source(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) failErrno("copy", what, errno);
    // The size is taken from the open descriptor, so it belongs to the very file being copied even
    // if the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) failErrno("copy", what, errno);
    Descriptor target(openPrivateForWriting(to, "copy"));
    off_t remaining = info.st_size;
    bool kernelCopy = true;
    while (remaining > 0 && kernelCopy) {
      // With a null offset sendfile advances the source's own position, and one call moves at most
      // about 2 GiB, so larger files take several rounds.
      const ssize_t n = ::sendfile(target.get(), source.get(), nullptr, static_cast<size_t>(remaining));
      if (n < 0) {
        if (errno == EINTR) continue;
        // Not offered between these two files: copy through memory.
        if ((errno == EINVAL || errno == ENOSYS) && remaining == info.st_size) {
          kernelCopy = false;
          break;
        }
        failErrno("copy", what, errno);
      }
      if (n == 0) break;
      remaining -= n;
    }
    if (!kernelCopy) {
      std::vector<char> buffer(1 << 20);
      for (;;) {
        const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
        if (n < 0) {
          if (errno == EINTR) continue;
          failErrno("copy", what, errno);
        }
        if (n == 0) break;
        ssize_t done = 0;
        while (done < n) {
          const ssize_t w = ::write(target.get(), buffer.data() + done, static_cast<size_t>(n - done));
          if (w < 0) {
            if (errno == EINTR) continue;
            failErrno("copy", what, errno);
          }
          done += w;
        }
      }
    }
    // Flushed before copy renames the staged file into place; otherwise a power loss could leave
    // the new name on incomplete data.
    if (::fsync(target.get()) != 0) failErrno("copy", what, errno);
    if (target.close() != 0) failErrno("copy", what, errno);
  }

  void rename(const QString& from, const QString& to) override {
    std::error_code error;
    fs::rename(native(from), native(to), error);
    if (error) fail("rename", from + QStringLiteral(" -> ") + to, error);
  }

  void remove(const QString& path) override {
    // Unlike std::filesystem::remove, unlink reports a missing file as an error, and it refuses
    // folders.
    if (::unlink(QFile::encodeName(path).constData()) != 0) failErrno("delete", path, errno);
  }

  void createDirectories(const QString& path) override {
    if (const std::error_code error = createPrivateDirectories(path)) fail("create folder", path, error);
  }

  std::vector<DirectoryEntry> list(const QString& directory) override {
    std::vector<DirectoryEntry> entries;
    std::error_code error;
    fs::directory_iterator it(native(directory), error);
    if (error) fail("list", directory, error);
    for (const fs::directory_entry& entry : it) {
      DirectoryEntry out;
      out.fileName = QFile::decodeName(QByteArray::fromStdString(entry.path().filename().string()));
      out.path = directory + QLatin1Char('/') + out.fileName;
      std::error_code statError;
      out.isFile = entry.is_regular_file(statError);
      // Folders and other entries keep size 0 and an invalid time.
      if (out.isFile) {
        out.sizeBytes = static_cast<std::int64_t>(entry.file_size(statError));
        out.modifiedAt = modifiedTime(out.path);
      }
      entries.push_back(std::move(out));
    }
    return entries;
  }

  std::int64_t fileSize(const QString& path) override {
    std::error_code error;
    const auto size = fs::file_size(native(path), error);
    if (error) fail("stat", path, error);
    return static_cast<std::int64_t>(size);
  }
};

}  // namespace

void FileOperations::copy(const QString& from, const QString& to) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // Staged in the target's own folder, because a rename cannot cross file systems. "/a/x.sqlite"
  // at 42 gives "/a/.x.sqlite.copy-42"; Workspace::clearLeftovers finds cut-short copies by this
  // pattern, so the two must change together.
  const QString staged = parentDirectory(to) + QStringLiteral("/.") + fileNameOf(to) + QStringLiteral(".copy-") +
                         QString::number(micros);
  try {
    copyFile(from, staged);
    rename(staged, to);
  } catch (...) {
    try {
      if (exists(staged)) remove(staged);
    } catch (const FileSystemError&) {
      // The next maintenance run clears it.
    }
    // Rethrows the copy or rename failure, even when removing the staged file failed too.
    throw;
  }
}

FileOperations& defaultFileOperations() {
  // Lives until the program exits, so callers may keep the reference but must not delete it.
  static RealFileOperations operations;
  return operations;
}

// "/a/x" gives "/a", "/x" gives "/", and a bare "x" gives ".", so that appending "/" and a name
// still forms a usable path.
QString parentDirectory(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return QStringLiteral(".");
  if (slash == 0) return QStringLiteral("/");
  return path.left(slash);
}

// A path ending in "/" gives an empty name.
QString fileNameOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace cindral::db
