/*
 * Runs PreferencesService against an in-memory store: a test seeds raw values by key, load()
 * builds a service over them, and the checks compare its getters, the store's contents and the
 * captured log text. The fixture and the service work on the same store, so a setter's write can
 * be read back with stored(), and a second load() plays the part of a restart. Seeding has to come
 * before load(), which is where the values are read. A LogCapture is opened before load() when the
 * loading messages are under test, and after it when a setter's messages are.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "core/logging/log_capture.h"
#include "core/logging/wait_task.h"
#include "core/logging/qt_test_printers.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_service.h"

namespace cindral {
namespace {

using testing::LogCapture;
using testing::waitTask;

// GoogleTest builds a new fixture object for each test, so each one starts with its own empty
// store.
class PreferencesServiceTest : public ::testing::Test {
 protected:
  // Blocks until the create() task has finished. It hands over whatever `store` points to at the
  // time of the call, so a test that swaps the store must do so first. Calling it twice gives two
  // services over the same data, each with its own loaded values.
  std::shared_ptr<PreferencesService> load() {
    auto service = waitTask(PreferencesService::create(AppLogger::named(QStringLiteral("Cindral.偏好设置")), store));
    return service;
  }
  // Reads the raw stored value, past the service and its cache. T has to be one of the store's
  // exact value types, so integers are asked for as qint64 and not int. A missing key and a value
  // of another type both come back as T{}, which means that false, 0 or an empty text also stands
  // for "nothing there".
  template <typename T>
  T stored(const QString& key) const {
    auto it = store->values().find(key);
    if (it == store->values().end()) return T{};
    const T* value = std::get_if<T>(&it->second);
    return value ? *value : T{};
  }

  // Held by shared_ptr because the service uses it too. Tests that loop over cases assign a new
  // one here to begin each case blank.
  std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
};

TEST_F(PreferencesServiceTest, EmptyStoreLoadsTheAbsentValues) {
  // Has to exist before load(), since the two messages checked below are logged while the service
  // is being created.
  LogCapture capture;
  auto prefs = load();
  EXPECT_EQ(prefs->themeMode(), ThemeMode::system);
  EXPECT_EQ(prefs->localeMode(), AppLocaleMode::system);
  EXPECT_FALSE(prefs->appLockEnabled());
  EXPECT_EQ(prefs->appLockTimeoutSeconds(), 0);
  EXPECT_FALSE(prefs->screenshotProtection());
  EXPECT_FALSE(prefs->onboardingCompleted());
  // On the JSON getters EXPECT_FALSE asks whether a value is present, not what it says: a stored
  // "{}" would count as present.
  EXPECT_FALSE(prefs->featureExposureJson());
  EXPECT_FALSE(prefs->navCustomTabsJson());
  EXPECT_FALSE(prefs->dashboardWorkspaceJson());
  EXPECT_FALSE(prefs->dashboardMergeBaseJson());
  EXPECT_FALSE(prefs->windowWidth());
  EXPECT_FALSE(prefs->windowHeight());
  EXPECT_EQ(prefs->logSettings(), LogSettings::defaults());
  EXPECT_EQ(prefs->activeProfile(), QStringLiteral("default"));
  EXPECT_EQ(prefs->profiles(), QStringList{QStringLiteral("default")});
  EXPECT_EQ(capture.messagesAt(LogLevel::fine), QStringList{QStringLiteral("开始加载本地偏好设置")});
  EXPECT_EQ(capture.messagesAt(LogLevel::info),
            QStringList{QStringLiteral("本地偏好设置加载完成 | 主题=跟随系统 | 语言=跟随系统 | 应用锁=已关闭 | "
                                       "锁屏超时=0s | 截屏保护=已关闭 | 新手引导=未完成 | 日志=已开启 | "
                                       "日志级别=警告 | 日志文件=已开启")});
  // Loading must not write the fallbacks back, otherwise "never chosen" could no longer be told
  // from "chosen and equal to the default".
  EXPECT_EQ(store->writeCount(), 0);
}

TEST_F(PreferencesServiceTest, StoredValuesLoadAsTheyAre) {
  store->seed("theme_mode", QStringLiteral("dark"));
  store->seed("locale_mode", QStringLiteral("zh_TW"));
  store->seed("app_lock_enabled", true);
  // The cast fixes the stored type as a 64-bit integer. Type matters here, because loading does
  // not convert: the text "300" under the same key reads as 0 in the test after this one.
  store->seed("app_lock_timeout_seconds", qint64(300));
  store->seed("screenshot_protection", true);
  store->seed("onboarding_completed", true);
  store->seed("feature_exposure", QStringLiteral("{}"));
  store->seed("window_width", 1500.5);
  store->seed("window_height", 900.0);
  store->seed("logging_enabled", false);
  store->seed("logging_level", QStringLiteral("debug"));
  store->seed("logging_file_enabled", false);
  store->seed("logging_max_file_size_mb", qint64(80));  // above the setter's limit: kept
  // Likewise below the setter's lower limit of 1, and also kept. The limits are applied when a
  // value is set, not when it is loaded.
  store->seed("logging_retained_file_count", qint64(0));
  LogCapture capture;
  auto prefs = load();
  EXPECT_EQ(prefs->themeMode(), ThemeMode::dark);
  EXPECT_EQ(prefs->localeMode(), AppLocaleMode::traditionalChinese);
  EXPECT_TRUE(prefs->appLockEnabled());
  EXPECT_EQ(prefs->appLockTimeoutSeconds(), 300);
  EXPECT_EQ(prefs->featureExposureJson(), QStringLiteral("{}"));
  EXPECT_EQ(prefs->windowWidth(), 1500.5);
  EXPECT_EQ(prefs->windowHeight(), 900.0);
  // The outer parentheses keep the preprocessor from splitting the braced list at its commas. The
  // size (80) comes before the file count (0).
  EXPECT_EQ(prefs->logSettings(), (LogSettings{false, LogVerbosity::debug, false, 80, 0}));
  EXPECT_EQ(capture.messagesAt(LogLevel::info),
            QStringList{QStringLiteral("本地偏好设置加载完成 | 主题=深色 | 语言=繁體中文 | 应用锁=已开启 | "
                                       "锁屏超时=300s | 截屏保护=已开启 | 新手引导=已完成 | 日志=已关闭 | "
                                       "日志级别=调试 | 日志文件=已关闭")});
}

// Matching is exact in spelling and in type: "Dark" is not "dark", "zh-TW" is not "zh_TW", and the
// text "true" is not a bool. Each bad entry falls back by itself, and the load as a whole still
// succeeds.
TEST_F(PreferencesServiceTest, WrongTypesAndUnknownKeysReadAsAbsent) {
  store->seed("theme_mode", QStringLiteral("Dark"));
  store->seed("locale_mode", QStringLiteral("zh-TW"));
  store->seed("app_lock_enabled", QStringLiteral("true"));
  store->seed("app_lock_timeout_seconds", QStringLiteral("300"));
  store->seed("window_width", QStringLiteral("1280"));
  store->seed("window_height", true);
  store->seed("feature_exposure", qint64(1));
  // Converted to bool this would switch logging off. The defaults have logging on, so the
  // comparison with LogSettings::defaults() below shows that the entry was ignored.
  store->seed("logging_enabled", qint64(0));
  store->seed("logging_level", QStringLiteral("trace"));
  // Not cut down to 2: a fractional number under an integer key counts as absent.
  store->seed("logging_max_file_size_mb", 2.5);
  // The next two entries have their shapes swapped, a single text where a list belongs and a list
  // where a text belongs. Neither is unwrapped or wrapped, so "work" appears nowhere in the
  // result.
  store->seed("profiles", QStringLiteral("work"));
  store->seed("active_profile", QStringList{QStringLiteral("work")});
  auto prefs = load();
  EXPECT_EQ(prefs->themeMode(), ThemeMode::system);
  EXPECT_EQ(prefs->localeMode(), AppLocaleMode::system);
  EXPECT_FALSE(prefs->appLockEnabled());
  EXPECT_EQ(prefs->appLockTimeoutSeconds(), 0);
  EXPECT_FALSE(prefs->windowWidth());
  EXPECT_FALSE(prefs->windowHeight());
  EXPECT_FALSE(prefs->featureExposureJson());
  EXPECT_EQ(prefs->logSettings(), LogSettings::defaults());
  EXPECT_EQ(prefs->profiles(), QStringList{QStringLiteral("default")});
  EXPECT_EQ(prefs->activeProfile(), QStringLiteral("default"));
}

// Two rules are tabulated: "default" is part of the profile list even when the stored list lacks
// it, and the stored active profile is accepted only if the stored list names it.
TEST_F(PreferencesServiceTest, ProfilesLoad) {
  struct Case {
    // nullopt leaves the key out of the store, which is a different case from an empty list.
    std::optional<QStringList> list;
    std::optional<QString> active;
    QStringList profiles;
    QString activeProfile;
  };
  // Row 1 gets "default" put in front of "work". Row 2 already contains it, so its order stays. In
  // row 4 "old" is not registered, and in row 5 there is no list to register "work", so both fall
  // back to "default".
  const Case cases[] = {
      {QStringList{"work"}, QString("work"), {"default", "work"}, "work"},
      {QStringList{"work", "default"}, QString("work"), {"work", "default"}, "work"},
      {QStringList{}, std::nullopt, {"default"}, "default"},
      {QStringList{"work"}, QString("old"), {"default", "work"}, "default"},
      {std::nullopt, QString("work"), {"default"}, "default"},
  };
  for (const Case& c : cases) {
    // Without a new store the rows would leak into each other: row 3 seeds no active profile and
    // would find the "work" left by row 2.
    store = std::make_shared<InMemoryPreferencesStore>();
    if (c.list) store->seed("profiles", *c.list);
    if (c.active) store->seed("active_profile", *c.active);
    auto prefs = load();
    EXPECT_EQ(prefs->profiles(), c.profiles);
    EXPECT_EQ(prefs->activeProfile(), c.activeProfile);
    // The stored value is not rewritten.
    if (c.active) {
      // In the row with "old" the service answers "default" while the store still holds "old".
      EXPECT_EQ(stored<QString>("active_profile"), *c.active);
    }
  }
  // The default profile maps to the bare name, and "work" gets its name appended after an
  // underscore.
  EXPECT_EQ(PreferencesService::databaseNameFor(QStringLiteral("work")), QStringLiteral("cindral_work"));
  EXPECT_EQ(PreferencesService::databaseNameFor(QStringLiteral("default")), QStringLiteral("cindral"));
}

TEST_F(PreferencesServiceTest, CreateSwitchAndDeleteProfiles) {
  auto prefs = load();
  // Opened after load(), so that the complete message list at the end holds nothing from loading.
  LogCapture capture;
  // Names are trimmed before they are compared. The first call registers "trip", the second finds
  // it already there, and the third trims to nothing; the last two change nothing and log nothing.
  waitTask(prefs->createProfile(QStringLiteral("  trip  ")));
  waitTask(prefs->createProfile(QStringLiteral("trip")));
  waitTask(prefs->createProfile(QStringLiteral("   ")));
  EXPECT_EQ(prefs->profiles(), (QStringList{"default", "trip"}));
  EXPECT_EQ(stored<QStringList>("profiles"), (QStringList{"default", "trip"}));

  // Switching to a name that is not registered yet also registers it: " work " is trimmed, made
  // active and appended after "trip".
  waitTask(prefs->setActiveProfile(QStringLiteral(" work ")));
  EXPECT_EQ(prefs->activeProfile(), QStringLiteral("work"));
  EXPECT_EQ(stored<QString>("active_profile"), QStringLiteral("work"));
  EXPECT_EQ(stored<QStringList>("profiles"), (QStringList{"default", "trip", "work"}));

  waitTask(prefs->deleteProfile(QStringLiteral("work")));     // active: kept
  waitTask(prefs->deleteProfile(QStringLiteral("default")));  // kept
  waitTask(prefs->deleteProfile(QStringLiteral(" trip")));    // no trimming: not found, still stored
  EXPECT_EQ(prefs->profiles(), (QStringList{"default", "trip", "work"}));
  // The exact name removes the entry, from the service's list and from the stored one alike.
  waitTask(prefs->deleteProfile(QStringLiteral("trip")));
  EXPECT_EQ(prefs->profiles(), (QStringList{"default", "work"}));
  EXPECT_EQ(stored<QStringList>("profiles"), (QStringList{"default", "work"}));

  // Four lines for eight calls. The repeated and the blank creation and the two refused deletions
  // are silent, while deleting " trip" logs a line with the leading space although nothing
  // matched. Registering "work" during the switch gets no line of its own.
  EXPECT_EQ(capture.messages(), (QStringList{
                                    "已创建 Profile | profile=trip",
                                    "已切换 Profile | profile=work（重启后生效）",
                                    "已删除 Profile 注册 | profile= trip",
                                    "已删除 Profile 注册 | profile=trip",
                                }));
}

// A profile name ends up in the database file name.
TEST_F(PreferencesServiceTest, UnsafeProfileNamesAreRefused) {
  // In groups: path separators and parent steps, control characters, characters that Windows file
  // names do not allow, Windows device names in any letter case and with an extension, a trailing
  // dot, and 65 characters, one over the limit. The name with a NUL passes its length of 3
  // explicitly, because otherwise the text would end at the NUL after "a".
  const QString unsafe[] = {
      QStringLiteral("../evil"), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\\b"),
      QString::fromUtf16(u"a\u0000b", 3), QStringLiteral("a\nb"), QStringLiteral("tab\there"),
      QString(QChar(0x7f)), QStringLiteral("x") + QChar(0x85) + QStringLiteral("y"), QStringLiteral("x/.."),
      QStringLiteral("a:b"), QStringLiteral("what?"), QStringLiteral("a*"), QStringLiteral("q\"t"),
      QStringLiteral("<x>"), QStringLiteral("a|b"), QStringLiteral("CON"), QStringLiteral("con.txt"),
      QStringLiteral("Lpt1"), QStringLiteral("nul"), QStringLiteral("com9.db"), QStringLiteral("trail."),
      QString(65, u'x'),
  };
  for (const QString& name : unsafe) {
    // Adds the current name to failure messages, which would otherwise not tell which entry of the
    // loop failed.
    SCOPED_TRACE(name.toStdString());
    // The predicate and the name builder have to agree. databaseNameFor() throws for such a name
    // instead of turning it into a similar one.
    EXPECT_FALSE(isSafeProfileName(name));
    EXPECT_THROW(PreferencesService::databaseNameFor(name), std::invalid_argument);

    // First way in: the name is already in the store, both registered and active. Loading drops it
    // from the list and falls back to "default".
    store = std::make_shared<InMemoryPreferencesStore>();
    store->seed("profiles", QStringList{QStringLiteral("default"), name});
    store->seed("active_profile", name);
    auto prefs = load();
    EXPECT_EQ(prefs->activeProfile(), QStringLiteral("default"));
    EXPECT_EQ(prefs->profiles(), QStringList{QStringLiteral("default")});

    // Second way in: the setters. They refuse without throwing, and the count taken here, after
    // loading, shows that they wrote nothing.
    const int writes = store->writeCount();
    waitTask(prefs->createProfile(name));
    waitTask(prefs->setActiveProfile(name));
    EXPECT_EQ(prefs->activeProfile(), QStringLiteral("default"));
    EXPECT_EQ(store->writeCount(), writes);
  }

  // Near misses of the rules above: a dot inside or in front is fine, "console" merely begins like
  // a device name, COM0 is not treated as one, and 64 characters is the longest name accepted.
  // Spaces and Chinese characters reach the database name unchanged.
  const std::pair<QString, QString> safe[] = {
      {QStringLiteral("trip"), QStringLiteral("cindral_trip")},
      {QStringLiteral("工作 2024"), QStringLiteral("cindral_工作 2024")},
      {QStringLiteral("a.b"), QStringLiteral("cindral_a.b")},
      {QStringLiteral(".hidden"), QStringLiteral("cindral_.hidden")},
      {QStringLiteral("console"), QStringLiteral("cindral_console")},
      {QStringLiteral("COM0"), QStringLiteral("cindral_COM0")},
      {QString(64, u'x'), QStringLiteral("cindral_") + QString(64, u'x')},
  };
  for (const auto& [name, database] : safe) {
    EXPECT_TRUE(isSafeProfileName(name));
    EXPECT_EQ(PreferencesService::databaseNameFor(name), database);
  }
}

TEST_F(PreferencesServiceTest, SettersStoreAndLog) {
  auto prefs = load();
  LogCapture capture;
  waitTask(prefs->setThemeMode(ThemeMode::light));
  waitTask(prefs->setLocaleMode(AppLocaleMode::japanese));
  waitTask(prefs->setAppLockEnabled(true));
  waitTask(prefs->setAppLockTimeoutSeconds(60));
  waitTask(prefs->setScreenshotProtection(true));
  waitTask(prefs->setLoggingEnabled(false));
  waitTask(prefs->setLoggingVerbosity(LogVerbosity::error));
  waitTask(prefs->setLoggingFileEnabled(false));
  // Both numbers are outside their range and are pulled to the nearest limit, 80 to 50 here and 0
  // to 1 in the next call. The log lines, the store and the cache then agree on the limited value.
  waitTask(prefs->setLoggingMaxFileSizeMb(80));
  waitTask(prefs->setLoggingRetainedFileCount(0));
  // From here on the setters are silent, so the thirteen calls leave ten messages.
  waitTask(prefs->setFeatureExposureJson(QStringLiteral("{\"a\":1}")));
  waitTask(prefs->setNavCustomTabsJson(QStringLiteral("[]")));
  // One call writes two keys, and both are stored as double: 1300 comes back as 1300.0.
  waitTask(prefs->setWindowSize(1300, 850.5));

  EXPECT_EQ(capture.messages(), (QStringList{
                                    "已更新主题设置 | 主题=浅色",
                                    "已更新语言设置 | 语言=日本語",
                                    "已更新应用锁设置 | 应用锁=已开启",
                                    "已更新自动锁屏时间 | 60s",
                                    "已更新截屏保护设置 | 截屏保护=已开启",
                                    "已更新日志开关 | 日志=已关闭",
                                    "已更新日志级别 | 级别=错误",
                                    "已更新日志文件写入 | 写入=已关闭",
                                    "已更新单个日志文件上限 | 上限=50MB",
                                    "已更新日志文件保留数量 | 数量=1",
                                }));
  // The store holds short codes such as "light" and "ja", whereas the log shows display names.
  EXPECT_EQ(stored<QString>("theme_mode"), QStringLiteral("light"));
  EXPECT_EQ(stored<QString>("locale_mode"), QStringLiteral("ja"));
  EXPECT_EQ(stored<bool>("app_lock_enabled"), true);
  EXPECT_EQ(stored<qint64>("app_lock_timeout_seconds"), 60);
  EXPECT_EQ(stored<QString>("logging_level"), QStringLiteral("error"));
  EXPECT_EQ(stored<qint64>("logging_max_file_size_mb"), 50);
  EXPECT_EQ(stored<qint64>("logging_retained_file_count"), 1);
  EXPECT_EQ(stored<QString>("feature_exposure"), QStringLiteral("{\"a\":1}"));
  EXPECT_EQ(stored<double>("window_width"), 1300.0);
  EXPECT_EQ(stored<double>("window_height"), 850.5);
  EXPECT_EQ(prefs->logSettings(), (LogSettings{false, LogVerbosity::error, false, 50, 1}));
  EXPECT_EQ(prefs->windowWidth(), 1300.0);

  // The other limits.
  waitTask(prefs->setLoggingMaxFileSizeMb(0));
  // With the earlier calls this gives both ends of each range: 1 to 50 MB for the size and 1 to 20
  // for the number of files, so 30 becomes 20.
  waitTask(prefs->setLoggingRetainedFileCount(30));
  EXPECT_EQ(prefs->logSettings().maxFileSizeMb, 1);
  EXPECT_EQ(prefs->logSettings().retainedFileCount, 20);

  // A reload reads back what was written.
  auto again = load();
  EXPECT_EQ(again->localeMode(), AppLocaleMode::japanese);
  EXPECT_EQ(again->logSettings(), (LogSettings{false, LogVerbosity::error, false, 1, 20}));
}

TEST_F(PreferencesServiceTest, FailedWriteKeepsTheCacheAndReachesTheCaller) {
  auto prefs = load();
  // Switched on after load(), so that the setters below are what fails.
  store->setFailWrites(true);
  LogCapture capture;
  EXPECT_THROW(waitTask(prefs->setLocaleMode(AppLocaleMode::german)), PreferencesStoreError);
  EXPECT_THROW(waitTask(prefs->setLoggingVerbosity(LogVerbosity::info)), PreferencesStoreError);
  // The new value stays in memory although it never reached the store. The session goes on with
  // the user's choice, and the exception tells the caller that it was not saved.
  EXPECT_EQ(prefs->localeMode(), AppLocaleMode::german);
  EXPECT_EQ(prefs->logSettings().verbosity, LogVerbosity::info);
  // The "updated" messages speak of a completed write, so a failed one must not produce them.
  EXPECT_TRUE(capture.messages().isEmpty());
}

TEST_F(PreferencesServiceTest, ClearDashboardConfigurationRemovesBothKeys) {
  store->seed("dashboard_workspace_v1", QStringLiteral("{\"w\":1}"));
  store->seed("dashboard_merge_base_v1", QStringLiteral("{\"b\":1}"));
  auto prefs = load();
  // Shows that the seeded text was really loaded; otherwise the absence checks after the clear
  // would prove nothing.
  EXPECT_EQ(prefs->dashboardWorkspaceJson(), QStringLiteral("{\"w\":1}"));
  waitTask(prefs->clearDashboardConfiguration());
  EXPECT_FALSE(prefs->dashboardWorkspaceJson());
  EXPECT_FALSE(prefs->dashboardMergeBaseJson());
  // The keys are removed, not overwritten with empty text.
  EXPECT_TRUE(store->values().empty());
}

TEST_F(PreferencesServiceTest, ResetRemovesEverythingButTheProfileChoice) {
  QStringList all;
  for (PreferenceKey key : kPreferenceKeys) all << preferenceStorageKey(key);
  // Pins the number of known keys, so adding one fails here and brings up the question of what a
  // reset should do with it.
  ASSERT_EQ(all.size(), 20);
  // Gives each key some value, so that a key the reset forgets shows up in `left`. The entries
  // that must load properly are then overwritten with the right type.
  for (const QString& key : all) store->seed(key, QStringLiteral("x"));
  store->seed("profiles", QStringList{"default", "work"});
  store->seed("active_profile", QStringLiteral("work"));
  store->seed("app_lock_enabled", true);
  store->seed("logging_level", QStringLiteral("error"));
  // Not one of the known keys. It has to survive, which rules out a reset that simply empties the
  // store.
  store->seed("unrelated", QStringLiteral("kept"));
  auto prefs = load();
  // Without this precondition the later check for false could pass on a flag that was never
  // loaded.
  ASSERT_TRUE(prefs->appLockEnabled());

  LogCapture capture;
  waitTask(prefs->resetAppPreferences());
  // The removal goes to the store as one batch rather than key by key.
  EXPECT_EQ(store->removeAllCalls(), 1);
  QStringList left;
  for (const auto& [key, value] : store->values()) left << key;
  // The expected names are in alphabetical order, which is the order this check needs values() to
  // iterate in.
  EXPECT_EQ(left, (QStringList{"active_profile", "profiles", "unrelated"}));
  // The service's own values go back to the defaults as well, with no reload in between.
  EXPECT_FALSE(prefs->appLockEnabled());
  EXPECT_EQ(prefs->logSettings(), LogSettings::defaults());
  EXPECT_FALSE(prefs->featureExposureJson());
  EXPECT_EQ(prefs->activeProfile(), QStringLiteral("work"));
  EXPECT_EQ(prefs->profiles(), (QStringList{"default", "work"}));
  EXPECT_EQ(capture.messagesAt(LogLevel::warning), QStringList{QStringLiteral("本地偏好设置已恢复默认（保留 Profile 选择）")});
}

}  // namespace
}  // namespace cindral
