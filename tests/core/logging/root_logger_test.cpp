/*
 * Checks how RootLogger filters log records and delivers them to subscribers. Listeners collect
 * records into local containers, and the tests compare content, order and delivering thread.
 * Records logged on the main thread arrive within the logging call, while those from worker
 * threads need the main event loop to run.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/logging/root_logger.h"

namespace cindral {
namespace {

class RootLoggerTest : public ::testing::Test {
 protected:
  // The level is process-wide and would otherwise carry over into the next test.
  void TearDown() override { RootLogger::setLevel(LogLevel::info); }
};

TEST_F(RootLoggerTest, RootLevelFiltersBeforeARecordIsCreated) {
  std::vector<LogRecord> seen;
  auto subscription = RootLogger::subscribe([&](const LogRecord& r) { seen.push_back(r); });
  const AppLogger logger = AppLogger::named(QStringLiteral("Cindral.t"));

  RootLogger::setLevel(LogLevel::warning);
  logger.info(QStringLiteral("dropped"));
  logger.warning(QStringLiteral("kept"), QStringLiteral("err"));
  RootLogger::setLevel(LogLevel::off);
  logger.error(QStringLiteral("dropped"));
  logger.log(LogLevel::shout, QStringLiteral("dropped"));

  // Of the four calls only the warning passes: info is below the warning level, and off stops even
  // shout.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, QStringLiteral("kept"));
  EXPECT_EQ(seen[0].level, LogLevel::warning);
  EXPECT_EQ(seen[0].error, QStringLiteral("err"));
  EXPECT_EQ(seen[0].loggerName, QStringLiteral("Cindral.t"));
}

TEST_F(RootLoggerTest, CancelledSubscriptionReceivesNothing) {
  int count = 0;
  auto subscription = RootLogger::subscribe([&](const LogRecord&) { ++count; });
  const AppLogger logger = AppLogger::named(QStringLiteral("Cindral.t"));
  logger.warning(QStringLiteral("a"));
  subscription.cancel();
  logger.warning(QStringLiteral("b"));
  EXPECT_EQ(count, 1);
}

TEST_F(RootLoggerTest, ListenerThatLogsSeesItsRecordAfterTheCurrentOne) {
  std::vector<QString> seen;
  const AppLogger logger = AppLogger::named(QStringLiteral("Cindral.t"));
  auto subscription = RootLogger::subscribe([&](const LogRecord& r) {
    seen.push_back(r.message);
    // The check for "first" keeps the listener from answering its own record without end. The
    // nested record must be delivered before the outer call returns, or it would arrive after
    // "second".
    if (r.message == QStringLiteral("first")) logger.warning(QStringLiteral("nested"));
  });
  logger.warning(QStringLiteral("first"));
  logger.warning(QStringLiteral("second"));
  EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("nested"), QStringLiteral("second")}));
}

TEST_F(RootLoggerTest, WorkerRecordsArriveOnTheMainThreadInCreationOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::vector<LogRecord> seen;
  bool allOnMain = true;
  QThread* main = QThread::currentThread();
  // The listener uses no lock, since all deliveries are expected on the main thread; allOnMain
  // stays false once a single one is not.
  auto subscription = RootLogger::subscribe([&](const LogRecord& r) {
    allOnMain = allOnMain && QThread::currentThread() == main;
    seen.push_back(r);
  });

  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // Captures t by value, because the loop changes it while the thread runs.
    workers.emplace_back([t] {
      const AppLogger logger = AppLogger::named(QStringLiteral("Cindral.w%1").arg(t));
      for (int i = 0; i < kPerThread; ++i) logger.warning(QString::number(i));
    });
  }
  // The main thread logs meanwhile too; its records are delivered at once.
  const AppLogger mainLogger = AppLogger::named(QStringLiteral("Cindral.main"));
  for (int i = 0; i < 50; ++i) mainLogger.warning(QString::number(i));
  // After the joins every record has been created, but worker records may still be waiting for the
  // event loop.
  for (auto& w : workers) w.join();

  QElapsedTimer timer;
  timer.start();
  // Waits for 4 * 200 + 50 = 850 records. The limit of 10 seconds turns a lost record into a
  // failed assertion instead of a hang.
  while (seen.size() < kThreads * kPerThread + 50u && timer.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  ASSERT_EQ(seen.size(), kThreads * kPerThread + 50u);
  EXPECT_TRUE(allOnMain);
  std::map<QString, int> next;
  for (size_t i = 0; i < seen.size(); ++i) {
    if (i > 0) {
      // Sequence numbers must rise across all threads. A main-thread record may therefore not
      // overtake worker records that were created before it.
      EXPECT_LT(seen[i - 1].sequenceNumber, seen[i].sequenceNumber);
    }
    // A logger seen for the first time gets 0 from the map, so each of the five loggers must count
    // up from 0 without gaps or repeats.
    int& expected = next[seen[i].loggerName];
    EXPECT_EQ(seen[i].message.toInt(), expected) << seen[i].loggerName.toStdString();
    ++expected;
  }
}

}  // namespace
}  // namespace cindral
