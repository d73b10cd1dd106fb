/*
 * Puts a handler on the biometrics channel that answers from constants, at once and without
 * keeping state. The handler is set in the constructor and cleared in the destructor of the
 * plugin, which the registrar owns.
 */
#include "biometrics/biometrics_plugin.h"

namespace cindral::plugins {

BiometricsPlugin::BiometricsPlugin(engine::PluginRegistrar& registrar) : registrar_(registrar) {
  registrar_.setMethodHandler(kBiometricsChannel,
                              [](const std::string& method, const engine::Json&, engine::MethodReply reply) {
                                if (method == "isAvailable") {
                                  reply(engine::Json(false));
                                } else if (method == "authenticate") {
                                  reply(engine::notAvailable(
                                      "Biometric authentication is not available on this system."));
                                } else {
                                  reply(engine::notImplemented(kBiometricsChannel, method));
                                }
                              });
}

// registrar_ is still valid here when the registrar owns the plugin, because it destroys its
// plugins in the body of its own destructor.
BiometricsPlugin::~BiometricsPlugin() { registrar_.setMethodHandler(kBiometricsChannel, nullptr); }

void registerBiometricsPlugin(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<BiometricsPlugin>(registrar));
}

}  // namespace cindral::plugins
