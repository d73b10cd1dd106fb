// The account endpoints against the loopback server: bodies sent, replies
// read, and the error mapping.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/network/interceptors/create_http_client.h"
#include "core/network/support/network_test_support.h"
#include "core/network/support/test_http_server.h"
#include "features/auth/data/auth_api.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::TestHttpServer;
using testing::waitTask;

const QByteArray kSessionReply =
    R"({"accessToken":"at","refreshToken":"rt","expiresIn":60,"user":{"id":"u1"},"workspace":{"id":"w1"},"device":{"id":"d1"}})";

class AuthApiTest : public ::testing::Test {
 protected:
  // Set once before any client exists, so that requests to the loopback address are not sent
  // through a system proxy.
  static void SetUpTestSuite() { testing::useNoProxy(); }

  std::shared_ptr<HttpClient> client() {
    HttpClientTimings t;
    t.receiveTimeout = 2000ms;
    // No retry delays, so the error cases do not sit through waits between attempts.
    t.retryDelays = {};
    return createHttpClient(testing::testEnv(server.baseUrl(), AppEnvironment::prod), testing::networkLogger(),
                            std::make_shared<testing::FakeNetworkInfo>(), storage, t);
  }
  // `index` counts the requests to this path since the test began, starting with 0 for the first.
  Json bodyOf(const QString& path, int index = 0) {
    return Json::parse(server.requestsTo(path).at(index).body.toStdString());
  }
  template <class T>
  AuthException failureOf(QCoro::Task<T> task) {
    try {
      waitTask(std::move(task));
    } catch (const AuthException& e) {
      return e;
    }
    // Reached when the task succeeds. The empty exception returned next lets the caller's own
    // comparison fail as well; exceptions of other types pass through.
    ADD_FAILURE() << "no AuthException";
    return AuthException("", "");
  }

  TestHttpServer server;
  std::shared_ptr<testing::FakeSecureStorage> storage = std::make_shared<testing::FakeSecureStorage>();
  // Declared after `server` and `storage` because client() reads both, and members are initialised
  // in declaration order. The fixed clock makes expiry times exact.
  AuthApi api{client(), [] { return AuthInstant(1'000'000); }};
  AuthDeviceInput device{"nonce_x", "windows", "Cindral on windows", QString("Debian"), std::nullopt};
};

TEST_F(AuthApiTest, SignInBodiesAndSessionReplies) {
  for (const char* path : {"/v1/auth/account", "/v1/auth/google", "/v1/auth/apple"}) {
    server.script(path, {ScriptedReply::json(200, kSessionReply)});
  }
  const AuthSession s = waitTask(api.loginWithAccount("me@x", device, "pw"));
  EXPECT_TRUE(s.isValid());
  // The clock counts microseconds: 1'000'000 plus expiresIn of 60 seconds, 60'000'000, gives
  // 61'000'000.
  EXPECT_EQ(s.expiresAt, 61'000'000);
  // Compared as text, so key order counts too. The device has no app version, and its key is left
  // out instead of being sent as null.
  EXPECT_EQ(bodyOf("/v1/auth/account").dump(),
            R"({"account":"me@x","password":"pw","device":{"nonce":"nonce_x","platform":"windows","name":"Cindral on windows","osVersion":"Debian"}})");

  waitTask(api.loginWithGoogleDesktop("code", "verifier", device, "http://127.0.0.1:1/callback"));
  std::vector<std::string> keys;
  const Json google = bodyOf("/v1/auth/google");
  for (const auto& [k, v] : google.items()) keys.push_back(k);
  // The keys are not in alphabetical order, so this also checks that the body keeps the order in
  // which they were added.
  EXPECT_EQ(keys, (std::vector<std::string>{"authorizationCode", "redirectUri", "codeVerifier", "device"}));
  waitTask(api.loginWithGoogle(device, "idt"));
  // Both Google sign-ins post to the same path, so the second body is at index 1.
  EXPECT_EQ(bodyOf("/v1/auth/google", 1)["identityToken"], "idt");

  waitTask(api.loginWithApple(device, "n1", std::nullopt, QString("c1"), QString("https://r")));
  const Json apple = bodyOf("/v1/auth/apple");
  // The identity token was passed as nullopt, which must drop the key entirely.
  EXPECT_FALSE(apple.contains("identityToken"));
  keys.clear();
  for (const auto& [k, v] : apple.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"authorizationCode", "redirectUri", "nonce", "device"}));
}

TEST_F(AuthApiTest, ErrorMapping) {
  // An empty `message` means the exact text is not compared, though it must still be non-empty.
  // `invalidates` follows the status and not the code: network_error ends the session with 400 but
  // not with 503. Validation issues with a text path are added in brackets, giving "Invalid input
  // (account: Required)"; an issue whose path is the number 3 is skipped, so "M" stays as it is.
  struct Case {
    int status;
    QByteArray body;
    QString code;
    QString message;
    bool invalidates;
  } cases[] = {
      {401, R"({"error":{"code":"token_expired","message":"Expired"}})", "token_expired", "Expired", true},
      {400, "<html>gateway</html>", "network_error", "", true},
      {422,
       R"({"error":{"code":"validation_failed","message":"Invalid input","details":{"issues":[{"path":"account","message":"Required"},{"path":3,"message":"x"}]}}})",
       "validation_failed", "Invalid input (account: Required)", false},
      {422, R"({"error":{"code":"v","message":"M","details":{"issues":[{"path":3,"message":"x"}]}}})", "v", "M", false},
      {503, R"({"error":"busy"})", "network_error", "", false},
  };
  for (const Case& c : cases) {
    ScriptedReply r = ScriptedReply::json(c.status, c.body);
    // The HTML body is sent with its matching content type, like a gateway's error page in place
    // of an API reply.
    if (c.body.startsWith('<')) r.contentType = "text/html";
    server.script("/v1/auth/refresh", {r});
    // Fresh for each case, so a refresh that does not throw is compared with empty values and not
    // with the previous case's error.
    AuthException e("", "");
    try {
      waitTask(api.refresh("rt"));
      ADD_FAILURE() << c.status;
    } catch (const AuthException& caught) {
      e = caught;
    }
    EXPECT_EQ(e.code(), c.code) << c.body.constData();
    if (!c.message.isEmpty()) EXPECT_EQ(e.message(), c.message);
    EXPECT_FALSE(e.message().isEmpty());
    EXPECT_EQ(e.statusCode(), c.status);
    EXPECT_EQ(e.isSessionInvalidation(), c.invalidates) << c.body.constData();
  }
  EXPECT_EQ(bodyOf("/v1/auth/refresh").dump(), R"({"refreshToken":"rt"})");

  // No reply and no client message.
  const AuthException bare = mapHttpFailure(HttpClientException(HttpClientExceptionKind::connectionError, {}));
  EXPECT_EQ(bare.code(), "network_error");
  EXPECT_EQ(bare.message(), "Authentication failed.");
  // Without a reply there is no status, and the field must be empty rather than 0.
  EXPECT_FALSE(bare.statusCode());
}

TEST_F(AuthApiTest, LogoutDevicesRevokeAndDeletion) {
  // Two calls, two replies. A 401 counts as a successful logout, so the first call must not throw;
  // the 500 has to surface with its own code "x".
  server.script("/v1/auth/logout", {ScriptedReply::json(401, "{}"), ScriptedReply::json(500, R"({"error":{"code":"x"}})")});
  waitTask(api.logout("tok"));
  EXPECT_EQ(server.requestsTo("/v1/auth/logout").at(0).header(u"Authorization"), "Bearer tok");
  EXPECT_EQ(failureOf(api.logout("tok")).code(), "x");

  server.script("/v1/devices",
                {ScriptedReply::json(200, R"({"devices":[{"id":"a","current":true},{"id":"b","revokedAt":"2026-01-01T00:00:00Z"}]})")});
  const QList<AuthDevice> devices = waitTask(api.listDevices());
  // An assertion and not an expectation, since the lines below index into the list.
  ASSERT_EQ(devices.size(), 2);
  EXPECT_TRUE(devices[0].current);
  EXPECT_TRUE(devices[1].revokedAt.has_value());
  // A malformed list is no empty list.
  for (const char* body : {"", R"({"devices":{}})", R"({"devices":[7]})", R"({})", "[]"}) {
    server.script("/v1/devices", {ScriptedReply::json(200, body)});
    EXPECT_EQ(failureOf(api.listDevices()).code(), "invalid_response") << body;
  }

  // The id "a/b c" must stay a single path segment: the slash becomes %2F and the space %20.
  // Unescaped, the slash would split it and address a different path.
  server.script("/v1/devices/a%2Fb%20c/revoke", {ScriptedReply::json(200, "{}")});
  waitTask(api.revokeDevice("a/b c"));
  ASSERT_EQ(server.requests().last().path, "/v1/devices/a%2Fb%20c/revoke");

  server.script("/v1/me", {ScriptedReply::json(200, "{}")});
  waitTask(api.deleteAccount());
  EXPECT_EQ(server.requests().last().method, "DELETE");
  // The DELETE request carries a body with an explicit confirmation.
  EXPECT_EQ(bodyOf("/v1/me").dump(), R"({"confirm":"DELETE"})");
}

TEST_F(AuthApiTest, AppleBridgeSendsThePortAndReadsLeniently) {
  server.script("/v1/auth/apple/bridge",
                {ScriptedReply::json(200, R"({"state":"s1","clientId":5,"redirectUri":"https://r","expiresAt":1})")});
  const AppleBridgeInfo info = waitTask(api.appleBridge(4321));
  EXPECT_EQ(server.requests().last().query, "port=4321");
  EXPECT_EQ(info.state, "s1");
  // A number where text is expected reads as an empty string, and the other fields are still taken
  // over.
  EXPECT_TRUE(info.clientId.isEmpty());
  EXPECT_EQ(info.redirectUri, "https://r");
}

TEST(DeviceInfoTest, VersionsAreCutAndEmptyOnesLeftOut) {
  // The first callback supplies the app version, the second the OS version. The empty app version
  // is dropped, and the 80 characters of the OS version are cut to 64.
  DefaultDeviceInfoProvider info([] { return std::optional<QString>(QString()); },
                                 [] { return std::optional<QString>(QString(80, 'v')); });
  const AuthDeviceInput d = waitTask(info.describe("nonce_1"));
  EXPECT_EQ(d.osVersion, QString(64, 'v'));
  EXPECT_FALSE(d.appVersion);
  EXPECT_FALSE(d.toJson().contains("appVersion"));
  // A version callback that throws counts as no version: describe() still succeeds, and the JSON
  // holds just nonce, platform and name.
  DefaultDeviceInfoProvider failing([]() -> std::optional<QString> { throw std::runtime_error("no"); },
                                    []() -> std::optional<QString> { return std::nullopt; });
  const AuthDeviceInput f = waitTask(failing.describe("n"));
  EXPECT_EQ(f.toJson().dump(), R"({"nonce":"n","platform":"windows","name":"Cindral on windows"})");
}

}  // namespace
}  // namespace cindral
