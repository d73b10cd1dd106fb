#pragma once
// Network connectivity status.
//
// Channel "cindral/connectivity" (module -> plugin):
//   "check"    args: none
//              reply: the current connection kinds, a list of one of
//              "wifi", "ethernet", "mobile", "bluetooth", "other" (connected,
//              kind unknown) or "none" (offline); e.g. ["wifi"] or ["none"].
// Channel "cindral/connectivity/status" (plugin -> module), the change stream:
//   "changed"  args: the new list, as for "check"; sent when it differs from
//              the last list sent. The module's answer is ignored.
//
// With one of Qt's network-information backends (NetworkManager, or GLib's
// network monitor) the list follows the system. Without one the plugin
// reports ["other"]: connected, as nothing says otherwise, and it never
// changes. Loading the backend takes tens of milliseconds (a plugin and the
// system bus), so it loads on the first "check" or after the view's first
// frame, whichever comes first: the window does not wait for it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QNetworkInformation>
#include <QObject>

#include "cindral/engine/plugin_registrar.h"

namespace cindral::plugins {

inline constexpr const char* kConnectivityPluginName = "ConnectivityPlugin";
inline constexpr const char* kConnectivityChannel = engine::channels::kConnectivity;
inline constexpr const char* kConnectivityStatusChannel = engine::channels::kConnectivityStatus;

std::vector<std::string> connectionKinds(QNetworkInformation::Reachability reachability,
                                         QNetworkInformation::TransportMedium medium);

class ConnectivityPlugin : public engine::Plugin {
 public:
  using Probe = std::function<std::vector<std::string>()>;
  // Connects the plugin to the system before its first probe (loads the
  // backend and connects its change signals to statusMayHaveChanged).
  using Start = std::function<void(ConnectivityPlugin&)>;

  // Without a start step the plugin starts at once; with one, on the first
  // "check" or on a later turn after the view's first frame.
  ConnectivityPlugin(engine::PluginRegistrar& registrar, Probe probe, Start start = {});
  ~ConnectivityPlugin() override;

  // Runs the start step once and takes the list it then reports as the last
  // one sent.
  void start();
  bool started() const { return started_; }
  // Sends "changed" when the probe's answer differs from the last one sent.
  void statusMayHaveChanged();
  // Lives as long as the plugin: the context for connections to the system.
  QObject& context() { return context_; }

 private:
  engine::PluginRegistrar& registrar_;
  Probe probe_;
  Start start_;
  bool started_ = false;
  std::vector<std::string> lastSent_;
  QObject context_;
};

void registerConnectivityPlugin(engine::PluginRegistrar& registrar);

}  // namespace cindral::plugins
