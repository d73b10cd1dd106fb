// The repository end to end against the loopback server: sign-ins write the
// session entries and hand the identity to sync, one shared refresh, the
// generation race, invalidation, logout and deletion, and the wiring of the
// HTTP client's token refresh.
#include <gtest/gtest.h>

#include <QCoroTimer>

#include <nlohmann/json.hpp>

#include "features/auth/support/auth_test_support.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using testing::authFailureOf;
using testing::ScriptedReply;
using testing::sessionReply;
using testing::spin;
using testing::waitTask;

// Each test builds its own harness and a repository from it, so the stored entries, the server's
// scripts and the log start fresh. The harness has to be declared before the repository, because
// members are initialised in that order and the repository comes out of h.make().
class AuthRepositoryTest : public ::testing::Test {
 protected:
  testing::AuthHarness h;
  std::shared_ptr<AuthRepository> repo = h.make();
  // A signed-out state is kept as nullopt and not dropped, so the list shows every publication in
  // order.
  QList<std::optional<QString>> published;  // user ids seen by a listener
  void SetUp() override {
    repo->addSessionListener([this](const std::optional<AuthSession>& s) {
      published << (s ? std::optional<QString>(s->user.id) : std::nullopt);
    });
  }
  // Scripts one account reply and runs the sign-in to its end. A failed sign-in throws out of
  // waitTask and fails the calling test.
  void signIn(const QString& user = "u1", const QString& token = "t1") {
    h.server.script("/v1/auth/account", {ScriptedReply::json(200, sessionReply(user, token))});
    waitTask(repo->signInWithAccount("me", "pw"));
  }
};

TEST_F(AuthRepositoryTest, SignInWritesTheEntriesSetsTheKeyStoreUserAndEnablesSync) {
  signIn();
  EXPECT_EQ(h.entry("auth_token"), "t1");
  // The reply helper derives its values from its arguments: token t1 gives refresh token r-t1, and
  // user u1 gives workspace w-u1.
  EXPECT_TRUE(h.entry("auth_session").contains("\"refreshToken\":\"r-t1\""));
  EXPECT_EQ(h.entry("auth_last_user_id"), "u1");
  EXPECT_TRUE(h.entry("auth_device_nonce").startsWith("nonce_"));
  EXPECT_EQ(h.keyStore->activeUserId(), QString("u1"));
  EXPECT_EQ(h.syncState->workspace, "w-u1");
  EXPECT_EQ(h.syncState->device, "d1");
  EXPECT_TRUE(h.syncState->enabled);
  // One sign-in publishes exactly once; a second publication of the same session would show up
  // here.
  EXPECT_EQ(published, (QList<std::optional<QString>>{QString("u1")}));
  ASSERT_TRUE(repo->currentSession());
  EXPECT_EQ(h.logs.containing(u"账号登录成功 | userId=u1").size(), 1);
  const Json body = Json::parse(h.server.requestsTo("/v1/auth/account").at(0).body.toStdString());
  // The nonce sent to the server has to equal the stored one, or the server would know this device
  // under another value than later runs send.
  EXPECT_EQ(QString::fromStdString(body["device"]["nonce"].get<std::string>()), h.entry("auth_device_nonce"));

  // A failing sync state never fails a sign-in.
  h.syncState->failing = true;
  // The same user signs in again with t2, so the new token proves that the entries were written
  // despite the sync failure.
  signIn("u1", "t2");
  EXPECT_EQ(h.entry("auth_token"), "t2");
  EXPECT_EQ(h.logs.containing(u"更新同步身份失败（不影响登录）").size(), 1);
}

TEST_F(AuthRepositoryTest, IncompleteSessionsAndTheAccountSwitchGuard) {
  // A successful status is not enough: this body has both tokens but no user, so it is refused
  // before anything is stored.
  h.server.script("/v1/auth/account", {ScriptedReply::json(200, R"({"accessToken":"a","refreshToken":"r"})")});
  EXPECT_EQ(authFailureOf(repo->signInWithAccount("me", "pw")).code(), "invalid_response");
  EXPECT_FALSE(h.has("auth_session"));

  signIn("u1");
  // Same user: the local data is never consulted.
  signIn("u1", "t2");
  // The counter still stands at zero after a refused reply, a first sign-in and a repeated one;
  // just a change of user leads to the question.
  EXPECT_EQ(h.localReset->asked, 0);

  h.localReset->hasData = true;
  h.server.script("/v1/auth/account", {ScriptedReply::json(200, sessionReply("u2", "t3"))});
  // The server accepts u2, but the stored last user is u1 and local data exists. The refusal comes
  // after the reply and before any write, so the checks below still find u1 with t2 and not t3.
  const AuthException e = authFailureOf(repo->signInWithAccount("other", "pw"));
  EXPECT_EQ(e.code(), "account_switch_required");
  EXPECT_EQ(e.message(), "This device has data for another account. Use Switch account to clear it first.");
  EXPECT_EQ(h.entry("auth_last_user_id"), "u1");
  EXPECT_EQ(h.entry("auth_token"), "t2");
  EXPECT_EQ(repo->currentSession()->user.id, "u1");

  // With no local data there is nothing to mix up, so the same change of user goes through without
  // a switch.
  h.localReset->hasData = false;
  signIn("u2", "t4");
  EXPECT_EQ(h.entry("auth_last_user_id"), "u2");
}

TEST_F(AuthRepositoryTest, ConcurrentRefreshesShareOneRequest) {
  signIn();
  h.server.script("/v1/auth/refresh", {ScriptedReply::json(200, sessionReply("u1", "t9"), 100)});
  // QCoro tasks start running when called, so both refreshes are under way before the first wait.
  // The delayed reply keeps the first request open while the second call joins it.
  auto a = repo->refresh();
  auto b = repo->refresh();
  const AuthSession sa = waitTask(std::move(a));
  const AuthSession sb = waitTask(std::move(b));
  EXPECT_EQ(h.server.countTo("/v1/auth/refresh"), 1);
  EXPECT_EQ(sa, sb);
  EXPECT_EQ(sa.accessToken, "t9");
  EXPECT_EQ(h.entry("auth_token"), "t9");
  const Json body = Json::parse(h.server.requestsTo("/v1/auth/refresh").at(0).body.toStdString());
  // The body carries the refresh token of the sign-in, r-t1, and not the access token t1.
  EXPECT_EQ(body["refreshToken"], "r-t1");
}

TEST_F(AuthRepositoryTest, ALogoutWhileARefreshWaitsCancelsIt) {
  signIn();
  h.server.script("/v1/auth/refresh", {ScriptedReply::json(200, sessionReply("u1", "t9"), 150)});
  h.server.script("/v1/auth/logout", {ScriptedReply::json(200, "{}")});
  auto refreshing = repo->refresh();
  // Long enough for the refresh request to leave, and well short of the 150 its reply is held
  // back, so the logout overtakes it.
  spin(20ms);
  waitTask(repo->logout());
  // The refresh that lost the race must end as cancelled. If it saved its late reply, t9 would
  // bring back the session the user has just left.
  const AuthException e = authFailureOf(std::move(refreshing));
  EXPECT_EQ(e.code(), "cancelled");
  EXPECT_FALSE(repo->currentSession());
  EXPECT_FALSE(h.has("auth_session"));
  EXPECT_FALSE(h.has("auth_token"));
  // The logout request still needs the old access token, so that token has to be taken before the
  // local entries go.
  EXPECT_EQ(h.server.requestsTo("/v1/auth/logout").at(0).header(u"Authorization"), "Bearer t1");
  EXPECT_FALSE(h.syncState->enabled);
  EXPECT_FALSE(h.keyStore->activeUserId());
  // The last user id outlives a logout, because the account switch guard compares the next sign-in
  // with it.
  EXPECT_EQ(h.entry("auth_last_user_id"), "u1");
}

TEST_F(AuthRepositoryTest, RefreshFailuresThatEndTheSessionAndThoseThatDoNot) {
  // The order of the cases matters: the two failures that keep the session come first, as the 400
  // ends the session they rely on.
  signIn();
  // Valid HTTP, incomplete session: kept.
  h.server.script("/v1/auth/refresh", {ScriptedReply::json(200, sessionReply("u1", "t9", 60, ""))});
  EXPECT_EQ(authFailureOf(repo->refresh()).code(), "invalid_response");
  EXPECT_TRUE(repo->currentSession());
  // 503: kept.
  h.server.script("/v1/auth/refresh", {ScriptedReply::json(503, "{}")});
  EXPECT_EQ(authFailureOf(repo->refresh()).code(), "network_error");
  EXPECT_TRUE(h.has("auth_session"));
  // 400 without an error object: ended.
  h.server.script("/v1/auth/refresh", {ScriptedReply::json(400, "{}")});
  // The status alone decides here. The body names no code, so the error reads as network_error
  // like the 503 above, yet a 400 ends the session.
  EXPECT_EQ(authFailureOf(repo->refresh()).statusCode(), 400);
  EXPECT_FALSE(repo->currentSession());
  EXPECT_FALSE(h.has("auth_session"));
  EXPECT_EQ(h.logs.containing(u"原因=refresh_network_error").size(), 1);
  // Nothing stored: unauthorized.
  const AuthException none = authFailureOf(repo->refresh());
  // With the session gone there is no refresh token to send, so the call fails with its own code
  // and not with a network error.
  EXPECT_EQ(none.code(), "unauthorized");
  EXPECT_EQ(none.message(), "No cloud session is available.");
}

TEST_F(AuthRepositoryTest, RestoreOfAnExpiredSessionPublishesAndRefreshesInTheBackground) {
  signIn();
  AuthSession expired = *repo->currentSession();
  // Instants are in microseconds, so this is one day ago.
  expired.expiresAt = systemAuthNow() - 86'400'000'000LL;
  // Written straight to storage, behind the first repository, so a newly made one has to read it
  // as after a restart.
  waitTask(h.storage->saveSession(expired));

  // Network failure: the session stays.
  auto fresh = h.make();
  h.server.script("/v1/auth/refresh", {ScriptedReply::closeWithoutStatus()});
  // An expired session is returned at once and the refresh runs behind it. That is why the session
  // is checked twice, before and after the spin that lets the refresh fail.
  const auto restored = waitTask(fresh->restore());
  ASSERT_TRUE(restored);
  EXPECT_TRUE(fresh->currentSession());
  spin(200ms);
  EXPECT_TRUE(fresh->currentSession());
  EXPECT_EQ(h.logs.containing(u"后台刷新令牌暂时失败，保留本地会话 | code=network_error").size(), 1);

  // Unreadable and invalid entries are cleared.
  h.store->seed("auth_session", "{broken");
  auto third = h.make();
  EXPECT_FALSE(waitTask(third->restore()));
  EXPECT_FALSE(h.has("auth_session"));
  h.store->seed("auth_session", R"({"accessToken":"a","refreshToken":"r"})");
  EXPECT_FALSE(waitTask(third->restore()));
  EXPECT_FALSE(h.has("auth_session"));
  // Both entries were cleared, but just one of the two clearings is logged with this reason.
  EXPECT_EQ(h.logs.containing(u"原因=restore_invalid_session").size(), 1);
}

TEST_F(AuthRepositoryTest, LogoutWithoutAServerEndsLocallyWithinTheLimit) {
  signIn();
  // The server takes the request and never answers, so the logout must give up by itself; waiting
  // for a reply would break the limit checked below.
  h.server.script("/v1/auth/logout", {ScriptedReply::hang()});
  QElapsedTimer timer;
  timer.start();
  waitTask(repo->logout());
  EXPECT_LT(timer.elapsed(), 2000);
  EXPECT_FALSE(repo->currentSession());
  EXPECT_EQ(published.last(), std::nullopt);
  EXPECT_EQ(h.logs.containing(u"云端已退出").size(), 1);
}

TEST_F(AuthRepositoryTest, AListenerThatThrowsDoesNotStopTheOthers) {
  int later = 0;
  // Registered before the counting listener, so the count can reach one only if the throw did not
  // end the round.
  repo->addSessionListener([](const std::optional<AuthSession>&) { throw std::runtime_error("listener"); });
  repo->addSessionListener([&later](const std::optional<AuthSession>&) { ++later; });
  signIn();
  EXPECT_EQ(later, 1);
  EXPECT_EQ(h.logs.containing(u"会话监听器异常，已忽略").size(), 1);
}

TEST_F(AuthRepositoryTest, DeletionClearsTheDeletedUsersKeySlotAndTheUnscopedOne) {
  // Seeded before the first sign-in, because the sign-in is what moves an unscoped key into the
  // user's slot.
  h.store->seed("sync_root_key", "legacy");
  signIn();  // moves the unscoped key into u1's slot
  h.store->seed("sync_root_key.u1", "key-of-u1");
  h.store->seed("sync_root_key_trusted.u1", "1");
  // Put back after the move, so that the deletion has both a scoped and an unscoped key to clear.
  h.store->seed("sync_root_key", "unscoped");
  h.server.script("/v1/me", {ScriptedReply::json(409, R"({"error":{"code":"busy","message":"Try later"}})"),
                             ScriptedReply::json(200, "{}")});
  // A refusal by the server must leave the session and keys alone, since the account still exists.
  EXPECT_EQ(authFailureOf(repo->deleteAccount(true)).code(), "busy");
  EXPECT_TRUE(repo->currentSession());
  EXPECT_TRUE(h.has("sync_root_key.u1"));

  waitTask(repo->deleteAccount(true));
  EXPECT_FALSE(repo->currentSession());
  // Unlike a logout, a deletion also forgets the last user, while the nonce stays because it
  // belongs to the device.
  EXPECT_FALSE(h.has("auth_last_user_id"));
  EXPECT_TRUE(h.has("auth_device_nonce"));
  EXPECT_TRUE(h.syncState->cleared);
  EXPECT_FALSE(h.has("sync_root_key"));
  EXPECT_FALSE(h.has("sync_root_key.u1"));
  EXPECT_FALSE(h.has("sync_root_key_trusted.u1"));
  EXPECT_FALSE(h.keyStore->activeUserId());
  // One entry means that the refused attempt cleared nothing; its value is the flag given to
  // deleteAccount.
  EXPECT_EQ(h.localReset->clears, QList<bool>{true});
  EXPECT_EQ(h.logs.containing(u"云端账号已删除 | 本地数据=已清除").size(), 1);
}

TEST_F(AuthRepositoryTest, A401ElsewhereIsRefreshedAndReplayedOnceAndARevokedDeviceSignsOut) {
  signIn();
  // The answer depends on the token, so the replay succeeds only if it carries the refreshed t9
  // and not the old t1.
  h.server.handle("/v1/sync/status", [](const testing::RecordedRequest& r) {
    return r.header(u"Authorization") == "Bearer t9" ? ScriptedReply::json(200, R"({"ok":true})")
                                                      : ScriptedReply::json(401, R"({"error":{"code":"token_expired"}})");
  });
  h.server.script("/v1/auth/refresh", {ScriptedReply::json(200, sessionReply("u1", "t9"))});
  const HttpResponse ok = waitTask(h.client->get("/v1/sync/status"));
  EXPECT_EQ(ok.statusCode, 200);
  // Two requests are the original and one replay; a third would mean a retry loop.
  EXPECT_EQ(h.server.countTo("/v1/sync/status"), 2);
  EXPECT_EQ(h.server.countTo("/v1/auth/refresh"), 1);
  EXPECT_EQ(repo->currentSession()->accessToken, "t9");

  h.server.script("/v1/devices", {ScriptedReply::json(403, R"({"error":{"code":"device_revoked"}})")});
  // A revoked device ends the session from an ordinary call too, not just from a failed refresh.
  EXPECT_EQ(authFailureOf(repo->listDevices()).code(), "device_revoked");
  EXPECT_FALSE(repo->currentSession());
  EXPECT_FALSE(h.has("auth_token"));
  EXPECT_EQ(h.logs.containing(u"原因=device_revoked").size(), 1);
}

TEST_F(AuthRepositoryTest, SupportAndUnsupportedNativePaths) {
  EXPECT_FALSE(repo->supportsGoogle());
  EXPECT_FALSE(repo->supportsApple());
  EXPECT_EQ(authFailureOf(repo->signInWithGoogle()).message(), "Google sign-in is not available on this platform yet.");
  EXPECT_EQ(authFailureOf(repo->signInWithApple()).message(), "Apple sign-in is not available on this platform.");
}

}  // namespace
}  // namespace cindral
