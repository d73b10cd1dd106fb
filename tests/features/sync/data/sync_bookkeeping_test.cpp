// Applied events, entity versions, tombstones, conflicts, and the clearing
// of all of them.

#include <gtest/gtest.h>

#include <map>

#include "core/database/tables/account_records.h"
#include "core/database/tables/sync_applied_event_records.h"
#include "core/database/tables/sync_conflict_records.h"
#include "core/database/tables/sync_tombstone_records.h"
#include "core/sync_outbox/sync_bookkeeping.h"
#include "core/sync_outbox/sync_outbox_repository.h"
#include "core/sync_outbox/sync_snapshot_repository.h"
#include "core/sync_outbox/sync_state_repository.h"
#include "sync_data_fixture.h"

namespace cindral::sync {
namespace {

using db::DatabaseSession;
using db::UnixTime;
using testing::Recorder;
using testing::SyncDataTest;
using testing::waitTask;

class SyncBookkeepingTest : public SyncDataTest {
 protected:
  // Runs fn inside one transaction. The repositories' writing methods take the session as an
  // argument, so several of them can be called from one fn and commit or roll back together.
  template <class F>
  void write(F fn) {
    run([fn](DatabaseSession& s) { s.transaction([&](DatabaseSession& t) { fn(t); }); });
  }
  std::vector<db::SyncTombstoneRecord> tombstones() {
    return run([](DatabaseSession& s) { return s.select(db::SyncTombstoneRecordsTable()); });
  }
  std::vector<db::SyncConflictRecord> conflicts() {
    // Row order is insertion order, which lets a test address the rows by index.
    return run([](DatabaseSession& s) { return s.select(db::SyncConflictRecordsTable(), "ORDER BY rowid"); });
  }
};

TEST_F(SyncBookkeepingTest, AnAppliedEventIsKnownOnceRecordedAndRecordedOnce) {
  // The clock reads the fixture's time at the moment of each call, so advanceSeconds also reaches
  // a repository that was built before it.
  const SyncAppliedEventRepository applied(*db, clock());
  EXPECT_FALSE(waitTask(applied.contains("ev_1")));
  write([&](DatabaseSession& s) { applied.record(s, "ev_1", std::nullopt); });
  EXPECT_TRUE(waitTask(applied.contains("ev_1")));
  EXPECT_FALSE(waitTask(applied.contains("ev_2")));
  advanceSeconds(3);
  // The second record of ev_1 updates the first: the sequence goes from null to 17 and the applied
  // time moves on by three seconds, while the row count stays at one.
  write([&](DatabaseSession& s) { applied.record(s, "ev_1", 17); });
  const auto rows = run([](DatabaseSession& s) { return s.select(db::SyncAppliedEventRecordsTable()); });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].seq, 17);
  EXPECT_EQ(rows[0].appliedAt, nowTime());
}

TEST_F(SyncBookkeepingTest, SavingAnEntityVersionReplacesTheWholeRow) {
  const SyncEntityMetaRepository meta(*db, clock());
  EXPECT_EQ(waitTask(meta.get(SyncEntity::account, "acc_1")), std::nullopt);
  write([&](DatabaseSession& s) {
    meta.save(s, SyncEntity::account, "acc_1", "ev_remote", "0000000000005:000000:dev_b", SyncOperation::upsert, 12);
  });
  auto row = waitTask(meta.get(SyncEntity::account, "acc_1"));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->entity, "account");
  EXPECT_EQ(row->lastSeq, 12);

  // A local change clears the sequence.
  advanceSeconds(1);
  // The sequence argument is left out here, and the stored 12 must not survive that. A save that
  // wrote just the given columns would leave a local change carrying the sequence of an older
  // remote event.
  write([&](DatabaseSession& s) {
    meta.save(s, SyncEntity::account, "acc_1", "ob_1", "0000000000009:000001:dev_a", SyncOperation::remove);
  });
  row = waitTask(meta.get(SyncEntity::account, "acc_1"));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->lastEventId, "ob_1");
  EXPECT_EQ(row->lastHlc, "0000000000009:000001:dev_a");
  // The stored word for SyncOperation::remove is "delete", not the name of the enumerator.
  EXPECT_EQ(row->lastOp, "delete");
  EXPECT_EQ(row->lastSeq, std::nullopt);
  EXPECT_EQ(row->updatedAt, nowTime());

  // Another pair is another row; the same id of another kind too.
  write([&](DatabaseSession& s) { meta.save(s, SyncEntity::asset, "acc_1", "e", "h", SyncOperation::upsert); });
  // The key is the pair of kind and id, so account acc_1 and asset acc_1 stand side by side.
  EXPECT_EQ(metaRows().size(), 2u);
}

// Many versions at once: a stored pair is updated, new
// pairs are added, a pair twice in the batch keeps the later one.
TEST_F(SyncBookkeepingTest, SavingManyVersionsUpdatesStoredPairsAndAddsTheRest) {
  const SyncEntityMetaRepository meta(*db, clock());
  // The first row in an empty table, so it gets rowid 1. The check further down uses that number
  // to tell an update from a replacement.
  write([&](DatabaseSession& s) {
    meta.save(s, SyncEntity::activity, "a1", "ev_old", "0000000000001:000000:dev", SyncOperation::upsert, 4);
  });
  const auto before = metaRows();
  ASSERT_EQ(before.size(), 1u);
  advanceSeconds(2);
  // savedRow just builds the rows; nothing is written until saveAll. Four entries make three rows:
  // activity a1 is already stored, activity a0 comes twice, and account a1 shares its id with an
  // activity but is a pair of its own.
  const std::vector<db::SyncEntityMetaRecordsCompanion> rows{
      meta.savedRow(SyncEntity::activity, "a0", "ev_0", "h0", SyncOperation::upsert),
      meta.savedRow(SyncEntity::activity, "a1", "ev_1", "h1", SyncOperation::upsert),
      meta.savedRow(SyncEntity::account, "a1", "ev_2", "h2", SyncOperation::upsert),
      meta.savedRow(SyncEntity::activity, "a0", "ev_3", "h3", SyncOperation::remove),
  };
  write([&](DatabaseSession& s) { meta.saveAll(s, rows); });
  const auto after = run([](DatabaseSession& s) {
    std::map<std::pair<std::string, std::string>, std::pair<std::int64_t, db::SyncEntityMetaRecord>> out;
    // The rowid is selected ahead of the table's own columns and shifts them by one place. The
    // plan is therefore made from this result, and value(0) is the rowid.
    s.query("SELECT rowid, * FROM sync_entity_meta_records", {}, [&](const db::SqliteStatement& row) {
      const db::SyncEntityMetaRecordsTable table;
      const db::SyncEntityMetaRecord r = table.map(row, table.plan(row));
      out[{r.entity, r.entityId}] = {std::get<std::int64_t>(row.value(0)), r};
    });
    return out;
  });
  ASSERT_EQ(after.size(), 3u);
  const auto& updated = after.at({"activity", "a1"});
  // Deleting and inserting again would give the row a new rowid: with a0 added before it as 2, it
  // would come back as 3.
  EXPECT_EQ(updated.first, 1);  // updated where it stands
  EXPECT_EQ(updated.second.lastEventId, "ev_1");
  // The earlier save had sequence 4. The batch row has none, so the column is emptied here as in a
  // single save.
  EXPECT_EQ(updated.second.lastSeq, std::nullopt);
  EXPECT_EQ(updated.second.updatedAt, nowTime());
  const auto& twice = after.at({"activity", "a0"});
  // ev_0 came first in the batch and ev_3 last. The order in the batch decides, since both rows
  // were stamped with the same clock time.
  EXPECT_EQ(twice.second.lastEventId, "ev_3");
  EXPECT_EQ(twice.second.lastOp, "delete");
  EXPECT_EQ(after.at({"account", "a1"}).second.lastEventId, "ev_2");
}

TEST_F(SyncBookkeepingTest, ATombstoneIsReplacedByASecondDeleteAndRemovedQuietly) {
  const SyncTombstoneRepository tomb(*db, clock());
  write([&](DatabaseSession& s) { tomb.remove(s, SyncEntity::asset, "absent"); });  // nothing, no error
  write([&](DatabaseSession& s) { tomb.record(s, SyncEntity::asset, "as_1", "h1", 3); });
  advanceSeconds(5);
  // The later delete wins in full: h2 replaces h1, the sequence 3 becomes null, and the time moves
  // on by five seconds. Skipped events, tested below, keep their first time instead.
  write([&](DatabaseSession& s) { tomb.record(s, SyncEntity::asset, "as_1", "h2", std::nullopt); });
  auto rows = tombstones();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].entity, "asset");
  EXPECT_EQ(rows[0].hlc, "h2");
  EXPECT_EQ(rows[0].seq, std::nullopt);
  EXPECT_EQ(rows[0].deletedAt, nowTime());
  write([&](DatabaseSession& s) { tomb.remove(s, SyncEntity::account, "as_1"); });  // another kind: kept
  EXPECT_EQ(tombstones().size(), 1u);
  write([&](DatabaseSession& s) { tomb.remove(s, SyncEntity::asset, "as_1"); });
  EXPECT_TRUE(tombstones().empty());
}

TEST_F(SyncBookkeepingTest, ASkippedEventIsRecordedOnceWithItsFirstTime) {
  const SyncConflictRepository conflictRepo(*db, clock());
  const UnixTime first = nowTime();
  write([&](DatabaseSession& s) {
    conflictRepo.recordSkipped(s, SyncEntity::manualQuote, "q_1", "ev_9", std::string(R"({"id":"q_1"})"));
  });
  advanceSeconds(30);
  // The same event skipped again changes nothing: neither the "{}" payload nor the time thirty
  // seconds later reaches the stored row.
  write([&](DatabaseSession& s) { conflictRepo.recordSkipped(s, SyncEntity::manualQuote, "q_1", "ev_9", "{}"); });
  write([&](DatabaseSession& s) { conflictRepo.recordSkipped(s, SyncEntity::asset, "as_1", "ev_10", std::nullopt); });
  const auto rows = conflicts();
  ASSERT_EQ(rows.size(), 2u);
  // The id is "cf_" followed by the event id, so the same event leads to the same id and a second
  // row for it cannot arise.
  EXPECT_EQ(rows[0].id, "cf_ev_9");
  EXPECT_EQ(rows[0].eventId, "ev_9");
  EXPECT_EQ(rows[0].entity, "manual_quote");
  EXPECT_EQ(rows[0].entityId, "q_1");
  EXPECT_EQ(rows[0].remotePayload, R"({"id":"q_1"})");
  EXPECT_EQ(rows[0].localPayload, std::nullopt);
  EXPECT_EQ(rows[0].resolution, std::nullopt);
  EXPECT_EQ(rows[0].createdAt, first);
  EXPECT_EQ(rows[1].remotePayload, std::nullopt);  // listed, and can only be dismissed
}

TEST_F(SyncBookkeepingTest, TheConflictListShowsTheNewestHundredAndRefillsOnDismiss) {
  const SyncConflictRepository conflictRepo(*db, clock());
  auto now = std::make_shared<std::int64_t>(nowMs());
  // A second repository with a clock of its own, which the loop moves by one second per row. With
  // equal times the newest hundred would not be well defined.
  const SyncConflictRepository stepping(*db, [now] { return *now; });
  run([stepping, now](DatabaseSession& s) {
    s.transaction([&](DatabaseSession& t) {
      for (int i = 0; i < 150; ++i) {
        *now += 1000;
        // The entity id is the same for the whole loop. Conflicts are told apart by event, so this
        // still makes 150 rows.
        stepping.recordSkipped(t, SyncEntity::activity, "a", "ev_" + std::to_string(i), std::nullopt);
      }
    });
  });
  // The stream is opened after the rows are written, so its first list already has the full
  // hundred.
  Recorder<std::vector<db::SyncConflictRecord>> list(conflictRepo.watch());
  ASSERT_TRUE(list.waitFor(1));
  ASSERT_EQ(list.last().size(), 100u);
  EXPECT_EQ(list.last().front().id, "cf_ev_149");
  // Events run from 0 to 149, newest first, so a hundred rows reach from 149 down to 50.
  EXPECT_EQ(list.last().back().id, "cf_ev_50");
  waitTask(conflictRepo.dismiss("cf_ev_120"));
  // Without 120 the list has 99 rows left, and the next older one, 49, moves in at the end. The
  // wait is needed because the stream reports the change in its own time.
  ASSERT_TRUE(list.waitUntil([](const auto& rows) { return rows.back().id == "cf_ev_49"; }));
  EXPECT_EQ(list.last().size(), 100u);
  // Dismissing deletes the row: 150 less one. The hundred is a limit on the list, not on what is
  // stored.
  EXPECT_EQ(count("sync_conflict_records"), 149);
}

TEST_F(SyncBookkeepingTest, SnapshotRecordsAreReplacedByIdAndTheHighestSequenceIsLatest) {
  const SyncSnapshotRepository snapshots(*db, clock());
  EXPECT_EQ(waitTask(snapshots.latest()), std::nullopt);
  waitTask(snapshots.save("snap_a", 700, "sum_a"));
  // Saved later but with the lower sequence, 500 against 700, so snap_a stays the latest. The
  // order of saving does not count.
  waitTask(snapshots.save("snap_b", 500, "sum_b", 1, UnixTime(42)));
  auto latest = waitTask(snapshots.latest());
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->id, "snap_a");
  EXPECT_EQ(latest->keyVersion, 1);
  EXPECT_EQ(latest->r2Key, std::nullopt);
  EXPECT_EQ(latest->downloadedAt, std::nullopt);

  advanceSeconds(100);
  // The same id again, now with sequence 900, which passes 700. The row is replaced, so there are
  // still two, and checksum, key version and both times are the new ones.
  waitTask(snapshots.save("snap_b", 900, "sum_b2", 2, UnixTime(43)));
  EXPECT_EQ(count("sync_snapshot_records"), 2);
  latest = waitTask(snapshots.latest());
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->id, "snap_b");
  EXPECT_EQ(latest->seq, 900);
  EXPECT_EQ(latest->checksum, "sum_b2");
  EXPECT_EQ(latest->keyVersion, 2);
  EXPECT_EQ(latest->downloadedAt, UnixTime(43));
  EXPECT_EQ(latest->createdAt, nowTime());  // renewed
}

TEST_F(SyncBookkeepingTest, ClearingEmptiesTheBookkeepingSoEventsPulledAgainApply) {
  const SyncAppliedEventRepository applied(*db, clock());
  const SyncEntityMetaRepository meta(*db, clock());
  const SyncTombstoneRepository tomb(*db, clock());
  const SyncConflictRepository conflictRepo(*db, clock());
  const SyncOutboxRepository outbox(*db, clock());
  const SyncStateRepository state(*db, clock());
  waitTask(state.setIdentity("ws", "dev"));
  waitTask(outbox.enqueue(SyncEntity::account, "acc_1", "h", SyncOperation::upsert, "{}"));
  // One row for each remaining table to be cleared, so that the zero counts below mean something.
  // The account row is there to show that user data is left alone.
  write([&](DatabaseSession& s) {
    applied.record(s, "ev_1", 1);
    meta.save(s, SyncEntity::account, "acc_1", "ev_1", "h", SyncOperation::upsert, 1);
    tomb.record(s, SyncEntity::asset, "as_1", "h", 2);
    conflictRepo.recordSkipped(s, SyncEntity::account, "acc_2", "ev_3", "{\"name\":\"old account\"}");
    // Built without the fixture's clock, which does no harm here because the test does not look at
    // the snapshot's time.
    SyncSnapshotRepository(*db).save(s, "snap_1", 5, "c");
    s.insert(db::AccountRecordsTable(), db::AccountRecordsCompanion::insert("acc_1", "A", "securities", "USD",
                                                                            UnixTime(1), UnixTime(1)));
  });

  run([](DatabaseSession& s) { clearSyncBookkeeping(s); });

  for (const char* table : {"sync_applied_event_records", "sync_entity_meta_records", "sync_tombstone_records",
                            "sync_conflict_records", "sync_outbox_records", "sync_snapshot_records"}) {
    EXPECT_EQ(count(table), 0) << table;
  }
  // The state row and the data stay: they are someone else's to clear.
  EXPECT_EQ(count("sync_state_records"), 1);
  EXPECT_EQ(count("account_records"), 1);
  // After a reset the device pulls from 0 again, and the old events apply.
  EXPECT_FALSE(waitTask(applied.contains("ev_1")));
}

TEST_F(SyncBookkeepingTest, ClearingInsideAFailingTransactionKeepsEverything) {
  const SyncAppliedEventRepository applied(*db, clock());
  write([&](DatabaseSession& s) { applied.record(s, "ev_1", 1); });
  // The error leaves the transaction after the clearing has run, so the deletes must be rolled
  // back with it. Were clearSyncBookkeeping to commit by itself, ev_1 would be gone although the
  // wipe as a whole failed.
  EXPECT_THROW(run([](DatabaseSession& s) {
                 s.transaction([](DatabaseSession& t) {
                   clearSyncBookkeeping(t);
                   throw std::runtime_error("later step of the wipe failed");
                 });
               }),
               std::runtime_error);
  EXPECT_TRUE(waitTask(applied.contains("ev_1")));
}

}  // namespace
}  // namespace cindral::sync
