// The client and its chain against the scripted loopback server.
#include <QTimer>

#include <nlohmann/json.hpp>

#include "core/network/http_client.h"
#include "core/network/interceptor.h"
#include "core/network/support/network_test_support.h"
#include "support/test_http_server.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::ScriptedReply;
using testing::TestHttpServer;

// The shared factory: a timeout test shortens the phase it is after and leaves the others long. No
// deadline or size cap is set, so the defaults of HttpClientOptions apply.
std::shared_ptr<HttpClient> clientFor(const QString& baseUrl, std::chrono::milliseconds connect = 2000ms,
                                      std::chrono::milliseconds send = 2000ms,
                                      std::chrono::milliseconds receive = 2000ms) {
  HttpClientOptions options;
  options.baseUrl = baseUrl;
  options.connectTimeout = connect;
  options.sendTimeout = send;
  options.receiveTimeout = receive;
  return HttpClient::create(options);
}

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::useNoProxy(); }
  // A new server for every test, since gtest builds the fixture anew; request counts therefore
  // start at zero.
  TestHttpServer server;
};

TEST_F(HttpClientTest, SendsDefaultsQueryAndJsonBodyAndDecodesJsonAnswers) {
  server.script("/v1/items", {ScriptedReply::json(201, R"({"id":7,"tags":["a","b"]})")});
  // The base ends in a slash and the path begins with one; the path check below expects them to
  // join as a single slash.
  auto client = clientFor(server.baseUrl() + "/");
  RequestOptions o = client->newRequest("POST", "/v1/items");
  // A list of pairs, not a map, because the key q occurs twice and both values must arrive in
  // order.
  o.queryParameters = {{"page", "2"}, {"q", "a b&c"}, {"q", "x+y"}};
  o.data = HttpData::fromJson(Json{{"name", "Fund"}, {"units", 3}});

  testing::Outcome out = await(client->fetch(o));

  ASSERT_TRUE(out.response) << (out.error ? out.error->toString().toStdString() : "");
  EXPECT_EQ(out.response->statusCode, 201);
  ASSERT_NE(out.response->data.json(), nullptr);
  EXPECT_EQ((*out.response->data.json())["id"], 7);
  ASSERT_EQ(server.requests().size(), 1);
  const auto& r = server.requests().first();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/v1/items");
  // Space becomes %20, & becomes %26 so that it does not split the value, and + becomes %2B so
  // that it is not read as a space.
  EXPECT_EQ(r.query, "page=2&q=a%20b%26c&q=x%2By");
  EXPECT_EQ(r.header(u"Accept"), "application/json");
  EXPECT_EQ(r.header(u"Content-Type"), "application/json");
  // Parsing first makes whitespace irrelevant; ordered_json still compares the order of the keys.
  EXPECT_EQ(nlohmann::ordered_json::parse(r.body.toStdString()), (Json{{"name", "Fund"}, {"units", 3}}));
}

TEST_F(HttpClientTest, AnswerBodiesByContentType) {
  server.script("/json", {ScriptedReply::json(200, R"([1,2])")});
  server.script("/text", {ScriptedReply::text(200, "plain words")});
  server.script("/empty", {ScriptedReply::empty(204)});
  // JSON by its header but with nothing in it: this counts as no body, not as a format error.
  server.script("/empty-json", {ScriptedReply::json(200, "")});
  auto client = clientFor(server.baseUrl());

  auto json = await(client->get("/json"));
  auto text = await(client->get("/text"));
  auto empty = await(client->get("/empty"));
  auto emptyJson = await(client->get("/empty-json"));

  ASSERT_TRUE(json.response && text.response && empty.response && emptyJson.response);
  EXPECT_EQ(json.response->data.kind(), HttpData::Kind::json);
  EXPECT_EQ(text.response->data.kind(), HttpData::Kind::text);
  EXPECT_EQ(text.response->data.text(), "plain words");
  EXPECT_TRUE(empty.response->data.isNone());
  EXPECT_TRUE(emptyJson.response->data.isNone());
}

TEST_F(HttpClientTest, AnswerBodiesAsTheRequestAsks) {
  server.script("/json", {ScriptedReply::json(200, R"({"a":1})")});
  server.script("/text", {ScriptedReply::text(200, "[1,2]")});
  // 0xC6 opens a two-byte UTF-8 sequence and 0xD6 cannot continue one, so these bytes are not
  // valid UTF-8. They must come back untouched as bytes and fail as JSON.
  server.script("/gbk", {ScriptedReply::text(200, QByteArray("\xc6\xd6", 2))});
  auto client = clientFor(server.baseUrl());
  const auto fetch = [&](const char* path, ResponseType type) {
    RequestOptions o = client->newRequest("GET", path);
    o.responseType = type;
    return await(client->fetch(o));
  };

  auto bytes = fetch("/gbk", ResponseType::bytes);
  // This fetch and the next ask against the label: JSON kept as its raw characters, then text
  // parsed as JSON.
  auto rawJson = fetch("/json", ResponseType::text);
  auto mislabelled = fetch("/text", ResponseType::json);
  auto notJson = fetch("/gbk", ResponseType::json);

  ASSERT_TRUE(bytes.response && rawJson.response && mislabelled.response);
  EXPECT_EQ(bytes.response->data.kind(), HttpData::Kind::bytes);
  EXPECT_EQ(bytes.response->data.bytes(), QByteArray("\xc6\xd6", 2));
  EXPECT_EQ(rawJson.response->data.text(), R"({"a":1})");
  ASSERT_NE(mislabelled.response->data.json(), nullptr);
  EXPECT_EQ(*mislabelled.response->data.json(), Json::array({1, 2}));
  ASSERT_TRUE(notJson.error);
  EXPECT_TRUE(notJson.error->isFormatError());
}

TEST_F(HttpClientTest, ErrorStatusesAreBadResponsesWithReadableBodies) {
  server.script("/unprocessable", {ScriptedReply::json(422, R"({"error":{"code":"invalid_amount"}})")});
  // Labelled JSON, yet the body is not, so decoding fails on top of the 502.
  server.script("/garbled-error", {ScriptedReply::json(502, "<html>bad gateway")});
  auto client = clientFor(server.baseUrl());

  auto unprocessable = await(client->get("/unprocessable"));
  auto garbled = await(client->get("/garbled-error"));

  ASSERT_TRUE(unprocessable.error);
  EXPECT_EQ(unprocessable.error->kind(), HttpClientExceptionKind::badResponse);
  EXPECT_EQ(unprocessable.error->statusCode(), 422);
  ASSERT_NE(unprocessable.error->response()->data.json(), nullptr);
  EXPECT_EQ((*unprocessable.error->response()->data.json())["error"]["code"], "invalid_amount");
  EXPECT_TRUE(unprocessable.error->message()->contains("422"));
  // An error answer whose JSON is broken still reports its status.
  ASSERT_TRUE(garbled.error);
  // The status outranks the decoding failure: the kind stays badResponse and the body falls back
  // to text.
  EXPECT_EQ(garbled.error->kind(), HttpClientExceptionKind::badResponse);
  EXPECT_EQ(garbled.error->statusCode(), 502);
  EXPECT_EQ(garbled.error->response()->data.text(), "<html>bad gateway");
}

TEST_F(HttpClientTest, SuccessWithMalformedJsonIsAFormatFailure) {
  server.script("/broken", {ScriptedReply::json(200, R"({"url": )")});
  auto out = await(clientFor(server.baseUrl())->get("/broken"));
  ASSERT_TRUE(out.error);
  // Malformed JSON under a 200 has no kind of its own, so callers must ask isFormatError() to tell
  // it from other unknown failures.
  EXPECT_EQ(out.error->kind(), HttpClientExceptionKind::unknown);
  EXPECT_TRUE(out.error->isFormatError());
  EXPECT_TRUE(out.error->error()->startsWith("FormatException"));
}

TEST_F(HttpClientTest, ConnectionFailuresAreConnectionErrors) {
  server.script("/closed", {ScriptedReply::closeWithoutStatus()});
  quint16 closedPort = 0;
  {
    // The inner scope takes a port and releases it when the server is destroyed, so the later
    // request finds no listener there.
    TestHttpServer gone;
    closedPort = gone.port();
  }
  auto closed = await(clientFor(server.baseUrl())->get("/closed"));
  auto refused = await(clientFor("http://127.0.0.1:" + QString::number(closedPort))->get("/v1/health"));

  ASSERT_TRUE(closed.error);
  EXPECT_EQ(closed.error->kind(), HttpClientExceptionKind::connectionError);
  EXPECT_FALSE(closed.error->response());
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->kind(), HttpClientExceptionKind::connectionError);
}

TEST_F(HttpClientTest, EachPhaseHasItsOwnTimeout) {
  server.script("/hang", {ScriptedReply::hang()});
  server.script("/stall-body", {ScriptedReply::stallBody()});
  server.stallReading("/upload");
  testing::UnansweredPort unanswered;

  // One phase gets 150 ms and the others 5000 ms, so the kind that comes back shows which timer
  // ran out.
  auto connect = await(clientFor(unanswered.baseUrl(), 150ms, 5000ms, 5000ms)->get("/v1/health"));
  auto uploadClient = clientFor(server.baseUrl(), 2000ms, 200ms, 5000ms);
  RequestOptions upload = uploadClient->newRequest("PUT", "/upload");
  // Far more than the socket buffers hold, so the body backs up.
  upload.data = HttpData::fromBytes(QByteArray(48 * 1024 * 1024, 'x'));
  // The server does not read /upload, so once the buffers are full no bytes move and the 200 ms
  // send timeout expires.
  auto send = await(uploadClient->fetch(upload));
  auto receive = await(clientFor(server.baseUrl(), 2000ms, 2000ms, 150ms)->get("/hang"));
  // The receive timeout also covers a body that stops midway, not just the wait for an answer.
  auto midBody = await(clientFor(server.baseUrl(), 2000ms, 2000ms, 150ms)->get("/stall-body"));

  ASSERT_TRUE(connect.error);
  EXPECT_EQ(connect.error->kind(), HttpClientExceptionKind::connectionTimeout);
  ASSERT_TRUE(send.error);
  EXPECT_EQ(send.error->kind(), HttpClientExceptionKind::sendTimeout) << send.error->toString().toStdString();
  ASSERT_TRUE(receive.error);
  EXPECT_EQ(receive.error->kind(), HttpClientExceptionKind::receiveTimeout) << receive.error->toString().toStdString();
  ASSERT_TRUE(midBody.error);
  EXPECT_EQ(midBody.error->kind(), HttpClientExceptionKind::receiveTimeout) << midBody.error->toString().toStdString();
}

TEST_F(HttpClientTest, CancelTokenStopsARequestBeforeAndDuringTheTransfer) {
  server.script("/hang", {ScriptedReply::hang()});
  auto client = clientFor(server.baseUrl());

  RequestOptions before = client->newRequest("GET", "/hang");
  before.cancelToken = std::make_shared<CancelToken>();
  before.cancelToken->cancel("user left the page");
  auto early = await(client->fetch(before));

  RequestOptions during = client->newRequest("GET", "/hang");
  during.cancelToken = std::make_shared<CancelToken>();
  // The lambda copies the shared token, so the timer needs no local of the test. It fires while
  // await runs the event loop, long before the 2000 ms receive timeout.
  QTimer::singleShot(50, [token = during.cancelToken] { token->cancel(); });
  auto late = await(client->fetch(during));

  ASSERT_TRUE(early.error);
  EXPECT_EQ(early.error->kind(), HttpClientExceptionKind::cancel);
  EXPECT_EQ(early.error->message(), "user left the page");
  ASSERT_TRUE(late.error);
  EXPECT_EQ(late.error->kind(), HttpClientExceptionKind::cancel);
  EXPECT_EQ(server.countTo("/hang"), 1);  // the first never left the client
}

TEST_F(HttpClientTest, ReportsUploadProgressUpToTheWholeBody) {
  server.script("/upload", {ScriptedReply::empty(200)});
  auto client = clientFor(server.baseUrl());
  RequestOptions o = client->newRequest("PUT", "/upload");
  const qint64 size = 3 * 1024 * 1024;
  o.data = HttpData::fromBytes(QByteArray(size, 'z'));
  std::vector<std::pair<qint64, qint64>> progress;
  o.onSendProgress = [&](qint64 sent, qint64 total) { progress.emplace_back(sent, total); };

  auto out = await(client->fetch(o));

  ASSERT_TRUE(out.response);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(size, size));
  // Equal neighbours are allowed, since a report may repeat a count; with a single report the loop
  // does not run.
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1].first, progress[i].first);
  EXPECT_EQ(server.requestsTo("/upload").first().body.size(), size);
}

TEST_F(HttpClientTest, RedirectsCarryNoAuthorizationToAnotherOrigin) {
  TestHttpServer other;
  other.script("/object", {ScriptedReply::json(200, "{}")});
  // The two servers share a host but differ in port, and that alone makes them different origins.
  server.script("/same", {ScriptedReply::redirect(302, server.baseUrl() + "/target")});
  server.script("/target", {ScriptedReply::json(200, R"({"ok":true})")});
  server.script("/away", {ScriptedReply::redirect(302, other.baseUrl() + "/object")});
  auto client = clientFor(server.baseUrl());

  RequestOptions same = client->newRequest("GET", "/same");
  same.headers.set("Authorization", "Bearer t");
  RequestOptions away = client->newRequest("GET", "/away");
  away.headers.set("Authorization", "Bearer t");
  auto sameOut = await(client->fetch(same));
  auto awayOut = await(client->fetch(away));
  auto anonymous = await(client->get("/away"));

  ASSERT_TRUE(sameOut.response);
  EXPECT_EQ(server.requestsTo("/target").first().header(u"Authorization"), "Bearer t");
  ASSERT_TRUE(awayOut.error);
  // With a token set the client stops at the redirect instead of dropping the header and going on:
  // the 302 itself comes back as a bad response.
  EXPECT_EQ(awayOut.error->kind(), HttpClientExceptionKind::badResponse);
  EXPECT_EQ(awayOut.error->statusCode(), 302);
  ASSERT_TRUE(anonymous.response);  // without a token the redirect is followed
  ASSERT_EQ(other.requests().size(), 1);
  EXPECT_FALSE(other.requests().first().hasHeader(u"Authorization"));
}

// --- the chain ---------------------------------------------------------------

struct Journal {
  // Shared by all handlers of a test, so the order of the entries is the order of the calls.
  QStringList entries;
};

// Records each phase it sees and acts as told.
class Scripted final : public Interceptor {
 public:
  // throwError takes effect in the request phase; in the other two it falls to the default branch
  // and acts as next.
  enum class Act { next, resolve, reject, throwError };
  Scripted(QString name, Journal& journal) : name_(std::move(name)), journal_(journal) {}

  // Public and read at call time, so a test can change a handler's behaviour after the chain is
  // built and between calls.
  Act onRequestAct = Act::next;
  Act onResponseAct = Act::next;
  Act onErrorAct = Act::next;

  QCoro::Task<void> onRequest(RequestOptions options, RequestHandler& handler) override {
    // Noted before acting, so a handler that ends the phase or throws still shows in the journal.
    journal_.entries << name_ + ".request";
    switch (onRequestAct) {
      case Act::next:
        options.headers.set("X-Seen-By-" + name_, "1");
        handler.next(std::move(options));
        break;
      case Act::resolve:
        // 299 here and 298 in onError are codes no script sends, so a test can tell which phase
        // made the response.
        handler.resolve(responseFor(options, 299));
        break;
      case Act::reject:
        handler.reject(HttpClientException(HttpClientExceptionKind::unknown, options, std::nullopt, name_));
        break;
      case Act::throwError:
        // Thrown inside the coroutine, so it is stored in the task and rethrown where the chain
        // awaits it.
        throw std::runtime_error("request handler failed");
    }
    co_return;
  }
  QCoro::Task<void> onResponse(HttpResponse response, ResponseHandler& handler) override {
    journal_.entries << name_ + ".response";
    switch (onResponseAct) {
      case Act::resolve:
        handler.resolve(std::move(response));
        break;
      case Act::reject:
        // Copied, not moved: the same argument list also reads response.requestOptions.
        handler.reject(HttpClientException(HttpClientExceptionKind::badResponse, response.requestOptions, response,
                                           name_));
        break;
      default:
        handler.next(std::move(response));
    }
    co_return;
  }
  QCoro::Task<void> onError(HttpClientException error, ErrorHandler& handler) override {
    journal_.entries << name_ + ".error";
    switch (onErrorAct) {
      case Act::resolve:
        handler.resolve(responseFor(error.requestOptions(), 298));
        break;
      case Act::reject:
        // Replaces the incoming error and carries no response, so the original status is gone from
        // what the caller gets.
        handler.reject(HttpClientException(HttpClientExceptionKind::unknown, error.requestOptions(), std::nullopt,
                                           name_));
        break;
      default:
        handler.next(std::move(error));
    }
    co_return;
  }

 private:
  static HttpResponse responseFor(const RequestOptions& options, int status) {
    HttpResponse r;
    r.statusCode = status;
    r.requestOptions = options;
    return r;
  }
  QString name_;
  Journal& journal_;
};

class ChainTest : public HttpClientTest {
 protected:
  void SetUp() override {
    server.script("/ok", {ScriptedReply::json(200, "{}")});
    server.script("/fail", {ScriptedReply::json(500, "{}")});
    client = clientFor(server.baseUrl());
    // Chain order is the order of adding: chain[0] is A, chain[1] is B, chain[2] is C. The typed
    // pointers are kept so that a test can set the acts of a single handler.
    for (const char* name : {"A", "B", "C"}) {
      auto i = std::make_shared<Scripted>(name, journal);
      chain.push_back(i);
      client->addInterceptor(i);
    }
  }
  // Declared before `chain` and `client` so that it is destroyed after them; the handlers hold a
  // reference to it.
  Journal journal;
  std::vector<std::shared_ptr<Scripted>> chain;
  std::shared_ptr<HttpClient> client;
};

TEST_F(ChainTest, HandlersRunInChainOrderInEveryPhase) {
  auto ok = await(client->get("/ok"));
  auto fail = await(client->get("/fail"));

  ASSERT_TRUE(ok.response);
  ASSERT_TRUE(fail.error);
  // Responses and errors pass through A, B, C as requests do, not in reverse. The 500 leaves no
  // .response entries: a bad status goes straight to the error phase.
  EXPECT_EQ(journal.entries, QStringList({"A.request", "B.request", "C.request", "A.response", "B.response",
                                          "C.response", "A.request", "B.request", "C.request", "A.error", "B.error",
                                          "C.error"}));
  // What a request handler changed reaches the server.
  EXPECT_EQ(server.requests().first().header(u"X-Seen-By-C"), "1");
}

TEST_F(ChainTest, RejectionInARequestHandlerSkipsTheErrorHandlers) {
  chain[1]->onRequestAct = Scripted::Act::reject;
  auto out = await(client->get("/ok"));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->message(), "B");
  // Neither C's request handler nor any error handler, A's included, runs after B rejects.
  EXPECT_EQ(journal.entries, QStringList({"A.request", "B.request"}));
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ChainTest, ResolveInARequestHandlerAnswersWithoutSending) {
  chain[0]->onRequestAct = Scripted::Act::resolve;
  auto out = await(client->get("/ok"));
  ASSERT_TRUE(out.response);
  EXPECT_EQ(out.response->statusCode, 299);
  // The made-up response goes straight to the caller; even A's own onResponse is skipped.
  EXPECT_EQ(journal.entries, QStringList({"A.request"}));
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ChainTest, ResolveInAnErrorHandlerEndsTheErrorPhase) {
  chain[1]->onErrorAct = Scripted::Act::resolve;
  auto out = await(client->get("/fail"));
  ASSERT_TRUE(out.response);
  EXPECT_EQ(out.response->statusCode, 298);
  EXPECT_EQ(journal.entries.filter(".error"), QStringList({"A.error", "B.error"}));
}

TEST_F(ChainTest, RejectInAnErrorHandlerEndsTheErrorPhaseWithItsError) {
  chain[0]->onErrorAct = Scripted::Act::reject;
  auto out = await(client->get("/fail"));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->message(), "A");
  EXPECT_EQ(journal.entries.filter(".error"), QStringList({"A.error"}));
}

TEST_F(ChainTest, ResponseHandlersCanEndThePhaseOrFailTheCall) {
  chain[0]->onResponseAct = Scripted::Act::resolve;
  auto resolved = await(client->get("/ok"));
  ASSERT_TRUE(resolved.response);
  // Ending the phase early is not a failure: B and C are passed over and the call succeeds.
  EXPECT_EQ(journal.entries.filter(".response"), QStringList({"A.response"}));

  // Clears the first call so that the journal holds just the second, in which A passes on and B
  // rejects.
  journal.entries.clear();
  chain[0]->onResponseAct = Scripted::Act::next;
  chain[1]->onResponseAct = Scripted::Act::reject;
  auto rejected = await(client->get("/ok"));
  ASSERT_TRUE(rejected.error);
  EXPECT_EQ(rejected.error->message(), "B");
  // A rejection in a response handler, like one in a request handler, does not enter the error
  // phase.
  EXPECT_TRUE(journal.entries.filter(".error").isEmpty());
}

TEST_F(ChainTest, AnExceptionInAHandlerEndsTheCall) {
  chain[2]->onRequestAct = Scripted::Act::throwError;
  auto out = await(client->get("/ok"));
  // An exception that is not an HttpClientException arrives in `other` as it was thrown, not
  // wrapped in an error.
  ASSERT_TRUE(out.other);
  EXPECT_THROW(std::rethrow_exception(out.other), std::runtime_error);
  EXPECT_TRUE(server.requests().isEmpty());
}

// Re-sends once through the client, with an extra of its own.
class ResendOnce final : public Interceptor {
 public:
  // Weak, because the client's list owns this interceptor; a shared pointer back would be a cycle
  // and neither would be freed.
  explicit ResendOnce(std::weak_ptr<HttpClient> client) : client_(std::move(client)) {}
  QCoro::Task<void> onRequest(RequestOptions options, RequestHandler& handler) override {
    // Recorded on each pass, so entry 0 is the first send and entry 1 the re-send.
    seenExtras.append(options.extra);
    handler.next(std::move(options));
    co_return;
  }
  QCoro::Task<void> onError(HttpClientException error, ErrorHandler& handler) override {
    RequestOptions options = error.requestOptions();
    // The mark travels in the request's extras. Without this check a server that keeps failing
    // would be asked again without end, since the nested fetch runs this handler too.
    if (options.extra.contains("resent")) {
      handler.next(std::move(error));
      co_return;
    }
    options.extra.insert("resent", true);
    try {
      // A success of the second call becomes the answer to the first. fetch throws on failure, and
      // the catch passes on that newer error in place of the first.
      handler.resolve(co_await client_.lock()->fetch(options));
    } catch (HttpClientException& e) {
      handler.next(std::move(e));
    }
  }
  QList<QVariantMap> seenExtras;

 private:
  std::weak_ptr<HttpClient> client_;
};

TEST_F(ChainTest, AResendPassesTheWholeChainAgainWithItsExtras) {
  // Replies are used in order: 503 to the first send, 200 to the second.
  server.script("/flaky", {ScriptedReply::json(503, "{}"), ScriptedReply::json(200, R"({"second":true})")});
  auto resend = std::make_shared<ResendOnce>(client);
  // Added last, so A, B and C see the 503 before it is re-sent.
  client->addInterceptor(resend);
  RequestOptions o = client->newRequest("GET", "/flaky");
  o.extra.insert("caller", "kept");

  auto out = await(client->fetch(o));

  ASSERT_TRUE(out.response);
  EXPECT_EQ((*out.response->data.json())["second"], true);
  EXPECT_EQ(server.countTo("/flaky"), 2);
  EXPECT_EQ(journal.entries.filter(".request").size(), 6);  // A, B, C twice
  ASSERT_EQ(resend->seenExtras.size(), 2);
  EXPECT_EQ(resend->seenExtras[1].value("caller"), "kept");
  EXPECT_EQ(resend->seenExtras[1].value("resent"), true);
}

}  // namespace
}  // namespace cindral
