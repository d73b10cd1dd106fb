/*
 * Translates preference keys and theme modes to and from the text kept in the store, and picks out
 * the keys a reset may remove. The storage strings are a persisted format: if one is renamed, a
 * value saved under the old string is no longer found and the preference reads as unset.
 */
#include "core/preferences/preference_key.h"

namespace cindral {

QString preferenceStorageKey(PreferenceKey key) {
  switch (key) {
    case PreferenceKey::themeMode: return QStringLiteral("theme_mode");
    case PreferenceKey::localeMode: return QStringLiteral("locale_mode");
    case PreferenceKey::appLockEnabled: return QStringLiteral("app_lock_enabled");
    case PreferenceKey::appLockTimeoutSeconds: return QStringLiteral("app_lock_timeout_seconds");
    case PreferenceKey::screenshotProtection: return QStringLiteral("screenshot_protection");
    case PreferenceKey::onboardingCompleted: return QStringLiteral("onboarding_completed");
    case PreferenceKey::featureExposure: return QStringLiteral("feature_exposure");
    case PreferenceKey::lastDatabaseCheck: return QStringLiteral("last_database_check");
    case PreferenceKey::loggingEnabled: return QStringLiteral("logging_enabled");
    case PreferenceKey::loggingLevel: return QStringLiteral("logging_level");
    case PreferenceKey::loggingFileEnabled: return QStringLiteral("logging_file_enabled");
    case PreferenceKey::loggingMaxFileSizeMb: return QStringLiteral("logging_max_file_size_mb");
    case PreferenceKey::loggingRetainedFileCount: return QStringLiteral("logging_retained_file_count");
    case PreferenceKey::activeProfile: return QStringLiteral("active_profile");
    case PreferenceKey::profiles: return QStringLiteral("profiles");
    case PreferenceKey::navCustomTabs: return QStringLiteral("nav_custom_tabs");
    case PreferenceKey::windowWidth: return QStringLiteral("window_width");
    case PreferenceKey::windowHeight: return QStringLiteral("window_height");
    case PreferenceKey::dashboardWorkspace: return QStringLiteral("dashboard_workspace_v1");
    case PreferenceKey::dashboardMergeBase: return QStringLiteral("dashboard_merge_base_v1");
  }
  // Reached only by a value outside the enumerators. With no default label in the switch,
  // compilers can warn when a new enumerator has no case.
  return {};
}

QStringList resettablePreferenceStorageKeys() {
  QStringList keys;
  for (PreferenceKey key : kPreferenceKeys) {
    // Skipping these two turns the 20 entries of kPreferenceKeys into 18 keys, so a reset does not
    // lose the list of profiles or the current choice.
    if (key == PreferenceKey::activeProfile || key == PreferenceKey::profiles) continue;
    keys << preferenceStorageKey(key);
  }
  return keys;
}

// These names are written to the store and matched again by themeModeFromName, so changing one
// drops the saved choice back to system.
QString themeModeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::system: return QStringLiteral("system");
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
  }
  return QStringLiteral("system");
}

ThemeMode themeModeFromName(const std::optional<QString>& name) {
  if (name) {
    // Searching through themeModeName keeps reading and writing in step without a second table.
    // The match is case-sensitive: "dark" gives dark, while "Dark" falls through to system.
    for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
      if (themeModeName(mode) == *name) return mode;
    }
  }
  return ThemeMode::system;
}

// Separate from themeModeName, so this wording can change without affecting stored values.
QString themeModeLabel(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::system: return QStringLiteral("跟随系统");
    case ThemeMode::light: return QStringLiteral("浅色");
    case ThemeMode::dark: return QStringLiteral("深色");
  }
  return QStringLiteral("跟随系统");
}

}  // namespace cindral
