// The module's exported entry point: the engine resolves it after loading
// data/app.so and calls it once on the UI thread.
#include "main/main.h"

#include "cindral/engine/module_api.h"

extern "C" __attribute__((visibility("default"))) int cindral_module_main(
    cindral::engine::EngineHost* host, int argc, const char* const* argv) {
  return cindral::appMain(host, argc, argv);
}
