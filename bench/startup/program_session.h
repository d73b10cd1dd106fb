#pragma once
// What the benches that start the real program share: a home folder with a
// private D-Bus session and an unlocked GNOME Keyring in it, as a desktop
// session gives the program, on the offscreen platform with the software
// renderer or on one Xvfb display for the whole run. A session may cut the
// network off (a network namespace of its own, root only): the program and
// its bus then see no interface but a loopback that is down, so every
// connection is refused at once.
//
// Environment:
//   CINDRAL_BENCH_DIR      where the homes go (default: the temporary folder)
//   CINDRAL_BENCH_XVFB     1: start an Xvfb display (1400x900) instead of the
//                          offscreen platform; QT_* variables pass through.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace cindral::bench {

inline std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline QString benchFolder() {
  const QString folder = qEnvironmentVariable("CINDRAL_BENCH_DIR");
  return folder.isEmpty() ? QDir::tempPath() : folder;
}

inline bool xvfbWanted() { return qEnvironmentVariable("CINDRAL_BENCH_XVFB") == QLatin1String("1"); }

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
    if (!xvfbWanted()) return;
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

// A home folder and a D-Bus session with an unlocked keyring in it; both
// end with the object.
class ProgramSession {
 public:
  explicit ProgramSession(QString home, bool offline = false) : home_(std::move(home)), offline_(offline) {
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
    QStringList command{QStringLiteral("dbus-run-session"), QStringLiteral("--"), QStringLiteral("sh"),
                        QStringLiteral("-c"),
                        QStringLiteral("printf bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
                                       "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null")};
    // The bus lives in the cut-off network too: its socket may be an
    // abstract one, which belongs to a network namespace.
    if (offline_) command.prepend(QStringLiteral("--net"));
    const QString program = offline_ ? QStringLiteral("unshare") : command.takeFirst();
    bus_.start(program, command);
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
  ~ProgramSession() {
    bus_.closeWriteChannel();
    if (!bus_.waitForFinished(10000)) bus_.kill();
  }
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  bool ready() const { return ready_; }
  const QString& home() const { return home_; }
  const QProcessEnvironment& environment() const { return environment_; }

  // Starts the program in the session (in its network when cut off); its
  // output goes to program.log in the home.
  void start(QProcess& process, const QString& program, const QProcessEnvironment& environment) const {
    process.setStandardOutputFile(home_ + QStringLiteral("/program.log"), QIODevice::Append);
    process.setStandardErrorFile(home_ + QStringLiteral("/program.log"), QIODevice::Append);
    process.setProcessEnvironment(environment);
    if (!offline_) {
      process.start(program, {});
      return;
    }
    // nsenter joins the bus's namespace and then runs the program in its
    // own place (same process id).
    process.start(QStringLiteral("nsenter"),
                  {QStringLiteral("--net=/proc/%1/ns/net").arg(bus_.processId()), QStringLiteral("--"), program});
  }

  // The tools a session needs; an empty text when they are all there.
  static std::string missingTools(bool offline) {
    QStringList tools{QStringLiteral("dbus-run-session"), QStringLiteral("gnome-keyring-daemon")};
    if (offline) tools << QStringLiteral("unshare") << QStringLiteral("nsenter");
    for (const QString& tool : tools) {
      if (QStandardPaths::findExecutable(tool).isEmpty()) return tool.toStdString() + " is missing";
    }
    if (xvfbWanted() && VirtualDisplay::name().isEmpty()) return "Xvfb could not be started";
    return {};
  }

 private:
  QString home_;
  bool offline_ = false;
  QProcess bus_;
  QProcessEnvironment environment_;
  bool ready_ = false;
};

}  // namespace cindral::bench
