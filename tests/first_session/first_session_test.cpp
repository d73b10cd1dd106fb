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
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/logging/qt_test_printers.h"
#include "first_session/first_session_steps.h"
#include "first_session/program_session.h"
#include "support/fake_polkit_authority.h"

namespace cindral::testing {
namespace {

// What the user enters (English texts: the children run under an English locale).
constexpr auto kPlatform = "Harbour Securities";
constexpr auto kSymbol = "HBRX";
constexpr auto kAssetName = "Harbour Robotics";
// The deposit of 1,000 and a buy of 10 at 25 with a fee of 1.50.
constexpr auto kDepositAmount = "1000";
constexpr auto kBuyQuantity = "10";
constexpr auto kBuyPrice = "25";
constexpr auto kBuyFee = "1.5";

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
