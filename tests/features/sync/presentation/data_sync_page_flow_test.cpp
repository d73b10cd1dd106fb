/*
 * Drives the data sync page's flow step by step: the flow gets callbacks that return futures, and
 * each test settles those futures one at a time and checks what the flow did next. A run stopped
 * with "snapshot_required" leads to a question, then a restore, then one more run, and the tests
 * pin that order along with the messages, busy changes and progress calls. The callbacks record
 * into one fake page by address, so the page must outlive the flows. Checks right after a settle
 * rely on the waiting coroutine resuming inside complete or fail, as no event loop is pumped here.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "features/quotes/domain/quote_sync_models.h"
#include "features/sync/data/engine/snapshot_transfer.h"
#include "features/sync/data/engine/sync_engine.h"
#include "features/sync/data/engine/sync_snapshot_service.h"
#include "features/sync/presentation/data_sync_page_flow.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "core/providers/completer.h"

namespace cindral::sync {
namespace {

using compute::Completer;

std::exception_ptr stopped(const std::string& code, const std::string& message) {
  return std::make_exception_ptr(SyncStoppedException(code, message));
}

// A page whose every outside call waits on a completer the test settles.
struct FakePage {
  // In these lists entry n belongs to the nth call, so runs[1] settles the second sync run.
  std::vector<Completer<SyncRunSummary>> runs;
  std::vector<Completer<bool>> requiredAnswers, restoreAnswers;
  std::vector<Completer<SyncSnapshotResult>> restores, creates;
  std::vector<Completer<quotes::SyncSummary>> markets;
  QStringList messages;
  QStringList log;
  int invalidations = 0;
  int runCalls = 0, requiredCalls = 0, restoreConfirmCalls = 0, restoreCalls = 0, createCalls = 0;

  template <class T>
  static QCoro::Task<T> next(std::vector<Completer<T>>& list, int& calls) {
    // Adds a completer only when the test has not put one at this index beforehand.
    if (static_cast<int>(list.size()) <= calls) list.emplace_back();
    // The future comes from a copy while the test settles the list's element, so both must share
    // one state.
    auto c = list[calls++];
    return c.future();
  }

  DataSyncPageFlow::Actions actions() {
    DataSyncPageFlow::Actions a;
    a.runSync = [this] { return next(runs, runCalls); };
    a.confirmSnapshotRequired = [this] { return next(requiredAnswers, requiredCalls); };
    a.confirmRestore = [this] { return next(restoreAnswers, restoreConfirmCalls); };
    a.restoreLatest = [this] { return next(restores, restoreCalls); };
    a.createSnapshot = [this] { return next(creates, createCalls); };
    a.syncMarket = [this] {
      // Market calls have no counter: starting at the list size makes next append a fresh
      // completer, and the raised local is dropped.
      int calls = static_cast<int>(markets.size());
      return next(markets, calls);
    };
    a.invalidateServerFigures = [this] { ++invalidations; };
    // The "E:" prefix folds the error flag into the text, so one string list checks both.
    a.showMessage = [this](const QString& m, bool isError) { messages << (isError ? "E:" : "") + m; };
    a.openProgress = [this](bool restoring) { log << (restoring ? "open restore" : "open create"); };
    a.closeProgress = [this] { log << "close"; };
    a.busyChanged = [this](bool busy) { log << (busy ? "busy" : "idle"); };
    return a;
  }
};

// Runs a task without waiting for it. If out is given it is filled when the task ends, so it must
// live until then; until that moment it keeps its old value.
template <class T>
void start(QCoro::Task<T>&& task, std::optional<T>* out = nullptr) {
  // The task and the pointer are parameters because a coroutine copies its parameters into its
  // frame. Captures would die with this temporary lambda at the end of the statement.
  [](QCoro::Task<T> t, std::optional<T>* o) -> QCoro::Task<void> {
    auto v = co_await std::move(t);
    if (o) *o = v;
  }(std::move(task), out);
}
void start(QCoro::Task<void>&& task) {
  [](QCoro::Task<void> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task));
}

class DataSyncPageFlowTest : public ::testing::Test {
 protected:
  // The expected messages are English literals, so the English texts must be installed before a
  // flow runs.
  void SetUp() override { AppLocalizations::install(std::make_shared<AppLocalizationsEn>()); }
  FakePage page;
};

TEST(DataSyncFigures, CloudLatestAndPendingDownload) {
  // Never negative.
  auto f = dataSyncFigures(true, 120, 118, std::nullopt);
  // 118 - 120 would be -2; the figure stops at 0.
  EXPECT_EQ(f.pendingDownload, 0);
  // The failed cursor summary falls back to the status summary.
  f = dataSyncFigures(true, 100, std::nullopt, 130);
  EXPECT_EQ(f.cloudLatest, 130);
  // 130 - 100 = 30, counted from the fallback value.
  EXPECT_EQ(f.pendingDownload, 30);
  // With both summaries present the third argument wins over the fourth, even if they differ.
  EXPECT_EQ(dataSyncFigures(true, 100, 140, 130).cloudLatest, 140);
  // Signed out: unknown whatever the server figures.
  f = dataSyncFigures(false, 5, 140, 130);
  EXPECT_FALSE(f.cloudLatest);
  EXPECT_FALSE(f.pendingDownload);
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  // An unknown figure is shown as a dash, which keeps it apart from a real 0 as in the case
  // further down.
  EXPECT_EQ(dataSyncTransferLine(AppLocalizations::of(), 3, f), "Pending upload 3 · Pending download —");
  // The local cursor is known without the server, so 5 still shows.
  EXPECT_EQ(dataSyncCursorLine(AppLocalizations::of(), f), "Local cursor 5 · Cloud cursor —");
  f = dataSyncFigures(true, 120, 118, std::nullopt);
  EXPECT_EQ(dataSyncTransferLine(AppLocalizations::of(), 0, f), "Pending upload 0 · Pending download 0");
  EXPECT_EQ(dataSyncCursorLine(AppLocalizations::of(), f), "Local cursor 120 · Cloud cursor 118");
}

TEST_F(DataSyncPageFlowTest, SyncNowReportsCountsOrTheFailure) {
  DataSyncPageFlow flow(page.actions());
  start(flow.syncNow());
  ASSERT_EQ(page.runCalls, 1);
  page.runs[0].complete({4, 7, 7});
  EXPECT_EQ(page.messages, QStringList{"Sync complete: 4 pushed, 7 pulled"});
  // A successful run drops the server figures once, since it may have changed them.
  EXPECT_EQ(page.invalidations, 1);

  start(flow.syncNow());
  // Any stop code but "snapshot_required" is treated here as a plain failure: its message is
  // reported and no question is asked.
  page.runs[1].fail(stopped("device_revoked", "This device was revoked."));
  start(flow.syncNow());
  page.runs[2].fail(std::make_exception_ptr(std::runtime_error("boom")));
  // mid(1) skips the success message of the first run.
  EXPECT_EQ(page.messages.mid(1), (QStringList{"Sync failed: This device was revoked.", "Sync failed: boom"}));
  EXPECT_EQ(page.requiredCalls, 0);
}

TEST_F(DataSyncPageFlowTest, SnapshotRequiredCancelEndsSilently) {
  DataSyncPageFlow flow(page.actions());
  start(flow.syncNow());
  page.runs[0].fail(stopped("snapshot_required", "old cursor"));
  ASSERT_EQ(page.requiredCalls, 1);
  // Declining the question ends the flow before a restore starts, so neither a message nor the
  // busy state is left behind.
  page.requiredAnswers[0].complete(false);
  EXPECT_TRUE(page.messages.isEmpty());
  EXPECT_EQ(page.restoreCalls, 0);
  EXPECT_FALSE(flow.snapshotBusy());
}

TEST_F(DataSyncPageFlowTest, SnapshotRequiredRestoresWithoutSecondQuestionAndRunsOnce) {
  DataSyncPageFlow flow(page.actions());
  start(flow.syncNow());
  page.runs[0].fail(stopped("snapshot_required", "old cursor"));
  page.requiredAnswers[0].complete(true);
  // The yes to the first question already covers the restore, so confirmRestore must not be called
  // as well.
  EXPECT_EQ(page.restoreConfirmCalls, 0);
  ASSERT_EQ(page.restoreCalls, 1);
  EXPECT_TRUE(flow.snapshotBusy());
  page.restores[0].complete({42, true});
  EXPECT_FALSE(flow.snapshotBusy());
  // Busy goes on before the progress opens and off after it closes, so the progress view is never
  // up while the flow counts as idle.
  EXPECT_EQ(page.log, (QStringList{"busy", "open restore", "close", "idle"}));
  // The restore's success starts the second run by itself.
  ASSERT_EQ(page.runCalls, 2);
  // A second "snapshot_required" is reported, not asked again.
  page.runs[1].fail(stopped("snapshot_required", "still old"));
  EXPECT_EQ(page.requiredCalls, 1);
  EXPECT_EQ(page.messages, (QStringList{"Snapshot restored at seq 42", "Sync failed: still old"}));
}

TEST_F(DataSyncPageFlowTest, OneSnapshotOperationAtATime) {
  DataSyncPageFlow flow(page.actions());
  start(flow.createSnapshot());
  ASSERT_EQ(page.createCalls, 1);
  EXPECT_TRUE(flow.snapshotBusy());
  // A restore asked by the sync flow meanwhile returns false without asking.
  start(flow.syncNow());
  page.runs[0].fail(stopped("snapshot_required", "old"));
  // The restore is refused because the creation is still running. It returns false, so the flow
  // also skips the second run, which is why runCalls is still 1 at the end.
  page.requiredAnswers[0].complete(true);
  EXPECT_EQ(page.restoreCalls, 0);
  std::optional<bool> restored;
  start(flow.restoreSnapshot(), &restored);
  // A value here also shows that the refused restore ended at once; a waiting one would leave the
  // optional empty.
  EXPECT_EQ(restored, false);
  EXPECT_EQ(page.restoreConfirmCalls, 0);
  start(flow.createSnapshot());
  EXPECT_EQ(page.createCalls, 1);

  // A failed creation must release the busy state too, or no later snapshot operation could start.
  page.creates[0].fail(std::make_exception_ptr(SyncSnapshotException("Sync pending events before creating a snapshot.")));
  EXPECT_FALSE(flow.snapshotBusy());
  EXPECT_EQ(page.messages, QStringList{"Snapshot failed: Sync pending events before creating a snapshot."});
  EXPECT_EQ(page.runCalls, 1);
}

TEST_F(DataSyncPageFlowTest, RestoreAsksFirstAndReportsPendingCatchUp) {
  DataSyncPageFlow flow(page.actions());
  std::optional<bool> restored;
  start(flow.restoreSnapshot(), &restored);
  page.restoreAnswers[0].complete(false);
  EXPECT_EQ(restored, false);
  EXPECT_EQ(page.restoreCalls, 0);

  start(flow.restoreSnapshot(), &restored);
  page.restoreAnswers[1].complete(true);
  // The false beside seq 9 picks the longer message about newer events; true gave the short one in
  // the earlier test. The restore counts as done either way and returns true.
  page.restores[0].complete({9, false});
  EXPECT_EQ(restored, true);
  start(flow.restoreSnapshot(), &restored);
  page.restoreAnswers[2].complete(true);
  page.restores[1].fail(std::make_exception_ptr(SyncSnapshotException("No snapshot.")));
  // The variable held true from the previous restore, so this false really comes from the failed
  // one.
  EXPECT_EQ(restored, false);
  EXPECT_EQ(page.messages, (QStringList{"Snapshot restored at seq 9; newer events will sync later.",
                                        "Snapshot failed: No snapshot."}));
  EXPECT_FALSE(flow.snapshotBusy());
}

TEST_F(DataSyncPageFlowTest, ClosingThePageMidWaitTouchesNothing) {
  // Held by pointer so that the test can destroy the flow while its coroutines are still
  // suspended.
  auto flow = std::make_unique<DataSyncPageFlow>(page.actions());
  start(flow->syncNow());
  start(flow->createSnapshot());
  std::optional<bool> restored;
  auto second = std::make_unique<DataSyncPageFlow>(page.actions());
  // Starting the creation has already logged its busy and open entries; clearing them leaves the
  // log free for what happens after the flow is gone.
  page.log.clear();
  flow.reset();
  // Both waits now resume without their flow: the stop must not raise the question, and the
  // finished snapshot must not report, close the progress or signal idle.
  page.runs[0].fail(stopped("snapshot_required", "old"));
  page.creates[0].complete({5, true});
  EXPECT_EQ(page.requiredCalls, 0);
  EXPECT_TRUE(page.messages.isEmpty());
  EXPECT_TRUE(page.log.isEmpty());

  // Passing false skips the confirmation, so restores[0] exists straight away with no answer to
  // settle.
  start(second->restoreSnapshot(false), &restored);
  page.log.clear();
  second.reset();
  page.restores[0].complete({7, true});
  EXPECT_EQ(restored, true);  // the result still comes back
  EXPECT_TRUE(page.messages.isEmpty());
  EXPECT_TRUE(page.log.isEmpty());
}

TEST_F(DataSyncPageFlowTest, MarketSyncMessages) {
  DataSyncPageFlow flow(page.actions());
  start(flow.syncMarket());
  quotes::SyncSummary ok;
  // No result carries an error, so the message gives the quote count.
  ok.quotesSynced = 12;
  page.markets[0].complete(ok);
  start(flow.syncMarket());
  quotes::SyncSummary bad;
  quotes::AssetSyncResult failed;
  failed.symbol = "X";
  failed.error = QStringLiteral("timeout");
  bad.results = {failed};
  // The call itself succeeds, but one result with an error is enough to report the sync as failed,
  // with that result's text.
  page.markets[1].complete(bad);
  start(flow.syncMarket());
  page.markets[2].fail(std::make_exception_ptr(std::runtime_error("offline")));
  EXPECT_EQ(page.messages,
            (QStringList{"Synced 12 quotes", "E:Sync failed: timeout", "E:Sync failed: offline"}));
}

}  // namespace
}  // namespace cindral::sync
