#pragma once
// The contract between the engine (hosted by the runner) and the application
// module data/app.so. Header only: the module links against no engine or
// runner code, it only calls through this interface.

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

class QQmlEngine;
class QQuickWindow;
class QQuickItem;

namespace cindral::engine {

using Json = nlohmann::ordered_json;

// An error answer of a method call; "not_implemented" for an unknown method.
struct MethodError {
  std::string code;
  std::string message;
  Json details;
};

using MethodResult = std::variant<Json, MethodError>;
using MethodReply = std::function<void(MethodResult)>;
// Handles one call on a channel; must call reply exactly once (it may do so later).
using MethodHandler = std::function<void(const std::string& method, const Json& args, MethodReply reply)>;

inline constexpr std::string_view kNotImplemented = "not_implemented";
inline constexpr const char* kModuleEntryPointName = "cindral_module_main";

// The native plugins' channels. Each plugin's header documents its methods
// and their JSON (plugins/<plugin>/<plugin>_plugin.h).
namespace channels {
inline constexpr const char* kConnectivity = "cindral/connectivity";
inline constexpr const char* kConnectivityStatus = "cindral/connectivity/status";  // plugin -> module
inline constexpr const char* kFileDrop = "cindral/file_drop";                      // plugin -> module
inline constexpr const char* kFileDialogs = "cindral/file_dialogs";
inline constexpr const char* kCredentialStore = "cindral/credential_store";
inline constexpr const char* kBiometrics = "cindral/biometrics";
inline constexpr const char* kShare = "cindral/share";
inline constexpr const char* kUrlLauncher = "cindral/url_launcher";
}  // namespace channels

// The answer for a method or channel that nobody handles.
inline MethodError notImplemented(std::string_view channel, std::string_view method) {
  return MethodError{std::string(kNotImplemented),
                     "No handler for method \"" + std::string(method) + "\" on channel \"" + std::string(channel) +
                         "\".",
                     nullptr};
}

// What the module sees of the engine. Lives on the UI thread; every call is
// made there and every reply and handler runs there.
class EngineHost {
 public:
  virtual ~EngineHost() = default;

  virtual QQmlEngine& qmlEngine() = 0;
  // The engine's view: the module's window for sizing, centring and showing.
  // Once the runner has adopted it, it is the program's top-level window
  // ("Cindral"); closing it ends the program.
  virtual QQuickWindow& view() = 0;
  // Replaces the view's content with an item (owned by the view afterwards).
  virtual void setRootItem(QQuickItem* item) = 0;
  // Shows an item while the module is still starting, so the window's first
  // frame need not wait for the root item; the first root item replaces it.
  // Once a root item is set, a start-up item is only deleted. Owned by the
  // view afterwards.
  virtual void setStartupItem(QQuickItem* item) { setRootItem(item); }

  // Calls a method on a named channel of a native plugin. The reply arrives
  // asynchronously on the UI thread; an unknown channel answers "not_implemented".
  virtual void invokeMethod(const std::string& channel, const std::string& method, const Json& args,
                            MethodReply reply) = 0;
  // Lets the module answer calls that plugins send to it on a channel (event
  // streams such as connectivity changes). A null handler removes it.
  virtual void setMethodHandler(const std::string& channel, MethodHandler handler) = 0;
};

// Exported by the module under kModuleEntryPointName. Arguments are UTF-8.
// Returns 0 when start-up was scheduled; the module keeps running on the
// engine's event loop afterwards.
using ModuleEntryPoint = int (*)(EngineHost* host, int argc, const char* const* argv);

}  // namespace cindral::engine
