// The outbox rows: a new row's defaults, the due query, the status moves and
// their counts and lists.

#include <gtest/gtest.h>

#include <QRegularExpression>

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
  SyncOutboxRepository repo() { return SyncOutboxRepository(*db, clock()); }

  // A pending row created at the clock's current second.
  std::string add(const std::string& entityId = "acc_1") {
    return waitTask(repo().enqueue(SyncEntity::account, entityId, "0000000000001:000000:dev", SyncOperation::upsert,
                                   "{}"));
  }
  void set(const std::string& id, const std::string& assignments) {
    exec("UPDATE sync_outbox_records SET " + assignments + " WHERE id = '" + id + "'");
  }
  SyncOutboxRecord row(const std::string& id) {
    for (auto& r : outboxRows()) {
      if (r.id == id) return r;
    }
    ADD_FAILURE() << "no row " << id;
    return {};
  }
  std::vector<std::string> dueIds() { return db::testing::idsOf(waitTask(repo().due())); }
};

TEST_F(SyncOutboxRepositoryTest, ANewRowIsPendingWithItsDefaults) {
  const std::string id = waitTask(repo().enqueue(SyncEntity::holdingsSnapshot, "hs_1", "0000000000042:000007:n",
                                                 SyncOperation::remove, "{}"));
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
  EXPECT_NE(add(), add());
}

TEST_F(SyncOutboxRepositoryTest, DueTakesPendingRowsWhoseTimeHasComeOldestFirst) {
  const std::string later = add("later");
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
  const auto ids = dueIds();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], older);
  EXPECT_EQ((std::set<std::string>{ids[1], ids[2]}), (std::set<std::string>{later, atNow}));
  // The waiting row becomes due at its second.
  advanceSeconds(1);
  EXPECT_EQ(dueIds().size(), 4u);
}

TEST_F(SyncOutboxRepositoryTest, DueTakesAtMostTwoHundredOfTheOldest) {
  const std::int64_t start = nowMs();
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
  setNowMs(*now);
  const auto due = dueIds();
  ASSERT_EQ(due.size(), 200u);
  EXPECT_EQ(due, std::vector<std::string>(ids.begin(), ids.begin() + 200));
}

TEST_F(SyncOutboxRepositoryTest, MarkingIdsTouchesEachOnceAndNoIdsRunNoStatement) {
  const std::string a = add();
  const std::string b = add();
  clearStatements();
  waitTask(repo().markInflight({}));
  waitTask(repo().markSent({}));
  EXPECT_EQ(statementsStartingWith("UPDATE"), 0);

  waitTask(repo().markInflight({a, b, a}));
  EXPECT_EQ(statementsStartingWith("UPDATE"), 1);
  EXPECT_EQ(row(a).status, "inflight");
  EXPECT_EQ(row(b).status, "inflight");

  set(a, "next_attempt_at = 5, last_error = 'x'");
  waitTask(repo().markSent({a, a}));
  EXPECT_EQ(row(a).status, "sent");
  EXPECT_EQ(row(a).nextAttemptAt, std::nullopt);
  EXPECT_EQ(row(a).lastError, std::nullopt);
  EXPECT_EQ(row(b).status, "inflight");
}

TEST_F(SyncOutboxRepositoryTest, RetryCountsFromTheRowAsThePushReadIt) {
  const std::string id = add();
  set(id, "status = 'inflight', attempts = 2");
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
  waitTask(repo().markDead(id, "payload_too_large"));
  auto r = row(id);
  EXPECT_EQ(r.status, "dead");
  EXPECT_EQ(r.attempts, 8);
  EXPECT_EQ(r.nextAttemptAt, std::nullopt);
  EXPECT_EQ(r.lastError, "payload_too_large");
  EXPECT_TRUE(dueIds().empty());

  set(id, "next_attempt_at = 99999999999");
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
  waitTask(repo().deleteSentBefore(row(edgeSent).createdAt));
  EXPECT_EQ(db::testing::idsOf(outboxRows()), (std::vector<std::string>{oldPending, edgeSent, newSent}));

  waitTask(repo().deleteById(oldPending));
  waitTask(repo().deleteById("absent"));
  EXPECT_EQ(db::testing::idsOf(outboxRows()), (std::vector<std::string>{edgeSent, newSent}));
}

TEST_F(SyncOutboxRepositoryTest, CountsAndStreamsFollowTheStatuses) {
  EXPECT_EQ(waitTask(repo().countByStatus(SyncOutboxStatus::dead)), 0);
  Recorder<std::int64_t> pending(repo().watchCountByStatus());
  Recorder<std::vector<SyncOutboxRecord>> dead(repo().watchByStatus());
  ASSERT_TRUE(pending.waitFor(1));
  ASSERT_TRUE(dead.waitFor(1));
  EXPECT_EQ(pending.last(), 0);
  EXPECT_TRUE(dead.last().empty());

  const std::string young = add();
  advanceSeconds(-5);
  const std::string old = add();
  add();
  ASSERT_TRUE(pending.waitUntil([](std::int64_t n) { return n == 3; }));
  waitTask(repo().markDead(young, "e"));
  waitTask(repo().markDead(old, "e"));
  ASSERT_TRUE(dead.waitUntil([](const auto& rows) { return rows.size() == 2; }));
  EXPECT_EQ(db::testing::idsOf(dead.last()), (std::vector<std::string>{old, young}));
  ASSERT_TRUE(pending.waitUntil([](std::int64_t n) { return n == 1; }));
  EXPECT_EQ(waitTask(repo().countByStatus(SyncOutboxStatus::dead)), 2);
  EXPECT_EQ(waitTask(repo().countByStatus(SyncOutboxStatus::pending)), 1);
  EXPECT_EQ(waitTask(repo().countByStatus(SyncOutboxStatus::inflight)), 0);
}

}  // namespace
}  // namespace cindral::sync
