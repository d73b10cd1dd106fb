/*
 * Drives the functions that inspect, restore and export whole SQLite images, and checks both their
 * results and the files they leave behind. Source images are built in a scratch folder and passed
 * on as bytes, while the live database sits under a separate root, so what appears under the root
 * comes from the live ledger or the code under test. Row counts act as fingerprints: each account
 * brings two activities, so differing account numbers tell which database ended up where. Failures
 * are compared by message text or exception type, followed by a look at the live bytes, temporary
 * files and backups.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/database/maintenance/database_images.h"
#include "core/database/maintenance/encryption_conversion.h"
#include "maintenance_test_support.h"

namespace cindral::db {
namespace {

using namespace testing;

class ImagesTest : public ::testing::Test {
 protected:
  QString root() const { return dir_.path(); }
  QString live() const { return databasePath(name_, root()); }
  // Builds a ledger on disk and returns its bytes. The counter gives each call a new file name,
  // because makeLedger creates its tables and needs a path without an earlier ledger. The default
  // of five accounts gives ten activities.
  QByteArray image(const std::optional<QString>& key, int version = 30, int accounts = 5) {
    const QString path = scratch_.path() + QStringLiteral("/image-") + QString::number(++images_) + QStringLiteral(".sqlite");
    makeLedger(path, key, version, accounts);
    return readFile(path);
  }
  QStringList tempFiles() const { return filesIn(root() + QStringLiteral("/tmp")); }
  // Turns a maintenance error into its text so that tables of cases can compare messages. Other
  // exception types pass through and fail the test, and an action that does not throw yields a
  // marker that differs from every expected message.
  QString errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const DatabaseMaintenanceException& error) {
      return error.message();
    }
    return QStringLiteral("<no error>");
  }

  QString name_ = QStringLiteral("cindral");
  QTemporaryDir dir_;
  QTemporaryDir scratch_;
  int images_ = 0;
};

TEST_F(ImagesTest, InspectionGivesVersionAndSizeOrSaysWhatIsWrong) {
  const QByteArray v12 = image(std::nullopt, 12);
  EXPECT_EQ(inspectSqliteBackup(v12, name_, std::nullopt, root()), (SqliteBackupPreview{12, v12.size()}));
  const QByteArray keyed = image(kKeyA, 30);
  EXPECT_EQ(inspectSqliteBackup(keyed, name_, kKeyA, root()), (SqliteBackupPreview{30, keyed.size()}));

  const QString withoutTablesPath = scratch_.path() + QStringLiteral("/few.sqlite");
  makeLedger(withoutTablesPath, std::nullopt);
  // The drop order is the reverse of the order in the expected message, so the message has to
  // follow an order of its own. No other table refers to these two, so dropping them breaks no
  // foreign key.
  execOn(withoutTablesPath, std::nullopt, "DROP TABLE holdings_snapshot_records; DROP TABLE quote_records;");
  const QByteArray withoutTables = readFile(withoutTablesPath);

  struct Case {
    const char* what;
    QByteArray bytes;
    std::optional<QString> key;
    QString message;
  };
  // The version cases sit just outside the accepted range, at 0 and 31. Five bytes that are no
  // database get the same answers as an encrypted image: without a key one is asked for, and with
  // a key the file cannot be opened.
  const Case cases[] = {
      {"version 0", image(std::nullopt, 0), std::nullopt, QStringLiteral("备份 schema 版本 0 不受支持（当前 30）。")},
      {"version 31", image(std::nullopt, 31), std::nullopt, QStringLiteral("备份 schema 版本 31 不受支持（当前 30）。")},
      {"missing tables", withoutTables, std::nullopt,
       QStringLiteral("备份缺少必要的数据表：quote_records, holdings_snapshot_records")},
      {"encrypted without a key", keyed, std::nullopt, QString::fromUtf8(maintenance_text::kInspectNeedsKey)},
      {"five bytes without a key", QByteArray("abcde"), std::nullopt,
       QString::fromUtf8(maintenance_text::kInspectNeedsKey)},
      {"five bytes with a key", QByteArray("abcde"), kKeyA, QString::fromUtf8(maintenance_text::kCannotOpen)},
      {"another device's key", keyed, kKeyB, QString::fromUtf8(maintenance_text::kCannotOpen)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { inspectSqliteBackup(c.bytes, name_, c.key, root()); }), c.message) << c.what;
    EXPECT_TRUE(tempFiles().isEmpty()) << c.what;
  }
}

TEST_F(ImagesTest, RestoreKeepsTheLiveEncryption) {
  // Live encrypted, image plaintext: installed encrypted with the live key.
  makeLedger(live(), kKeyA, 30, 1);
  // The second argument is the key of the live database and the last is this device's stored key.
  // The image has 4 accounts and so 8 activities, while the replaced database had 1 account and 2
  // activities; the counts below rely on that difference.
  const QString backup = restoreSqliteDatabase(image(std::nullopt, 30, 4), kKeyA, name_, root(), kKeyA);
  EXPECT_EQ(databaseFileState(name_, root()), DatabaseFileState::encrypted);
  EXPECT_EQ(activityCount(live(), kKeyA), 8);
  // The one new backup holds the replaced database, and its path is the result.
  const auto backups = listLocalBackups(name_, root());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].path, backup);
  EXPECT_EQ(activityCount(backup, kKeyA), 2);
  EXPECT_TRUE(tempFiles().isEmpty());

  // Live plaintext, image encrypted with this device's key: installed plaintext.
  QFile::remove(live());
  // The encrypted file had to go first: makeLedger would otherwise open it without a key and try
  // to create tables that already exist.
  makeLedger(live(), std::nullopt, 30, 1);
  // There is no live key here, so the encrypted image can be opened just through the stored key in
  // the last argument. Its 3 accounts give the 6 activities expected below.
  restoreSqliteDatabase(image(kKeyA, 30, 3), std::nullopt, name_, root(), kKeyA);
  EXPECT_EQ(databaseFileState(name_, root()), DatabaseFileState::plaintext);
  EXPECT_EQ(activityCount(live(), std::nullopt), 6);

  // An older schema is installed as it is; the next open upgrades it.
  restoreSqliteDatabase(image(std::nullopt, 12, 2), std::nullopt, name_, root(), kKeyA);
  EXPECT_EQ(userVersionOf(live(), std::nullopt), 12);

  // No live file yet: the image becomes it.
  QTemporaryDir fresh;
  restoreSqliteDatabase(image(std::nullopt, 30, 2), std::nullopt, name_, fresh.path(), std::nullopt);
  EXPECT_EQ(activityCount(databasePath(name_, fresh.path()), std::nullopt), 4);
}

TEST_F(ImagesTest, ARefusedImageLeavesTheLiveDatabaseAndNoTemporaryFile) {
  makeLedger(live(), std::nullopt, 30, 1);
  // Whole bytes are kept rather than a row count, so even a change that leaves the rows alone
  // would show.
  const QByteArray before = readFile(live());
  const QString brokenPath = scratch_.path() + QStringLiteral("/broken.sqlite");
  makeLedger(brokenPath, std::nullopt);
  // The account 'nobody' does not exist and the asset is NULL, so the account reference is the one
  // broken link in an otherwise complete image.
  execOn(brokenPath, std::nullopt, "INSERT INTO activity_records VALUES ('orphan', 'nobody', NULL, '1')");
  QByteArray truncated = image(std::nullopt);
  // The first half still carries the SQLite header, so the image is taken for a plaintext database
  // and is refused by the integrity check instead of being reported as unopenable.
  truncated.truncate(truncated.size() / 2);

  struct Case {
    const char* what;
    QByteArray bytes;
    std::optional<QString> storedKey;
    QString message;
  };
  const Case cases[] = {
      {"broken foreign key", readFile(brokenPath), std::nullopt, QString::fromUtf8(maintenance_text::kForeignKeysFailed)},
      {"version 31", image(std::nullopt, 31), std::nullopt, QStringLiteral("备份 schema 版本 31 不受支持。")},
      {"version 0", image(std::nullopt, 0), std::nullopt, QStringLiteral("备份 schema 版本 0 不受支持。")},
      {"encrypted, no key at all", image(kKeyA), std::nullopt, QString::fromUtf8(maintenance_text::kRestoreNeedsKey)},
      {"encrypted with another key", image(kKeyB), kKeyA, QString::fromUtf8(maintenance_text::kCannotOpen)},
      {"cut short", truncated, std::nullopt, QString::fromUtf8(maintenance_text::kIntegrityFailed)},
  };
  for (const Case& c : cases) {
    // The live database is plaintext in all cases, so the live key stays empty and just the stored
    // key varies.
    EXPECT_EQ(errorOf([&] { restoreSqliteDatabase(c.bytes, std::nullopt, name_, root(), c.storedKey); }), c.message)
        << c.what;
    EXPECT_EQ(readFile(live()), before) << c.what;
    EXPECT_TRUE(tempFiles().isEmpty()) << c.what;
    // An empty list shows that the image is refused before a backup of the live file is kept.
    EXPECT_TRUE(listLocalBackups(name_, root()).empty()) << c.what;
  }
}

TEST_F(ImagesTest, AFailedInstallRollsBack) {
  makeLedger(live(), kKeyA, 30, 1);
  const QByteArray before = readFile(live());
  // The hook receives a rename as "from -> to". Matching the end of that text picks renames onto
  // the live path, including one tried during a rollback, and lets renames to other targets
  // through.
  const QString installTarget = QStringLiteral(" -> ") + live();
  HookedFileOperations files([&](const char* op, const QString& path) {
    if (std::string(op) == "rename" && path.endsWith(installTarget)) throw FileSystemError("install refused");
  });
  EXPECT_THROW(restoreSqliteDatabase(image(std::nullopt), kKeyA, name_, root(), kKeyA, files), FileSystemError);
  EXPECT_EQ(readFile(live()), before);
  // The backup made before the install stays in place although the install failed.
  EXPECT_EQ(listLocalBackups(name_, root()).size(), 1u);
  EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_F(ImagesTest, PortableExportIsPlaintextAndLeavesNothingBehind) {
  // Version 27 differs from the default 30, so the check on the exported copy shows that exporting
  // does not upgrade the schema.
  makeLedger(live(), kKeyA, 27, 4);
  const QByteArray bytes = exportPortableDatabaseImage(kKeyA, name_, root());
  EXPECT_TRUE(looksLikeSqlite(bytes));
  const QString copy = scratch_.path() + QStringLiteral("/portable.sqlite");
  writeFile(copy, bytes);
  EXPECT_EQ(activityCount(copy, std::nullopt), 8);
  EXPECT_EQ(userVersionOf(copy, std::nullopt), 27);
  // This lists the files directly in the root; subfolders and their contents are not part of it.
  EXPECT_EQ(filesIn(root()), QStringList{QStringLiteral("cindral.sqlite")});
  EXPECT_EQ(databaseFileState(name_, root()), DatabaseFileState::encrypted);

  QFile::remove(live());
  makeLedger(live(), std::nullopt, 30, 1);
  const QByteArray plain = exportPortableDatabaseImage(std::nullopt, name_, root());
  writeFile(copy, plain);
  EXPECT_EQ(activityCount(copy, std::nullopt), 2);

  // A failure on the way still removes the copy.
  HookedFileOperations files(failWhen("rename", QStringLiteral(".portable-")));
  QFile::remove(live());
  makeLedger(live(), kKeyA, 30, 1);
  // The hook looks for ".portable-" in the joined source and target names, so a rename fails
  // whichever side carries it. The live file must then be the sole file left in the root.
  EXPECT_THROW(exportPortableDatabaseImage(kKeyA, name_, root(), files), FileSystemError);
  EXPECT_EQ(filesIn(root()), QStringList{QStringLiteral("cindral.sqlite")});
}

}  // namespace
}  // namespace cindral::db
