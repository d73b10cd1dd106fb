// A user's first session through the real program's window: the runner's
// engine window loads data/app.so as the program does; the steps click,
// type and read the shipped QML (found by objectName and accessible name).
// The user creates a platform and an account, records a deposit and a buy
// with a fee (adding its asset by hand from the form) and sees both on the
// transactions page; then the program closes, starts again on the same home
// and shows the same rows.
//
// Start-up reads the database key from the desktop keyring, so each start is
// a child of this program on a private D-Bus session with an unlocked GNOME
// Keyring in a fresh home; both starts share that home and keyring. Every
// outside request goes to a loopback proxy that refuses it.
//
// Later pages add their own step as a function of FirstSessionSteps.
#include <QList>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/logging/qt_test_printers.h"
#include "first_session/program_session.h"
#include "support/fake_polkit_authority.h"

namespace cindral::testing {
namespace {

// What the user enters (English texts: the children run under an English locale).
constexpr auto kPlatform = "Harbour Securities";
constexpr auto kAccount = "Everyday Brokerage";
constexpr auto kSymbol = "HBRX";
constexpr auto kAssetName = "Harbour Robotics";
// The deposit of 1,000 and a buy of 10 at 25 with a fee of 1.50.
constexpr auto kDepositAmount = "1000";
constexpr auto kBuyQuantity = "10";
constexpr auto kBuyPrice = "25";
constexpr auto kBuyFee = "1.5";

// The steps of the first session, one function each, so later pages add theirs.
class FirstSessionSteps {
 public:
  explicit FirstSessionSteps(WindowDriver& ui) : ui_(ui) {}

  // Opens a navigation branch and waits for its first page.
  void openBranch(const QString& navId, const QString& pageName) {
    QQuickItem* entry = ui_.navEntry(navId);
    ASSERT_TRUE(entry) << "no navigation entry " << navId.toStdString();
    ui_.click(entry);
    ASSERT_TRUE(ui_.waitForItem(pageName)) << pageName.toStdString() << " did not open";
  }

  void openSettingsRow(const QString& key, const QString& pageName) {
    ASSERT_NO_FATAL_FAILURE(openBranch("nav.mine", "settingsPage"));
    QQuickItem* row = ui_.waitForItem("settingsRow_" + key);
    ASSERT_TRUE(row) << "no settings row " << key.toStdString();
    ui_.click(row);
    ASSERT_TRUE(ui_.waitForItem(pageName)) << pageName.toStdString() << " did not open";
  }

  void createPlatform(const QString& name) {
    ASSERT_NO_FATAL_FAILURE(openSettingsRow("platforms", "PlatformsPage"));
    ui_.click(ui_.waitForItem("platformsAdd"));
    ASSERT_TRUE(ui_.waitForPopup("PlatformFormDialog"));
    ASSERT_TRUE(ui_.type(ui_.waitForItem("platformsName"), name));
    ui_.click(ui_.item("platformsFormSave"));
    ASSERT_TRUE(ui_.waitPopupGone("PlatformFormDialog")) << "the platform form stayed open";
    ASSERT_TRUE(ui_.waitForText(name)) << "the new platform is not listed";
    ui_.key(Qt::Key_Escape);
  }

  void createAccount(const QString& name, const QString& platform) {
    ASSERT_NO_FATAL_FAILURE(openSettingsRow("accounts", "AccountsPage"));
    ui_.click(ui_.waitForItem("accountsAdd"));
    ASSERT_TRUE(ui_.waitForPopup("AccountFormDialog"));
    ASSERT_TRUE(ui_.type(ui_.waitForItem("accountsName"), name));
    ASSERT_TRUE(ui_.choose(ui_.item("accountsPlatform"), platform)) << "the platform is not offered";
    // The base currency the expected amounts are written in.
    ASSERT_EQ(ui_.item("accountsCurrency")->property("displayText").toString().left(3), "USD");
    ui_.click(ui_.item("accountsFormSave"));
    ASSERT_TRUE(ui_.waitPopupGone("AccountFormDialog")) << "the account form stayed open";
    ASSERT_TRUE(ui_.waitForText(name)) << "the new account is not listed";
    ui_.key(Qt::Key_Escape);
  }

  // Opens the activity form from the transactions page, for the one account.
  void openActivityForm(const QString& type) {
    ASSERT_NO_FATAL_FAILURE(openBranch("nav.transactions", "TransactionsPage"));
    ui_.click(ui_.waitForItem("transactionsAddButton"));
    ASSERT_TRUE(ui_.waitForItem("activity_save")) << "the activity form did not open";
    QQuickItem* account = ui_.item("activity_account");
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->property("displayText").toString().startsWith(QString::fromUtf8(kAccount)));
    ASSERT_TRUE(ui_.choose(ui_.item("activity_type"), type)) << type.toStdString() << " is not offered";
  }

  void saveActivity() {
    ui_.click(ui_.item("activity_save"));
    ASSERT_TRUE(ui_.waitGone("ActivityFormPage")) << "the activity form stayed open";
    ASSERT_TRUE(ui_.waitForItem("TransactionsPage"));
  }

  void recordDeposit(const QString& amount) {
    ASSERT_NO_FATAL_FAILURE(openActivityForm("Deposit"));
    ASSERT_TRUE(ui_.type(ui_.waitForItem("activity_amount"), amount));
    ASSERT_NO_FATAL_FAILURE(saveActivity());
  }

  // A buy of an asset the ledger does not know yet: the form's "new asset"
  // dialog adds it by hand (no search hit is picked).
  void recordBuyOfNewAsset(const QString& symbol, const QString& assetName, const QString& quantity,
                           const QString& price, const QString& fee) {
    ASSERT_NO_FATAL_FAILURE(openActivityForm("Buy"));
    ui_.click(ui_.waitForItem("activityNewAsset"));
    ASSERT_TRUE(ui_.waitForItem("assetSaveButton")) << "the asset form did not open";
    ASSERT_TRUE(ui_.type(ui_.item("assetSearchField"), symbol));
    ASSERT_TRUE(ui_.type(ui_.item("assetNameField"), assetName));
    ASSERT_TRUE(ui_.type(ui_.item("assetPriceField"), price));
    ui_.click(ui_.item("assetSaveButton"));
    ASSERT_TRUE(ui_.waitGone("assetSaveButton")) << "the asset form stayed open";
    ASSERT_TRUE(WindowDriver::waitUntil([&] {
      QQuickItem* asset = ui_.item("activity_asset");
      return asset && asset->property("displayText").toString().contains(symbol);
    })) << "the new asset is not chosen in the form";
    ASSERT_TRUE(ui_.type(ui_.item("activity_quantity"), quantity));
    ASSERT_TRUE(ui_.type(ui_.item("activity_unit_price"), price));
    ASSERT_TRUE(ui_.type(ui_.item("activity_fee"), fee));
    ASSERT_NO_FATAL_FAILURE(saveActivity());
  }

  // The tiles' accessible names (type and amount), top to bottom, once
  // `count` of them show.
  QStringList transactionRows(int count) {
    [&] { ASSERT_NO_FATAL_FAILURE(openBranch("nav.transactions", "TransactionsPage")); }();
    QStringList rows;
    WindowDriver::waitUntil([&] {
      rows = tileNames();
      return rows.size() == count;
    });
    return rows;
  }

  QStringList tileNames() const {
    QList<QQuickItem*> tiles = ui_.itemsWhere([](QQuickItem* i) { return i->objectName() == "transactionTile"; });
    std::stable_sort(tiles.begin(), tiles.end(), [](QQuickItem* a, QQuickItem* b) {
      return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    QStringList names;
    for (QQuickItem* tile : tiles) names << WindowDriver::accessibleName(tile);
    return names;
  }

 private:
  WindowDriver& ui_;
};


// The rows as both starts must show them: the buy (10 × 25 + 1.50 fee, out
// of the account) above the deposit, both today.
QStringList expectedRows() {
  return {QStringLiteral("Buy -$251.50"), QStringLiteral("Deposit +$1,000.00")};
}

TEST(FirstSessionChild, DISABLED_FirstStart) {
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  WindowDriver& ui = program.ui();
  FirstSessionSteps steps(ui);
  ui.shot("first-start.png");

  ASSERT_NO_FATAL_FAILURE(steps.createPlatform(kPlatform));
  ASSERT_NO_FATAL_FAILURE(steps.createAccount(kAccount, kPlatform));
  ASSERT_NO_FATAL_FAILURE(steps.recordDeposit(kDepositAmount));
  ASSERT_NO_FATAL_FAILURE(steps.recordBuyOfNewAsset(kSymbol, kAssetName, kBuyQuantity, kBuyPrice, kBuyFee));

  const QStringList rows = steps.transactionRows(2);
  ui.shot("first-start-transactions.png");
  EXPECT_EQ(rows, expectedRows());
  // The buy's subtitle names the account, the symbol, the trade and its fee.
  const QList<QQuickItem*> subtitles = ui.itemsWhere([](QQuickItem* i) {
    return i->property("text").toString().startsWith(QString::fromUtf8(kAccount) + " · " + kSymbol);
  });
  EXPECT_EQ(subtitles.size(), 1);

  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

TEST(FirstSessionChild, DISABLED_SecondStart) {
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  FirstSessionSteps steps(program.ui());
  const QStringList rows = steps.transactionRows(2);
  program.ui().shot("second-start-transactions.png");
  EXPECT_EQ(rows, expectedRows());
  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

// The preferences of a user who turned the experimental features on in the
// developer options (platforms and the account's platform field sit there).
void enableExperimentalFeatures(const QTemporaryDir& home) {
  QSettings settings(home.filePath("config/Cindral/Cindral.ini"), QSettings::IniFormat);
  settings.setValue("feature_exposure",
                    QStringLiteral(R"({"version":1,"developerUnlocked":false,)"
                                   R"("categoryOverrides":{"experimental":true},"featureFlags":{}})"));
  settings.sync();
}

TEST(FirstSession, CreateRecordSeeAndFindAgainAfterARestart) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  enableExperimentalFeatures(home);

  // Both starts in one keyring session; the second runs only after the
  // first has passed and closed.
  const ChildRun run = runChildTests(
      childEnvironment(home), {"FirstSessionChild.DISABLED_FirstStart", "FirstSessionChild.DISABLED_SecondStart"}, 110000);
  ASSERT_TRUE(run.finished) << "the two starts did not end in time\n" << run.output;
  EXPECT_TRUE(run.normalExit) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[       OK ] FirstSessionChild.DISABLED_FirstStart"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("[       OK ] FirstSessionChild.DISABLED_SecondStart"), std::string::npos) << run.output;
}

// A start with the app lock on: the lock screen offers the device
// credential, and the click has the authority ask the user through the
// desktop's agent, which lets them in.
TEST(FirstSessionChild, DISABLED_DeviceCredentialUnlock) {
  ProgramSession program;
  ASSERT_TRUE(program.start("lockScreen")) << "the lock screen did not show";
  WindowDriver& ui = program.ui();
  QQuickItem* button = ui.waitForItem("lockBiometricButton");
  ASSERT_TRUE(button) << "the device credential is not offered";
  EXPECT_FALSE(WindowDriver::accessibleName(button).isEmpty());
  ui.shot("lock-device-credential.png");
  ui.click(button);
  ASSERT_TRUE(ui.waitForItem("appShell", 20000)) << "the lock did not open";
  ui.shot("lock-device-credential-open.png");
  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

TEST(FirstSession, TheLockOpensWithTheDeviceCredentialThroughPolkit) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  PrivateBus systemBus;
  if (systemBus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon missing";
  FakePolkitAuthority authority;
  authority.probe.challenge = true;
  authority.interactive.authorized = true;
  ASSERT_TRUE(authority.serve(systemBus.address(), QStringLiteral("first-session-polkit")));

  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  {
    QSettings settings(home.filePath("config/Cindral/Cindral.ini"), QSettings::IniFormat);
    settings.setValue("app_lock_enabled", true);
  }
  QProcessEnvironment env = childEnvironment(home);
  // The program asks the system bus; here that is the test's own.
  env.insert("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address());
  const ChildRun run = runChildTests(env, {"FirstSessionChild.DISABLED_DeviceCredentialUnlock"}, 90000);
  ASSERT_TRUE(run.finished) << "the start did not end in time\n" << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[       OK ] FirstSessionChild.DISABLED_DeviceCredentialUnlock"), std::string::npos)
      << run.output;
  int interactive = 0;
  for (const PolkitQuestion& q : authority.asked) {
    EXPECT_EQ(q.action, QStringLiteral("io.cindral.Cindral.unlock"));
    if (q.flags & FakePolkitAuthority::kAllowUserInteraction) ++interactive;
  }
  EXPECT_EQ(interactive, 1);
}

}  // namespace
}  // namespace cindral::testing
