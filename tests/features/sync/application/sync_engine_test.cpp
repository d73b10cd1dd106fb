// The sync run against the fake server: batches, acknowledgements, the
// permanent, transient and dead rules, the pull pages and the single flight.

#include <gtest/gtest.h>

#include "core/database/tables/sync_outbox_records.h"
#include "features/sync/application/sync_engine_support.h"
#include "core/sync_outbox/sync_outbox_repository.h"
#include "features/sync/domain/crypto/sync_crypto_exception.h"
#include "core/sync_domain/hlc.h"
#include "core/sync_domain/sync_stuck_event.h"

namespace cindral::sync::testing {
namespace {

using Json = nlohmann::ordered_json;

// Adds helpers that fill a device's outbox and read it in insertion order, which lets tests
// address rows by index.
class SyncEngineTest : public SyncDevicesTest {
 protected:
  std::vector<db::SyncOutboxRecord> outboxRows(Device& d) {
    return d.run([](DatabaseSession& s) { return s.select(db::SyncOutboxRecordsTable(), "ORDER BY rowid"); });
  }
  // n pending outbox rows of accounts (created a second apart, oldest first).
  void addAccounts(Device& d, int n) {
    auto outbox = d.outbox;
    const std::string prefix = d.deviceId + "_acc_";
    d.write([outbox, n, prefix](DatabaseSession& s) {
      for (int i = 0; i < n; ++i) {
        // Starting at 1000 keeps the ids equally long, and the device prefix keeps two devices'
        // accounts apart.
        const std::string id = prefix + std::to_string(1000 + i);
        s.insert(db::AccountRecordsTable(), account(id));
        const std::vector<db::SqlValue> args{id};
        outbox->recordAccount(s, s.select(db::AccountRecordsTable(), "WHERE id = ?", args).front());
      }
    });
  }
};

TEST_F(SyncEngineTest, RetryDelaysDoubleFromFiveSecondsToTheHourCap) {
  // From attempt 1 the delay is 5 × 2^(attempt − 1) seconds: attempt 10 gives 5 × 512 = 2560, and
  // attempt 11 would give 5120 but is held at 3600. Attempt 0 counts as 1, and attempt 60 checks
  // that a large exponent does not overflow past the cap.
  const std::vector<std::pair<int, int>> table{{0, 5},   {1, 5},   {2, 10},  {3, 20},   {4, 40},   {5, 80},
                                               {6, 160}, {7, 320}, {8, 640}, {10, 2560}, {11, 3600}, {60, 3600}};
  for (auto [attempt, seconds] : table) EXPECT_EQ(SyncEngine::retryDelaySeconds(attempt), seconds) << attempt;
  // A conflict is permanent by its code, without any status. For http_error the status decides:
  // 404 will not get better by itself, while 408, 429 and 503 may. A network error has no status
  // and is retried.
  const std::vector<std::tuple<std::string, std::optional<int>, bool>> permanence{
      {"conflict", std::nullopt, true}, {"snapshot_required", 409, true}, {"http_error", 404, true},
      {"http_error", 408, false},       {"http_error", 429, false},       {"http_error", 503, false},
      {"network_error", std::nullopt, false}};
  for (const auto& [code, status, permanent] : permanence) {
    EXPECT_EQ(SyncEngine::isPermanent(SyncGatewayException(code, "m", status)), permanent) << code;
  }
}

TEST_F(SyncEngineTest, NotConfiguredRunsSendNothing) {
  Device& a = device("dev_a");
  waitTask(a.state->setEnabled(false));
  EXPECT_THROW(waitTask(a.engine->run()), SyncNotConfiguredException);
  waitTask(a.state->setEnabled(true));
  // Sync is on again, so only the identity is at fault; a workspace made of spaces counts as
  // missing.
  waitTask(a.state->setIdentity("  ", "dev_a"));
  try {
    waitTask(a.engine->run());
    FAIL();
  } catch (const SyncNotConfiguredException& e) {
    EXPECT_EQ(e.message(), "Sync requires a workspace and device identity.");
  }
  // Both refusals come before any traffic, pull included.
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SyncEngineTest, AnEmptyOutboxSendsNoPushButStillPullsAndSkipsItsOwnEvents) {
  Device& a = device("dev_a");
  Device& b = device("dev_b");
  addPlatform(a, "pl_1", "Broker");
  const SyncRunSummary first = waitTask(a.engine->run());
  EXPECT_EQ(first.pushed, 1);
  EXPECT_EQ(first.pulled, 1);  // its own event, skipped but counted
  EXPECT_EQ(first.applied, 0);
  EXPECT_EQ(first.cursor, 1);
  EXPECT_EQ(first.stopReason, SyncStopReason::completed);
  EXPECT_EQ(toString(first.stopReason), "SyncStopReason.completed");
  EXPECT_EQ(outboxRows(a).front().status, "sent");

  // Drops the first device's push from the log, so the check below sees only what dev_b sent.
  server.clearRequests();
  const SyncRunSummary second = waitTask(b.engine->run());
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/v1/sync/push")).isEmpty());
  EXPECT_EQ(second.pulled, 1);
  EXPECT_EQ(second.applied, 1);
  EXPECT_EQ(b.count("platform_records", "name = 'Broker'"), 1);
  EXPECT_EQ(b.stateRow().cursor, 1);
  // The acknowledged position is kept locally and on the server, and both have to match the
  // cursor.
  EXPECT_EQ(b.stateRow().lastAckSeq, 1);
  EXPECT_EQ(server.lastAck("dev_b"), 1);
  // The server stores only ciphertext.
  for (const auto& e : server.events(kWorkspace)) {
    // The whole stored event is searched as text, so the name may not leak through any field,
    // encrypted or not.
    EXPECT_EQ(e.event.dump().find("Broker"), std::string::npos);
  }
}

TEST_F(SyncEngineTest, ExactlyTwoHundredDueRowsAskForAnotherBatch) {
  Device& a = device("dev_a");
  // 200 is the batch limit, so a full batch cannot tell whether more rows wait and the engine has
  // to query again.
  addAccounts(a, 200);
  waitTask(a.engine->run());
  EXPECT_EQ(server.requestsTo(QStringLiteral("/v1/sync/push")).size(), 1);
  // The second query found nothing: no second push.
  EXPECT_EQ(a.count("sync_outbox_records", "status = 'sent'"), 200);

  Device& b = device("dev_b");
  // One row over the limit splits into batches of 200 and 1.
  addAccounts(b, 201);
  server.clearRequests();
  const SyncRunSummary s = waitTask(b.engine->run());
  const auto pushes = server.requestsTo(QStringLiteral("/v1/sync/push"));
  ASSERT_EQ(pushes.size(), 2);
  EXPECT_EQ(pushes[0].json()["events"].size(), 200u);
  EXPECT_EQ(pushes[1].json()["events"].size(), 1u);
  EXPECT_EQ(s.pushed, 201);
  // 401 own events skipped, 200 of the other device applied over two pages.
  EXPECT_EQ(s.pulled, 401);
  // The 401 pulled events are 200 from dev_a and 201 from this device, and only the other device's
  // are applied.
  EXPECT_EQ(s.applied, 200);
  EXPECT_EQ(s.cursor, 401);
}

TEST_F(SyncEngineTest, KeyVersionMismatchesAreDeadAndAnEmptyPushIsStillSent) {
  Device& a = device("dev_a");
  addAccounts(a, 2);
  // Changed behind the outbox's back, so both queued rows carry a version the engine does not use.
  a.run([](DatabaseSession& s) { s.connection().exec("UPDATE sync_outbox_records SET key_version = 2"); });
  const SyncRunSummary s = waitTask(a.engine->run());
  const auto pushes = server.requestsTo(QStringLiteral("/v1/sync/push"));
  ASSERT_EQ(pushes.size(), 1);
  // No row could be sealed, yet the request still goes out with an empty list.
  EXPECT_TRUE(pushes[0].json()["events"].empty());
  EXPECT_EQ(s.pushed, 0);
  for (const auto& r : outboxRows(a)) {
    // Dead rows are not retried, and the reason is stored on each one.
    EXPECT_EQ(r.status, "dead");
    EXPECT_EQ(r.lastError, "key_version_mismatch");
  }
}

TEST_F(SyncEngineTest, UnknownEntitiesStopTheRunAndLeaveTheBatchInflightUntilTheNextFullRun) {
  Device& a = device("dev_a");
  addAccounts(a, 1);
  // An entity the engine does not know, which it finds only after the batch has been marked
  // inflight.
  a.run([](DatabaseSession& s) { s.connection().exec("UPDATE sync_outbox_records SET entity = 'nope'"); });
  EXPECT_EQ(stopOf(a.engine->run()).code(), "invalid_outbox");
  EXPECT_EQ(outboxRows(a).front().status, "inflight");
  // A pull-only run leaves inflight rows alone.
  waitTask(a.engine->pullOnly());
  EXPECT_EQ(outboxRows(a).front().status, "inflight");
  // With the name put right, the next full run takes the inflight row up again and sends it.
  a.run([](DatabaseSession& s) { s.connection().exec("UPDATE sync_outbox_records SET entity = 'account'"); });
  waitTask(a.engine->run());
  EXPECT_EQ(outboxRows(a).front().status, "sent");
}

TEST_F(SyncEngineTest, DuplicatesAreSentButNotCountedAndUnacknowledgedRowsReturnToPending) {
  Device& a = device("dev_a");
  addAccounts(a, 3);
  const auto rows = outboxRows(a);
  // The server already has the first event; the reply forgets the third.
  Json first = Json::object();
  first["id"] = rows[0].id;
  server.appendEvent(kWorkspace, "dev_a", first);
  // A handwritten reply: the second row is accepted, the first is a duplicate, and the third is
  // not mentioned.
  const std::string body = Json{{"accepted", Json::array({Json{{"id", rows[1].id}, {"seq", 2}}})},
                                {"duplicate", Json::array({Json{{"id", rows[0].id}, {"seq", 1}}})}}
                               .dump();
  server.injectFault(QStringLiteral("/v1/sync/push"), FakeFault::reply(200, QByteArray::fromStdString(body)));
  const SyncRunSummary s = waitTask(a.engine->run());
  // Only accepted events count as pushed. The duplicate is marked sent too, since the server
  // already holds it.
  EXPECT_EQ(s.pushed, 1);
  auto after = outboxRows(a);
  EXPECT_EQ(after[0].status, "sent");
  EXPECT_EQ(after[1].status, "sent");
  // Without an answer the row cannot be called sent. It stays inflight after this run, and the
  // next full run sends it.
  EXPECT_EQ(after[2].status, "inflight");
  server.clearRequests();
  waitTask(a.engine->run());
  EXPECT_EQ(outboxRows(a)[2].status, "sent");
}

TEST_F(SyncEngineTest, TransientPushFailuresScheduleRetriesAndTheEighthFailureIsDead) {
  Device& a = device("dev_a");
  addAccounts(a, 2);
  a.run([](DatabaseSession& s) {
    // The newest row already has seven failures, so the one below is its eighth; the other row has
    // its first.
    s.connection().exec("UPDATE sync_outbox_records SET attempts = 7 WHERE rowid = (SELECT MAX(rowid) FROM sync_outbox_records)");
  });
  server.injectFault(QStringLiteral("/v1/sync/push"), FakeFault::error(503, "unavailable", "down"));
  const SyncRunSummary s = waitTask(a.engine->run());
  EXPECT_EQ(s.stopReason, SyncStopReason::retryScheduled);
  // A push that has to be retried ends the run before the pull.
  EXPECT_EQ(s.pulled, 0);
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/v1/sync/pull")).isEmpty());
  const auto rows = outboxRows(a);
  EXPECT_EQ(rows[0].status, "pending");
  EXPECT_EQ(rows[0].attempts, 1);
  // First failure: attempts goes from 0 to 1, which means a delay of 5 seconds, or 5000 ms on the
  // fixed clock.
  EXPECT_EQ(rows[0].nextAttemptAt, UnixTime::fromMilliseconds(nowMs() + 5000));
  EXPECT_EQ(rows[1].status, "dead");
  const auto state = a.stateRow();
  EXPECT_EQ(state.consecutiveFailures, 1);
  // The device's own retry time matches that of the row still waiting.
  EXPECT_EQ(state.nextRetryAt, UnixTime::fromMilliseconds(nowMs() + 5000));
  EXPECT_TRUE(state.lastError.has_value());
}

TEST_F(SyncEngineTest, RetryAfterIsHonouredAndClampedToOneHour) {
  Device& a = device("dev_a");
  addAccounts(a, 1);
  server.injectFault(QStringLiteral("/v1/sync/push"),
                     FakeFault::error(429, "rate_limited", "slow down").withHeader("retry-after", "120"));
  EXPECT_EQ(waitTask(a.engine->run()).stopReason, SyncStopReason::retryScheduled);
  // The server's 120 seconds replace the 5 that a first failure would give.
  EXPECT_EQ(outboxRows(a)[0].nextAttemptAt, UnixTime::fromMilliseconds(nowMs() + 120'000));
  EXPECT_EQ(a.stateRow().nextRetryAt, UnixTime::fromMilliseconds(nowMs() + 120'000));

  // 200 seconds is past the 120 second wait, so the row is due again; without this the second push
  // would not happen.
  advanceSeconds(200);
  server.injectFault(QStringLiteral("/v1/sync/push"),
                     FakeFault::error(503, "unavailable", "later").withHeader("retry-after", "999999"));
  waitTask(a.engine->run());
  // 999999 seconds is cut to 3600, so a server cannot put a device off for longer than an hour.
  EXPECT_EQ(a.stateRow().nextRetryAt, UnixTime::fromMilliseconds(nowMs() + 3'600'000));
  // The failure count carries over from run to run.
  EXPECT_EQ(a.stateRow().consecutiveFailures, 2);
}

TEST_F(SyncEngineTest, PermanentPushFailuresStopTheRun) {
  Device& a = device("dev_a");
  addAccounts(a, 2);
  // A batch the server calls too large would fail the same way again, so its rows go dead and no
  // backoff is counted.
  server.injectFault(QStringLiteral("/v1/sync/push"), FakeFault::error(413, "payload_too_large", "too big"));
  SyncStoppedException e = stopOf(a.engine->run());
  EXPECT_EQ(e.code(), "payload_too_large");
  EXPECT_STREQ(e.what(), "SyncStoppedException(payload_too_large): too big");
  ASSERT_TRUE(e.cause());
  for (const auto& r : outboxRows(a)) EXPECT_EQ(r.status, "dead");
  EXPECT_EQ(a.stateRow().lastError, "too big");
  EXPECT_EQ(a.stateRow().consecutiveFailures, 0);

  Device& b = device("dev_b");
  addAccounts(b, 1);
  server.injectFault(QStringLiteral("/v1/sync/push"), FakeFault::error(401, "unauthorized", "who"));
  EXPECT_EQ(stopOf(b.engine->run()).code(), "unauthorized");
  // A refused sign-in also stops the run, but it says nothing against the rows. They stay
  // inflight, where a later full run can pick them up.
  EXPECT_EQ(outboxRows(b)[0].status, "inflight");
}

TEST_F(SyncEngineTest, PullPagesCarryTheMailboxOnlyFirstAndAcknowledgeEveryPage) {
  Device& a = device("dev_a");
  // 250 events make two pull pages, 200 and 50, so the second request starts at cursor 200.
  addAccounts(a, 250);
  waitTask(a.engine->run());
  Device& b = device("dev_b");
  server.setMail(kWorkspace, Json{{"address", "me@example.test"}, {"unreadCount", 3}});
  server.clearRequests();
  const SyncRunSummary s = waitTask(b.engine->run());
  const auto pulls = server.requestsTo(QStringLiteral("/v1/sync/pull"));
  ASSERT_EQ(pulls.size(), 2);
  EXPECT_EQ(pulls[0].queryValue(QStringLiteral("includeMail")), QStringLiteral("true"));
  EXPECT_NE(pulls[1].queryValue(QStringLiteral("includeMail")), QStringLiteral("true"));
  EXPECT_EQ(pulls[1].queryValue(QStringLiteral("cursor")), QStringLiteral("200"));
  // One acknowledgement per page, not one at the end, so an interrupted pull keeps the pages
  // already taken.
  EXPECT_EQ(server.requestsTo(QStringLiteral("/v1/sync/ack")).size(), 2);
  // The mailbox came with the first page only and still has to be in the final summary.
  ASSERT_TRUE(s.mail.has_value());
  EXPECT_EQ(s.applied, 250);
  EXPECT_EQ(s.cursor, 250);
}

TEST_F(SyncEngineTest, EmptyPagesAreAcknowledgedOnlyWhenTheyMoveTheCursor) {
  Device& a = device("dev_a");
  // An empty page that claims there is more and leaves the cursor at 0. The run has to end here,
  // or it would ask for the same page forever.
  server.injectFault(QStringLiteral("/v1/sync/pull"),
                     FakeFault::reply(200, R"({"events":[],"cursor":0,"hasMore":true})"));
  waitTask(a.engine->run());
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/v1/sync/ack")).isEmpty());
  server.injectFault(QStringLiteral("/v1/sync/pull"),
                     FakeFault::reply(200, R"({"events":[],"cursor":7,"hasMore":true})"));
  const SyncRunSummary s = waitTask(a.engine->run());
  // The log was not cleared, so this is one pull from each of the two runs.
  EXPECT_EQ(server.requestsTo(QStringLiteral("/v1/sync/pull")).size(), 2);  // ended despite hasMore
  EXPECT_EQ(server.requestsTo(QStringLiteral("/v1/sync/ack")).size(), 1);
  // An empty page may still move the cursor, and the new position is stored and acknowledged.
  EXPECT_EQ(s.cursor, 7);
  EXPECT_EQ(a.stateRow().cursor, 7);
}

TEST_F(SyncEngineTest, PullStopsAndTransientPullFailures) {
  Device& a = device("dev_a");
  server.injectFault(QStringLiteral("/v1/sync/pull"), FakeFault::error(409, "snapshot_required", "need snapshot"));
  EXPECT_EQ(stopOf(a.engine->run()).code(), "snapshot_required");
  // The message is kept as the last error here, whereas the revoked device below stops without
  // recording one.
  EXPECT_EQ(a.stateRow().lastError, "need snapshot");

  Device& b = device("dev_b");
  server.injectFault(QStringLiteral("/v1/sync/pull"), FakeFault::error(403, "device_revoked", "revoked"));
  EXPECT_EQ(stopOf(b.engine->run()).code(), "device_revoked");
  EXPECT_FALSE(b.stateRow().lastError.has_value());

  server.injectFault(QStringLiteral("/v1/sync/pull"), FakeFault::error(502, "bad_gateway", "later"));
  // A failed pull schedules its retry in a pull-only run as well, with the same first delay of 5
  // seconds.
  const SyncRunSummary s = waitTask(b.engine->pullOnly());
  EXPECT_EQ(s.stopReason, SyncStopReason::retryScheduled);
  EXPECT_EQ(b.stateRow().nextRetryAt, UnixTime::fromMilliseconds(nowMs() + 5000));
  EXPECT_EQ(b.stateRow().consecutiveFailures, 1);
}

TEST_F(SyncEngineTest, TamperedOrForeignEventsStopWithoutApplyingTheirPage) {
  Device& a = device("dev_a");
  addPlatform(a, "pl_1", "One");
  waitTask(a.engine->run());
  Device& b = device("dev_b");
  // The first event is altered on the server, in the place of seq 1, before dev_b has read it.
  server.editEvent(kWorkspace, 1, [](Json& e) { e["keyVersion"] = 2; });
  EXPECT_EQ(stopOf(b.engine->run()).code(), "key_version_mismatch");
  server.editEvent(kWorkspace, 1, [](Json& e) {
    // The key version is put back first, so the run gets as far as the entity check.
    e["keyVersion"] = 1;
    e["entity"] = "nope";
  });
  EXPECT_EQ(stopOf(b.engine->run()).code(), "invalid_remote_event");
  EXPECT_EQ(b.count("platform_records"), 0);
  // The cursor has not moved, so the same event comes again on the next run instead of being
  // passed over.
  EXPECT_EQ(b.stateRow().cursor, 0);
  // A device with another key cannot open the event.
  server.editEvent(kWorkspace, 1, [](Json& e) { e["entity"] = "platform"; });
  Device& c = device("dev_c", false);
  // The device is created without the workspace key and given a different one, so the event
  // arrives intact but does not open.
  c.keys->key = crypto::randomBytes(32);
  EXPECT_EQ(stopOf(c.engine->run()).code(), "event_unreadable");
  EXPECT_EQ(c.stateRow().cursor, 0);
}

// A stuck event names itself, the check it failed, and stays the reason on
// every later run until something changes.
TEST_F(SyncEngineTest, AnEventThatCannotBeOpenedIsNamedInTheLastError) {
  Device& a = device("dev_a");
  addPlatform(a, "pl_1", "One");
  waitTask(a.engine->run());
  // Kept so the edits made below can be undone before the last part of the test.
  const Json original = server.events(kWorkspace).front().event;
  const std::string eventId = original["id"].get<std::string>();
  struct Case {
    const char* what;
    std::function<void(Json&)> edit;
    SyncEventCheck check;
  };
  // The first case changes nothing, as the device's different key is enough to fail
  // authentication. In the second, the text is not base64, so the failure comes before any key is
  // used.
  const std::vector<Case> cases{
      {"another key", [](Json&) {}, SyncEventCheck::authentication},
      {"not base64", [](Json& e) { e["ciphertext"] = "***"; }, SyncEventCheck::ciphertext},
  };
  Device& c = device("dev_c", false);
  c.keys->key = crypto::randomBytes(32);
  for (const Case& k : cases) {
    server.editEvent(kWorkspace, 1, k.edit);
    // The second run has to give the same reason, since the event is still in the way and the
    // cursor has not moved.
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(stopOf(c.engine->run()).code(), "event_unreadable") << k.what;
      const std::optional<std::string> lastError = c.stateRow().lastError;
      ASSERT_TRUE(lastError.has_value()) << k.what;
      // The last error is written in a form that can be parsed back into the event id, its
      // sequence number and the failed check.
      const std::optional<SyncStuckEvent> stuck = SyncStuckEvent::parse(*lastError);
      ASSERT_TRUE(stuck.has_value()) << *lastError;
      EXPECT_EQ(stuck->eventId, eventId);
      EXPECT_EQ(stuck->seq, 1);
      EXPECT_EQ(stuck->check, k.check) << k.what;
    }
  }
  // A compressed payload that is damaged under a valid tag.
  const std::string hlc = Hlc{nowMs(), 0, "dev_a"}.encode();
  const QByteArray eventKey = crypto::hkdfSha256(rootKey, QByteArray(kWorkspace), "cindral-event-v1", 32);
  // The sealed data is bound to the workspace, entity, entity id, event id and clock text. Each
  // has to match the event appended below, or the failure would be one of authentication and never
  // reach decompression.
  const QByteArray aad = QByteArray(kWorkspace) + "|platform|pl_2|ev_gz|" + QByteArray::fromStdString(hlc);
  const QByteArray nonce = crypto::randomBytes(24);
  // The nonce goes in front of the sealed bytes. The 64 x characters are sealed correctly but are
  // not valid compressed data, so only the unpacking fails.
  const QByteArray sealed = nonce + crypto::xchachaSeal(eventKey, nonce, aad, QByteArray(64, 'x'));
  server.appendEvent(kWorkspace, "dev_a",
                     Json{{"id", "ev_gz"}, {"entity", "platform"}, {"entityId", "pl_2"}, {"op", "upsert"},
                          {"hlc", hlc}, {"entityVersion", 1}, {"keyVersion", 1}, {"enc", 1},
                          {"ciphertext", sealed.toBase64().toStdString()}});
  // Puts the first event back as it was, so that the run gets stuck on ev_gz and not before it.
  server.editEvent(kWorkspace, 1, [&](Json& e) { e = original; });
  Device& d = device("dev_d");
  EXPECT_EQ(stopOf(d.engine->run()).code(), "event_unreadable");
  const std::optional<SyncStuckEvent> stuck = SyncStuckEvent::parse(d.stateRow().lastError.value_or(""));
  ASSERT_TRUE(stuck.has_value());
  EXPECT_EQ(stuck->eventId, "ev_gz");
  EXPECT_EQ(stuck->check, SyncEventCheck::decompression);
  // The first event was readable but shares the page with the damaged one, so it is not applied
  // either.
  EXPECT_EQ(d.count("platform_records"), 0);
}

// A page that is no answer is a failed pull to retry, not an empty success.
TEST_F(SyncEngineTest, AMalformedPullPageIsAFailureToRetryNotAnEmptySuccess) {
  Device& a = device("dev_a");
  // Three ways to be malformed under status 200: an empty body, events as an object instead of a
  // list, and a cursor that is not a number.
  for (const char* body : {"", R"({"events":{},"cursor":9})", R"({"events":[],"cursor":"abc"})"}) {
    server.injectFault(QStringLiteral("/v1/sync/pull"), FakeFault::reply(200, body));
    const SyncRunSummary s = waitTask(a.engine->pullOnly());
    EXPECT_EQ(s.stopReason, SyncStopReason::retryScheduled) << body;
    // The cursor of 9 in the second body must not be taken over, or the events before it would be
    // skipped.
    EXPECT_EQ(a.stateRow().cursor, 0) << body;
    EXPECT_TRUE(a.stateRow().lastError.value_or("").find("malformed") != std::string::npos) << body;
    // With no pull time recorded, the failed attempt cannot pass for a completed one.
    EXPECT_FALSE(a.stateRow().lastPullAt.has_value()) << body;
  }
}

TEST_F(SyncEngineTest, OwnEventsApplyWithIncludeOwnDeviceAndSentRowsArePurgedAfterADay) {
  Device& a = device("dev_a");
  addPlatform(a, "pl_1", "Mine");
  waitTask(a.engine->run());
  // The local row gone (a restore wiped it), the cursor back at 0.
  a.run([](DatabaseSession& s) {
    // Clearing the data alone would not do: the record of applied events, the entity metadata and
    // the cursor go too, so the event looks unseen.
    s.connection().exec("DELETE FROM platform_records; DELETE FROM sync_applied_event_records;"
                        "DELETE FROM sync_entity_meta_records; UPDATE sync_state_records SET cursor = 0");
  });
  // The argument true turns off the skipping of own events, which is how the lost row comes back.
  const SyncRunSummary s = waitTask(a.engine->pullOnlyUnlocked(true));
  EXPECT_EQ(s.applied, 1);
  EXPECT_EQ(a.count("platform_records"), 1);

  EXPECT_EQ(a.count("sync_outbox_records"), 1);
  // A day is 86400 seconds, so this is one second past the limit for sent rows.
  advanceSeconds(86401);
  waitTask(a.engine->pullOnly());
  EXPECT_EQ(a.count("sync_outbox_records"), 1);  // pull-only runs purge nothing
  waitTask(a.engine->run());
  EXPECT_EQ(a.count("sync_outbox_records"), 0);
}

TEST_F(SyncEngineTest, ASecondCallWhileARunIsInFlightSharesIt) {
  // Created without a lock, so any sharing comes from the engine itself.
  Device& a = device("dev_a", true, false);
  addAccounts(a, 1);
  // The delay holds the first run open long enough for the second call to arrive during it.
  server.injectFault(QStringLiteral("/v1/sync/push"), FakeFault::delayed(150));
  auto first = a.engine->run();
  // The run has started before anyone waits on its task.
  EXPECT_TRUE(a.engine->inFlight());
  auto second = a.engine->run();
  const SyncRunSummary s1 = waitTask(std::move(first));
  const SyncRunSummary s2 = waitTask(std::move(second));
  EXPECT_EQ(s1.pushed, 1);
  // The second caller gets the shared run's result; a run of its own would have found nothing to
  // push and reported 0.
  EXPECT_EQ(s2.pushed, 1);
  EXPECT_EQ(server.requestsTo(QStringLiteral("/v1/sync/push")).size(), 1);
  EXPECT_FALSE(a.engine->inFlight());
}

}  // namespace
}  // namespace cindral::sync::testing
