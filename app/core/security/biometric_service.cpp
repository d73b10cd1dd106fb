/*
 * Forwards biometric checks and prompts to a shared platform object and turns an exception thrown
 * there into false, so callers cannot tell an error from a refusal.
 */
#include "core/security/biometric_service.h"

namespace cindral {

QCoro::Task<bool> UnavailableBiometricPlatform::canCheckBiometrics() { co_return false; }
QCoro::Task<bool> UnavailableBiometricPlatform::isDeviceSupported() { co_return false; }
QCoro::Task<bool> UnavailableBiometricPlatform::authenticate(QString) { co_return false; }

BiometricService::BiometricService(std::shared_ptr<BiometricPlatform> platform) : platform_(std::move(platform)) {}

QCoro::Task<bool> BiometricService::isAvailable() {
  // The local copy lives in the coroutine frame, so the platform outlasts a suspension even if the
  // service is destroyed meanwhile.
  auto platform = platform_;
  try {
    if (!co_await platform->canCheckBiometrics()) co_return false;
    co_return co_await platform->isDeviceSupported();
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<bool> BiometricService::authenticate(QString reason) {
  auto platform = platform_;
  try {
    co_return co_await platform->authenticate(std::move(reason));
  } catch (...) {
    co_return false;
  }
}

}  // namespace cindral
