/*
 * Checks the file side of maintenance directly, without a controller: small ledgers are written
 * into a temporary folder, a conversion, a start-up clean-up or a Workspace call runs on them, and
 * the files are then examined or reopened with the right key, a wrong one or none. A conversion
 * leaves a .pre-restore- copy of the live file, writes its export under a .rekey- name and renames
 * that over the live path; plaintext backups are re-keyed too. HookedFileOperations lets a chosen
 * copy or rename fail, so the tests can see what state remains and which error comes out.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/database/maintenance/encryption_conversion.h"
#include "maintenance_test_support.h"

namespace cindral::db {
namespace {

using namespace testing;

class ConversionTest : public ::testing::Test {
 protected:
  QString root() const { return dir_.path(); }
  QString live() const { return databasePath(name_, root()); }
  QStringList backupsOnDisk() const {
    return QDir(root()).entryList({QStringLiteral("cindral.sqlite.pre-restore-*")}, QDir::Files);
  }
  // An empty path stands for no backup as well as for more than one, so asserting that it is not
  // empty proves there is exactly one.
  QString onlyBackup() const {
    const QStringList backups = backupsOnDisk();
    return backups.size() == 1 ? root() + QLatin1Char('/') + backups.front() : QString();
  }
  // Another exception type is not caught here; it leaves the function and GoogleTest fails the
  // test, so a wrong error type cannot pass.
  void expectMessage(const std::function<void()>& action, const char* message) {
    try {
      action();
      ADD_FAILURE() << "no error, expected " << message;
    } catch (const DatabaseMaintenanceException& error) {
      EXPECT_EQ(error.message(), QString::fromUtf8(message));
    }
  }

  QString name_ = QStringLiteral("cindral");
  QTemporaryDir dir_;
};

TEST_F(ConversionTest, PlaintextToKeyAndBack) {
  // The arguments after the key are the schema version and the number of accounts. An account has
  // two activities: the default of 3 gives the 6 checked below, 2 give 4, and 4 give 8.
  makeLedger(live(), std::nullopt, 30);
  const QByteArray plainBytes = readFile(live());

  convertDatabaseEncryption(std::nullopt, name_, kKeyA, root());
  EXPECT_EQ(databaseFileState(name_, root()), DatabaseFileState::encrypted);
  // The export is a new file, and a new SQLite file starts with user_version 0, so the 30 has to
  // be carried over. Lost, it would make the database look like an older schema.
  EXPECT_EQ(userVersionOf(live(), kKeyA), 30);
  EXPECT_EQ(activityCount(live(), kKeyA), 6);
  EXPECT_EQ(activityCount(live(), std::nullopt), std::nullopt);
  EXPECT_EQ(activityCount(live(), kKeyB), std::nullopt);
  // One backup of the previous form, re-keyed so that no plaintext ledger
  // stays beside the encrypted one; no export file left.
  const QString firstBackup = onlyBackup();
  ASSERT_FALSE(firstBackup.isEmpty());
  EXPECT_EQ(fileStateOfPath(firstBackup), DatabaseFileState::encrypted);
  EXPECT_EQ(activityCount(firstBackup, kKeyA), 6);
  EXPECT_TRUE(QDir(root()).entryList({QStringLiteral("*.rekey-*")}, QDir::Files).isEmpty());
  EXPECT_NE(readFile(firstBackup), plainBytes);

  convertDatabaseEncryption(kKeyA, name_, std::nullopt, root());
  EXPECT_EQ(databaseFileState(name_, root()), DatabaseFileState::plaintext);
  EXPECT_EQ(activityCount(live(), std::nullopt), 6);
  EXPECT_EQ(userVersionOf(live(), std::nullopt), 30);
  // Switching off keeps the encrypted backup as it is.
  EXPECT_EQ(backupsOnDisk().size(), 2);
}

TEST_F(ConversionTest, SwitchingOnReKeysThePlaintextBackupsOfThisDatabaseOnly) {
  // Four files stand for four cases: the live file, a plaintext backup to be re-keyed, a backup
  // already under another key, and a backup of the cindral_work database, whose name merely begins
  // alike.
  makeLedger(live(), std::nullopt, 30);
  const QString migration = live() + QStringLiteral(".pre-migration-20240101010101123");
  makeLedger(migration, std::nullopt, 12, 2);
  const QString alreadyKeyed = live() + QStringLiteral(".pre-restore-20230101010101123");
  makeLedger(alreadyKeyed, kKeyB, 30, 1);
  const QString otherProfile = root() + QStringLiteral("/cindral_work.sqlite.pre-migration-20240101010101123");
  makeLedger(otherProfile, std::nullopt, 12, 1);
  const QByteArray keyedBytes = readFile(alreadyKeyed);

  const ConversionOutcome outcome = convertDatabaseEncryption(std::nullopt, name_, kKeyA, root());
  EXPECT_TRUE(outcome.unprotectedBackups.empty());
  EXPECT_EQ(fileStateOfPath(migration), DatabaseFileState::encrypted);
  EXPECT_EQ(activityCount(migration, kKeyA), 4);
  EXPECT_EQ(userVersionOf(migration, kKeyA), 12);
  // The backup under kKeyB is no plaintext and cannot be opened with the new key, so its bytes
  // must stay the same. The migration backup above was re-keyed but not upgraded: it is still at
  // version 12.
  EXPECT_EQ(readFile(alreadyKeyed), keyedBytes);
  EXPECT_EQ(fileStateOfPath(otherProfile), DatabaseFileState::plaintext);
  // Two prepared backups and the one this conversion made; the cindral_work file is not counted.
  EXPECT_EQ(listLocalBackups(name_, root()).size(), 3u);
}

TEST_F(ConversionTest, ABackupThatCannotBeReKeyedIsReportedAndKept) {
  makeLedger(live(), std::nullopt, 30);
  const QString migration = live() + QStringLiteral(".pre-migration-20240101010101123");
  makeLedger(migration, std::nullopt, 12, 2);
  // The text names the export of the migration backup, so the rename that installs the live export
  // passes. The conversion as a whole then succeeds and names the backup in its outcome instead of
  // throwing.
  HookedFileOperations files(failWhen("rename", QStringLiteral(".pre-migration-20240101010101123.rekey-")));
  const ConversionOutcome outcome = convertDatabaseEncryption(std::nullopt, name_, kKeyA, root(), files);
  EXPECT_EQ(databaseFileState(name_, root()), DatabaseFileState::encrypted);
  ASSERT_EQ(outcome.unprotectedBackups.size(), 1u);
  EXPECT_TRUE(outcome.unprotectedBackups[0].startsWith(migration));
  EXPECT_EQ(activityCount(migration, std::nullopt), 4);
  EXPECT_TRUE(QDir(root()).entryList({QStringLiteral("*.rekey-*")}, QDir::Files).isEmpty());
}

TEST_F(ConversionTest, ALiveFileWhosePathHoldsAQuoteIsConverted) {
  QDir(root()).mkdir(QStringLiteral("it's here"));
  // An apostrophe ends an SQL string literal, so a path put into a statement unescaped would break
  // here.
  const QString folder = root() + QStringLiteral("/it's here");
  makeLedger(databasePath(name_, folder), std::nullopt, 30);
  convertDatabaseEncryption(std::nullopt, name_, kKeyA, folder);
  EXPECT_EQ(activityCount(databasePath(name_, folder), kKeyA), 6);
}

TEST_F(ConversionTest, FailuresBeforeTheInstallLeaveTheLiveFileAndNoExportBehind) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::optional<QString> sourceKey;
    std::optional<QString> targetKey;
    const char* message;  // nullptr: a file-system error
    HookedFileOperations::Hook hook;
  };
  // The set-up steps are lambdas because they must run inside the loop, after the folder is
  // cleared; run while the table is built, they would work on the same live file one after
  // another. An empty hook injects no failure, and a null message means FileSystemError is
  // expected.
  const std::vector<Case> cases = {
      {"wrong source key", [&] { makeLedger(live(), kKeyA); }, kKeyB, std::nullopt, maintenance_text::kCannotOpen, {}},
      {"source key for a plaintext file", [&] { makeLedger(live(), std::nullopt); }, kKeyA, kKeyB,
       maintenance_text::kCannotOpen, {}},
      {"target key that is no key", [&] { makeLedger(live(), std::nullopt); }, std::nullopt,
       QStringLiteral("x'; ATTACH"), maintenance_text::kCannotOpen, {}},
      {"broken foreign key",
       [&] {
         makeLedger(live(), std::nullopt);
         execOn(live(), std::nullopt, "INSERT INTO activity_records VALUES ('orphan', 'nobody', NULL, '1')");
       },
       std::nullopt, kKeyA, maintenance_text::kForeignKeysFailed, {}},
      {"the copy aside fails", [&] { makeLedger(live(), std::nullopt); }, std::nullopt, kKeyA, nullptr,
       failWhen("copy", QStringLiteral(".pre-restore-"))},
  };
  for (const Case& c : cases) {
    for (const QString& file : QDir(root()).entryList(QDir::Files)) QFile::remove(root() + QLatin1Char('/') + file);
    c.setUp();
    const QByteArray before = readFile(live());
    HookedFileOperations files(c.hook);
    if (c.message) {
      expectMessage([&] { convertDatabaseEncryption(c.sourceKey, name_, c.targetKey, root(), files); }, c.message);
    } else {
      EXPECT_THROW(convertDatabaseEncryption(c.sourceKey, name_, c.targetKey, root(), files), FileSystemError)
          << c.what;
    }
    EXPECT_EQ(readFile(live()), before) << c.what;
    EXPECT_TRUE(QDir(root()).entryList({QStringLiteral("*.rekey-*")}, QDir::Files).isEmpty()) << c.what;
  }
}

TEST_F(ConversionTest, AFailedInstallPutsThePreviousDatabaseBack) {
  makeLedger(live(), std::nullopt, 30);
  const QByteArray before = readFile(live());
  HookedFileOperations files(failWhen("rename", QStringLiteral(".rekey-")));
  EXPECT_THROW(convertDatabaseEncryption(std::nullopt, name_, kKeyA, root(), files), FileSystemError);
  EXPECT_EQ(readFile(live()), before);
  EXPECT_EQ(activityCount(live(), std::nullopt), 6);
  const QString backup = onlyBackup();
  ASSERT_FALSE(backup.isEmpty());
  // The backup is still plaintext, byte for byte. With the old unencrypted database back in place,
  // a backup under the new key would not match it.
  EXPECT_EQ(readFile(backup), before);
  EXPECT_EQ(filesIn(root()).size(), 2);  // live and backup, nothing else
}

TEST_F(ConversionTest, AFailedRollbackRaisesItsOwnErrorAndKeepsTheBackup) {
  makeLedger(live(), std::nullopt, 30);
  const QByteArray before = readFile(live());
  const QString backupPrefix = live() + QStringLiteral(".pre-restore-");
  // The second test is on the full path. While a backup is being made, its copy carries a staged
  // name with a leading dot, as in .cindral.sqlite.pre-restore-20240101010101123.copy-5, so that
  // step passes; the copy that the rollback takes out of the finished backup starts with the
  // prefix and fails.
  HookedFileOperations files([&](const char* op, const QString& path) {
    if (std::string(op) == "rename" && path.contains(QStringLiteral(".rekey-"))) throw FileSystemError("install refused");
    if (std::string(op) == "copy" && path.startsWith(backupPrefix)) throw FileSystemError("rollback refused");
  });
  try {
    convertDatabaseEncryption(std::nullopt, name_, kKeyA, root(), files);
    ADD_FAILURE() << "no error";
  } catch (const FileSystemError& error) {
    // The rollback error replaces the install error, so the caller learns that the way back failed
    // too. The backup must then be kept, because it may be the last good copy.
    EXPECT_STREQ(error.what(), "rollback refused");
  }
  EXPECT_EQ(readFile(onlyBackup()), before);
  // The rename never happened, so the live file is still the old one.
  EXPECT_EQ(readFile(live()), before);
  EXPECT_EQ(filesIn(root()).size(), 2);  // no staged copy left
}

TEST_F(ConversionTest, PrepareClearsLeftOversButNoBackup) {
  makeLedger(live(), std::nullopt);
  // A left-over is told by the live file's name, a known suffix and, after .rekey-, .portable- or
  // .copy-, a number: rekey-1700000000000001 goes, rekey-notes stays, and cindral_work has another
  // name in front.
  const QStringList leftOvers = {
      QStringLiteral("cindral.sqlite.restore-candidate"), QStringLiteral("cindral.sqlite.restore-candidate-wal"),
      QStringLiteral("cindral.sqlite.rekey-1700000000000001"), QStringLiteral("cindral.sqlite.portable-17-wal"),
      QStringLiteral(".cindral.sqlite.pre-restore-20240101010101123.copy-5"),
      QStringLiteral("cindral.sqlite.pre-restore-20240101010101123.rekey-99"),
      QStringLiteral("cindral.sqlite.portable-17.rekey-18")};
  const QStringList kept = {QStringLiteral("cindral.sqlite"), QStringLiteral("cindral.sqlite.pre-restore-20240101010101123"),
                            QStringLiteral("cindral_work.sqlite.rekey-1"), QStringLiteral("cindral.sqlite.rekey-notes")};
  for (const QString& file : leftOvers + kept) {
    if (file != QStringLiteral("cindral.sqlite")) writeFile(root() + QLatin1Char('/') + file, "x");
  }
  QDir(root()).mkpath(QStringLiteral("restore/inner"));
  writeFile(root() + QStringLiteral("/restore/inner/file"), "x");
  QDir(root()).mkpath(QStringLiteral("tmp"));
  writeFile(root() + QStringLiteral("/tmp/cindral-restore-123.sqlite"), "x");
  writeFile(root() + QStringLiteral("/tmp/cindral-inspect-123.sqlite"), "x");

  Workspace(live()).prepare();
  QStringList expected = kept;
  expected.sort();
  EXPECT_EQ(filesIn(root()), expected);
  // A "restore" folder in the documents folder is the user's: it stays.
  EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/restore/inner/file")));
  // The inspection copy stays here, whereas prepareDatabaseFilesAtStart, tested below, clears such
  // files as well.
  EXPECT_EQ(filesIn(root() + QStringLiteral("/tmp")), QStringList{QStringLiteral("cindral-inspect-123.sqlite")});
}

// What decides about an export is whether its source still exists: with the source there it is a
// spare and goes, without it the export may be the last copy and stays. This holds for backups
// and, as the end of the test shows, for the live file.
TEST_F(ConversionTest, StartUpClearsEveryStagedFileButKeepsTheOnlyCopies) {
  makeLedger(live(), std::nullopt);
  const QString backup = QStringLiteral("cindral.sqlite.pre-restore-20240101010101123");
  makeLedger(root() + QLatin1Char('/') + backup, std::nullopt);
  struct Case {
    const char* file;  // under the root folder
    bool removed;
  };
  const Case cases[] = {
      // The export of a conversion, while the live file is still in place.
      {"cindral.sqlite.rekey-1700000000000001", true},
      {"cindral.sqlite.rekey-1700000000000001-journal", true},
      // The export of a backup re-keyed in place, while the backup is there.
      {"cindral.sqlite.pre-restore-20240101010101123.rekey-5", true},
      // ... and one whose backup is gone: it may be the only copy.
      {"cindral.sqlite.pre-migration-20230101010101123.rekey-5", false},
      {"cindral.sqlite.portable-17", true},
      {"cindral.sqlite.portable-17.rekey-18-wal", true},
      {".cindral.sqlite.pre-migration-20240101010101123.copy-5", true},
      {".cindral.sqlite-wal.copy-6", true},
      // Side files copied ahead of a backup whose own copy never finished.
      {"cindral.sqlite.pre-migration-20240303030303123-wal", true},
      // ... and those of a backup that is there.
      {"cindral.sqlite.pre-restore-20240101010101123-wal", false},
      {"cindral.sqlite.restore-candidate", true},
      {"tmp/cindral-restore-12.sqlite", true},
      {"tmp/cindral-restore-12.sqlite.rekey-13", true},
      {"tmp/cindral-inspect-14.sqlite-journal", true},
      // Not this database's, or not ours at all.
      {"cindral_work.sqlite.rekey-1", false},
      {"tmp/cindral_work-restore-12.sqlite", false},
      {"cindral.sqlite.rekey-notes", false},
      {"tmp/notes.txt", false},
  };
  QDir(root()).mkpath(QStringLiteral("tmp"));
  for (const Case& c : cases) writeFile(root() + QLatin1Char('/') + QString::fromLatin1(c.file), "x");

  prepareDatabaseFilesAtStart(name_, root());
  for (const Case& c : cases) {
    EXPECT_EQ(QFile::exists(root() + QLatin1Char('/') + QString::fromLatin1(c.file)), !c.removed) << c.file;
  }
  EXPECT_EQ(activityCount(live(), std::nullopt), 6);
  EXPECT_EQ(activityCount(root() + QLatin1Char('/') + backup, std::nullopt), 6);
  // Nothing the list of backups shows is a staged file.
  for (const DatabaseBackupInfo& info : listLocalBackups(name_, root())) {
    // The kept export of the missing pre-migration backup is on disk at this point, so the list
    // has something to leave out.
    EXPECT_FALSE(info.fileName.contains(QStringLiteral(".rekey-"))) << info.fileName.toStdString();
  }

  // With no live file, its export is kept: it may be all there is.
  QFile::remove(live());
  writeFile(live() + QStringLiteral(".rekey-1700000000000002"), "x");
  prepareDatabaseFilesAtStart(name_, root());
  EXPECT_TRUE(QFile::exists(live() + QStringLiteral(".rekey-1700000000000002")));
}

TEST_F(ConversionTest, StartUpTightensTheDatabaseFilesAndNeverWidensThem) {
  makeLedger(live(), std::nullopt);
  const QString backup = live() + QStringLiteral(".pre-migration-20240101010101123");
  makeLedger(backup, std::nullopt, 12);
  const QString otherProfile = root() + QStringLiteral("/cindral_work.sqlite");
  writeFile(otherProfile, "x");
  // The new mode is the old one with the bits for group and others cleared, that is before & 0700:
  // 0644 becomes 0600, 0755 becomes 0700 and 0444 becomes 0400. Setting a fixed 0600 instead would
  // give the read-only file a write bit.
  struct Case {
    QString path;
    int before;
    int after;
  };
  const Case cases[] = {
      {live(), 0644, 0600},
      {live() + QStringLiteral("-wal"), 0664, 0600},
      {backup, 0644, 0600},
      {backup + QStringLiteral("-journal"), 0755, 0700},
      // Read-only for its owner stays read-only.
      {live() + QStringLiteral("-shm"), 0444, 0400},
      // Another profile's database is tightened at that profile's start.
      {otherProfile, 0644, 0644},
  };
  for (const Case& c : cases) {
    if (!QFile::exists(c.path)) writeFile(c.path, QByteArray());
    ASSERT_EQ(::chmod(QFile::encodeName(c.path).constData(), c.before), 0);
  }
  prepareDatabaseFilesAtStart(name_, root());
  for (const Case& c : cases) {
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(c.path).constData(), &info), 0);
    EXPECT_EQ(static_cast<int>(info.st_mode & 07777), c.after) << c.path.toStdString();
  }
}

TEST_F(ConversionTest, WorkspaceBacksUpInstallsAndRollsBackWithSideFiles) {
  makeLedger(live(), std::nullopt, 30, 1);
  writeFile(live() + QStringLiteral("-journal"), QByteArray());
  Workspace workspace(live());
  const QString backup = workspace.backupLive();
  EXPECT_TRUE(QFile::exists(backup));
  EXPECT_TRUE(QFile::exists(backup + QStringLiteral("-journal")));

  const QString candidate = root() + QStringLiteral("/candidate.sqlite");
  makeLedger(candidate, std::nullopt, 30, 4);
  workspace.install(candidate);
  EXPECT_FALSE(QFile::exists(candidate));
  // A journal or log of the old database beside the new file could be applied to it by SQLite when
  // it is next opened, so install has to clear the side files.
  EXPECT_FALSE(QFile::exists(live() + QStringLiteral("-journal")));
  EXPECT_EQ(activityCount(live(), std::nullopt), 8);

  workspace.rollback(backup);
  // Back to the 1 account with 2 activities from before. The rollback copies the backup and does
  // not move it, so the backup can be used again.
  EXPECT_EQ(activityCount(live(), std::nullopt), 2);
  EXPECT_TRUE(QFile::exists(live() + QStringLiteral("-journal")));
  EXPECT_TRUE(QFile::exists(backup));

  // No live file before: the backup path names nothing, and a rollback to
  // it leaves no live file.
  QTemporaryDir empty;
  Workspace none(empty.path() + QStringLiteral("/cindral.sqlite"));
  const QString nothing = none.backupLive();
  EXPECT_FALSE(QFile::exists(nothing));
  writeFile(empty.path() + QStringLiteral("/cindral.sqlite"), "new");
  none.rollback(nothing);
  EXPECT_TRUE(filesIn(empty.path()).isEmpty());
}

}  // namespace
}  // namespace cindral::db
