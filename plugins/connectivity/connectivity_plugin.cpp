/*
 * Reports the kind of network connection, on request and as a stream of changes. A probe supplies
 * the current list, and an optional start step first connects the plugin to the system. Start-up
 * happens once, from the constructor, the first "check" or the view's first frame, and records the
 * list that later changes are compared with. After that the system's signals lead to
 * statusMayHaveChanged, which passes on real differences only.
 */
#include "connectivity/connectivity_plugin.h"

#include <memory>
#include <utility>

#include <QQuickWindow>
#include <QTimer>

namespace cindral::plugins {

// Being disconnected outranks the medium: Disconnected with WiFi gives {"none"}, while an unknown
// reachability with WiFi still gives {"wifi"}.
std::vector<std::string> connectionKinds(QNetworkInformation::Reachability reachability,
                                         QNetworkInformation::TransportMedium medium) {
  if (reachability == QNetworkInformation::Reachability::Disconnected) return {"none"};
  switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet:
      return {"ethernet"};
    case QNetworkInformation::TransportMedium::WiFi:
      return {"wifi"};
    case QNetworkInformation::TransportMedium::Cellular:
      return {"mobile"};
    case QNetworkInformation::TransportMedium::Bluetooth:
      return {"bluetooth"};
    default:
      return {"other"};
  }
}

ConnectivityPlugin::ConnectivityPlugin(engine::PluginRegistrar& registrar, Probe probe, Start start)
    : registrar_(registrar), probe_(std::move(probe)), start_(std::move(start)) {
  // The scene graph may emit frameSwapped on its render thread. The queued connection to context_
  // brings the call back to the plugin's own thread.
  if (start_) {
    // Queued, and then once more: after the frame is out and after what was
    // waiting for it (start-up goes on to the keyring and the database, and
    // this runs while it waits for them).
    QObject::connect(
        &registrar_.view(), &QQuickWindow::frameSwapped, &context_,
        [this] { QTimer::singleShot(0, &context_, [this] { this->start(); }); },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
  } else {
    this->start();
  }
  registrar_.setMethodHandler(kConnectivityChannel, [this](const std::string& method, const engine::Json&,
                                                           engine::MethodReply reply) {
    if (method != "check") {
      reply(engine::notImplemented(kConnectivityChannel, method));
      return;
    }
    // A "check" that comes before the first frame does the start-up itself, so its reply already
    // reflects the backend. On later calls this returns at once.
    this->start();
    engine::Json kinds = engine::Json::array();
    for (const std::string& kind : probe_()) kinds.push_back(kind);
    reply(kinds);
  });
}

ConnectivityPlugin::~ConnectivityPlugin() { registrar_.setMethodHandler(kConnectivityChannel, nullptr); }

// started_ is set before the step runs, so a nested call cannot run it twice. The probe comes
// after the step, because the list it gives before a backend is loaded may differ and would make
// the first signal look like a change.
void ConnectivityPlugin::start() {
  if (started_) return;
  started_ = true;
  if (Start step = std::exchange(start_, nullptr)) step(*this);
  lastSent_ = probe_();
}

void ConnectivityPlugin::statusMayHaveChanged() {
  // Before start-up lastSent_ is empty, and any list would count as a change.
  if (!started_) return;
  std::vector<std::string> kinds = probe_();
  // Signals can fire without changing the list: going from Local to Online on wifi leaves
  // ["wifi"], and nothing is sent.
  if (kinds == lastSent_) return;
  lastSent_ = kinds;
  engine::Json list = engine::Json::array();
  for (const std::string& kind : kinds) list.push_back(kind);
  registrar_.invokeModuleMethod(kConnectivityStatusChannel, "changed", list);
}

void registerConnectivityPlugin(engine::PluginRegistrar& registrar) {
  // Set by the start step when a backend loads; Qt keeps it for the run.
  auto information = std::make_shared<QNetworkInformation*>(nullptr);
  // The probe and the start step share one pointer cell, held by shared_ptr because both outlive
  // this function. It stays null until a backend is found, and until then the answer is "other".
  ConnectivityPlugin::Probe probe = [information] {
    if (QNetworkInformation* system = *information) {
      return connectionKinds(system->reachability(), system->transportMedium());
    }
    return std::vector<std::string>{"other"};
  };
  ConnectivityPlugin::Start start = [information](ConnectivityPlugin& plugin) {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return;
    QNetworkInformation* system = QNetworkInformation::instance();
    if (!system) return;
    *information = system;
    ConnectivityPlugin* raw = &plugin;
    // Using the plugin's context() as receiver makes Qt drop the connection when the plugin is
    // destroyed, so raw is not used after that.
    QObject::connect(system, &QNetworkInformation::reachabilityChanged, &raw->context(),
                     [raw] { raw->statusMayHaveChanged(); });
    QObject::connect(system, &QNetworkInformation::transportMediumChanged, &raw->context(),
                     [raw] { raw->statusMayHaveChanged(); });
  };
  registrar.addPlugin(std::make_unique<ConnectivityPlugin>(registrar, std::move(probe), std::move(start)));
}

}  // namespace cindral::plugins
