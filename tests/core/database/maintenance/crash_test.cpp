// Kills a child process (SIGKILL) in the middle of an encryption change (on
// and off) and of a restore, before each file operation in turn (and, for
// copies and writes, half-way through one), then starts again as the
// application does: no staged file survives the start, only the live file
// and whole backups remain; the live database opens with all its rows, or
// its rollback copy does; and the operation, run again, succeeds.
//
// The child is this test binary again, running the disabled test below with
// the crash point in its environment.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

#include "core/database/maintenance/database_images.h"
#include "core/database/maintenance/encryption_conversion.h"
#include "maintenance_test_support.h"
#include "support/child_run.h"

namespace cindral::db {
namespace {

using namespace testing;

const QString kName = QStringLiteral("cindral");
constexpr int kLiveRows = 6;    // three accounts
constexpr int kImageRows = 10;  // five accounts

bool changesFiles(const std::string& op) {
  return op == "copy" || op == "rename" || op == "remove" || op == "write" || op == "create";
}

// Counts the operations that change files and ends the process at one of them.
class CrashPoint {
 public:
  CrashPoint(int at, bool halfWay) : at_(at), halfWay_(halfWay) {}
  int seen() const { return seen_; }

  void operator()(const char* operation, const QString& path) {
    if (!changesFiles(operation)) return;
    if (++seen_ != at_) return;
    if (halfWay_) writeHalf(operation, path);
    std::raise(SIGKILL);
  }

 private:
  // A copy cut short: half of the bytes reach its (staged) target.
  static void writeHalf(const std::string& operation, const QString& path) {
    if (operation != "copy") return;
    const QStringList parts = path.split(QStringLiteral(" -> "));
    const QByteArray bytes = readFile(parts[0]);
    writeFile(parts[1], bytes.left(bytes.size() / 2));
  }

  int at_;
  bool halfWay_;
  int seen_ = 0;
};

bool startsEncrypted(const QString& scenario) { return scenario != QStringLiteral("convert"); }

void setUpScenario(const QString& scenario, const QString& root) {
  makeLedger(databasePath(kName, root), startsEncrypted(scenario) ? std::optional(kKeyA) : std::nullopt, 30, 3);
  // A plaintext backup, which switching encryption on re-keys.
  makeLedger(databasePath(kName, root) + QStringLiteral(".pre-migration-20240101010101123"), std::nullopt, 12, 2);
}

QByteArray restoreImage(const QString& scratch) {
  const QString path = scratch + QStringLiteral("/image.sqlite");
  if (!QFile::exists(path)) makeLedger(path, std::nullopt, 30, 5);
  return readFile(path);
}

// What the operation does, as the maintenance worker runs it.
void runScenario(const QString& scenario, const QString& root, const QString& scratch, FileOperations& files) {
  if (scenario == QStringLiteral("convert")) {
    convertDatabaseEncryption(std::nullopt, kName, kKeyA, root, files);
  } else if (scenario == QStringLiteral("convert-off")) {
    convertDatabaseEncryption(kKeyA, kName, std::nullopt, root, files);
  } else {
    restoreSqliteDatabase(restoreImage(scratch), kKeyA, kName, root, kKeyA, files);
  }
}

// The child: runs the scenario and dies at the crash point.
TEST(DISABLED_MaintenanceCrashChild, Run) {
  const QString scenario = qEnvironmentVariable("CINDRAL_CRASH_SCENARIO");
  const QString root = qEnvironmentVariable("CINDRAL_CRASH_ROOT");
  const QString scratch = qEnvironmentVariable("CINDRAL_CRASH_SCRATCH");
  if (scenario.isEmpty() || root.isEmpty()) GTEST_SKIP();
  CrashPoint crash(qEnvironmentVariableIntValue("CINDRAL_CRASH_AT"),
                   qEnvironmentVariable("CINDRAL_CRASH_HALF") == QStringLiteral("1"));
  HookedFileOperations files([&crash](const char* op, const QString& path) { crash(op, path); });
  runScenario(scenario, root, scratch, files);
}

cindral::testing::ChildRun runChild(const QString& scenario, const QString& root, const QString& scratch, int at,
                                   bool half) {
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("CINDRAL_CRASH_SCENARIO"), scenario);
  environment.insert(QStringLiteral("CINDRAL_CRASH_ROOT"), root);
  environment.insert(QStringLiteral("CINDRAL_CRASH_SCRATCH"), scratch);
  environment.insert(QStringLiteral("CINDRAL_CRASH_AT"), QString::number(at));
  environment.insert(QStringLiteral("CINDRAL_CRASH_HALF"), half ? QStringLiteral("1") : QStringLiteral("0"));
  return cindral::testing::runTestInChild(QStringLiteral("DISABLED_MaintenanceCrashChild.Run"), environment);
}

// The key the next start opens the file with: the probe decides, and this
// device has its key stored.
std::optional<QString> startUpKey(const QString& path) {
  return fileStateOfPath(path) == DatabaseFileState::encrypted ? std::optional(kKeyA) : std::nullopt;
}

// Rows of the file when it opens as start-up would open it; nothing when not.
std::optional<int> rowsAtStart(const QString& path) {
  if (fileStateOfPath(path) == DatabaseFileState::missing) return std::nullopt;
  try {
    verifyFile(path, startUpKey(path));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return activityCount(path, startUpKey(path));
}

// Beside the live file only the live file, whole backups and their side
// files; nothing in "tmp".
void expectNoStagedFile(const QString& root) {
  const QString live = databasePath(kName, root);
  QStringList allowed;
  for (const QString& path : QStringList{live} + [&] {
         QStringList backups;
         for (const DatabaseBackupInfo& backup : listLocalBackups(kName, root)) backups << backup.path;
         return backups;
       }()) {
    allowed << fileNameOf(path);
    for (const char* suffix : kSideFileSuffixes) allowed << fileNameOf(path) + QLatin1String(suffix);
  }
  for (const QString& file : filesIn(root)) EXPECT_TRUE(allowed.contains(file)) << "left behind: " << file.toStdString();
  for (const QString& file : filesIn(root + QStringLiteral("/tmp"))) ADD_FAILURE() << "left in tmp: " << file.toStdString();
  EXPECT_FALSE(QFile::exists(live + QStringLiteral(".restore-candidate")));
}

void checkAfterCrash(const QString& scenario, const QString& root, const QString& scratch, const std::string& where) {
  SCOPED_TRACE(where);
  const QString live = databasePath(kName, root);
  // The next start, before the database is opened.
  prepareDatabaseFilesAtStart(kName, root);
  expectNoStagedFile(root);

  const std::optional<int> rows = rowsAtStart(live);
  const std::set<int> whole =
      scenario == QStringLiteral("restore") ? std::set<int>{kLiveRows, kImageRows} : std::set<int>{kLiveRows};
  if (!rows || !whole.contains(*rows)) {
    // Only acceptable when the rollback copy holds the previous database.
    bool rescued = false;
    for (const DatabaseBackupInfo& backup : listLocalBackups(kName, root)) {
      if (backup.kind == QStringLiteral("pre-restore") && rowsAtStart(backup.path) == kLiveRows) rescued = true;
    }
    EXPECT_TRUE(rescued) << "live rows " << (rows ? std::to_string(*rows) : "none") << ", no rollback copy";
  }
  if (scenario == QStringLiteral("restore")) {
    // The live encryption never changes in a restore.
    EXPECT_NE(fileStateOfPath(live), DatabaseFileState::plaintext);
  }
  // Every listed backup is a whole database.
  for (const DatabaseBackupInfo& backup : listLocalBackups(kName, root)) {
    EXPECT_TRUE(rowsAtStart(backup.path).has_value()) << backup.fileName.toStdString();
  }

  // Starting again: the operation runs to its end and cleans up.
  const std::optional<QString> keyInForce = startUpKey(live);
  if (scenario == QStringLiteral("convert")) {
    // Switching on again: converts what is still plaintext, or, when the
    // file is already encrypted, re-keys the backups that are not.
    if (!keyInForce) {
      convertDatabaseEncryption(std::nullopt, kName, kKeyA, root);
    } else {
      EXPECT_TRUE(protectLocalBackups(kName, kKeyA, root).empty());
    }
    EXPECT_TRUE(plaintextLocalBackups(kName, root).empty());
  } else if (scenario == QStringLiteral("convert-off")) {
    if (keyInForce) convertDatabaseEncryption(kKeyA, kName, std::nullopt, root);
  } else {
    restoreSqliteDatabase(restoreImage(scratch), keyInForce, kName, root, kKeyA);
  }
  EXPECT_EQ(rowsAtStart(live), scenario == QStringLiteral("restore") ? kImageRows : kLiveRows);
  EXPECT_EQ(fileStateOfPath(live), scenario == QStringLiteral("convert-off") ? DatabaseFileState::plaintext
                                                                             : DatabaseFileState::encrypted);
  for (const QString& file : filesIn(root)) {
    EXPECT_FALSE(file.contains(QStringLiteral(".rekey-")) || file.contains(QStringLiteral(".copy-")))
        << file.toStdString();
  }
  EXPECT_TRUE(filesIn(root + QStringLiteral("/tmp")).isEmpty());
}

class MaintenanceCrashTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MaintenanceCrashTest, NothingIsLostWhereverTheProcessDies) {
  const QString scenario = QString::fromLatin1(GetParam());

  // A dry run counts the file operations of the scenario.
  int total = 0;
  {
    QTemporaryDir root;
    QTemporaryDir scratch;
    setUpScenario(scenario, root.path());
    CrashPoint counter(0, false);
    HookedFileOperations files([&counter](const char* op, const QString& path) { counter(op, path); });
    runScenario(scenario, root.path(), scratch.path(), files);
    total = counter.seen();
  }
  ASSERT_GE(total, 4);

  for (bool half : {false, true}) {
    for (int at = 1; at <= total; ++at) {
      QTemporaryDir root;
      QTemporaryDir scratch;
      setUpScenario(scenario, root.path());
      const cindral::testing::ChildRun child = runChild(scenario, root.path(), scratch.path(), at, half);
      const std::string where = scenario.toStdString() + " killed before file operation " + std::to_string(at) +
                                " of " + std::to_string(total) + (half ? ", half-way" : "");
      ASSERT_TRUE(child.killed) << where << "\n" << child.output.toStdString();
      checkAfterCrash(scenario, root.path(), scratch.path(), where);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, MaintenanceCrashTest, ::testing::Values("convert", "convert-off", "restore"));

}  // namespace
}  // namespace cindral::db
