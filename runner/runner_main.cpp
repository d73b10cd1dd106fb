#include "runner/runner_main.h"

#include <QCoreApplication>
#include <QEvent>

#include "cindral/engine/engine_project.h"
#include "runner/engine_window.h"
#include "runner/utils.h"
#include "runner/win32_shim.h"

namespace cindral::runner {

using namespace win32;

namespace {

// DestroyWindow and the view controller let go of Qt objects on a later turn
// of the event loop; after the last loop that turn is now.
void deleteReleasedObjects() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

int runnerMain(int argc, char** argv) {
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) createConsoleForDebugger();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  engine::EngineProject project = engine::EngineProject::forFolder("data");
  project.entryPointArguments = commandLineArguments(argc, argv);

  int exitCode = 1;
  {
    EngineWindow window(project);
    // On failure: no message loop and no CoUninitialize.
    if (window.createWindow(u"Cindral", Point{10, 10}, Size{1280, 720})) {
      window.setQuitOnClose(true);

      MSG message{};
      while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      CoUninitialize();
      // 0 after a close; 1 when the engine could not render.
      exitCode = static_cast<int>(message.wParam);
    }
  }
  deleteReleasedObjects();
  return exitCode;
}

}  // namespace cindral::runner
