#pragma once
// Biometric and device authentication. This system has neither, and says so.
//
// Channel "cindral/biometrics" (module -> plugin):
//   "isAvailable"   args: none              reply: false
//   "authenticate"  {"reason": text}        error "not_available": "Biometric
//                                           authentication is not available on
//                                           this system."

#include "cindral/engine/plugin_registrar.h"

namespace cindral::plugins {

inline constexpr const char* kBiometricsPluginName = "BiometricsPlugin";
inline constexpr const char* kBiometricsChannel = engine::channels::kBiometrics;

class BiometricsPlugin : public engine::Plugin {
 public:
  explicit BiometricsPlugin(engine::PluginRegistrar& registrar);
  ~BiometricsPlugin() override;

 private:
  engine::PluginRegistrar& registrar_;
};

void registerBiometricsPlugin(engine::PluginRegistrar& registrar);

}  // namespace cindral::plugins
