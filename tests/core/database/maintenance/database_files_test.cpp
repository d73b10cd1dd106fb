#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/database/maintenance/database_files.h"
#include "maintenance_test_support.h"

namespace cindral::db {
namespace {

using namespace testing;

class DatabaseFilesTest : public ::testing::Test {
 protected:
  QString root() const { return dir_.path(); }
  QString live() const { return databasePath(QStringLiteral("cindral"), root()); }
  QTemporaryDir dir_;
};

TEST_F(DatabaseFilesTest, ProbeTellsMissingPlaintextAndEncrypted) {
  struct Case {
    const char* what;
    std::optional<QByteArray> content;
    DatabaseFileState expected;
  };
  const QByteArray header("SQLite format 3\0", 16);
  const Case cases[] = {
      {"no file", std::nullopt, DatabaseFileState::missing},
      // An interrupted creation leaves 0 bytes; it must not block start-up.
      {"empty file", QByteArray(), DatabaseFileState::missing},
      {"one byte", QByteArray("S"), DatabaseFileState::encrypted},
      {"seven bytes of the header", header.left(7), DatabaseFileState::encrypted},
      {"exactly the first eight bytes", header.left(8), DatabaseFileState::plaintext},
      {"the header", header + QByteArray(100, '\0'), DatabaseFileState::plaintext},
      {"random bytes", QByteArray::fromHex("8f3a11d2c4e5f60718293a4b5c6d7e8f90a1b2c3"), DatabaseFileState::encrypted},
  };
  for (const Case& c : cases) {
    QFile::remove(live());
    if (c.content) writeFile(live(), *c.content);
    EXPECT_EQ(databaseFileState(QStringLiteral("cindral"), root()), c.expected) << c.what;
  }

  QFile::remove(live());
  makeLedger(live(), std::nullopt);
  EXPECT_EQ(databaseFileState(QStringLiteral("cindral"), root()), DatabaseFileState::plaintext);
  QFile::remove(live());
  makeLedger(live(), kKeyA);
  EXPECT_EQ(databaseFileState(QStringLiteral("cindral"), root()), DatabaseFileState::encrypted);
  EXPECT_EQ(toString(DatabaseFileState::encrypted), QStringLiteral("DatabaseFileState.encrypted"));
}

TEST(KeyClauseTest, OnlyAbsentEmptyOrSixtyFourHexDigitsAreAccepted) {
  EXPECT_EQ(keyClause(std::nullopt), "''");
  EXPECT_EQ(keyClause(QString()), "''");
  EXPECT_EQ(keyClause(kKeyA), "\"x'" + kKeyA.toStdString() + "'\"");
  EXPECT_EQ(keyClause(kKeyA.toUpper()), "\"x'" + kKeyA.toUpper().toStdString() + "'\"");

  const QString refused[] = {
      kKeyA.left(63),
      kKeyA + QStringLiteral("0"),
      QString(64, QLatin1Char('g')),
      // Would close the literal and run its own statement.
      kKeyA.left(60) + QStringLiteral("'\"; "),
      QStringLiteral("passphrase"),
  };
  for (const QString& key : refused) {
    try {
      keyClause(key);
      ADD_FAILURE() << "accepted " << key.toStdString();
    } catch (const DatabaseMaintenanceException& error) {
      EXPECT_EQ(error.message(), QString::fromUtf8(maintenance_text::kCannotOpen));
      EXPECT_FALSE(error.message().contains(key));
    }
  }
}

TEST_F(DatabaseFilesTest, DirectOpenFailsAtOnceForAKeyThatDoesNotFit) {
  makeLedger(live(), kKeyA);
  EXPECT_NO_THROW(openOrThrow(live(), kKeyA));
  const QString plain = root() + QStringLiteral("/plain.sqlite");
  makeLedger(plain, std::nullopt);
  const QString garbage = root() + QStringLiteral("/garbage.sqlite");
  writeFile(garbage, QByteArray(4096, 'x'));

  struct Case {
    QString path;
    std::optional<QString> key;
  };
  const Case cases[] = {{live(), kKeyB}, {plain, kKeyA}, {garbage, kKeyA}, {garbage, QString()}};
  for (const Case& c : cases) {
    try {
      openOrThrow(c.path, c.key);
      ADD_FAILURE() << "opened " << c.path.toStdString();
    } catch (const DatabaseMaintenanceException& error) {
      EXPECT_EQ(error.message(), QString::fromUtf8(maintenance_text::kCannotOpen));
    }
  }
  // Without a key nothing is read yet; the first read fails.
  SqliteConnection lazy = openOrThrow(live(), std::nullopt);
  EXPECT_THROW(lazy.queryValue("SELECT count(*) FROM sqlite_master"), SqliteError);
}

TEST_F(DatabaseFilesTest, PreMigrationBackupOnlyForVersionsOneToTwentyNine) {
  const QString name = QStringLiteral("cindral");
  EXPECT_EQ(backupBeforeMigration(name, std::nullopt, root()), std::nullopt);

  for (int version : {0, 30, 31}) {
    QFile::remove(live());
    makeLedger(live(), std::nullopt, version);
    EXPECT_EQ(backupBeforeMigration(name, std::nullopt, root()), std::nullopt) << version;
    EXPECT_EQ(filesIn(root()), QStringList{QStringLiteral("cindral.sqlite")}) << version;
  }

  QFile::remove(live());
  makeLedger(live(), kKeyA, 29);
  writeFile(live() + QStringLiteral("-wal"), QByteArray());  // an empty side file is copied as well
  const auto backup = backupBeforeMigration(name, kKeyA, root());
  ASSERT_TRUE(backup.has_value());
  EXPECT_TRUE(backup->startsWith(live() + QStringLiteral(".pre-migration-")));
  const QString stamp = backup->mid(live().size() + QStringLiteral(".pre-migration-").size());
  EXPECT_TRUE(stamp.size() == 17 || stamp.size() == 20) << stamp.toStdString();
  EXPECT_EQ(readFile(*backup), readFile(live()));
  EXPECT_TRUE(QFile::exists(*backup + QStringLiteral("-wal")));
  EXPECT_FALSE(QFile::exists(*backup + QStringLiteral("-shm")));
  EXPECT_EQ(activityCount(*backup, kKeyA), 6);

  // A wrong key fails the open; nothing is copied.
  QFile::remove(*backup);
  QFile::remove(*backup + QStringLiteral("-wal"));
  EXPECT_THROW(backupBeforeMigration(name, kKeyB, root()), DatabaseMaintenanceException);
  EXPECT_THROW(backupBeforeMigration(name, std::nullopt, root()), DatabaseMaintenanceException);
  EXPECT_EQ(filesIn(root()).size(), 2);  // the live file and its -wal

  // A failed copy reaches the caller; the live file is untouched.
  const QByteArray before = readFile(live());
  HookedFileOperations failing(failWhen("copy", QStringLiteral(".pre-migration-")));
  EXPECT_THROW(backupBeforeMigration(name, kKeyA, root(), failing), FileSystemError);
  EXPECT_EQ(readFile(live()), before);
}

TEST(BackupStampTest, SeventeenDigitsOrTwentyWithMicroseconds) {
  using namespace std::chrono;
  const sys_time<microseconds> base = sys_days{year{2024} / 3 / 9} + hours{7} + minutes{5} + seconds{4};
  EXPECT_EQ(backupStamp(base + milliseconds{12}), QStringLiteral("20240309070504012"));
  EXPECT_EQ(backupStamp(base + microseconds{12345}), QStringLiteral("20240309070504012345"));
  EXPECT_EQ(microsecondCount(sys_days{year{1970} / 1 / 1} + seconds{2} + microseconds{5}), QStringLiteral("2000005"));
}

TEST_F(DatabaseFilesTest, ListsOnlyThisDatabasesBackupsNewestFirst) {
  const QString name = QStringLiteral("cindral");
  makeLedger(live(), std::nullopt);
  const QString migration = live() + QStringLiteral(".pre-migration-20240101010101123");
  const QString restore = live() + QStringLiteral(".pre-restore-20240202020202123456");
  writeFile(migration, QByteArray(10, 'm'));
  writeFile(restore, QByteArray(20, 'r'));
  writeFile(restore + QStringLiteral("-wal"), QByteArray(5, 'w'));
  writeFile(live() + QStringLiteral(".rekey-1700000000000000"), QByteArray(3, 'k'));
  writeFile(root() + QStringLiteral("/cindral_work.sqlite.pre-migration-20240101010101123"), QByteArray(1, 'o'));
  writeFile(live() + QStringLiteral(".pre-restore-"), QByteArray(1, 'e'));
  QDir(root()).mkdir(QStringLiteral("cindral.sqlite.pre-restore-folder"));
  setModifiedTime(migration, 1'700'000'000);
  setModifiedTime(restore, 1'600'000'000);
  setModifiedTime(live() + QStringLiteral(".pre-restore-"), 1'500'000'000);

  const auto backups = listLocalBackups(name, root());
  ASSERT_EQ(backups.size(), 3u);
  EXPECT_EQ(backups[0].path, migration);
  EXPECT_EQ(backups[0].fileName, QStringLiteral("cindral.sqlite.pre-migration-20240101010101123"));
  EXPECT_EQ(backups[0].kind, QStringLiteral("pre-migration"));
  EXPECT_EQ(backups[0].sizeBytes, 10);
  EXPECT_EQ(backups[0].modifiedAt.toSecsSinceEpoch(), 1'700'000'000);
  EXPECT_EQ(backups[1].path, restore);
  EXPECT_EQ(backups[1].kind, QStringLiteral("pre-restore"));
  EXPECT_EQ(backups[1].sizeBytes, 20);
  // A bare prefix still names a backup of this database.
  EXPECT_EQ(backups[2].fileName, QStringLiteral("cindral.sqlite.pre-restore-"));

  EXPECT_TRUE(listLocalBackups(name, root() + QStringLiteral("/absent")).empty());
  EXPECT_EQ(listLocalBackups(QStringLiteral("cindral_work"), root()).size(), 1u);
}

TEST_F(DatabaseFilesTest, DeletesOnlyListedBackupsWithTheirSideFiles) {
  const QString name = QStringLiteral("cindral");
  makeLedger(live(), std::nullopt);
  const QString backup = live() + QStringLiteral(".pre-restore-20240202020202123");
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) writeFile(backup + QLatin1String(suffix), "b");

  deleteLocalBackup(name, backup, root());
  EXPECT_EQ(filesIn(root()), QStringList{QStringLiteral("cindral.sqlite")});
  EXPECT_NO_THROW(deleteLocalBackup(name, backup, root()));  // gone already: nothing to do

  QTemporaryDir elsewhere;
  const QString outside = elsewhere.path() + QStringLiteral("/cindral.sqlite.pre-restore-20240202020202123");
  const QString otherProfile = root() + QStringLiteral("/cindral_work.sqlite.pre-restore-20240202020202123");
  writeFile(outside, "x");
  writeFile(otherProfile, "x");
  writeFile(live() + QStringLiteral(".rekey-12"), "x");
  const QString refused[] = {live(), live() + QStringLiteral(".rekey-12"), outside, otherProfile,
                             root() + QStringLiteral("/../") + fileNameOf(root()) + QStringLiteral("/cindral.sqlite")};
  for (const QString& path : refused) {
    try {
      deleteLocalBackup(name, path, root());
      ADD_FAILURE() << "deleted " << path.toStdString();
    } catch (const DatabaseMaintenanceException& error) {
      EXPECT_EQ(error.message(), QString::fromUtf8(maintenance_text::kRefuseDelete));
    }
  }
  EXPECT_TRUE(QFile::exists(live()));
  EXPECT_TRUE(QFile::exists(outside));
  EXPECT_TRUE(QFile::exists(otherProfile));
}

TEST_F(DatabaseFilesTest, QuietDeleteGoesOnPastAFileThatCannotBeDeleted) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) writeFile(live() + QLatin1String(suffix), "x");
  HookedFileOperations failing(failWhen("remove", QStringLiteral("-wal")));
  deleteQuietly(live(), failing);
  EXPECT_EQ(filesIn(root()), QStringList{QStringLiteral("cindral.sqlite-wal")});
}

}  // namespace
}  // namespace cindral::db
