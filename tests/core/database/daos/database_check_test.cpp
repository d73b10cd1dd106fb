// The database self-check over app_kv of a real, encrypted file: the stamp
// written, read back and found by the sqlcipher tool with the key only.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "core/database/daos/database_check_store.h"
#include "core/database/database_providers.h"
#include "core/diagnostics/diagnostics_providers.h"
#include "core/logging/logging_providers.h"
#include "dao_fixture.h"

namespace cindral::db {
namespace {

using testing::DaoTest;
using testing::waitTask;

const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// Runs the sqlcipher shell on a file; the last line it printed ("PRAGMA key"
// prints "ok" first), or nothing on failure.
std::optional<QString> sqlcipherShell(const QString& file, const QString& script) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
  if (tool.isEmpty()) return std::nullopt;
  QProcess p;
  p.start(tool, {QStringLiteral("-batch"), file});
  p.write(script.toUtf8());
  // Ends the shell's input so that it runs the script and exits. Without this it would go on
  // waiting for more and run into the ten-second limit.
  p.closeWriteChannel();
  if (!p.waitForFinished(10'000) || p.exitCode() != 0) return std::nullopt;
  // Trimming first removes the final newline; otherwise the last element of the split would be an
  // empty string. Output that is empty altogether gives an empty string, not nullopt.
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
  return lines.last().trimmed();
}

// Adds the lines of the diagnostics logger to the fixture, kept apart from the database logger's
// lines that log() returns.
class DatabaseCheckTest : public DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    RootLogger::setLevel(LogLevel::all);
    checkSub_ = RootLogger::subscribe([this](const LogRecord& r) {
      if (r.loggerName == QStringLiteral("Cindral.诊断")) checkLines_.push_back(r.message);
    });
  }
  QStringList checkLines() {
    // Log records may still be queued; delivering them first makes the list complete up to this
    // call.
    RootLogger::deliverPending();
    return checkLines_;
  }

 private:
  QStringList checkLines_;
  // Declared after the list it fills, so it is destroyed first and the callback cannot write to a
  // list that is gone.
  RootLogger::Subscription checkSub_;
};

TEST_F(DatabaseCheckTest, WritesAndReadsBackTheStampInAnEncryptedFile) {
  // Skipping here also gives the last check its meaning: sqlcipherShell returns nullopt for a
  // missing tool too, which would look like an unreadable file.
  if (QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty()) GTEST_SKIP() << "no sqlcipher tool";
  auto encrypted = open(kKey, QStringLiteral("cindral_check"));
  QStringList stamps{QStringLiteral("2024-05-01T08:00:00.000Z"), QStringLiteral("2024-05-01T08:00:01.500Z")};
  // The clock below hands out the stamps in turn, so each check may ask for the time just once; a
  // third call would run past the list.
  int next = 0;
  DiagnosticsService service(std::make_shared<AppKvDatabaseCheckStore>(appKvDao(encrypted)), nullptr,
                             AppLogger::named(QStringLiteral("Cindral.诊断")), [&] {
                               return QDateTime::fromString(stamps[next++], Qt::ISODateWithMs);
                             });
  EXPECT_EQ(waitTask(service.runDatabaseCheck()), stamps[0]);
  EXPECT_EQ(waitTask(service.runDatabaseCheck()), stamps[1]);
  EXPECT_EQ(checkLines(), (QStringList{"开始数据库自检 | key=last_database_check", "数据库自检成功 | 值=" + stamps[0],
                                       "开始数据库自检 | key=last_database_check", "数据库自检成功 | 值=" + stamps[1]}));
  // The database's own lines show the length, the check's the stamp.
  EXPECT_TRUE(log().contains("INFO 写入键值成功 | key=last_database_check | 内容长度=24"));
  // A hit shows that the check read the value back from the database and did not just compare what
  // it had in memory.
  EXPECT_TRUE(log().contains("FINE 读取键值 | key=last_database_check | 命中=true"));
  // The path is taken while the object still exists. The file is then closed before another
  // process opens it.
  const QString file = encrypted->filePath();
  waitTask(encrypted->close());
  encrypted.reset();

  // The count in front shows that the second check replaced the row: the result is "1 " and the
  // second stamp, not two rows.
  const QString select = QStringLiteral("SELECT count(*) || ' ' || value FROM app_kv WHERE key = 'last_database_check';\n");
  EXPECT_EQ(sqlcipherShell(file, "PRAGMA key = \"x'" + kKey + "'\";\n" + select), "1 " + stamps[1]);
  EXPECT_EQ(sqlcipherShell(file, select), std::nullopt);  // unreadable without the key
}

TEST_F(DatabaseCheckTest, AMismatchFailsAndLogsTheError) {
  // A trigger that changes the stamp behind the check's back.
  exec(
      "CREATE TRIGGER tamper AFTER INSERT ON app_kv WHEN NEW.key = 'last_database_check' BEGIN "
      "UPDATE app_kv SET value = 'tampered' WHERE key = NEW.key; END");
  // The fixture's database is new, so the check's write is an insert and fires the trigger. The
  // read then returns "tampered" instead of the stamp.
  DiagnosticsService service(std::make_shared<AppKvDatabaseCheckStore>(appKvDao(db)), nullptr,
                             AppLogger::named(QStringLiteral("Cindral.诊断")));
  EXPECT_THROW(waitTask(service.runDatabaseCheck()), DatabaseCheckMismatch);
  EXPECT_EQ(checkLines().last(), "数据库自检失败 | 写入值与读取值不一致");
}

TEST_F(DatabaseCheckTest, TheServiceProviderFollowsTheCurrentDatabase) {
  // The scope starts on the fixture's database and has no API client, which the database check
  // does not need.
  ProviderContainer scope{{databaseStateProvider.overrideWith([database = db] {
                             return std::make_shared<DatabaseState>(database);
                           }),
                           databaseCheckStoreOverride(), apiClientProvider.overrideWithValue(nullptr),
                           appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))}};
  const QString first = waitTask(scope.read(diagnosticsServiceProvider)->runDatabaseCheck());
  // Read through a separate DAO on the database itself, which proves where the stamp went and not
  // just that the check succeeded.
  EXPECT_EQ(waitTask(appKvDao(db).read("last_database_check")), first);

  auto other = open(std::nullopt, QStringLiteral("cindral_other"));
  scope.notifier(databaseStateProvider)->setState(other);
  // The service is read from the scope again after the switch. Were the provider to keep the
  // earlier service, the stamp would land in the first database and the next check would fail.
  const QString second = waitTask(scope.read(diagnosticsServiceProvider)->runDatabaseCheck());
  EXPECT_EQ(waitTask(appKvDao(other).read("last_database_check")), second);
  // TearDown closes the fixture's own database alone, so this second one is closed here.
  waitTask(other->close());
}

}  // namespace
}  // namespace cindral::db
