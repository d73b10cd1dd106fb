/*
 * Works on whole database images by giving SQLite a file to open: incoming bytes go through
 * writeTemp, and an export goes through VACUUM INTO. A QuietDelete bound to that file removes it
 * on return and on exception alike. Inspection and restore tell plaintext from encrypted by the
 * header bytes, open the copy with a fitting key, run verifyDatabase and check the schema version.
 * Restore also re-keys and verifies the copy before it backs up the live file and installs, so a
 * bad image is refused before the install.
 */
#include "core/database/maintenance/database_images.h"

#include <QStringList>

#include <set>
#include <string>

#include "core/database/maintenance/encryption_conversion.h"
#include "core/database/schema_model.h"

namespace cindral::db {

namespace {

int readVersion(SqliteConnection& connection) {
  try {
    return connection.userVersion();
  } catch (const SqliteError&) {
    throw DatabaseMaintenanceException(maintenance_text::kCannotOpen);
  }
}

// Two absent keys match, but an absent key and an empty one do not. The comparison is textual: the
// same hexadecimal digits in another letter case count as different and lead to a re-key.
bool sameKey(const std::optional<QString>& a, const std::optional<QString>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// Deletes a file (with its side files) when the scope ends.
class QuietDelete {
 public:
  // Holds `files` by reference, so the file operations must outlive this object. Declare it before
  // a connection to the same file: locals die in reverse order, so the connection goes first.
  QuietDelete(QString path, FileOperations& files) : path_(std::move(path)), files_(files) {}
  ~QuietDelete() { deleteQuietly(path_, files_); }
  QuietDelete(const QuietDelete&) = delete;
  QuietDelete& operator=(const QuietDelete&) = delete;

 private:
  QString path_;
  FileOperations& files_;
};

}  // namespace

QString writeTemp(const QByteArray& bytes, const QString& name, const QString& purpose,
                  const std::optional<QString>& rootDirectory, FileOperations& files) {
  const QString folder = rootDirectoryOr(rootDirectory) + QStringLiteral("/tmp");
  if (!files.isDirectory(folder)) files.createDirectories(folder);
  const QString path = folder + QLatin1Char('/') + name + QLatin1Char('-') + purpose + QLatin1Char('-') +
                       microsecondCountNow() + QStringLiteral(".sqlite");
  files.writeAll(path, bytes);
  return path;
}

void verifyDatabase(SqliteConnection& connection, bool encrypted) {
  if (encrypted) {
    bool anyRow = false;
    try {
      connection.query("PRAGMA cipher_version", {}, [&](const SqliteStatement&) { anyRow = true; });
    } catch (const SqliteError&) {
      anyRow = false;
    }
    if (!anyRow) throw DatabaseMaintenanceException(maintenance_text::kNotEncryptedDatabase);
  }
  checkIntegrity(connection);
}

SqliteBackupPreview inspectSqliteBackup(const QByteArray& bytes, const QString& name,
                                        const std::optional<QString>& storedKey,
                                        const std::optional<QString>& rootDirectory, FileOperations& files) {
  const QString temp = writeTemp(bytes, name, QStringLiteral("inspect"), rootDirectory, files);
  QuietDelete cleanup(temp, files);

  // Anything without the plaintext header counts as encrypted, also an empty array or one under 8
  // bytes. Such input fails below for want of a key or when it is opened.
  const bool encrypted = !looksLikeSqlite(bytes);
  if (encrypted && !storedKey) throw DatabaseMaintenanceException(maintenance_text::kInspectNeedsKey);

  SqliteConnection connection = openOrThrow(temp, encrypted ? storedKey : std::nullopt);
  verifyDatabase(connection, encrypted);
  const int version = readVersion(connection);
  // Versions 1 and 30 pass; 0, which SQLite reports for a file that never set one, and 31 are
  // refused.
  if (version < 1 || version > kCurrentSchemaVersion) {
    throw DatabaseMaintenanceException(QStringLiteral("备份 schema 版本 %1 不受支持（当前 %2）。")
                                           .arg(version)
                                           .arg(kCurrentSchemaVersion));
  }
  std::set<std::string> tables;
  try {
    connection.query("SELECT name FROM sqlite_master WHERE type = 'table'", {}, [&](const SqliteStatement& row) {
      const SqlValue value = row.value(0);
      if (const auto* text = std::get_if<std::string>(&value)) tables.insert(*text);
    });
  } catch (const SqliteError&) {
    throw DatabaseMaintenanceException(maintenance_text::kCannotOpen);
  }
  // Gathers every missing table before throwing, so one message names them all, for example
  // "app_kv, quote_records".
  QStringList missing;
  for (const char* table : kRequiredImageTables) {
    if (!tables.contains(table)) missing << QString::fromLatin1(table);
  }
  if (!missing.isEmpty()) {
    throw DatabaseMaintenanceException(QString::fromUtf8(maintenance_text::kMissingTables) +
                                       missing.join(QStringLiteral(", ")));
  }
  connection.close();
  return SqliteBackupPreview{version, bytes.size()};
}

QString restoreSqliteDatabase(const QByteArray& bytes, const std::optional<QString>& keyInForce, const QString& name,
                              const std::optional<QString>& rootDirectory, const std::optional<QString>& storedKey,
                              FileOperations& files) {
  const QString live = databasePath(name, rootDirectory);
  Workspace workspace(live, files);
  workspace.prepare();

  const QString temp = writeTemp(bytes, name, QStringLiteral("restore"), rootDirectory, files);
  // Also after a failure before the install: the image may be a plaintext
  // copy of a ledger.
  QuietDelete cleanup(temp, files);

  const bool encrypted = !looksLikeSqlite(bytes);
  std::optional<QString> openingKey;
  if (encrypted) {
    // The stored key comes first because the live database may be plaintext while the device still
    // holds a key. The image then opens with the stored key and is re-keyed to none below.
    openingKey = storedKey ? storedKey : keyInForce;
    if (!openingKey) throw DatabaseMaintenanceException(maintenance_text::kRestoreNeedsKey);
  }

  {
    // The inner block ends this connection before the file is re-keyed or installed.
    SqliteConnection connection = openOrThrow(temp, openingKey);
    verifyDatabase(connection, encrypted);
    const int version = readVersion(connection);
    if (version < 1 || version > kCurrentSchemaVersion) {
      throw DatabaseMaintenanceException(QStringLiteral("备份 schema 版本 %1 不受支持。").arg(version));
    }
  }

  // The restore never changes whether, or with which key, the live
  // database is encrypted.
  if (!sameKey(openingKey, keyInForce)) rekeyFile(temp, openingKey, keyInForce, std::nullopt, files);
  // Opens the copy with the live database's key, not the one it came with, since the application
  // will reopen it with that key.
  verifyFile(temp, keyInForce);

  // Taken only after the image has passed every check. The installed file is verified once more,
  // and a failure there rolls back to this backup and rethrows the original error.
  const QString backup = workspace.backupLive();
  try {
    workspace.install(temp);
    verifyFile(live, keyInForce);
  } catch (...) {
    workspace.rollback(backup);
    throw;
  }
  return backup;
}

QByteArray exportPortableDatabaseImage(const std::optional<QString>& keyInForce, const QString& name,
                                       const std::optional<QString>& rootDirectory, FileOperations& files) {
  const QString live = databasePath(name, rootDirectory);
  const QString copy = live + QStringLiteral(".portable-") + microsecondCountNow();
  // VACUUM INTO refuses a target that has content, so a leftover of the same name goes first.
  deleteQuietly(copy, files);
  QuietDelete cleanup(copy, files);
  // VACUUM INTO keeps the mode of an empty file it finds.
  files.createEmptyFile(copy);
  {
    SqliteConnection connection = openOrThrow(live, keyInForce);
    connection.exec("VACUUM INTO " + quoteLiteral(copy.toStdString()));
  }
  if (keyInForce) rekeyFile(copy, keyInForce, std::nullopt, std::nullopt, files);
  // Opening without a key proves that the image is plaintext; one still encrypted fails here
  // instead of being handed out.
  verifyFile(copy, std::nullopt);
  return files.readAll(copy);
}

}  // namespace cindral::db
