/*
 * Locates the database file, tells from its first bytes whether it is encrypted, opens it with a
 * key, and handles the backups beside it. Paths come from databasePath, so the live file and its
 * backups share a folder and a name prefix; listLocalBackups searches by that prefix, and
 * deleteLocalBackup accepts only what that search returns. An SQLite error while opening reaches
 * callers of openOrThrow as a DatabaseMaintenanceException.
 */
#include "core/database/maintenance/database_files.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace cindral::db {

namespace {

// The first 8 bytes of the header that starts a plain SQLite file; the array's closing zero is not
// compared.
constexpr char kSqliteHeaderStart[] = "SQLite f";

}  // namespace

QString toString(DatabaseFileState state) {
  switch (state) {
    case DatabaseFileState::missing:
      return QStringLiteral("DatabaseFileState.missing");
    case DatabaseFileState::plaintext:
      return QStringLiteral("DatabaseFileState.plaintext");
    case DatabaseFileState::encrypted:
      return QStringLiteral("DatabaseFileState.encrypted");
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new state is not handled.
  return {};
}

QString databaseDirectory() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

QString rootDirectoryOr(const std::optional<QString>& rootDirectory) {
  return rootDirectory ? *rootDirectory : databaseDirectory();
}

QString databasePath(const QString& name, const std::optional<QString>& rootDirectory) {
  return rootDirectoryOr(rootDirectory) + QLatin1Char('/') + name + QStringLiteral(".sqlite");
}

QString backupStamp(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(instant.time_since_epoch()).count();
  std::int64_t ms = micros / 1000;
  std::int64_t subMicros = micros % 1000;
  // Division rounds toward zero, so instants before 1970 need a borrow: -1 microsecond gives ms 0
  // and rest -1, corrected to ms -1 and rest 999.
  if (subMicros < 0) {
    subMicros += 1000;
    ms -= 1;
  }
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
  QString stamp = utc.toString(QStringLiteral("yyyyMMddHHmmsszzz"));
  // Padded to three digits, so 5 is written as 005. 1,234,567 microseconds after the epoch give
  // 19700101000001234 and then 567; a whole millisecond keeps the 17-digit form.
  if (subMicros != 0) stamp += QStringLiteral("%1").arg(subMicros, 3, 10, QLatin1Char('0'));
  return stamp;
}

QString backupStampNow() { return backupStamp(std::chrono::system_clock::now()); }

QString microsecondCount(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  return QString::number(duration_cast<microseconds>(instant.time_since_epoch()).count());
}

QString microsecondCountNow() { return microsecondCount(std::chrono::system_clock::now()); }

DatabaseFileState fileStateOfPath(const QString& path, FileOperations& files) {
  if (!files.exists(path)) return DatabaseFileState::missing;
  const QByteArray head = files.readPrefix(path, 16);
  // An empty file holds no database yet, so it counts as missing.
  if (head.isEmpty()) return DatabaseFileState::missing;
  // Encrypted here means any content without the plain header, including a file shorter than 8
  // bytes.
  return looksLikeSqlite(head) ? DatabaseFileState::plaintext : DatabaseFileState::encrypted;
}

DatabaseFileState databaseFileState(const QString& name, const std::optional<QString>& rootDirectory,
                                    FileOperations& files) {
  return fileStateOfPath(databasePath(name, rootDirectory), files);
}

bool looksLikeSqlite(const QByteArray& bytes) {
  return bytes.size() >= 8 && std::equal(bytes.constBegin(), bytes.constBegin() + 8, kSqliteHeaderStart);
}

std::string keyClause(const std::optional<QString>& key) {
  if (!key || key->isEmpty()) return "''";
  const std::string text = key->toStdString();
  // The key is spliced into SQL text, so it must pass as raw hex first. This exception is no
  // SqliteError and goes through openOrThrow unchanged.
  if (!isRawHexKey(text)) throw DatabaseMaintenanceException(maintenance_text::kCannotOpen);
  return "\"x'" + text + "'\"";
}

SqliteConnection openDatabaseFile(const QString& path, const std::optional<QString>& key) {
  SqliteConnection connection = SqliteConnection::open(path.toStdString());
  if (key) {
    try {
      // The key must be set before anything reads a page of the file.
      connection.exec("PRAGMA key = " + keyClause(key));
      connection.exec("PRAGMA temp_store = MEMORY");
      connection.queryValue("SELECT count(*) FROM sqlite_master");
    } catch (...) {
      connection.close();
      throw;
    }
  }
  return connection;
}

SqliteConnection openOrThrow(const QString& path, const std::optional<QString>& key) {
  try {
    return openDatabaseFile(path, key);
  } catch (const SqliteError&) {
    throw DatabaseMaintenanceException(maintenance_text::kCannotOpen);
  }
}

void deleteQuietly(const QString& path, FileOperations& files) {
  const QString targets[] = {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"),
                             path + QStringLiteral("-journal")};
  for (const QString& target : targets) {
    try {
      if (files.exists(target)) files.remove(target);
    } catch (const FileSystemError&) {
      // In use or protected: it stays, the next one is tried.
    }
  }
}

void copyDatabaseFile(const QString& from, const QString& to, FileOperations& files) {
  // Side files go first and the main file last. If a side file fails to copy, no new main file
  // appears at the target, and listLocalBackups does not show the leftovers.
  for (const char* suffix : kSideFileSuffixes) {
    const QString side = from + QLatin1String(suffix);
    if (files.exists(side)) files.copy(side, to + QLatin1String(suffix));
  }
  if (files.exists(from)) files.copy(from, to);
}

std::optional<QString> backupBeforeMigration(const QString& name, const std::optional<QString>& key,
                                             const std::optional<QString>& rootDirectory, FileOperations& files) {
  const QString live = databasePath(name, rootDirectory);
  if (!files.exists(live)) return std::nullopt;
  int version = 0;
  {
    // The inner block ends the connection's life before the file is copied.
    SqliteConnection connection = openOrThrow(live, key);
    try {
      version = connection.userVersion();
    } catch (const SqliteError&) {
      throw DatabaseMaintenanceException(maintenance_text::kCannotOpen);
    }
  }
  // A version below 1 marks a file without a recorded schema, and one at or above the current
  // version has no migration ahead; neither gets a backup.
  if (version < 1 || version >= kCurrentSchemaVersion) return std::nullopt;
  // For a database named app this gives app.sqlite.pre-migration- and the stamp, the form
  // listLocalBackups recognises.
  const QString backup = live + QStringLiteral(".pre-migration-") + backupStampNow();
  copyDatabaseFile(live, backup, files);
  return backup;
}

std::vector<DatabaseBackupInfo> listLocalBackups(const QString& name, const std::optional<QString>& rootDirectory,
                                                 FileOperations& files) {
  std::vector<DatabaseBackupInfo> backups;
  const QString folder = parentDirectory(databasePath(name, rootDirectory));
  if (!files.isDirectory(folder)) return backups;
  // The trailing dot leaves out the live file and its own side files, such as app.sqlite-wal.
  const QString prefix = name + QStringLiteral(".sqlite.");
  for (const DirectoryEntry& entry : files.list(folder)) {
    if (!entry.isFile || !entry.fileName.startsWith(prefix)) continue;
    const QString rest = entry.fileName.mid(prefix.size());
    bool sideFile = false;
    for (const char* suffix : kSideFileSuffixes) sideFile = sideFile || rest.contains(QLatin1String(suffix));
    if (sideFile) continue;
    // The export of a backup being re-keyed in place is no backup of its own.
    static const QRegularExpression staged(QStringLiteral("\\.rekey-\\d+$"));
    if (staged.match(rest).hasMatch()) continue;
    QString kind;
    if (rest.startsWith(QStringLiteral("pre-restore-"))) {
      kind = QStringLiteral("pre-restore");
    } else if (rest.startsWith(QStringLiteral("pre-migration-"))) {
      kind = QStringLiteral("pre-migration");
    } else {
      continue;
    }
    backups.push_back(DatabaseBackupInfo{entry.path, entry.fileName, entry.sizeBytes, entry.modifiedAt, kind});
  }
  // Newest first; backups with equal times keep the order of the directory listing.
  std::stable_sort(backups.begin(), backups.end(),
                   [](const DatabaseBackupInfo& a, const DatabaseBackupInfo& b) { return a.modifiedAt > b.modifiedAt; });
  return backups;
}

void deleteLocalBackup(const QString& name, const QString& backupPath, const std::optional<QString>& rootDirectory,
                       FileOperations& files) {
  if (!files.exists(backupPath)) return;
  // Both sides are normalised, so that folder/./file matches folder/file. A path that exists but
  // is not a listed backup, such as the live database, is refused.
  const QString wanted = QDir::cleanPath(backupPath);
  const auto backups = listLocalBackups(name, rootDirectory, files);
  const bool listed = std::any_of(backups.begin(), backups.end(), [&](const DatabaseBackupInfo& backup) {
    return QDir::cleanPath(backup.path) == wanted;
  });
  if (!listed) throw DatabaseMaintenanceException(maintenance_text::kRefuseDelete);
  deleteQuietly(backupPath, files);
}

}  // namespace cindral::db
