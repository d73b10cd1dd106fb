/*
 * Puts the real controller and its services on top of fakes by overriding their providers in a
 * ProviderContainer. A test prepares the fakes, calls start, then acts through controller() and
 * reads the result from state(). The fakes are shared with the scope, so a change made to them
 * later, such as advancing the clock, reaches the running controller.
 */
#pragma once
// A provider scope for the app lock with in-memory stores, a fast PIN
// hasher, a clock the test moves and scripted biometrics.

#include <memory>

#include "core/lock/app_lock_clock.h"
#include "core/lock/app_lock_controller.h"
#include "core/logging/wait_task.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/security/security_providers.h"
#include "core/security_storage/in_memory_secure_store.h"

namespace cindral::testing {

// now() is wall plus mono, so advance moves both clocks together, while changing wall moves only
// the time of day. At the start mono is 1000 s, which makes now() 09:16:40; after advance(30s) it
// is 09:17:10.
class FakeAppLockClock final : public AppLockClock {
 public:
  QDateTime now() const override { return wall.addMSecs(mono.count()); }
  std::chrono::milliseconds monotonic() const override { return mono; }
  void advance(std::chrono::milliseconds by) { mono += by; }

  QDateTime wall = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
  std::chrono::milliseconds mono{1'000'000};
};

// The flags are read at the time of each call, so a test can change them between calls. The
// coroutines finish without suspending, and reasons records a request whether it succeeds or not.
class ScriptedBiometricPlatform final : public BiometricPlatform {
 public:
  QCoro::Task<bool> canCheckBiometrics() override { co_return available; }
  QCoro::Task<bool> isDeviceSupported() override { co_return true; }
  QCoro::Task<bool> authenticate(QString reason) override {
    reasons << reason;
    co_return succeed;
  }
  bool available = false;
  bool succeed = true;
  QStringList reasons;
};

// The fakes exist from construction on, but preferences and scope are null until start has run, so
// controller() and state() may only be used after it.
struct AppLockFixture {
  std::shared_ptr<InMemoryPreferencesStore> prefsStore = std::make_shared<InMemoryPreferencesStore>();
  std::shared_ptr<InMemorySecureStore> secureStore = std::make_shared<InMemorySecureStore>();
  std::shared_ptr<FakeAppLockClock> clock = std::make_shared<FakeAppLockClock>();
  std::shared_ptr<ScriptedBiometricPlatform> biometrics = std::make_shared<ScriptedBiometricPlatform>();
  std::shared_ptr<PreferencesService> preferences;
  std::unique_ptr<ProviderContainer> scope;

  // The PIN "123456" already set when enabled.
  void start(bool enabled, int timeoutSeconds = 0) {
    // Seeded first, so the values are there whatever the service reads on creation.
    prefsStore->seed(QStringLiteral("app_lock_enabled"), enabled);
    prefsStore->seed(QStringLiteral("app_lock_timeout_seconds"), qint64(timeoutSeconds));
    preferences = waitTask(PreferencesService::create(AppLogger::named(QStringLiteral("Cindral.偏好设置")), prefsStore));
    auto storage = std::make_shared<SecureStorageService>(secureStore, std::nullopt);
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        preferencesServiceProvider.overrideWithValue(preferences),
        secureStorageServiceProvider.overrideWithValue(storage),
        pinHasherProvider.overrideWithValue(std::make_shared<const PinHasher>(10)),
        appLockClockProvider.overrideWithValue(std::static_pointer_cast<const AppLockClock>(clock)),
        biometricPlatformProvider.overrideWithValue(std::static_pointer_cast<BiometricPlatform>(biometrics)),
    });
    // Needs the scope built above, and stores the PIN before the test first asks for the
    // controller.
    if (enabled) waitTask(scope->read(appLockServiceProvider)->setPin(QStringLiteral("123456")));
  }
  std::shared_ptr<AppLockController> controller() { return scope->notifier(appLockControllerProvider); }
  AppLockState state() { return scope->read(appLockControllerProvider); }
};

}  // namespace cindral::testing
