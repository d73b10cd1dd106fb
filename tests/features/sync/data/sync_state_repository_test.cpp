// The sync state row: creation with defaults, writes of exactly the named
// columns, the clock operations, the device id and the first-sync marker.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "core/database/daos/app_kv_dao.h"
#include "core/sync_outbox/sync_state_repository.h"
#include "sync_data_fixture.h"

namespace cindral::sync {
namespace {

using db::DatabaseSession;
using db::UnixTime;
using testing::Recorder;
using testing::SyncDataTest;
using testing::waitTask;

// Each call of repo() builds a new repository, so whatever carries over from one call to the next
// must come from the stored row and not from the object.
class SyncStateRepositoryTest : public SyncDataTest {
 protected:
  SyncStateRepository repo() { return SyncStateRepository(*db, clock()); }
  // Sets the stored clock behind the repository's back. It is a plain UPDATE and changes nothing
  // on an empty table, so callers first make the row with ensure() or setIdentity().
  void setClock(std::int64_t physical, std::int64_t counter) {
    exec("UPDATE sync_state_records SET last_physical = " + std::to_string(physical) +
         ", last_counter = " + std::to_string(counter));
  }
};

TEST_F(SyncStateRepositoryTest, EnsureMakesOneDefaultRowAndThenOnlyReadsIt) {
  // Reading alone reports an empty table as no value; making the row is left to ensure() and the
  // writes.
  EXPECT_EQ(waitTask(repo().get()), std::nullopt);
  const auto row = waitTask(repo().ensure());
  EXPECT_EQ(row.id, 1);
  EXPECT_FALSE(row.enabled);
  EXPECT_EQ(row.cursor, 0);
  EXPECT_EQ(row.lastAckSeq, 0);
  EXPECT_EQ(row.lastPhysical, 0);
  EXPECT_EQ(row.lastCounter, 0);
  EXPECT_EQ(row.consecutiveFailures, 0);
  EXPECT_EQ(row.rootKeyVersion, 1);
  EXPECT_EQ(row.workspaceId, std::nullopt);
  EXPECT_EQ(row.deviceId, std::nullopt);
  EXPECT_EQ(row.lastPushAt, std::nullopt);
  EXPECT_EQ(row.lastPullAt, std::nullopt);
  EXPECT_EQ(row.nextRetryAt, std::nullopt);
  EXPECT_EQ(row.lastError, std::nullopt);
  EXPECT_EQ(row.updatedAt, nowTime());

  clearStatements();
  // With the clock ten seconds on, a second ensure() that rewrote the row would give another
  // updatedAt and fail the comparison.
  advanceSeconds(10);
  EXPECT_EQ(waitTask(repo().ensure()), row);
  EXPECT_EQ(statementsStartingWith("INSERT"), 0);
  EXPECT_EQ(count("sync_state_records"), 1);
}

TEST_F(SyncStateRepositoryTest, EnsureFailsPlainlyWhenTheRowCannotBeMade) {
  // A trigger that throws every new row away: the row can be neither read nor made.
  exec("CREATE TRIGGER drop_state AFTER INSERT ON sync_state_records BEGIN DELETE FROM sync_state_records; END");
  // Caught by hand because the message is checked as well as the type.
  try {
    waitTask(repo().setEnabled(true));
    ADD_FAILURE() << "a write without a row succeeded";
  } catch (const SyncStateError& e) {
    EXPECT_STREQ(e.what(), "同步状态初始化失败");
  }
}

// The steps build on each other: values set early, such as the cursor and the enabled flag, must
// survive later writes that do not name them.
TEST_F(SyncStateRepositoryTest, EachWriteMakesTheRowAndSetsOnlyItsColumns) {
  waitTask(repo().setIdentity("ws_1", "dev_1"));  // on an empty table
  advanceSeconds(5);
  waitTask(repo().setEnabled(true));
  // The acknowledged sequence comes first and the cursor second. The two values differ so that a
  // swap would show.
  waitTask(repo().updateCursor(40, 41));
  auto row = *stateRow();
  EXPECT_EQ(row.workspaceId, "ws_1");
  EXPECT_EQ(row.deviceId, "dev_1");
  EXPECT_TRUE(row.enabled);
  EXPECT_EQ(row.lastAckSeq, 40);
  EXPECT_EQ(row.cursor, 41);
  EXPECT_EQ(row.updatedAt, nowTime());

  waitTask(repo().recordFailure("boom", UnixTime(99), 3));
  row = *stateRow();
  EXPECT_EQ(row.lastError, "boom");
  EXPECT_EQ(row.nextRetryAt, UnixTime(99));
  EXPECT_EQ(row.consecutiveFailures, 3);

  // A message alone clears the retry time and the count.
  waitTask(repo().recordFailure("stopped"));
  row = *stateRow();
  EXPECT_EQ(row.lastError, "stopped");
  EXPECT_EQ(row.nextRetryAt, std::nullopt);
  EXPECT_EQ(row.consecutiveFailures, 0);
  EXPECT_EQ(row.cursor, 41);
  EXPECT_TRUE(row.enabled);

  // Puts a failure back so that there is something for the successful pull to clear.
  waitTask(repo().recordFailure("again", UnixTime(99), 2));
  advanceSeconds(1);
  waitTask(repo().recordPullSuccess(50));
  row = *stateRow();
  EXPECT_EQ(row.cursor, 50);
  EXPECT_EQ(row.lastPullAt, nowTime());
  EXPECT_EQ(row.lastPushAt, std::nullopt);
  EXPECT_EQ(row.consecutiveFailures, 0);
  EXPECT_EQ(row.nextRetryAt, std::nullopt);
  EXPECT_EQ(row.lastError, std::nullopt);
  // A pull moves the cursor to 50 but leaves the acknowledged sequence at 40.
  EXPECT_EQ(row.lastAckSeq, 40);

  // Needed again, as the pull has already cleared the failure and the push must prove that it does
  // so too.
  waitTask(repo().recordFailure("again", UnixTime(99), 2));
  waitTask(repo().recordPushSuccess(50));
  row = *stateRow();
  EXPECT_EQ(row.lastPushAt, nowTime());
  EXPECT_EQ(row.lastError, std::nullopt);
  EXPECT_EQ(row.nextRetryAt, std::nullopt);
  EXPECT_EQ(row.consecutiveFailures, 0);
}

TEST_F(SyncStateRepositoryTest, InstantsAreStoredInWholeSeconds) {
  // The 999 milliseconds are cut off; rounding would give 1709280001.
  setNowMs(1709280000999);
  waitTask(repo().recordPullSuccess(1));
  EXPECT_EQ(stateRow()->lastPullAt, UnixTime(1709280000));
}

TEST_F(SyncStateRepositoryTest, ClearDeletesTheRowAndTheNextUseStartsFresh) {
  waitTask(repo().setIdentity("ws", "dev"));
  waitTask(repo().clear());
  EXPECT_EQ(count("sync_state_records"), 0);
  const auto row = waitTask(repo().ensure());
  EXPECT_EQ(row.workspaceId, std::nullopt);
  EXPECT_EQ(row.lastPhysical, 0);
}

TEST_F(SyncStateRepositoryTest, WatchFollowsTheRowThroughCreationAndDeletion) {
  Recorder<std::optional<db::SyncStateRecord>> rec(repo().watch());
  // Waits for the first value before changing anything, otherwise that value might already show
  // the new row.
  ASSERT_TRUE(rec.waitFor(1));
  EXPECT_EQ(rec.last(), std::nullopt);
  waitTask(repo().setEnabled(true));
  // Waits for a state and not for a number of values, since the row may be seen once before it is
  // enabled.
  ASSERT_TRUE(rec.waitUntil([](const auto& r) { return r && r->enabled; }));
  waitTask(repo().clear());
  ASSERT_TRUE(rec.waitUntil([](const auto& r) { return !r.has_value(); }));
}

TEST_F(SyncStateRepositoryTest, StampsWithinOneMillisecondCountUpAndNeverGoBack) {
  const Hlc a = waitTask(repo().nextHlc("n"));
  const Hlc b = waitTask(repo().nextHlc("n"));
  EXPECT_EQ(a, (Hlc{kStartMs, 0, "n"}));
  EXPECT_EQ(b, (Hlc{kStartMs, 1, "n"}));
  setNowMs(kStartMs - 60'000);  // the wall clock went back a minute
  // The stored time is ahead of the wall clock, so it is kept and only the counter rises, from 1
  // to 2.
  const Hlc c = waitTask(repo().nextHlc("n"));
  EXPECT_EQ(c, (Hlc{kStartMs, 2, "n"}));
  EXPECT_EQ(stateRow()->lastPhysical, kStartMs);
  EXPECT_EQ(stateRow()->lastCounter, 2);
}

TEST_F(SyncStateRepositoryTest, ReserveContinuesTheCounterWithinTheSameMillisecond) {
  waitTask(repo().setIdentity("ws", "dev_a"));
  // The stored time equals the wall clock, so the block goes on after 4 and takes 5, 6 and 7. The
  // last of them is stored.
  setClock(kStartMs, 4);
  const auto stamps = waitTask(repo().reserveLocalHlcs(3));
  EXPECT_EQ(stamps, (std::vector<Hlc>{{kStartMs, 5, "dev_a"}, {kStartMs, 6, "dev_a"}, {kStartMs, 7, "dev_a"}}));
  EXPECT_EQ(stateRow()->lastCounter, 7);
  // The same first stamp as one tick would give.
  setClock(kStartMs, 4);
  EXPECT_EQ(waitTask(repo().nextLocalHlc()), stamps.front());
}

TEST_F(SyncStateRepositoryTest, ReserveAfterTheWallClockMovedOnStartsAtZero) {
  waitTask(repo().setIdentity("ws", "dev_a"));
  // The wall clock is 5 ms ahead of the stored time, so the old counter 9 is dropped and the block
  // starts at 0.
  setClock(kStartMs - 5, 9);
  const auto stamps = waitTask(repo().reserveLocalHlcs(3));
  EXPECT_EQ(stamps, (std::vector<Hlc>{{kStartMs, 0, "dev_a"}, {kStartMs, 1, "dev_a"}, {kStartMs, 2, "dev_a"}}));
  EXPECT_EQ(stateRow()->lastPhysical, kStartMs);
  EXPECT_EQ(stateRow()->lastCounter, 2);
}

TEST_F(SyncStateRepositoryTest, ReservingNoStampsWritesNothingAtAll) {
  clearStatements();
  EXPECT_TRUE(waitTask(repo().reserveLocalHlcs(0)).empty());
  // A negative count is treated like zero. Both calls return before the state row would be made.
  EXPECT_TRUE(waitTask(repo().reserveLocalHlcs(-2)).empty());
  EXPECT_EQ(count("sync_state_records"), 0);
  EXPECT_EQ(statementsStartingWith("INSERT") + statementsStartingWith("UPDATE"), 0);
}

TEST_F(SyncStateRepositoryTest, ObservingARemoteStampAheadTakesItsPhysicalPart) {
  waitTask(repo().ensure());
  setClock(kStartMs - 10, 3);
  // The remote time is ahead of both the stored one and the wall clock, so its counter 4 leads to
  // 5 and the local 3 no longer counts.
  waitTask(repo().observeRemote(Hlc{kStartMs + 500, 4, "dev_remote"}));
  EXPECT_EQ(stateRow()->lastPhysical, kStartMs + 500);
  EXPECT_EQ(stateRow()->lastCounter, 5);
  // The wall clock ahead of both.
  waitTask(repo().observeRemote(Hlc{kStartMs - 1000, 40, "dev_remote"}));
  EXPECT_EQ(stateRow()->lastCounter, 6);
  // Now the wall clock is ahead of the stored and the remote time, so the counter starts again at
  // 0.
  setNowMs(kStartMs + 2000);
  waitTask(repo().observeRemote(Hlc{kStartMs, 40, "dev_remote"}));
  EXPECT_EQ(stateRow()->lastPhysical, kStartMs + 2000);
  EXPECT_EQ(stateRow()->lastCounter, 0);
}

TEST_F(SyncStateRepositoryTest, DeviceIdIsKeptTrimmedOrMadeWhenBlank) {
  waitTask(repo().setIdentity("ws", "  dev_kept "));
  EXPECT_EQ(waitTask(repo().ensureDeviceId()), "dev_kept");
  EXPECT_EQ(stateRow()->deviceId, "  dev_kept ");  // read trimmed, not rewritten

  // An id of spaces only counts as missing, so a new one is made and, unlike the trimming above,
  // stored.
  waitTask(repo().setIdentity("ws", "   "));
  const std::string made = waitTask(repo().ensureDeviceId());
  // The fixed 4 is the version digit of a random UUID, and the group [89ab] holds its variant
  // bits.
  const QRegularExpression uuidV4(
      "^dev_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(uuidV4.match(QString::fromStdString(made)).hasMatch()) << made;
  EXPECT_EQ(stateRow()->deviceId, made);
  EXPECT_EQ(waitTask(repo().ensureDeviceId()), made);

  // A local stamp carries the device id.
  EXPECT_EQ(waitTask(repo().nextLocalHlc()).node, made);
}

TEST_F(SyncStateRepositoryTest, FirstSyncIsMarkedOncePerWorkspace) {
  const QDateTime first = QDateTime::fromMSecsSinceEpoch(kStartMs, Qt::UTC);
  // No row, then no workspace: nothing is stored.
  waitTask(repo().markFirstSync(first));
  waitTask(repo().ensure());
  waitTask(repo().markFirstSync(first));
  EXPECT_EQ(count("app_kv"), 0);
  EXPECT_EQ(waitTask(repo().firstSyncAt()), std::nullopt);

  // The leading space is deliberate: the workspace id goes into the key as it is, unlike the
  // device id, which is read trimmed.
  waitTask(repo().setIdentity(" ws_1", "dev"));
  waitTask(repo().markFirstSync(first));
  // A later mark for the same workspace must not move the first one. The stored text also keeps
  // the milliseconds, which the state row would drop.
  waitTask(repo().markFirstSync(first.addDays(3)));
  EXPECT_EQ(waitTask(db::appKvDao(db).read("sync_first_sync_at. ws_1")), QString("2024-03-01T08:00:00.250Z"));
  const auto read = waitTask(repo().firstSyncAt());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, first);
  // Checked on its own because QDateTime equality compares instants and would accept another time
  // zone.
  EXPECT_EQ(read->timeSpec(), Qt::UTC);

  waitTask(repo().setIdentity("ws_2", "dev"));
  EXPECT_EQ(waitTask(repo().firstSyncAt()), std::nullopt);
  waitTask(repo().markFirstSync(first.addDays(3)));
  // The marker of ws_1 stays stored beside the new one, as each workspace has its own key.
  EXPECT_EQ(count("app_kv"), 2);
  EXPECT_EQ(waitTask(repo().firstSyncAt()), first.addDays(3));

  // A stored text that cannot be read as a time gives no value rather than an error.
  waitTask(db::appKvDao(db).write("sync_first_sync_at.ws_2", "not a time"));
  EXPECT_EQ(waitTask(repo().firstSyncAt()), std::nullopt);
}

}  // namespace
}  // namespace cindral::sync
