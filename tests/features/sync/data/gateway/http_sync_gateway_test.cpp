/*
 * Runs HttpSyncGateway over HTTP against a fake sync server and checks both sides of each
 * exchange: the request the server recorded and the result or exception the caller gets. Most
 * tests let the server answer from its own state, while the reply and failure tests inject a fault
 * on a path just before the call that should meet it. Failed calls are turned into a returned
 * SyncGatewayException, so a test can compare code, message, status and retry delay. Some steps
 * build on earlier ones, as in snapshots, which must be prepared, uploaded and completed in that
 * order.
 */
#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QUrl>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/logging/log_capture.h"
#include "core/network/http_client.h"
#include "features/sync/data/gateway/http_sync_gateway.h"
#include "support/fake_sync_server.h"
#include "support/wait_task.h"

namespace cindral::sync {
namespace {

using cindral::testing::FakeFault;
using cindral::testing::FakeSyncServer;
using cindral::testing::LogCapture;
using cindral::testing::waitTask;
using Json = nlohmann::ordered_json;

// Two devices share ws_1, so one can read what the other pushed. Each gateway made here gets its
// own HttpClient and differs from the others by its token.
class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Requests must reach the fake server directly, whatever proxy the machine is set up to use.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    server.addDevice(QStringLiteral("tok_a"), "ws_1", "dev_a");
    server.addDevice(QStringLiteral("tok_b"), "ws_1", "dev_b");
  }

  // The receive time-out is a parameter so that the hanging-server case can end after 150 ms while
  // ordinary calls keep 5 seconds.
  std::shared_ptr<HttpClient> client(const QString& token, std::chrono::milliseconds receive = std::chrono::seconds(5)) {
    HttpClientOptions options;
    options.baseUrl = server.baseUrl();
    options.connectTimeout = std::chrono::seconds(5);
    options.sendTimeout = std::chrono::seconds(5);
    options.receiveTimeout = receive;
    options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    return HttpClient::create(options);
  }
  HttpSyncGateway gateway(const QString& token = QStringLiteral("tok_a"), std::optional<AppLogger> logger = {}) {
    return HttpSyncGateway(client(token), std::move(logger));
  }

  // Waits for a task that is expected to fail and hands back its exception. Any other exception
  // type passes through and fails the test by itself. The result is discarded, so tasks without a
  // value work too.
  template <class T>
  SyncGatewayException failureOf(QCoro::Task<T> task) {
    try {
      waitTask(std::move(task));
    } catch (const SyncGatewayException& e) {
      return e;
    }
    // ADD_FAILURE records the failure without ending the test, so a value must still be returned.
    // Its empty code makes the caller's comparison with a real code fail as well.
    ADD_FAILURE() << "no SyncGatewayException";
    return SyncGatewayException("", "");
  }

  // Every envelope carries the same clock value, so the tests tell events apart by id and expect
  // log places in push order.
  static SyncEventEnvelope envelope(const std::string& id, SyncEntity entity = SyncEntity::account,
                                    SyncOperation op = SyncOperation::upsert) {
    SyncEventEnvelope e;
    e.id = id;
    e.entity = entity;
    e.entityId = "ent_" + id;
    e.op = op;
    e.hlc = "0001709280000000:000000:dev_a";
    e.keyVersion = 1;
    e.enc = 1;
    e.ciphertext = "c_" + id;
    return e;
  }

  FakeSyncServer server;
};

TEST_F(GatewayTest, PushSendsTheBodyInItsKeyOrderAndTheOtherDevicePullsIt) {
  auto a = gateway();
  const SyncPushResult pushed = waitTask(a.push("ws_1", "dev_a", {envelope("e1"), envelope("e2", SyncEntity::holdingsSnapshot,
                                                                                          SyncOperation::remove)}));
  ASSERT_EQ(pushed.accepted.size(), 2u);
  EXPECT_EQ(pushed.accepted[1].id, "e2");
  EXPECT_TRUE(pushed.duplicate.empty());

  const auto requests = server.requestsTo(QStringLiteral("/v1/sync/push"));
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].method, u"POST");
  EXPECT_EQ(requests[0].header(u"Authorization"), u"Bearer tok_a");
  // Comparing the body as text pins the key order as well as the values. It also pins the wire
  // names: remove is written as delete and holdingsSnapshot as holdings_snapshot. The
  // entityVersion of 1 is not set by envelope(), so it comes from elsewhere than the test's input.
  EXPECT_EQ(requests[0].body.toStdString(),
            R"({"workspaceId":"ws_1","deviceId":"dev_a","events":[)"
            R"({"id":"e1","entity":"account","entityId":"ent_e1","op":"upsert","hlc":"0001709280000000:000000:dev_a",)"
            R"("entityVersion":1,"keyVersion":1,"enc":1,"ciphertext":"c_e1"},)"
            R"({"id":"e2","entity":"holdings_snapshot","entityId":"ent_e2","op":"delete",)"
            R"("hlc":"0001709280000000:000000:dev_a","entityVersion":1,"keyVersion":1,"enc":1,"ciphertext":"c_e2"}]})");

  // The same event again is a duplicate and keeps its place in the log.
  const SyncPushResult again = waitTask(a.push("ws_1", "dev_a", {envelope("e1"), envelope("e3")}));
  // Event e1 keeps place 1 and e2 place 2, so e3 takes place 3. Had the duplicate been stored
  // again, the latest seq would be 4.
  ASSERT_EQ(again.duplicate.size(), 1u);
  EXPECT_EQ(again.duplicate[0].id, "e1");
  ASSERT_EQ(again.accepted.size(), 1u);
  EXPECT_EQ(server.latestSeq("ws_1"), 3);

  auto b = gateway(QStringLiteral("tok_b"));
  // The cursor names the last event already seen, so a pull from 1 starts with event 2.
  const SyncPullPage page = waitTask(b.pull("1"));
  ASSERT_EQ(page.events.size(), 2u);
  EXPECT_EQ(page.cursor, 3);
  EXPECT_FALSE(page.hasMore);
  const SyncRemoteEvent& e = page.events[0];
  EXPECT_EQ(e.id, "e2");
  EXPECT_EQ(e.seq, 2);
  EXPECT_EQ(e.deviceId, "dev_a");
  EXPECT_EQ(e.entity, "holdings_snapshot");
  EXPECT_EQ(e.entityId, "ent_e2");
  EXPECT_EQ(e.op, "delete");
  EXPECT_EQ(e.hlc, "0001709280000000:000000:dev_a");
  EXPECT_EQ(e.keyVersion, 1);
  EXPECT_EQ(e.enc, 1);
  EXPECT_EQ(e.ciphertext, "c_e2");

  // The acknowledgement has to come before the status call, because lastAckSeq and cursor are
  // expected to show it.
  EXPECT_EQ(waitTask(b.ack(3)), 3);
  EXPECT_EQ(server.lastAck("dev_b"), 3);
  const SyncStatusSummary status = waitTask(b.status());
  EXPECT_EQ(status.latestSeq, 3);
  EXPECT_EQ(status.lastAckSeq, 3);
  EXPECT_EQ(status.cursor, 3);
  EXPECT_EQ(status.eventCount, 3);
}

TEST_F(GatewayTest, PullAsksForMailOnlyWhenToldAndLogsItsSummary) {
  // The mail state is in place before both pulls, so its absence from the first result comes from
  // not asking for it.
  server.setMail("ws_1", Json{{"id", "mb1"}, {"address", "x@y"}, {"status", "active"}, {"unreadCount", 4}});
  for (int i = 0; i < 3; ++i) {
    // The middle event is an asset and the other two are activities, which gives the summary two
    // different counts to group.
    server.appendEvent("ws_1", "dev_b",
                       Json{{"id", "p" + std::to_string(i)}, {"entity", i == 1 ? "asset" : "activity"}, {"op", "upsert"}});
  }
  LogCapture log;
  auto a = gateway(QStringLiteral("tok_a"), AppLogger::named(QStringLiteral("Cindral.同步")));

  const SyncPullPage plain = waitTask(a.pull("0"));
  EXPECT_FALSE(plain.mail.has_value());
  // Nothing follows event 3, so this page has mail but no events. That is enough to keep its
  // summary at info level.
  const SyncPullPage withMail = waitTask(a.pull("3", true));
  ASSERT_TRUE(withMail.mail.has_value());
  EXPECT_EQ(withMail.mail->status, "active");
  EXPECT_EQ(withMail.mail->unreadCount, 4);

  const auto pulls = server.requestsTo(QStringLiteral("/v1/sync/pull"));
  ASSERT_EQ(pulls.size(), 2);
  EXPECT_EQ(pulls[0].query, u"cursor=0&limit=200");
  // The parameter is left out altogether when mail is not wanted, rather than sent as false.
  EXPECT_EQ(pulls[1].query, u"cursor=3&limit=200&includeMail=true");

  EXPECT_EQ(log.messagesAt(LogLevel::info),
            QStringList({QStringLiteral("拉取摘要 | 事件=3 | 游标=0→3 | 还有更多=false | 实体=activity:2,asset:1"),
                         QStringLiteral("拉取摘要 | 事件=0 | 游标=3→3 | 还有更多=false | 实体=无 | 邮件=active/未读4")}));

  // Asked for mail, none came, no events: a debug line.
  server.setMail("ws_2", Json());
  server.addDevice(QStringLiteral("tok_c"), "ws_2", "dev_c");
  // Earlier info lines must go first, or the check that no info line was written would see them.
  log.clear();
  auto c = gateway(QStringLiteral("tok_c"), AppLogger::named(QStringLiteral("Cindral.同步")));
  waitTask(c.pull("0", true));
  EXPECT_TRUE(log.messagesAt(LogLevel::info).isEmpty());
  EXPECT_EQ(log.messagesAt(LogLevel::fine),
            QStringList({QStringLiteral("拉取摘要 | 事件=0 | 游标=0→0 | 还有更多=false | 实体=无 | 邮件=无")}));
}

TEST_F(GatewayTest, PagesOfTwoHundredSayWhenMoreFollow) {
  std::vector<SyncEventEnvelope> batch;
  // With 250 events there is one full page of 200 and a rest of 50, which covers both values of
  // hasMore.
  for (int i = 0; i < 250; ++i) batch.push_back(envelope("m" + std::to_string(i)));
  auto a = gateway();
  EXPECT_EQ(waitTask(a.push("ws_1", "dev_a", batch)).accepted.size(), 250u);
  const SyncPullPage first = waitTask(a.pull("0"));
  EXPECT_EQ(first.events.size(), 200u);
  EXPECT_TRUE(first.hasMore);
  EXPECT_EQ(first.cursor, 200);
  // The first page's cursor is the seq of its last event, 200. Passing it on makes the second page
  // start at 201, with no gap or overlap.
  const SyncPullPage second = waitTask(a.pull(std::to_string(first.cursor)));
  EXPECT_EQ(second.events.size(), 50u);
  EXPECT_FALSE(second.hasMore);
  EXPECT_EQ(second.cursor, 250);
}

TEST_F(GatewayTest, MissingFieldsReadAsDefaultsAndWrongTypesFail) {
  auto a = gateway();
  // The fraction is cut off, not rounded: 7.9 reads as 7. The absent hasMore reads as false.
  server.injectFault(QStringLiteral("/v1/sync/pull"), FakeFault::reply(200, R"({"events":[],"cursor":7.9})"));
  SyncPullPage page = waitTask(a.pull("0"));
  EXPECT_TRUE(page.events.empty());
  EXPECT_EQ(page.cursor, 7);
  EXPECT_FALSE(page.hasMore);

  // An explicit null counts as a missing field, so cursor reads as 0, just like the absent
  // eventCount.
  server.injectFault(QStringLiteral("/v1/sync/status"), FakeFault::reply(200, R"({"latestSeq":12,"cursor":null})"));
  const SyncStatusSummary status = waitTask(a.status());
  EXPECT_EQ(status.latestSeq, 12);
  EXPECT_EQ(status.cursor, 0);
  EXPECT_EQ(status.eventCount, 0);

  // Without a cursor in the reply, the acknowledged value itself is returned. When the server
  // names one it wins, even if it is lower: 40.7 reads as 40 although 42 was sent.
  server.injectFault(QStringLiteral("/v1/sync/ack"), FakeFault::reply(200, R"({})"));
  EXPECT_EQ(waitTask(a.ack(42)), 42);
  server.injectFault(QStringLiteral("/v1/sync/ack"), FakeFault::reply(200, R"({"cursor":40.7})"));
  EXPECT_EQ(waitTask(a.ack(42)), 40);

  // An empty fingerprint is treated as no registered key, so callers need to test just for
  // presence.
  server.injectFault(QStringLiteral("/v1/sync/cursor"),
                     FakeFault::reply(200, R"({"keyFingerprint":"","latestSeq":5,"snapshotSeq":2})"));
  SyncCursorSummary cursor = waitTask(a.cursor());
  EXPECT_FALSE(cursor.keyFingerprint.has_value());
  EXPECT_EQ(cursor.latestSeq, 5);
  EXPECT_EQ(cursor.snapshotSeq, 2);

  // Upload headers are the lenient case: entries whose value is not text, here x-b and x-c, are
  // dropped and the rest of the reply stays usable.
  server.injectFault(QStringLiteral("/v1/sync/snapshot/prepare"),
                     FakeFault::reply(200, R"({"uploadUrl":"http://127.0.0.1:1/u","uploadHeaders":)"
                                           R"({"x-a":"1","x-b":2,"x-c":null,"x-d":"d"}})"));
  const SnapshotPrepareResult prepared = waitTask(a.prepareSnapshot(SnapshotInput{"snap_1", 3, 10, "ab", 1, 1}));
  EXPECT_EQ(prepared.uploadUrl, "http://127.0.0.1:1/u");
  EXPECT_EQ(prepared.uploadHeaders, (std::map<std::string, std::string>{{"x-a", "1"}, {"x-d", "d"}}));

  // Each of these is no answer: the request fails, nothing reads as a default.
  const std::string longNumber = R"({"cursor":)" + std::string(5000, '9') + "}";
  struct Case {
    const char* what;
    const char* path;
    FakeFault fault;
  };
  // Besides bodies that cannot be parsed, the table holds valid JSON of the wrong shape. The value
  // 1e300 is a legal number that fits a double but not a 64-bit integer, so it must be refused
  // before conversion.
  const std::vector<Case> cases{
      {"empty 200", "/v1/sync/pull", FakeFault::reply(200, "")},
      {"not JSON", "/v1/sync/pull", FakeFault::reply(200, "<html>busy</html>", "text/html")},
      {"a list", "/v1/sync/pull", FakeFault::reply(200, "[1,2]")},
      {"events an object", "/v1/sync/pull", FakeFault::reply(200, R"({"events":{},"cursor":1})")},
      {"an event not an object", "/v1/sync/pull", FakeFault::reply(200, R"({"events":[5],"cursor":1})")},
      {"an event id a number", "/v1/sync/pull", FakeFault::reply(200, R"({"events":[{"id":9}],"cursor":1})")},
      {"cursor text", "/v1/sync/pull", FakeFault::reply(200, R"({"events":[],"cursor":"abc"})")},
      {"hasMore text", "/v1/sync/pull", FakeFault::reply(200, R"({"events":[],"hasMore":"true"})")},
      {"mail text", "/v1/sync/pull", FakeFault::reply(200, R"({"events":[],"mail":"active"})")},
      {"5000-digit number", "/v1/sync/pull", FakeFault::reply(200, QByteArray::fromStdString(longNumber))},
      {"cursor beyond 64 bits", "/v1/sync/pull", FakeFault::reply(200, R"({"cursor":1e300})")},
      {"status true", "/v1/sync/status", FakeFault::reply(200, R"({"latestSeq":12,"cursor":true})")},
      {"ack text", "/v1/sync/ack", FakeFault::reply(200, R"({"cursor":"50"})")},
      {"fingerprint a number", "/v1/sync/cursor", FakeFault::reply(200, R"({"keyFingerprint":17})")},
      {"accepted an object", "/v1/sync/push", FakeFault::reply(200, R"({"accepted":{"id":"x"}})")},
  };
  for (const Case& k : cases) {
    server.injectFault(QString::fromLatin1(k.path), k.fault);
    const std::string path = k.path;
    // The empty code stands until one of the calls below replaces it, so a path added to the table
    // without a matching call fails the comparison.
    SyncGatewayException e("", "");
    if (path == "/v1/sync/pull") e = failureOf(a.pull("0"));
    if (path == "/v1/sync/status") e = failureOf(a.status());
    if (path == "/v1/sync/ack") e = failureOf(a.ack(42));
    if (path == "/v1/sync/cursor") e = failureOf(a.cursor());
    if (path == "/v1/sync/push") e = failureOf(a.push("ws_1", "dev_a", {envelope("x")}));
    EXPECT_EQ(e.code(), "invalid_response") << k.what << ": " << e.message();
    // The message must stay short even for the 5000-digit number, so it cannot repeat the reply in
    // full.
    EXPECT_LT(e.message().size(), 300u) << k.what;
  }
  // A reply above its endpoint's cap fails without being read to the end.
  server.injectFault(QStringLiteral("/v1/sync/ack"),
                     FakeFault::reply(200, "{\"pad\":\"" + QByteArray(5 * 1024 * 1024, 'a') + "\"}"));
  // The padded object is well-formed JSON, so the code tells the cause apart: size is reported as
  // http_error, not as invalid_response.
  EXPECT_EQ(failureOf(a.ack(42)).code(), "http_error");
}

TEST_F(GatewayTest, FailuresMapToOneErrorType) {
  auto a = gateway();
  // When the reply holds a proper error object, its code and message pass through unchanged and
  // Retry-After is read as seconds.
  server.injectFault(QStringLiteral("/v1/sync/push"),
                     FakeFault::error(429, "rate_limited", "Slow down.").withHeader("Retry-After", "120"));
  SyncGatewayException e = failureOf(a.push("ws_1", "dev_a", {envelope("r1")}));
  EXPECT_EQ(e.code(), "rate_limited");
  EXPECT_EQ(e.message(), "Slow down.");
  EXPECT_EQ(e.statusCode(), 429);
  EXPECT_EQ(e.retryAfterSeconds(), 120);
  EXPECT_STREQ(e.what(), "SyncGatewayException(rate_limited): Slow down.");

  // A body without an error object gives the general code and a message built from the status and
  // its reason phrase. The HTML itself does not reach the caller.
  server.injectFault(QStringLiteral("/v1/sync/status"), FakeFault::reply(500, "<html>oops</html>", "text/html"));
  e = failureOf(a.status());
  EXPECT_EQ(e.code(), "http_error");
  EXPECT_EQ(e.message(), "The server answered with status 500 (Fake)");
  EXPECT_EQ(e.statusCode(), 500);
  EXPECT_FALSE(e.retryAfterSeconds().has_value());

  // An error object whose fields are not text, and a retry-after that is a date.
  server.injectFault(QStringLiteral("/v1/sync/status"),
                     FakeFault::reply(503, R"({"error":{"code":5,"message":["x"]}})")
                         .withHeader("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"));
  e = failureOf(a.status());
  EXPECT_EQ(e.code(), "http_error");
  EXPECT_EQ(e.message(), "The server answered with status 503 (Fake)");
  EXPECT_FALSE(e.retryAfterSeconds().has_value());

  // Here error is text where an object is expected, which falls back in the same way.
  server.injectFault(QStringLiteral("/v1/sync/status"), FakeFault::reply(400, R"({"error":"bad"})"));
  EXPECT_EQ(failureOf(a.status()).code(), "http_error");

  // A 2xx body that is not JSON is a failure too.
  server.injectFault(QStringLiteral("/v1/sync/status"), FakeFault::reply(200, "{not json"));
  e = failureOf(a.status());
  EXPECT_EQ(e.code(), "invalid_response");
  // The status is kept although it means success, so callers must judge by the code and not by the
  // status alone.
  EXPECT_EQ(e.statusCode(), 200);

  // Qt sends a GET once more after a dropped connection.
  server.injectFault(QStringLiteral("/v1/sync/cursor"), FakeFault::dropConnection(), 3);
  e = failureOf(a.cursor());
  server.clearFaults();
  EXPECT_EQ(e.code(), "network_error");
  // No reply arrived, so there is no status to report. The hanging server below gives the same
  // result once the time-out passes.
  EXPECT_FALSE(e.statusCode().has_value());
  EXPECT_FALSE(e.retryAfterSeconds().has_value());

  HttpSyncGateway slow(client(QStringLiteral("tok_a"), std::chrono::milliseconds(150)));
  server.injectFault(QStringLiteral("/v1/sync/cursor"), FakeFault::hang());
  e = failureOf(slow.cursor());
  EXPECT_EQ(e.code(), "network_error");
  EXPECT_FALSE(e.statusCode().has_value());

  // A delayed answer within the time-out is a plain success.
  server.injectFault(QStringLiteral("/v1/sync/cursor"), FakeFault::delayed(50));
  // This uses the client with the 5-second limit, well above the 50 ms delay. The value 0 also
  // shows that the push answered with 429 stored nothing.
  EXPECT_EQ(waitTask(a.cursor()).latestSeq, 0);
}

TEST_F(GatewayTest, TheServerSpeaksTheCodesCallersActOn) {
  auto a = gateway();
  for (int i = 0; i < 5; ++i) waitTask(a.push("ws_1", "dev_a", {envelope("s" + std::to_string(i))}));
  // Events 1 to 3 are gone and 4 and 5 remain. A pull from 2 would need event 3 and so calls for a
  // snapshot, while a pull from 3 misses nothing and gets two events.
  server.pruneThrough("ws_1", 3);
  SyncGatewayException e = failureOf(a.pull("2"));
  EXPECT_EQ(e.code(), "snapshot_required");
  EXPECT_EQ(e.statusCode(), 409);
  EXPECT_EQ(waitTask(a.pull("3")).events.size(), 2u);

  EXPECT_EQ(failureOf(a.latestSnapshot()).code(), "not_found");
  // The token belongs to ws_1, so naming another workspace in the body is refused even though the
  // device is known.
  EXPECT_EQ(failureOf(a.push("ws_other", "dev_a", {envelope("w")})).code(), "workspace_forbidden");
  // The limit is lowered so that a batch of two is already too large.
  server.setMaxPushEvents(1);
  EXPECT_EQ(failureOf(a.push("ws_1", "dev_a", {envelope("big1"), envelope("big2")})).code(), "payload_too_large");

  HttpSyncGateway stranger(client(QStringLiteral("tok_unknown")));
  e = failureOf(stranger.status());
  EXPECT_EQ(e.code(), "unauthorized");
  EXPECT_EQ(e.statusCode(), 401);

  // A revoked device gets 403 and its own code, unlike the unknown token above with 401, so a
  // caller can tell the two apart.
  server.revokeDevice("dev_b");
  auto b = gateway(QStringLiteral("tok_b"));
  e = failureOf(b.pull("0"));
  EXPECT_EQ(e.code(), "device_revoked");
  EXPECT_EQ(e.statusCode(), 403);
}

TEST_F(GatewayTest, KeyAndSnapshotRoundTrip) {
  auto a = gateway();
  waitTask(a.registerKey("fp_123"));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/v1/sync/key"))[0].body, R"({"fingerprint":"fp_123"})");
  EXPECT_EQ(waitTask(a.cursor()).keyFingerprint, std::optional<std::string>("fp_123"));

  const QByteArray blob = "sealed snapshot bytes";
  // Size and checksum are computed from the blob itself, which is 21 bytes long. The same input
  // serves for preparing and completing.
  const SnapshotInput input{"snap_1", 0, blob.size(),
                            QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toHex().toStdString(), 1, 1};
  const SnapshotPrepareResult prepared = waitTask(a.prepareSnapshot(input));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/v1/sync/snapshot/prepare"))[0].body.toStdString(),
            R"({"snapshotId":"snap_1","seq":0,"size":21,"checksum":")" + input.checksum +
                R"(","schemaVersion":1,"keyVersion":1})");
  ASSERT_EQ(prepared.uploadHeaders.size(), 1u);

  // Completing before the upload is refused.
  EXPECT_EQ(failureOf(a.completeSnapshot(input)).code(), "conflict");

  // Blob transfers go to the full URLs from the gateway's replies. They succeed here with a token
  // that belongs to no device.
  auto blobs = client(QStringLiteral("unused"));
  RequestOptions put = blobs->newRequest(QStringLiteral("PUT"), QString::fromStdString(prepared.uploadUrl));
  put.data = HttpData::fromBytes(blob);
  waitTask(blobs->fetch(put));

  // The call refused above now succeeds with the same input, since the blob has been uploaded in
  // between.
  const SnapshotCompleteResult completed = waitTask(a.completeSnapshot(input));
  EXPECT_EQ(completed.snapshotId, "snap_1");
  EXPECT_EQ(completed.seq, 0);

  // Reading back as the other device shows that the snapshot belongs to the workspace and not to
  // the device that made it.
  auto b = gateway(QStringLiteral("tok_b"));
  const SnapshotLatestResult latest = waitTask(b.latestSnapshot());
  EXPECT_EQ(latest.snapshotId, "snap_1");
  EXPECT_EQ(latest.size, blob.size());
  EXPECT_EQ(latest.checksum, input.checksum);
  EXPECT_EQ(latest.schemaVersion, 1);
  EXPECT_EQ(latest.keyVersion, 1);
  RequestOptions get = blobs->newRequest(QStringLiteral("GET"), QString::fromStdString(latest.downloadUrl));
  const HttpResponse downloaded = waitTask(blobs->fetch(get));
  EXPECT_EQ(downloaded.data.text().toUtf8(), blob);
  EXPECT_EQ(waitTask(b.cursor()).snapshotSeq, 0);

  // A download with a byte limit stops at it: a blob larger than announced fails.
  server.replaceSnapshotBlob("ws_1", "snap_1", QByteArray(200'000, 'x'));
  RequestOptions bounded = blobs->newRequest(QStringLiteral("GET"), QString::fromStdString(latest.downloadUrl));
  // The caller sets the limit from the announced size, so a 200,000-byte blob fails against 21
  // bytes.
  bounded.maxResponseBytes = latest.size;
  try {
    waitTask(blobs->fetch(bounded));
    ADD_FAILURE() << "an oversized blob was accepted";
  } catch (const HttpClientException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("The response exceeds the limit of 21 bytes"));
  }
  server.replaceSnapshotBlob("ws_1", "snap_1", blob);
  // The limit is inclusive: the original blob of exactly 21 bytes passes with the same bounded
  // request.
  EXPECT_EQ(waitTask(blobs->fetch(bounded)).data.text().toUtf8(), blob);
  // Without an announced length, reading stops once the limit is passed.
  FakeFault unannounced = FakeFault::reply(200, QByteArray(300'000, 'y'), "application/octet-stream");
  // With no length in the reply, the client can find the excess just by counting bytes as they
  // arrive. The error text is the same in both cases.
  unannounced.sendLength = false;
  // Faults are registered by path, so the host part of the download URL has to be removed.
  const QString downloadPath = QUrl(QString::fromStdString(latest.downloadUrl)).path();
  server.injectFault(downloadPath, unannounced);
  try {
    waitTask(blobs->fetch(bounded));
    ADD_FAILURE() << "an unannounced oversized blob was accepted";
  } catch (const HttpClientException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("The response exceeds the limit of 21 bytes"));
  }

  // A snapshot announced above 50 MiB is refused; at the limit it is not.
  server.injectFault(QStringLiteral("/v1/sync/snapshot/latest"),
                     FakeFault::reply(200, R"({"snapshotId":"snap_big","size":52428801,"downloadUrl":"http://x"})"));
  const SyncGatewayException e = failureOf(b.latestSnapshot());
  EXPECT_EQ(e.code(), "payload_too_large");
  // The reply itself was a 200, so this refusal comes from the gateway's own check of the size,
  // one byte above 50 * 1024 * 1024, and carries no HTTP status.
  EXPECT_FALSE(e.statusCode().has_value());
  server.injectFault(QStringLiteral("/v1/sync/snapshot/latest"),
                     FakeFault::reply(200, R"({"snapshotId":"snap_max","size":52428800})"));
  EXPECT_EQ(waitTask(b.latestSnapshot()).size, kSnapshotMaxBytes);
}

TEST_F(GatewayTest, PairingWithAnIdThatNeedsEncoding) {
  // Unencoded, the slash would add a path segment and the question mark would start the query, so
  // the request would miss the session.
  server.setNextPairId("pa/ir?1");
  auto fresh = gateway(QStringLiteral("tok_b"));
  const PairStartResult started = waitTask(fresh.startPairing("hash_1", "epk_1"));
  EXPECT_EQ(started.pairId, "pa/ir?1");
  EXPECT_GT(started.expiresAt, 0);
  // The body puts ephemeralPub first although startPairing takes the code hash first. Both are
  // strings, so swapped arguments would compile, and this check would catch them.
  EXPECT_EQ(server.requestsTo(QStringLiteral("/v1/pair/start"))[0].body, R"({"ephemeralPub":"epk_1","codeHash":"hash_1"})");

  // Not approved yet.
  EXPECT_EQ(failureOf(fresh.pairingResult(started.pairId)).code(), "conflict");
  // The recorded path is still encoded, with %2F for the slash and %3F for the question mark.
  EXPECT_EQ(server.requests().back().path, u"/v1/pair/pa%2Fir%3F1/result");
  EXPECT_TRUE(server.requests().back().body.isEmpty());

  auto approver = gateway();
  // The approver knows the session just by its id and reads the new device's public value from it
  // before approving.
  const PairSessionResult session = waitTask(approver.pairingSession(started.pairId));
  EXPECT_EQ(server.requests().back().path, u"/v1/pair/pa%2Fir%3F1");
  EXPECT_EQ(session.ephemeralPub, "epk_1");
  EXPECT_EQ(session.status, "pending");
  EXPECT_EQ(session.expiresAt, started.expiresAt);

  waitTask(approver.approvePairing(started.pairId, "123456", "apk", "wrapped_key", "nonce_1"));
  // The pair id travels in the path, so the body holds the other four arguments.
  EXPECT_EQ(server.requests().back().body, R"({"code":"123456","approverPub":"apk","wrapped":"wrapped_key","nonce":"nonce_1"})");
  EXPECT_EQ(server.pairSession("pa/ir?1")->status, "approved");

  // Asking again after approval returns what the approver sent, unchanged, where the same call
  // gave a conflict before.
  const PairResult result = waitTask(fresh.pairingResult(started.pairId));
  EXPECT_EQ(result.approverPub, "apk");
  EXPECT_EQ(result.wrapped, "wrapped_key");
  EXPECT_EQ(result.nonce, "nonce_1");
}

}  // namespace
}  // namespace cindral::sync
