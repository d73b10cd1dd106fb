/*
 * Tests both sides of device pairing: one creates an invite and polls until it is approved, the
 * other checks a pair id and code and then approves with a typed check code. The fake records the
 * calls and holds each answer in a completer, and its clock is a plain field the tests set. On the
 * inviting side a refresh needs an unexpired invite; on the approving side an approval needs a
 * fresh check of the current inputs and a check code. Messages and the final result are observed
 * through signals.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "features/sync/data/gateway/sync_gateway.h"
#include "features/sync/data/pairing/sync_pairing_service.h"
#include "features/sync/presentation/pairing_page_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "core/providers/completer.h"

namespace cindral::sync {
namespace {

using compute::Completer;

struct FakePairing {
  std::vector<Completer<PairingInvite>> invites;
  std::vector<Completer<bool>> completes, approves;
  std::vector<Completer<PairingApprovalCheck>> checks;
  std::vector<std::tuple<QString, QString, QString>> approveCalls;
  std::vector<std::pair<QString, QString>> checkCalls;
  // The fake clock in milliseconds. An invite expiring at 60'000 has 59 seconds left at this start
  // value.
  std::int64_t now = 1'000;

  PairingPageServices services() {
    PairingPageServices s;
    s.createInvite = [this] {
      invites.emplace_back();
      return invites.back().future();
    };
    // The invite is ignored, so tests learn only how often completion was tried.
    s.complete = [this](PairingInvite) -> QCoro::Task<void> {
      completes.emplace_back();
      auto c = completes.back();
      co_await c.future();
    };
    s.checkPairing = [this](QString pairId, QString code) {
      checkCalls.emplace_back(pairId, code);
      checks.emplace_back();
      return checks.back().future();
    };
    s.approve = [this](QString pairId, QString code, QString check) -> QCoro::Task<void> {
      // All three values are kept as passed, which lets a test see that nothing was trimmed or
      // swapped.
      approveCalls.emplace_back(pairId, code, check);
      approves.emplace_back();
      auto c = approves.back();
      co_await c.future();
    };
    // Reads the field on each call, so setting now moves the time without a real wait.
    s.nowMs = [this] { return now; };
    return s;
  }
};

PairingInvite invite(const QString& pairId, const QString& code, std::int64_t expiresAt) {
  PairingInvite i;
  i.pairId = pairId;
  i.code = code;
  i.expiresAt = expiresAt;
  // Fixed bytes make the check code repeatable, so a test can compute the expected one from the
  // same key and secret.
  i.publicKey = QByteArray(32, '\x07');
  i.privateKey = QByteArray(32, '\x09');
  i.checkSecret = QStringLiteral("01234567890123456789");
  return i;
}

std::exception_ptr gatewayError(const std::string& code, const std::string& message) {
  // The status is 409 whatever the code, so a different reaction to "conflict" and "not_found"
  // cannot come from the status.
  return std::make_exception_ptr(SyncGatewayException(code, message, 409));
}

class PairingPageTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLocalizations::install(std::make_shared<AppLocalizationsEn>()); }
  FakePairing fake;
};

TEST_F(PairingPageTest, CreateIsSingleFlightAndANewInviteReplacesTheOld) {
  PairingPageViewModel vm(true, fake.services());
  QSignalSpy messages(&vm, &PairingPageViewModel::message);
  vm.createInvite();
  // Ignored while the first request is open.
  vm.createInvite();
  ASSERT_EQ(fake.invites.size(), 1u);
  EXPECT_TRUE(vm.creating());
  fake.invites[0].complete(invite("p1", "123456", 60'000));
  EXPECT_FALSE(vm.creating());
  EXPECT_EQ(vm.pairId(), "p1");
  EXPECT_EQ(vm.code(), "123456");
  // Compared as exact text, so the order of the keys matters as well as their values.
  EXPECT_EQ(vm.payload(), R"({"pairId":"p1","code":"123456","v":1})");
  // The check code depends on the pair id, the public key and the secret, but not on the six-digit
  // code.
  EXPECT_EQ(vm.checkCode(), pairingCheckCodeOf("p1", QByteArray(32, '\x07'), "01234567890123456789"));
  EXPECT_EQ(vm.statusText(), "Waiting for approval…");

  vm.refresh();
  fake.completes[0].complete(true);
  EXPECT_TRUE(vm.completed());
  QSignalSpy done(&vm, &PairingPageViewModel::done);
  vm.finish();
  ASSERT_EQ(done.size(), 1);
  // The signal's argument tells whether the pairing was completed.
  EXPECT_TRUE(done[0][0].toBool());

  vm.createInvite();
  // The completed state is cleared when the new request starts, before its invite arrives, so the
  // old success is not shown for the new pairing.
  EXPECT_FALSE(vm.completed());
  fake.invites[1].complete(invite("p2", "654321", 60'000));
  EXPECT_EQ(vm.pairId(), "p2");
  EXPECT_EQ(messages.size(), 0);

  vm.createInvite();
  fake.invites[2].fail(std::make_exception_ptr(SyncPairingException("Sign in before pairing.")));
  EXPECT_EQ(messages.takeLast()[0].toString(), "Pairing failed: Sign in before pairing.");
  EXPECT_EQ(vm.pairId(), "p2");  // the shown invite stays
}

TEST_F(PairingPageTest, RefreshWaitsOnConflictAndDoesNothingAfterExpiry) {
  PairingPageViewModel vm(true, fake.services());
  QSignalSpy messages(&vm, &PairingPageViewModel::message);
  vm.refresh();  // no invite yet
  EXPECT_TRUE(fake.completes.empty());
  vm.createInvite();
  fake.invites[0].complete(invite("p1", "123456", 5'000));
  vm.refresh();
  // Refresh is single-flight too: one completion call for two requests.
  vm.refresh();
  ASSERT_EQ(fake.completes.size(), 1u);
  // A "conflict" means the other side has not approved yet. It is reported as waiting, without the
  // failure prefix, and the same invite can be tried again.
  fake.completes[0].fail(gatewayError("conflict", "not yet"));
  EXPECT_EQ(messages.takeLast()[0].toString(), "Waiting for approval…");
  EXPECT_FALSE(vm.completed());
  EXPECT_FALSE(vm.refreshing());
  vm.refresh();
  fake.completes[1].fail(gatewayError("not_found", "Pairing session not found"));
  EXPECT_EQ(messages.takeLast()[0].toString(), "Pairing failed: Pairing session not found");

  fake.now = 5'000;  // at the expiry
  // The limit itself counts as expired: now and expiresAt are both 5'000.
  EXPECT_TRUE(vm.expired());
  EXPECT_EQ(vm.statusText(), "The pairing code expired. Create a new one.");
  vm.refresh();
  EXPECT_EQ(fake.completes.size(), 2u);
  // takeLast removed the two earlier messages, so 0 means that the refresh after expiry added
  // none.
  EXPECT_EQ(messages.size(), 0);
}

TEST_F(PairingPageTest, ApproverPassesTheTypedCheckCodeNotItsOwn) {
  PairingPageViewModel vm(false, fake.services());
  QSignalSpy messages(&vm, &PairingPageViewModel::message);
  vm.approve();  // nothing checked yet
  EXPECT_TRUE(fake.approveCalls.empty());

  vm.setPairIdInput(" p1 ");
  vm.setCodeInput("123456");
  vm.check();
  ASSERT_EQ(fake.checkCalls.size(), 1u);
  EXPECT_EQ(fake.checkCalls[0].first, " p1 ");  // untrimmed: the service trims
  fake.checks[0].complete({"p1", 9'000});
  EXPECT_TRUE(vm.sessionChecked());
  vm.approve();  // no code typed yet
  EXPECT_TRUE(fake.approveCalls.empty());

  vm.setCheckCodeInput("9999 8888 7777 6666 5555");
  vm.approve();
  // Dropped while the first approval is open.
  vm.approve();
  ASSERT_EQ(fake.approveCalls.size(), 1u);
  // What the user typed goes to the service, which compares it.
  EXPECT_EQ(fake.approveCalls[0],
            std::make_tuple(QString(" p1 "), QString("123456"), QString("9999 8888 7777 6666 5555")));
  fake.approves[0].complete(true);
  EXPECT_EQ(messages.takeLast()[0].toString(), "Device paired");
  // Success keeps the typed inputs but uses up the check, so another approval needs a new check
  // first.
  EXPECT_EQ(vm.pairIdInput(), " p1 ");
  EXPECT_FALSE(vm.completed());
  EXPECT_FALSE(vm.sessionChecked());

  // Editing an input drops the check.
  vm.check();
  fake.checks[1].complete({"p1", 9'000});
  // The check was made for the old code; keeping it would let an approval go out for a code that
  // was not checked.
  vm.setCodeInput("000000");
  EXPECT_FALSE(vm.sessionChecked());
  vm.approve();
  EXPECT_EQ(fake.approveCalls.size(), 1u);

  vm.check();
  fake.checks[2].fail(std::make_exception_ptr(SyncPairingException("Pairing id and code are required.")));
  EXPECT_EQ(messages.takeLast()[0].toString(), "Pairing failed: Pairing id and code are required.");
  vm.check();
  fake.checks[3].complete({"p1", 9'000});
  // Reaches the service without a new setCheckCodeInput, so the typed check code outlived both the
  // success and the edit above.
  vm.approve();
  fake.approves[1].fail(std::make_exception_ptr(SyncPairingException("The check codes do not match.")));
  EXPECT_EQ(messages.takeLast()[0].toString(), "Pairing failed: The check codes do not match.");
  // A failed approval leaves the inputs for another try.
  EXPECT_EQ(vm.codeInput(), "000000");
}

TEST_F(PairingPageTest, ClosingMidWaitTouchesNothing) {
  auto vm = std::make_unique<PairingPageViewModel>(true, fake.services());
  vm->createInvite();
  vm.reset();
  fake.invites[0].complete(invite("p1", "123456", 60'000));

  auto approver = std::make_unique<PairingPageViewModel>(false, fake.services());
  approver->setPairIdInput("p");
  approver->setCodeInput("1");
  approver->check();
  approver.reset();
  // The first half resumes a closed page with a result, this one with an error, so both ways out
  // of the wait are covered.
  fake.checks[0].fail(gatewayError("x", "y"));
  SUCCEED();
}

}  // namespace
}  // namespace cindral::sync
