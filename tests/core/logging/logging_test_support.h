/*
 * Shared fixture for the logging tests: a temporary folder for each test, small file helpers, and
 * a reset of the process-wide logging state afterwards.
 */
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/logging/qt_test_printers.h"

#include "core/logging/log_history.h"
#include "core/logging/log_pipeline.h"
#include "core/logging/root_logger.h"

namespace cindral::testing {

// Every test starts without a pipeline, at the root level INFO, with the
// console echo silenced.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogHistory::setConsoleWriter([](const QString&) {});
    ASSERT_TRUE(dir_.isValid());
  }
  void TearDown() override {
    if (auto pipeline = LogPipeline::current()) pipeline->dispose();
    // Needed even after dispose(), because a test may change the level without having a current
    // pipeline.
    RootLogger::setLevel(LogLevel::info);
    RootLogger::setClock({});
    LogHistory::setConsoleWriter({});
  }

  QString path(const QString& name) const { return dir_.filePath(name); }

  static QByteArray readAll(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
  }
  // Returns -1 for a missing file, which keeps it distinct from an empty one.
  static qint64 sizeOf(const QString& file) { return QFileInfo(file).exists() ? QFileInfo(file).size() : -1; }
  static void writeBytes(const QString& file, qint64 count) {
    QFile f(file);
    // A failed assertion leaves only this helper; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(count, 'x'));
  }

  QTemporaryDir dir_;
};

}  // namespace cindral::testing
