// The Cindral program: Qt, the runner and its window. The launcher (main.cpp)
// loads this library once the allocator is set up.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>

#include "runner/gl_warm_up.h"
#include "runner/runner_main.h"

extern "C" __attribute__((visibility("default"))) int cindral_program_main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fprintf(stderr,
                 "Cindral: the window could not be created: there is no display (start it with xvfb-run -a, "
                 "or set QT_QPA_PLATFORM=offscreen)\n");
    return 1;
  }
  std::thread glWarmUp = cindral::runner::startGlWarmUp();
  // Every argument goes to the module, also those Qt takes out of argv.
  std::vector<std::string> arguments(argv, argv + argc);

  // A QApplication, not a QGuiApplication: the file dialogs and the charts
  // are widgets.
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Cindral"));
  QApplication::setApplicationVersion(QStringLiteral(CINDRAL_VERSION_TEXT));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/cindral/runner/app_icon.png")));
  // The runner ends the loop itself when its window is destroyed.
  QApplication::setQuitOnLastWindowClosed(false);
  // The font database is filled from fontconfig at the first font any text
  // asks for (its configuration and caches: 15-25 ms, under load more),
  // on the UI thread while it builds the first texts. Filled here on a
  // thread of its own (the database is locked for it) while the UI thread
  // sets the window up. Measured with bench_window under Xvfb
  // (first_frame_ms).
  std::thread fonts([] { (void)QFontDatabase::families(); });

  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const int code = cindral::runner::runnerMain(static_cast<int>(arguments.size()), pointers.data());
  if (glWarmUp.joinable()) glWarmUp.join();
  fonts.join();
  return code;
}
