#include "core/database/maintenance/sqlite_backup.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/database/app_database.h"
#include "core/database/maintenance/database_files.h"
#include "core/database/maintenance/file_operations.h"
#include "core/database/schema_model.h"

namespace cindral::db {

namespace {

void vacuumInto(DatabaseSession& s, const QString& path) {
  s.connection().exec("VACUUM INTO " + quoteLiteral(path.toStdString()));
}

// Deletes the file when the scope ends, whatever happened.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(QString path) : path_(std::move(path)) {}
  ~RemoveOnExit() { ::unlink(path_.toLocal8Bit().constData()); }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  QString path_;
};

QString uniqueName(const QString& folder, const QString& prefix) {
  return folder + QLatin1Char('/') + prefix + microsecondCountNow() + QLatin1Char('-') +
         QString::number(QRandomGenerator::system()->generate64(), 16) + QStringLiteral(".sqlite");
}

}  // namespace

void createExclusiveFile(const QString& path) {
  const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw FileSystemError("cannot create " + path.toStdString() + ": " + std::strerror(errno));
  }
  ::close(fd);
}

QCoro::Task<SqliteCopy> createSqliteBackup(std::shared_ptr<AppDatabase> database) {
  const QString fileName =
      QStringLiteral("cindral-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
      QStringLiteral(".sqlite");
  const QString folder = parentDirectory(database->filePath()) + QStringLiteral("/tmp");
  FileOperations& files = defaultFileOperations();
  if (!files.isDirectory(folder)) files.createDirectories(folder);
  QString path;
  for (int attempt = 0;; ++attempt) {
    path = uniqueName(folder, QStringLiteral("copy-"));
    try {
      createExclusiveFile(path);
      break;
    } catch (const FileSystemError&) {
      if (attempt >= 3) throw;
    }
  }
  RemoveOnExit cleanup(path);
  auto copy = [path](DatabaseSession& s) { vacuumInto(s, path); };
  co_await database->run(std::move(copy));
  QByteArray bytes = files.readAll(path);
  co_return SqliteCopy{fileName, std::move(bytes), QStringLiteral("application/x-sqlite3")};
}

QCoro::Task<QString> takePreRestoreCopy(std::shared_ptr<AppDatabase> database) {
  const QString live = database->filePath();
  const QString path = live + QStringLiteral(".pre-restore-") + backupStampNow();
  createExclusiveFile(path);
  // The live file's bytes, as the maintenance code's other pre-restore
  // copies are: several times faster than rebuilding every table and index
  // into a new file, and under the same key as the file itself. The read
  // transaction keeps every writer out while they are copied, and no
  // journal is live then (a hot one is rolled back before the first read).
  // Commits still in the write-ahead log are copied into the file first:
  // the file's bytes alone are the copy. The one connection runs nothing
  // between the two steps.
  auto copy = [live, path](DatabaseSession& s) {
    if (!s.checkpoint()) throw FileSystemError("the database log could not be copied into " + live.toStdString());
    s.transaction([&](DatabaseSession& t) {
      (void)t.connection().queryValue("SELECT count(*) FROM sqlite_master");
      defaultFileOperations().copy(live, path);
    });
  };
  try {
    co_await database->run(std::move(copy));
  } catch (...) {
    deleteQuietly(path);
    throw;
  }
  co_return path;
}

}  // namespace cindral::db
