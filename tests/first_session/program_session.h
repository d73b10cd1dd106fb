#pragma once
// One start of the real program inside a test child: the runner's engine
// window loads data/app.so as the program does, every outside request goes
// to a loopback proxy that refuses it, and a WindowDriver drives the window.
//
// The parent side: a fresh home with an English locale and a desktop screen,
// and a child of this test binary on a private D-Bus session with an
// unlocked GNOME Keyring (start-up reads the database key from it).

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

#include "first_session/window_driver.h"
#include "support/loopback_http.h"

class QTemporaryDir;

namespace cindral::runner {
class EngineWindow;
}

namespace cindral::testing {

class ProgramSession {
 public:
  ProgramSession();
  ~ProgramSession();

  // Starts the window as the runner does and waits for the shell (or for
  // what shows first instead, such as the lock screen).
  bool start(const QString& firstItem = QStringLiteral("appShell"));
  // Closes the window as the user does and runs the loop to its end.
  void close();

  WindowDriver& ui() { return *driver_; }
  int exitCode() const { return exitCode_; }
  int outsideRequests() const { return outsideRequests_; }

 private:
  LoopbackHttpServer proxy_;
  std::unique_ptr<runner::EngineWindow> window_;
  std::unique_ptr<WindowDriver> driver_;
  int exitCode_ = -1;
  int outsideRequests_ = 0;
};

bool haveKeyringSession();

// The environment of a child on `home`: its own XDG folders, English, an
// offscreen desktop screen of 1920 x 1080, software Quick, Material.
QProcessEnvironment childEnvironment(const QTemporaryDir& home);

struct ChildRun {
  bool finished = false;
  bool normalExit = false;
  int exitCode = -1;
  std::string output;
};

// Runs this binary's disabled child tests in `env`, one after the other in
// one keyring session (each only when the one before passed). This
// program's event loop runs meanwhile (stand-in services of the test answer
// through it).
ChildRun runChildTests(const QProcessEnvironment& env, const QStringList& childTests, int timeoutMs);

}  // namespace cindral::testing
