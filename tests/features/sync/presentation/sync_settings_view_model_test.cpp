/*
 * Steps SyncSettingsViewModel through sign-in, device reset and account switch against a fake of
 * its services. The fake answers with Completers that stay pending until a test completes or fails
 * them by index, so a test can halt the flow at one await, check the state there and then let it
 * go on. No event loop is spun: the assertions count on the waiting coroutines resuming inside
 * complete() or fail(). Results are read from the message signal, whose first argument is the text
 * and whose second marks an error, and from the calls the fake recorded.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "features/auth/data/account_switch_service.h"
#include "features/auth/domain/auth_exception.h"
#include "features/auth/domain/auth_session.h"
#include "features/auth/presentation/account_sign_in_dialog.h"
#include "features/sync/presentation/sync_settings_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "core/providers/completer.h"

namespace cindral::sync {
namespace {

using compute::Completer;

// An empty email leaves user.email at its default instead of storing an empty string. The platform
// and device id given here are what deviceSubtitle() later joins as "linux · d1".
AuthSession sessionOf(const QString& email) {
  AuthSession s;
  s.user.id = QStringLiteral("u1");
  if (!email.isEmpty()) s.user.email = email;
  s.workspace.name = QStringLiteral("Home");
  s.device.id = QStringLiteral("d1");
  s.device.name = QStringLiteral("Desk");
  s.device.platform = QStringLiteral("linux");
  return s;
}

// Each call that has to wait appends one Completer to its vector, so index n stands for the nth
// call of that kind. A test must first reach the call before it may index the entry.
struct FakeAccountSide {
  std::optional<AuthSession> session;
  std::exception_ptr sessionError;
  bool syncRunning = false;
  // signIns is shared by the account and Google sign-ins, so its index counts both kinds together:
  // an account sign-in followed by a Google one gives entries 0 and 1.
  std::vector<Completer<bool>> signIns, resets, switches, prepares, logouts;
  std::vector<Completer<std::optional<AccountCredentials>>> dialogs;
  std::vector<std::pair<QString, QString>> accountCalls;
  std::vector<bool> prepareDiscard;
  int googleCalls = 0;
  int bootstraps = 0;
  int syncRuns = 0;

  // The lambdas capture this, so the fake must keep its address and outlive the view model. The
  // state getters read the fields at call time, which lets a test change session or syncRunning
  // after the view model is built.
  SyncSettingsViewModel::Services services() {
    SyncSettingsViewModel::Services s;
    s.session = [this] { return session; };
    s.sessionLoading = [] { return false; };
    s.sessionError = [this] { return sessionError; };
    s.supportsGoogle = [] { return true; };
    s.supportsApple = [] { return false; };
    s.syncRunning = [this] { return syncRunning; };
    s.askCredentials = [this] {
      dialogs.emplace_back();
      return dialogs.back().future();
    };
    // The call is recorded before the wait and the session is set after it. A failed Completer
    // throws out of co_await, so a refused sign-in leaves session as it was. Account and password
    // are taken by value, so they stay valid while the coroutine is suspended.
    s.signInWithAccount = [this](QString account, QString password) -> QCoro::Task<void> {
      accountCalls.emplace_back(account, password);
      signIns.emplace_back();
      // Waits on a copy, because a later emplace_back may reallocate the vector and leave a
      // reference to the element dangling.
      auto c = signIns.back();
      co_await c.future();
      session = sessionOf(account);
    };
    s.signInWithGoogle = [this]() -> QCoro::Task<void> {
      ++googleCalls;
      signIns.emplace_back();
      auto c = signIns.back();
      co_await c.future();
      session = sessionOf(QStringLiteral("g@example.com"));
    };
    s.bootstrapSnapshot = [this]() -> QCoro::Task<void> {
      ++bootstraps;
      co_return;
    };
    // Records the discard flag, runs the sync it was handed, and adds its Completer last. An entry
    // in prepares therefore means that the sync step has already finished.
    s.prepareSwitch = [this](bool discard, std::function<QCoro::Task<void>()> syncNow) -> QCoro::Task<void> {
      prepareDiscard.push_back(discard);
      if (syncNow) co_await syncNow();
      prepares.emplace_back();
      auto c = prepares.back();
      co_await c.future();
    };
    s.syncNow = [this]() -> QCoro::Task<void> {
      ++syncRuns;
      co_return;
    };
    // The session is dropped before the wait, so the account already counts as signed out while
    // the logout is still pending.
    s.logout = [this]() -> QCoro::Task<void> {
      session.reset();
      logouts.emplace_back();
      auto c = logouts.back();
      co_await c.future();
    };
    s.confirmReset = [this] {
      resets.emplace_back();
      return resets.back().future();
    };
    s.confirmSwitch = [this] {
      switches.emplace_back();
      return switches.back().future();
    };
    return s;
  }
};

std::exception_ptr authError(const char* code, const char* message, std::optional<int> status = std::nullopt) {
  return std::make_exception_ptr(AuthException(QString::fromLatin1(code), QString::fromLatin1(message), status));
}

class SyncSettingsTest : public ::testing::Test {
 protected:
  // The tests compare literal English message texts, so the English strings must be installed
  // before a view model emits one.
  void SetUp() override { AppLocalizations::install(std::make_shared<AppLocalizationsEn>()); }
  FakeAccountSide fake;
};

TEST_F(SyncSettingsTest, ADoubleTapStartsOneSignInAndSuccessNamesTheAccount) {
  SyncSettingsViewModel vm(fake.services());
  QSignalSpy messages(&vm, &SyncSettingsViewModel::message);
  vm.signInWithGoogle();
  // Arrives while signIns[0] is still pending, so it has to be ignored rather than queued.
  vm.signInWithGoogle();
  EXPECT_EQ(fake.googleCalls, 1);
  EXPECT_TRUE(vm.signingIn());
  fake.signIns[0].complete(true);
  EXPECT_FALSE(vm.signingIn());
  EXPECT_EQ(fake.bootstraps, 1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0][0].toString(), "Signed in as g@example.com");
  EXPECT_FALSE(messages[0][1].toBool());
  EXPECT_TRUE(vm.signedIn());
  EXPECT_EQ(vm.accountTitle(), "g@example.com");
  EXPECT_EQ(vm.deviceSubtitle(), "linux · d1");
}

// The same error code gives two texts: the account path shows a fixed sentence, the Google path
// passes on the exception's own message.
TEST_F(SyncSettingsTest, InvalidCredentialsTextOnlyForAccountSignIn) {
  SyncSettingsViewModel vm(fake.services());
  QSignalSpy messages(&vm, &SyncSettingsViewModel::message);
  vm.signInWithAccount();
  fake.dialogs[0].complete(AccountCredentials{QStringLiteral("me"), QStringLiteral(" pw ")});
  ASSERT_EQ(fake.accountCalls.size(), 1u);
  // The surrounding spaces must survive, as they may be part of the password.
  EXPECT_EQ(fake.accountCalls[0].second, " pw ");
  fake.signIns[0].fail(authError("invalid_credentials", "bad login", 401));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0][0].toString(), "Incorrect account or password. Please try again.");
  EXPECT_TRUE(messages[0][1].toBool());

  vm.signInWithGoogle();
  fake.signIns[1].fail(authError("invalid_credentials", "Google refused", 401));
  EXPECT_EQ(messages.last()[0].toString(), "Google refused");

  // A dismissed dialog signs nothing in.
  vm.signInWithAccount();
  fake.dialogs[1].complete(std::nullopt);
  EXPECT_EQ(fake.accountCalls.size(), 1u);
}

// The refused sign-in leads to confirmReset, then prepareSwitch with discard set to true, then the
// same sign-in once more with the credentials already entered. A second credentials dialog would
// stall the flow here, since nothing completes it.
TEST_F(SyncSettingsTest, AccountSwitchRequiredResetsAndRepeatsTheSameSignIn) {
  SyncSettingsViewModel vm(fake.services());
  QSignalSpy messages(&vm, &SyncSettingsViewModel::message);
  vm.signInWithAccount();
  fake.dialogs[0].complete(AccountCredentials{QStringLiteral("b@example.com"), QStringLiteral("pw")});
  fake.signIns[0].fail(authError("account_switch_required", "other account"));
  EXPECT_TRUE(messages.isEmpty());  // never an error
  ASSERT_EQ(fake.resets.size(), 1u);
  fake.resets[0].complete(true);
  ASSERT_EQ(fake.prepareDiscard, std::vector<bool>{true});
  // The fake runs any syncNow it is given, so zero runs show that the discard path does not sync
  // first.
  EXPECT_EQ(fake.syncRuns, 0);
  EXPECT_TRUE(vm.switching());
  fake.prepares[0].complete(true);
  ASSERT_EQ(fake.accountCalls.size(), 2u);
  EXPECT_EQ(fake.accountCalls[1], fake.accountCalls[0]);
  fake.signIns[1].complete(true);
  EXPECT_FALSE(vm.switching());
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0][0].toString(), "Signed in as b@example.com");
}

// Declining the reset ends the flow without a message: nothing is prepared, the sign-in is not
// repeated, and both busy flags are cleared.
TEST_F(SyncSettingsTest, CancellingTheResetLeavesTheDeviceSignedOutWithItsData) {
  SyncSettingsViewModel vm(fake.services());
  QSignalSpy messages(&vm, &SyncSettingsViewModel::message);
  vm.signInWithGoogle();
  fake.signIns[0].fail(authError("account_switch_required", "other account"));
  fake.resets[0].complete(false);
  EXPECT_TRUE(fake.prepareDiscard.empty());
  EXPECT_EQ(fake.googleCalls, 1);
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_FALSE(vm.signingIn());
  EXPECT_FALSE(vm.switching());
}

TEST_F(SyncSettingsTest, SwitchAccountSyncsFirstAndKeepsEverythingWhenRowsArePending) {
  fake.session = sessionOf(QStringLiteral("a@example.com"));
  SyncSettingsViewModel vm(fake.services());
  QSignalSpy messages(&vm, &SyncSettingsViewModel::message);

  fake.syncRunning = true;
  vm.switchAccount();
  EXPECT_TRUE(fake.switches.empty());  // nothing while a sync runs
  fake.syncRunning = false;

  vm.switchAccount();
  ASSERT_EQ(fake.switches.size(), 1u);
  // Confirming runs prepareSwitch with discard false and a sync to run first, in contrast to the
  // reset path.
  fake.switches[0].complete(true);
  EXPECT_EQ(fake.syncRuns, 1);
  ASSERT_EQ(fake.prepareDiscard, std::vector<bool>{false});
  // The failure comes before logout is reached, which is why the session is still there
  // afterwards.
  fake.prepares[0].fail(std::make_exception_ptr(AccountSwitchException(QStringLiteral("pending"))));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0][0].toString(), "Could not switch account: Sync pending events before switching accounts.");
  EXPECT_TRUE(fake.logouts.empty());
  EXPECT_TRUE(vm.signedIn());
  EXPECT_FALSE(vm.switching());

  vm.switchAccount();
  // The first attempt used up entry 0 of switches and prepares, so the retry waits on entry 1. Its
  // logout is the first one and has index 0.
  fake.switches[1].complete(true);
  fake.prepares[1].complete(true);
  ASSERT_EQ(fake.logouts.size(), 1u);
  fake.logouts[0].complete(true);
  EXPECT_EQ(messages.last()[0].toString(), "Local data cleared. Sign in with another account.");
  EXPECT_FALSE(vm.signedIn());
}

// The view model is heap-allocated so that it can be destroyed while its sign-in is pending.
// Completing the sign-in afterwards must neither emit a message nor go on to the bootstrap step.
TEST_F(SyncSettingsTest, ClosingThePageMidWaitTouchesNothing) {
  auto* vm = new SyncSettingsViewModel(fake.services());
  int messages = 0;
  QObject::connect(vm, &SyncSettingsViewModel::message, [&] { ++messages; });
  vm->signInWithGoogle();
  delete vm;
  fake.signIns[0].complete(true);
  EXPECT_EQ(messages, 0);
  EXPECT_EQ(fake.bootstraps, 0);
}

}  // namespace
}  // namespace cindral::sync
