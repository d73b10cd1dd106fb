/*
 * Checks that the locale controller takes its mode from the preferences, publishes a change before
 * saving it, and does not reread them until invalidated. Each test loads a preferences service
 * over the fixture's in-memory store, puts it into a container through an override, and compares
 * the published mode with what is stored.
 */
#include <gtest/gtest.h>

#include "core/localization/locale_controller.h"
#include "core/logging/log_capture.h"
#include "core/logging/qt_test_printers.h"
#include "core/logging/wait_task.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"

namespace cindral {
namespace {

using testing::LogCapture;
using testing::waitTask;

class LocaleControllerTest : public ::testing::Test {
 protected:
  // Each call builds a new service over the same store, so a second call acts like the next start
  // of the app and sees what was saved.
  std::shared_ptr<PreferencesService> load() {
    return waitTask(PreferencesService::create(AppLogger::named(QStringLiteral("Cindral.偏好设置")), store));
  }
  std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
};

TEST_F(LocaleControllerTest, StartsFromTheStoredMode) {
  store->seed(QStringLiteral("locale_mode"), QStringLiteral("ko"));
  ProviderContainer scope({preferencesServiceProvider.overrideWithValue(load())});
  EXPECT_EQ(scope.read(localeControllerProvider), AppLocaleMode::korean);
}

TEST_F(LocaleControllerTest, PublishesBeforeWriting) {
  auto prefs = load();
  ProviderContainer scope({preferencesServiceProvider.overrideWithValue(prefs)});
  std::vector<AppLocaleMode> seen;
  auto sub = scope.listen(localeControllerProvider, [&](const AppLocaleMode& mode) {
    seen.push_back(mode);
    // Listeners run before the preference write has happened.
    EXPECT_FALSE(store->contains(QStringLiteral("locale_mode")));
  });
  // Made after load(), so messages from loading stay out and the update line can be the whole
  // expected list.
  LogCapture capture;
  waitTask(scope.notifier(localeControllerProvider)->setMode(AppLocaleMode::french));
  // There is no entry for the starting mode: listening alone reports nothing.
  EXPECT_EQ(seen, std::vector<AppLocaleMode>{AppLocaleMode::french});
  EXPECT_EQ(store->getString(QStringLiteral("locale_mode")), QStringLiteral("fr"));
  EXPECT_EQ(capture.messages(), QStringList{QStringLiteral("已更新语言设置 | 语言=Français")});
}

TEST_F(LocaleControllerTest, FailedWriteKeepsTheNewMode) {
  auto prefs = load();
  ProviderContainer scope({preferencesServiceProvider.overrideWithValue(prefs)});
  store->setFailWrites(true);
  EXPECT_THROW(waitTask(scope.notifier(localeControllerProvider)->setMode(AppLocaleMode::german)),
               PreferencesStoreError);
  // The mode published before the write is not rolled back when the write throws.
  EXPECT_EQ(scope.read(localeControllerProvider), AppLocaleMode::german);
  // The next start reads what was stored before.
  store->setFailWrites(false);
  EXPECT_EQ(load()->localeMode(), AppLocaleMode::system);
}

TEST_F(LocaleControllerTest, InvalidationRereadsThePreferences) {
  auto prefs = load();
  ProviderContainer scope({preferencesServiceProvider.overrideWithValue(prefs)});
  waitTask(scope.notifier(localeControllerProvider)->setMode(AppLocaleMode::italian));
  waitTask(prefs->resetAppPreferences());
  // Resetting the preferences does not reach the controller by itself; it holds italian until it
  // is invalidated and read again.
  EXPECT_EQ(scope.read(localeControllerProvider), AppLocaleMode::italian);
  scope.invalidate(localeControllerProvider);
  EXPECT_EQ(scope.read(localeControllerProvider), AppLocaleMode::system);
}

}  // namespace
}  // namespace cindral
