// Start of the real program to its first frame, as a new user sees it: a
// fresh home (no settings, no database, no QML cache), a private D-Bus
// session with an unlocked GNOME Keyring, and the offscreen platform with
// the software renderer (or an Xvfb display). The engine's screenshot
// (CINDRAL_ENGINE_SCREENSHOT) closes the program after the root view's first
// frame and carries the steady-clock times of the first frame on screen and
// of that frame; both are taken from the moment the program was started.
//
//   BM_ColdStart   a fresh home for every start: the first start of a user
//   BM_WarmStart   the same home again, after one start that is not timed
//
// The time reported is the first frame; "start_page_ms" is the root view's
// first frame (the start page). Five runs each; see the median rows.
// Environment (and those of program_session.h):
//   CINDRAL_BENCH_PROGRAM  another build of the program to start. One whose
//                          screenshot carries no frame times (an older build)
//                          is timed by the screenshot file's modification
//                          time, for both figures: the root view's first
//                          frame plus the time to write the PNG.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "startup/program_session.h"

namespace {

using cindral::bench::ProgramSession;
using cindral::bench::benchFolder;
using cindral::bench::steadyNow;

QString programPath() {
  const QString other = qEnvironmentVariable("CINDRAL_BENCH_PROGRAM");
  return other.isEmpty() ? QStringLiteral(CINDRAL_PROGRAM) : other;
}

// One start of the program in a home of its own.
class Session {
 public:
  explicit Session(QString home) : session_(std::move(home)) {}

  bool ready() const { return session_.ready(); }

  struct Start {
    std::optional<std::string> error;
    double firstFrameMs = 0;
    double startPageMs = 0;
  };

  // Starts the program once and waits until it closes after its screenshot.
  Start start() {
    Start result;
    const QString home = session_.home();
    const QString screenshot = home + QStringLiteral("/first-frame.png");
    QFile::remove(screenshot);
    QProcessEnvironment environment = session_.environment();
    environment.insert(QStringLiteral("CINDRAL_ENGINE_SCREENSHOT"), screenshot);
    QProcess program;
    const QDateTime startedWall = QDateTime::currentDateTimeUtc();
    const std::int64_t started = steadyNow();
    session_.start(program, programPath(), environment);
    if (!program.waitForFinished(120000)) {
      program.kill();
      program.waitForFinished();
      result.error = "the program did not close after its first frame; see " + home.toStdString() + "/program.log";
      return result;
    }
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
      result.error = "the program failed (exit " + std::to_string(program.exitCode()) + "); see " +
                     home.toStdString() + "/program.log";
      return result;
    }
    QImageReader reader(screenshot);
    const QString firstText = reader.text(QStringLiteral("FirstFrame"));
    if (firstText.isEmpty() && QFile::exists(screenshot)) {
      const double written = static_cast<double>(startedWall.msecsTo(QFileInfo(screenshot).lastModified()));
      result.firstFrameMs = written;
      result.startPageMs = written;
      return result;
    }
    const qint64 first = firstText.toLongLong();
    const qint64 root = reader.text(QStringLiteral("RootFrame")).toLongLong();
    if (first <= started || root < first) {
      result.error = "no frame times in " + screenshot.toStdString();
      return result;
    }
    result.firstFrameMs = static_cast<double>(first - started) / 1e6;
    result.startPageMs = static_cast<double>(root - started) / 1e6;
    return result;
  }

 private:
  ProgramSession session_;
};

bool toolsPresent(benchmark::State& state) {
  const std::string missing = ProgramSession::missingTools(false);
  if (missing.empty()) return true;
  state.SkipWithError(missing.c_str());
  return false;
}

void report(benchmark::State& state, const Session::Start& start) {
  state.SetIterationTime(start.firstFrameMs / 1000.0);
  state.counters["start_page_ms"] = start.startPageMs;
}

void BM_ColdStart(benchmark::State& state) {
  if (!toolsPresent(state)) return;
  for (auto _ : state) {
    QTemporaryDir home(benchFolder() + QStringLiteral("/cindral-startup-XXXXXX"));
    Session session(home.path());
    if (!session.ready()) {
      state.SkipWithError("no D-Bus session with a keyring");
      return;
    }
    const Session::Start start = session.start();
    if (start.error) {
      home.setAutoRemove(false);
      state.SkipWithError(start.error->c_str());
      return;
    }
    report(state, start);
  }
}
BENCHMARK(BM_ColdStart)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseManualTime();

void BM_WarmStart(benchmark::State& state) {
  if (!toolsPresent(state)) return;
  QTemporaryDir home(benchFolder() + QStringLiteral("/cindral-startup-XXXXXX"));
  {
    // The first start makes the settings, the database and the caches.
    Session first(home.path());
    const Session::Start start = first.ready() ? first.start() : Session::Start{"no D-Bus session with a keyring"};
    if (start.error) {
      home.setAutoRemove(false);
      state.SkipWithError(start.error->c_str());
      return;
    }
  }
  for (auto _ : state) {
    Session session(home.path());
    const Session::Start start = session.ready() ? session.start() : Session::Start{"no D-Bus session with a keyring"};
    if (start.error) {
      home.setAutoRemove(false);
      state.SkipWithError(start.error->c_str());
      return;
    }
    report(state, start);
  }
}
BENCHMARK(BM_WarmStart)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
