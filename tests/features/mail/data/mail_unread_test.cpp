// The mailbox unread state: sync and inbox updates, single-flight refresh.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/network/interceptors/create_http_client.h"
#include "core/network/support/network_test_support.h"
#include "features/mail/data/mail_api.h"
#include "features/mail/data/mail_providers.h"
#include "features/mail/data/mail_unread.h"
#include "support/test_http_server.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::ScriptedReply;
using testing::TestHttpServer;
using testing::waitTask;

TEST(MailPoll, ReadsTolerantly) {
  EXPECT_EQ(MailPoll::fromJson(Json::parse(R"({"unreadCount":"5","id":"x","address":"a"})")),
            (MailPoll{"disabled", 5}));
  EXPECT_EQ(MailPoll::fromJson(Json::parse(R"({"status":"active","unreadCount":3})")), (MailPoll{"active", 3}));
}

class MailUnreadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::useNoProxy(); }
  MailUnreadTest()
      : api(std::make_shared<MailApi>(createHttpClient(testing::testEnv(server.baseUrl()), testing::networkLogger(),
                                                       std::make_shared<testing::FakeNetworkInfo>(),
                                                       std::make_shared<testing::FakeSecureStorage>(), timings()))),
        scope({mailApiProvider.overrideWithValue(api)}) {}
  static HttpClientTimings timings() {
    HttpClientTimings t;
    t.retryDelays = {};
    return t;
  }
  MailUnreadState state() { return scope.read(mailUnreadProvider); }

  TestHttpServer server;
  std::shared_ptr<MailApi> api;
  ProviderContainer scope;
  testing::NetworkLogCapture logs;
};

TEST_F(MailUnreadTest, UpdatesFromSyncAndMailbox) {
  EXPECT_EQ(state().unreadCount(), 0);
  EXPECT_FALSE(state().hasMailbox());
  EXPECT_FALSE(state().updatedAt);
  auto controller = scope.notifier(mailUnreadProvider);
  const QDateTime before = QDateTime::currentDateTimeUtc();
  controller->updateFromSync(MailPoll::fromJson(Json::parse(R"({"status":"active","unreadCount":3})")));
  EXPECT_EQ(state().unreadCount(), 3);
  ASSERT_TRUE(state().updatedAt);
  EXPECT_GE(*state().updatedAt, before);
  EXPECT_EQ(state().updatedAt->timeSpec(), Qt::UTC);
  MailboxInfo box;
  box.status = "active";
  box.unreadCount = 9;
  controller->updateFromMailbox(box);
  EXPECT_EQ(state().poll, (MailPoll{"active", 9}));
  controller->updateFromMailbox(std::nullopt);
  EXPECT_FALSE(state().hasMailbox());
  EXPECT_TRUE(state().updatedAt);
}

QCoro::Task<void> both(QCoro::Task<void> a, QCoro::Task<void> b) {
  co_await std::move(b);
  co_await std::move(a);
}

TEST_F(MailUnreadTest, RefreshIsSingleFlightAndClearsAMissingMailbox) {
  server.script("/v1/mailbox", {ScriptedReply::json(200, R"({"mailbox":{"status":"active","unreadCount":"4"}})", 100),
                                ScriptedReply::json(200, R"({})")});
  auto controller = scope.notifier(mailUnreadProvider);
  QCoro::Task<void> first = controller->refresh();
  EXPECT_TRUE(state().loading);
  QCoro::Task<void> second = controller->refresh();  // returns at once
  waitTask(both(std::move(first), std::move(second)));
  EXPECT_EQ(server.countTo("/v1/mailbox"), 1);
  EXPECT_FALSE(state().loading);
  EXPECT_EQ(state().unreadCount(), 4);

  waitTask(controller->refresh());
  EXPECT_FALSE(state().hasMailbox());
}

TEST_F(MailUnreadTest, FailingRefreshKeepsTheCountAndHoldsTheError) {
  server.script("/v1/mailbox", {ScriptedReply::json(500, R"({"error":{"code":"boom","message":"Server down"}})")});
  auto controller = scope.notifier(mailUnreadProvider);
  controller->updateFromSync(MailPoll{"active", 2});
  const auto stamped = state().updatedAt;
  try {
    waitTask(controller->refresh());
    FAIL() << "refresh should fail";
  } catch (const MailApiException& e) {
    EXPECT_EQ(e.message(), "Server down");
  }
  EXPECT_EQ(state().unreadCount(), 2);
  EXPECT_FALSE(state().loading);
  EXPECT_TRUE(state().error);
  EXPECT_EQ(state().errorMessage, "Server down");
  EXPECT_EQ(state().updatedAt, stamped);
  // A sync update clears the error.
  controller->updateFromSync(MailPoll{"active", 1});
  EXPECT_FALSE(state().error);
}

}  // namespace
}  // namespace cindral
