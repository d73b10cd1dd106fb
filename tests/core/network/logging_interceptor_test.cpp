// The network log lines: redaction, omitted paths, limits and line shapes.
#include <nlohmann/json.hpp>

#include "core/network/interceptors/logging_interceptor.h"
#include "core/network/log_redaction.h"
#include "core/network/support/network_test_support.h"

namespace cindral {
namespace {

using testing::waitTask;

// Matching ignores case and looks at parts of a name, but not by plain substring: "OTP" and "code"
// match while "otpCount" and "errorCode" do not, and "nonce" matches while "nonces_seen" does not.
// "authorizationCode" and "verification_code" show that some names ending in code still count as
// secret.
TEST(SensitiveKey, MatchesSecretLookingNamesOnly) {
  for (const char* key : {"password", "X-Auth-Token", "refresh_token", "Set-Cookie", "private_key", "verification_code",
                          "OTP", "client-secret", "Authorization", "passwd", "aws_credential", "X-Amz-Signature", "code", "nonce", "wrapped", "wrappedKey",
                          "codeVerifier", "code_verifier", "authorizationCode"}) {
    EXPECT_TRUE(isSensitiveKey(QString(key))) << key;
  }
  for (const char* key : {"otpCount", "email", "page", "id", "errorCode", "verification", "nonces_seen"}) {
    EXPECT_FALSE(isSensitiveKey(QString(key))) << key;
  }
}

TEST(DisplayUri, RedactsSensitiveQueryValuesAndGroupsRepeatedNames) {
  EXPECT_EQ(displayUri(QUrl("http://h/v1/x?token=abc&page=2")), "http://h/v1/x?token=***&page=2");
  // Values are grouped under the first place their name appears, so a=1, secret, a=2, secret
  // becomes both a values followed by one secret. The two secret values collapse into a single
  // "***", which also hides how many there were.
  EXPECT_EQ(displayUri(QUrl("http://h/x?a=1&secret=s1&a=2&secret=s2")), "http://h/x?a=1&a=2&secret=***");
  EXPECT_EQ(displayUri(QUrl("https://h:8443/plain/path")), "https://h:8443/plain/path");
}

TEST(PayloadFormat, RedactsJsonAtEveryLevelAndKeepsOtherValues) {
  // The expected string lists the keys in the order written here, which is not alphabetical, so
  // this relies on Json keeping insertion order.
  const Json body = {{"email", "a@b.test"}, {"password", "hunter2"}, {"nested", {{"accessToken", "t"}, {"n", 1}}},
                     {"list", Json::array({{{"refresh_token", "r"}}, 2})}};
  EXPECT_EQ(LoggingInterceptor::formatPayload(HttpData::fromJson(body)),
            R"({"email":"a@b.test","password":"***","nested":{"accessToken":"***","n":1},"list":[{"refresh_token":"***"},2]})");
  // Text that is JSON is decoded and redacted; other text stays as it is.
  EXPECT_EQ(LoggingInterceptor::formatPayload(HttpData::fromText(R"(  {"secret": "x"} )")), R"({"secret":"***"})");
  EXPECT_EQ(LoggingInterceptor::formatPayload(HttpData::fromText("password=plain")), "password=plain");
  EXPECT_EQ(LoggingInterceptor::formatPayload(HttpData::fromText("{not json")), "{not json");
  // Raw bytes are described by their count alone; their content never reaches the line.
  EXPECT_EQ(LoggingInterceptor::formatPayload(HttpData::fromBytes(QByteArray(5, 'b'))), "<5 bytes>");
  // Empty text and absent data both give nullopt rather than an empty string. EmptyBodiesAddNoPart
  // below shows the effect: the line has no body part at all.
  EXPECT_EQ(LoggingInterceptor::formatPayload(HttpData::fromText("")), std::nullopt);
  EXPECT_EQ(LoggingInterceptor::formatPayload(HttpData()), std::nullopt);
  // A name given once stays a plain string, while a repeated name becomes an array of its values
  // in order.
  EXPECT_EQ(LoggingInterceptor::formatQuery({{"token", "abc"}, {"page", "2"}, {"page", "3"}}),
            R"({"token":"***","page":["2","3"]})");
}

TEST(PayloadFormat, CutsLongTextsAndDeepNesting) {
  const QString long9000(9000, u'x');
  // The limit is 8192 characters: 9000 are cut to the first 8192, and the suffix states the
  // original length. The suffix comes on top of the limit, so a cut text is slightly longer than
  // 8192.
  EXPECT_EQ(LoggingInterceptor::formatPayload(HttpData::fromText(long9000)),
            QString(8192, u'x') + "…(已截断，原始长度 9000)");
  // A text of exactly the limit passes unchanged and gets no suffix.
  EXPECT_EQ(LoggingInterceptor::truncate(QString(8192, u'y')), QString(8192, u'y'));

  // Ten maps deep: the value eight levels below the top is written, the map
  // nine levels below reads "<deep>".
  Json deep = {{"leaf", "end"}};
  // Wraps from the inside out, so l1 ends up outermost and l9 directly holds the leaf map, which
  // is the tenth map and the one replaced.
  for (int level = 9; level >= 1; --level) deep = Json{{"l" + std::to_string(level), deep}};
  const QString text = *LoggingInterceptor::formatPayload(HttpData::fromJson(deep));
  EXPECT_TRUE(text.contains(R"("l8":{"l9":"<deep>"})")) << text.toStdString();
  EXPECT_FALSE(text.contains("end"));
}

class LoggingLines : public ::testing::Test {
 protected:
  static RequestOptions request(const QString& path) {
    RequestOptions o;
    o.method = "POST";
    o.baseUrl = "http://127.0.0.1:8787";
    o.path = path;
    return o;
  }
  // The clock the interceptor reads. The lambda below captures this and returns the current value
  // on each call, so a test moves time forward by changing the field.
  qint64 now = 1'700'000'000'000;
  LoggingInterceptor interceptor{testing::networkLogger(), [this] { return now; }};
  testing::NetworkLogCapture logs;
};

TEST_F(LoggingLines, RequestAndResponseLines) {
  // The success line needs the options that came out of onRequest, because the start time travels
  // in their extra map and the elapsed time is the clock's difference from it.
  RequestOptions o = request("/v1/mail");
  o.queryParameters = {{"token", "abc"}, {"page", "2"}};
  o.headers.set("X-Request-Id", "rid-1");
  o.data = HttpData::fromJson({{"subject", "Buy"}, {"password", "p"}});
  RequestHandler handler;
  waitTask(interceptor.onRequest(o, handler));
  const auto* passed = std::get_if<RequestOptions>(&handler.outcome());
  ASSERT_NE(passed, nullptr);
  EXPECT_EQ(passed->extra.value("_cindral_started_at").toLongLong(), now);

  // With the start stamped at the old value, this step is what yields 耗时=42ms below.
  now += 42;
  HttpResponse response;
  response.statusCode = 200;
  response.requestOptions = *passed;
  response.data = HttpData::fromJson({{"id", 1}});
  ResponseHandler responseHandler;
  waitTask(interceptor.onResponse(response, responseHandler));

  // The request is logged at fine and the success at info, one line each. The address and the
  // parameter part are both redacted, and the request id is written on the request line alone.
  EXPECT_EQ(logs.at(LogLevel::fine),
            QStringList({"→ 发起请求 | 方法=POST | 地址=http://127.0.0.1:8787/v1/mail?token=***&page=2 | "
                         R"(参数={"token":"***","page":"2"} | 请求体={"subject":"Buy","password":"***"} | 请求ID=rid-1)"}));
  EXPECT_EQ(logs.at(LogLevel::info),
            QStringList({"← 请求成功 | 状态码=200 | 方法=POST | 地址=http://127.0.0.1:8787/v1/mail?token=***&page=2 | "
                         R"(耗时=42ms | 响应内容={"id":1})"}));
}

// For these paths the bodies are replaced by a placeholder in all three kinds of line, while query
// parameters are still written with the usual redaction.
TEST_F(LoggingLines, SignInAndSyncPayloadsAreOmitted) {
  for (const char* path : {"/v1/auth/refresh", "/v1/sync/pull"}) {
    // Clearing per path lets the size check below count three lines for this path alone.
    logs.clear();
    RequestOptions o = request(path);
    o.queryParameters = {{"cursor", "9"}, {"token", "t"}};
    o.data = HttpData::fromJson({{"refreshToken", "r"}, {"deviceId", "d"}});
    RequestHandler handler;
    waitTask(interceptor.onRequest(o, handler));
    HttpResponse response;
    response.statusCode = 200;
    // These are the original options, not the ones passed on by onRequest, so the failure check
    // below looks just for "ms" and not for a number.
    response.requestOptions = o;
    response.data = HttpData::fromJson({{"events", Json::array()}});
    ResponseHandler responseHandler;
    waitTask(interceptor.onResponse(response, responseHandler));
    HttpClientException failure(HttpClientExceptionKind::badResponse, o, response, "The server answered");
    ErrorHandler errorHandler;
    waitTask(interceptor.onError(failure, errorHandler));

    const QStringList lines = logs.all();
    // One line per call, in call order: request, response, failure. The index checks below depend
    // on that order.
    ASSERT_EQ(lines.size(), 3) << path;
    EXPECT_TRUE(lines[0].endsWith(R"( | 参数={"cursor":"9","token":"***"} | 请求体=<已省略>)")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" | 响应内容=<已省略>"));
    EXPECT_TRUE(lines[2].endsWith("ms | 原因=The server answered | 请求体=<已省略> | 响应内容=<已省略>"))
        << lines[2].toStdString();
    for (const QString& line : lines) EXPECT_FALSE(line.contains("deviceId") || line.contains("events"));
  }
}

// onRequest is not run here, so the options hold no start time and the duration falls back to 0ms.
// Without a message the reason reads 未知, and without payloads the line ends after it.
TEST_F(LoggingLines, FailureLineWithoutStartTimeOrPayloads) {
  RequestOptions o = request("/v1/devices");
  o.method = "GET";
  HttpClientException failure(HttpClientExceptionKind::receiveTimeout, o);
  ErrorHandler handler;
  waitTask(interceptor.onError(failure, handler));
  EXPECT_EQ(logs.at(LogLevel::warning),
            QStringList({"✕ 请求失败 | 类型=receiveTimeout | 方法=GET | 地址=http://127.0.0.1:8787/v1/devices | "
                         "耗时=0ms | 原因=未知"}));
  // Logging does not swallow the failure: the handler's outcome still holds the exception for the
  // next interceptor.
  EXPECT_NE(std::get_if<HttpClientException>(&handler.outcome()), nullptr);
}

TEST_F(LoggingLines, EmptyBodiesAddNoPart) {
  RequestOptions o = request("/v1/mailbox/rotate");
  // Empty text rather than absent data, so this covers a body that exists but has nothing to show.
  o.data = HttpData::fromText("");
  RequestHandler handler;
  waitTask(interceptor.onRequest(o, handler));
  HttpResponse response;
  response.statusCode = 204;
  response.requestOptions = o;
  response.data = HttpData::fromText("");
  ResponseHandler responseHandler;
  waitTask(interceptor.onResponse(response, responseHandler));
  for (const QString& line : logs.all()) {
    EXPECT_FALSE(line.contains("请求体") || line.contains("响应内容")) << line.toStdString();
  }
}

}  // namespace
}  // namespace cindral
