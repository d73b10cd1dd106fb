/*
 * Declares how the security objects are built and which depend on which. A factory names its
 * dependencies by watching their providers, so an override of a platform seam reaches the service
 * built on top of it. The two seams default to an unavailable and an unsupported implementation,
 * so a real one must come in as an override. Being inline variables, the providers are single
 * objects shared by every source file that includes this header.
 */
#pragma once
// The security services of the run. Tests and other platforms override the
// platform seams (biometricPlatformProvider, screenCapturePlatformProvider).

#include <memory>

#include "core/logging/logging_providers.h"
#include "core/providers/providers.h"
#include "core/security/app_lock_service.h"
#include "core/security/biometric_service.h"
#include "core/security/password_backup_cipher.h"
#include "core/security/pin_hasher.h"
#include "core/security/screen_guard.h"
#include "core/security/screen_protection_controller.h"
#include "core/security_storage/secure_storage_providers.h"

namespace cindral {

// The iteration count for the PIN hash is chosen here and nowhere else in the graph; the hasher is
// const, so its users can share it.
inline const Provider<std::shared_ptr<const PinHasher>> pinHasherProvider{
    "pinHasherProvider", [](Ref) { return std::make_shared<const PinHasher>(PinHasher::kDefaultIterations); },
    Lifetime::KeepAlive};

inline const Provider<std::shared_ptr<AppLockService>> appLockServiceProvider{
    "appLockServiceProvider", [](Ref ref) {
      return std::make_shared<AppLockService>(ref.watch(secureStorageServiceProvider), ref.watch(pinHasherProvider));
    }};

inline const Provider<std::shared_ptr<BiometricPlatform>> biometricPlatformProvider{
    "biometricPlatformProvider", [](Ref) -> std::shared_ptr<BiometricPlatform> {
      return std::make_shared<UnavailableBiometricPlatform>();
    },
    Lifetime::KeepAlive};

inline const Provider<std::shared_ptr<BiometricService>> biometricServiceProvider{
    "biometricServiceProvider",
    [](Ref ref) { return std::make_shared<BiometricService>(ref.watch(biometricPlatformProvider)); }};

inline const Provider<std::shared_ptr<ScreenCapturePlatform>> screenCapturePlatformProvider{
    "screenCapturePlatformProvider", [](Ref) -> std::shared_ptr<ScreenCapturePlatform> {
      return std::make_shared<UnsupportedScreenCapturePlatform>();
    },
    Lifetime::KeepAlive};

// The guard is built over the capture seam and a tagged logger; the controller reaches the
// platform only through it.
inline const Provider<std::shared_ptr<ScreenGuard>> screenGuardProvider{
    "screenGuardProvider", [](Ref ref) {
      auto guard = std::make_shared<ScreenGuard>(ref.watch(screenCapturePlatformProvider),
                                                 ref.watch(taggedLoggerProvider(QStringLiteral("截屏保护"))));
      // The callback owns a reference of its own, so the guard still exists when disposal asks it
      // to switch off.
      ref.onDispose([guard] { guard->disable(); });
      return guard;
    },
    // Kept: releasing it would switch the protection off.
    Lifetime::KeepAlive};

inline const NotifierProvider<ScreenProtectionController> screenProtectionControllerProvider{
    "screenProtectionControllerProvider", Lifetime::KeepAlive};

// Stateless; one constant instance serves every caller.
inline const PasswordBackupCipher kPasswordBackupCipher{};

}  // namespace cindral
