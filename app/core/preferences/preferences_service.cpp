/*
 * Loads the stored preferences into member fields, which then answer the getters without touching
 * the store again. create awaits load before it hands out the service, so its callers see stored
 * values and not just the initial ones. Each setter changes its field and the matching key, while
 * the JSON preferences pass through as plain text that is not parsed here. The methods are
 * coroutines, so a PreferencesStoreError thrown by the store is held in the returned task and
 * surfaces when that task is awaited. Profile names are checked by profileNameProblem before they
 * are used or registered.
 */
#include "core/preferences/preferences_service.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/preferences/preferences_store.h"
#include "core/preferences/settings_preferences_store.h"

namespace cindral {

namespace {

QString key(PreferenceKey k) { return preferenceStorageKey(k); }

// Narrows by clamping, because a plain cast would wrap: a stored 3000000000 becomes 2147483647
// instead of a negative number.
int toInt(qint64 value) {
  return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// Returns the first problem found, so the order of the checks decides the answer: "CON." is
// reported as trailingDotOrBlank, not as deviceName. Length is counted in UTF-16 units, as is the
// walk over the characters.
ProfileNameProblem profileNameProblem(QStringView name) {
  if (name.isEmpty()) return ProfileNameProblem::empty;
  if (name.size() > kMaxProfileNameLength) return ProfileNameProblem::tooLong;
  // Matches two dots anywhere, so "a..b" is refused as well as "..".
  if (name.contains(u"..")) return ProfileNameProblem::pathSeparator;
  for (QChar ch : name) {
    if (ch == u'/' || ch == u'\\') return ProfileNameProblem::pathSeparator;
    if (ch.unicode() == 0 || ch.category() == QChar::Other_Control) return ProfileNameProblem::forbiddenCharacter;
    if (QStringView(u":*?\"<>|").contains(ch)) return ProfileNameProblem::forbiddenCharacter;
  }
  // back() needs a non-empty name, which the first check guarantees.
  const QChar last = name.back();
  if (last == u'.' || last.isSpace()) return ProfileNameProblem::trailingDotOrBlank;
  // Reserved device names stay devices whatever extension follows them.
  const QStringView stem = name.left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.')).trimmed();
  // The stem ends at the first dot and is trimmed, so "nul.txt" and "nul .txt" are both caught,
  // while "console" passes because the whole stem must match.
  static const QStringView kDevices[] = {u"CON", u"PRN", u"AUX", u"NUL"};
  for (QStringView device : kDevices) {
    if (stem.compare(device, Qt::CaseInsensitive) == 0) return ProfileNameProblem::deviceName;
  }
  // Only a four-character stem ending in 1 to 9 counts: "com5.log" has the stem "com5" and is
  // refused, while "COM0" and "COM10" pass.
  if (stem.size() == 4 && (stem.left(3).compare(u"COM", Qt::CaseInsensitive) == 0 ||
                           stem.left(3).compare(u"LPT", Qt::CaseInsensitive) == 0)) {
    const QChar digit = stem.at(3);
    if (digit >= u'1' && digit <= u'9') return ProfileNameProblem::deviceName;
  }
  return ProfileNameProblem::none;
}

// Stores its arguments without reading anything, so the fields keep their initial values until
// load runs.
PreferencesService::PreferencesService(std::shared_ptr<PreferencesStore> store, AppLogger logger)
    : store_(std::move(store)), logger_(std::move(logger)) {}

QCoro::Task<std::shared_ptr<PreferencesService>> PreferencesService::create(AppLogger logger,
                                                                            std::shared_ptr<PreferencesStore> store) {
  // A caller that passes its own store, such as the in-memory one, keeps the user's INI file out
  // of play.
  if (!store) store = std::make_shared<SettingsPreferencesStore>();
  auto service = std::make_shared<PreferencesService>(std::move(store), std::move(logger));
  co_await service->load();
  co_return service;
}

QString PreferencesService::databaseNameFor(const QString& profile) {
  if (profile == kDefaultProfile) return QStringLiteral("cindral");
  if (!isSafeProfileName(profile)) throw std::invalid_argument("unsafe profile name");
  // The prefix keeps other profiles apart from the default one: "work" gives "cindral_work", and
  // since an empty name is refused, no other profile can end up with plain "cindral".
  return QStringLiteral("cindral_") + profile;
}

// Takes a missing or wrongly typed value as unset and gives it a default. Repairs made here to the
// profile data stay in memory; nothing is written back.
QCoro::Task<void> PreferencesService::load() {
  logger_.debug(QStringLiteral("开始加载本地偏好设置"));
  const PreferencesStore& s = *store_;
  themeMode_ = themeModeFromName(s.getString(key(PreferenceKey::themeMode)));
  localeMode_ = appLocaleModeFromStorage(s.getString(key(PreferenceKey::localeMode)));
  appLockEnabled_ = s.getBool(key(PreferenceKey::appLockEnabled)).value_or(false);
  appLockTimeoutSeconds_ = toInt(s.getInt(key(PreferenceKey::appLockTimeoutSeconds)).value_or(0));
  screenshotProtection_ = s.getBool(key(PreferenceKey::screenshotProtection)).value_or(false);
  onboardingCompleted_ = s.getBool(key(PreferenceKey::onboardingCompleted)).value_or(false);
  // No default is applied to the optional fields, so callers can tell "not stored" from an empty
  // text.
  featureExposureJson_ = s.getString(key(PreferenceKey::featureExposure));
  navCustomTabsJson_ = s.getString(key(PreferenceKey::navCustomTabs));
  dashboardWorkspaceJson_ = s.getString(key(PreferenceKey::dashboardWorkspace));
  dashboardMergeBaseJson_ = s.getString(key(PreferenceKey::dashboardMergeBase));
  windowWidth_ = s.getDouble(key(PreferenceKey::windowWidth));
  windowHeight_ = s.getDouble(key(PreferenceKey::windowHeight));

  // Logging starts switched on when nothing is stored, with files of 2 MB and 5 of them kept.
  LogSettings logging;
  logging.enabled = s.getBool(key(PreferenceKey::loggingEnabled)).value_or(true);
  logging.verbosity = logVerbosityFromStorage(s.getString(key(PreferenceKey::loggingLevel)));
  logging.writeToFile = s.getBool(key(PreferenceKey::loggingFileEnabled)).value_or(true);
  logging.maxFileSizeMb = toInt(s.getInt(key(PreferenceKey::loggingMaxFileSizeMb)).value_or(2));
  logging.retainedFileCount = toInt(s.getInt(key(PreferenceKey::loggingRetainedFileCount)).value_or(5));
  logSettings_ = logging;

  const QString fallback = kDefaultProfile.toString();
  // The stored name is checked twice: for its form here, and for membership once the list has been
  // repaired below.
  activeProfile_ = s.getString(key(PreferenceKey::activeProfile)).value_or(fallback);
  // A stored name that could reach outside the documents folder is never used.
  if (!isSafeProfileName(activeProfile_)) activeProfile_ = fallback;

  profiles_ = s.getStringList(key(PreferenceKey::profiles)).value_or(QStringList{});
  // Names that could never be selected are not offered.
  profiles_.removeIf([](const QString& name) { return !isSafeProfileName(name); });
  // After these steps the list contains the default profile and the active profile is one of its
  // entries. With "work" active and only "home" stored, the list becomes "default", "home" and the
  // active profile falls back to "default".
  if (profiles_.isEmpty()) profiles_ = QStringList{fallback};
  if (!profiles_.contains(fallback)) profiles_.prepend(fallback);
  if (!profiles_.contains(activeProfile_)) activeProfile_ = fallback;

  // Reports switches and modes but leaves out the JSON texts and profile names.
  logger_.info(QStringLiteral("本地偏好设置加载完成 | 主题=") + themeModeLabel(themeMode_) + QStringLiteral(" | 语言=") +
               appLocaleModeLogLabel(localeMode_) + QStringLiteral(" | 应用锁=") + onOffLabel(appLockEnabled_) +
               QStringLiteral(" | 锁屏超时=") + QString::number(appLockTimeoutSeconds_) +
               QStringLiteral("s | 截屏保护=") + onOffLabel(screenshotProtection_) + QStringLiteral(" | 新手引导=") +
               (onboardingCompleted_ ? QStringLiteral("已完成") : QStringLiteral("未完成")) +
               QStringLiteral(" | 日志=") + onOffLabel(logSettings_.enabled) + QStringLiteral(" | 日志级别=") +
               logVerbosityLabel(logSettings_.verbosity) + QStringLiteral(" | 日志文件=") +
               onOffLabel(logSettings_.writeToFile));
  // The body awaits nothing, so this statement is what makes the function a coroutine that returns
  // a task. The same holds for the setters below that end this way.
  co_return;
}

// The log line comes last, so a write that throws is not reported as an update.
QCoro::Task<void> PreferencesService::setThemeMode(ThemeMode mode) {
  themeMode_ = mode;
  store_->setString(key(PreferenceKey::themeMode), themeModeName(mode));
  logger_.info(QStringLiteral("已更新主题设置 | 主题=") + themeModeLabel(mode));
  co_return;
}

QCoro::Task<void> PreferencesService::setLocaleMode(AppLocaleMode mode) {
  localeMode_ = mode;
  // Must write the form that appLocaleModeFromStorage reads in load.
  store_->setString(key(PreferenceKey::localeMode), appLocaleModeStorageKey(mode));
  logger_.info(QStringLiteral("已更新语言设置 | 语言=") + appLocaleModeLogLabel(mode));
  co_return;
}

QCoro::Task<void> PreferencesService::setAppLockEnabled(bool enabled) {
  appLockEnabled_ = enabled;
  store_->setBool(key(PreferenceKey::appLockEnabled), enabled);
  logger_.info(QStringLiteral("已更新应用锁设置 | 应用锁=") + onOffLabel(enabled));
  co_return;
}

QCoro::Task<void> PreferencesService::setAppLockTimeoutSeconds(int seconds) {
  appLockTimeoutSeconds_ = seconds;
  store_->setInt(key(PreferenceKey::appLockTimeoutSeconds), seconds);
  logger_.info(QStringLiteral("已更新自动锁屏时间 | ") + QString::number(seconds) + QStringLiteral("s"));
  co_return;
}

QCoro::Task<void> PreferencesService::setScreenshotProtection(bool enabled) {
  screenshotProtection_ = enabled;
  store_->setBool(key(PreferenceKey::screenshotProtection), enabled);
  logger_.info(QStringLiteral("已更新截屏保护设置 | 截屏保护=") + onOffLabel(enabled));
  co_return;
}

// The text is stored as given, without a check that it is valid JSON, and unlike the switches it
// is not logged.
QCoro::Task<void> PreferencesService::setFeatureExposureJson(QString json) {
  featureExposureJson_ = json;
  store_->setString(key(PreferenceKey::featureExposure), json);
  co_return;
}

QCoro::Task<void> PreferencesService::setNavCustomTabsJson(QString json) {
  navCustomTabsJson_ = json;
  store_->setString(key(PreferenceKey::navCustomTabs), json);
  co_return;
}

QCoro::Task<void> PreferencesService::setDashboardWorkspaceJson(QString json) {
  dashboardWorkspaceJson_ = json;
  store_->setString(key(PreferenceKey::dashboardWorkspace), json);
  co_return;
}

QCoro::Task<void> PreferencesService::setDashboardMergeBaseJson(QString json) {
  dashboardMergeBaseJson_ = json;
  store_->setString(key(PreferenceKey::dashboardMergeBase), json);
  co_return;
}

QCoro::Task<void> PreferencesService::clearDashboardWorkspace() {
  // Clearing the field and removing the key go together: the getter reports nothing now, and the
  // next load finds nothing either. Storing an empty text would instead read back as a present
  // value.
  dashboardWorkspaceJson_.reset();
  store_->remove(key(PreferenceKey::dashboardWorkspace));
  co_return;
}

QCoro::Task<void> PreferencesService::clearDashboardMergeBase() {
  dashboardMergeBaseJson_.reset();
  store_->remove(key(PreferenceKey::dashboardMergeBase));
  co_return;
}

// Runs the two removals one after the other. If the first throws, the merge base is left in place,
// both in memory and in the store.
QCoro::Task<void> PreferencesService::clearDashboardConfiguration() {
  co_await clearDashboardWorkspace();
  co_await clearDashboardMergeBase();
}

// Width and height are two separate writes, so a failure on the first leaves the stored height
// unchanged although both fields already hold the new size.
QCoro::Task<void> PreferencesService::setWindowSize(double width, double height) {
  windowWidth_ = width;
  windowHeight_ = height;
  store_->setDouble(key(PreferenceKey::windowWidth), width);
  store_->setDouble(key(PreferenceKey::windowHeight), height);
  co_return;
}

QCoro::Task<void> PreferencesService::setLoggingEnabled(bool enabled) {
  // The designated initialiser names just the setting that changes, here and in the other logging
  // setters.
  logSettings_ = logSettings_.copyWith({.enabled = enabled});
  store_->setBool(key(PreferenceKey::loggingEnabled), enabled);
  logger_.info(QStringLiteral("已更新日志开关 | 日志=") + onOffLabel(enabled));
  co_return;
}

QCoro::Task<void> PreferencesService::setLoggingVerbosity(LogVerbosity verbosity) {
  logSettings_ = logSettings_.copyWith({.verbosity = verbosity});
  store_->setString(key(PreferenceKey::loggingLevel), logVerbosityStorageKey(verbosity));
  logger_.info(QStringLiteral("已更新日志级别 | 级别=") + logVerbosityLabel(verbosity));
  co_return;
}

QCoro::Task<void> PreferencesService::setLoggingFileEnabled(bool enabled) {
  logSettings_ = logSettings_.copyWith({.writeToFile = enabled});
  store_->setBool(key(PreferenceKey::loggingFileEnabled), enabled);
  logger_.info(QStringLiteral("已更新日志文件写入 | 写入=") + onOffLabel(enabled));
  co_return;
}

QCoro::Task<void> PreferencesService::setLoggingMaxFileSizeMb(int megabytes) {
  // Clamps before both the field and the store are set, so the two agree: a request above
  // kMaxLogFileSizeMb is kept as that maximum.
  const int value = std::clamp(megabytes, kMinLogFileSizeMb, kMaxLogFileSizeMb);
  logSettings_ = logSettings_.copyWith({.maxFileSizeMb = value});
  store_->setInt(key(PreferenceKey::loggingMaxFileSizeMb), value);
  logger_.info(QStringLiteral("已更新单个日志文件上限 | 上限=") + QString::number(value) + QStringLiteral("MB"));
  co_return;
}

QCoro::Task<void> PreferencesService::setLoggingRetainedFileCount(int count) {
  // An out-of-range count is brought to the nearest limit and not refused, and the log shows the
  // value actually kept.
  const int value = std::clamp(count, kMinRetainedLogFiles, kMaxRetainedLogFiles);
  logSettings_ = logSettings_.copyWith({.retainedFileCount = value});
  store_->setInt(key(PreferenceKey::loggingRetainedFileCount), value);
  logger_.info(QStringLiteral("已更新日志文件保留数量 | 数量=") + QString::number(value));
  co_return;
}

// An empty, refused or already registered name is ignored without an error or a log line. The
// comparison uses the trimmed name, so " work " adds nothing when "work" exists. The new profile
// is registered but not made active.
QCoro::Task<void> PreferencesService::createProfile(QString name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty() || !isSafeProfileName(trimmed) || profiles_.contains(trimmed)) co_return;
  profiles_.append(trimmed);
  store_->setStringList(key(PreferenceKey::profiles), profiles_);
  logger_.info(QStringLiteral("已创建 Profile | profile=") + trimmed);
}

// Changes the recorded choice only; as the log line says, it takes effect after a restart.
QCoro::Task<void> PreferencesService::setActiveProfile(QString name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty() || !isSafeProfileName(trimmed)) co_return;
  // An unknown name is registered before it becomes active. If the second write then fails, the
  // store merely lists one more profile; in the reverse order it could name an active profile
  // missing from the list, which load would replace with the default.
  if (!profiles_.contains(trimmed)) {
    profiles_.append(trimmed);
    store_->setStringList(key(PreferenceKey::profiles), profiles_);
  }
  activeProfile_ = trimmed;
  store_->setString(key(PreferenceKey::activeProfile), trimmed);
  logger_.info(QStringLiteral("已切换 Profile | profile=") + trimmed + QStringLiteral("（重启后生效）"));
}

// The default and active profiles are refused silently, which keeps the active one in the list.
// Only the registration goes; no database is touched here. The name is compared as given, without
// trimming.
QCoro::Task<void> PreferencesService::deleteProfile(QString name) {
  if (name == kDefaultProfile || name == activeProfile_) co_return;
  profiles_.removeAll(name);
  store_->setStringList(key(PreferenceKey::profiles), profiles_);
  logger_.info(QStringLiteral("已删除 Profile 注册 | profile=") + name);
}

QCoro::Task<void> PreferencesService::resetAppPreferences() {
  // Unlike in the setters, the store comes first: if the removal throws, the fields below keep
  // their values.
  store_->removeAll(resettablePreferenceStorageKeys());
  // The values must match what load gives for absent keys, or the settings would change at the
  // next start. The profile fields are left alone because their keys are not removed.
  themeMode_ = ThemeMode::system;
  localeMode_ = AppLocaleMode::system;
  appLockEnabled_ = false;
  appLockTimeoutSeconds_ = 0;
  screenshotProtection_ = false;
  onboardingCompleted_ = false;
  featureExposureJson_.reset();
  navCustomTabsJson_.reset();
  dashboardWorkspaceJson_.reset();
  dashboardMergeBaseJson_.reset();
  windowWidth_.reset();
  windowHeight_.reset();
  logSettings_ = LogSettings::defaults();
  logger_.warning(QStringLiteral("本地偏好设置已恢复默认（保留 Profile 选择）"));
  co_return;
}

}  // namespace cindral
