// Every file that holds the ledger, whole or in part, is created readable by
// its owner only, whatever the umask and the mode of the file it was copied
// from: the live database and its side files, backups, staged copies,
// exports and images; the folders made for them are 0700. Each operation
// runs with a hook that looks at every file beside the live one (and in
// "tmp") before each of its file steps, so that short-lived files are seen
// too.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include <sys/stat.h>

#include "core/config/app_environment.h"
#include "core/database/app_database.h"
#include "core/database/maintenance/database_images.h"
#include "core/database/maintenance/encryption_conversion.h"
#include "maintenance_test_support.h"

namespace cindral::db {
namespace {

using namespace testing;

const QString kName = QStringLiteral("cindral");

int modeOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

void setMode(const QString& path, int mode) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0); }

std::string octal(int mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// The files directly in a folder (names relative to `root`).
void collect(const QString& root, const QString& sub, std::map<QString, int>& out) {
  const QString folder = sub.isEmpty() ? root : root + QLatin1Char('/') + sub;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    out[sub.isEmpty() ? name : sub + QLatin1Char('/') + name] = modeOf(folder + QLatin1Char('/') + name);
  }
}

class FileModesTest : public ::testing::Test {
 protected:
  // A umask that leaves files readable by everyone, as on most desktops.
  void SetUp() override { previousUmask_ = ::umask(022); }
  void TearDown() override { ::umask(previousUmask_); }

  QString root() const { return dir_->path(); }
  QString live() const { return databasePath(kName, root()); }

  // A file planted by the test, world-readable like one an older version
  // wrote.
  void plant(const QString& path, const std::optional<QString>& key, int version = 30) {
    makeLedger(path, key, version, 2);
    setMode(path, 0644);
    planted_.insert(fileNameOf(path));
  }

  // Runs the operation with the watching hook; every file that was not
  // planted must be 0600 whenever it is seen.
  void watch(const std::function<void(FileOperations&)>& operation) {
    HookedFileOperations files([this](const char*, const QString&) { look(); });
    operation(files);
    look();
  }

  void look() {
    std::map<QString, int> modes;
    collect(root(), QString(), modes);
    collect(root(), QStringLiteral("tmp"), modes);
    for (const auto& [name, mode] : modes) {
      if (planted_.contains(name)) continue;
      seen_.insert(name);
      if (mode != 0600) wrong_[name] = mode;
    }
  }

  bool sawFileContaining(const QString& part) const {
    return std::any_of(seen_.begin(), seen_.end(), [&](const QString& name) { return name.contains(part); });
  }

  void expectNothingWrong() const {
    for (const auto& [name, mode] : wrong_) ADD_FAILURE() << name.toStdString() << " has mode " << octal(mode);
  }

  std::unique_ptr<QTemporaryDir> dir_ = std::make_unique<QTemporaryDir>();
  mode_t previousUmask_ = 0;
  std::set<QString> planted_;
  std::set<QString> seen_;
  std::map<QString, int> wrong_;
};

TEST_F(FileModesTest, EveryMaintenanceOperationWritesOwnerOnlyFiles) {
  struct Case {
    const char* what;
    std::optional<QString> liveKey;
    int liveVersion;
    std::function<void(FileOperations&, const QString& root)> run;
    std::vector<const char*> staged;  // parts of names that must have been seen
  };
  QTemporaryDir images;
  const QString image = images.path() + QStringLiteral("/image.sqlite");
  makeLedger(image, std::nullopt, 30, 4);
  const QByteArray imageBytes = readFile(image);

  const Case cases[] = {
      {"switching encryption on", std::nullopt, 30,
       [](FileOperations& f, const QString& r) { convertDatabaseEncryption(std::nullopt, kName, kKeyA, r, f); },
       {".rekey-", ".copy-", ".pre-restore-"}},
      {"switching encryption off", kKeyA, 30,
       [](FileOperations& f, const QString& r) { convertDatabaseEncryption(kKeyA, kName, std::nullopt, r, f); },
       {".rekey-", ".copy-", ".pre-restore-"}},
      {"restoring an image", kKeyA, 30,
       [&](FileOperations& f, const QString& r) { restoreSqliteDatabase(imageBytes, kKeyA, kName, r, kKeyA, f); },
       {"tmp/cindral-restore-", ".rekey-", ".pre-restore-"}},
      {"making a portable image", kKeyA, 30,
       [](FileOperations& f, const QString& r) { exportPortableDatabaseImage(kKeyA, kName, r, f); },
       {".portable-"}},
      {"inspecting an image", kKeyA, 30,
       [&](FileOperations& f, const QString& r) { inspectSqliteBackup(imageBytes, kName, kKeyA, r, f); },
       {"tmp/cindral-inspect-"}},
      {"the backup before a schema upgrade", std::nullopt, 12,
       [](FileOperations& f, const QString& r) { backupBeforeMigration(kName, std::nullopt, r, f); },
       {".pre-migration-", ".copy-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_ = std::make_unique<QTemporaryDir>();
    planted_.clear();
    seen_.clear();
    wrong_.clear();
    plant(live(), c.liveKey, c.liveVersion);
    // A plaintext backup, which switching encryption on re-keys in place.
    plant(live() + QStringLiteral(".pre-migration-20240101010101123"), std::nullopt, 12);

    watch([&](FileOperations& files) { c.run(files, root()); });
    expectNothingWrong();
    for (const char* part : c.staged) EXPECT_TRUE(sawFileContaining(QString::fromLatin1(part))) << part;
    if (QDir(root() + QStringLiteral("/tmp")).exists()) EXPECT_EQ(octal(modeOf(root() + QStringLiteral("/tmp"))), "0700");
  }
}

TEST_F(FileModesTest, FilesReplacedInPlaceEndOwnerOnly) {
  // The live file after a conversion and a backup re-keyed in place are new
  // files under old names.
  plant(live(), std::nullopt);
  const QString backup = live() + QStringLiteral(".pre-migration-20240101010101123");
  plant(backup, std::nullopt, 12);
  convertDatabaseEncryption(std::nullopt, kName, kKeyA, root());
  EXPECT_EQ(octal(modeOf(live())), "0600");
  EXPECT_EQ(fileStateOfPath(backup), DatabaseFileState::encrypted);
  EXPECT_EQ(octal(modeOf(backup)), "0600");
  for (const DatabaseBackupInfo& info : listLocalBackups(kName, root())) {
    EXPECT_EQ(octal(modeOf(info.path)), "0600") << info.fileName.toStdString();
  }

  // A portable image only reads the live file: its mode stays as it was.
  setMode(live(), 0640);
  exportPortableDatabaseImage(kKeyA, kName, root());
  EXPECT_EQ(octal(modeOf(live())), "0640");
}

TEST_F(FileModesTest, TheApplicationCreatesItsDatabaseAndFoldersOwnerOnly) {
  const QString documents = root() + QStringLiteral("/home/Documents");
  AppDatabase::Options options;
  options.documentsDirectory = documents;
  auto db = AppDatabase::create(kName, kKeyA, AppLogger::create(AppEnv::forEnvironment(AppEnvironment::dev)), options);
  runTask(db->run([](DatabaseSession& s) {
    s.execute("CREATE TABLE IF NOT EXISTS probe (x)");
    s.execute("INSERT INTO probe VALUES (1)");
  }));
  std::map<QString, int> modes;
  collect(documents, QString(), modes);
  ASSERT_TRUE(modes.contains(QStringLiteral("cindral.sqlite")));
  for (const auto& [name, mode] : modes) EXPECT_EQ(octal(mode), "0600") << name.toStdString();
  EXPECT_EQ(octal(modeOf(root() + QStringLiteral("/home"))), "0700");
  EXPECT_EQ(octal(modeOf(documents)), "0700");
  runTask(db->close());
}

}  // namespace
}  // namespace cindral::db
