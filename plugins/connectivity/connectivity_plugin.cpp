#include "connectivity/connectivity_plugin.h"

#include <utility>

namespace cindral::plugins {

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

ConnectivityPlugin::ConnectivityPlugin(engine::PluginRegistrar& registrar, Probe probe)
    : registrar_(registrar), probe_(std::move(probe)), lastSent_(probe_()) {
  registrar_.setMethodHandler(kConnectivityChannel, [this](const std::string& method, const engine::Json&,
                                                           engine::MethodReply reply) {
    if (method != "check") {
      reply(engine::notImplemented(kConnectivityChannel, method));
      return;
    }
    engine::Json kinds = engine::Json::array();
    for (const std::string& kind : probe_()) kinds.push_back(kind);
    reply(kinds);
  });
}

ConnectivityPlugin::~ConnectivityPlugin() { registrar_.setMethodHandler(kConnectivityChannel, nullptr); }

void ConnectivityPlugin::statusMayHaveChanged() {
  std::vector<std::string> kinds = probe_();
  if (kinds == lastSent_) return;
  lastSent_ = kinds;
  engine::Json list = engine::Json::array();
  for (const std::string& kind : kinds) list.push_back(kind);
  registrar_.invokeModuleMethod(kConnectivityStatusChannel, "changed", list);
}

void registerConnectivityPlugin(engine::PluginRegistrar& registrar) {
  QNetworkInformation* information = nullptr;
  if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    information = QNetworkInformation::instance();
  }
  ConnectivityPlugin::Probe probe;
  if (information) {
    probe = [information] { return connectionKinds(information->reachability(), information->transportMedium()); };
  } else {
    probe = [] { return std::vector<std::string>{"other"}; };
  }
  auto plugin = std::make_unique<ConnectivityPlugin>(registrar, std::move(probe));
  if (information) {
    ConnectivityPlugin* raw = plugin.get();
    QObject::connect(information, &QNetworkInformation::reachabilityChanged, &raw->context(),
                     [raw] { raw->statusMayHaveChanged(); });
    QObject::connect(information, &QNetworkInformation::transportMediumChanged, &raw->context(),
                     [raw] { raw->statusMayHaveChanged(); });
  }
  registrar.addPlugin(std::move(plugin));
}

}  // namespace cindral::plugins
