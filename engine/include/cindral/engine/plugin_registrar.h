#pragma once
// What a native plugin gets from the engine: its named message channels, the
// view, and the top-level window's messages.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cindral/engine/module_api.h"

class QWindow;

namespace cindral::engine {

class Engine;

// Offered every top-level window message before the runner handles it; a
// result ends the message there.
using WindowMessageDelegate = std::function<std::optional<std::intptr_t>(
    QWindow* window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam)>;

// Error answers the plugins share.
inline MethodError invalidArgument(std::string message) {
  return MethodError{"invalid_argument", std::move(message), nullptr};
}
// The feature cannot work on this system; never answered as a success.
inline MethodError notAvailable(std::string message) {
  return MethodError{"not_available", std::move(message), nullptr};
}

// Owned by the registrar; destroyed before the engine's view and QML engine.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

class PluginRegistrar {
 public:
  PluginRegistrar(Engine& engine, std::string pluginName);
  ~PluginRegistrar();
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  const std::string& pluginName() const { return pluginName_; }
  Engine& engine() const { return engine_; }
  // The engine's view; it is the program's top-level window once the runner
  // has adopted it, so read it when needed rather than at registration.
  QQuickWindow& view() const;

  // Answers the module's calls on a channel (null removes the handler).
  void setMethodHandler(const std::string& channel, MethodHandler handler);
  // Calls the module's handler on a channel (events such as connectivity
  // changes); an empty reply ignores the answer.
  void invokeModuleMethod(const std::string& channel, const std::string& method, const Json& args,
                          MethodReply reply = {});

  int registerTopLevelWindowMessageDelegate(WindowMessageDelegate delegate);
  void unregisterTopLevelWindowMessageDelegate(int id);

  void addPlugin(std::unique_ptr<Plugin> plugin);

 private:
  Engine& engine_;
  std::string pluginName_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace cindral::engine
