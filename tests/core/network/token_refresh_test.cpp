// One shared token refresh for a burst of 401s, one replay per request, and
// the device-revoked hand-off, through the real client and loopback server.
#include <QCoroTimer>

#include <nlohmann/json.hpp>

#include "core/network/interceptors/create_http_client.h"
#include "core/network/interceptors/logging_interceptor.h"
#include "core/network/interceptors/retry_interceptor.h"
#include "core/network/interceptors/token_refresh_interceptor.h"
#include "core/network/support/network_test_support.h"
#include "support/test_http_server.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::ScriptedReply;
using testing::TestHttpServer;

// Sees every request as it leaves the chain.
class ExtrasRecorder final : public Interceptor {
 public:
  QCoro::Task<void> onRequest(RequestOptions options, RequestHandler& handler) override {
    // Copies the extras before the options are moved on to the handler in the next step.
    seen.append(options.extra);
    handler.next(std::move(options));
    co_return;
  }
  QList<QVariantMap> seen;
};

// Wires a real client to a loopback server, with the two callbacks of the refresh interceptor
// driven by the fields below. Tests set those fields before sending, as the callbacks read them at
// call time.
class TokenRefreshTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::useNoProxy(); }

  void SetUp() override {
    // Each test starts with a token that the status route rejects, so the first request there
    // draws a 401.
    storage->values.insert("auth_token", "old");
    // The API accepts only the refreshed token.
    server.handle("/v1/sync/status", [](const testing::RecordedRequest& r) {
      return r.header(u"Authorization") == "Bearer new" ? ScriptedReply::json(200, R"({"ok":true})")
                                                        : ScriptedReply::json(401, R"({"error":{"code":"expired"}})");
    });
  }

  // Each call builds a fresh client, but the server, storage, recorder and logs are shared between
  // them. The callbacks capture this, so a client must not be used after the fixture is gone.
  std::shared_ptr<HttpClient> makeClient(AppEnvironment environment = AppEnvironment::dev) {
    HttpClientTimings t;
    t.receiveTimeout = 2000ms;
    // Short delays keep any retries from slowing the tests down.
    t.retryDelays = {10ms, 10ms};
    auto client = createHttpClient(testing::testEnv(server.baseUrl(), environment), testing::networkLogger(),
                                   std::make_shared<testing::FakeNetworkInfo>(), storage, t);
    attachTokenRefreshInterceptor(
        client, AppLogger::named("Cindral.认证"),
        [this](QString reason) -> QCoro::Task<void> {
          // Recorded before the possible throw, so a failing handler still counts as called.
          revocations << reason;
          if (revocationFails) throw std::runtime_error("keychain locked");
          co_return;
        },
        [this]() -> QCoro::Task<std::optional<QString>> {
          // Counted before the first suspension, so a second refresh started during the wait would
          // show up.
          ++refreshes;
          // Hold the refresh until the whole burst has reached the refresh
          // interceptor (each 401 is logged by the auth interceptor just
          // before), so that the test does not depend on timing.
          for (int i = 0; i < 400 && logs.containing(u"收到 401").size() < burst; ++i) co_await QCoro::sleepFor(5ms);
          if (refreshFails) throw std::runtime_error("refresh token rejected");
          // The callback itself stores the new token, and the replay picks it up from storage. A
          // missing or empty token leaves the old one in place.
          if (refreshedToken && !refreshedToken->isEmpty()) storage->values.insert("auth_token", *refreshedToken);
          // A copy: GCC 12 would move a named member out in co_return.
          co_return std::optional<QString>(refreshedToken);
        });
    // Added after the refresh interceptor is attached, so the recorder sits last and sees both
    // first sends and replays.
    client->addInterceptor(recorder);
    return client;
  }

  TestHttpServer server;
  std::shared_ptr<testing::FakeSecureStorage> storage = std::make_shared<testing::FakeSecureStorage>();
  std::shared_ptr<ExtrasRecorder> recorder = std::make_shared<ExtrasRecorder>();
  testing::NetworkLogCapture logs;
  int refreshes = 0;
  // The number of logged 401s the refresh callback waits for. It must not exceed the requests a
  // test sends, or the wait runs to its limit.
  int burst = 1;
  std::optional<QString> refreshedToken = QString("new");
  bool refreshFails = false;
  bool revocationFails = false;
  QStringList revocations;
};

TEST_F(TokenRefreshTest, ABurstOf401sSharesOneRefreshAndReplaysEachRequestOnce) {
  burst = 3;
  auto client = makeClient();

  // QCoro tasks start running when called, so all three requests are under way before the first
  // one is awaited.
  auto a = client->get("/v1/sync/status");
  auto b = client->get("/v1/sync/status");
  auto c = client->get("/v1/sync/status");
  auto outA = await(std::move(a));
  auto outB = await(std::move(b));
  auto outC = await(std::move(c));

  ASSERT_TRUE(outA.response && outB.response && outC.response);
  EXPECT_EQ(refreshes, 1);
  const auto sent = server.requestsTo("/v1/sync/status");
  // Three first sends answered 401 plus three replays make six.
  ASSERT_EQ(sent.size(), 6);
  QHash<QString, int> perId;
  int replays = 0;
  for (const auto& r : sent) {
    ++perId[r.header(u"X-Request-Id")];
    // The refresh is held until all three 401s are in, so no first send can carry the new token
    // and this header marks a replay.
    if (r.header(u"Authorization") == "Bearer new") ++replays;
  }
  EXPECT_EQ(replays, 3);
  EXPECT_EQ(perId.size(), 3);  // each replay keeps its request's id
  // Two sends per id: the rejected one and its single replay.
  for (int count : perId) EXPECT_EQ(count, 2);
  int retried = 0;
  for (const QVariantMap& extra : recorder->seen) retried += extra.value("auth_retried").toBool() ? 1 : 0;
  EXPECT_EQ(retried, 3);
  EXPECT_EQ(logs.containing(u"访问令牌已刷新，正在重放请求").size(), 1);
}

// Four kinds of 401 must reach the caller untouched: the refresh call itself, another sign-in
// path, a request already marked as replayed, and a request to a different origin.
TEST_F(TokenRefreshTest, SomeAnswersArePassedOnWithoutARefresh) {
  TestHttpServer other;
  other.script("/upload", {ScriptedReply::json(401, "{}")});
  server.script("/v1/auth/refresh", {ScriptedReply::json(401, "{}")});
  server.script("/v1/auth/account", {ScriptedReply::json(401, "{}")});
  auto client = makeClient();

  RequestOptions marked = client->newRequest("GET", "/v1/sync/status");
  // Sets the mark a replay carries, so the interceptor treats this first send as one.
  marked.extra.insert("auth_retried", true);
  const std::vector<std::pair<const char*, RequestOptions>> cases{
      {"refresh path", client->newRequest("POST", "/v1/auth/refresh")},
      {"sign-in path", client->newRequest("GET", "/v1/auth/account")},
      {"already replayed", marked},
      {"another origin", client->newRequest("PUT", other.baseUrl() + "/upload")},
  };
  for (const auto& [name, options] : cases) {
    auto out = await(client->fetch(options));
    ASSERT_TRUE(out.error) << name;
    EXPECT_EQ(out.error->statusCode(), 401) << name;
  }
  EXPECT_EQ(refreshes, 0);
  // One request means the 401 was not followed by a replay either.
  EXPECT_EQ(other.requests().size(), 1);
}

// The reason is handed over when a 403 from the API, outside the sign-in paths, carries the code
// in a JSON error object. The cases after the first each break one condition: sign-in path, other
// code, plain text body, other origin.
TEST_F(TokenRefreshTest, DeviceRevokedHandsTheReasonOverOnlyForTheApiOutsideSignIn) {
  TestHttpServer other;
  const QByteArray revoked = R"({"error":{"code":"device_revoked"}})";
  other.script("/v1/sync/push", {ScriptedReply::json(403, revoked)});
  server.script("/v1/sync/push", {ScriptedReply::json(403, revoked)});
  server.script("/v1/auth/logout", {ScriptedReply::json(403, revoked)});
  server.script("/v1/devices", {ScriptedReply::json(403, R"({"error":{"code":"not_owner"}})")});
  server.script("/v1/mail", {ScriptedReply::text(403, "device_revoked")});
  auto client = makeClient();
  struct Case {
    QString url;
    int calls;
  };
  const std::vector<Case> cases{{"/v1/sync/push", 1},
                                {"/v1/auth/logout", 0},
                                {"/v1/devices", 0},
                                {"/v1/mail", 0},
                                {other.baseUrl() + "/v1/sync/push", 0}};
  for (const Case& c : cases) {
    // The fixture is shared by the loop, so the list must be emptied for the count to belong to
    // this case.
    revocations.clear();
    auto out = await(client->send("POST", c.url));
    ASSERT_TRUE(out.error) << c.url.toStdString();
    EXPECT_EQ(out.error->statusCode(), 403);
    EXPECT_EQ(revocations.size(), c.calls) << c.url.toStdString();
    if (c.calls) EXPECT_EQ(revocations.first(), "device_revoked");
  }
  EXPECT_EQ(refreshes, 0);
}

// The callback's exception must not replace the server's answer: the caller still gets the 403,
// and the exception's text ends up in one warning.
TEST_F(TokenRefreshTest, AFailingRevocationHandlerIsLoggedAndThe403Stays) {
  server.script("/v1/sync/pull", {ScriptedReply::json(403, R"({"error":{"code":"device_revoked"}})")});
  revocationFails = true;
  auto client = makeClient();
  auto out = await(client->get("/v1/sync/pull"));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->statusCode(), 403);
  EXPECT_EQ(logs.at(LogLevel::warning).filter("设备撤销后清理会话失败 | keychain locked").size(), 1);
}

TEST_F(TokenRefreshTest, NoTokenFromTheRefreshLeavesThe401) {
  struct Case {
    const char* name;
    std::optional<QString> token;
    bool fails;
    int warnings;
  };
  // A missing or empty token ends quietly, and just the throwing case adds a warning. In all three
  // the storage keeps "old", so the next case starts with a 401 again.
  const Case cases[] = {{"nothing", std::nullopt, false, 0}, {"empty", QString(""), false, 0}, {"throws", {}, true, 1}};
  for (const Case& c : cases) {
    refreshes = 0;
    refreshedToken = c.token;
    refreshFails = c.fails;
    // Besides the counts below, the refresh callback's wait reads these logs; a 401 left from the
    // previous case would end that wait at once.
    logs.clear();
    auto client = makeClient();
    auto out = await(client->get("/v1/sync/status"));
    ASSERT_TRUE(out.error) << c.name;
    EXPECT_EQ(out.error->statusCode(), 401) << c.name;
    EXPECT_EQ(refreshes, 1) << c.name;
    EXPECT_TRUE(logs.containing(u"访问令牌已刷新").isEmpty()) << c.name;
    EXPECT_EQ(logs.containing(u"访问令牌刷新失败 | refresh token rejected").size(), c.warnings) << c.name;
  }
}

// The new token is stored but the server rejects it too. The replay carries auth_retried, so its
// 401 is passed on instead of starting another refresh, which would otherwise loop. The caller
// receives the replay's error, and the server sees two requests.
TEST_F(TokenRefreshTest, AReplayAnswered401IsNotRefreshedAgain) {
  refreshedToken = QString("still-wrong");
  auto client = makeClient();
  auto out = await(client->get("/v1/sync/status"));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->statusCode(), 401);
  EXPECT_TRUE(out.error->requestOptions().extra.value("auth_retried").toBool());
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(server.countTo("/v1/sync/status"), 2);
}

TEST_F(TokenRefreshTest, A401AfterTheRefreshEndedStartsANewOne) {
  auto client = makeClient();
  ASSERT_TRUE(await(client->get("/v1/sync/status")).response);
  // Replaces the good token from the first round, so the next request is rejected again. A
  // finished refresh is not reused: the second 401 runs the callback anew, which stores "new" once
  // more.
  storage->values.insert("auth_token", "expired-again");
  auto second = await(client->get("/v1/sync/status"));
  ASSERT_TRUE(second.response);
  EXPECT_EQ(refreshes, 2);
}

TEST_F(TokenRefreshTest, AttachesBeforeLoggingOrAtTheEndAndOnlyOnce) {
  auto dev = makeClient(AppEnvironment::dev);
  const auto& d = dev->interceptors();
  ASSERT_EQ(d.size(), 7u);  // id, connectivity, auth, refresh, logging, retry, recorder
  // The refresh interceptor goes in directly before logging instead of at the end, pushing logging
  // to index 4.
  EXPECT_TRUE(std::dynamic_pointer_cast<TokenRefreshInterceptor>(d[3]));
  EXPECT_TRUE(std::dynamic_pointer_cast<LoggingInterceptor>(d[4]));

  auto prod = createHttpClient(testing::testEnv(server.baseUrl(), AppEnvironment::prod), testing::networkLogger(),
                               std::make_shared<testing::FakeNetworkInfo>(), storage);
  // Empty callbacks are enough here because no request is sent through this client.
  auto first = attachTokenRefreshInterceptor(prod, AppLogger::named("Cindral.认证"), {}, {});
  // The second call adds nothing and returns the interceptor already present, so the size below
  // stays at five.
  auto second = attachTokenRefreshInterceptor(prod, AppLogger::named("Cindral.认证"), {}, {});
  EXPECT_EQ(first, second);
  const auto& p = prod->interceptors();
  ASSERT_EQ(p.size(), 5u);
  EXPECT_TRUE(std::dynamic_pointer_cast<RetryInterceptor>(p[3]));
  // The prod chain offers no logging interceptor to go before, so the new one is appended after
  // retry.
  EXPECT_EQ(std::dynamic_pointer_cast<TokenRefreshInterceptor>(p[4]), first);
}

// The code must be a string under "error" in a body already held as JSON. A number, a string in
// place of the object, or a top-level code gives nullopt.
TEST(ErrorCode, ReadsOnlyATextCodeInsideAnErrorObject) {
  const auto codeOf = [](HttpData data) {
    HttpResponse r;
    r.statusCode = 403;
    r.data = std::move(data);
    return TokenRefreshInterceptor::errorCode(
        HttpClientException(HttpClientExceptionKind::badResponse, RequestOptions{}, r));
  };
  EXPECT_EQ(codeOf(HttpData::fromJson({{"error", {{"code", "device_revoked"}}}})), "device_revoked");
  EXPECT_EQ(codeOf(HttpData::fromJson({{"error", {{"code", 7}}}})), std::nullopt);
  EXPECT_EQ(codeOf(HttpData::fromJson({{"error", "device_revoked"}})), std::nullopt);
  EXPECT_EQ(codeOf(HttpData::fromJson({{"code", "device_revoked"}})), std::nullopt);
  // The same JSON held as text is not parsed here, unlike in the log formatter, which decodes such
  // text.
  EXPECT_EQ(codeOf(HttpData::fromText(R"({"error":{"code":"device_revoked"}})")), std::nullopt);
  EXPECT_EQ(codeOf(HttpData()), std::nullopt);
}

}  // namespace
}  // namespace cindral
