#pragma once

namespace cindral::engine {
class Engine;
}

namespace cindral::runner {

// Registers the seven native plugins with the engine, in this order:
// connectivity, file drop, file dialogs, credential store, biometrics, share,
// URL launcher.
void registerNativePlugins(engine::Engine& engine);

}  // namespace cindral::runner
