#pragma once
// Runs one test of this same test program in a child process, as the kill
// tests do: the child is told through its environment where to die.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace cindral::testing {

struct ChildRun {
  bool killed = false;  // ended by a signal (the kill it was told to make)
  int exitCode = -1;
  QString output;  // standard output and error together
};

// `test` is a gtest filter of a disabled test; `extra` joins the environment.
inline ChildRun runTestInChild(const QString& test, const QProcessEnvironment& extra, int timeoutMs = 60000) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(extra);
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=") + test, QStringLiteral("--gtest_also_run_disabled_tests")});
  ChildRun run;
  if (!child.waitForFinished(timeoutMs)) {
    child.kill();
    child.waitForFinished();
    run.output = QStringLiteral("child did not finish");
    return run;
  }
  run.killed = child.exitStatus() == QProcess::CrashExit;
  run.exitCode = child.exitCode();
  run.output = QString::fromUtf8(child.readAll());
  return run;
}

}  // namespace cindral::testing
