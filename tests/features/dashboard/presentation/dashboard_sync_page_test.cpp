/*
 * Drives the sync page's view model against a fake backend that counts calls and records
 * arguments. Pull and preview are coroutines that stop at latches, so a test can look at the page
 * halfway through and then let it go on. Upload and restore first pull and fetch a preview;
 * conflicts then open a panel for the user's choices, while an upload without conflicts goes ahead
 * at once. The tests repeatedly check that each manual operation that was begun is also ended,
 * whether the work succeeds, fails or outlives its page.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <coroutine>

#include "features/dashboard/presentation/dashboard_sync_page_view_model.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {
namespace {

// A wait the test ends by hand.
struct Latch {
  // Once open, the latch stays open and later waits pass straight through. A test that wants a
  // second run to pause has to assign a fresh latch.
  bool open = false;
  std::coroutine_handle<> waiter;
  void release() {
    open = true;
    // The handle is taken out before resuming, so a second release() cannot resume the same
    // coroutine again. The resume runs inside this call, which is why tests can check results
    // right after it without an event loop.
    if (auto h = std::exchange(waiter, {})) h.resume();
  }
};
struct LatchAwait {
  Latch* latch;
  bool await_ready() const { return latch->open; }
  // There is room for one waiter, so a latch must not be awaited by two coroutines at once.
  void await_suspend(std::coroutine_handle<> h) { latch->waiter = h; }
  void await_resume() const {}
};

// A free function with pointer parameters rather than a capturing lambda: the parameters live in
// the coroutine frame, so they stay valid when the page and its backend are destroyed during the
// wait.
QCoro::Task<void> pullWith(Latch* latch, std::exception_ptr* failure, int* pulls) {
  // Counted before the wait, so a test sees the pull as soon as it has started.
  ++*pulls;
  co_await LatchAwait{latch};
  if (*failure) std::rethrow_exception(*failure);
}
QCoro::Task<DashboardSyncPreview> previewWith(Latch* latch, DashboardSyncPreview* preview) {
  co_await LatchAwait{latch};
  // The preview is copied after the latch opens, so a test may still change it while the page is
  // waiting.
  co_return *preview;
}
QCoro::Task<DashboardSyncResult> uploadWith(DashboardConflictChoices choices, DashboardWorkspace ws,
                                            std::vector<DashboardConflictChoices>* seen, bool fail) {
  // Recorded before the possible throw, so a refused upload is still visible as an attempt.
  seen->push_back(std::move(choices));
  if (fail) throw std::runtime_error("The cloud backup was created by a newer app version.");
  co_return DashboardSyncResult{std::move(ws)};
}
QCoro::Task<DashboardWorkspace> restoreWith(DashboardConflictChoices choices, bool whole,
                                            std::vector<std::pair<DashboardConflictChoices, bool>>* seen) {
  // The flag tells the two restores apart: false merges using the choices, true replaces the local
  // workspace as a whole.
  seen->push_back({std::move(choices), whole});
  co_return DashboardWorkspace::defaults();
}
QCoro::Task<void> runWith(int* runs) {
  ++*runs;
  throw std::runtime_error("offline");
  // Not reached, but it makes this function a coroutine. Without it the exception would leave the
  // call itself instead of being delivered through the task.
  co_return;
}

// Without a backup the status is "missing", there is no plan and the conflicts are ignored. With
// one, an empty conflict list means there is nothing for the user to decide.
DashboardSyncPreview previewOf(bool backup, std::vector<DashboardConflict> conflicts) {
  DashboardSyncPreview p;
  p.status = backup ? DashboardBackupStatus::parsed : DashboardBackupStatus::missing;
  if (backup) p.backup = DashboardBackup{};
  if (backup) {
    DashboardMergePlan plan;
    plan.conflicts = std::move(conflicts);
    p.plan = plan;
  }
  return p;
}

// The members are public because the case table below changes them through a SyncPageTest
// reference, which protected access would not allow from a derived test class.
class SyncPageTest : public ::testing::Test {
 public:
  std::unique_ptr<DashboardSyncPageViewModel> page() {
    DashboardSyncPageBackend b;
    b.signedIn = [this] { return signedIn; };
    b.localWorkspace = [] { return DashboardWorkspace::defaults(); };
    b.notice = [this] { return notice; };
    b.pendingBackup = [this] { return pending; };
    // The same flag answers both questions about pending changes, so a test switches them
    // together.
    b.hasPendingBackupChanges = [this](const DashboardWorkspace&) { return pending; };
    b.beginManualOperation = [this] { ++begins; };
    b.endManualOperation = [this] { ++ends; };
    b.pullOnly = [this] { return pullWith(&pullLatch, &pullFailure, &pulls); };
    b.preview = [this] { return previewWith(&previewLatch, &preview); };
    b.upload = [this](DashboardConflictChoices c, DashboardWorkspace ws, DashboardSyncPreview) {
      return uploadWith(std::move(c), std::move(ws), &uploads, failUpload);
    };
    b.restore = [this](DashboardConflictChoices c, bool whole, DashboardSyncPreview) {
      return restoreWith(std::move(c), whole, &restores);
    };
    b.runSync = [this] { return runWith(&runs); };
    b.replaceFromSync = [this](DashboardWorkspace) { ++replaced; };
    b.clearNotice = [this] { notice.reset(); };
    b.showNotice = [this](DashboardSyncNotice n) { notice = n; };
    return std::make_unique<DashboardSyncPageViewModel>(std::move(b));
  }
  // Releasing the pull runs the page up to the preview wait, and releasing the preview then runs
  // it to the end or to the conflict panel.
  void releaseAll() {
    pullLatch.release();
    previewLatch.release();
  }

  bool signedIn = true;
  bool pending = true;
  bool failUpload = false;
  std::optional<DashboardSyncNotice> notice;
  int begins = 0, ends = 0, pulls = 0, runs = 0, replaced = 0;
  Latch pullLatch, previewLatch;
  std::exception_ptr pullFailure;
  DashboardSyncPreview preview;
  std::vector<DashboardConflictChoices> uploads;
  std::vector<std::pair<DashboardConflictChoices, bool>> restores;
};

// Their keys join tab and unit: "custom1/landscapeMeta" and "home/portrait".
const DashboardConflict kMeta{"custom1", DashboardMergeUnit::landscapeMeta};
const DashboardConflict kLayout{"home", DashboardMergeUnit::portrait};

TEST_F(SyncPageTest, NothingToUploadNeitherPullsNorTurnsBusy) {
  pending = false;
  auto p = page();
  QSignalSpy toasts(p.get(), &DashboardSyncPageViewModel::toast);
  QSignalSpy states(p.get(), &DashboardSyncPageViewModel::stateChanged);
  p->upload();
  EXPECT_EQ(pulls, 0);
  EXPECT_EQ(begins, 0);
  EXPECT_EQ(states.count(), 0);
  ASSERT_EQ(toasts.count(), 1);
  EXPECT_EQ(toasts[0][0].toString(), AppLocalizations::of().dashboardBackupNothingToUpload());
  // With a conflict notice it goes on.
  notice = DashboardSyncNotice{DashboardSyncNoticeKind::conflict, std::nullopt};
  p->upload();
  EXPECT_EQ(pulls, 1);
  EXPECT_TRUE(p->busy());
}

TEST_F(SyncPageTest, UploadWithoutConflictsRunsAtOnceInsideOneOperation) {
  preview = previewOf(true, {});
  auto p = page();
  QSignalSpy toasts(p.get(), &DashboardSyncPageViewModel::toast);
  p->upload();
  EXPECT_TRUE(p->busy());
  // One operation is open while the pull waits. By the end a second has been begun, and the ends
  // match.
  EXPECT_EQ(begins, 1);
  releaseAll();
  EXPECT_FALSE(p->busy());
  EXPECT_EQ(uploads.size(), 1u);
  EXPECT_EQ(runs, 1);  // its failure is ignored
  EXPECT_EQ(begins, 2);
  EXPECT_EQ(ends, 2);
  EXPECT_TRUE(p->panelAction().isEmpty());
  ASSERT_EQ(toasts.count(), 1);
  EXPECT_EQ(toasts[0][0].toString(), AppLocalizations::of().dashboardUploadSuccess());
  EXPECT_TRUE(p->message().isEmpty());

  // No cloud copy yet: uploads at once too.
  preview = previewOf(false, {});
  // Both latches are still open from the first run and are replaced so that the second upload
  // pauses again.
  pullLatch = {};
  previewLatch = {};
  p->upload();
  releaseAll();
  EXPECT_EQ(uploads.size(), 2u);
  EXPECT_EQ(begins, ends);
}

TEST_F(SyncPageTest, ConflictsStartLocalAndUseAllCloudMergesWithCloudChoices) {
  preview = previewOf(true, {kMeta, kLayout});
  auto p = page();
  p->restore();
  releaseAll();
  EXPECT_EQ(p->panelAction(), "restore");
  const QVariantList rows = p->conflicts();
  ASSERT_EQ(rows.size(), 2);
  const AppLocalizations& t = AppLocalizations::of();
  EXPECT_EQ(rows[0].toMap().value("key"), "custom1/landscapeMeta");
  EXPECT_EQ(rows[0].toMap().value("title").toString(), t.navCustom1() + " · " + t.dashboardOrientationLandscape() +
                                                           " · " + t.dashboardConflictTabMeta());
  EXPECT_EQ(rows[0].toMap().value("choice"), "local");
  p->useAllCloud();
  p->mergeIntoLocal();
  ASSERT_EQ(restores.size(), 1u);
  EXPECT_FALSE(restores[0].second);
  // Both conflicts started as local, so seeing remote here shows that useAllCloud() changed them
  // and that mergeIntoLocal() passed the changed choices on.
  EXPECT_EQ(restores[0].first.at("custom1/landscapeMeta"), DashboardConflictChoice::remote);
  EXPECT_EQ(restores[0].first.at("home/portrait"), DashboardConflictChoice::remote);
  EXPECT_EQ(notice->kind, DashboardSyncNoticeKind::restored);
  EXPECT_TRUE(p->panelAction().isEmpty());
  EXPECT_EQ(begins, ends);
}

TEST_F(SyncPageTest, OverwriteIgnoresChoicesAndCancelChangesNothing) {
  preview = previewOf(true, {kLayout});
  auto p = page();
  p->restore();
  releaseAll();
  p->cancelPanel();
  EXPECT_TRUE(p->panelAction().isEmpty());
  EXPECT_TRUE(restores.empty());
  pullLatch = {};
  previewLatch = {};
  p->restore();
  releaseAll();
  // Cancelling throws the fetched preview away, so the second restore pulls again.
  EXPECT_EQ(pulls, 2);
  p->setChoice("home/portrait", "remote");
  p->overwriteLocal();
  ASSERT_EQ(restores.size(), 1u);
  // Although a choice was just made, the flag says the whole workspace is replaced.
  EXPECT_TRUE(restores[0].second);
  EXPECT_EQ(begins, ends);
}

// Runs each failure through a fresh page and expects the same ending: a message, no panel, not
// busy, and balanced operations.
TEST_F(SyncPageTest, FailuresEndAsMessages) {
  struct Case {
    const char* name;
    std::function<void(SyncPageTest&)> arrange;
    std::function<void(DashboardSyncPageViewModel&)> act;
    QString expected;
  };
  const AppLocalizations& t = AppLocalizations::of();
  const std::vector<Case> cases = {
      {"snapshot required",
       [](SyncPageTest& s) {
         // This code is shown as a localized text, while the "revoked" stop in the next case shows
         // its own message unchanged.
         s.pullFailure = std::make_exception_ptr(DashboardSyncStopped("snapshot_required", "cursor too old"));
       },
       [](auto& p) { p.restore(); }, t.cloudSyncSnapshotRequiredMessage()},
      {"other stop",
       [](SyncPageTest& s) { s.pullFailure = std::make_exception_ptr(DashboardSyncStopped("revoked", "Revoked.")); },
       [](auto& p) { p.restore(); }, "Revoked."},
      {"not configured",
       [](SyncPageTest& s) { s.pullFailure = std::make_exception_ptr(DashboardSyncNotConfigured("Sync is off")); },
       [](auto& p) { p.upload(); }, "Bad state: Sync is off"},
      {"no backup to restore", [](SyncPageTest& s) { s.preview = previewOf(false, {}); },
       [](auto& p) { p.restore(); }, t.dashboardNoCloudBackup()},
      {"invalid backup",
       [](SyncPageTest& s) {
         s.preview = previewOf(false, {});
         // Unlike a missing backup, which an upload may simply replace, an invalid one stops the
         // upload.
         s.preview.status = DashboardBackupStatus::invalid;
       },
       [](auto& p) { p.upload(); }, t.dashboardSyncInvalidBackup()},
      {"newer backup",
       [](SyncPageTest& s) {
         s.preview = previewOf(true, {});
         s.preview.newerVersion = true;
       },
       [](auto& p) { p.restore(); }, t.dashboardSyncNewerBackup()},
      {"upload refused",
       [](SyncPageTest& s) {
         s.preview = previewOf(true, {});
         s.failUpload = true;
       },
       [](auto& p) { p.upload(); }, "The cloud backup was created by a newer app version."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so everything an arrange step can change is reset before it
    // runs.
    pullFailure = nullptr;
    failUpload = false;
    preview = previewOf(true, {});
    pullLatch = {};
    previewLatch = {};
    begins = ends = 0;
    c.arrange(*this);
    auto p = page();
    c.act(*p);
    releaseAll();
    EXPECT_EQ(p->message(), c.expected);
    EXPECT_TRUE(p->panelAction().isEmpty());
    EXPECT_FALSE(p->busy());
    // Without this check, a page that never began an operation would pass the comparison below
    // with 0 and 0.
    EXPECT_GE(begins, 1);
    EXPECT_EQ(begins, ends);
  }
}

TEST_F(SyncPageTest, ClosingMidWaitTouchesNothingButEndsTheOperation) {
  preview = previewOf(true, {kLayout});
  auto p = page();
  p->restore();
  EXPECT_EQ(begins, 1);
  // The page is destroyed while its pull is suspended. The resumed work must not touch it, yet
  // still has to end the operation it began.
  p.reset();
  releaseAll();
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(restores.empty());

  // Signed out: the sign-in text, nothing pulled.
  signedIn = false;
  auto q = page();
  q->upload();
  EXPECT_EQ(q->message(), AppLocalizations::of().dashboardSyncSignInRequired());
  // Still 1 from the first part. The latches are open now, so a pull started here would have
  // raised the count.
  EXPECT_EQ(pulls, 1);
}

}  // namespace
}  // namespace cindral::dashboard
