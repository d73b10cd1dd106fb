/*
 * Tests screen capture protection and biometric prompts with scripted platforms in place of the
 * operating system. A choice made on the screen protection controller is saved through the
 * preferences service and handed to ScreenGuard, which turns it into three platform requests in a
 * fixed order. Containers that share one preferences store stand for successive starts of the
 * program. Platform failures are expected to end as a log warning or a plain false, not as an
 * exception in the caller.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "core/logging/log_capture.h"
#include "core/logging/qt_test_printers.h"
#include "core/logging/wait_task.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/security/security_providers.h"

namespace cindral {
namespace {

using testing::LogCapture;
using testing::waitTask;

// Records every request; can fail them all.
class RecordingPlatform final : public ScreenCapturePlatform {
 public:
  QCoro::Task<void> setPreventScreenshots(bool on) override { return record(QStringLiteral("screenshots"), on); }
  QCoro::Task<void> setProtectDataLeakage(bool on) override { return record(QStringLiteral("leakage"), on); }
  QCoro::Task<void> setProtectDataLeakageWithBlur(bool on) override { return record(QStringLiteral("blur"), on); }

  QStringList calls;
  bool failing = false;

 private:
  // The call is noted before the failure is thrown, so a refused request still shows in calls.
  // Being a coroutine, it delivers the exception when the task is awaited. Example: "leakage" with
  // false is recorded as "leakage off".
  QCoro::Task<void> record(QString what, bool on) {
    calls << what + (on ? QStringLiteral(" on") : QStringLiteral(" off"));
    if (failing) throw std::runtime_error("no such service");
    co_return;
  }
};

class ScreenProtectionTest : public ::testing::Test {
 protected:
  // Each call builds a new service over the same store, which is how a test imitates a restart
  // with the saved choice intact.
  std::shared_ptr<PreferencesService> loadPreferences() {
    return waitTask(PreferencesService::create(AppLogger::named(QStringLiteral("Cindral.偏好设置")), store));
  }
  std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
};

TEST_F(ScreenProtectionTest, RequestsAreIdempotentAndInOrder) {
  auto platform = std::make_shared<RecordingPlatform>();
  ProviderContainer scope{{preferencesServiceProvider.overrideWithValue(loadPreferences()),
                           screenCapturePlatformProvider.overrideWithValue(
                               std::static_pointer_cast<ScreenCapturePlatform>(platform))}};
  auto controller = scope.notifier(screenProtectionControllerProvider);
  LogCapture capture;
  waitTask(controller->setEnabled(true));
  // The second request for the state already held must not reach the platform, so calls still has
  // three entries below.
  waitTask(controller->setEnabled(true));
  EXPECT_EQ(platform->calls, (QStringList{"screenshots on", "leakage on", "blur on"}));
  waitTask(controller->setEnabled(false));
  // mid(3) skips the three "on" entries and leaves what switching off added; the order is the same
  // as for switching on.
  EXPECT_EQ(platform->calls.mid(3), (QStringList{"screenshots off", "leakage off", "blur off"}));
  EXPECT_TRUE(capture.messages().contains(QStringLiteral("截屏保护已开启")));
  EXPECT_TRUE(capture.messages().contains(QStringLiteral("截屏保护已关闭")));
  EXPECT_FALSE(scope.read(screenProtectionControllerProvider));

  // Switched on, it stays on across event-loop turns with nobody watching.
  waitTask(controller->setEnabled(true));
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // Three requests each for on, off and on again make nine. A higher count would mean that
  // something sent further requests during the idle turns, such as a guard being torn down for
  // want of listeners.
  EXPECT_EQ(platform->calls.size(), 9);
  EXPECT_TRUE(scope.read(screenGuardProvider)->enabled());
}

TEST_F(ScreenProtectionTest, AnUnsupportedPlatformIsLoggedAndTheChoiceStillSaved) {
  {
    // The platform provider is not overridden here, so its default is used, which cannot protect
    // the screen. The inner block destroys this container before the second start begins.
    ProviderContainer scope{{preferencesServiceProvider.overrideWithValue(loadPreferences())}};
    LogCapture capture;
    waitTask(scope.notifier(screenProtectionControllerProvider)->setEnabled(true));
    EXPECT_TRUE(scope.read(screenProtectionControllerProvider));
    EXPECT_EQ(capture.messagesAt(LogLevel::warning),
              QStringList{QStringLiteral("当前平台不支持截屏保护，已忽略该请求")});
    // The guard holds the state that was asked for, not what the platform managed to do.
    EXPECT_TRUE(scope.read(screenGuardProvider)->enabled());
  }
  // The next start reads it back and applies it again after the first frame.
  auto platform = std::make_shared<RecordingPlatform>();
  ProviderContainer scope{{preferencesServiceProvider.overrideWithValue(loadPreferences()),
                           screenCapturePlatformProvider.overrideWithValue(
                               std::static_pointer_cast<ScreenCapturePlatform>(platform))}};
  // Reading the saved choice alone must send nothing to the platform; only initialize() applies
  // it, with the usual three requests.
  EXPECT_TRUE(scope.read(screenProtectionControllerProvider));
  EXPECT_TRUE(platform->calls.isEmpty());
  waitTask(scope.notifier(screenProtectionControllerProvider)->initialize());
  EXPECT_EQ(platform->calls.size(), 3);
}

TEST_F(ScreenProtectionTest, AFailedRequestIsNotRepeatedUntilTheOpposite) {
  auto platform = std::make_shared<RecordingPlatform>();
  platform->failing = true;
  ScreenGuard guard(platform, AppLogger::named(QStringLiteral("Cindral.截屏保护")));
  LogCapture capture;
  // The first of the three requests throws, so the other two are not sent. The guard still counts
  // as enabled afterwards, which makes the second enable() a no-op: one call and one warning for
  // both.
  waitTask(guard.enable());
  waitTask(guard.enable());
  EXPECT_EQ(platform->calls, QStringList{"screenshots on"});
  // The opposite request is a real change of state, so it goes to the platform again, fails there
  // and logs its own warning, worded differently from the one for enabling.
  waitTask(guard.disable());
  EXPECT_EQ(capture.messagesAt(LogLevel::warning),
            (QStringList{"当前平台不支持截屏保护，已忽略该请求", "关闭截屏保护失败，已忽略该请求"}));
}

// Notes each question in asked, authentication by its reason text, and then answers or throws as
// the flags say. The note comes first, so a failed call is recorded as well.
class ScriptedBiometrics final : public BiometricPlatform {
 public:
  QCoro::Task<bool> canCheckBiometrics() override {
    asked << QStringLiteral("check");
    if (throwOnCheck) throw std::runtime_error("platform channel missing");
    co_return canCheck;
  }
  QCoro::Task<bool> isDeviceSupported() override {
    asked << QStringLiteral("supported");
    co_return true;
  }
  QCoro::Task<bool> authenticate(QString reason) override {
    asked << reason;
    if (cancel) throw std::runtime_error("user cancelled");
    co_return true;
  }
  QStringList asked;
  bool canCheck = true;
  bool throwOnCheck = false;
  bool cancel = false;
};

TEST(BiometricServiceTest, AvailabilityAndPromptsNeverThrow) {
  auto platform = std::make_shared<ScriptedBiometrics>();
  BiometricService service(platform);
  EXPECT_TRUE(waitTask(service.isAvailable()));
  platform->canCheck = false;
  // Forgets the questions of the first check, so that the list below belongs to the second one
  // alone.
  platform->asked.clear();
  EXPECT_FALSE(waitTask(service.isAvailable()));
  // Once biometrics cannot be checked, the service does not go on to ask whether the device is
  // supported.
  EXPECT_EQ(platform->asked, QStringList{"check"});
  platform->throwOnCheck = true;
  EXPECT_FALSE(waitTask(service.isAvailable()));

  EXPECT_TRUE(waitTask(service.authenticate(QStringLiteral("Unlock Cindral"))));
  // A cancelled prompt arrives as an exception from the platform; the service reports it as a
  // plain refusal.
  platform->cancel = true;
  EXPECT_FALSE(waitTask(service.authenticate(QStringLiteral("Unlock Cindral"))));

  BiometricService linux(std::make_shared<UnavailableBiometricPlatform>());
  EXPECT_FALSE(waitTask(linux.isAvailable()));
  EXPECT_FALSE(waitTask(linux.authenticate(QStringLiteral("x"))));
}

}  // namespace
}  // namespace cindral
