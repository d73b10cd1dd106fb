#include "main/main.h"

#include "cindral/engine/module_api.h"

namespace cindral {

int appMain(engine::EngineHost* host, int argc, const char* const* argv) {
  (void)host;
  (void)argc;
  (void)argv;
  return 0;
}

}  // namespace cindral
