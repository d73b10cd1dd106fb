// Starts the real program offscreen: once with its module, grabbing the
// window into a PNG in the build tree, and once without data/app.so.
//
// Start-up reads the database key from the desktop keyring, so the first run
// gets a private D-Bus session with an unlocked GNOME Keyring of its own.
#include <QFile>
#include <QStandardPaths>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ProgramRun {
  bool finished = false;
  int exitCode = -1;
  QString errors;
};

bool haveKeyringSession() {
  return !QStandardPaths::findExecutable("dbus-run-session").isEmpty() &&
         !QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty();
}

ProgramRun runProgram(const QString& program, const QTemporaryDir& home, const QString& screenshot = {},
                      bool withKeyring = false) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("QT_QUICK_BACKEND", "software");
  // The user's own folders, settings and the registry stand-in stay out of it.
  environment.insert("HOME", home.path());
  environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
  environment.insert("XDG_DATA_HOME", home.filePath("data"));
  environment.insert("XDG_RUNTIME_DIR", home.path());
  if (!screenshot.isEmpty()) environment.insert("CINDRAL_ENGINE_SCREENSHOT", screenshot);

  QProcess process;
  process.setProcessEnvironment(environment);
  if (withKeyring) {
    // The password only unlocks the throwaway keyring in this HOME.
    process.start("dbus-run-session",
                  {"--", "sh", "-c",
                   "printf smoke | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec \"$0\"",
                   program});
  } else {
    process.start(program, {});
  }
  ProgramRun run;
  run.finished = process.waitForFinished(60000);
  if (!run.finished) process.kill();
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.errors = QString::fromUtf8(process.readAllStandardError());
  return run;
}

TEST(SmokeTest, ShowsTheStartPageAndExitsWithZero) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString screenshot = CINDRAL_SMOKE_SCREENSHOT;
  QFile::remove(screenshot);

  const ProgramRun run = runProgram(CINDRAL_PROGRAM, home, screenshot, true);
  ASSERT_TRUE(run.finished) << run.errors.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();

  QImage image(screenshot);
  ASSERT_FALSE(image.isNull()) << "no screenshot at " << screenshot.toStdString();
  // The module sizes the window itself (the offscreen screen may clamp it).
  EXPECT_GE(image.width(), 400);
  EXPECT_GE(image.height(), 400);
  // The page's background and, in the middle, the dark text on it.
  const QRgb background = image.pixel(0, 0);
  int differing = 0;
  int dark = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      const QRgb pixel = image.pixel(x, y);
      if (pixel != background) ++differing;
      if (qGray(pixel) < 96) ++dark;
    }
  }
  EXPECT_GT(differing, 100) << "the window is blank";
  EXPECT_GT(dark, 50) << "no text on the page";
  EXPECT_LT(differing, image.width() * image.height() / 8) << "more than a title on a plain page";
}

TEST(SmokeTest, WithoutTheModuleExitsWithOneAndSaysWhy) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString program = home.filePath("Cindral");
  ASSERT_TRUE(QFile::copy(CINDRAL_PROGRAM, program));
  ASSERT_TRUE(QFile::copy(CINDRAL_PROGRAM_LIBRARY, home.filePath("libcindral_program.so")));

  const ProgramRun run = runProgram(program, home);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 1);
  const QString expected =
      "Cindral: the application module could not be loaded: " + home.filePath("data/app.so") + ": no such file";
  EXPECT_TRUE(run.errors.contains(expected)) << run.errors.toStdString();
}

TEST(SmokeTest, WithoutTheProgramLibraryExitsWithOneAndSaysWhy) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString program = home.filePath("Cindral");
  ASSERT_TRUE(QFile::copy(CINDRAL_PROGRAM, program));

  const ProgramRun run = runProgram(program, home);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 1);
  const QString expected = "Cindral: the program could not be loaded: " + home.filePath("libcindral_program.so");
  EXPECT_TRUE(run.errors.contains(expected)) << run.errors.toStdString();
}

}  // namespace
