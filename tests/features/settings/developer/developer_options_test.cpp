#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVariantMap>

#include <functional>
#include <stdexcept>

#include "core/routing/route_matcher.h"
#include "core/exposure/feature_exposure_controller.h"
#include "developer_fixture.h"
#include "features/settings/developer/application/factory_reset_service.h"
#include "features/settings/developer/data/test_data_service.h"
#include "features/settings/developer/presentation/developer_options_view_model.h"
#include "features/settings/developer/presentation/typed_confirmation.h"

namespace cindral::developer {
namespace {

using testing::DeveloperDataTest;

class AnsweringDialogs final : public DeveloperDialogs {
 public:
  bool confirmAnswer = true;
  // Titles of all dialogs shown, plain and typed, in order, so a test can check which question was
  // asked last.
  QStringList asked;
  // Plays the user in the typed dialog; none: cancel.
  std::function<void(TypedConfirmation&)> typing;

  QCoro::Task<bool> confirm(QString title, QString) override {
    asked << title;
    co_return confirmAnswer;
  }
  QCoro::Task<bool> typedConfirmation(TypedConfirmation* model) override {
    asked << model->title();
    bool answer = false;
    // Connected before anything is typed, because `confirm()` may emit the answer while it runs.
    QObject::connect(model, &TypedConfirmation::finished, [&answer](bool yes) { answer = yes; });
    if (typing) {
      typing(*model);
      model->confirm();
    }
    // The model answers once. After an accepted word this does nothing; after a refused one, or
    // with no typing at all, it gives the answer no.
    model->cancel();
    co_return answer;
  }
};

class FakeCloudAccount final : public DeveloperCloudAccount {
 public:
  bool online = false;
  std::vector<bool> deletions;
  bool fail = false;
  bool signedIn() const override { return online; }
  QCoro::Task<void> deleteAccount(bool deleteLocalData) override {
    // Recorded before the failure, so a failed attempt is counted too. The throw comes before
    // `online` is cleared, which leaves the account signed in for another try.
    deletions.push_back(deleteLocalData);
    if (fail) throw std::runtime_error("server said no");
    online = false;
    // Tells the view model that the account is gone, so that the row can be disabled again.
    emit changed();
    co_return;
  }
};

// Steps that do nothing, or fail at the start.
class QuietSteps final : public FactoryResetSteps {
 public:
  bool fail = false;
  int invalidations = 0;
  void prepare() override {
    if (fail) throw std::runtime_error("disk full");
  }
  AppLogger logger() override { return AppLogger::named(QStringLiteral("Cindral.工厂重置")); }
  QCoro::Task<void> switchSyncOff() override { co_return; }
  QCoro::Task<bool> encryptionFlagSet() override { co_return false; }
  bool databaseFileEncrypted() override { return false; }
  QCoro::Task<void> decryptDatabase() override { co_return; }
  std::vector<QString> localBackups() override { return {}; }
  void deleteLocalBackup(const QString&) override {}
  QCoro::Task<void> clearLocalData() override { co_return; }
  QCoro::Task<void> resetPreferences() override { co_return; }
  QCoro::Task<void> wipeSecureStorage() override { co_return; }
  QCoro::Task<void> invalidateSession(QString) override { co_return; }
  void applyLogSettings(const LogSettings&) override {}
  // Counts the calls, whatever their argument. The test compares the sum with the size of the list
  // of invalidations.
  void invalidate(std::string_view) override { ++invalidations; }
};

class DeveloperOptionsTest : public DeveloperDataTest {
 protected:
  void SetUp() override {
    DeveloperDataTest::SetUp();
    // Unlocking comes before the view model is made, so the page starts with the developer tools
    // already available.
    waitTask(scope->notifier(featureExposureProvider)->unlockDeveloper());
    vm = std::make_unique<DeveloperOptionsViewModel>(*scope, dialogs, account);
    snacks = std::make_unique<QSignalSpy>(vm.get(), &DeveloperOptionsViewModel::snackbar);
    gone = std::make_unique<QSignalSpy>(vm.get(), &DeveloperOptionsViewModel::goRequested);
  }
  void TearDown() override {
    // The spies watch the view model, and the view model works on the container by reference, so
    // they go in this order before the base class releases the container.
    snacks.reset();
    gone.reset();
    vm.reset();
    DeveloperDataTest::TearDown();
  }

  // Reads the sections anew on every call, so the result reflects the present state. An unknown
  // key gives an empty map, which tests use to show that a row is absent; a misspelt key would
  // look the same.
  QVariantMap sectionOf(const QString& key) {
    for (const QVariant& s : vm->sections()) {
      if (s.toMap().value("key").toString() == key) return s.toMap();
    }
    return {};
  }
  QVariantMap rowOf(const QString& section, const QString& key) {
    for (const QVariant& r : sectionOf(section).value("rows").toList()) {
      if (r.toMap().value("key").toString() == key) return r.toMap();
    }
    return {};
  }
  QStringList keysOf(const QVariantList& list) {
    QStringList out;
    for (const QVariant& v : list) out << v.toMap().value("key").toString();
    return out;
  }
  // Every flag switch as "key=checked/enabled", module by module.
  QStringList flagSwitches() {
    QStringList out;
    for (const QVariant& m : sectionOf("experimentalFlags").value("modules").toList()) {
      for (const QVariant& r : m.toMap().value("rows").toList()) {
        const QVariantMap row = r.toMap();
        out << row.value("key").toString() + "=" + (row.value("checked").toBool() ? "on" : "off") + "/" +
                   (row.value("enabled").toBool() ? "enabled" : "disabled");
      }
    }
    return out;
  }
  // The snackbar signal carries the text first and then whether it is an error. Without a signal
  // so far, this gives an empty text.
  QString lastSnack() { return snacks->isEmpty() ? QString() : snacks->last().at(0).toString(); }
  bool lastSnackIsError() { return !snacks->isEmpty() && snacks->last().at(1).toBool(); }
  FeatureExposureState exposure() { return scope->read(featureExposureProvider); }

  // Shared with the view model, so a test can change the scripted answers between two actions.
  std::shared_ptr<AnsweringDialogs> dialogs = std::make_shared<AnsweringDialogs>();
  std::shared_ptr<FakeCloudAccount> account = std::make_shared<FakeCloudAccount>();
  std::unique_ptr<DeveloperOptionsViewModel> vm;
  std::unique_ptr<QSignalSpy> snacks;
  std::unique_ptr<QSignalSpy> gone;
};

TEST_F(DeveloperOptionsTest, SectionsAndRowsInPageOrder) {
  EXPECT_EQ(keysOf(vm->sections()), (QStringList{"intro", "categories", "experimentalFlags", "tools", "logging",
                                                 "diagnostics", "legacy", "developer"}));
  EXPECT_EQ(keysOf(sectionOf("categories").value("rows").toList()),
            (QStringList{"category:developerTools", "category:experimental", "resetCategories"}));
  EXPECT_EQ(keysOf(sectionOf("tools").value("rows").toList()),
            (QStringList{"widgetTargets", "testData", "deleteLocalData", "deleteCloudAccount", "clearProjectionCache"}));
  EXPECT_EQ(keysOf(sectionOf("legacy").value("rows").toList()),
            (QStringList{"legacyOverview", "legacyPortfolio", "legacyReports"}));
  EXPECT_EQ(rowOf("legacy", "legacyPortfolio").value("title").toString(), "Holdings");
  EXPECT_EQ(rowOf("developer", "lock").value("title").toString(), "Lock developer options");
  // Unlocking turned the developer tools category on; all three sections start collapsed.
  EXPECT_TRUE(rowOf("categories", "category:developerTools").value("checked").toBool());
  for (const char* key : {"experimentalFlags", "logging", "diagnostics"}) {
    EXPECT_FALSE(sectionOf(key).value("expanded").toBool()) << key;
  }
  // A collapsed section leaves its modules out, so the flag tests have to expand it before they
  // look at any switch.
  EXPECT_TRUE(sectionOf("experimentalFlags").value("modules").toList().isEmpty());
  EXPECT_TRUE(vm->introText().startsWith("Local debugging controls."));

  QSignalSpy pushes(vm.get(), &DeveloperOptionsViewModel::pushRequested);
  // The signals are checked by position below, so the order of the taps matters.
  for (const char* key : {"widgetTargets", "legacyOverview", "legacyPortfolio", "legacyReports"}) vm->tapRow(key);
  ASSERT_EQ(pushes.size(), 4);
  EXPECT_EQ(pushes.at(0).at(0).toString(), "/developer/widget-targets");
  EXPECT_EQ(pushes.at(1).at(0).toString(), "/legacy/overview");
  EXPECT_EQ(pushes.at(2).at(0).toString(), "/legacy/portfolio");
  EXPECT_EQ(pushes.at(3).at(0).toString(), "/legacy/reports");
}

TEST_F(DeveloperOptionsTest, ExperimentalFlagsFollowTheCategory) {
  vm->toggleSection("experimentalFlags");
  const QVariantList modules = sectionOf("experimentalFlags").value("modules").toList();
  EXPECT_EQ(keysOf(modules), (QStringList{"data", "dashboard", "activity", "import", "mail"}));
  EXPECT_EQ(modules.at(1).toMap().value("title").toString(), "Dashboard");
  QStringList flags = flagSwitches();
  ASSERT_EQ(flags.size(), 13);
  EXPECT_TRUE(flags.first().startsWith("flag:experimental.dataExport="));
  EXPECT_TRUE(flags.last().startsWith("flag:experimental.mailRotateAddress="));
  // While the experimental category is hidden, all flags read as off and cannot be switched.
  EXPECT_EQ(flags.filter("=off/disabled").size(), 13);

  // Hidden: a change is refused.
  vm->setSwitch("flag:experimental.mailRotateAddress", false);
  EXPECT_TRUE(exposure().featureFlags.empty());

  // Stores a flag as off behind the page's back. Without it, the check after showing the category
  // could not tell whether stored flags are really cleared.
  waitTask(scope->notifier(featureExposureProvider)->setFeatureFlag("experimental.platformManagement", false));
  vm->setSwitch("category:experimental", true);
  // `setSwitch` returns nothing to wait for, so the test pumps events until the new state arrives.
  ASSERT_TRUE(pumpUntil([&] { return exposure().isCategoryVisible(FeatureCategory::experimental); }));
  // Showing the category cleared the stored flags: all thirteen on.
  EXPECT_EQ(flagSwitches().filter("=on/enabled").size(), 13);

  vm->setSwitch("flag:experimental.mailRotateAddress", false);
  ASSERT_TRUE(pumpUntil([&] { return !exposure().isExperimentalFeatureEnabled("experimental.mailRotateAddress"); }));
  EXPECT_TRUE(flagSwitches().contains("flag:experimental.mailRotateAddress=off/enabled"));

  waitTask(vm->resetCategories());
  EXPECT_EQ(lastSnack(), "Category defaults restored.");
  EXPECT_FALSE(exposure().isCategoryVisible(FeatureCategory::experimental));
  EXPECT_TRUE(exposure().featureFlags.empty());
  EXPECT_EQ(flagSwitches().filter("=off/disabled").size(), 13);
  waitTask(vm->setCategory("experimental", true));
  // The flag was switched off before the reset. It is on again because the reset dropped the
  // stored choice and a shown category defaults to on.
  EXPECT_TRUE(exposure().isExperimentalFeatureEnabled("experimental.mailRotateAddress"));
}

TEST_F(DeveloperOptionsTest, TestDataSwitchSeedsAsksBeforeClearingAndResets) {
  std::vector<bool> busyDuring;
  // Notes the busy state at each change of the page. The state is over once the task returns, so
  // this is how the test can see that it was set in between.
  QObject::connect(vm.get(), &DeveloperOptionsViewModel::sectionsChanged, [&] { busyDuring.push_back(vm->testDataBusy()); });
  EXPECT_TRUE(rowOf("tools", "testDataReset").isEmpty());
  waitTask(vm->setTestData(true));
  EXPECT_EQ(lastSnack(), "Test data created.");
  EXPECT_FALSE(vm->testDataBusy());
  EXPECT_NE(std::find(busyDuring.begin(), busyDuring.end(), true), busyDuring.end());
  // The seeded state may follow the finished task a little later, so it is waited for separately.
  ASSERT_TRUE(pumpUntil([&] { return vm->testDataSeeded(); }, 10000));
  EXPECT_TRUE(rowOf("tools", "testData").value("checked").toBool());
  EXPECT_FALSE(rowOf("tools", "testDataReset").isEmpty());

  // Cancelled: the data and the switch stay.
  dialogs->confirmAnswer = false;
  waitTask(vm->setTestData(false));
  EXPECT_EQ(dialogs->asked.last(), "Remove test data?");
  EXPECT_EQ(live("account_records", "id LIKE 'seed-%'"), 3);
  EXPECT_TRUE(rowOf("tools", "testData").value("checked").toBool());

  // The scripted answer is still no here, yet the reset goes through: it does not depend on that
  // confirmation.
  waitTask(vm->resetTestData());
  EXPECT_EQ(lastSnack(), "Test data created.");
  // The exact count shows that the reset replaces the seeded rows and does not add a second set.
  EXPECT_EQ(live("activity_records", "id LIKE 'seed-%'"), 19);

  dialogs->confirmAnswer = true;
  waitTask(vm->setTestData(false));
  EXPECT_EQ(lastSnack(), "Test data removed.");
  ASSERT_TRUE(pumpUntil([&] { return !vm->testDataSeeded(); }, 10000));
  EXPECT_TRUE(rowOf("tools", "testDataReset").isEmpty());
}

TEST_F(DeveloperOptionsTest, CloudAccountDeletion) {
  QVariantMap row = rowOf("tools", "deleteCloudAccount");
  EXPECT_FALSE(row.value("enabled").toBool());
  EXPECT_EQ(row.value("subtitle").toString(), "Sign in to a cloud account first.");
  // The action checks the sign-in itself and reports an error, even though the disabled row would
  // already keep a user from getting here.
  waitTask(vm->deleteCloudAccount());
  EXPECT_EQ(lastSnack(), "Sign in to a cloud account first.");
  EXPECT_TRUE(lastSnackIsError());

  // Setting the field notifies nobody, so the test emits the signal that prompts the page to
  // update.
  account->online = true;
  emit account->changed();
  EXPECT_TRUE(rowOf("tools", "deleteCloudAccount").value("enabled").toBool());
  // Cancelled: nothing happens.
  waitTask(vm->deleteCloudAccount());
  EXPECT_TRUE(account->deletions.empty());

  account->fail = true;
  // The spaces around the word are deliberate: the model trims them, so the deletion goes ahead.
  dialogs->typing = [](TypedConfirmation& m) { m.setText("  GFYGYO_IDDTT "); };
  waitTask(vm->deleteCloudAccount());
  EXPECT_EQ(lastSnack(), "Delete failed: server said no");
  EXPECT_TRUE(lastSnackIsError());
  EXPECT_FALSE(vm->deletingCloudAccount());

  account->fail = false;
  waitTask(vm->deleteCloudAccount());
  // Two entries, one from the failed attempt and one from the successful one. Both are false
  // because the option to delete local data was left alone.
  EXPECT_EQ(account->deletions, (std::vector<bool>{false, false}));
  EXPECT_EQ(lastSnack(), "Account deleted");
  EXPECT_FALSE(rowOf("tools", "deleteCloudAccount").value("enabled").toBool());

  // No signal follows this time. The deletion still runs, so the action goes by the account's
  // state at the time of the call.
  account->online = true;
  dialogs->typing = [](TypedConfirmation& m) {
    m.setText("GFYGYO_IDDTT");
    m.setDeleteLocal(true);
  };
  waitTask(vm->deleteCloudAccount());
  EXPECT_EQ(account->deletions.back(), true);
}

TEST_F(DeveloperOptionsTest, DeletingLocalDataRunsTheFactoryResetAfterTheTypedWord) {
  auto steps = std::make_shared<QuietSteps>();
  auto service = std::make_shared<FactoryResetService>(steps);
  QStringList freshStarts;
  // A child container replaces just the reset service and the fresh start and takes everything
  // else from the fixture's container. The page below is built on it because the fixture's own
  // view model would not see these overrides.
  ProviderContainer child(*scope, {factoryResetServiceProvider.overrideWithValue(service),
                                   freshStartProvider.overrideWithValue(
                                       FreshStart([&](QString notice) { freshStarts << notice; }))});
  DeveloperOptionsViewModel page(child, dialogs, account);
  QSignalSpy snack(&page, &DeveloperOptionsViewModel::snackbar);
  QSignalSpy go(&page, &DeveloperOptionsViewModel::goRequested);

  // No typing is scripted yet, so the dialog is cancelled. The zero count below shows that no
  // reset was started.
  waitTask(page.deleteLocalData());  // cancelled
  EXPECT_EQ(dialogs->asked.last(), "Restore factory settings?");
  EXPECT_EQ(steps->invalidations, 0);

  dialogs->typing = [](TypedConfirmation& m) { m.setText("sxdmxv_gyhep"); };
  waitTask(page.deleteLocalData());  // the wrong word cannot confirm
  EXPECT_EQ(steps->invalidations, 0);

  steps->fail = true;
  dialogs->typing = [](TypedConfirmation& m) { m.setText("SXDMXV_GYHEP"); };
  waitTask(page.deleteLocalData());
  // The only snackbar so far comes from the failure, so the cancelled and the mistyped attempt
  // showed none.
  ASSERT_EQ(snack.size(), 1);
  EXPECT_EQ(snack.last().at(0).toString(), "Delete failed: disk full");
  EXPECT_TRUE(snack.last().at(1).toBool());
  EXPECT_TRUE(go.isEmpty());
  EXPECT_FALSE(page.deletingLocalData());
  EXPECT_TRUE(freshStarts.isEmpty());

  steps->fail = false;
  // The matching word is still scripted from the failed attempt, and the page accepts a second run
  // because the failure cleared its busy state.
  waitTask(page.deleteLocalData());
  // The failed run added nothing, as it stopped in `prepare()` before any invalidation. The count
  // therefore belongs to this run alone.
  EXPECT_EQ(steps->invalidations, static_cast<int>(kFactoryResetInvalidations.size()));
  EXPECT_EQ(snack.last().at(0).toString(), "Local data deleted.");
  ASSERT_EQ(go.size(), 1);
  EXPECT_EQ(go.last().at(0).toString(), "/");
  // The views are then made afresh, showing the notice.
  EXPECT_EQ(freshStarts, QStringList{"Local data deleted."});
}

TEST_F(DeveloperOptionsTest, LockingSendsTheDeveloperRoutesToSettings) {
  // Returns the path a location finally leads to. The access policy is read at each call, so the
  // same helper shows the routing before and after locking.
  auto land = [&](const QString& location) {
    const router::RouteResolution r =
        router::resolveLocation(location, [&] { return scope->read(accessPolicyProvider); });
    return r.match ? r.match->path : QString("<error>");
  };
  EXPECT_EQ(land("/developer"), "/developer");
  EXPECT_EQ(land("/settings/developer"), "/developer");

  // A refused confirmation must change nothing: the options stay unlocked and no navigation is
  // requested.
  dialogs->confirmAnswer = false;
  waitTask(vm->lockDeveloper());
  EXPECT_TRUE(exposure().developerUnlocked);
  EXPECT_TRUE(gone->isEmpty());

  dialogs->confirmAnswer = true;
  waitTask(vm->lockDeveloper());
  EXPECT_EQ(dialogs->asked.last(), "Lock developer options?");
  EXPECT_FALSE(exposure().developerUnlocked);
  ASSERT_EQ(gone->size(), 1);
  EXPECT_EQ(gone->last().at(0).toString(), "/settings");
  EXPECT_EQ(lastSnack(), "Developer options locked.");
  EXPECT_EQ(land("/developer"), "/settings");
  EXPECT_EQ(land("/developer/widget-targets"), "/settings");
  EXPECT_EQ(land("/settings/developer"), "/settings");
}

TEST_F(DeveloperOptionsTest, ClearingTheProjectionCache) {
  // Puts a row into the table first; otherwise the zero count below would hold without any
  // clearing.
  store->exec("INSERT INTO projection_state_records (scope, version, updated_at) VALUES ('x', 1, 1)");
  waitTask(vm->clearProjectionCache());
  EXPECT_EQ(store->count("projection_state_records"), 0);
  EXPECT_EQ(lastSnack(), "Projection cache cleared");
}

TEST(TypedConfirmationTest, TheButtonFollowsTheTrimmedExactWord) {
  struct Case {
    TypedConfirmation::Kind kind;
    const char* typed;
    bool enabled;
  };
  // Whitespace at either end is ignored, tabs and line breaks included. Letter case and every
  // inner character must match, and the word of one kind does not work for the other.
  const Case cases[] = {
      {TypedConfirmation::Kind::localData, "", false},
      {TypedConfirmation::Kind::localData, "SXDMXV_GYHEP", true},
      {TypedConfirmation::Kind::localData, " SXDMXV_GYHEP ", true},
      {TypedConfirmation::Kind::localData, "\tSXDMXV_GYHEP\n", true},
      {TypedConfirmation::Kind::localData, "sxdmxv_gyhep", false},
      {TypedConfirmation::Kind::localData, "SXDMXV GYHEP", false},
      {TypedConfirmation::Kind::localData, "SXDMXV_GYHEP!", false},
      {TypedConfirmation::Kind::localData, "GFYGYO_IDDTT", false},
      {TypedConfirmation::Kind::cloudAccount, " GFYGYO_IDDTT ", true},
      {TypedConfirmation::Kind::cloudAccount, "gfygyo_iddtt", false},
      {TypedConfirmation::Kind::cloudAccount, "SXDMXV_GYHEP", false},
  };
  for (const Case& c : cases) {
    TypedConfirmation model(c.kind);
    model.setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(model.canConfirm(), c.enabled) << c.typed;
  }
}

TEST(TypedConfirmationTest, AnswersOnceAndOnlyYesThroughTheMatchingWord) {
  TypedConfirmation model(TypedConfirmation::Kind::localData);
  QSignalSpy finished(&model, &TypedConfirmation::finished);
  EXPECT_FALSE(model.offersDeleteLocal());
  model.setText("SXDMXV_GYHEP");
  EXPECT_TRUE(model.canConfirm());
  // Taking away the last letter turns the button off again, so the check follows each edit and
  // does not remember an earlier match.
  model.setText("SXDMXV_GYHE");
  EXPECT_FALSE(model.canConfirm());
  // A refused confirmation emits nothing and does not use up the model's one answer.
  model.confirm();  // refused
  EXPECT_TRUE(finished.isEmpty());
  model.setText("SXDMXV_GYHEP");
  // The cancel comes first and settles the answer, so the confirm after it is ignored although the
  // word matches. That leaves one signal, carrying no.
  model.cancel();  // a tap outside after typing still answers no
  model.confirm();
  ASSERT_EQ(finished.size(), 1);
  EXPECT_FALSE(finished.first().at(0).toBool());

  TypedConfirmation cloud(TypedConfirmation::Kind::cloudAccount);
  // Only the cloud kind offers to delete local data as well, and the option starts switched off.
  EXPECT_TRUE(cloud.offersDeleteLocal());
  EXPECT_FALSE(cloud.deleteLocal());
  EXPECT_EQ(cloud.fieldLabel(), "Type GFYGYO_IDDTT to confirm");
  EXPECT_EQ(cloud.confirmLabel(), "Delete account");
}

}  // namespace
}  // namespace cindral::developer
