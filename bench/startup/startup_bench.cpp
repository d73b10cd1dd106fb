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
// Environment:
//   CINDRAL_BENCH_DIR      where the homes go (default: the temporary folder)
//   CINDRAL_BENCH_XVFB     1: start an Xvfb display (1400x900) instead of the
//                          offscreen platform; QT_* variables pass through.
//   CINDRAL_BENCH_PROGRAM  another build of the program to start. One whose
//                          screenshot carries no frame times (an older build)
//                          is timed by the screenshot file's modification
//                          time, for both figures: the root view's first
//                          frame plus the time to write the PNG.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace {

std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QString programPath() {
  const QString other = qEnvironmentVariable("CINDRAL_BENCH_PROGRAM");
  return other.isEmpty() ? QStringLiteral(CINDRAL_PROGRAM) : other;
}

QString benchFolder() {
  const QString folder = qEnvironmentVariable("CINDRAL_BENCH_DIR");
  return folder.isEmpty() ? QDir::tempPath() : folder;
}

// One Xvfb display for the whole run, when asked for.
class VirtualDisplay {
 public:
  static const QString& name() {
    static VirtualDisplay display;
    return display.name_;
  }
  ~VirtualDisplay() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      process_.waitForFinished(5000);
    }
  }

 private:
  VirtualDisplay() {
    if (qEnvironmentVariable("CINDRAL_BENCH_XVFB") != QLatin1String("1")) return;
    const int number = 100 + QRandomGenerator::global()->bounded(800);
    process_.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1400x900x24")});
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(socket) && clock.elapsed() < 10000) QThread::msleep(20);
    if (QFile::exists(socket)) name_ = QStringLiteral(":%1").arg(number);
  }
  QProcess process_;
  QString name_;
};

// A home folder and a D-Bus session with an unlocked keyring in it, as a
// desktop session gives the program; both end with the object.
class Session {
 public:
  explicit Session(QString home) : home_(std::move(home)) {
    QDir(home_).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home_ + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(QStringLiteral("HOME"), home_);
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_ + QStringLiteral("/.config"));
    environment_.insert(QStringLiteral("XDG_DATA_HOME"), home_ + QStringLiteral("/.local/share"));
    environment_.insert(QStringLiteral("XDG_CACHE_HOME"), home_ + QStringLiteral("/.cache"));
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_ + QStringLiteral("/run"));
    environment_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    bus_.setProcessEnvironment(environment_);
    // The password only unlocks the throwaway keyring in this home; the
    // session lasts until its standard input closes.
    bus_.start(QStringLiteral("dbus-run-session"),
               {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("printf bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
                               "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null")});
    if (!bus_.waitForStarted(10000) || !bus_.waitForReadyRead(10000)) return;
    while (!bus_.canReadLine() && bus_.waitForReadyRead(10000)) {
    }
    const QString address = QString::fromUtf8(bus_.readLine()).trimmed();
    if (address.isEmpty()) return;
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    const QString display = VirtualDisplay::name();
    if (display.isEmpty()) {
      environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
      if (!environment_.contains(QStringLiteral("QT_QUICK_BACKEND"))) {
        environment_.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
      }
    } else {
      environment_.insert(QStringLiteral("DISPLAY"), display);
      environment_.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }
    // The keyring daemon's own start is not the program's.
    QThread::msleep(200);
    ready_ = true;
  }
  ~Session() {
    bus_.closeWriteChannel();
    if (!bus_.waitForFinished(10000)) bus_.kill();
  }

  bool ready() const { return ready_; }

  struct Start {
    std::optional<std::string> error;
    double firstFrameMs = 0;
    double startPageMs = 0;
  };

  // Starts the program once and waits until it closes after its screenshot.
  Start start() {
    Start result;
    const QString screenshot = home_ + QStringLiteral("/first-frame.png");
    QFile::remove(screenshot);
    QProcessEnvironment environment = environment_;
    environment.insert(QStringLiteral("CINDRAL_ENGINE_SCREENSHOT"), screenshot);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(home_ + QStringLiteral("/program.log"), QIODevice::Append);
    program.setStandardErrorFile(home_ + QStringLiteral("/program.log"), QIODevice::Append);
    const QDateTime startedWall = QDateTime::currentDateTimeUtc();
    const std::int64_t started = steadyNow();
    program.start(programPath(), {});
    if (!program.waitForFinished(120000)) {
      program.kill();
      program.waitForFinished();
      result.error = "the program did not close after its first frame; see " + home_.toStdString() + "/program.log";
      return result;
    }
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
      result.error = "the program failed (exit " + std::to_string(program.exitCode()) + "); see " +
                     home_.toStdString() + "/program.log";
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
  QString home_;
  QProcess bus_;
  QProcessEnvironment environment_;
  bool ready_ = false;
};

bool toolsPresent(benchmark::State& state) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      state.SkipWithError((std::string(tool) + " is missing").c_str());
      return false;
    }
  }
  if (qEnvironmentVariable("CINDRAL_BENCH_XVFB") == QLatin1String("1") && VirtualDisplay::name().isEmpty()) {
    state.SkipWithError("Xvfb could not be started");
    return false;
  }
  return true;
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
