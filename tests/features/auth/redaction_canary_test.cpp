// Secrets sent through every path of the account and the API client, in a
// dev build with request logging and the log file on at the lowest level:
// none of them may reach a log file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "core/logging/log_file_sink.h"
#include "core/logging/log_pipeline.h"
#include "features/auth/support/auth_test_support.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::waitTask;

// The search at the end is only meaningful for values that are really sent, so a marker added here
// also has to appear in a request or reply below.
const QStringList kSecrets{"CANARY-PASSWORD", "CANARY-ACCESS", "CANARY-REFRESH", "CANARY-IDTOKEN", "CANARY-AUTHCODE",
                           "CANARY-VERIFIER", "CANARY-CODE", "CANARY-WRAPPED", "CANARY-NONCE", "CANARY-COOKIE",
                           "CANARY-SETCOOKIE", "CANARY-BEARER"};

// Answers both sign-in and refresh, so the token markers pass through reply bodies and are then
// held by the session for the later calls.
QByteArray canarySession() {
  return R"({"accessToken":"CANARY-ACCESS","refreshToken":"CANARY-REFRESH","expiresIn":3600,"user":{"id":"u1"},)"
         R"("workspace":{"id":"w1"},"device":{"id":"d1"}})";
}

// Runs the task to its end and drops the outcome. Those calls are scripted to fail, and what
// matters is what they log on the way.
template <class T>
void swallow(QCoro::Task<T> task) {
  try {
    waitTask(std::move(task));
  } catch (...) {
  }
}

TEST(RedactionCanary, NoSecretReachesTheLogFiles) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  LogSettings settings;
  settings.verbosity = LogVerbosity::verbose;
  auto pipeline = LogPipeline::initialize(folder.path(), settings);

  {
    // The block destroys the harness before the flush, so lines written during its teardown are
    // searched too.
    testing::AuthHarness h;
    auto repo = h.make();
    ScriptedReply withCookie = ScriptedReply::json(200, canarySession());
    // A secret in a response header, which body masking alone would not cover.
    withCookie.headers.append(std::pair<QByteArray, QByteArray>("Set-Cookie", "sid=CANARY-SETCOOKIE"));
    h.server.script("/v1/auth/account", {withCookie});
    h.server.script("/v1/auth/google", {ScriptedReply::json(401, R"({"error":{"code":"x","message":"bad"}})")});
    h.server.script("/v1/auth/apple", {ScriptedReply::json(400, R"({"error":{"code":"y"},"nonce":"CANARY-NONCE"})")});
    h.server.script("/v1/auth/refresh", {ScriptedReply::json(200, canarySession())});
    h.server.script("/v1/auth/logout", {ScriptedReply::json(200, "{}")});
    // Outside the auth paths: bodies are logged, with their secrets masked.
    h.server.script("/v1/devices", {ScriptedReply::json(200, R"({"devices":[],"wrapped":"CANARY-WRAPPED","code":"CANARY-CODE"})")});
    h.server.script("/v1/pair/start", {ScriptedReply::json(200, R"({"pairId":"p","wrappedKey":"CANARY-WRAPPED"})")});
    h.server.script("/v1/keys", {ScriptedReply::json(422, R"({"error":{"code":"v"},"echo":{"password":"CANARY-PASSWORD","nonce":"CANARY-NONCE"}})")});

    // Not swallowed: refresh, listDevices and logout below need the session this creates.
    waitTask(repo->signInWithAccount("me", "CANARY-PASSWORD"));
    swallow(h.dependencies.gateway->loginWithGoogleDesktop("CANARY-AUTHCODE", "CANARY-VERIFIER", {}, "http://127.0.0.1:1/callback"));
    swallow(h.dependencies.gateway->loginWithGoogle({}, "CANARY-IDTOKEN"));
    swallow(h.dependencies.gateway->loginWithApple({"CANARY-NONCE"}, "CANARY-NONCE", QString("CANARY-IDTOKEN"),
                                                   QString("CANARY-AUTHCODE"), std::nullopt));
    waitTask(repo->refresh());
    waitTask(repo->listDevices());

    Json pair = {{"wrapped", "CANARY-WRAPPED"}, {"nonce", "CANARY-NONCE"}, {"codeVerifier", "CANARY-VERIFIER"}};
    const QString post = QStringLiteral("POST");
    const QString pairPath = QStringLiteral("/v1/pair/start");
    waitTask(h.client->send(post, pairPath, HttpData::fromJson(pair)));
    // Built by hand instead of through send() so that query parameters and headers can carry
    // secrets as well. The nested object checks that masking goes below the top level, and the 422
    // reply echoes secrets back on the error path.
    RequestOptions keys = h.client->newRequest(post, QStringLiteral("/v1/keys"));
    keys.data = HttpData::fromJson(Json{{"wrapped", "CANARY-WRAPPED"}, {"password", "CANARY-PASSWORD"},
                                        {"nested", {{"accessToken", "CANARY-ACCESS"}, {"code", "CANARY-CODE"}}}});
    keys.queryParameters = {{"code", "CANARY-CODE"}, {"nonce", "CANARY-NONCE"}};
    keys.headers.set("Cookie", "sid=CANARY-COOKIE");
    keys.headers.set("Authorization", "Bearer CANARY-BEARER");
    swallow(h.client->fetch(keys));
    waitTask(repo->logout());
    // Gives work still queued on the event loop time to finish and log before the harness goes
    // away.
    testing::spin(50ms);
  }
  // Lines may still be buffered, and reading before the flush could miss a leaked secret.
  pipeline->flush();

  QByteArray all;
  // Reads every file in the folder, so the search doesn't depend on the log's file name or on how
  // many files it is split into.
  for (const QString& name : QDir(folder.path()).entryList(QDir::Files)) {
    QFile f(folder.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    all += f.readAll();
  }
  pipeline->dispose();
  // Guards against an empty pass: with no log output the secret checks would succeed without
  // proving anything. The masked wrapped field further shows that bodies were written with the
  // value replaced and not just left out.
  ASSERT_TRUE(all.contains("/v1/keys")) << "the requests were not logged at all";
  ASSERT_TRUE(all.contains("/v1/auth/account"));
  EXPECT_TRUE(all.contains("\"wrapped\":\"***\"")) << "bodies outside the auth paths are logged, masked";
  for (const QString& secret : kSecrets) EXPECT_FALSE(all.contains(secret.toUtf8())) << secret.toStdString();
}

}  // namespace
}  // namespace cindral
