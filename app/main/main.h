#pragma once

namespace cindral::engine {
class EngineHost;
}

namespace cindral {

// The module's entry point behind the exported symbol. Schedules start-up on
// the engine's event loop and returns at once.
int appMain(engine::EngineHost* host, int argc, const char* const* argv);

}  // namespace cindral
