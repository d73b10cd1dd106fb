// The outbox rows: a new row's defaults, the due query, the status moves and
// their counts and lists; long payloads stored packed and read back whole.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <map>

#include "core/sync_outbox/outbox_payload_form.h"
#include "core/sync_outbox/sync_outbox_repository.h"
#include "sync_data_fixture.h"

namespace cindral::sync {
namespace {

using db::DatabaseSession;
using db::SyncOutboxRecord;
using db::UnixTime;
using testing::Recorder;
using testing::SyncDataTest;
using testing::waitTask;

class SyncOutboxRepositoryTest : public SyncDataTest {
 protected:
  // A new repository for each call is enough, because the rows live in the database and the time
  // in the fixture.
  SyncOutboxRepository repo() { return SyncOutboxRepository(*db, clock()); }

  // A pending row created at the clock's current second.
  std::string add(const std::string& entityId = "acc_1") {
    return waitTask(repo().enqueue(SyncEntity::account, entityId, "0000000000001:000000:dev", SyncOperation::upsert,
                                   "{}"));
  }
  // Puts a row into a state directly, past the repository's own moves. The text goes into the
  // statement as it is, so callers write string values with their SQL quotes.
  void set(const std::string& id, const std::string& assignments) {
    exec("UPDATE sync_outbox_records SET " + assignments + " WHERE id = '" + id + "'");
  }
  SyncOutboxRecord row(const std::string& id) {
    for (auto& r : outboxRows()) {
      if (r.id == id) return r;
    }
    // ADD_FAILURE marks the test as failed but does not end it, so an empty record is returned and
    // the caller's checks still run.
    ADD_FAILURE() << "no row " << id;
    return {};
  }
  std::vector<std::string> dueIds() { return db::testing::idsOf(waitTask(repo().due())); }
};

TEST_F(SyncOutboxRepositoryTest, ANewRowIsPendingWithItsDefaults) {
  const std::string id = waitTask(repo().enqueue(SyncEntity::holdingsSnapshot, "hs_1", "0000000000042:000007:n",
                                                 SyncOperation::remove, "{}"));
  // The form of a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
  const QRegularExpression uuidV4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(uuidV4.match(QString::fromStdString(id)).hasMatch()) << id;
  const auto r = row(id);
  EXPECT_EQ(r.entity, "holdings_snapshot");
  EXPECT_EQ(r.entityId, "hs_1");
  EXPECT_EQ(r.op, "delete");
  EXPECT_EQ(r.payload, "{}");
  EXPECT_EQ(r.hlc, "0000000000042:000007:n");
  EXPECT_EQ(r.keyVersion, 1);
  EXPECT_EQ(r.status, "pending");
  EXPECT_EQ(r.attempts, 0);
  EXPECT_EQ(r.nextAttemptAt, std::nullopt);
  EXPECT_EQ(r.lastError, std::nullopt);
  EXPECT_EQ(r.createdAt, nowTime());
  // Two changes to the same entity stay two rows with ids of their own; the second does not
  // replace the first.
  EXPECT_NE(add(), add());
}

TEST_F(SyncOutboxRepositoryTest, DueTakesPendingRowsWhoseTimeHasComeOldestFirst) {
  const std::string later = add("later");
  // The clock goes back, so this row is inserted second but has the earlier created time. An order
  // by insertion would put "later" first and fail.
  advanceSeconds(-10);
  const std::string older = add("older");
  advanceSeconds(10);
  const std::string waiting = add("waiting");
  const std::string atNow = add("at_now");
  const std::string inflight = add("inflight");
  const std::string sent = add("sent");
  const std::string dead = add("dead");
  set(waiting, "next_attempt_at = " + std::to_string(nowTime().seconds() + 1));
  set(atNow, "next_attempt_at = " + std::to_string(nowTime().seconds()));
  set(inflight, "status = 'inflight'");
  set(sent, "status = 'sent'");
  set(dead, "status = 'dead'");
  // A next attempt at exactly the current second is due, one second later is not. Rows without a
  // time are due at once, and the three other statuses stay out.
  const auto ids = dueIds();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], older);
  // These two were created in the same second, so their order is left open and they are compared
  // as a set.
  EXPECT_EQ((std::set<std::string>{ids[1], ids[2]}), (std::set<std::string>{later, atNow}));
  // The waiting row becomes due at its second.
  advanceSeconds(1);
  EXPECT_EQ(dueIds().size(), 4u);
}

TEST_F(SyncOutboxRepositoryTest, DueTakesAtMostTwoHundredOfTheOldest) {
  const std::int64_t start = nowMs();
  // A separate time that steps with each row; the fixture's own clock stands still meanwhile.
  auto now = std::make_shared<std::int64_t>(start);
  const SyncOutboxRepository stepping(*db, [now] { return *now; });
  const auto ids = run([stepping, now](DatabaseSession& s) {
    return s.transaction([&](DatabaseSession& t) {
      std::vector<std::string> out;
      for (int i = 0; i < 201; ++i) {
        *now += 1000;  // one second apart, so the order is fixed
        out.push_back(stepping.enqueue(t, SyncEntity::activity, "a" + std::to_string(i), "h", SyncOperation::upsert,
                                       "{}"));
      }
      return out;
    });
  });
  // dueIds asks with the fixture's clock, so that is brought up to the time of the last row first.
  setNowMs(*now);
  const auto due = dueIds();
  ASSERT_EQ(due.size(), 200u);
  // Of 201 rows the newest is left for a later call, so a long queue is worked off from its oldest
  // end.
  EXPECT_EQ(due, std::vector<std::string>(ids.begin(), ids.begin() + 200));
}

TEST_F(SyncOutboxRepositoryTest, MarkingIdsTouchesEachOnceAndNoIdsRunNoStatement) {
  const std::string a = add();
  const std::string b = add();
  // Forgets the two inserts, so the counts below start from zero.
  clearStatements();
  waitTask(repo().markInflight({}));
  waitTask(repo().markSent({}));
  EXPECT_EQ(statementsStartingWith("UPDATE"), 0);

  waitTask(repo().markInflight({a, b, a}));
  // One statement covers the whole list, and the repeated id does no harm.
  EXPECT_EQ(statementsStartingWith("UPDATE"), 1);
  EXPECT_EQ(row(a).status, "inflight");
  EXPECT_EQ(row(b).status, "inflight");

  set(a, "next_attempt_at = 5, last_error = 'x'");
  waitTask(repo().markSent({a, a}));
  // Sending also wipes the retry time and the error set by hand above. Row b was not in the list
  // and keeps its status.
  EXPECT_EQ(row(a).status, "sent");
  EXPECT_EQ(row(a).nextAttemptAt, std::nullopt);
  EXPECT_EQ(row(a).lastError, std::nullopt);
  EXPECT_EQ(row(b).status, "inflight");
}

TEST_F(SyncOutboxRepositoryTest, RetryCountsFromTheRowAsThePushReadIt) {
  const std::string id = add();
  set(id, "status = 'inflight', attempts = 2");
  // The copy holds 2 attempts, and the row is then changed to 6 behind its back. markRetry writes
  // 2 + 1 = 3 from the copy, not 7 from the table.
  const SyncOutboxRecord read = row(id);
  set(id, "attempts = 6");  // what is stored now does not matter
  waitTask(repo().markRetry(read, "timeout", UnixTime(12345)));
  const auto r = row(id);
  EXPECT_EQ(r.status, "pending");
  EXPECT_EQ(r.attempts, 3);
  EXPECT_EQ(r.nextAttemptAt, UnixTime(12345));
  EXPECT_EQ(r.lastError, "timeout");
}

TEST_F(SyncOutboxRepositoryTest, ADeadRowRetriedIsDueAtOnceWithItsCountReset) {
  const std::string id = add();
  set(id, "status = 'inflight', attempts = 8, next_attempt_at = 99999999999");
  // The count of 8 is kept, while the retry time is dropped since a dead row has no next attempt.
  waitTask(repo().markDead(id, "payload_too_large"));
  auto r = row(id);
  EXPECT_EQ(r.status, "dead");
  EXPECT_EQ(r.attempts, 8);
  EXPECT_EQ(r.nextAttemptAt, std::nullopt);
  EXPECT_EQ(r.lastError, "payload_too_large");
  EXPECT_TRUE(dueIds().empty());

  set(id, "next_attempt_at = 99999999999");
  // The time set just above lies far ahead. If retryDead changed the status alone, the row would
  // be pending and still not come up in due().
  waitTask(repo().retryDead(id));
  r = row(id);
  EXPECT_EQ(r.status, "pending");
  EXPECT_EQ(r.attempts, 0);
  EXPECT_EQ(r.nextAttemptAt, std::nullopt);
  EXPECT_EQ(r.lastError, std::nullopt);
  EXPECT_EQ(dueIds(), std::vector<std::string>{id});
}

TEST_F(SyncOutboxRepositoryTest, ResetInflightOnlyMovesInflightRowsBack) {
  const std::string a = add();
  const std::string b = add();
  const std::string c = add();
  set(a, "status = 'inflight', attempts = 3, last_error = 'e'");
  set(b, "status = 'dead'");
  set(c, "status = 'sent'");
  // Just the status goes back to pending. The attempts and the last error stay, so the row's retry
  // history is not lost.
  waitTask(repo().resetInflight());
  EXPECT_EQ(row(a).status, "pending");
  EXPECT_EQ(row(a).attempts, 3);
  EXPECT_EQ(row(a).lastError, "e");
  EXPECT_EQ(row(b).status, "dead");
  EXPECT_EQ(row(c).status, "sent");
}

TEST_F(SyncOutboxRepositoryTest, DeleteSentBeforeTakesOnlySentRowsStrictlyBefore) {
  const std::string oldSent = add();
  const std::string oldPending = add();
  advanceSeconds(86400);
  const std::string edgeSent = add();
  advanceSeconds(1);
  const std::string newSent = add();
  for (const auto& id : {oldSent, edgeSent, newSent}) set(id, "status = 'sent'");
  // The limit is edgeSent's own created time, and a row created exactly then is kept. Only oldSent
  // goes: oldPending is as old but was not sent, and newSent is a second too young.
  waitTask(repo().deleteSentBefore(row(edgeSent).createdAt));
  EXPECT_EQ(db::testing::idsOf(outboxRows()), (std::vector<std::string>{oldPending, edgeSent, newSent}));

  waitTask(repo().deleteById(oldPending));
  // Deleting an id that is not there is no error.
  waitTask(repo().deleteById("absent"));
  EXPECT_EQ(db::testing::idsOf(outboxRows()), (std::vector<std::string>{edgeSent, newSent}));
}

TEST_F(SyncOutboxRepositoryTest, CountsAndStreamsFollowTheStatuses) {
  EXPECT_EQ(waitTask(repo().countByStatus(SyncOutboxStatus::dead)), 0);
  // The calls rely on the default statuses: the count follows pending rows and the list follows
  // dead ones. Both first reports are awaited, so what comes later is a reaction to the changes
  // below.
  Recorder<std::int64_t> pending(repo().watchCountByStatus());
  Recorder<std::vector<SyncOutboxRecord>> dead(repo().watchByStatus());
  ASSERT_TRUE(pending.waitFor(1));
  ASSERT_TRUE(dead.waitFor(1));
  EXPECT_EQ(pending.last(), 0);
  EXPECT_TRUE(dead.last().empty());

  const std::string young = add();
  // Added second but created five seconds earlier. The dead list must put it first although it is
  // both inserted and marked after "young".
  advanceSeconds(-5);
  const std::string old = add();
  add();
  ASSERT_TRUE(pending.waitUntil([](std::int64_t n) { return n == 3; }));
  waitTask(repo().markDead(young, "e"));
  waitTask(repo().markDead(old, "e"));
  ASSERT_TRUE(dead.waitUntil([](const auto& rows) { return rows.size() == 2; }));
  EXPECT_EQ(db::testing::idsOf(dead.last()), (std::vector<std::string>{old, young}));
  // Three pending rows less the two now dead.
  ASSERT_TRUE(pending.waitUntil([](std::int64_t n) { return n == 1; }));
  EXPECT_EQ(waitTask(repo().countByStatus(SyncOutboxStatus::dead)), 2);
  EXPECT_EQ(waitTask(repo().countByStatus(SyncOutboxStatus::pending)), 1);
  EXPECT_EQ(waitTask(repo().countByStatus(SyncOutboxStatus::inflight)), 0);
}

// An activity-like payload of `notes` characters of notes.
std::string payloadWithNotes(std::size_t notes, char fill = 'n') {
  // One repeated character makes the notes very easy to compress. The metadata is JSON inside a
  // JSON string, so escaped quotes and backslashes have to survive the round trip too.
  return R"({"id":"csv-acc-1","notes":")" + std::string(notes, fill) + R"(","metadataJson":"{\"row\":2}"})";
}

TEST(OutboxPayloadForm, LongPayloadsArePackedAndComeBackByteForByte) {
  std::string noise;
  // A fixed generator, so the noise is the same on each run. The unsigned product wraps around by
  // definition, and the top byte is taken because the low bits of such a generator repeat quickly.
  // The first value, 1, gives a zero byte, so the text is not limited to printable characters.
  for (std::uint32_t x = 1; noise.size() < 4000; x = x * 1103515245u + 12345u) noise += static_cast<char>(x >> 24);
  const struct {
    const char* what;
    std::string payload;
    bool packed;
  } cases[] = {
      {"empty object", "{}", false},
      {"just short of the threshold", std::string(kPackedPayloadFrom - 1, 'x'), false},
      {"at the threshold", std::string(kPackedPayloadFrom, 'x'), true},
      {"an imported row with long notes", payloadWithNotes(1800), true},
      {"non-ASCII text", payloadWithNotes(200) + std::string(600, ' ') + "中文备注 “quoted” 🙂" + std::string(900, 'y'), true},
      {"text deflate cannot shorten", noise, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stored = storedOutboxPayload(c.payload);
    EXPECT_EQ(isPackedOutboxPayload(stored), c.packed);
    // The packed form is used where it is shorter. The noise is longer than the packed cases
    // before it and still stays plain, since packing would gain nothing.
    if (c.packed) EXPECT_LT(stored.size(), c.payload.size());
    else EXPECT_EQ(stored, c.payload);
    // Readers call this on both forms without asking which one they have; a plain payload comes
    // back unchanged.
    EXPECT_EQ(outboxPayloadText(stored), c.payload);
    // Packing a stored form again changes nothing a reader sees.
    EXPECT_EQ(outboxPayloadText(storedOutboxPayload(stored)), c.payload);
  }
}

TEST(OutboxPayloadForm, ADamagedPackedPayloadIsRefusedNotPassedOn) {
  std::string stored = storedOutboxPayload(payloadWithNotes(3000));
  ASSERT_TRUE(isPackedOutboxPayload(stored));
  // Half of the bytes, with the start intact, so it still looks packed. It has to throw, not
  // return the part that could be unpacked.
  std::string cut = stored.substr(0, stored.size() / 2);
  EXPECT_THROW(outboxPayloadText(cut), std::runtime_error);
  std::string wrongLength = stored;
  // The size stays the same and one byte near the front is off by one, so a check for missing
  // bytes alone would not catch this.
  wrongLength[2] = static_cast<char>(wrongLength[2] + 1);
  EXPECT_THROW(outboxPayloadText(wrongLength), std::runtime_error);
}

// Rows written together, packed and plain: packed ones are BLOBs in the
// file, and every reader of the outbox gets the payloads as they were made.
TEST_F(SyncOutboxRepositoryTest, PackedPayloadsAreStoredAsBlobsAndReadBackAsMade) {
  const std::vector<std::string> payloads{payloadWithNotes(2000), "{}", payloadWithNotes(5000, 'z')};
  std::vector<db::SyncOutboxRecordsCompanion> rows;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    // The payload is packed by the caller before it goes into the row. pendingRow builds the row
    // without writing it; enqueueAll then stores the three together.
    rows.push_back(repo().pendingRow(SyncEntity::activity, "act_" + std::to_string(i), "000000000000" + std::to_string(i) + ":000000:dev",
                                     SyncOperation::upsert, storedOutboxPayload(payloads[i])));
  }
  run([&](DatabaseSession& s) { s.transaction([&](DatabaseSession& t) { repo().enqueueAll(t, rows); }); });
  const auto types = run([](DatabaseSession& s) {
    std::vector<std::string> out;
    s.query("SELECT typeof(payload) FROM sync_outbox_records ORDER BY rowid", {},
            [&](const db::SqliteStatement& row) { out.push_back(std::get<std::string>(row.value(0))); });
    return out;
  });
  // SQLite reports how each value is really stored. The short "{}" is below the packing threshold
  // and stays text.
  EXPECT_EQ(types, (std::vector<std::string>{"blob", "text", "blob"}));

  // Keyed by entity id, because the three rows share a created time and their order in the result
  // is not what is tested.
  auto payloadsOf = [](const std::vector<SyncOutboxRecord>& read) {
    std::map<std::string, std::string> out;
    for (const auto& r : read) out[r.entityId] = r.payload;
    return out;
  };
  const std::map<std::string, std::string> made{{"act_0", payloads[0]}, {"act_1", payloads[1]}, {"act_2", payloads[2]}};
  const auto due = waitTask(repo().due());
  ASSERT_EQ(due.size(), 3u);
  EXPECT_EQ(payloadsOf(due), made);
  // The rows have these values in common, so it does not matter which of them comes first.
  EXPECT_EQ(due[0].keyVersion, 1);
  EXPECT_EQ(due[0].status, "pending");
  EXPECT_EQ(due[0].createdAt, nowTime());

  Recorder<std::vector<SyncOutboxRecord>> dead(repo().watchByStatus());
  // Moves the rows to the dead list, so that the stream, a second way to read the outbox, has to
  // unpack the same payloads.
  for (const auto& r : due) waitTask(repo().markDead(r.id, "e"));
  ASSERT_TRUE(dead.waitUntil([](const auto& read) { return read.size() == 3; }));
  EXPECT_EQ(payloadsOf(dead.last()), made);
}

}  // namespace
}  // namespace cindral::sync
