#pragma once
// Biometric or device authentication behind one platform seam. No error of
// the platform leaves the service: availability and prompts answer false.

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace cindral {

// What one operating system offers. Both questions and the prompt may throw.
class BiometricPlatform {
 public:
  virtual ~BiometricPlatform() = default;
  virtual QCoro::Task<bool> canCheckBiometrics() = 0;
  virtual QCoro::Task<bool> isDeviceSupported() = 0;
  // One prompt with the reason text; no platform error dialogs, kept alive
  // across a trip to the background, device credentials accepted.
  virtual QCoro::Task<bool> authenticate(QString reason) = 0;
};

// Linux desktops have no such service the application can rely on.
class UnavailableBiometricPlatform final : public BiometricPlatform {
 public:
  QCoro::Task<bool> canCheckBiometrics() override;
  QCoro::Task<bool> isDeviceSupported() override;
  QCoro::Task<bool> authenticate(QString reason) override;
};

class BiometricService {
 public:
  explicit BiometricService(std::shared_ptr<BiometricPlatform> platform);

  // Both platform answers true (the second is not asked after a false first).
  QCoro::Task<bool> isAvailable();
  QCoro::Task<bool> authenticate(QString reason);

 private:
  std::shared_ptr<BiometricPlatform> platform_;
};

}  // namespace cindral
