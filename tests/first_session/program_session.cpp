/*
 * Runs the program's window inside a test process and, from the parent process, launches such test
 * processes in a private home and session. In the child, ProgramSession routes HTTP traffic
 * through its loopback proxy, then start() builds the window and its driver, and close() pumps the
 * message loop until it quits, keeping the exit code. In the parent, childEnvironment() prepares
 * the variables and screen file that runChildTests() hands to a shell under dbus-run-session. ui()
 * dereferences the driver, so it is valid only between a successful start() and close().
 */
#include "first_session/program_session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkProxy>
#include <QProcess>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "cindral/engine/engine.h"
#include "cindral/engine/view_controller.h"
#include "runner/engine_window.h"
#include "runner/win32_shim.h"

namespace cindral::testing {

using namespace cindral::runner::win32;

ProgramSession::ProgramSession()
    : proxy_("program proxy", "Bad Gateway", [this](const LoopbackHttpServer::ExchangePtr& exchange) {
        ++outsideRequests_;
        LoopbackResponse refused;
        refused.status = 502;
        refused.contentType = "text/plain";
        refused.body = "no outside network in this test";
        exchange->respond(refused);
      }) {
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy_.port()));
  // As the program: the runner ends the loop itself when its window goes.
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

// An explicit close() before this is fine: the second call finds window_ null and returns, leaving
// exitCode_ as it was.
ProgramSession::~ProgramSession() { close(); }

bool ProgramSession::start(const QString& firstItem) {
  engine::EngineProject project = engine::EngineProject::forFolder(CINDRAL_MODULE_FOLDER);
  window_ = std::make_unique<runner::EngineWindow>(project);
  if (!window_->createWindow(u"Cindral", runner::Point{10, 10}, runner::Size{1280, 720})) return false;
  window_->setQuitOnClose(true);
  QQuickWindow* view = window_->viewController() ? window_->viewController()->view() : nullptr;
  if (!view) return false;
  driver_ = std::make_unique<WindowDriver>(view);
  // Visibility and the first item have separate limits, so a start that hangs can take up to 20 s
  // + 30 s before it returns false.
  if (!WindowDriver::waitUntil([&] { return view->isVisible(); }, 20000)) return false;
  return driver_->waitForItem(firstItem, 30000) != nullptr;
}

void ProgramSession::close() {
  if (!window_) return;
  // What the window showed when a step failed, for a look.
  if (driver_ && ::testing::Test::HasFailure()) {
    // Taken before the close below, while there is still a window to picture.
    driver_->shot(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "-failed.png");
  }
  if (window_->viewController()) {
    QQuickWindow* view = window_->viewController()->view();
    // Only queued here; it fires once the loop below runs, so the resulting quit message meets a
    // loop that is already reading.
    QTimer::singleShot(0, view, &QWindow::close);
    QTimer guard;
    guard.setSingleShot(true);
    // If closing does not end the loop within 15 s, this does, and exitCode() then reads 99
    // instead of the test hanging.
    QObject::connect(&guard, &QTimer::timeout, [] { PostQuitMessage(99); });
    guard.start(15000);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    exitCode_ = static_cast<int>(message.wParam);
  }
  window_.reset();
  driver_.reset();
  // The loop has ended, so objects waiting on deleteLater() are deleted by delivering their events
  // by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool haveKeyringSession() {
  return !QStandardPaths::findExecutable("dbus-run-session").isEmpty() &&
         !QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty();
}

QProcessEnvironment childEnvironment(const QTemporaryDir& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Without this the child could reach the session bus, and so the keyring, of whoever runs the
  // tests.
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("XDG_DATA_HOME", home.filePath("data"));
  env.insert("XDG_CACHE_HOME", home.filePath("cache"));
  env.insert("XDG_RUNTIME_DIR", home.path());
  env.insert("LANG", "en_US.UTF-8");
  env.insert("LC_ALL", "en_US.UTF-8");
  env.insert("LANGUAGE", "en");
  // A desktop screen, so the window gets the runner's 1280 x 720 and the rail.
  QFile screens(home.filePath("offscreen-screens.json"));
  if (screens.open(QIODevice::WriteOnly)) {
    screens.write(R"({"screens":[{"name":"desk","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96}]})");
  }
  env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + home.filePath("offscreen-screens.json"));
  env.insert("QT_QUICK_BACKEND", "software");
  env.insert("QT_QUICK_CONTROLS_STYLE", "Material");
  return env;
}

ChildRun runChildTests(const QProcessEnvironment& env, const QStringList& childTests, int timeoutMs) {
  // sh -c takes the arguments after the script as $0 and $1: here the test binary and the keyring
  // daemon. For tests A and B the script ends `; "$0" … A && exec "$0" … B`, so B's exit status
  // becomes the shell's own. Names go in unquoted and must hold no shell characters.
  QString script = QStringLiteral("printf 'first-session' | \"$1\" --unlock --components=secrets >/dev/null 2>&1");
  for (qsizetype i = 0; i < childTests.size(); ++i) {
    script += i == 0 ? QStringLiteral("; ") : QStringLiteral(" && ");
    if (i == childTests.size() - 1) script += QStringLiteral("exec ");
    script += QStringLiteral("\"$0\" --gtest_also_run_disabled_tests --gtest_filter=") + childTests[i];
  }
  QProcess child;
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QStandardPaths::findExecutable("dbus-run-session"),
              {"--", "sh", "-c", script, QCoreApplication::applicationFilePath(),
               QStandardPaths::findExecutable("gnome-keyring-daemon")});
  ChildRun run;
  // The default ChildRun reports a failed start: not finished, exit code -1.
  if (!child.waitForStarted(10000)) return run;
  QEventLoop loop;
  QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  // A child that already ended has sent its finished signal, and the loop would then wait out the
  // whole timeout.
  if (child.state() != QProcess::NotRunning) loop.exec();
  run.finished = child.state() == QProcess::NotRunning;
  if (!run.finished) {
    child.kill();
    // Reaps the killed child, so the output it wrote before the timeout can still be read below.
    child.waitForFinished(5000);
  }
  run.output = QString::fromUtf8(child.readAll()).toStdString();
  run.normalExit = child.exitStatus() == QProcess::NormalExit;
  run.exitCode = child.exitCode();
  return run;
}

}  // namespace cindral::testing
