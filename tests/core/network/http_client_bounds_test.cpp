// What the client takes from a server that floods, trickles, cuts its answer
// short or sends what is not JSON: each is a failure, never an answer.

#include <QTimer>

#include <memory>

#include "core/network/http_client.h"
#include "core/network/support/network_test_support.h"
#include "support/loopback_http.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::LoopbackHttpServer;
using testing::LoopbackResponse;
using Kind = HttpClientException::Kind;

// A server whose answer the test writes by hand.
class RawServer {
 public:
  using Answer = std::function<void(const LoopbackHttpServer::ExchangePtr&)>;
  // The handler keeps its own copy of `answer`, but whatever a test's lambda captured by reference
  // must outlive the server.
  explicit RawServer(Answer answer)
      : transport_("raw server", "OK", [answer](const LoopbackHttpServer::ExchangePtr& e) { answer(e); }) {}
  QString baseUrl() const { return transport_.baseUrl(); }

 private:
  LoopbackHttpServer transport_;
};

// Status line and headers with a Content-Length of `length`, body to follow.
LoopbackResponse rawHead(qint64 length, QByteArray contentType = "application/json") {
  LoopbackResponse r;
  r.contentType = std::move(contentType);
  // With its own length turned off, the hand-written header is the sole Content-Length and may
  // promise more than the body holds.
  r.sendLength = false;
  r.headers = {{"Content-Length", QByteArray::number(length)}};
  return r;
}

// Sends `left` bytes one at a time, each step scheduling the next from inside its own callback.
// With left = 3 the writes come after about 100, 200 and 300 ms, and the call with 0 ends the
// chain. The lambda copies `e`, so the pointer outlasts the handler that started the drip.
void dripBytes(const LoopbackHttpServer::ExchangePtr& e, int left) {
  if (left == 0) return;
  e->after(100, [e, left](LoopbackHttpServer::Exchange& x) {
    x.write("x");
    dripBytes(e, left - 1);
  });
}

std::shared_ptr<HttpClient> boundedClient(const QString& baseUrl) {
  HttpClientOptions options;
  options.baseUrl = baseUrl;
  options.connectTimeout = 2000ms;
  options.sendTimeout = 2000ms;
  options.receiveTimeout = 2000ms;
  options.deadline = 10'000ms;
  return HttpClient::create(options);
}

class HttpClientBoundsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::useNoProxy(); }
};

TEST_F(HttpClientBoundsTest, ABodyAboveTheCapFailsWhetherAnnouncedOrNot) {
  // Valid JSON of 3,145,732 bytes against a cap of 1,048,576, so size is the one thing wrong with
  // it.
  const QByteArray huge = "[\"" + QByteArray(3 * 1024 * 1024, 'a') + "\"]";
  // With a Content-Length the excess is known from the headers; without one it shows up as the
  // bytes are counted.
  for (const bool announced : {true, false}) {
    RawServer server([&](const LoopbackHttpServer::ExchangePtr& e) {
      LoopbackResponse r;
      r.body = huge;
      r.sendLength = announced;
      e->respond(r);
    });
    auto client = boundedClient(server.baseUrl());
    RequestOptions o = client->newRequest("GET", "/big");
    o.maxResponseBytes = 1024 * 1024;
    const testing::Outcome out = await(client->fetch(o));
    ASSERT_TRUE(out.error) << announced;
    EXPECT_TRUE(out.error->message()->contains("limit")) << out.error->message()->toStdString();
  }
  // A client's own cap holds for requests that set none.
  RawServer server([&](const LoopbackHttpServer::ExchangePtr& e) {
    LoopbackResponse r;
    r.body = huge;
    e->respond(r);
  });
  // Built by hand and not with boundedClient, since the cap has to sit in the client's options;
  // get() passes no cap of its own.
  HttpClientOptions options;
  options.baseUrl = server.baseUrl();
  options.maxResponseBytes = 1024 * 1024;
  const testing::Outcome out = await(HttpClient::create(options)->get("/big"));
  ASSERT_TRUE(out.error);
  EXPECT_FALSE(out.response);
}

TEST_F(HttpClientBoundsTest, ADripFeedThatKeepsTheReceiveTimeoutAliveStillEndsAtTheDeadline) {
  RawServer server([](const LoopbackHttpServer::ExchangePtr& e) {
    e->sendHead(rawHead(200));
    dripBytes(e, 200);  // a byte every 100 ms: 20 s in all
  });
  auto client = boundedClient(server.baseUrl());
  RequestOptions o = client->newRequest("GET", "/slow");
  // Bytes 100 ms apart keep well inside the 2000 ms receive timeout, so the total of 700 ms is
  // what runs out, after six or seven of the 200 bytes.
  o.deadline = 700ms;
  const testing::Outcome out = await(client->fetch(o));
  ASSERT_TRUE(out.error);
  // The deadline shares its kind with the receive timeout, and the message tells them apart.
  EXPECT_EQ(out.error->kind(), Kind::receiveTimeout);
  EXPECT_TRUE(out.error->message()->contains("deadline")) << out.error->message()->toStdString();
}

TEST_F(HttpClientBoundsTest, ABodyCutShortOfItsLengthIsAConnectionError) {
  RawServer server([](const LoopbackHttpServer::ExchangePtr& e) {
    e->sendHead(rawHead(100'000, "message/rfc822"));
    e->write("Subject: hi");  // 11 of 100,000 bytes
    e->close();
  });
  auto client = boundedClient(server.baseUrl());
  for (const ResponseType type : {ResponseType::bytes, ResponseType::automatic}) {
    RequestOptions o = client->newRequest("GET", "/mail/raw");
    o.responseType = type;
    const testing::Outcome out = await(client->fetch(o));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind(), Kind::connectionError) << out.error->toString().toStdString();
    EXPECT_FALSE(out.response);
  }
}

TEST_F(HttpClientBoundsTest, AJsonRequestWhoseAnswerIsNotJsonIsAFormatErrorWithAShortMessage) {
  // Far more digits than a message may hold, so the length check below would catch an error text
  // that quoted the body.
  const QByteArray longNumber = "{\"cursor\":" + QByteArray(5000, '9') + "}";
  struct Case {
    const char* what;
    QByteArray body;
    QByteArray contentType;
  };
  const std::vector<Case> cases{
      {"html", "<html>busy</html>", "text/html"},
      {"cut json", "{\"events\":[", "application/json"},
      {"5000-digit number", longNumber, "application/json"},
      {"number as text", "{\"cursor\":1e999}", "text/plain"},
  };
  for (const Case& k : cases) {
    RawServer server([&](const LoopbackHttpServer::ExchangePtr& e) {
      LoopbackResponse r;
      r.body = k.body;
      r.contentType = k.contentType;
      e->respond(r);
    });
    auto client = boundedClient(server.baseUrl());
    RequestOptions o = client->newRequest("GET", "/v1/sync/pull");
    // Asking for JSON overrides the content type: the text/html and text/plain rows are parsed
    // too. 1e999 is well-formed but beyond the range of a double.
    o.responseType = ResponseType::json;
    const testing::Outcome out = await(client->fetch(o));
    ASSERT_TRUE(out.error) << k.what;
    // `other` would hold a foreign exception; the parser's own must not escape as one.
    EXPECT_FALSE(out.other) << k.what;
    EXPECT_TRUE(out.error->isFormatError()) << k.what;
    EXPECT_LT(out.error->message()->size(), 300) << k.what;
  }
}

}  // namespace
}  // namespace cindral
