#include "main/main.h"

#include <QMetaObject>
#include <QQmlEngine>

#include "bootstrap/bootstrap.h"
#include "cindral/engine/module_api.h"
#include "app/cindral_app.h"
#include "app/startup_frame.h"

namespace cindral {

int appMain(engine::EngineHost* host, int argc, const char* const* argv) {
  // The application defines no command-line options of its own.
  (void)argc;
  (void)argv;
  if (!host) return 1;
  QMetaObject::invokeMethod(
      &host->qmlEngine(), [host] { bootstrap(*host, createCindralApp, createStartupFrame); }, Qt::QueuedConnection);
  return 0;
}

}  // namespace cindral
