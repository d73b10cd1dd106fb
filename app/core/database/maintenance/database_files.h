#pragma once
// The database as a file: where it lies, whether it is missing, plaintext or
// encrypted, direct connections to it with or without the key, quiet
// deletion with its side files, the copy taken before a schema upgrade, and
// the local backups beside it.
//
// Plain synchronous functions without state: they run on the calling thread
// (the UI thread for the probe and the backup list, the maintenance worker
// for the rest) and never touch the application's open database.

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/database/maintenance/file_operations.h"
#include "core/database/sqlite_connection.h"

namespace cindral::db {

// The messages of maintenance errors; the user reads them.
namespace maintenance_text {
inline constexpr const char* kCannotOpen =
    "无法打开数据库文件：文件不是有效的 SQLite 数据库，或数据库密钥不匹配。";
inline constexpr const char* kRefuseDelete = "拒绝删除非数据库备份文件。";
inline constexpr const char* kIntegrityFailed = "数据库完整性校验失败。";
inline constexpr const char* kForeignKeysFailed = "数据库外键校验失败。";
inline constexpr const char* kConversionFailed = "数据库加密转换失败，未修改当前数据库。";
inline constexpr const char* kInspectNeedsKey =
    "该备份已加密，当前设备没有数据库密钥，无法读取。请使用密码加密备份恢复。";
inline constexpr const char* kRestoreNeedsKey = "该备份已加密，当前设备没有数据库密钥，无法恢复。";
inline constexpr const char* kNotEncryptedDatabase = "备份不是有效的加密数据库。";
inline constexpr const char* kMissingTables = "备份缺少必要的数据表：";
inline constexpr const char* kKeyMissing = "数据库已加密，但本机缺少密钥。";
}  // namespace maintenance_text

// The error of every maintenance step; `message()` is a sentence for the user.
class DatabaseMaintenanceException : public std::runtime_error {
 public:
  explicit DatabaseMaintenanceException(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  explicit DatabaseMaintenanceException(const char* message)
      : DatabaseMaintenanceException(QString::fromUtf8(message)) {}
  const QString& message() const noexcept { return message_; }

 private:
  QString message_;
};

enum class DatabaseFileState { missing, plaintext, encrypted };

// "DatabaseFileState.missing", ...
QString toString(DatabaseFileState state);

struct DatabaseBackupInfo {
  QString path;
  QString fileName;
  std::int64_t sizeBytes = 0;  // the backup file alone, side files not counted
  QDateTime modifiedAt;
  QString kind;  // "pre-restore" or "pre-migration"

  friend bool operator==(const DatabaseBackupInfo&, const DatabaseBackupInfo&) = default;
};

inline constexpr int kCurrentSchemaVersion = 30;
inline constexpr const char* kSideFileSuffixes[] = {"-wal", "-shm", "-journal"};

// The standard documents folder.
QString databaseDirectory();
// The given folder, else the documents folder.
QString rootDirectoryOr(const std::optional<QString>& rootDirectory);
// Root folder, "/", name, ".sqlite".
QString databasePath(const QString& name, const std::optional<QString>& rootDirectory = std::nullopt);

// The UTC instant as the digits of its ISO 8601 form with milliseconds, and
// microseconds only when they are not zero: 17 or 20 digits.
QString backupStamp(std::chrono::system_clock::time_point instant);
QString backupStampNow();
// Microseconds since 1970 in decimal, for temporary file names.
QString microsecondCount(std::chrono::system_clock::time_point instant);
QString microsecondCountNow();

// A file of exactly 0 bytes counts as missing: SQLite leaves one behind when
// the creation of a database is interrupted.
DatabaseFileState databaseFileState(const QString& name, const std::optional<QString>& rootDirectory = std::nullopt,
                                    FileOperations& files = defaultFileOperations());
DatabaseFileState fileStateOfPath(const QString& path, FileOperations& files = defaultFileOperations());

// At least 8 bytes, the first 8 being "SQLite f".
bool looksLikeSqlite(const QByteArray& bytes);

// '' for no key or an empty one; "x'<key>'" for exactly 64 hexadecimal
// digits. Anything else is no usable key and throws the open error, so that
// a stored value never reaches a statement unchecked.
std::string keyClause(const std::optional<QString>& key);

// A direct connection on the calling thread. With a key (even an empty
// one): PRAGMA key, PRAGMA temp_store = MEMORY and a first read of the
// schema, which fails at once for a wrong key or a file that is no database.
SqliteConnection openDatabaseFile(const QString& path, const std::optional<QString>& key);
// The same, with SQLite's errors turned into the open error.
SqliteConnection openOrThrow(const QString& path, const std::optional<QString>& key);

// Deletes the file, then its "-wal", "-shm" and "-journal" files, ignoring
// file-system errors.
void deleteQuietly(const QString& path, FileOperations& files = defaultFileOperations());

// Copies a database file and those of its side files that exist: the side
// files first and the file itself last, so that a copy cut short leaves no
// file under the target's name, only side files without it.
void copyDatabaseFile(const QString& from, const QString& to, FileOperations& files = defaultFileOperations());

// Copies the live file (and its side files) aside when its schema is about
// to be upgraded (version 1 to 29); returns the backup's path.
std::optional<QString> backupBeforeMigration(const QString& name, const std::optional<QString>& key,
                                             const std::optional<QString>& rootDirectory = std::nullopt,
                                             FileOperations& files = defaultFileOperations());

// The ".pre-restore-" and ".pre-migration-" backups of this database beside
// the live file, newest first; their side files and a backup's export while
// it is re-keyed in place are not listed.
std::vector<DatabaseBackupInfo> listLocalBackups(const QString& name,
                                                 const std::optional<QString>& rootDirectory = std::nullopt,
                                                 FileOperations& files = defaultFileOperations());

// Deletes one backup with its side files, but only a path that
// listLocalBackups gives for this database; a missing path is no error.
void deleteLocalBackup(const QString& name, const QString& backupPath,
                       const std::optional<QString>& rootDirectory = std::nullopt,
                       FileOperations& files = defaultFileOperations());

}  // namespace cindral::db
