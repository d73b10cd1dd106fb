// The navigation settings page's view model: orientation from the window,
// the custom tabs and their editor, and reusing the other orientation over
// a scripted dashboard workspace.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "core/database/daos/dao_fixture.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "features/settings/presentation/navigation_settings_view_model.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {
namespace {

using db::testing::pumpUntil;
using db::testing::waitTask;

// Stands in for the dashboard workspace, so the tests decide which layouts exist and whether a
// backup is pending or in conflict, while the custom tabs' own settings go through a real
// PreferencesService over an in-memory store. The view model gets both through provider overrides.
// Window size picks the orientation, which selects the settings shown and edited and becomes the
// target of a reuse. Saving returns before the change shows, so tests pump until it does; the
// scripted values are read on each query and need no pumping. Signal spies and the reused list
// tell what was asked and what was copied.
class ScriptedLayouts final : public DashboardLayoutsSource {
 public:
  // An unknown key gives nullopt, which is different from a known tab whose orientations are not
  // configured.
  std::optional<DashboardTabState> tab(const QString& key) const override {
    const auto it = tabs.find(key);
    return it == tabs.end() ? std::nullopt : std::optional<DashboardTabState>(it->second);
  }
  // Logs the request first, then looks at the opposite orientation: target portrait means source
  // landscape. The result is true when that source is configured and valid, so a landscape of
  // {true, true, 3, ...} gives false. An unknown key makes tabs.at throw. Nothing is copied
  // between the two layouts.
  QCoro::Task<bool> reuseFromOtherOrientation(QString key, DashboardOrientation target) override {
    reused << key + u'>' + dashboardOrientationStorage(target);
    const DashboardTabState& t = tabs.at(key);
    const auto& source = target == DashboardOrientation::portrait ? t.landscape : t.portrait;
    co_return source.configured && !source.invalid;
  }
  bool syncConflict() const override { return conflict; }
  bool backupPending() const override { return pending; }
  bool signedIn() const override { return session; }
  std::map<QString, DashboardTabState> tabs;
  QStringList reused;
  bool conflict = false;
  bool pending = false;
  // Signed in by default, because signed out the backup row shows the sign-in text and would hide
  // the pending and conflict states.
  bool session = true;
};

class NavigationSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
    // Has to exist before the container, whose override takes the finished service as a value.
    prefs = waitTask(PreferencesService::create(AppLogger::named(QStringLiteral("Cindral.偏好设置")),
                                                std::make_shared<InMemoryPreferencesStore>()));
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        preferencesServiceProvider.overrideWithValue(prefs),
        dashboardLayoutsSourceProvider.overrideWithValue(std::static_pointer_cast<DashboardLayoutsSource>(layouts)),
    });
    vm = std::make_unique<NavigationSettingsViewModel>(*scope);
  }
  std::shared_ptr<PreferencesService> prefs;
  // The container shares this very object, so a test can change tabs and flags after the view
  // model has been built.
  std::shared_ptr<ScriptedLayouts> layouts = std::make_shared<ScriptedLayouts>();
  std::unique_ptr<ProviderContainer> scope;
  // Declared after scope and so destroyed before it, which matters because there is no TearDown to
  // do it.
  std::unique_ptr<NavigationSettingsViewModel> vm;
};

TEST(NavigationLayoutTest, OrientationAndIconColumns) {
  // Landscape needs a width strictly greater than the height: 801 by 800 qualifies, a square does
  // not.
  EXPECT_EQ(orientationForSize(800, 800), DashboardOrientation::portrait);
  EXPECT_EQ(orientationForSize(801, 800), DashboardOrientation::landscape);
  // Comparisons with NaN are false, so an unusable width ends up as portrait.
  EXPECT_EQ(orientationForSize(std::nan(""), 10), DashboardOrientation::portrait);
  EXPECT_EQ(navIconColumns(300), 6);
  EXPECT_EQ(navIconColumns(415), 7);
  // 600 and 2000 give the same result: the columns stop at eight and extra width no longer adds
  // any.
  EXPECT_EQ(navIconColumns(600), 8);
  EXPECT_EQ(navIconColumns(2000), 8);
}

TEST_F(NavigationSettingsTest, TabsFollowTheOrientationAndTheEditorSaves) {
  ASSERT_EQ(vm->tabs().size(), 3);
  EXPECT_EQ(vm->tabs()[0].toMap().value("title").toString(), "Custom 1");
  // The scripted workspace has no tabs yet, so a missing tab reads as not configured in both
  // orientations.
  EXPECT_EQ(vm->dashboardStatus(), "Portrait Not configured · Landscape Not configured");
  EXPECT_EQ(vm->orientationText(), "Editing: Portrait");
  EXPECT_EQ(vm->icons().size(), 35);

  // Tabs are numbered from 1 here, while tabs() is indexed from 0: tab 2 is tabs()[1].
  vm->openEditor(2);
  EXPECT_EQ(vm->editor().value("defaultLabel").toString(), "Custom 2");
  // The key carries the orientation as well as the tab number, so the same tab has a different key
  // in each orientation.
  EXPECT_EQ(vm->editor().value("key").toString(), "2-portrait");
  vm->saveEditor("  Income  ", "star");
  EXPECT_EQ(vm->editingTab(), 0);  // closes at once
  // The editor closes before the saved name comes back through the preferences, so the title needs
  // a wait. The spaces around "Income" are trimmed.
  pumpUntil([&] { return vm->tabs()[1].toMap().value("title").toString() == "Income"; });
  EXPECT_EQ(vm->tabs()[1].toMap().value("title").toString(), "Income");

  vm->setEnabled(3, false);
  pumpUntil([&] { return !vm->tabs()[2].toMap().value("enabled").toBool(); });
  EXPECT_FALSE(vm->tabs()[2].toMap().value("enabled").toBool());

  // Turning the window closes the editor and shows the landscape settings.
  vm->openEditor(1);
  vm->setWindowSize(1200, 700);
  EXPECT_EQ(vm->editingTab(), 0);
  EXPECT_EQ(vm->orientationText(), "Editing: Landscape");
  // Each orientation has its own settings: the name "Income" and the switched-off third tab were
  // saved under portrait, so landscape still shows the defaults.
  EXPECT_EQ(vm->tabs()[1].toMap().value("title").toString(), "Custom 2");
  EXPECT_TRUE(vm->tabs()[2].toMap().value("enabled").toBool());

  // An empty name shows the default label again.
  vm->setWindowSize(700, 700);
  // The 700 by 700 window is square and therefore portrait again, where "Income" is stored and
  // there is a name to clear.
  vm->openEditor(2);
  vm->saveEditor("", "star");
  pumpUntil([&] { return vm->tabs()[1].toMap().value("title").toString() == "Custom 2"; });
  EXPECT_EQ(vm->tabs()[1].toMap().value("title").toString(), "Custom 2");
}

TEST_F(NavigationSettingsTest, ReuseAsksWithWhatItWillCopy) {
  QSignalSpy asks(vm.get(), &NavigationSettingsViewModel::reuseRequested);
  QSignalSpy snacks(vm.get(), &NavigationSettingsViewModel::snackbar);
  vm->requestReuse("home");  // the workspace has no such tab
  // With no such tab there is nothing to confirm, so the request ends without a signal.
  EXPECT_TRUE(asks.isEmpty());

  DashboardTabState home;
  // The values are configured, invalid, widget count and tab settings. No window size is set in
  // this test, so the target is portrait and these four widgets are the source.
  home.landscape = {true, false, 4, NavCustomTabMeta{true, QString(), "grid"}};
  home.portrait = {true, false, 2, NavCustomTabMeta{}};
  DashboardTabState custom1;
  custom1.landscape = {true, true, 3, NavCustomTabMeta{false, "Mine", "star"}};  // invalid layout
  layouts->tabs = {{"home", home}, {"custom1", custom1}};
  layouts->pending = true;
  EXPECT_EQ(vm->dashboardStatus(), "Portrait 2 widgets · Landscape 4 widgets");
  EXPECT_EQ(vm->backupStatus(), "Local changes are not backed up yet");

  vm->requestReuse("home");
  ASSERT_EQ(asks.size(), 1);
  QVariantMap request = asks[0][0].toMap();
  EXPECT_EQ(request.value("confirmLabel").toString(), "Overwrite and reuse");
  // The label in home's settings is empty, so the fixed name is used; custom1 below has its own
  // name and shows "Mine".
  EXPECT_EQ(request.value("source").toMap().value("label").toString(), "Dashboard");
  EXPECT_EQ(request.value("source").toMap().value("orientation").toString(), "Landscape");
  // The target's count tells the user what will be overwritten: the two portrait widgets.
  EXPECT_EQ(request.value("target").toMap().value("count").toString(), "2 widgets");
  waitTask(vm->reuse("home"));
  // One entry after both calls means that requestReuse merely asked and reuse did the work.
  EXPECT_EQ(layouts->reused, (QStringList{"home>portrait"}));
  EXPECT_EQ(snacks.last()[0].toString(), "Reused the Landscape dashboard configuration.");

  vm->requestReuse("custom1");
  request = asks[1][0].toMap();
  // The landscape layout is marked invalid, so the dialog offers just the page settings.
  EXPECT_EQ(request.value("confirmLabel").toString(), "Reuse page settings only");
  EXPECT_EQ(request.value("source").toMap().value("label").toString(), "Mine");
  EXPECT_EQ(request.value("source").toMap().value("state").toString(), "Disabled");
  waitTask(vm->reuse("custom1"));
  // The fake returned false for the invalid layout, and the message follows that result: page
  // settings, not the dashboard configuration.
  EXPECT_EQ(snacks.last()[0].toString(), "Reused the Landscape page settings.");
}

// Signed out there is no cloud copy: the row asks for a sign-in whatever the
// local state, rather than claiming a backup is pending or up to date.
TEST_F(NavigationSettingsTest, BackupRowSaysWhatTheCloudCopyIs) {
  struct Case {
    bool session, conflict, pending;
    const char* status;
  };
  const char* signIn = "Sign in and enable cloud sync before uploading or restoring dashboard settings.";
  // The rows pin the precedence: signed out wins over conflict and pending, and conflict wins over
  // pending when both are set.
  for (const Case& c : {
           Case{false, false, false, signIn},
           Case{false, false, true, signIn},
           Case{false, true, true, signIn},
           Case{true, false, false, "Dashboard layout is backed up to the cloud"},
           Case{true, false, true, "Local changes are not backed up yet"},
           Case{true, true, true, "Cloud dashboard settings conflict with this device. Review them before uploading."},
       }) {
    // One view model serves all rows, so backupStatus() has to work out its text anew on each
    // call.
    layouts->session = c.session;
    layouts->conflict = c.conflict;
    layouts->pending = c.pending;
    // Several rows share a text, so the flags are added to tell which one failed.
    EXPECT_EQ(vm->backupStatus(), c.status) << c.session << c.conflict << c.pending;
  }
}

}  // namespace
}  // namespace cindral
