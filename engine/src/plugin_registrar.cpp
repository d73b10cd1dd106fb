/*
 * Forwards the calls plugins make (handlers, module calls, window message delegates) to the
 * engine, and owns the plugin objects themselves. The engine is held by reference, so it must
 * outlive the registrar.
 */
#include "cindral/engine/plugin_registrar.h"

#include <utility>

#include "cindral/engine/engine.h"

namespace cindral::engine {

PluginRegistrar::PluginRegistrar(Engine& engine, std::string pluginName)
    : engine_(engine), pluginName_(std::move(pluginName)) {}

// Plugins are destroyed in the body, while engine_ is still usable, because their destructors may
// call back here, for example to clear a method handler.
PluginRegistrar::~PluginRegistrar() {
  while (!plugins_.empty()) plugins_.pop_back();  // last registered goes first
}

QQuickWindow& PluginRegistrar::view() const { return engine_.view(); }

void PluginRegistrar::setMethodHandler(const std::string& channel, MethodHandler handler) {
  engine_.setPluginMethodHandler(channel, std::move(handler));
}

void PluginRegistrar::invokeModuleMethod(const std::string& channel, const std::string& method, const Json& args,
                                         MethodReply reply) {
  engine_.invokeModuleMethod(channel, method, args, std::move(reply));
}

int PluginRegistrar::registerTopLevelWindowMessageDelegate(WindowMessageDelegate delegate) {
  return engine_.addWindowMessageDelegate(std::move(delegate));
}

void PluginRegistrar::unregisterTopLevelWindowMessageDelegate(int id) { engine_.removeWindowMessageDelegate(id); }

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

}  // namespace cindral::engine
