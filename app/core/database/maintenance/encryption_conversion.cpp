#include "core/database/maintenance/encryption_conversion.h"

#include <QRegularExpression>
#include <QStringList>

#include <exception>

#include "core/database/schema_model.h"

namespace cindral::db {

namespace {

void removeQuietly(const QString& path, FileOperations& files) {
  try {
    files.remove(path);
  } catch (const FileSystemError&) {
    // Left for the next run.
  }
}

std::vector<DirectoryEntry> filesOf(const QString& folder, FileOperations& files) {
  std::vector<DirectoryEntry> entries;
  if (!files.isDirectory(folder)) return entries;
  try {
    entries = files.list(folder);
  } catch (const FileSystemError&) {
    return {};
  }
  std::erase_if(entries, [](const DirectoryEntry& entry) { return !entry.isFile; });
  return entries;
}

QRegularExpression anchored(const QString& pattern) {
  return QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'));
}

const QString kSideFile = QStringLiteral("(?:-wal|-shm|-journal)");
const QString kBackupSuffix = QStringLiteral("\\.pre-(?:restore|migration)-\\d+");

}  // namespace

void checkIntegrity(SqliteConnection& connection) {
  std::optional<SqlValue> result;
  try {
    result = connection.queryValue("PRAGMA integrity_check");
  } catch (const SqliteError&) {
    throw DatabaseMaintenanceException(maintenance_text::kIntegrityFailed);
  }
  const auto* text = result ? std::get_if<std::string>(&*result) : nullptr;
  if (!text || *text != "ok") {
    throw DatabaseMaintenanceException(maintenance_text::kIntegrityFailed);
  }
  bool anyRow = false;
  try {
    connection.query("PRAGMA foreign_key_check", {}, [&](const SqliteStatement&) { anyRow = true; });
  } catch (const SqliteError&) {
    throw DatabaseMaintenanceException(maintenance_text::kForeignKeysFailed);
  }
  if (anyRow) throw DatabaseMaintenanceException(maintenance_text::kForeignKeysFailed);
}

void verifyFile(const QString& path, const std::optional<QString>& key) {
  SqliteConnection connection = openOrThrow(path, key);
  checkIntegrity(connection);
}

void rekeyFile(const QString& sourcePath, const std::optional<QString>& sourceKey,
               const std::optional<QString>& targetKey, const std::optional<QString>& targetPath,
               FileOperations& files) {
  const QString target = targetPath ? *targetPath : sourcePath + QStringLiteral(".rekey-") + microsecondCountNow();
  // Checked before anything is written: a key that is no key stops here.
  const std::string targetClause = keyClause(targetKey);
  deleteQuietly(target, files);
  try {
    // Attached, SQLite would create the file with the umask's mode.
    files.createEmptyFile(target);
    {
      SqliteConnection source = openOrThrow(sourcePath, sourceKey);
      int version = 0;
      try {
        version = source.userVersion();
        source.exec("ATTACH DATABASE " + quoteLiteral(target.toStdString()) + " AS target KEY " + targetClause);
        source.exec("SELECT sqlcipher_export('target')");
        source.exec("PRAGMA target.user_version = " + std::to_string(version));
        source.exec("DETACH DATABASE target");
      } catch (const SqliteError&) {
        // The statement text holds the key: only the fixed message leaves.
        throw DatabaseMaintenanceException(maintenance_text::kConversionFailed);
      }
    }
    if (!targetPath) {
      for (const char* suffix : kSideFileSuffixes) deleteQuietly(sourcePath + QLatin1String(suffix), files);
      files.rename(target, sourcePath);
    }
  } catch (...) {
    // Never leave a half-written export (possibly a plaintext copy) behind.
    deleteQuietly(target, files);
    throw;
  }
}

Workspace::Workspace(QString livePath, FileOperations& files) : livePath_(std::move(livePath)), files_(files) {}

void Workspace::prepare() { clearLeftovers(false); }

void Workspace::clearLeftovers(bool atStart) {
  deleteQuietly(livePath_ + QStringLiteral(".restore-candidate"), files_);
  // A folder named "restore" beside the live file is left alone: the live
  // file lies in the user's documents folder, no step of ours makes such a
  // folder, so whatever is in it is the user's.
  const QString folder = parentDirectory(livePath_);

  const QString live = QRegularExpression::escape(fileNameOf(livePath_));
  const QString side = kSideFile + QLatin1Char('?');
  // The export of a conversion, or of a backup re-keyed in place, goes only
  // while the file it was made from is still there: then it is the spare.
  const QRegularExpression exportOfLive = anchored(live + QStringLiteral("\\.rekey-\\d+") + side);
  const QRegularExpression exportOfBackup =
      anchored(QLatin1Char('(') + live + kBackupSuffix + QStringLiteral(")\\.rekey-\\d+") + side);
  // A portable copy and its plaintext export only live while the export runs.
  const QRegularExpression portable = anchored(live + QStringLiteral("\\.portable-\\d+(?:\\.rekey-\\d+)?") + side);
  // Copies cut short (see FileOperations::copy); their source is untouched.
  const QRegularExpression stagedCopy = anchored(QStringLiteral("\\.") + live + QStringLiteral(".*\\.copy-\\d+"));
  // Side files copied ahead of a backup whose own copy never finished.
  const QRegularExpression backupSide = anchored(QLatin1Char('(') + live + kBackupSuffix + QLatin1Char(')') + kSideFile);

  for (const DirectoryEntry& entry : filesOf(folder, files_)) {
    const QString& name = entry.fileName;
    bool leftover = false;
    if (exportOfLive.match(name).hasMatch()) {
      leftover = files_.exists(livePath_);
    } else if (const auto m = exportOfBackup.match(name); m.hasMatch()) {
      leftover = files_.exists(folder + QLatin1Char('/') + m.captured(1));
    } else if (portable.match(name).hasMatch() || stagedCopy.match(name).hasMatch()) {
      leftover = true;
    } else if (const auto b = backupSide.match(name); atStart && b.hasMatch()) {
      leftover = !files_.exists(folder + QLatin1Char('/') + b.captured(1));
    }
    if (leftover) removeQuietly(entry.path, files_);
  }

  // Images written for a restore; for an inspection only at start, when no
  // inspection can be running.
  QString name = fileNameOf(livePath_);
  if (name.endsWith(QStringLiteral(".sqlite"))) name.chop(7);
  const QString purposes = atStart ? QStringLiteral("(?:restore|inspect)") : QStringLiteral("restore");
  const QRegularExpression image = anchored(QRegularExpression::escape(name) + QLatin1Char('-') + purposes +
                                            QStringLiteral("-\\d+\\.sqlite(?:\\.rekey-\\d+)?") + side);
  for (const DirectoryEntry& entry : filesOf(folder + QStringLiteral("/tmp"), files_)) {
    if (image.match(entry.fileName).hasMatch()) removeQuietly(entry.path, files_);
  }
}

QString Workspace::backupLive() {
  const QString backup = livePath_ + QStringLiteral(".pre-restore-") + backupStampNow();
  copyDatabaseFile(livePath_, backup, files_);
  return backup;
}

void Workspace::deleteLiveSideFiles() {
  for (const char* suffix : kSideFileSuffixes) deleteQuietly(livePath_ + QLatin1String(suffix), files_);
}

void Workspace::install(const QString& candidatePath) {
  // Side files of the old database would be replayed into the new one.
  deleteLiveSideFiles();
  files_.rename(candidatePath, livePath_);
}

void Workspace::rollback(const QString& backupPath) {
  if (!files_.exists(backupPath)) {
    deleteQuietly(livePath_, files_);
    return;
  }
  deleteLiveSideFiles();
  files_.copy(backupPath, livePath_);
  for (const char* suffix : kSideFileSuffixes) {
    const QString side = backupPath + QLatin1String(suffix);
    if (files_.exists(side)) files_.copy(side, livePath_ + QLatin1String(suffix));
  }
}

void prepareDatabaseFilesAtStart(const QString& name, const std::optional<QString>& rootDirectory,
                                 FileOperations& files) {
  const QString live = databasePath(name, rootDirectory);
  try {
    Workspace(live, files).clearLeftovers(true);
  } catch (const std::exception&) {
    // Start-up goes on; what stays is tried again next time.
  }
  const auto restrict = [&files](const QString& path) {
    try {
      files.restrictToOwner(path);
    } catch (const FileSystemError&) {
      // Not ours, or read-only: left as it is.
    }
  };
  QStringList paths{live};
  try {
    for (const DatabaseBackupInfo& backup : listLocalBackups(name, rootDirectory, files)) paths << backup.path;
  } catch (const std::exception&) {
    // The folder cannot be read: the live file is still tightened.
  }
  for (const QString& path : paths) {
    restrict(path);
    for (const char* suffix : kSideFileSuffixes) restrict(path + QLatin1String(suffix));
  }
}

ConversionOutcome convertDatabaseEncryption(const std::optional<QString>& sourceKey, const QString& name,
                                            const std::optional<QString>& targetKey,
                                            const std::optional<QString>& rootDirectory, FileOperations& files) {
  const QString live = databasePath(name, rootDirectory);
  Workspace workspace(live, files);
  workspace.prepare();
  const QString exported = live + QStringLiteral(".rekey-") + microsecondCountNow();

  QString backup;
  try {
    rekeyFile(live, sourceKey, targetKey, exported, files);
    verifyFile(exported, targetKey);
    backup = workspace.backupLive();
  } catch (...) {
    // A partly written export may be a plaintext copy of the ledger.
    deleteQuietly(exported, files);
    throw;
  }

  try {
    workspace.install(exported);
    verifyFile(live, targetKey);
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    try {
      workspace.rollback(backup);
    } catch (...) {
      deleteQuietly(exported, files);
      throw;
    }
    deleteQuietly(exported, files);
    std::rethrow_exception(failure);
  }
  deleteQuietly(exported, files);

  ConversionOutcome outcome;
  const bool nowEncrypted = targetKey && !targetKey->isEmpty();
  const bool wasEncrypted = sourceKey && !sourceKey->isEmpty();
  if (nowEncrypted && !wasEncrypted) outcome.unprotectedBackups = protectLocalBackups(name, *targetKey, rootDirectory, files);
  return outcome;
}

std::vector<QString> plaintextLocalBackups(const QString& name, const std::optional<QString>& rootDirectory,
                                           FileOperations& files) {
  std::vector<QString> paths;
  for (const DatabaseBackupInfo& info : listLocalBackups(name, rootDirectory, files)) {
    try {
      if (fileStateOfPath(info.path, files) == DatabaseFileState::plaintext) paths.push_back(info.path);
    } catch (const FileSystemError&) {
      // Unreadable: not ours to judge.
    }
  }
  return paths;
}

std::vector<QString> protectLocalBackups(const QString& name, const QString& key,
                                         const std::optional<QString>& rootDirectory, FileOperations& files) {
  // Also clears what an earlier run that was cut short left behind.
  Workspace(databasePath(name, rootDirectory), files).prepare();
  std::vector<QString> failed;
  for (const QString& path : plaintextLocalBackups(name, rootDirectory, files)) {
    try {
      rekeyFile(path, std::nullopt, key, std::nullopt, files);
    } catch (const std::exception& error) {
      failed.push_back(path + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
  }
  return failed;
}

}  // namespace cindral::db
