/*
 * Drives a LogPipeline through real AppLogger calls and checks what reaches its in-memory history
 * and its log file. A typical test initializes a pipeline with a temporary folder, or with none,
 * logs a few records, and reads back the history entries or the file text. Records are checked
 * straight after the logging call, without running an event loop. The current pipeline, the root
 * level and the clock are process-wide, so the tests rely on the base fixture's teardown to reset
 * them.
 */
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "core/logging/app_logger.h"
#include "core/logging/log_entry.h"
#include "core/logging/log_file_sink.h"
#include "core/logging/log_pipeline.h"
#include "logging_test_support.h"

namespace cindral {
namespace {

using testing::LoggingTest;

class LogPipelineTest : public LoggingTest {
 protected:
  QString logs() const { return path(QStringLiteral("logs")); }
  QString logFile() const { return logs() + QStringLiteral("/cindral.log"); }
  // The newline that ends the last record makes split() return one empty string too many, so "a\n"
  // gives one line, not two. A missing file reads as empty bytes and gives an empty list.
  QStringList fileLines() const {
    QStringList lines = QString::fromUtf8(readAll(logFile())).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
  QStringList historyMessages(const LogPipeline& pipeline) const {
    QStringList messages;
    for (const HistoryEntry& e : pipeline.history()->entries()) messages << e.message;
    return messages;
  }
  // The part after "Cindral." is what the file and the history show as the tag, here 测试.
  const AppLogger logger = AppLogger::named(QStringLiteral("Cindral.测试"));
};

TEST_F(LogPipelineTest, VerbosityDecidesWhatIsRecorded) {
  struct Case {
    LogVerbosity verbosity;
    QStringList recorded;
  };
  // Each threshold includes its own level: debug starts at fine, so finest and finer are dropped
  // and five of the seven records stay.
  const Case cases[] = {
      {LogVerbosity::verbose, {"finest", "finer", "fine", "config", "info", "warning", "severe"}},
      {LogVerbosity::debug, {"fine", "config", "info", "warning", "severe"}},
      {LogVerbosity::info, {"info", "warning", "severe"}},
      {LogVerbosity::warning, {"warning", "severe"}},
      {LogVerbosity::error, {"severe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(logVerbosityStorageKey(c.verbosity).toStdString());
    auto pipeline = LogPipeline::initialize(std::nullopt, LogSettings::defaults().copyWith({.verbosity = c.verbosity}));
    EXPECT_EQ(RootLogger::level(), logVerbosityLevel(c.verbosity));
    for (LogLevel level : {LogLevel::finest, LogLevel::finer, LogLevel::fine, LogLevel::config, LogLevel::info,
                           LogLevel::warning, LogLevel::severe}) {
      // The message is the level's own name in lower case, so the history can be compared directly
      // with the expected list. The name is passed with its size because a view need not end in a
      // null character.
      logger.log(level, QString::fromUtf8(level.name.data(), level.name.size()).toLower());
    }
    EXPECT_EQ(historyMessages(*pipeline), c.recorded);
    pipeline->dispose();
  }
}

// The off level stands above even shout, so no record is created, and the log file must not appear
// either.
TEST_F(LogPipelineTest, DisabledLoggingRecordsNothing) {
  auto pipeline = LogPipeline::initialize(logs(), LogSettings::defaults().copyWith({.enabled = false}));
  EXPECT_EQ(RootLogger::level(), LogLevel::off);
  logger.error(QStringLiteral("x"));
  logger.log(LogLevel::shout, QStringLiteral("y"));
  EXPECT_EQ(pipeline->history()->size(), 0);
  EXPECT_FALSE(QFileInfo::exists(logFile()));
}

TEST_F(LogPipelineTest, RecordsReachFileAndHistory) {
  // A fixed clock makes the timestamps predictable. The 41 milliseconds must come out padded, as
  // .041.
  RootLogger::setClock([] { return QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2, 41)); });
  auto pipeline = LogPipeline::initialize(logs(), LogSettings::defaults().copyWith({.verbosity = LogVerbosity::debug}));
  EXPECT_TRUE(pipeline->isFileOutputAvailable());
  // Nothing follows the dot in this name, so the record falls back to the tag 应用.
  AppLogger::named(QStringLiteral("Cindral.")).info(QStringLiteral("启动完成"));
  logger.log(LogLevel::config, QStringLiteral("配置项"));
  // The error text goes on an indented line of its own in the file but adds no history entry:
  // three records give four lines and three entries.
  logger.warning(QStringLiteral("失败"), QStringLiteral("boom"));

  EXPECT_EQ(fileLines(), (QStringList{
                             QStringLiteral("2025-03-07 09:05:02.041 [信息] [应用] 启动完成"),
                             QStringLiteral("2025-03-07 09:05:02.041 [配置] [测试] 配置项"),
                             QStringLiteral("2025-03-07 09:05:02.041 [警告] [测试] 失败"),
                             QStringLiteral("    异常: boom"),
                         }));
  const auto& entries = pipeline->history()->entries();
  ASSERT_EQ(entries.size(), 3u);
  // A config record is filed under the info level in the history, while its title keeps the word
  // for config.
  EXPECT_EQ(entries[1].level, HistoryLevel::info);
  EXPECT_EQ(entries[1].title, QStringLiteral("配置 · 测试"));
  // Two records carry the tag 测试, first config and then warning; the expected title is that of the
  // later one.
  EXPECT_EQ(pipeline->history()->keyTitle(QStringLiteral("测试")), QStringLiteral("警告 · 测试"));
  EXPECT_EQ(pipeline->history()->levelTitle(HistoryLevel::exception), QStringLiteral("异常"));
  EXPECT_EQ(pipeline->history()->maxEntries(), 1000);
}

TEST_F(LogPipelineTest, FileOutputOffKeepsTheHistory) {
  auto pipeline = LogPipeline::initialize(logs(), LogSettings::defaults());
  // The switch comes before the first record. The file must be absent afterwards, so initialize()
  // may not leave an empty one behind.
  pipeline->applySettings(pipeline->settings().copyWith({.writeToFile = false}));
  logger.warning(QStringLiteral("only in history"));
  EXPECT_EQ(pipeline->history()->size(), 1);
  EXPECT_FALSE(QFileInfo::exists(logFile()));
}

TEST_F(LogPipelineTest, ApplySettingsTakesEffectForTheNextRecord) {
  auto pipeline = LogPipeline::initialize(logs(), LogSettings::defaults());
  logger.warning(QStringLiteral("a"));
  // A retained count of 0 is raised to 1, and 3 MB becomes 3 * 1,048,576 = 3,145,728 bytes. The
  // history keeps "a", which was recorded before the change.
  pipeline->applySettings(pipeline->settings().copyWith({.maxFileSizeMb = 3, .retainedFileCount = 0,
                                                          .verbosity = LogVerbosity::error}));
  EXPECT_EQ(RootLogger::level(), LogLevel::severe);
  logger.warning(QStringLiteral("b"));
  EXPECT_EQ(historyMessages(*pipeline), QStringList{QStringLiteral("a")});
  EXPECT_EQ(pipeline->fileSink().maxBytes(), 3 * 1'048'576);
  EXPECT_EQ(pipeline->fileSink().retainedCount(), 1);
  EXPECT_TRUE(pipeline->fileSink().isOpen());  // the sink keeps its file
}

TEST_F(LogPipelineTest, FailingFileSwitchesFileOutputOffButNotTheHistory) {
  ASSERT_TRUE(QDir().mkpath(logs()));
  // /dev/full can be opened, but every write to it fails for lack of space. File output therefore
  // counts as available until the first record is written.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), logFile()));
  auto pipeline = LogPipeline::initialize(logs(), LogSettings::defaults());
  EXPECT_TRUE(pipeline->isFileOutputAvailable());
  for (int i = 0; i < 3; ++i) logger.warning(QString::number(i));
  EXPECT_FALSE(pipeline->isFileOutputAvailable());
  // All three records are kept, including the one whose write failed.
  EXPECT_EQ(pipeline->history()->size(), 3);
}

TEST_F(LogPipelineTest, UnwritableFolderNeverStopsLogging) {
  // A regular file stands where the parent folder should be, so the log folder cannot be created.
  // Logging must go on in the history alone.
  writeBytes(path(QStringLiteral("plain-file")), 1);
  auto pipeline = LogPipeline::initialize(path(QStringLiteral("plain-file/logs")), LogSettings::defaults());
  logger.error(QStringLiteral("x"));
  EXPECT_FALSE(pipeline->isFileOutputAvailable());
  EXPECT_EQ(pipeline->history()->size(), 1);
}

TEST_F(LogPipelineTest, DefaultFolderIsLogsUnderTheSupportFolder) {
  const auto folder = LogPipeline::defaultLogDirectory();
  ASSERT_TRUE(folder);
  // Only the ending is compared, because the support folder differs between platforms and users.
  EXPECT_TRUE(folder->endsWith(QStringLiteral("/logs")));
}

TEST_F(LogPipelineTest, NoFolderMeansNoFileOutput) {
  auto pipeline = LogPipeline::initialize(std::nullopt, LogSettings::defaults());
  EXPECT_FALSE(pipeline->isFileOutputAvailable());
  logger.warning(QStringLiteral("x"));
  EXPECT_EQ(pipeline->history()->size(), 1);
}

TEST_F(LogPipelineTest, InitializeReplacesAndDisposeClearsCurrent) {
  auto first = LogPipeline::initialize(std::nullopt, LogSettings::defaults());
  EXPECT_EQ(LogPipeline::current(), first);
  auto second = LogPipeline::initialize(std::nullopt, LogSettings::defaults());
  // Initializing a second pipeline disposes the first, which can still be queried but receives no
  // further records.
  EXPECT_TRUE(first->isDisposed());
  EXPECT_EQ(LogPipeline::current(), second);
  logger.warning(QStringLiteral("x"));
  EXPECT_EQ(first->history()->size(), 0);
  EXPECT_EQ(second->history()->size(), 1);

  // Raises the root level to severe first, so that the return to INFO on dispose() can be seen.
  second->applySettings(second->settings().copyWith({.verbosity = LogVerbosity::error}));
  second->dispose();
  EXPECT_EQ(LogPipeline::current(), nullptr);
  EXPECT_EQ(RootLogger::level(), LogLevel::info);
  first->dispose();  // not current: nothing more happens
  EXPECT_EQ(RootLogger::level(), LogLevel::info);
}

TEST_F(LogPipelineTest, ClearLogFilesRemovesTheFiles) {
  auto pipeline = LogPipeline::initialize(logs(), LogSettings::defaults());
  logger.warning(QStringLiteral("x"));
  ASSERT_TRUE(QFileInfo::exists(logFile()));
  pipeline->clearLogFiles();
  EXPECT_FALSE(QFileInfo::exists(logFile()));
  logger.warning(QStringLiteral("y"));
  // The record after clearing goes to a new file. One line proves that "x" is gone and that
  // writing still works.
  EXPECT_EQ(fileLines().size(), 1);
}

}  // namespace
}  // namespace cindral
