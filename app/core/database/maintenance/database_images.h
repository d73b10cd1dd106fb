#pragma once
// Database images: the whole content of a database file as bytes. Checking
// one (inspection), installing one as the live database with a backup and
// rollback (restore), and making a plaintext image of the live database that
// opens anywhere without this device's key (portable export).
//
// Synchronous: the restore and the export run on the maintenance worker,
// the inspection on the UI thread.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

#include "core/database/maintenance/database_files.h"

namespace cindral::db {

struct SqliteBackupPreview {
  int schemaVersion = 0;  // 1 to 30
  std::int64_t sizeBytes = 0;

  friend bool operator==(const SqliteBackupPreview&, const SqliteBackupPreview&) = default;
};

// The tables every restorable image holds, in the order missing ones are named.
inline constexpr const char* kRequiredImageTables[] = {
    "app_kv",       "account_records", "asset_records",           "activity_records",
    "portfolio_records", "quote_records", "holdings_snapshot_records"};

// Root folder + "/tmp/" + name + "-" + purpose + "-" + microseconds + ".sqlite";
// the bytes are written at once and flushed.
QString writeTemp(const QByteArray& bytes, const QString& name, const QString& purpose,
                  const std::optional<QString>& rootDirectory = std::nullopt,
                  FileOperations& files = defaultFileOperations());

// An encrypted image must answer "PRAGMA cipher_version"; then the integrity
// and foreign-key checks.
void verifyDatabase(SqliteConnection& connection, bool encrypted);

// Schema version and size of an image; the temporary copy is always deleted.
SqliteBackupPreview inspectSqliteBackup(const QByteArray& bytes, const QString& name,
                                        const std::optional<QString>& storedKey,
                                        const std::optional<QString>& rootDirectory = std::nullopt,
                                        FileOperations& files = defaultFileOperations());

// Installs the image as the live database, in the live database's encryption
// (`keyInForce`, none for plaintext); returns the pre-restore backup's path.
// The temporary image is deleted whatever happens.
QString restoreSqliteDatabase(const QByteArray& bytes, const std::optional<QString>& keyInForce, const QString& name,
                              const std::optional<QString>& rootDirectory, const std::optional<QString>& storedKey,
                              FileOperations& files = defaultFileOperations());

// A compact plaintext image of the live database; the live file is only read.
QByteArray exportPortableDatabaseImage(const std::optional<QString>& keyInForce, const QString& name,
                                       const std::optional<QString>& rootDirectory = std::nullopt,
                                       FileOperations& files = defaultFileOperations());

}  // namespace cindral::db
