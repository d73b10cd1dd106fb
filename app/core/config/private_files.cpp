/*
 * Creates files and folders that only their owner can use and strips other users' access from
 * existing files. On Unix each step goes through a POSIX call, and the failure is returned as an
 * error code built from errno. Elsewhere files and folders are made with Qt and permissions are
 * left alone.
 */
#include "core/config/private_files.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cindral {

namespace {

// Call it right after the failing call, since any later one may overwrite errno.
[[maybe_unused]] std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::error_code createPrivateFile(const QString& path) {
#ifdef Q_OS_UNIX
  const QByteArray native = QFile::encodeName(path);
  // O_EXCL makes the existence check and the creation one step, so a file that appears meanwhile
  // is never opened or emptied.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return lastError();
  }
  // The error is kept in a value before close() runs, as close() may change errno.
  const std::error_code error = makeDescriptorPrivate(fd);
  ::close(fd);
  return error;
#else
  QFile file(path);
  if (file.exists()) return {};
  if (!file.open(QIODevice::WriteOnly)) return std::make_error_code(std::errc::io_error);
  return {};
#endif
}

std::error_code makeDescriptorPrivate(int fd) {
#ifdef Q_OS_UNIX
  // The umask may have taken the owner's bits as well; set them exactly.
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return lastError();
#endif
  return {};
}

std::error_code tightenToOwnerOnly(const QString& path) {
#ifdef Q_OS_UNIX
  const QByteArray native = QFile::encodeName(path);
  struct stat info {};
  // A link is not followed: what it points to is not ours to change.
  if (::lstat(native.constData(), &info) != 0) return errno == ENOENT ? std::error_code() : lastError();
  if (!S_ISREG(info.st_mode)) return {};
  // For example 0644 becomes 0600 and 0755 becomes 0700. The comparison below covers 07777, so
  // set-id and sticky bits are dropped too.
  const mode_t wanted = info.st_mode & S_IRWXU;
  if ((info.st_mode & 07777) == wanted) return {};
  if (::chmod(native.constData(), wanted) != 0) return lastError();
#endif
  return {};
}

std::error_code createPrivateDirectories(const QString& path) {
#ifdef Q_OS_UNIX
  if (path.isEmpty()) return std::make_error_code(std::errc::invalid_argument);
  const QByteArray native = QFile::encodeName(path);
  // Each prefix that ends before a separator, then the whole path.
  for (qsizetype end = 1; end <= native.size(); ++end) {
    if (end < native.size() && native.at(end) != '/') continue;
    // Skips the root and doubled separators: "/a//b" yields just "/a" and "/a//b".
    if (native.at(end - 1) == '/') continue;
    const QByteArray part = native.left(end);
    struct stat info {};
    // stat() follows links, so a link to a folder is accepted as a folder.
    if (::stat(part.constData(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
      continue;
    }
    if (errno != ENOENT) return lastError();
    if (::mkdir(part.constData(), S_IRWXU) != 0) {
      if (errno == EEXIST) continue;  // made meanwhile by someone else
      return lastError();
    }
    // The umask may have removed owner bits that creating the next level inside this folder needs.
    if (::chmod(part.constData(), S_IRWXU) != 0) return lastError();
  }
  return {};
#else
  return QDir().mkpath(path) ? std::error_code() : std::make_error_code(std::errc::io_error);
#endif
}

}  // namespace cindral
