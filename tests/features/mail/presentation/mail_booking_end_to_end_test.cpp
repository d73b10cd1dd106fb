// From the mailbox server to the ledger file: a fixture mail listed, its raw
// message fetched and decoded, parsed with a built-in template, booked
// through the form and the saver, and marked read with the activity's id.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/network/interceptors/create_http_client.h"
#include "core/network/support/network_test_support.h"
#include "features/activities/ledger_fixture.h"
#include "features/assets/data/asset_repository.h"
#include "features/mail/data/mail_api.h"
#include "features/mail/domain/raw_email.h"
#include "features/mail/presentation/mail_booking_form_view_model.h"
#include "features/mail/presentation/mail_review_saver.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/test_http_server.h"

namespace cindral::mail {
namespace {

using namespace std::chrono_literals;
using cindral::testing::ScriptedReply;
using cindral::testing::TestHttpServer;
using ledger::testing::waitTask;

// The subject is an encoded word, so header decoding is exercised too. The body is unencoded UTF-8
// with plain LF line ends, and its values keep their punctuation, such as "1,000" and the hyphens
// in the customer number, for the parser to clean.
const char* kMail =
    "From: HSBC <noreply@notifications.hsbc.com.hk>\r\n"
    "Subject: =?UTF-8?B?SFNCQyDljK/osZAg5Z+36KGM5Lqk5piT6YCa55+l?=\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\n"
    "匯豐證券 執行交易通知\n\n客戶編號：123-456789-833\n交易編號：ORD20240315001\n指示類別：賣出\n"
    "股票名稱 / 股票編號：騰訊控股 (00700)\n成交數量：1,000股\n成交價：HK$ 312.40\n"
    "幣種：港幣\n佣金：HK$ 15.00\n成交時間：2024-03-15 10:30:25\n交易狀況：已執行\n";

// Joins the ledger fixture, which supplies the repositories and database used below, with a mail
// client that talks over HTTP to a scripted local server.
class MailBookingEndToEnd : public ledger::testing::LedgerTest {
 protected:
  // Runs once, before the first request, so that a proxy set on the machine does not catch calls
  // to the local server.
  static void SetUpTestSuite() { cindral::testing::useNoProxy(); }
  void SetUp() override {
    // The base fixture goes first, as the test body relies on what it sets up.
    LedgerTest::SetUp();
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    HttpClientTimings t;
    // With a short timeout and no retry delays, a request without an answer fails quickly instead
    // of holding up the run.
    t.receiveTimeout = 300ms;
    t.retryDelays = {};
    api = std::make_shared<MailApi>(createHttpClient(cindral::testing::testEnv(server.baseUrl()),
                                                     cindral::testing::networkLogger(), network,
                                                     std::make_shared<cindral::testing::FakeSecureStorage>(), t));
  }

  // Members are destroyed in reverse order, so the server, declared first, outlives the client
  // that calls it.
  TestHttpServer server;
  std::shared_ptr<cindral::testing::FakeNetworkInfo> network = std::make_shared<cindral::testing::FakeNetworkInfo>();
  std::shared_ptr<MailApi> api;
};

TEST_F(MailBookingEndToEnd, FixtureMailToLedgerFile) {
  // The id contains a space on purpose of the check: the client has to escape it in the path, so
  // the scripts below are registered under m%201, while the ledger must keep "m 1".
  server.script("/v1/mail", {ScriptedReply::json(
                                200, R"({"items":[{"id":"m 1","from":"noreply@notifications.hsbc.com.hk",)"
                                     R"("rawStored":true,"rawState":"stored"}],"hasMore":false})")});
  ScriptedReply raw = ScriptedReply::text(200, QByteArray(kMail));
  raw.contentType = "message/rfc822";
  server.script("/v1/mail/m%201/raw", {raw});
  server.script("/v1/mail/m%201/read", {ScriptedReply::json(200, R"({"updated":1,"unreadCount":0})")});

  accounts::AccountCreateRequest ar;
  ar.name = "HSBC";
  ar.currency = "HKD";
  // These are the digits of the customer number in the mail, 123-456789-833, without hyphens. The
  // form later has to pick this account by that number.
  ar.accountNumber = "123456789833";
  // waitTask returns the finished result, so every step is complete before the next one uses it.
  const auto account = waitTask(accountRepo->create(std::move(ar)));

  const MailPage page = waitTask(api->list("unread"));
  ASSERT_EQ(page.items.size(), 1);
  const MailItem& item = page.items[0];
  const ParsedEmailContent content = parseRawEmail(waitTask(api->raw(item.id)));
  // A fixed date and time is passed in, which keeps the result independent of the clock.
  const MailParseResult parsed = MailParserEngine::parse(
      {content.subject, item.from, content.text, QDateTime(QDate(2024, 3, 15), QTime(18, 0))}, systemMailModels(), {});
  EXPECT_EQ(parsed.model.id, "system_hsbc");
  ASSERT_EQ(parsed.trades.size(), 1);

  MailBookingFormViewModel::Setup setup;
  setup.trade = parsed.trades[0];
  setup.accountMap = parsed.model.accountMap;
  MailBookingFormViewModel form(
      setup, {{account.id, account.name, account.accountNumber, account.currency}}, {});
  EXPECT_EQ(form.accountId(), std::optional<std::string>(account.id));  // by the masked number
  const auto values = form.submission();
  ASSERT_TRUE(values);

  // Shares the fixture's database and outbox, so assets and activities land in the same ledger.
  auto assets = std::make_shared<assets::AssetRepository>(db, std::nullopt, outbox);
  // The saver gets marking as read as a separate function, here bound to the API client; the
  // request checked at the end comes from it.
  MailReviewSaver saver(activityRepo, assets, MailReviewSaver::markReadThrough(api));
  const auto outcome = waitTask(saver.save(item.id, parsed.trades[0], 0, *values));
  ASSERT_EQ(outcome.kind, MailSaveOutcome::Kind::booked) << outcome.message.toStdString();
  EXPECT_TRUE(outcome.message.isEmpty());

  const auto rows = waitTask(activityRepo->getAll());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, "sell");
  // The key joins the mail id and the index of the trade, 0 here. A second trade from the same
  // mail would have index 1 and so a key of its own.
  EXPECT_EQ(rows[0].idempotencyKey, std::optional<std::string>("mail:m 1:0"));
  EXPECT_EQ(rows[0].sourceSystem, std::optional<std::string>("email"));
  EXPECT_EQ(rows[0].sourceRecordId, std::optional<std::string>("m 1"));
  // Read straight from the table: "1,000" in the mail is stored as 1000, without the separator.
  EXPECT_EQ(text("SELECT quantity FROM activity_records"), "1000");

  const auto reads = server.requestsTo("/v1/mail/m%201/read");
  // Exactly one request may mark the mail read, and its body must carry the id of the row just
  // written. If the field were absent, value() would give an empty string and the comparison would
  // fail.
  ASSERT_EQ(reads.size(), 1);
  EXPECT_EQ(nlohmann::json::parse(reads[0].body.toStdString()).value("activityId", ""), rows[0].id);
}

}  // namespace
}  // namespace cindral::mail
