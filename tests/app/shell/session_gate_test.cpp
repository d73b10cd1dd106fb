// The shell's account wiring: the session controller drives the sync keeper
// and the sync error banner; the start-up quote sync runs through the quote
// sync controller.
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/shell/shell_keepers.h"
#include "app/shell/shell_session.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/market_data/market_data_providers.h"
#include "core/market_data/market_data_test_support.h"
#include "features/auth/application/session_controller.h"
#include "features/auth/application/session_providers.h"
#include "features/auth/support/auth_test_support.h"
#include "features/quotes/application/quote_sync_controller.h"

namespace cindral {
namespace {

using testing::ScriptedReply;
using testing::sessionReply;
using testing::waitTask;

// Counts calls where the order does not matter. The resume, background and session calls do
// nothing, as the tests here check none of them.
struct FakeServices final : SyncKeeperServices {
  int bootstraps = 0, starts = 0, stops = 0;
  QCoro::Task<void> bootstrapSnapshotIfNeeded() override {
    ++bootstraps;
    co_return;
  }
  void startScheduler() override { ++starts; }
  void stopScheduler() override { ++stops; }
  void handleAppResumed() override {}
  void handleAppBackgrounded() override {}
  QCoro::Task<void> ensureSessionFresh() override { co_return; }
};

// enabled is set along with the error because the banner shows nothing while sync is off, whatever
// error is recorded.
db::SyncStateRecord rowWithError(const char* error) {
  db::SyncStateRecord row;
  row.enabled = true;
  row.lastError = std::string(error);
  return row;
}

// The order of the members matters: the repository comes from the harness and the controller takes
// the repository. The controller and the services are shared pointers, so a test can hand them to
// a provider scope and still drive or inspect them itself.
class ShellSessionGateTest : public ::testing::Test {
 protected:
  testing::AuthHarness h;
  std::shared_ptr<AuthRepository> repo = h.make();
  std::shared_ptr<SessionController> controller = std::make_shared<SessionController>(repo, SessionController::Options{});
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
};

TEST_F(ShellSessionGateTest, KeeperAndBannerLiveOnlyWhileSignedInAndTheKeyGateIsOpen) {
  // The key gate stands in as a plain switch.
  ProviderContainer scope{{sessionControllerProvider.overrideWithValue(controller),
                           syncKeeperServicesProvider.overrideWithValue(services),
                           syncKeyGateOpenProvider.overrideWithValue(false),
                           shellSyncStateProvider.overrideWithValue(rowWithError("push failed"))}};
  // Declared after the scope so that it is destroyed first, while the providers it was built on
  // still exist.
  ShellSessionGate gate(scope, nullptr);
  // No sign-in has happened yet, so starting the controller ends signed out, and neither a keeper
  // nor a banner may exist.
  waitTask(controller->start());
  EXPECT_FALSE(gate.signedIn());
  EXPECT_FALSE(gate.syncBanner());

  // The key gate alone opens nothing while signed out.
  scope.notifier(syncKeyGateOpenProvider)->setState(true);
  // Sync needs both conditions, a signed-in session and an open key gate; here the second holds
  // without the first.
  EXPECT_FALSE(gate.syncAllowed());
  EXPECT_FALSE(gate.syncKeeper());

  // Attached after the steps above, so the spy counts just the signals that the sign-in causes.
  QSignalSpy changed(&gate, &ShellSessionGate::changed);
  // The reply has to be in place before the sign-in below sends its request.
  h.server.script("/v1/auth/account", {ScriptedReply::json(200, sessionReply("u1", "t1"))});
  waitTask(controller->signInWithAccount("me", "pw"));
  EXPECT_TRUE(gate.signedIn());
  EXPECT_TRUE(gate.syncAllowed());
  // At least one signal is asked for, not an exact number, since signing in may change several
  // things in turn.
  EXPECT_GE(changed.count(), 1);
  ASSERT_TRUE(gate.syncKeeper());
  // The keeper runs the bootstrap before it starts the scheduler, so once starts is 1 the
  // bootstrap count is settled too.
  QTRY_COMPARE(services->starts, 1);
  EXPECT_EQ(services->bootstraps, 1);
  EXPECT_EQ(services->starts, 1);
  ASSERT_TRUE(gate.syncBanner());
  // The error was in the sync state before the banner existed, so a new banner must take over the
  // present state and not wait for the next change.
  QTRY_VERIFY(gate.syncBanner()->visible());
  EXPECT_EQ(gate.syncBanner()->errorText(), "push failed");

  // Closing the key gate drops both and stops the scheduler.
  scope.notifier(syncKeyGateOpenProvider)->setState(false);
  EXPECT_TRUE(gate.signedIn());
  EXPECT_FALSE(gate.syncKeeper());
  EXPECT_FALSE(gate.syncBanner());
  // Not an exact count: the keeper may stop the scheduler both when sync is disallowed and when it
  // is destroyed.
  EXPECT_GE(services->stops, 1);

  // Open again, then sign out: the same.
  scope.notifier(syncKeyGateOpenProvider)->setState(true);
  ASSERT_TRUE(gate.syncKeeper());
  // Earlier steps have already raised the counter. Taking its value after the gate reopened means
  // that a higher one later can come just from the logout.
  const int stops = services->stops;
  h.server.script("/v1/auth/logout", {ScriptedReply::json(200, "{}")});
  waitTask(controller->logout());
  EXPECT_FALSE(gate.signedIn());
  EXPECT_FALSE(gate.syncKeeper());
  EXPECT_FALSE(gate.syncBanner());
  EXPECT_GT(services->stops, stops);
}

TEST_F(ShellSessionGateTest, WithoutSyncServicesTheBannerFollowsButNoKeeperIsMade) {
  ProviderContainer scope{{sessionControllerProvider.overrideWithValue(controller),
                           syncKeeperServicesProvider.overrideWithValue(nullptr),
                           syncKeyGateOpenProvider.overrideWithValue(false),
                           shellSyncStateProvider.overrideWithValue(std::nullopt)}};
  // Opened before the gate is built and not touched again, so syncAllowed() can become true just
  // by reading the value already there.
  scope.notifier(syncKeyGateOpenProvider)->setState(true);
  ShellSessionGate gate(scope, nullptr);
  waitTask(controller->start());
  h.server.script("/v1/auth/account", {ScriptedReply::json(200, sessionReply("u1", "t1"))});
  waitTask(controller->signInWithAccount("me", "pw"));
  EXPECT_TRUE(gate.syncAllowed());
  // Sync is allowed and still there is no keeper, because the services are null. Code that wants
  // the keeper has to test the pointer itself and not rely on syncAllowed().
  EXPECT_FALSE(gate.syncKeeper());
  ASSERT_TRUE(gate.syncBanner());
  EXPECT_FALSE(gate.syncBanner()->visible());  // no state row
}

// The gate seam follows the sync key gate: closed while it decides, open
// once it allows sync (signed out, it allows at once).
TEST(SyncKeyGateSeamTest, OpensWhenTheKeyGateAllowsSync) {
  // A store without a key: it is neither trusted nor registered, and its setters do nothing, so
  // the answers stay the same for the whole test.
  class NoKeys final : public SyncKeyStore {
   public:
    QCoro::Task<void> setActiveUser(std::optional<QString>) override { co_return; }
    // 32 filler bytes; hasKey() still says there is no key.
    QCoro::Task<QByteArray> rootKey() override { co_return QByteArray(32, 'k'); }
    QCoro::Task<bool> hasKey() override { co_return false; }
    QCoro::Task<bool> isTrusted() override { co_return false; }
    QCoro::Task<bool> isRegistered() override { co_return false; }
    QCoro::Task<void> markTrusted() override { co_return; }
    QCoro::Task<void> markRegistered() override { co_return; }
    QCoro::Task<void> setRootKey(QByteArray) override { co_return; }
    QCoro::Task<void> clearRootKey() override { co_return; }
  };
  // A null user id means signed out, the case in which the gate opens without needing a key.
  ProviderContainer scope{{sessionUserIdProvider.overrideWithValue(nullptr),
                           syncKeyStoreProvider.overrideWithValue(std::make_shared<NoKeys>())}};
  bool open = false;
  // fireImmediately passes on the value held at this moment, so open is right even if the gate
  // opened before the listener was added. The subscription is kept in a variable so that it lasts
  // through the wait below.
  ProviderSubscription sub =
      scope.listen(syncKeyGateOpenProvider, [&](const bool& value) { open = value; }, {.fireImmediately = true});
  EXPECT_TRUE(db::testing::pumpUntil([&] { return open; }));
}

// The start-up quote sync: its flags are the quote controller's, and a run
// goes through the controller (which pauses the projection around it). With
// no provider answering it gives up at once, as a launch offline does.
class StartupQuoteSyncTest : public db::testing::DaoTest {};

TEST_F(StartupQuoteSyncTest, RunsThroughTheQuoteSyncController) {
  // The two pause callbacks hold shared copies of this list, so it stays valid wherever the
  // providers keep them, and its order shows which of them ran first.
  auto events = std::make_shared<std::vector<std::string>>();
  quotes::ProjectionPause pause{[events] { events->push_back("suspend"); }, [events] { events->push_back("resume"); }};
  cindral::testing::TestHttpServer server;
  // Every request is dropped without a status. The endpoints are overridden to this local server,
  // so the failure is the same on each run and does not depend on the network.
  server.handleOthers([](const cindral::testing::RecordedRequest&) {
    return cindral::testing::ScriptedReply::closeWithoutStatus();
  });
  // The provider gets the fixture's own database. It is a class member, which a lambda cannot
  // capture by its plain name, hence the named copy in the capture.
  ProviderContainer scope{
      {db::databaseStateProvider.overrideWith([database = db] { return std::make_shared<db::DatabaseState>(database); }),
       market_data::marketDataEndpointsProvider.overrideWithValue(market_data::testing::loopbackEndpoints(server)),
       quotes::quoteSyncProjectionPauseProvider.overrideWithValue(pause)}};
  const std::shared_ptr<QuoteStartupSync> sync = scope.read(quoteStartupSyncProvider);
  // Calling an empty std::function throws std::bad_function_call, so the callbacks used below are
  // checked first.
  ASSERT_TRUE(sync && sync->inProgress && sync->triggered && sync->markTriggered && sync->sync);

  EXPECT_FALSE(sync->inProgress());
  // Changes the provider behind the callback. inProgress() must follow it both ways, so it has to
  // read the current value on each call and not keep the one from its creation.
  scope.notifier(quotes::syncInProgressProvider)->setState(true);
  EXPECT_TRUE(sync->inProgress());
  scope.notifier(quotes::syncInProgressProvider)->setState(false);

  EXPECT_FALSE(sync->triggered());
  // The mark must reach the shared provider and not just this object, so that others in the same
  // scope see that the launch's sync has been triggered.
  sync->markTriggered();
  EXPECT_TRUE(sync->triggered());
  EXPECT_TRUE(scope.read(quotes::startupQuoteSyncTriggeredProvider));

  // The failure reaches the caller as an exception through the awaited task, and it is also
  // recorded as the failed phase in the progress provider.
  EXPECT_THROW(waitTask(sync->sync()), market_data::MarketDataException);
  const auto progress = scope.read(quotes::syncProgressProvider);
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->phase, quotes::SyncPhase::failed);
  // Exactly one suspend and one resume, although the sync threw in between. Without the resume on
  // the failure path the projection would stay paused.
  EXPECT_EQ(*events, (std::vector<std::string>{"suspend", "resume"}));
  // The flag is cleared after a failure as well; left set, it would make a later start-up keeper
  // skip its sync.
  EXPECT_FALSE(sync->inProgress());
}

}  // namespace
}  // namespace cindral
