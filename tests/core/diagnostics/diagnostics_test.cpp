// The health check and the two self-checks, against the loopback server.
#include <nlohmann/json.hpp>

#include "core/diagnostics/api_client.h"
#include "core/diagnostics/diagnostics_providers.h"
#include "core/diagnostics/diagnostics_service.h"
#include "core/diagnostics/health_response.h"
#include "core/network/interceptors/create_http_client.h"
#include "core/network/support/network_test_support.h"
#include "support/test_http_server.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using testing::waitTask;
using testing::ScriptedReply;
using testing::TestHttpServer;

// A missing member and a null member both decode to an absent value, and the unknown member "x" is
// ignored. A member of another type is refused instead of being converted.
TEST(HealthResponse, DecodesOptionalTextMembersStrictly) {
  EXPECT_EQ(HealthResponse::fromJson(ordered_json::parse(R"({"url":"https://api","origin":"1.2.3.4","x":1})")),
            (HealthResponse{QString("https://api"), QString("1.2.3.4")}));
  EXPECT_EQ(HealthResponse::fromJson(ordered_json::parse(R"({})")), HealthResponse{});
  EXPECT_EQ(HealthResponse::fromJson(ordered_json::parse(R"({"url":null})")), HealthResponse{});
  // Each text here is valid JSON, so the error has to come from fromJson and not from the parser.
  // Null is accepted as a member value but refused as the whole document.
  for (const char* bad : {R"({"url":5})", R"({"origin":{"ip":"x"}})", R"([])", R"("ok")", "null"}) {
    EXPECT_THROW(HealthResponse::fromJson(ordered_json::parse(bad)), ResponseDecodeError) << bad;
  }
  // An absent member is written as an explicit null instead of being left out, and url comes
  // before origin because the dump is compared as text.
  EXPECT_EQ(HealthResponse{QString("u")}.toJson().dump(), R"({"url":"u","origin":null})");
}

// In-memory store whose switches bend the read side while writes keep succeeding. With both
// switches set, failRead wins because read tests it first.
class FakeKeyValues final : public DiagnosticsKeyValueStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    // This body is a coroutine, so the exception is kept in the task and reaches the caller when
    // the task is awaited, not at the call to read.
    if (failRead) throw std::runtime_error("disk I/O error");
    if (corrupt) co_return QString("garbled");
    if (auto it = rows.find(key); it != rows.end()) co_return QString(*it);
    co_return std::nullopt;
  }
  QCoro::Task<void> write(QString key, QString value) override {
    ++writes;
    rows.insert(key, value);
    co_return;
  }
  QHash<QString, QString> rows;
  int writes = 0;
  bool corrupt = false;
  bool failRead = false;
};

class DiagnosticsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::useNoProxy(); }

  // Builds the service over a real HTTP client pointed at the loopback server, with retry delays
  // of 10 ms so that retries don't slow the tests. Script the server or change the network state
  // before the check runs; the store and clock can still be changed after this call.
  DiagnosticsService makeService() {
    HttpClientTimings t;
    t.receiveTimeout = 1000ms;
    t.retryDelays = {10ms, 10ms};
    auto client = createHttpClient(testing::testEnv(server.baseUrl()), testing::networkLogger(), network,
                                   std::make_shared<testing::FakeSecureStorage>(), t);
    // The clock captures this and reads now at each call, so a test can move the time after the
    // service is built. The service must therefore not outlive the fixture.
    return DiagnosticsService(keyValues, std::make_shared<ApiClient>(client), AppLogger::named("Cindral.诊断"),
                              [this] { return now; });
  }

  TestHttpServer server;
  std::shared_ptr<testing::FakeNetworkInfo> network = std::make_shared<testing::FakeNetworkInfo>();
  // Shared with the service, so a test can flip the switches or inspect the rows while the service
  // is in use.
  std::shared_ptr<FakeKeyValues> keyValues = std::make_shared<FakeKeyValues>();
  // UTC with non-zero milliseconds, so the stored text shows both the "Z" suffix and the
  // three-digit fraction.
  QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(8, 30, 5, 123), Qt::UTC);
  testing::NetworkLogCapture logs;
};

TEST_F(DiagnosticsTest, HealthyServer) {
  server.script("/v1/health", {ScriptedReply::json(200, R"({"url":"https://api.example.test","origin":"10.0.0.1"})")});
  auto service = makeService();

  const Result<HealthResponse> result = waitTask(service.checkNetwork());

  ASSERT_TRUE(result.isSuccess());
  EXPECT_EQ(result.valueOrNull()->url, "https://api.example.test");
  const auto& r = server.requestsTo("/v1/health").first();
  EXPECT_EQ(r.method, "GET");
  EXPECT_TRUE(r.query.isEmpty());
  EXPECT_TRUE(r.body.isEmpty());
  // The filter picks the messages of the check itself out of whatever else was logged, and the
  // list comparison also fixes their order.
  EXPECT_EQ(logs.containing(u"自检"),
            QStringList({"开始网络自检 | 接口=/v1/health", "网络自检成功 | 服务地址=https://api.example.test"}));
}

TEST_F(DiagnosticsTest, AnswerWithoutAddressLogsADash) {
  // An empty object is a valid answer: url is absent, the check still succeeds, and the log line
  // shows "-" in place of the address.
  server.script("/v1/health", {ScriptedReply::json(200, "{}")});
  auto service = makeService();
  ASSERT_TRUE(waitTask(service.checkNetwork()).isSuccess());
  EXPECT_EQ(logs.containing(u"网络自检成功"), QStringList({"网络自检成功 | 服务地址=-"}));
}

TEST_F(DiagnosticsTest, FailuresEndAsFailureResults) {
  // One server reply and the failure it must end in. A negative sends means that the number of
  // requests isn't checked for that case.
  struct Case {
    const char* name;
    ScriptedReply reply;
    FailureKind kind;
    std::optional<int> status;
    int sends;
  };
  const std::vector<Case> cases{
      {"503 after the retries", ScriptedReply::json(503, R"({"error":{"code":"maintenance"}})"), FailureKind::server,
       503, 3},
      {"404", ScriptedReply::json(404, "{}"), FailureKind::notFound, 404, 1},
      {"malformed JSON", ScriptedReply::json(200, R"({"url":)"), FailureKind::unknown, std::nullopt, 1},
      {"empty body", ScriptedReply::empty(200), FailureKind::unknown, std::nullopt, 1},
      {"not an object", ScriptedReply::json(200, R"(["url"])"), FailureKind::unknown, std::nullopt, 1},
      {"wrong member type", ScriptedReply::json(200, R"({"url":7})"), FailureKind::unknown, std::nullopt, 1},
      {"closed without status", ScriptedReply::closeWithoutStatus(), FailureKind::network, std::nullopt, -1},
  };
  for (const Case& c : cases) {
    // A new server for each case keeps the request count from including the requests of earlier
    // cases.
    TestHttpServer fresh;
    fresh.script("/v1/health", {c.reply});
    HttpClientTimings t;
    // Two delays allow two retries, so the 503 case is sent 1 + 2 = 3 times, while the 404 and the
    // undecodable answers are sent once.
    t.retryDelays = {10ms, 10ms};
    auto client = createHttpClient(testing::testEnv(fresh.baseUrl()), testing::networkLogger(), network,
                                   std::make_shared<testing::FakeSecureStorage>(), t);
    DiagnosticsService service(keyValues, std::make_shared<ApiClient>(client), AppLogger::named("Cindral.诊断"));
    // The log capture belongs to the fixture and outlives each pass of the loop. Without clearing
    // it, the second case would find two warnings instead of one.
    logs.clear();

    const Result<HealthResponse> result = waitTask(service.checkNetwork());

    ASSERT_TRUE(result.isFailure()) << c.name;
    EXPECT_EQ(result.failureOrNull()->kind(), c.kind) << c.name;
    EXPECT_EQ(result.failureOrNull()->statusCode(), c.status) << c.name;
    if (c.sends >= 0) EXPECT_EQ(fresh.countTo("/v1/health"), c.sends) << c.name;
    const QStringList warnings = logs.containing(u"网络自检失败 | ");
    // One warning is expected even after three sends, since the check logs its final result and
    // not each attempt. This must be an ASSERT because the next line indexes the list.
    ASSERT_EQ(warnings.size(), 1) << c.name;
    EXPECT_EQ(warnings[0], "网络自检失败 | " + result.failureOrNull()->message());
  }
}

TEST_F(DiagnosticsTest, OfflineGivesKindNetworkAndOneWarning) {
  network->setOnline(false);
  auto service = makeService();

  const Result<HealthResponse> result = waitTask(service.checkNetwork());

  ASSERT_TRUE(result.isFailure());
  EXPECT_EQ(*result.failureOrNull(), Failure(FailureKind::network, "当前设备未连接网络"));
  // The request is stopped on the client side while offline, so nothing reaches the server,
  // although it is running.
  EXPECT_TRUE(server.requests().isEmpty());
  // Two layers log here, in this order: first the client that cancels the request, then the check
  // that reports its own failure.
  EXPECT_EQ(logs.at(LogLevel::warning),
            QStringList({"网络不可用，已取消请求 | 方法=GET | 地址=" + server.baseUrl() + "/v1/health",
                         "网络自检失败 | 当前设备未连接网络"}));
}

TEST_F(DiagnosticsTest, DatabaseCheckWritesAndReadsBackTheTimeStamp) {
  auto service = makeService();

  EXPECT_EQ(waitTask(service.runDatabaseCheck()), "2026-03-01T08:30:05.123Z");
  // The clock moves by 60 seconds on the same service, so the second check has to take a new time.
  // It writes to the same key, which is why a single row holding the later value remains.
  now = now.addSecs(60);
  EXPECT_EQ(waitTask(service.runDatabaseCheck()), "2026-03-01T08:31:05.123Z");

  EXPECT_EQ(keyValues->rows, (QHash<QString, QString>{{"last_database_check", "2026-03-01T08:31:05.123Z"}}));
  EXPECT_EQ(logs.containing(u"数据库自检"),
            QStringList({"开始数据库自检 | key=last_database_check", "数据库自检成功 | 值=2026-03-01T08:30:05.123Z",
                         "开始数据库自检 | key=last_database_check", "数据库自检成功 | 值=2026-03-01T08:31:05.123Z"}));
}

TEST_F(DiagnosticsTest, DatabaseCheckFailsOnAMismatchOrAStoreError) {
  auto service = makeService();
  // The write goes through, but read now returns "garbled", so the comparison after reading back
  // has to fail.
  keyValues->corrupt = true;
  EXPECT_THROW(
      {
        try {
          // The inner catch checks the message and rethrows, so that EXPECT_THROW still sees the
          // exception and can check its type.
          waitTask(service.runDatabaseCheck());
        } catch (const DatabaseCheckMismatch& e) {
          EXPECT_STREQ(e.what(), "Database read/write mismatch");
          throw;
        }
      },
      DatabaseCheckMismatch);
  EXPECT_EQ(logs.at(LogLevel::severe), QStringList({"数据库自检失败 | 写入值与读取值不一致"}));

  keyValues->corrupt = false;
  // With corrupt off, the error raised by the store itself must reach the caller, not be turned
  // into a result.
  keyValues->failRead = true;
  EXPECT_THROW(waitTask(service.runDatabaseCheck()), std::runtime_error);
}

TEST(DiagnosticsProviders, BuildTheServiceOverTheSharedClient) {
  testing::useNoProxy();
  // The secure storage is a null pointer, which is enough because this test builds the objects and
  // sends no request.
  ProviderContainer scope{{
      appEnvProvider.overrideWithValue(AppEnv{AppEnvironment::dev, "http://127.0.0.1:9"}),
      networkInfoProvider.overrideWithValue(std::shared_ptr<NetworkInfo>(std::make_shared<testing::FakeNetworkInfo>())),
      secureStorageServiceProvider.overrideWithValue(std::shared_ptr<SecureStorageService>()),
      diagnosticsKeyValueStoreProvider.overrideWithValue(
          std::shared_ptr<DiagnosticsKeyValueStore>(std::make_shared<FakeKeyValues>())),
  }};
  auto client = scope.read(httpClientProvider);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->options().baseUrl, "http://127.0.0.1:9");
  // A second read gives the same pointer, so users of the provider within one container share one
  // client.
  EXPECT_EQ(client, scope.read(httpClientProvider));
  EXPECT_TRUE(scope.read(diagnosticsServiceProvider));
}

}  // namespace
}  // namespace cindral
