/*
 * Tests the devices page's model: loading the list, turning devices into rows and revoking one
 * after a confirmation. A fake account hands out a completer for each call, so a test decides when
 * a list, an answer or a revoke comes back and with what result. Loading must come first, as
 * revoke works on rows; a revoke then goes through the question, the service call and a reload of
 * the list.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "features/auth/domain/auth_exception.h"
#include "features/auth/domain/auth_session.h"
#include "features/sync/presentation/devices_page_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "core/providers/completer.h"
#include "support/model_check.h"

namespace cindral::sync {
namespace {

using compute::Completer;

// Without a last-seen time the row's subtitle is the platform name alone.
AuthDevice device(const QString& id, const QString& name, bool current, std::optional<AuthInstant> lastSeen) {
  AuthDevice d;
  d.id = id;
  d.name = name;
  d.platform = QStringLiteral("linux");
  d.current = current;
  d.lastSeenAt = lastSeen;
  return d;
}

// 2024-05-01T06:30:00Z in microseconds.
constexpr AuthInstant kSeen = 1714545000LL * 1000000;

// Each call appends a completer, so index n is the nth call. Tests go through the index each time,
// because growing a vector can move its elements.
struct FakeAccount {
  std::vector<Completer<QList<AuthDevice>>> lists;
  std::vector<Completer<bool>> revokes, confirms;
  QStringList revoked, asked;

  DevicesPageViewModel::Services services() {
    DevicesPageViewModel::Services s;
    s.listDevices = [this] {
      lists.emplace_back();
      return lists.back().future();
    };
    s.revokeDevice = [this](QString id) -> QCoro::Task<void> {
      // Recorded before the wait, so a test can see which id was sent while the call is still
      // open.
      revoked << id;
      revokes.emplace_back();
      // A copy in the coroutine's frame stays valid when a later revoke makes the vector grow.
      auto c = revokes.back();
      // The bool is dropped, as it only signals success; a completer that fails throws here and so
      // reaches the model.
      co_await c.future();
    };
    s.confirmRevoke = [this](QString name) {
      asked << name;
      confirms.emplace_back();
      return confirms.back().future();
    };
    return s;
  }
};

class DevicesPageTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLocalizations::install(std::make_shared<AppLocalizationsEn>()); }
  QString role(DevicesPageViewModel& vm, int row, int role) { return vm.data(vm.index(row), role).toString(); }
  FakeAccount fake;
};

TEST_F(DevicesPageTest, RowsInServerOrderWithLocalTimes) {
  // Berlin is two hours ahead of UTC in May, so 06:30 becomes 08:30. The expectation holds only if
  // the test process runs in that time zone.
  EXPECT_EQ(deviceLastSeenText(kSeen), "2024-05-01 08:30:00.000");  // TZ=Europe/Berlin
  // The fraction has six digits when there are odd microseconds, as in 250123, and three when they
  // make whole milliseconds: 250000 gives .250 and 0 gives .000.
  EXPECT_EQ(deviceLastSeenText(kSeen + 250123), "2024-05-01 08:30:00.250123");
  EXPECT_EQ(deviceLastSeenText(kSeen + 250000), "2024-05-01 08:30:00.250");

  DevicesPageViewModel vm(fake.services());
  cindral::testing::checkModel(&vm);
  EXPECT_TRUE(vm.empty());
  vm.load();
  // A load during a load is dropped, so only one list is requested.
  vm.load();
  ASSERT_EQ(fake.lists.size(), 1u);
  EXPECT_TRUE(vm.loading());
  fake.lists[0].complete({device("b", "Laptop", false, kSeen), device("a", "Desk", true, std::nullopt)});
  ASSERT_EQ(vm.rowCount(), 2);
  EXPECT_EQ(role(vm, 0, DevicesPageViewModel::TitleRole), "Laptop");
  EXPECT_EQ(role(vm, 0, DevicesPageViewModel::SubtitleRole), "Linux · 2024-05-01 08:30:00.000");
  EXPECT_EQ(role(vm, 1, DevicesPageViewModel::TitleRole), "Desk (this device)");
  EXPECT_EQ(role(vm, 1, DevicesPageViewModel::SubtitleRole), "Linux");  // the system's name, not its code
  EXPECT_TRUE(vm.data(vm.index(1), DevicesPageViewModel::CurrentRole).toBool());

  // A failed reload shows the error and keeps the rows.
  vm.load();
  fake.lists[1].fail(std::make_exception_ptr(AuthException("network", "offline")));
  EXPECT_EQ(vm.errorText(), AuthException("network", "offline").toString());
  EXPECT_EQ(vm.rowCount(), 2);
  vm.load();
  // An empty list is a valid answer: it removes the old rows and clears the error of the failed
  // reload.
  fake.lists[2].complete({});
  EXPECT_TRUE(vm.empty());
  EXPECT_TRUE(vm.errorText().isEmpty());
}

TEST_F(DevicesPageTest, RevokeAfterConfirmationAndKeepTheListWhenRejected) {
  DevicesPageViewModel vm(fake.services());
  cindral::testing::checkModel(&vm);
  QSignalSpy messages(&vm, &DevicesPageViewModel::message);
  vm.load();
  fake.lists[0].complete({device("b", "Laptop", false, kSeen), device("a", "Desk", true, std::nullopt)});

  vm.revoke(1);  // this device: no revoke
  EXPECT_TRUE(fake.asked.isEmpty());
  vm.revoke(0);
  ASSERT_EQ(fake.asked, QStringList{"Laptop"});
  // A no stops before the service is called.
  fake.confirms[0].complete(false);
  EXPECT_TRUE(fake.revoked.isEmpty());

  // Each attempt asks again; the earlier answer is not remembered.
  vm.revoke(0);
  fake.confirms[1].complete(true);
  ASSERT_EQ(fake.revoked, QStringList{"b"});
  fake.revokes[0].fail(std::make_exception_ptr(AuthException("forbidden", "Device belongs to another account")));
  EXPECT_EQ(messages.takeLast()[0].toString(), "Device belongs to another account");
  EXPECT_EQ(fake.lists.size(), 1u);  // not reloaded
  // The server refused, so the device still belongs in the list.
  EXPECT_EQ(vm.rowCount(), 2);

  vm.revoke(0);
  fake.confirms[2].complete(true);
  fake.revokes[1].complete(true);
  EXPECT_EQ(messages.takeLast()[0].toString(), "Device revoked");
  // Only a successful revoke requests the list again, and the row count below follows from that
  // new list.
  ASSERT_EQ(fake.lists.size(), 2u);
  fake.lists[1].complete({device("a", "Desk", true, std::nullopt)});
  EXPECT_EQ(vm.rowCount(), 1);
}

TEST_F(DevicesPageTest, ClosingMidWaitTouchesNothing) {
  auto vm = std::make_unique<DevicesPageViewModel>(fake.services());
  vm->load();
  // The list call is still open here, so its coroutine resumes after the model is gone.
  vm.reset();
  fake.lists[0].complete({device("a", "Desk", true, std::nullopt)});
  // There is nothing left to inspect: reaching this point without a crash is the check.
  SUCCEED();
}

}  // namespace
}  // namespace cindral::sync
