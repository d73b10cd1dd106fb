// The quote start-up keeper, the sync keeper and the sync error banner.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/router/app_router.h"
#include "app/shell/shell_keepers.h"
#include "core/config/app_environment.h"
#include "core/logging/app_logger.h"
#include "core/providers/completer.h"
#include "core/sync_domain/sync_stuck_event.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_zh.h"
#include "support/pump_events.h"

namespace cindral {
namespace {

// Wraps the shared helper with a 3000 ms limit. The tests put its result in ASSERT_TRUE, so a wait
// that runs out ends the test before later lines read half-finished state.
bool pumpUntil(const std::function<bool()>& done, int ms = 3000) { return cindral::testing::pumpUntil(done, ms); }

// Runs the event loop for the full time with no condition to end it early. This is for checks that
// something does not happen, where there is no event to wait for.
void pumpFor(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The start-up check is given a symbol and a quote mode; the other fields keep the defaults of
// AssetRecord.
db::AssetRecord asset(const char* symbol, const char* mode) {
  db::AssetRecord a;
  a.symbol = symbol;
  a.quoteMode = mode;
  return a;
}

AppLogger logger() { return AppLogger::create(AppEnv::fromBuildSettings()).child(u"行情"); }

// Holds the state behind the keeper's callbacks and counts their runs. The lambdas capture this,
// so a fixture must stay in place and outlive the keepers built on it; the tests declare it before
// them for that reason.
struct QuoteFixture {
  std::vector<db::AssetRecord> assets;
  bool running = false;
  bool triggered = false;
  int syncs = 0;
  int loads = 0;
  // Returns a new object per call, but its callbacks read the same fixture flags. A second keeper
  // therefore sees the triggered flag that the first one set.
  std::shared_ptr<QuoteStartupSync> sync() {
    auto s = std::make_shared<QuoteStartupSync>();
    s->inProgress = [this] { return running; };
    s->triggered = [this] { return triggered; };
    s->markTriggered = [this] { triggered = true; };
    s->sync = [this]() -> QCoro::Task<void> {
      ++syncs;
      co_return;
    };
    return s;
  }
  // Hands out a copy of assets, so the fixture still holds them for a later load. The loads
  // counter also tells a test that the keeper's delay has passed and its check has begun.
  AssetLoader loader() {
    return [this]() -> QCoro::Task<std::vector<db::AssetRecord>> {
      ++loads;
      co_return std::vector<db::AssetRecord>(assets);
    };
  }
};

TEST(QuoteStartupKeeperTest, SyncsOnceAfterTheDelayWhenAMarketAssetExists) {
  // Neither asset calls for a sync: AAPL is priced by hand, and the cash symbol does not count
  // even though its mode is "market".
  EXPECT_FALSE(needsStartupQuoteSync({asset("AAPL", "manual"), asset("$CASH-USD", "market")}));
  QuoteFixture f;
  f.assets = {asset("AAPL", "market")};
  QuoteStartupKeeper keeper(f.loader(), f.sync(), logger(), 50);
  QSignalSpy finished(&keeper, &QuoteStartupKeeper::finished);
  // The first frame is reported twice, yet syncs must end at 1, so a repeated report may not lead
  // to a second sync.
  keeper.firstFrameShown();
  keeper.firstFrameShown();
  EXPECT_EQ(f.loads, 0);  // not before the delay
  ASSERT_TRUE(pumpUntil([&] { return finished.size() == 1; }));
  EXPECT_EQ(f.syncs, 1);
  EXPECT_TRUE(f.triggered);
  // Another shell in the same run: already triggered.
  QuoteStartupKeeper again(f.loader(), f.sync(), logger(), 10);
  // The new keeper shares f, where triggered is already true. It must still emit finished, but
  // syncs stays at 1.
  QSignalSpy again_(&again, &QuoteStartupKeeper::finished);
  again.firstFrameShown();
  ASSERT_TRUE(pumpUntil([&] { return again_.size() == 1; }));
  EXPECT_EQ(f.syncs, 1);
}

TEST(QuoteStartupKeeperTest, NothingWhenRunningWithoutMarketAssetsOrAfterTheKeeperWent) {
  QuoteFixture running;
  // A market asset is present, so the sync already in progress is what holds the keeper back. It
  // leaves triggered false, because this keeper started nothing.
  running.assets = {asset("AAPL", "market")};
  running.running = true;
  QuoteStartupKeeper a(running.loader(), running.sync(), logger(), 10);
  QSignalSpy doneA(&a, &QuoteStartupKeeper::finished);
  a.firstFrameShown();
  ASSERT_TRUE(pumpUntil([&] { return doneA.size() == 1; }));
  EXPECT_EQ(running.syncs, 0);
  EXPECT_FALSE(running.triggered);

  QuoteFixture gone;
  gone.assets = {asset("AAPL", "market")};
  // Held by raw pointer so the test can destroy it between firstFrameShown() and the end of the 20
  // ms delay. Pumping for 80 ms then gives a leftover timer ample time to fire.
  auto* b = new QuoteStartupKeeper(gone.loader(), gone.sync(), logger(), 20);
  b->firstFrameShown();
  delete b;  // the timer still fires and must find it gone
  pumpFor(80);
  EXPECT_EQ(gone.loads, 0);
  EXPECT_EQ(gone.syncs, 0);
}

// Writes each call to one journal, so a test can compare the order across different methods, which
// separate counters would not show.
class FakeSync final : public SyncKeeperServices {
 public:
  // The entry is written before the throw, so a failed bootstrap still appears in the journal. As
  // this is a coroutine, the exception is kept in the task and reaches whoever awaits it, not the
  // plain call.
  QCoro::Task<void> bootstrapSnapshotIfNeeded() override {
    journal << "bootstrap";
    if (failBootstrap) throw std::runtime_error("no snapshot");
    co_return;
  }
  void startScheduler() override { journal << "start"; }
  void stopScheduler() override { journal << "stop"; }
  void handleAppResumed() override { journal << "resumed"; }
  void handleAppBackgrounded() override { journal << "backgrounded"; }
  QCoro::Task<void> ensureSessionFresh() override {
    journal << "fresh";
    co_return;
  }
  QStringList journal;
  bool failBootstrap = false;
};

// Uses a completer to hold the keeper between loading the assets and syncing, first with a sync
// that starts during the wait, then without one.
TEST(QuoteStartupKeeperTest, TheSyncWaitsForTheFirstProjection) {
  QuoteFixture f;
  f.assets = {asset("AAPL", "market")};
  std::shared_ptr<QuoteStartupSync> sync = f.sync();
  // The lambda below captures a copy, while the test completes this object; the two must share one
  // state for the wait to end. The closure stays alive in sync->firstProjection while its
  // coroutine is suspended.
  compute::Completer<bool> projected;
  sync->firstProjection = [projected]() -> QCoro::Task<void> { co_await projected.future(); };
  QuoteStartupKeeper keeper(f.loader(), sync, logger(), 10);
  QSignalSpy finished(&keeper, &QuoteStartupKeeper::finished);
  keeper.firstFrameShown();
  // One load shows that the keeper is past its delay. The further 50 ms would let a sync that
  // ignores the projection show up in the counter.
  ASSERT_TRUE(pumpUntil([&] { return f.loads == 1; }));
  pumpFor(50);
  EXPECT_EQ(f.syncs, 0);
  EXPECT_FALSE(f.triggered);
  // A sync the user started meanwhile is the launch's sync.
  f.running = true;
  projected.complete(true);
  ASSERT_TRUE(pumpUntil([&] { return finished.size() == 1; }));
  EXPECT_EQ(f.syncs, 0);

  // The same wait with nothing else running: once the projection completes, the keeper does its
  // own sync and the count becomes 1.
  QuoteFixture g;
  g.assets = {asset("AAPL", "market")};
  std::shared_ptr<QuoteStartupSync> later = g.sync();
  compute::Completer<bool> done;
  later->firstProjection = [done]() -> QCoro::Task<void> { co_await done.future(); };
  QuoteStartupKeeper second(g.loader(), later, logger(), 10);
  QSignalSpy secondDone(&second, &QuoteStartupKeeper::finished);
  second.firstFrameShown();
  ASSERT_TRUE(pumpUntil([&] { return g.loads == 1; }));
  done.complete(true);
  ASSERT_TRUE(pumpUntil([&] { return secondDone.size() == 1; }));
  EXPECT_EQ(g.syncs, 1);
}

TEST(SyncKeeperTest, StartsAfterTheBootstrapEvenWhenItFailsAndStopsOnDisposal) {
  auto services = std::make_shared<FakeSync>();
  services->failBootstrap = true;
  {
    // The inner scope destroys the keeper before the journal is compared, so what its destructor
    // does is part of the expected list.
    SyncKeeper keeper(services, logger());
    QSignalSpy started(&keeper, &SyncKeeper::startFinished);
    keeper.setSyncAllowed(true);
    // Waiting for startFinished puts "bootstrap" and "start" in the journal ahead of the entries
    // from the state changes below.
    ASSERT_TRUE(pumpUntil([&] { return started.size() == 1; }));
    keeper.applicationStateChanged(Qt::ApplicationActive);
    keeper.applicationStateChanged(Qt::ApplicationInactive);
    keeper.applicationStateChanged(Qt::ApplicationHidden);
    keeper.connectivityChanged(false);
    keeper.connectivityChanged(true);
    keeper.setSyncAllowed(false);
  }
  // Inactive and Hidden together add a single "backgrounded". The list ends with two stops, so
  // stopScheduler() has to accept a call when the scheduler is already stopped.
  EXPECT_EQ(services->journal, (QStringList{"bootstrap", "start", "resumed", "fresh", "backgrounded", "fresh",
                                            "stop", "stop"}));
}

TEST(SyncErrorBannerTest, ShowsTheErrorUntilClosedAndAgainForANewText) {
  router::AppRouter router{[] { return AccessPolicy(); }, nullptr};
  SyncErrorBannerModel banner(&router);
  banner.setSyncState(true, false, QString("offline"));
  EXPECT_FALSE(banner.visible());  // sync off
  banner.setSyncState(true, true, QString("offline"));
  EXPECT_TRUE(banner.visible());
  banner.dismiss();
  EXPECT_FALSE(banner.visible());
  // Clearing the error does not forget the dismissal: when "offline" comes back it is still
  // hidden, and it takes a different text to show the banner again.
  banner.setSyncState(true, true, std::nullopt);
  banner.setSyncState(true, true, QString("offline"));
  EXPECT_FALSE(banner.visible());  // the same text stays hidden
  banner.setSyncState(true, true, QString("server error"));
  EXPECT_TRUE(banner.visible());
  // The data sync page opens as a full-screen page, hence a depth of 1.
  banner.open();
  EXPECT_EQ(router.location(), "/settings/data-sync");
  EXPECT_EQ(router.fullScreenDepth(), 1);
}

// A stuck event shows in the user's language, naming the event and the check
// it failed; the advice is left to the data sync page the banner opens.
TEST(SyncErrorBannerTest, AStuckEventReadsInTheUsersLanguage) {
  router::AppRouter router{[] { return AccessPolicy(); }, nullptr};
  SyncErrorBannerModel banner(&router);
  // The banner is handed nothing but this recorded text, so errorText() has to recover the event
  // id, sequence and check from the string.
  const std::string stuck =
      sync::SyncStuckEvent{"ev_7", 7, sync::SyncEventCheck::authentication, "Event authentication failed."}.message();
  banner.setSyncState(true, true, QString::fromStdString(stuck));
  // The language is installed after the error was set and changed again below without a new
  // setSyncState(), so the text must be built when it is read.
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  EXPECT_EQ(banner.errorText(), "Sync stopped at event ev_7 (sequence 7): it failed authentication: it was sealed "
                                "with another sync key or changed on the server.");
  AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
  EXPECT_EQ(banner.errorText(), "同步在事件 ev_7（序号 7）处停止：认证失败：它由另一个同步密钥加密，或在服务器上被改动。");
  // Any other error shows as recorded.
  banner.setSyncState(true, true, QString("offline"));
  EXPECT_EQ(banner.errorText(), "offline");
  // The installed texts are shared by the whole process; English is put back so that later tests
  // do not read Chinese.
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
}

}  // namespace
}  // namespace cindral
