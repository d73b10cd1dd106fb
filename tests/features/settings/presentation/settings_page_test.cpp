// The main settings page's view model over a real database file, in-memory
// preferences and secure storage, with scripted PIN dialogs and a clock the
// test moves.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "app/lock/app_lock_test_support.h"
#include "core/theme/app_theme.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/finance_settings/finance_settings.h"
#include "features/settings/presentation/settings_view_model.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {
namespace {

using db::testing::pumpUntil;
using namespace std::chrono_literals;

// Plays the PIN dialogs for a SettingsViewModel that otherwise runs on real controllers, with
// preferences, secure storage, lock clock and biometrics from the app lock fixture and the
// database from DaoTest. A test queues the answers, taps a row or picks an option, and then reads
// the outcome from the rows the view model builds, from its signals or from the store. Time comes
// from two sources: the lock has its own clock, while the version taps use the fixture's now.
// Values that come back through providers can lag behind the finished task, so those checks pump
// first.
class ScriptedSettingsDialogs final : public SettingsDialogs {
 public:
  // Records the title before it can fail, then takes the next queued answer; an empty queue gives
  // nullopt, which stands for a cancelled dialog. As this is a coroutine, the exception reaches
  // the caller through the task and not from the call itself.
  QCoro::Task<std::optional<QString>> pin(QString title, bool confirm) override {
    pinTitles << title + (confirm ? QStringLiteral("+confirm") : QString());
    if (fail) throw std::runtime_error("no window");
    std::optional<QString> answer;
    if (!pins.empty()) {
      answer = pins.front();
      pins.pop_front();
    }
    co_return answer;
  }
  QCoro::Task<bool> developerPin() override {
    // Counted before the failure check, so a dialog that could not open still shows up as an
    // attempt.
    ++developerDialogs;
    if (fail) throw std::runtime_error("no window");
    co_return developerAnswer;
  }
  std::deque<std::optional<QString>> pins;
  QStringList pinTitles;
  int developerDialogs = 0;
  bool developerAnswer = false;
  bool fail = false;
};

class SettingsPageTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
    // Runs before the container is built, because the overrides below take the fixture's parts as
    // values at that point.
    lock.start(false);
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        preferencesServiceProvider.overrideWithValue(lock.preferences),
        secureStorageServiceProvider.overrideWithValue(
            std::make_shared<SecureStorageService>(lock.secureStore, std::nullopt)),
        pinHasherProvider.overrideWithValue(std::make_shared<const PinHasher>(10)),
        appLockClockProvider.overrideWithValue(std::static_pointer_cast<const AppLockClock>(lock.clock)),
        biometricPlatformProvider.overrideWithValue(std::static_pointer_cast<BiometricPlatform>(lock.biometrics)),
        db::databaseStateProvider.overrideWith([database = db] { return std::make_shared<db::DatabaseState>(database); }),
    });
    // The lambda reads now on each call, so a test moves time by changing the field.
    vm = std::make_unique<SettingsViewModel>(*scope, dialogs, [this] { return now; });
    // Both values load from the database asynchronously; without the wait the first checks would
    // race with them.
    pumpUntil([&] { return vm->currentTimezone() == u"UTC" && !scope->read(baseCurrencyProvider).isLoading(); });
  }
  void TearDown() override {
    // The view model uses the container and the container holds the database, so they are taken
    // down in that order.
    vm.reset();
    scope.reset();
    DaoTest::TearDown();
  }

  QVariantMap section(const QString& key) const {
    for (const QVariant& s : vm->sections()) {
      if (s.toMap().value("key").toString() == key) return s.toMap();
    }
    return {};
  }
  // Keeps the shown order, so comparing the whole list checks order, missing rows and extra rows
  // at once.
  QStringList rowKeys(const QString& sectionKey) const {
    QStringList keys;
    for (const QVariant& r : section(sectionKey).value("rows").toList()) keys << r.toMap().value("key").toString();
    return keys;
  }
  // A missing section or row gives an empty map, which reads as empty text, false or 0.
  QVariantMap rowOf(const QString& sectionKey, const QString& key) const {
    for (const QVariant& r : section(sectionKey).value("rows").toList()) {
      if (r.toMap().value("key").toString() == key) return r.toMap();
    }
    return {};
  }
  template <class F>
  void wait(F fn) {
    // Calls fn to start the task and runs it to its end, dropping any result.
    db::testing::waitTask(fn());
  }

  testing::AppLockFixture lock;
  std::unique_ptr<ProviderContainer> scope;
  std::shared_ptr<ScriptedSettingsDialogs> dialogs = std::make_shared<ScriptedSettingsDialogs>();
  // Microseconds allow a gap just one unit past the two-second limit of the version taps.
  std::chrono::microseconds now{10'000'000};
  std::unique_ptr<SettingsViewModel> vm;
};

TEST_F(SettingsPageTest, GroupsHideFeatureRowsAndShowFallbacksUntilValuesArrive) {
  EXPECT_EQ(rowKeys("finance"), (QStringList{"accounts", "portfolios", "baseCurrency", "timezone"}));
  EXPECT_EQ(rowKeys("data"), (QStringList{"dataSync", "import", "widgetTargetGroups", "mail"}));
  EXPECT_EQ(rowKeys("appearance"), (QStringList{"language", "theme", "marketColor", "navigation"}));
  // The lock is off: no timeout, change-PIN or lock-now rows.
  EXPECT_EQ(rowKeys("security"), (QStringList{"accountLogin", "appLock", "screenProtection", "privacy"}));
  EXPECT_EQ(rowKeys("about"), (QStringList{"about", "version", "feedback"}));
  // Compares just the code, as the part after the dot is a display text.
  EXPECT_TRUE(rowOf("finance", "baseCurrency").value("subtitle").toString().startsWith("USD · "));
  EXPECT_TRUE(rowOf("finance", "timezone").value("subtitle").toString().startsWith("UTC · "));
  EXPECT_FALSE(rowOf("security", "privacy").value("checked").toBool());
  EXPECT_EQ(rowOf("data", "mail").value("badge").toInt(), 0);

  // Exposing the experimental category puts three rows between portfolios and baseCurrency and
  // adds export to the data section, with no pumping needed.
  wait([&] { return scope->notifier(featureExposureProvider)->setCategory(FeatureCategory::experimental, true); });
  EXPECT_EQ(rowKeys("finance"), (QStringList{"accounts", "portfolios", "platforms", "assets", "taxonomy", "baseCurrency", "timezone"}));
  EXPECT_TRUE(rowKeys("data").contains("export"));

  QSignalSpy pushes(vm.get(), &SettingsViewModel::pushRequested);
  // A tap needs the row key alone, without its section. Routes do not all follow the key: import
  // leaves the settings path.
  vm->tapRow("platforms");
  vm->tapRow("navigation");
  vm->tapRow("import");
  ASSERT_EQ(pushes.size(), 3);
  EXPECT_EQ(pushes[0][0].toString(), "/settings/platforms");
  EXPECT_EQ(pushes[1][0].toString(), "/settings/navigation");
  EXPECT_EQ(pushes[2][0].toString(), "/transactions/import");
}

TEST_F(SettingsPageTest, SelectionDialogsWriteThroughTheirControllersAndConfirm) {
  QSignalSpy snacks(vm.get(), &SettingsViewModel::snackbar);
  const QVariantList themes = vm->options("theme");
  ASSERT_EQ(themes.size(), 3);
  EXPECT_EQ(themes[0].toMap().value("label").toString(), "Follow system");
  EXPECT_TRUE(themes[0].toMap().value("selected").toBool());

  // The second argument is an index into the list from options(); index 2 is the dark theme.
  wait([&] { return vm->chooseOption("theme", 2); });
  EXPECT_EQ(scope->read(themeModeControllerProvider), ThemeMode::dark);
  EXPECT_TRUE(vm->options("theme")[2].toMap().value("selected").toBool());

  wait([&] { return vm->chooseOption("marketColor", 1); });
  // The row's subtitle follows the stored value, which may arrive after the choice has finished.
  pumpUntil([&] { return rowOf("appearance", "marketColor").value("subtitle").toString() == "Red up · green down"; });
  EXPECT_EQ(rowOf("appearance", "marketColor").value("subtitle").toString(), "Red up · green down");

  EXPECT_EQ(vm->options("baseCurrency").size(), 11);
  wait([&] { return vm->chooseOption("baseCurrency", 1); });  // HKD
  pumpUntil([&] { return rowOf("finance", "baseCurrency").value("subtitle").toString().startsWith("HKD"); });
  EXPECT_TRUE(rowOf("finance", "baseCurrency").value("subtitle").toString().startsWith("HKD · "));

  wait([&] { return vm->setTimezone(" Asia/Tokyo "); });
  // Read from the store itself: the surrounding spaces were trimmed before the write.
  EXPECT_EQ(db::testing::waitTask(db::appKvDao(db).read(kTimezoneKey.toString())), std::optional<QString>("Asia/Tokyo"));

  wait([&] { return vm->chooseOption("language", 1); });
  EXPECT_EQ(vm->options("language").size(), 13);

  // One message for each of the five choices, in the order they were made, so the indexes below
  // depend on the order of the steps above.
  ASSERT_EQ(snacks.size(), 5);
  EXPECT_EQ(snacks[0][0].toString(), "Theme updated.");
  EXPECT_EQ(snacks[1][0].toString(), "Market colors updated.");
  EXPECT_EQ(snacks[2][0].toString(), "Base currency updated.");
  EXPECT_EQ(snacks[3][0].toString(), "Timezone updated.");
  EXPECT_EQ(snacks[4][0].toString(), "Language updated.");
}

TEST_F(SettingsPageTest, TimeZonesStartWithThePreferredOnesWithoutDuplicates) {
  const QStringList zones = vm->timeZones();
  // More than the preferred zones must be there; this also stops the test before the list is
  // sliced.
  ASSERT_GT(zones.size(), 100);
  EXPECT_EQ(zones.mid(0, 3), (QStringList{"UTC", "Asia/Hong_Kong", "Asia/Shanghai"}));
  // A set drops repeats, so equal sizes mean that no zone, the preferred ones included, is listed
  // twice.
  EXPECT_EQ(QSet<QString>(zones.begin(), zones.end()).size(), zones.size());
}

TEST_F(SettingsPageTest, AppLockSwitchFollowsTheLockNotTheTap) {
  QSignalSpy snacks(vm.get(), &SettingsViewModel::snackbar);
  // Cancelled setup: still off.
  wait([&] { return vm->toggleAppLock(true); });
  // The tap asked for on, but no PIN was queued, so the lock was not set up and the switch reports
  // that.
  EXPECT_FALSE(rowOf("security", "appLock").value("checked").toBool());
  EXPECT_EQ(dialogs->pinTitles, (QStringList{"Create PIN+confirm"}));

  // One answer is enough for the setup, because repeating the PIN is left to the dialog, which is
  // opened with confirm set.
  dialogs->pins = {QString("123456")};
  wait([&] { return vm->toggleAppLock(true); });
  EXPECT_TRUE(rowOf("security", "appLock").value("checked").toBool());
  // The three rows that need an active lock appear right after its switch.
  EXPECT_EQ(rowKeys("security"), (QStringList{"accountLogin", "appLock", "lockTimeout", "changePin", "lockNow",
                                              "screenProtection", "privacy"}));
  // Exactly one message by now: the cancelled attempt produced none.
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_EQ(snacks[0][0].toString(), "App lock is now enabled.");

  // A wrong PIN to turn it off keeps it on.
  dialogs->pins = {QString("000000")};
  wait([&] { return vm->toggleAppLock(false); });
  EXPECT_TRUE(rowOf("security", "appLock").value("checked").toBool());
  ASSERT_EQ(snacks.size(), 2);
  EXPECT_EQ(snacks[1][0].toString(), "Incorrect PIN.");
  // The second signal argument is true for error messages.
  EXPECT_TRUE(snacks[1][1].toBool());

  // The fifth failure starts the lock-out.
  for (int i = 0; i < 4; ++i) {
    // Each attempt uses up its answer, so the queue is refilled every time. One failure above plus
    // these four makes five.
    dialogs->pins = {QString("000000")};
    wait([&] { return vm->toggleAppLock(false); });
  }
  // The test does not move the lock's clock, so the full 30 seconds are still left.
  EXPECT_EQ(snacks.last()[0].toString(), "Too many attempts. Try again in 30s.");

  // The timeout dialog marks the stored choice.
  wait([&] { return vm->chooseOption("lockTimeout", 2); });
  // The choice goes through with no PIN queued, even though the lock-out has just started.
  EXPECT_TRUE(vm->options("lockTimeout")[2].toMap().value("selected").toBool());
  EXPECT_EQ(rowOf("security", "lockTimeout").value("subtitle").toString(), "60 seconds");
}

TEST_F(SettingsPageTest, SevenQuickTapsOnTheVersionRowAskForTheDeveloperPin) {
  QSignalSpy replaces(vm.get(), &SettingsViewModel::replaceRequested);
  // Moves the clock first and taps afterwards, so gap is the time since the previous tap.
  auto tap = [&](std::chrono::microseconds gap) {
    now += gap;
    wait([&] { return vm->handleVersionTap(); });
  };
  // The six taps span ten seconds from first to last, so the limit applies between neighbouring
  // taps and not to the whole series.
  for (int i = 0; i < 6; ++i) tap(2s);  // exactly 2 s still counts
  EXPECT_EQ(dialogs->developerDialogs, 0);
  // Had this tap still counted, it would have been the seventh and opened the dialog. Instead the
  // count restarts at 1, the next five bring it to 6, and the one after them opens the dialog.
  tap(2'000'001us);  // too late: this tap is the first again
  for (int i = 0; i < 5; ++i) tap(100ms);
  EXPECT_EQ(dialogs->developerDialogs, 0);
  tap(100ms);
  EXPECT_EQ(dialogs->developerDialogs, 1);
  EXPECT_TRUE(replaces.isEmpty());
  // developerAnswer is still false here, so the dialog was shown but refused, and nothing is
  // unlocked or replaced.
  EXPECT_FALSE(scope->read(featureExposureProvider).developerUnlocked);

  // A wrong PIN needs seven new taps; the right one unlocks and replaces.
  dialogs->developerAnswer = true;
  for (int i = 0; i < 6; ++i) tap(100ms);
  // Six taps after the refusal open nothing, so the count was cleared when the dialog came up, not
  // just on success.
  EXPECT_EQ(dialogs->developerDialogs, 1);
  tap(100ms);
  EXPECT_EQ(dialogs->developerDialogs, 2);
  ASSERT_EQ(replaces.size(), 1);
  EXPECT_EQ(replaces[0][0].toString(), "/developer");
  EXPECT_TRUE(scope->read(featureExposureProvider).developerUnlocked);
}

// A dialog that cannot open (no window to open over) is logged and told, for
// each flow a tap starts; the switch stays where the lock is.
TEST_F(SettingsPageTest, AFlowWhoseDialogCannotOpenTellsTheUser) {
  dialogs->fail = true;
  QSignalSpy snacks(vm.get(), &SettingsViewModel::snackbar);
  vm->setSwitch("appLock", true);
  // setSwitch is not awaited as a task here, so the message itself is what the test waits for.
  pumpUntil([&] { return snacks.size() == 1; });
  // Stops the test before the signal is indexed if none arrived.
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_EQ(snacks[0][0].toString(), "An unexpected error occurred.");
  EXPECT_TRUE(snacks[0][1].toBool());
  EXPECT_FALSE(rowOf("security", "appLock").value("checked").toBool());

  for (int i = 0; i < 7; ++i) {
    now += 100ms;
    // Goes through the row's own tap handling instead of calling handleVersionTap, so the failure
    // has to be caught on that path too.
    vm->tapRow("version");
  }
  pumpUntil([&] { return snacks.size() == 2; });
  ASSERT_EQ(snacks.size(), 2);
  // The fake counts before it throws, so 1 means that the seventh tap did reach the dialog.
  EXPECT_EQ(dialogs->developerDialogs, 1);
  EXPECT_TRUE(snacks[1][1].toBool());
  EXPECT_FALSE(scope->read(featureExposureProvider).developerUnlocked);
}

}  // namespace
}  // namespace cindral
