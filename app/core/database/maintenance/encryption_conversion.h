#pragma once
// Turning the live database from plaintext into encrypted form or back
// without ever writing into the live file in place: export into a new file
// with the target key, check it, copy the live file aside, move the new file
// into place, and put the copy back when that fails. The integrity check,
// the export under another key and the install-with-rollback workspace also
// serve the restore and the portable export.
//
// Synchronous; runs on the maintenance worker while the application's
// database is closed.

#include <QString>

#include <optional>
#include <vector>

#include "core/database/maintenance/database_files.h"

namespace cindral::db {

// Throws the integrity or foreign-key message when the database fails.
void checkIntegrity(SqliteConnection& connection);
// Opens the file (open error when that fails), checks it, closes it.
void verifyFile(const QString& path, const std::optional<QString>& key);

// Exports the source database into a target file keyed with the target key
// (plaintext for none). Without `targetPath` the export then replaces the
// source file (in place).
void rekeyFile(const QString& sourcePath, const std::optional<QString>& sourceKey,
               const std::optional<QString>& targetKey, const std::optional<QString>& targetPath = std::nullopt,
               FileOperations& files = defaultFileOperations());

// Install-with-rollback of one live database file.
class Workspace {
 public:
  Workspace(QString livePath, FileOperations& files = defaultFileOperations());

  const QString& livePath() const { return livePath_; }

  // Clears the left-overs of earlier runs: a ".restore-candidate" file and
  // the temporary files of operations that were cut short (".rekey-",
  // ".portable-" and hidden ".copy-" files beside the live file, restore
  // images in "tmp"), which may hold a plaintext copy of the ledger. An
  // export (".rekey-") goes only while the file it was made from is still
  // there, so that it is never the only copy.
  void prepare();
  // The same, and, since nothing else can be running yet at start, images of
  // inspections and the side files of backups whose copy never finished.
  void clearLeftovers(bool atStart);
  // Copies the live file and its side files to a new ".pre-restore-" backup
  // and returns its path (also when there was no live file).
  QString backupLive();
  // Moves the candidate into the live file's place in one rename, so that a
  // crash leaves either the old or the new database, never none.
  void install(const QString& candidatePath);
  // Puts the backup copy back in the live file's place; the backup stays.
  void rollback(const QString& backupPath);

 private:
  void deleteLiveSideFiles();

  QString livePath_;
  FileOperations& files_;
};

// Start-up, before the database is probed and opened: clears what
// maintenance operations that were cut short left behind (no staged file
// stays beside the live file or in "tmp"), and makes the live file, its side
// files and the local backups readable by their owner only. Never fails:
// what cannot be removed or tightened now is tried again at the next start.
void prepareDatabaseFilesAtStart(const QString& name, const std::optional<QString>& rootDirectory = std::nullopt,
                                 FileOperations& files = defaultFileOperations());

struct ConversionOutcome {
  // Plaintext local backups that could not be re-keyed after encryption was
  // switched on, with the reason; the conversion itself succeeded.
  std::vector<QString> unprotectedBackups;
};

// Converts the live database of the name from the source key to the target
// key (none means plaintext). After a switch to encryption, the plaintext
// local backups of this database are re-keyed with the target key as well.
ConversionOutcome convertDatabaseEncryption(const std::optional<QString>& sourceKey, const QString& name,
                                            const std::optional<QString>& targetKey,
                                            const std::optional<QString>& rootDirectory = std::nullopt,
                                            FileOperations& files = defaultFileOperations());

// The ".pre-restore-" and ".pre-migration-" backups of this database that
// are plaintext.
std::vector<QString> plaintextLocalBackups(const QString& name,
                                           const std::optional<QString>& rootDirectory = std::nullopt,
                                           FileOperations& files = defaultFileOperations());

// Re-keys every plaintext local backup of this database in place with the
// key, so that no plaintext copy of an encrypted ledger stays beside it.
// Returns the backups that could not be re-keyed, with the reason; they are
// left as they were.
std::vector<QString> protectLocalBackups(const QString& name, const QString& key,
                                         const std::optional<QString>& rootDirectory = std::nullopt,
                                         FileOperations& files = defaultFileOperations());

}  // namespace cindral::db
