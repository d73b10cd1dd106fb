/*
 * Runs the log file sink against real files and checks their names, sizes, contents and access
 * modes. A written entry becomes one UTF-8 line. If the current size plus that line would pass the
 * limit, cindral.log is first shifted to cindral.1.log, older files move up one, and the one at
 * the retained count is deleted. The size of a file that is already there is carried over. A
 * failed write, folder creation or rotation switches the sink off instead of throwing, while
 * clear() throws.
 */
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/logging/log_entry.h"
#include "core/logging/log_file_sink.h"
#include "logging_test_support.h"

namespace cindral {
namespace {

using testing::LoggingTest;

// logs() only names the folder. Tests that plant files there make it with mkpath first; the others
// leave that to the sink.
class LogFileSinkTest : public LoggingTest {
 protected:
  QString logs() const { return path(QStringLiteral("logs")); }
  QString file(const QString& name) const { return logs() + QLatin1Char('/') + name; }
};

TEST_F(LogFileSinkTest, PathsUseForwardSlashes) {
  LogFileSink sink(QStringLiteral("/data/logs"), 100, 3);
  EXPECT_EQ(sink.currentFile(), QStringLiteral("/data/logs/cindral.log"));
  // The current file comes first, then the rolled ones from newest to oldest.
  EXPECT_EQ(sink.allFiles(), (QStringList{QStringLiteral("/data/logs/cindral.log"), QStringLiteral("/data/logs/cindral.1.log"),
                                          QStringLiteral("/data/logs/cindral.2.log"),
                                          QStringLiteral("/data/logs/cindral.3.log")}));
  LogFileSink zero(QStringLiteral("/data/logs"), 100, 0);
  EXPECT_EQ(zero.retainedCount(), 1);
}

TEST_F(LogFileSinkTest, WritesFormattedUtf8LinesAndCreatesTheFolder) {
  LogFileSink sink(logs(), 1 << 20, 5);
  sink.write(LogEntry{QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2, 41)), LogLevel::warning, QStringLiteral("网络"),
                      QStringLiteral("请求失败"), {}, {}});
  // Unbuffered: the line is in the file before any flush.
  const QByteArray expected = QStringLiteral("2025-03-07 09:05:02.041 [警告] [网络] 请求失败\n").toUtf8();
  EXPECT_EQ(readAll(file(QStringLiteral("cindral.log"))), expected);
  // The size counts bytes including the line feed, not characters.
  EXPECT_EQ(sink.currentSize(), expected.size());
}

// Max 20 bytes, 2 rolled files. Chinese characters count three bytes.
TEST_F(LogFileSinkTest, RotatesBySizeCountingUtf8Bytes) {
  LogFileSink sink(logs(), 20, 2);
  struct Step {
    QString line;
    qint64 current, rolled1, rolled2;  // sizes after the write, -1 when absent
  };
  // 一二三 takes 9 bytes and a line feed, so 10. A second such line reaches 20, which is allowed
  // because only going over the limit rotates. The 27-byte line rotates since 4 + 27 is over 20,
  // and is then written whole although it is over the limit by itself.
  const Step steps[] = {
      {QStringLiteral("一二三"), 10, -1, -1},
      {QStringLiteral("四五六"), 20, -1, -1},                       // fits exactly
      {QStringLiteral("七"), 4, 20, -1},                            // 24 > 20
      {QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 27, 4, 20},     // too long alone: written alone
      {QStringLiteral("x"), 2, 27, 4},                              // the oldest is dropped
  };
  for (const Step& s : steps) {
    sink.writeLine(s.line);
    SCOPED_TRACE(s.line.toStdString());
    EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.log"))), s.current);
    EXPECT_EQ(sink.currentSize(), s.current);
    EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.1.log"))), s.rolled1);
    EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.2.log"))), s.rolled2);
  }
  EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.3.log"))), -1);
  EXPECT_EQ(readAll(file(QStringLiteral("cindral.1.log"))), QByteArray("abcdefghijklmnopqrstuvwxyz\n"));
  EXPECT_EQ(readAll(file(QStringLiteral("cindral.2.log"))), QStringLiteral("七\n").toUtf8());
  EXPECT_FALSE(sink.isDisabled());
}

TEST_F(LogFileSinkTest, TwoMegabyteBoundaryAfterRestart) {
  const qint64 max = 2 * LogFileSink::kBytesPerMb;
  const QString line(199, QLatin1Char('a'));  // 200 bytes with its line feed
  ASSERT_TRUE(QDir().mkpath(logs()));

  // 2,097,000 + 200 > 2,097,152: rotate first.
  writeBytes(file(QStringLiteral("cindral.log")), 2'097'000);
  {
    // A new sink has to count the 2,097,000 bytes already on disk; starting from zero, the line
    // would fit and nothing would rotate.
    LogFileSink sink(logs(), max, 5);
    sink.writeLine(line);
    EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.1.log"))), 2'097'000);
    EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.log"))), 200);
  }
  // Removed so that the last check can show the second sink did not rotate.
  QFile::remove(file(QStringLiteral("cindral.1.log")));

  // 2,096,952 + 200 = 2,097,152: fits.
  writeBytes(file(QStringLiteral("cindral.log")), 2'096'952);
  LogFileSink sink(logs(), max, 5);
  sink.writeLine(line);
  EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.log"))), 2'097'152);
  EXPECT_EQ(sink.currentSize(), 2'097'152);
  EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.1.log"))), -1);
}

TEST_F(LogFileSinkTest, RetainedCountOneKeepsOneRolledFile) {
  LogFileSink sink(logs(), 4, 1);
  // Each line is 4 bytes, the whole limit, so the second and third both rotate, and aaa is deleted
  // when bbb takes the one rolled place.
  sink.writeLine(QStringLiteral("aaa"));
  sink.writeLine(QStringLiteral("bbb"));
  sink.writeLine(QStringLiteral("ccc"));
  EXPECT_EQ(readAll(file(QStringLiteral("cindral.log"))), QByteArray("ccc\n"));
  EXPECT_EQ(readAll(file(QStringLiteral("cindral.1.log"))), QByteArray("bbb\n"));
  EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.2.log"))), -1);
}

TEST_F(LogFileSinkTest, LoweredRetainedCountLeavesOlderFilesAlone) {
  ASSERT_TRUE(QDir().mkpath(logs()));
  // File n is n bytes long, so after the shift its size tells which file it was.
  for (int n = 1; n <= 5; ++n) writeBytes(file(QStringLiteral("cindral.%1.log").arg(n)), n);
  writeBytes(file(QStringLiteral("cindral.log")), 10);
  LogFileSink sink(logs(), 12, 5);
  // Lowers the count from 5 to 3 on an existing sink; the shift then works on files 1 to 3 and
  // leaves 4 and 5 in place.
  sink.configure(12, 3);
  sink.writeLine(QStringLiteral("abc"));  // 10 + 4 > 12
  EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.log"))), 4);
  EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.1.log"))), 10);
  EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.2.log"))), 1);
  EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.3.log"))), 2);  // the old 3 was deleted
  EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.4.log"))), 4);
  EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.5.log"))), 5);

  sink.clear();
  for (const QString& name : {QStringLiteral("cindral.log"), QStringLiteral("cindral.1.log"),
                              QStringLiteral("cindral.2.log"), QStringLiteral("cindral.3.log")}) {
    EXPECT_EQ(sizeOf(file(name)), -1) << name.toStdString();
  }
  EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.4.log"))), 4);
  EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.5.log"))), 5);
  EXPECT_EQ(sink.currentSize(), 0);

  sink.writeLine(QStringLiteral("new"));
  EXPECT_EQ(readAll(file(QStringLiteral("cindral.log"))), QByteArray("new\n"));
}

TEST_F(LogFileSinkTest, WithoutAFolderNothingHappens) {
  LogFileSink sink(std::nullopt, 10, 1);
  sink.writeLine(QStringLiteral("x"));
  sink.flush();
  sink.clear();
  // Disabled means an error happened. Here there is just nowhere to write, so the sink is
  // unavailable but not disabled.
  EXPECT_FALSE(sink.isDisabled());
  EXPECT_FALSE(sink.isAvailable());
  EXPECT_TRUE(sink.allFiles().isEmpty());
}

TEST_F(LogFileSinkTest, FirstWriteErrorSwitchesTheSinkOff) {
  // A file that refuses every write.
  ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/dev/full")));
  ASSERT_TRUE(QDir().mkpath(logs()));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), file(QStringLiteral("cindral.log"))));
  // /dev/full can be opened but fails each write with no space left, so the sink counts as
  // available until the first line.
  LogFileSink sink(logs(), 1 << 20, 2);
  EXPECT_TRUE(sink.isAvailable());
  sink.writeLine(QStringLiteral("lost"));
  EXPECT_TRUE(sink.isDisabled());
  EXPECT_FALSE(sink.isAvailable());
  EXPECT_FALSE(sink.isOpen());
  EXPECT_EQ(sink.currentSize(), 0);
  // Once switched off, the sink does not open the file again for a later line.
  sink.writeLine(QStringLiteral("also lost"));
  EXPECT_FALSE(sink.isOpen());
}

TEST_F(LogFileSinkTest, FolderThatCannotBeCreatedSwitchesTheSinkOff) {
  writeBytes(path(QStringLiteral("plain-file")), 1);
  // A plain file stands where the parent folder should be, so the folder cannot be made.
  LogFileSink sink(path(QStringLiteral("plain-file/logs")), 100, 2);
  sink.writeLine(QStringLiteral("x"));
  EXPECT_TRUE(sink.isDisabled());
}

TEST_F(LogFileSinkTest, RefusedRotationSwitchesTheSinkOff) {
  // A non-empty directory where the rolled file must be deleted.
  ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("cindral.1.log/keep"))));
  LogFileSink sink(logs(), 4, 1);
  // Fits without rotating, so the blocked name causes no error until the next line.
  sink.writeLine(QStringLiteral("aaa"));
  EXPECT_FALSE(sink.isDisabled());
  sink.writeLine(QStringLiteral("bbb"));
  EXPECT_TRUE(sink.isDisabled());
  // The rotation fails without moving the current file, so aaa stays and bbb is lost.
  EXPECT_EQ(readAll(file(QStringLiteral("cindral.log"))), QByteArray("aaa\n"));

  // Clearing passes its error on and does not touch the flag.
  LogFileSink other(logs(), 4, 1);
  // cindral.1.log is still a non-empty folder and cannot be deleted as a file.
  EXPECT_THROW(other.clear(), LogFileError);
  EXPECT_FALSE(other.isDisabled());
}

TEST_F(LogFileSinkTest, FlushAndDisposeKeepTheData) {
  LogFileSink sink(logs(), 100, 2);
  sink.writeLine(QStringLiteral("a"));
  sink.flush();
  EXPECT_TRUE(sink.isOpen());
  EXPECT_FALSE(sink.isDisabled());
  sink.dispose();
  EXPECT_FALSE(sink.isOpen());
  EXPECT_EQ(readAll(file(QStringLiteral("cindral.log"))), QByteArray("a\n"));
}

// Returns -1 when stat fails, which matches no expected mode. The mask drops the file type and
// keeps the permission and special bits.
int modeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

// Log lines name accounts and amounts: the files are their owner's only,
// whatever the umask.
TEST_F(LogFileSinkTest, LogFilesAndTheirFoldersAreOwnerOnly) {
  // With 022, plain creation would typically give 0755 folders and 0644 files, so the owner-only
  // modes must come from the sink. The umask belongs to the whole process and is put back
  // afterwards.
  const mode_t previous = ::umask(022);
  const QString nested = path(QStringLiteral("support/app/logs"));
  {
    LogFileSink sink(nested, 4, 2);
    sink.writeLine(QStringLiteral("aaa"));  // creates the folders and the current file
    sink.writeLine(QStringLiteral("bbb"));  // rotates: rolled file 1 and a new current file
    sink.writeLine(QStringLiteral("ccc"));
    sink.dispose();
  }
  ::umask(previous);
  const struct {
    QString path;
    int mode;
  } cases[] = {
      {path(QStringLiteral("support")), 0700},
      {path(QStringLiteral("support/app")), 0700},
      {nested, 0700},
      {nested + QStringLiteral("/cindral.log"), 0600},
      {nested + QStringLiteral("/cindral.1.log"), 0600},
      {nested + QStringLiteral("/cindral.2.log"), 0600},
  };
  for (const auto& c : cases) EXPECT_EQ(modeOf(c.path), c.mode) << c.path.toStdString();
}

TEST_F(LogFileSinkTest, FilesAnEarlierRunLeftOpenAreTightenedAtStartNeverWidened) {
  ASSERT_TRUE(QDir().mkpath(logs()));
  // For the files within the retained count, the result is the old mode without the group and
  // other bits: 0644 becomes 0600, but 0440 becomes 0400, as owner write access is not added.
  const struct {
    const char* name;
    int before;
    int after;
  } cases[] = {
      {"cindral.log", 0644, 0600},
      {"cindral.1.log", 0666, 0600},
      {"cindral.2.log", 0440, 0400},
      {"cindral.4.log", 0644, 0644},  // beyond the retained count: not the sink's
  };
  for (const auto& c : cases) {
    writeBytes(file(QString::fromLatin1(c.name)), 3);
    // Set with chmod because the umask can cut the mode a new file gets.
    ASSERT_EQ(::chmod(QFile::encodeName(file(QString::fromLatin1(c.name))).constData(), c.before), 0);
  }
  // Tightened when the sink is made, before anything is written.
  LogFileSink sink(logs(), 100, 3);
  for (const auto& c : cases) EXPECT_EQ(modeOf(file(QString::fromLatin1(c.name))), c.after) << c.name;
  sink.writeLine(QStringLiteral("x"));
  // 3 bytes from before plus x and a line feed: the file is appended to, not replaced.
  EXPECT_EQ(sizeOf(file(QStringLiteral("cindral.log"))), 5);
}

}  // namespace
}  // namespace cindral
