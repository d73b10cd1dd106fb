// The shared client's chain (request id, connectivity, auth, logging, retry)
// as createHttpClient builds it, against the scripted loopback server.
#include <QRegularExpression>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "core/network/interceptors/auth_interceptor.h"
#include "core/network/interceptors/connectivity_interceptor.h"
#include "core/network/interceptors/create_http_client.h"
#include "core/network/interceptors/logging_interceptor.h"
#include "core/network/interceptors/request_id_interceptor.h"
#include "core/network/interceptors/retry_interceptor.h"
#include "core/network/support/network_test_support.h"
#include "support/test_http_server.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::ScriptedReply;
using testing::TestHttpServer;

// The 4 after the second dash is the version digit and [89ab] the variant bits; capital letters do
// not match. The pattern is static, so it is compiled once.
bool isVersion4Uuid(const QString& text) {
  static const QRegularExpression pattern(
      "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return pattern.match(text).hasMatch();
}

class SharedClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::useNoProxy(); }

  // The client shares `network` and `storage` with the test, which can therefore change
  // connectivity or the stored token after the client exists.
  std::shared_ptr<HttpClient> makeClient(AppEnvironment environment = AppEnvironment::dev,
                                         HttpClientTimings timings = fastTimings()) {
    return createHttpClient(testing::testEnv(server.baseUrl(), environment), testing::networkLogger(), network,
                            storage, timings);
  }
  static HttpClientTimings fastTimings() {
    HttpClientTimings t;
    t.connectTimeout = 2000ms;
    t.sendTimeout = 2000ms;
    // Short enough that a reply that hangs fails quickly; a request sent three times ends after
    // about 3 × 150 + 10 + 30 = 490 ms.
    t.receiveTimeout = 150ms;
    t.retryDelays = {10ms, 30ms};
    return t;
  }

  TestHttpServer server;
  std::shared_ptr<testing::FakeNetworkInfo> network = std::make_shared<testing::FakeNetworkInfo>();
  std::shared_ptr<testing::FakeSecureStorage> storage = std::make_shared<testing::FakeSecureStorage>();
  testing::NetworkLogCapture logs;
};

template <class T>
bool holds(const std::shared_ptr<Interceptor>& i) {
  // Also true for a subclass of T; a null pointer gives false.
  return std::dynamic_pointer_cast<T>(i) != nullptr;
}

TEST_F(SharedClientTest, ProductSettingsAndChainPerEnvironment) {
  // No timings are passed and the built-in environments are used, so this checks the default
  // values, unlike makeClient.
  auto dev = createHttpClient(AppEnv::forEnvironment(AppEnvironment::dev), testing::networkLogger(), network, storage);
  auto prod = createHttpClient(AppEnv::forEnvironment(AppEnvironment::prod), testing::networkLogger(), network, storage);

  EXPECT_EQ(dev->options().baseUrl, "http://127.0.0.1:8787");
  EXPECT_EQ(dev->options().connectTimeout, 15s);
  EXPECT_EQ(dev->options().sendTimeout, 20s);
  EXPECT_EQ(dev->options().receiveTimeout, 20s);
  EXPECT_EQ(dev->options().headers.value(u"Accept"), "application/json");
  EXPECT_EQ(HttpClientTimings{}.retryDelays, (std::vector<std::chrono::milliseconds>{300ms, 900ms}));
  const RequestOptions o = dev->newRequest("GET", "/v1/health");
  EXPECT_EQ(o.uri().toString(), "http://127.0.0.1:8787/v1/health");
  // A new request starts with the client's own timeouts filled in.
  EXPECT_EQ(o.receiveTimeout, 20s);

  const auto& d = dev->interceptors();
  ASSERT_EQ(d.size(), 5u);
  EXPECT_TRUE(holds<RequestIdInterceptor>(d[0]) && holds<ConnectivityInterceptor>(d[1]) &&
              holds<AuthInterceptor>(d[2]) && holds<LoggingInterceptor>(d[3]) && holds<RetryInterceptor>(d[4]));
  // Production drops the logging interceptor and keeps the order of the other four.
  const auto& p = prod->interceptors();
  ASSERT_EQ(p.size(), 4u);
  EXPECT_TRUE(holds<RequestIdInterceptor>(p[0]) && holds<ConnectivityInterceptor>(p[1]) &&
              holds<AuthInterceptor>(p[2]) && holds<RetryInterceptor>(p[3]));

  const QStringList lines = logs.containing(u"网络客户端初始化完成");
  // One line per client, in the order they were created.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0],
            "网络客户端初始化完成 | 环境=dev | 地址=http://127.0.0.1:8787 | 连接超时=15s | 发送超时=20s | "
            "接收超时=20s | 网络日志=已开启");
  EXPECT_TRUE(lines[1].startsWith("网络客户端初始化完成 | 环境=prod | 地址=https://"));
  EXPECT_TRUE(lines[1].endsWith("网络日志=已关闭"));
}

TEST_F(SharedClientTest, RequestIdIsAFreshVersion4UuidThatReSendsKeep) {
  // A 503 is retried, so the second push is the chain's own re-send and not a new call.
  server.script("/v1/sync/push", {ScriptedReply::json(503, "{}"), ScriptedReply::json(200, "{}")});
  server.script("/v1/health", {ScriptedReply::json(200, "{}")});
  auto client = makeClient();

  ASSERT_TRUE(await(client->send("POST", "/v1/sync/push", HttpData::fromJson(Json::object()))).response);
  RequestOptions own = client->newRequest("GET", "/v1/health");
  own.headers.set("X-Request-Id", "caller-chosen");
  ASSERT_TRUE(await(client->fetch(own)).response);
  ASSERT_TRUE(await(client->get("/v1/health")).response);

  const auto pushes = server.requestsTo("/v1/sync/push");
  ASSERT_EQ(pushes.size(), 2);
  const QString id = pushes[0].header(u"X-Request-Id");
  EXPECT_TRUE(isVersion4Uuid(id)) << id.toStdString();
  // The re-send passes the chain again and must keep the id it already carries.
  EXPECT_EQ(pushes[1].header(u"X-Request-Id"), id);
  const auto health = server.requestsTo("/v1/health");
  EXPECT_EQ(health[0].header(u"X-Request-Id"), "caller-chosen");
  EXPECT_TRUE(isVersion4Uuid(health[1].header(u"X-Request-Id")));
  EXPECT_NE(health[1].header(u"X-Request-Id"), id);
  // One line per generated id, none for the caller's own.
  EXPECT_EQ(logs.containing(u"已生成请求 ID").size(), 2);
  // One line although the push was sent twice: the re-send finds the id already set.
  EXPECT_EQ(logs.containing(QString("已生成请求 ID | ID=") + id + " | POST " + server.baseUrl() + "/v1/sync/push").size(), 1);
}

TEST_F(SharedClientTest, OfflineRequestFailsBeforeSendingWithOneWarning) {
  network->setOnline(false);
  auto client = makeClient();

  auto out = await(client->get("/v1/health"));

  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), HttpClientExceptionKind::connectionError);
  EXPECT_EQ(out.error->message(), "当前设备未连接网络");
  EXPECT_TRUE(server.requests().isEmpty());
  // A connectionError would normally be re-sent; a second check would show that the retry
  // interceptor had seen this one.
  EXPECT_EQ(network->checks, 1);  // not re-sent
  EXPECT_EQ(logs.at(LogLevel::warning),
            QStringList({"网络不可用，已取消请求 | 方法=GET | 地址=" + server.baseUrl() + "/v1/health"}));
  // Connectivity stands before logging and retry in the chain, and a rejection in the request
  // phase runs no error handlers, so neither leaves a line.
  EXPECT_TRUE(logs.containing(u"发起请求").isEmpty());
  EXPECT_TRUE(logs.containing(u"请求失败").isEmpty());
  EXPECT_TRUE(logs.containing(u"请求重试").isEmpty());
}

TEST_F(SharedClientTest, BearerTokenOnlyWhenOneIsStored) {
  server.script("/v1/me", {ScriptedReply::json(200, "{}")});
  auto client = makeClient();
  struct Case {
    std::optional<QString> stored;
    QString expected;  // null: no header
  };
  // An empty stored token counts as none.
  const std::vector<Case> cases{{QString("tok-1"), "Bearer tok-1"}, {QString(""), QString()}, {std::nullopt, QString()}};
  for (const Case& c : cases) {
    // The same client serves every row, so the token must be read from storage for each request
    // and not kept from the first.
    storage->values.clear();
    if (c.stored) storage->values.insert("auth_token", *c.stored);
    ASSERT_TRUE(await(client->get("/v1/me")).response);
    EXPECT_EQ(server.requests().last().header(u"Authorization"), c.expected);
  }
  // The first row attaches a token; the empty and the missing one account for the two skips.
  EXPECT_EQ(logs.containing(QString("已附加认证令牌 | GET ") + server.baseUrl() + "/v1/me").size(), 1);
  EXPECT_EQ(logs.containing(QString("未找到认证令牌，跳过认证头 | GET ") + server.baseUrl() + "/v1/me").size(), 2);
}

TEST_F(SharedClientTest, TokenNeverGoesToAnotherOrigin) {
  // Same host but another port, which is enough to be another origin.
  TestHttpServer storageHost;
  storageHost.script("/bucket/snapshot", {ScriptedReply::empty(200)});
  server.script("/v1/sync/snapshot/prepare", {ScriptedReply::json(200, "{}")});
  storage->values.insert("auth_token", "secret-token");
  auto client = makeClient();

  // An absolute URL in place of a path replaces the base URL, so one client can upload to another
  // server.
  const QString presigned = storageHost.baseUrl() + "/bucket/snapshot?X-Amz-Signature=abc123&part=1";
  RequestOptions upload = client->newRequest("PUT", presigned);
  upload.data = HttpData::fromBytes("blob");
  upload.headers.set("Authorization", "Bearer secret-token");  // even one set by mistake
  ASSERT_TRUE(await(client->fetch(upload)).response);
  ASSERT_TRUE(await(client->send("POST", "/v1/sync/snapshot/prepare")).response);

  ASSERT_EQ(storageHost.requests().size(), 1);
  EXPECT_FALSE(storageHost.requests().first().hasHeader(u"Authorization"));
  EXPECT_EQ(server.requests().first().header(u"Authorization"), "Bearer secret-token");
  const QStringList skipped = logs.containing(u"目标不是 API 服务器，不附加认证令牌");
  ASSERT_EQ(skipped.size(), 1);
  // The query value is masked, the name stays; the loop below checks that neither token nor
  // signature appears in any captured line.
  EXPECT_TRUE(skipped[0].contains("X-Amz-Signature=***")) << skipped[0].toStdString();
  for (const QString& line : logs.all()) EXPECT_FALSE(line.contains("secret-token") || line.contains("abc123"));
}

TEST(ApiOrigin, SchemeHostAndPortMustMatch) {
  // No port is written, so https implies 443 and the row with :443 matches. Host names compare
  // without regard to case, a longer host that merely begins with the API's does not match, and a
  // relative URL has no host to compare.
  const QUrl api("https://api.example.test");
  struct Case {
    const char* url;
    bool api;
  };
  const Case cases[] = {
      {"https://api.example.test/v1/me", true},
      {"https://API.example.test:443/v1/me", true},
      {"http://api.example.test/v1/me", false},
      {"https://api.example.test:8443/v1/me", false},
      {"https://api.example.test.evil.test/v1/me", false},
      {"https://storage.example.test/object", false},
      {"/v1/me", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isApiOrigin(QUrl(c.url), api), c.api) << c.url;
  EXPECT_TRUE(isApiOrigin(QUrl("http://127.0.0.1:8787/x"), QUrl("http://127.0.0.1:8787")));
  // Hosts are compared as text: localhost is not resolved to 127.0.0.1.
  EXPECT_FALSE(isApiOrigin(QUrl("http://localhost:8787/x"), QUrl("http://127.0.0.1:8787")));
}

TEST(ApiOrigin, TheTokenTravelsOnlyOverHttpsOrToALoopbackHost) {
  const std::pair<const char*, bool> cases[] = {
      {"https://api.example.test/v1/me", true}, {"http://127.0.0.1:8787/v1/me", true},
      {"http://[::1]:8787/v1/me", true},        {"http://localhost:8787/v1/me", true},
      {"http://api.example.test/v1/me", false}, {"http://10.0.0.2/v1/me", false},
      {"ftp://api.example.test/x", false},
  };
  for (const auto& [url, secure] : cases) EXPECT_EQ(isSecureForToken(QUrl(url)), secure) << url;
}

TEST(RetryDecision, FollowsStatusKindAndPath) {
  // Builds the exception directly, so no request is sent. Without a status it carries no response
  // at all, as when a connection fails.
  const auto failure = [](HttpClientExceptionKind kind, std::optional<int> status, const char* path = "/v1/sync/push",
                          bool formatError = false) {
    RequestOptions o;
    o.baseUrl = "http://127.0.0.1:1";
    o.path = path;
    std::optional<HttpResponse> response;
    if (status) {
      response.emplace();
      response->statusCode = *status;
    }
    return HttpClientException(kind, o, response, "m", std::nullopt, formatError);
  };
  using K = HttpClientExceptionKind;
  // Picked codes, not a range: 501, 505 and 526 in the next list are 5xx too but are not re-sent.
  for (int status : {408, 429, 440, 460, 499, 500, 502, 503, 504, 520, 521, 522, 523, 524, 525, 527, 598, 599}) {
    EXPECT_TRUE(RetryInterceptor::shouldRetry(failure(K::badResponse, status))) << status;
  }
  for (int status : {400, 401, 403, 404, 409, 422, 501, 505, 526}) {
    EXPECT_FALSE(RetryInterceptor::shouldRetry(failure(K::badResponse, status))) << status;
  }
  EXPECT_TRUE(RetryInterceptor::shouldRetry(failure(K::badResponse, std::nullopt)));
  for (K kind : {K::connectionTimeout, K::sendTimeout, K::receiveTimeout, K::badCertificate, K::connectionError,
                 K::unknown}) {
    // The same failure is judged twice and differs only in path: the sign-in path refuses even
    // kinds that are otherwise re-sent.
    EXPECT_TRUE(RetryInterceptor::shouldRetry(failure(kind, std::nullopt)));
    EXPECT_FALSE(RetryInterceptor::shouldRetry(failure(kind, std::nullopt, "/v1/auth/refresh")));
  }
  EXPECT_FALSE(RetryInterceptor::shouldRetry(failure(K::cancel, std::nullopt)));
  // Kind unknown without the flag is re-sent above; a format error is not.
  EXPECT_FALSE(RetryInterceptor::shouldRetry(failure(K::unknown, 200, "/v1/health", true)));
  // 503 is on the re-send list, so this shows that the path rule wins.
  EXPECT_FALSE(RetryInterceptor::shouldRetry(failure(K::badResponse, 503, "/v1/auth/account")));
}

TEST_F(SharedClientTest, TimeoutsAreReSentTwiceExceptOnSignInPaths) {
  // The single scripted reply has to serve all the sends to its path.
  server.script("/v1/sync/push", {ScriptedReply::hang()});
  server.script("/v1/auth/refresh", {ScriptedReply::hang()});
  auto client = makeClient();

  auto push = await(client->send("POST", "/v1/sync/push", HttpData::fromJson(Json::object())));
  auto refresh = await(client->send("POST", "/v1/auth/refresh", HttpData::fromJson(Json::object())));

  ASSERT_TRUE(push.error && refresh.error);
  EXPECT_EQ(push.error->kind(), HttpClientExceptionKind::receiveTimeout);
  // The counter is kept in the request's extras: the first send plus two re-sends make the three
  // counted below.
  EXPECT_EQ(push.error->requestOptions().extra.value("retry_attempt"), 2);  // the last failure reaches the caller
  EXPECT_EQ(server.countTo("/v1/sync/push"), 3);
  EXPECT_EQ(refresh.error->kind(), HttpClientExceptionKind::receiveTimeout);
  EXPECT_EQ(server.countTo("/v1/auth/refresh"), 1);
}

TEST_F(SharedClientTest, StatusDecidesWhetherAnAnswerIsReSent) {
  auto client = makeClient();
  // Status, then how often the server should see the request: the first send plus two re-sends, or
  // just the first.
  const std::vector<std::pair<int, int>> cases{{503, 3}, {500, 3}, {429, 3}, {404, 1}, {422, 1}, {401, 1}};
  for (const auto& [status, sends] : cases) {
    // A path per status keeps the counts of the rows apart.
    const QString path = "/v1/mail/" + QString::number(status);
    server.script(path, {ScriptedReply::json(status, "{}")});
    auto out = await(client->get(path));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->statusCode(), status);
    EXPECT_EQ(server.countTo(path), sends) << status;
  }
}

TEST_F(SharedClientTest, ReSendsWaitThreeHundredThenNineHundredMilliseconds) {
  server.script("/v1/sync/pull", {ScriptedReply::json(503, "{}")});
  HttpClientTimings product;  // the real delays
  // Lowered from 20 s, so a stuck server fails the test sooner; the delays keep their defaults.
  product.receiveTimeout = 2000ms;
  auto client = makeClient(AppEnvironment::dev, product);

  auto out = await(client->get("/v1/sync/pull"));

  ASSERT_TRUE(out.error);
  const auto sent = server.requestsTo("/v1/sync/pull");
  ASSERT_EQ(sent.size(), 3);
  // Measured from arrival to arrival, so each gap includes the failed round trip: the delay is the
  // lower bound, and the upper bounds leave 600 ms of slack.
  const qint64 first = sent[1].receivedAtMs - sent[0].receivedAtMs;
  const qint64 second = sent[2].receivedAtMs - sent[1].receivedAtMs;
  EXPECT_GE(first, 300);
  EXPECT_LT(first, 900);
  EXPECT_GE(second, 900);
  EXPECT_LT(second, 1500);
  const QStringList retries = logs.containing(u"请求重试 | ");
  ASSERT_EQ(retries.size(), 2);
  EXPECT_TRUE(retries[0].startsWith(
      "请求重试 | [/v1/sync/pull] An error occurred during request, trying again (attempt: 1/2, wait 300 ms, error: "
      "HttpClientException [badResponse]: The server answered with status 503"))
      << retries[0].toStdString();
  EXPECT_TRUE(retries[1].contains("(attempt: 2/2, wait 900 ms, error: "));
  // Also shows the level: each line appears once among the fine records.
  for (const QString& line : retries) EXPECT_EQ(logs.at(LogLevel::fine).count(line), 1);
}

TEST_F(SharedClientTest, CancelDuringTheWaitStopsReSending) {
  server.script("/v1/sync/pull", {ScriptedReply::json(503, "{}")});
  HttpClientTimings t = fastTimings();
  t.retryDelays = {100ms, 100ms};
  auto client = makeClient(AppEnvironment::dev, t);
  RequestOptions o = client->newRequest("GET", "/v1/sync/pull");
  o.cancelToken = std::make_shared<CancelToken>();
  // Cancelled as soon as the re-send is announced, inside its wait.
  RootLogger::Subscription cancelOnRetry = RootLogger::subscribe([token = o.cancelToken](const LogRecord& r) {
    // The bracket limits this to the announcement; the line about the cancelled retry begins with
    // the same words but has no bracket there.
    if (r.message.startsWith(u"请求重试 | [")) token->cancel();
  });

  auto out = await(client->fetch(o));

  ASSERT_TRUE(out.error);
  // Cancelling the wait hands back the 503 that caused it, not a cancel error.
  EXPECT_EQ(out.error->kind(), HttpClientExceptionKind::badResponse);  // the first failure
  EXPECT_EQ(out.error->statusCode(), 503);
  EXPECT_EQ(server.countTo("/v1/sync/pull"), 1);
  EXPECT_EQ(logs.containing(u"请求重试 | Request was cancelled. Cancel retrying.").size(), 1);
}

TEST_F(SharedClientTest, ProductionRetriesQuietlyAndLogsNoTraffic) {
  server.script("/v1/sync/status", {ScriptedReply::json(502, "{}"), ScriptedReply::json(200, R"({"ok":1})")});
  auto client = makeClient(AppEnvironment::prod);

  auto out = await(client->get("/v1/sync/status"));

  ASSERT_TRUE(out.response);
  // Retrying goes on as in development; just its log lines and the traffic lines are absent.
  EXPECT_EQ(server.countTo("/v1/sync/status"), 2);
  EXPECT_TRUE(logs.containing(u"请求重试").isEmpty());
  EXPECT_TRUE(logs.containing(u"发起请求").isEmpty());
  EXPECT_TRUE(logs.containing(u"请求成功").isEmpty());
}

TEST_F(SharedClientTest, DevelopmentLogsEachPassOfTheChain) {
  // The 500 is re-sent, so one call makes two passes through the chain.
  server.script("/v1/devices", {ScriptedReply::json(500, R"({"error":{"code":"boom"}})"),
                                ScriptedReply::json(200, R"({"devices":[]})")});
  auto client = makeClient();

  ASSERT_TRUE(await(client->get("/v1/devices", {{"page", "1"}})).response);

  const QStringList requests = logs.containing(u"→ 发起请求");
  ASSERT_EQ(requests.size(), 2);
  const QString id = server.requests().first().header(u"X-Request-Id");
  EXPECT_EQ(requests[0], "→ 发起请求 | 方法=GET | 地址=" + server.baseUrl() + "/v1/devices?page=1 | 参数={\"page\":\"1\"}"
                         " | 请求ID=" + id);
  const QStringList failures = logs.containing(u"✕ 请求失败");
  // The failed pass is logged though the call as a whole succeeds.
  ASSERT_EQ(failures.size(), 1);
  // Start and end are checked apart because the elapsed time between them varies.
  EXPECT_TRUE(failures[0].startsWith("✕ 请求失败 | 类型=badResponse | 方法=GET | 地址=" + server.baseUrl() +
                                     "/v1/devices?page=1 | 耗时="));
  EXPECT_TRUE(failures[0].endsWith(" | 参数={\"page\":\"1\"} | 响应内容={\"error\":{\"code\":\"boom\"}}"))
      << failures[0].toStdString();
  const QStringList successes = logs.at(LogLevel::info).filter("← 请求成功");
  ASSERT_EQ(successes.size(), 1);
  EXPECT_TRUE(successes[0].startsWith("← 请求成功 | 状态码=200 | 方法=GET | 地址="));
  EXPECT_TRUE(successes[0].endsWith("ms | 响应内容={\"devices\":[]}"));
}

}  // namespace
}  // namespace cindral
