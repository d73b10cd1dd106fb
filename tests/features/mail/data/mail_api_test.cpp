// The mailbox client against the loopback server: paths, queries and bodies
// of the nine calls, and how failures become MailApiException.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/network/interceptors/create_http_client.h"
#include "core/network/support/network_test_support.h"
#include "features/mail/data/mail_api.h"
#include "support/test_http_server.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::ScriptedReply;
using testing::TestHttpServer;
using testing::waitTask;

// Sends real HTTP requests from MailApi to a server inside the test process. A test scripts
// answers by path, awaits calls on the client, then checks both the parsed results and the
// requests the server recorded. Scripted answers for a path are used in order and the last one
// repeats, so a test lists them in the order of its calls. Retries are off, which keeps one call
// equal to one request.
constexpr const char* kMailbox =
    R"({"mailbox":{"id":"mb","address":"a1@in.test","status":"active","unreadCount":3}})";

class MailApiTest : public ::testing::Test {
 protected:
  // Needed once for the suite: a proxy configured on the machine could otherwise take the requests
  // meant for the local server.
  static void SetUpTestSuite() { testing::useNoProxy(); }
  void SetUp() override {
    HttpClientTimings t;
    // Short, so the test with a hanging server ends quickly.
    t.receiveTimeout = 300ms;
    // With retries, a failing call would use up the answers scripted for the next calls and add to
    // the recorded requests.
    t.retryDelays = {};
    api = std::make_shared<MailApi>(createHttpClient(testing::testEnv(server.baseUrl()), testing::networkLogger(),
                                                     network, std::make_shared<testing::FakeSecureStorage>(), t));
  }
  // Json is the ordered variant, so dump() keeps the keys in the order they were sent.
  Json bodyOf(const testing::RecordedRequest& r) { return Json::parse(r.body.toStdString()); }

  // Members are destroyed in reverse order, so the client is let go before the server it talks to.
  TestHttpServer server;
  std::shared_ptr<testing::FakeNetworkInfo> network = std::make_shared<testing::FakeNetworkInfo>();
  std::shared_ptr<MailApi> api;
  testing::NetworkLogCapture logs;
};

TEST_F(MailApiTest, MailboxCalls) {
  // The first path serves both the fetch and the creation, which differ just in the method; its
  // single answer is given twice.
  for (const char* path : {"/v1/mailbox", "/v1/mailbox/rotate", "/v1/mailbox/enable", "/v1/mailbox/disable"}) {
    server.script(path, {ScriptedReply::json(200, kMailbox)});
  }
  const auto fetched = waitTask(api->fetchMailbox());
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->address, "a1@in.test");
  EXPECT_EQ(fetched->unreadCount, 3);
  EXPECT_EQ(waitTask(api->createMailbox()).id, "mb");
  EXPECT_TRUE(waitTask(api->rotate()).isActive());
  waitTask(api->setEnabled(true));
  waitTask(api->setEnabled(false));
  QStringList seen;
  for (const auto& r : server.requests()) {
    seen << r.method + " " + r.path;
    // None of these calls carries a body, the POSTs included; the path alone says what to do.
    EXPECT_TRUE(r.body.isEmpty()) << r.path.toStdString();
  }
  // Checks order and methods together, so enable and disable cannot be swapped unnoticed.
  EXPECT_EQ(seen, (QStringList{"GET /v1/mailbox", "POST /v1/mailbox", "POST /v1/mailbox/rotate",
                               "POST /v1/mailbox/enable", "POST /v1/mailbox/disable"}));
}

TEST_F(MailApiTest, MissingMailboxMember) {
  // The fetch gets the null member, and the creation gets the object with no member at all.
  server.script("/v1/mailbox", {ScriptedReply::json(200, R"({"mailbox":null})"), ScriptedReply::json(200, R"({})")});
  EXPECT_FALSE(waitTask(api->fetchMailbox()));
  // Only the fetch knows "no mailbox"; the others read defaults.
  const MailboxInfo created = waitTask(api->createMailbox());
  // A missing mailbox member gives a default MailboxInfo here and not an exception.
  EXPECT_EQ(created, MailboxInfo{});
  EXPECT_EQ(created.retention.unreadLimit, 300);
}

// An answer that is no JSON object is no mailbox, page or result.
TEST_F(MailApiTest, MalformedAnswersFail) {
  // In turn: no body, text that is not JSON, JSON that is an array, and an object whose items is a
  // 5000-digit number instead of a list. All come with status 200, so the status cannot reveal the
  // failure.
  server.script("/v1/mail", {ScriptedReply::empty(200), ScriptedReply::text(200, "<html>busy</html>"),
                             ScriptedReply::json(200, "[1]"),
                             ScriptedReply::json(200, "{\"items\":" + QByteArray(5000, '9') + "}")});
  for (int i = 0; i < 4; ++i) {
    try {
      waitTask(api->list("unread"));
      // Reached only if the call did not throw. Another type of exception is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << "answer " << i << " was taken";
    } catch (const MailApiException& e) {
      // The last answer is over 5000 characters long, so a limit of 300 shows that the body is not
      // copied whole into the message.
      EXPECT_LT(e.message().size(), 300) << i;
    }
  }
  // Creation forgives an object without a mailbox, as the test before shows, but not an answer
  // that is no object.
  server.script("/v1/mailbox", {ScriptedReply::json(200, "[1]")});
  EXPECT_THROW(waitTask(api->createMailbox()), MailApiException);
}

TEST_F(MailApiTest, ListDetailRawAndMarkRead) {
  server.script("/v1/mail", {ScriptedReply::json(200, R"({"items":[{"id":"1"},{"id":"2"}],"nextCursor":"c2","hasMore":true})")});
  const MailPage first = waitTask(api->list("unread"));
  EXPECT_EQ(first.items.size(), 2);
  EXPECT_EQ(first.nextCursor, QString("c2"));
  // The cursor contains & and = so that sending it unescaped would add a separate x parameter; it
  // must arrive as c2%26x%3D1.
  waitTask(api->list("all", QString("c2&x=1")));
  const auto lists = server.requestsTo("/v1/mail");
  ASSERT_EQ(lists.size(), 2);
  EXPECT_EQ(lists[0].method, "GET");
  EXPECT_EQ(lists[0].query, "status=unread&limit=30");
  EXPECT_EQ(lists[1].query, "status=all&limit=30&cursor=c2%26x%3D1");

  // Answers the paths that have no script: the detail, the raw message and the single reads.
  server.handleOthers([](const testing::RecordedRequest& r) {
    if (r.path.endsWith("/raw")) {
      // The byte E9 followed by "t" is not valid UTF-8, so decoding the message as text on the way
      // would change it. The raw call has to return the bytes untouched.
      ScriptedReply reply = ScriptedReply::text(200, QByteArray("From: a\r\n\r\n\xE9t\xE9", 13));
      reply.contentType = "message/rfc822";
      return reply;
    }
    // One answer serves both the detail and the single read, each taking the fields it needs. The
    // unread count is a string here and must still be read as 4.
    return ScriptedReply::json(200, R"({"id":"a/b c","subject":"Hi","updated":1,"unreadCount":"4"})");
  });
  const MailDetail detail = waitTask(api->detail("a/b c"));
  EXPECT_EQ(detail.id, "a/b c");
  const QByteArray raw = waitTask(api->raw("a/b c"));
  EXPECT_EQ(raw, QByteArray("From: a\r\n\r\n\xE9t\xE9", 13));
  const MailReadResult one = waitTask(api->markReadSingle("a/b c"));
  EXPECT_EQ(one.unreadCount, 4);
  waitTask(api->markReadSingle("m1", QString("act-9")));
  server.script("/v1/mail/read", {ScriptedReply::json(200, R"({"updated":2})")});
  // The ids are out of alphabetical order on purpose; the body check below shows they are sent as
  // given.
  EXPECT_EQ(waitTask(api->markRead({"z", "a", "m"})).updated, 2);

  const auto& all = server.requests();
  // Two lists, the detail, the raw message, two single reads and one read of several, in that
  // order.
  ASSERT_EQ(all.size(), 7);
  // The slash in the id must be sent as %2F; left as it is, it would split the id into two path
  // segments. The space becomes %20.
  EXPECT_EQ(all[2].path, "/v1/mail/a%2Fb%20c");
  EXPECT_EQ(all[3].path, "/v1/mail/a%2Fb%20c/raw");
  EXPECT_EQ(all[4].method, "POST");
  EXPECT_EQ(all[4].path, "/v1/mail/a%2Fb%20c/read");
  // Without an activity id the body is an empty JSON object, not an empty body and not a null
  // member.
  EXPECT_EQ(bodyOf(all[4]), Json::object());
  EXPECT_EQ(all[5].path, "/v1/mail/m1/read");
  EXPECT_EQ(bodyOf(all[5]).dump(), R"({"activityId":"act-9"})");
  EXPECT_EQ(all[6].path, "/v1/mail/read");
  EXPECT_EQ(bodyOf(all[6]).dump(), R"({"ids":["z","a","m"]})");
}

TEST_F(MailApiTest, EmptyRawBody) {
  // For a raw message an empty 200 is a valid result, unlike the JSON calls, where the same answer
  // is a failure.
  server.handleOthers([](const testing::RecordedRequest&) { return ScriptedReply::empty(200); });
  EXPECT_TRUE(waitTask(api->raw("m")).isEmpty());
}

// Waits for the task and turns its failure into text. "no failure" is returned instead of an empty
// string because an exception may carry an empty message, and the two must stay distinct. Other
// exception types pass through and fail the test.
QString failureOf(QCoro::Task<MailPage> task) {
  try {
    waitTask(std::move(task));
  } catch (const MailApiException& e) {
    return e.message();
  }
  return "no failure";
}

TEST_F(MailApiTest, FailuresBecomeMailApiException) {
  // Four answers for four calls in turn: a normal error, an error with an empty message, an error
  // that is a string instead of an object, and no answer at all.
  server.script("/v1/mail", {ScriptedReply::json(403, R"({"error":{"code":"forbidden","message":"Mailbox disabled"}})"),
                             ScriptedReply::json(400, R"({"error":{"code":"x","message":""}})"),
                             ScriptedReply::json(503, R"({"error":"busy"})"), ScriptedReply::hang()});
  EXPECT_EQ(failureOf(api->list("unread")), "Mailbox disabled");
  // An empty message from the server is kept as it is and not replaced by a general text.
  EXPECT_EQ(failureOf(api->list("unread")), "");
  // The 503 has no message member to use. The wording is left open; it just has to be there.
  const QString unavailable = failureOf(api->list("unread"));
  EXPECT_NE(unavailable, "no failure");
  EXPECT_FALSE(unavailable.isEmpty());
  // The server never replies, so this call ends through the 300 ms receive timeout set in SetUp.
  const QString timedOut = failureOf(api->list("unread"));
  EXPECT_NE(timedOut, "no failure");
  EXPECT_FALSE(timedOut.isEmpty());
}

// Calls the message function directly with exceptions built by hand. With neither a response nor a
// message the fixed text is used; when the exception has its own message, here "refused", that one
// wins.
TEST(MailApiFailureMessage, FallsBackToTheFixedText) {
  EXPECT_EQ(MailApi::failureMessage(HttpClientException(HttpClientExceptionKind::unknown, RequestOptions{})),
            "Mail request failed.");
  EXPECT_EQ(MailApi::failureMessage(
                HttpClientException(HttpClientExceptionKind::connectionError, RequestOptions{}, std::nullopt, "refused")),
            "refused");
}

}  // namespace
}  // namespace cindral
