/*
 * Names the preferences and declares how they become storage keys. A new preference needs three
 * matching edits: the enumerator, its entry in kPreferenceKeys and its case in
 * preferenceStorageKey.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace cindral {

// The numeric values are not what preferenceStorageKey stores, so the order here does not affect
// saved data.
enum class PreferenceKey {
  themeMode,
  localeMode,
  appLockEnabled,
  appLockTimeoutSeconds,
  screenshotProtection,
  onboardingCompleted,
  featureExposure,
  lastDatabaseCheck,
  loggingEnabled,
  loggingLevel,
  loggingFileEnabled,
  loggingMaxFileSizeMb,
  loggingRetainedFileCount,
  activeProfile,
  profiles,
  navCustomTabs,
  windowWidth,
  windowHeight,
  dashboardWorkspace,
  dashboardMergeBase,
};

// The reset walks this array, so an enumerator left out of it would survive a reset. Keep the size
// equal to the number of entries: too small does not compile, and too large fills the spare places
// with the zero value, themeMode.
inline constexpr std::array<PreferenceKey, 20> kPreferenceKeys{
    PreferenceKey::themeMode,           PreferenceKey::localeMode,
    PreferenceKey::appLockEnabled,      PreferenceKey::appLockTimeoutSeconds,
    PreferenceKey::screenshotProtection, PreferenceKey::onboardingCompleted,
    PreferenceKey::featureExposure,     PreferenceKey::lastDatabaseCheck,
    PreferenceKey::loggingEnabled,      PreferenceKey::loggingLevel,
    PreferenceKey::loggingFileEnabled,  PreferenceKey::loggingMaxFileSizeMb,
    PreferenceKey::loggingRetainedFileCount, PreferenceKey::activeProfile,
    PreferenceKey::profiles,            PreferenceKey::navCustomTabs,
    PreferenceKey::windowWidth,         PreferenceKey::windowHeight,
    PreferenceKey::dashboardWorkspace,  PreferenceKey::dashboardMergeBase,
};

QString preferenceStorageKey(PreferenceKey key);

// The storage keys that a reset removes: every key but the profile choice.
QStringList resettablePreferenceStorageKeys();

enum class ThemeMode { system, light, dark };

// Gives the stored form of a mode, which themeModeFromName turns back into the same mode.
QString themeModeName(ThemeMode mode);
// Exact name match among system, light, dark; system otherwise.
ThemeMode themeModeFromName(const std::optional<QString>& name);
// "跟随系统", "浅色", "深色" for log lines.
QString themeModeLabel(ThemeMode mode);

}  // namespace cindral
