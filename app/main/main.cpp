#include "main/main.h"

#include <QMetaObject>
#include <QQmlEngine>

#include "bootstrap/bootstrap.h"
#include "cindral/engine/module_api.h"
#include "app/cindral_app.h"
#include "app/startup_frame.h"
#include "core/widgets/keyboard_access.h"

namespace cindral {

int appMain(engine::EngineHost* host, int argc, const char* const* argv) {
  // The application defines no command-line options of its own.
  (void)argc;
  (void)argv;
  if (!host) return 1;
  // Before any QML loads: Quick asks the accessibility factories in the
  // order they came, and installs its own when QML first imports it.
  installKeyboardAccess();
  QMetaObject::invokeMethod(
      &host->qmlEngine(), [host] { bootstrap(*host, createCindralApp, createStartupFrame, preloadCindralApp); }, Qt::QueuedConnection);
  return 0;
}

}  // namespace cindral
