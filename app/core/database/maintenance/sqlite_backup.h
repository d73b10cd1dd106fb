#pragma once
// Copies of the open database taken on its own connection, so an encrypted
// database gives a copy under the same key.
//
//   createSqliteBackup: a compacted copy ("VACUUM INTO") in memory, for the
//     database-copy export and for the sync snapshot restore and the
//     account switch, which take one just before they replace local data. The file lives only for the call:
//     created exclusively (0600) under a unique name in the application's
//     own folder ("<documents>/tmp", 0700) and deleted in every case.
//   takePreRestoreCopy: a ".pre-restore-" copy of the live file's bytes
//     beside it, listed among the local backups, before a JSON restore
//     replaces the data.

#include <QByteArray>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace cindral::db {

class AppDatabase;
class DatabaseSession;

struct SqliteCopy {
  QString fileName;  // "cindral-" + local yyyyMMdd-HHmmss + ".sqlite"
  QByteArray bytes;
  QString mimeType;  // "application/x-sqlite3"
};

QCoro::Task<SqliteCopy> createSqliteBackup(std::shared_ptr<AppDatabase> database);

// Returns the copy's path.
QCoro::Task<QString> takePreRestoreCopy(std::shared_ptr<AppDatabase> database);

// Creates `path` empty, exclusively, owner-only; fails when anything is there.
void createExclusiveFile(const QString& path);

}  // namespace cindral::db
