#pragma once
// The per-user preferences of this installation, read once at start-up into
// memory and written through on every change. Setters update the cache,
// then write the store, then log; a failed write keeps the cached value and
// reaches the caller.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/localization/app_locale_mode.h"
#include "core/logging/app_logger.h"
#include "core/logging/log_settings.h"
#include "core/preferences/preference_key.h"

namespace cindral {

class PreferencesStore;

// A profile name becomes part of the database file name: only names that
// cannot leave the documents folder, hide characters or break the file name on
// any desktop file system are accepted.
enum class ProfileNameProblem {
  none,
  empty,
  tooLong,            // more than kMaxProfileNameLength characters
  pathSeparator,      // "/", "\\" or ".."
  forbiddenCharacter, // a control character or one of :*?"<>|
  deviceName,         // CON, PRN, AUX, NUL, COM1-9, LPT1-9 (any case, any extension)
  trailingDotOrBlank,
};
inline constexpr int kMaxProfileNameLength = 64;
ProfileNameProblem profileNameProblem(QStringView name);
inline bool isSafeProfileName(QStringView name) { return profileNameProblem(name) == ProfileNameProblem::none; }

class PreferencesService {
 public:
  static constexpr QStringView kDefaultProfile = u"default";

  PreferencesService(std::shared_ptr<PreferencesStore> store, AppLogger logger);

  // Opens the store (the user's INI file when none is given), loads it.
  static QCoro::Task<std::shared_ptr<PreferencesService>> create(AppLogger logger,
                                                                 std::shared_ptr<PreferencesStore> store = {});

  QCoro::Task<void> load();

  // "cindral" for "default", else "cindral_" and the name. Throws
  // std::invalid_argument for a name that isSafeProfileName rejects.
  static QString databaseNameFor(const QString& profile);

  ThemeMode themeMode() const { return themeMode_; }
  AppLocaleMode localeMode() const { return localeMode_; }
  bool appLockEnabled() const { return appLockEnabled_; }
  int appLockTimeoutSeconds() const { return appLockTimeoutSeconds_; }
  bool screenshotProtection() const { return screenshotProtection_; }
  bool onboardingCompleted() const { return onboardingCompleted_; }
  const std::optional<QString>& featureExposureJson() const { return featureExposureJson_; }
  const std::optional<QString>& navCustomTabsJson() const { return navCustomTabsJson_; }
  const std::optional<QString>& dashboardWorkspaceJson() const { return dashboardWorkspaceJson_; }
  const std::optional<QString>& dashboardMergeBaseJson() const { return dashboardMergeBaseJson_; }
  std::optional<double> windowWidth() const { return windowWidth_; }
  std::optional<double> windowHeight() const { return windowHeight_; }
  const LogSettings& logSettings() const { return logSettings_; }
  const QString& activeProfile() const { return activeProfile_; }
  QStringList profiles() const { return profiles_; }

  QCoro::Task<void> setThemeMode(ThemeMode mode);
  QCoro::Task<void> setLocaleMode(AppLocaleMode mode);
  QCoro::Task<void> setAppLockEnabled(bool enabled);
  QCoro::Task<void> setAppLockTimeoutSeconds(int seconds);
  QCoro::Task<void> setScreenshotProtection(bool enabled);
  QCoro::Task<void> setFeatureExposureJson(QString json);
  QCoro::Task<void> setNavCustomTabsJson(QString json);
  QCoro::Task<void> setDashboardWorkspaceJson(QString json);
  QCoro::Task<void> setDashboardMergeBaseJson(QString json);
  QCoro::Task<void> clearDashboardWorkspace();
  QCoro::Task<void> clearDashboardMergeBase();
  QCoro::Task<void> clearDashboardConfiguration();
  QCoro::Task<void> setWindowSize(double width, double height);
  QCoro::Task<void> setLoggingEnabled(bool enabled);
  QCoro::Task<void> setLoggingVerbosity(LogVerbosity verbosity);
  QCoro::Task<void> setLoggingFileEnabled(bool enabled);
  QCoro::Task<void> setLoggingMaxFileSizeMb(int megabytes);
  QCoro::Task<void> setLoggingRetainedFileCount(int count);

  QCoro::Task<void> createProfile(QString name);
  QCoro::Task<void> setActiveProfile(QString name);
  QCoro::Task<void> deleteProfile(QString name);

  // Removes every key but the profile choice and restores the defaults.
  QCoro::Task<void> resetAppPreferences();

 private:
  std::shared_ptr<PreferencesStore> store_;
  AppLogger logger_;

  ThemeMode themeMode_ = ThemeMode::system;
  AppLocaleMode localeMode_ = AppLocaleMode::system;
  bool appLockEnabled_ = false;
  int appLockTimeoutSeconds_ = 0;
  bool screenshotProtection_ = false;
  bool onboardingCompleted_ = false;
  std::optional<QString> featureExposureJson_;
  std::optional<QString> navCustomTabsJson_;
  std::optional<QString> dashboardWorkspaceJson_;
  std::optional<QString> dashboardMergeBaseJson_;
  std::optional<double> windowWidth_;
  std::optional<double> windowHeight_;
  LogSettings logSettings_ = LogSettings::defaults();
  QString activeProfile_ = kDefaultProfile.toString();
  QStringList profiles_{kDefaultProfile.toString()};
};

}  // namespace cindral
