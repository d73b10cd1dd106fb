/*
 * Checks how a log record turns into an entry with a tag, a label and a formatted line, and how
 * that entry moves on into the history. The tag is cut from the logger's name when the entry is
 * made, and later serves as the history key and as part of the title. The history's console writer
 * is static, so the test that sets it has to remove it again.
 */
#include <gtest/gtest.h>

#include "core/logging/qt_test_printers.h"

#include "core/config/app_environment.h"
#include "core/logging/app_logger.h"
#include "core/logging/log_entry.h"
#include "core/logging/root_logger.h"

namespace cindral {
namespace {

LogRecord record(const QString& logger, LogLevel level = LogLevel::info) {
  return LogRecord{level, QStringLiteral("m"), logger, QDateTime::currentDateTime(), {}, {}, 0};
}

TEST(AppLogger, NamesAreFlatUnderThePrefix) {
  const AppLogger root = AppLogger::create(AppEnv::forEnvironment(AppEnvironment::prod));
  EXPECT_EQ(root.name(), QStringLiteral("Cindral.prod"));
  EXPECT_EQ(root.child(u"网络").name(), QStringLiteral("Cindral.网络"));
  // A child is named from the prefix, not from its parent, so the grandchild is not Cindral.网络.认证.
  EXPECT_EQ(root.child(u"网络").child(u"认证").name(), QStringLiteral("Cindral.认证"));
}

TEST(LogEntry, TagDropsThePrefix) {
  struct Case {
    QString logger;
    QString tag;
  };
  // The prefix counts only at the start and with its dot. Cindral without a dot and xCindral.a
  // keep their whole name, and a prefix with nothing after it gives the default tag 应用.
  const Case cases[] = {
      {QStringLiteral("Cindral.网络"), QStringLiteral("网络")},
      {QStringLiteral("Cindral."), QStringLiteral("应用")},
      {QStringLiteral("Cindral.prod"), QStringLiteral("prod")},
      {QStringLiteral("Cindral"), QStringLiteral("Cindral")},
      {QStringLiteral("qt.network"), QStringLiteral("qt.network")},
      {QStringLiteral("xCindral.a"), QStringLiteral("xCindral.a")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogEntry::fromRecord(record(c.logger)).tag, c.tag) << c.logger.toStdString();
  }
}

TEST(LogEntry, LabelsAndHistoryLevels) {
  struct Case {
    LogLevel level;
    QString label;
    HistoryLevel history;
  };
  // The two custom levels show their own name and are placed by their number: 650 falls in debug
  // and 1100 in error, still below critical.
  const Case cases[] = {
      {LogLevel::all, QStringLiteral("ALL"), HistoryLevel::verbose},
      {LogLevel::finest, QStringLiteral("追踪"), HistoryLevel::verbose},
      {LogLevel::finer, QStringLiteral("跟踪"), HistoryLevel::verbose},
      {LogLevel::fine, QStringLiteral("调试"), HistoryLevel::debug},
      {LogLevel::config, QStringLiteral("配置"), HistoryLevel::info},
      {LogLevel::info, QStringLiteral("信息"), HistoryLevel::info},
      {LogLevel::warning, QStringLiteral("警告"), HistoryLevel::warning},
      {LogLevel::severe, QStringLiteral("错误"), HistoryLevel::error},
      {LogLevel::shout, QStringLiteral("严重"), HistoryLevel::critical},
      {LogLevel::off, QStringLiteral("OFF"), HistoryLevel::critical},
      {LogLevel{"CUSTOM", 650}, QStringLiteral("CUSTOM"), HistoryLevel::debug},
      {LogLevel{"CUSTOM", 1100}, QStringLiteral("CUSTOM"), HistoryLevel::error},
  };
  for (const Case& c : cases) {
    const LogEntry entry = LogEntry::fromRecord(record(QStringLiteral("Cindral.x"), c.level));
    EXPECT_EQ(entry.levelLabel(), c.label) << c.level.value;
    EXPECT_EQ(entry.historyLevel(), c.history) << c.level.value;
  }
}

TEST(LogEntry, FormattedLine) {
  LogEntry entry{QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2, 41)), LogLevel::warning, QStringLiteral("网络"),
                 QStringLiteral("请求失败 | 状态=500"), {}, {}};
  EXPECT_EQ(entry.formatted(), QStringLiteral("2025-03-07 09:05:02.041 [警告] [网络] 请求失败 | 状态=500"));

  // Error and stack trace each add an indented line when set, and no line feed follows the last
  // one.
  entry.error = QStringLiteral("timeout");
  entry.stackTrace = QStringLiteral("#0 main");
  EXPECT_EQ(entry.formatted(), QStringLiteral("2025-03-07 09:05:02.041 [警告] [网络] 请求失败 | 状态=500"
                                              "\n    异常: timeout\n    堆栈: #0 main"));

  // The year is written without padding, unlike the two-digit month and day and the three-digit
  // milliseconds.
  EXPECT_EQ(LogEntry::formatDateTime(QDateTime(QDate(987, 3, 7), QTime(23, 59, 59, 999))),
            QStringLiteral("987-03-07 23:59:59.999"));
  EXPECT_EQ(LogEntry::formatDateTime(QDateTime(QDate(2025, 12, 31), QTime(0, 0, 0, 0))),
            QStringLiteral("2025-12-31 00:00:00.000"));
}

TEST(LogEntry, HistoryEntryTitle) {
  const LogEntry entry{QDateTime::currentDateTime(), LogLevel::severe, QStringLiteral("数据库"), QStringLiteral("m"),
                       QStringLiteral("e"), {}};
  const HistoryEntry history = entry.toHistoryEntry(31);
  EXPECT_EQ(history.title, QStringLiteral("错误 · 数据库"));
  EXPECT_EQ(history.key, QStringLiteral("数据库"));
  EXPECT_EQ(history.level, HistoryLevel::error);
  EXPECT_EQ(history.error, QStringLiteral("e"));
  EXPECT_EQ(history.consoleColour, 31);
}

TEST(LogHistory, KeepsTheNewestEntriesAndWrapsItsEcho) {
  QStringList printed;
  LogHistory::setConsoleWriter([&](const QString& line) { printed << line; });
  // Room for three entries, with printing on and pieces of at most ten characters. After messages
  // 0 to 4, the first two have been pushed out and 2, 3 and 4 remain.
  LogHistory history(LogHistoryOptions{3, true, 10, {}});
  for (int i = 0; i < 5; ++i) {
    history.add(HistoryEntry{QString::number(i), QStringLiteral("k"), QStringLiteral("t"), HistoryLevel::info,
                             {}, {}, 0, QDateTime(QDate(2025, 1, 1), QTime(1, 2, 3))});
  }
  // The writer holds a reference to printed, so it must be gone before this test returns.
  LogHistory::setConsoleWriter({});
  ASSERT_EQ(history.size(), 3);
  EXPECT_EQ(history.entries().front().message, QStringLiteral("2"));
  EXPECT_EQ(history.entries().back().message, QStringLiteral("4"));
  ASSERT_FALSE(printed.isEmpty());
  for (const QString& line : printed) EXPECT_LE(line.size(), 10);
  // The header is 19 characters and spans at least two pieces, so they are joined before counting.
  // All five headers are found, because the dropped entries had been printed when they were added.
  EXPECT_EQ(printed.join(QString()).count(QStringLiteral("[t] 01:02:03.000 | ")), 5);
}

}  // namespace
}  // namespace cindral
