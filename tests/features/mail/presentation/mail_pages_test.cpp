// The mail pages without a window: the inbox against the loopback mailbox
// server with its cache in a real database file, the review page from a mail
// to a booked activity, and the template list and editor over the store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/database/daos/app_kv_dao.h"
#include "core/network/interceptors/create_http_client.h"
#include "core/network/support/network_test_support.h"
#include "features/activities/ledger_fixture.h"
#include "features/assets/data/asset_repository.h"
#include "features/mail/data/mail_api.h"
#include "features/mail/data/mail_model_repository.h"
#include "features/mail/presentation/mail_inbox_view_model.h"
#include "features/mail/presentation/mail_model_view_models.h"
#include "features/mail/presentation/mail_review_view_model.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/test_http_server.h"
#include "support/model_check.h"

namespace cindral::mail {
namespace {

using namespace std::chrono_literals;
using cindral::testing::RecordedRequest;
using cindral::testing::ScriptedReply;
using cindral::testing::TestHttpServer;
using ledger::testing::waitTask;

// One object plays all three page roles and records what it is asked to do. Error messages get a
// prefix, so a single comparison checks both the text and its kind.
struct PageFakes : PageNotifier, PageConfirmer, PageNavigator {
  QStringList messages;
  QStringList pushed;
  bool answer = true;
  int confirmations = 0;
  void showMessage(const QString& message, bool isError) override {
    messages << (isError ? QStringLiteral("error: ") : QString()) + message;
  }
  // The answer is given before confirm() returns, so a declined action has already ended when the
  // caller's next line runs.
  void confirm(const ConfirmRequest&, std::function<void(bool)> done) override {
    ++confirmations;
    done(answer);
  }
  void push(const QString& location) override { pushed << location; }
};

// The trimmed total is above zero, which the read filter's footer needs for its clean-up text; the
// read limit of 50 appears in that text.
const char* kMailbox =
    R"({"mailbox":{"id":"b1","address":"x7@in.example","status":"active","unreadCount":3,"readCount":9,)"
    R"("retention":{"readLimit":50,"trimmedReadTotal":4}}})";

// Ids run from "m" plus the start value, so a test can tell from an id which reply a row came
// from. The result is a bare JSON array; the callers wrap it.
QByteArray itemsJson(int from, int count, bool read = false) {
  nlohmann::json items = nlohmann::json::array();
  for (int i = from; i < from + count; ++i) {
    nlohmann::json item{{"id", "m" + std::to_string(i)}, {"subject", "Trade " + std::to_string(i)},
                        {"from", "a@b.c"}, {"receivedAt", "2024-03-15T10:30:00Z"}, {"rawStored", true},
                        {"rawState", "stored"}};
    if (read) item["readAt"] = "2024-03-16T10:30:00Z";
    items.push_back(item);
  }
  return QByteArray::fromStdString(items.dump());
}

// The cursor is left out entirely unless given, as on a last page.
QByteArray pageJson(int from, int count, bool hasMore, const char* cursor = nullptr) {
  QByteArray body = "{\"items\":" + itemsJson(from, count) + ",\"hasMore\":" + (hasMore ? "true" : "false");
  if (cursor) body += QByteArray(",\"nextCursor\":\"") + cursor + "\"";
  return body + "}";
}

// Each test gets its own server, database and recorders, so counts of requests and messages start
// from zero. The review tests below build on the same fixture.
class MailPagesTest : public ledger::testing::LedgerTest {
 protected:
  static void SetUpTestSuite() { cindral::testing::useNoProxy(); }
  void SetUp() override {
    LedgerTest::SetUp();
    // The tests compare whole English sentences, so the language is fixed before any view model is
    // made.
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    HttpClientTimings t;
    // The limit stays far above the scripted delays, of which the longest is 80 ms.
    t.receiveTimeout = 2000ms;
    t.retryDelays = {};
    api = std::make_shared<MailApi>(createHttpClient(cindral::testing::testEnv(server.baseUrl()),
                                                     cindral::testing::networkLogger(), network,
                                                     std::make_shared<cindral::testing::FakeSecureStorage>(), t));
    fakes = std::make_shared<PageFakes>();
    modelOutbox = std::make_shared<sync::SyncOutboxService>(*db);
    // The sync identity is set before the repository that writes through this outbox is created.
    waitTask(modelOutbox->state().setIdentity("ws", "dev_a"));
    models = std::make_shared<MailModelRepository>(db, modelOutbox);
  }

  // The fakes fill the first three places; the fourth service is left null.
  PageServices services() { return {fakes, fakes, fakes, nullptr}; }

  // Each hook only records its call, so tests can check what the inbox reports to the rest of the
  // program.
  std::unique_ptr<MailInboxViewModel> inbox() {
    MailInboxDeps deps;
    deps.api = api;
    deps.database = db;
    deps.updateUnread = [this](const std::optional<MailboxInfo>& m) { unread.push_back(m); };
    deps.copyText = [this](const QString& text) { copied = text; };
    deps.mailLocation = [](const QString& id) { return "/settings/mail/" + id; };
    deps.services = services();
    auto vm = std::make_unique<MailInboxViewModel>(std::move(deps));
    // The row model is handed to the checker while still empty, before the first load inserts
    // anything.
    cindral::testing::checkModel(vm->items());
    return vm;
  }

  // Reads the stored entry straight from the database, so a value held only in the view model does
  // not pass for a cached one.
  std::optional<QString> cached() { return waitTask(db::appKvDao(db).read(QString::fromLatin1(kCachedMailboxKey))); }

  TestHttpServer server;
  std::shared_ptr<cindral::testing::FakeNetworkInfo> network = std::make_shared<cindral::testing::FakeNetworkInfo>();
  std::shared_ptr<MailApi> api;
  std::shared_ptr<PageFakes> fakes;
  std::shared_ptr<sync::SyncOutboxService> modelOutbox;
  std::shared_ptr<MailModelRepository> models;
  // An empty optional in this list means that the inbox reported having no mailbox.
  std::vector<std::optional<MailboxInfo>> unread;
  QString copied;
};

// ---- inbox ----

TEST_F(MailPagesTest, InboxCacheAndBodyStates) {
  // An unreadable cache is no cache; the first state is the bare spinner.
  waitTask(db::appKvDao(db).write(QString::fromLatin1(kCachedMailboxKey), "[1,2]"));
  // The first reply is held for 60 ms, so the state just after start() can be seen.
  server.script("/v1/mailbox", {ScriptedReply::json(200, kMailbox, 60), ScriptedReply::json(200, R"({"mailbox":null})")});
  server.script("/v1/mail", {ScriptedReply::json(200, R"({"items":[],"hasMore":false})")});
  auto vm = inbox();
  EXPECT_EQ(vm->bodyState(), "loading");
  auto started = vm->start();
  // Still the bare spinner: the unusable cache entry must not bring up a card.
  EXPECT_EQ(vm->bodyState(), "loading");
  waitTask(std::move(started));
  EXPECT_EQ(vm->bodyState(), "empty");
  EXPECT_EQ(vm->address(), "x7@in.example");
  EXPECT_EQ(vm->statusText(), "Receiving");
  EXPECT_EQ(vm->toggleLabel(), "Pause receiving");
  EXPECT_EQ(vm->filterLabels(), (QStringList{"3 unread", "9 read", "All"}));
  ASSERT_TRUE(cached());
  // The entry has to read back through the same parser, not merely exist.
  EXPECT_EQ(MailboxInfo::fromJson(nlohmann::ordered_json::parse(cached()->toStdString())).address, "x7@in.example");
  // A complete start reports the unread state once.
  ASSERT_EQ(unread.size(), 1u);
  EXPECT_EQ(unread[0]->unreadCount, 3);

  // The next visit shows the cached card at once, with the list loading.
  auto again = inbox();
  // The delay gives the cached card time to show before the server's answer.
  server.script("/v1/mailbox", {ScriptedReply::json(200, kMailbox, 80)});
  server.script("/v1/mail", {ScriptedReply::json(200, pageJson(0, 2, false))});
  auto second = again->start();
  // Waits at most 50 rounds for the asynchronous cache read, so a missing card fails the next
  // check and does not hang.
  for (int i = 0; i < 50 && again->address().isEmpty(); ++i) cindral::testing::spin(2ms);
  EXPECT_EQ(again->bodyState(), "mailboxLoading");
  waitTask(std::move(second));
  EXPECT_EQ(again->bodyState(), "items");
  EXPECT_EQ(again->footer(), "text");
  EXPECT_EQ(again->footerText(), "No more mail");

  // The server has no mailbox any more: cache deleted, unread state cleared.
  server.script("/v1/mailbox", {ScriptedReply::json(200, R"({"mailbox":null})")});
  waitTask(again->runRefresh());
  EXPECT_EQ(again->bodyState(), "noMailbox");
  EXPECT_FALSE(cached());
  // The last report is an empty optional, which tells the listener to drop its count; a mailbox
  // with zero unread would be a different report.
  EXPECT_FALSE(unread.back().has_value());
  // An answer without a mailbox is a normal reply, not an error.
  EXPECT_TRUE(again->errorText().isEmpty());
}

TEST_F(MailPagesTest, InboxErrorsWithAndWithoutMailbox) {
  server.script("/v1/mailbox", {ScriptedReply::json(503, R"({"error":{"code":"x","message":"Server busy"}})")});
  auto vm = inbox();
  waitTask(vm->start());
  EXPECT_EQ(vm->bodyState(), "noMailbox");
  EXPECT_EQ(vm->errorText(), "Server busy");
  // A failed request must not leave an entry that the next visit would show.
  EXPECT_FALSE(cached());

  // With a known mailbox the error stays off screen and the card stays.
  server.script("/v1/mailbox", {ScriptedReply::json(200, kMailbox)});
  server.script("/v1/mail", {ScriptedReply::json(200, pageJson(0, 1, false))});
  waitTask(vm->runRefresh());
  // The same failure as before, but now with a mailbox and a row on screen, so both have to
  // survive it.
  server.script("/v1/mailbox", {ScriptedReply::json(503, R"({"error":{"code":"x","message":"Server busy"}})")});
  waitTask(vm->runRefresh());
  EXPECT_EQ(vm->bodyState(), "items");
  EXPECT_EQ(vm->address(), "x7@in.example");
}

TEST_F(MailPagesTest, InboxPagesAndStaleReplies) {
  server.script("/v1/mailbox", {ScriptedReply::json(200, kMailbox)});
  // Replies depend on the query and not on arrival order, as requests overlap here. The cursor is
  // tested first, so that a follow-up page is not answered with a first page again.
  server.handle("/v1/mail", [](const RecordedRequest& r) {
    if (r.query.contains("cursor=c1")) return ScriptedReply::json(200, pageJson(30, 30, false), 40);
    if (r.query.contains("status=read")) return ScriptedReply::json(200, "{\"items\":" + itemsJson(100, 2, true) + "}", 10);
    // The unread first page answers late.
    return ScriptedReply::json(200, pageJson(0, 30, true, "c1"), r.query.contains("status=unread") ? 80 : 0);
  });
  auto vm = inbox();
  waitTask(vm->start());
  ASSERT_EQ(vm->itemsModel().rowCount(), 30);
  // More pages exist but none is being fetched, so the footer shows neither text nor progress.
  EXPECT_EQ(vm->footer(), "gap");

  // Far from the end nothing is asked; near it one request, never two.
  vm->scrolled(100, 1000);
  EXPECT_FALSE(vm->loadingMore());
  // 239 is left to the end here, against 900 in the call before, and that is near enough to ask
  // for the next page.
  vm->scrolled(761, 1000);
  EXPECT_TRUE(vm->loadingMore());
  EXPECT_EQ(vm->footer(), "loadingMore");
  // This call arrives while the page is still on its way and must not send a second request; the
  // count of cursor requests below proves it.
  vm->scrolled(990, 1000);
  for (int i = 0; i < 200 && vm->loadingMore(); ++i) cindral::testing::spin(2ms);
  EXPECT_EQ(vm->itemsModel().rowCount(), 60);
  int cursorRequests = 0;
  // Counting at the server catches a duplicate request even if its rows were thrown away.
  for (const auto& r : server.requestsTo("/v1/mail")) cursorRequests += r.query.contains("cursor=c1") ? 1 : 0;
  EXPECT_EQ(cursorRequests, 1);
  vm->scrolled(1000, 1000);  // no further page
  EXPECT_FALSE(vm->loadingMore());

  // A filter change while the slow unread reload runs: only "read" lands.
  auto slow = vm->runReloadList();
  // The read list answers after 10 ms, the unread reload after 80 ms. The older request therefore
  // finishes last and would overwrite the newer rows if its reply were not dropped.
  vm->setFilter("read");
  waitTask(std::move(slow));
  for (int i = 0; i < 200 && vm->loading(); ++i) cindral::testing::spin(2ms);
  // Waits longer than the slowest scripted reply, so a late one has had its chance to do damage.
  cindral::testing::spin(100ms);
  EXPECT_EQ(vm->filter(), "read");
  ASSERT_EQ(vm->itemsModel().rowCount(), 2);
  // The id comes from the read reply, which starts at 100.
  EXPECT_EQ(vm->itemsModel().items()[0].id, "m100");
  EXPECT_EQ(vm->footerText(), "Older read mail was cleaned up; only the latest 50 are kept.");
}

TEST_F(MailPagesTest, InboxSelectionAndMarkReadInBatches) {
  server.script("/v1/mailbox", {ScriptedReply::json(200, kMailbox)});
  server.handle("/v1/mail", [](const RecordedRequest&) {
    QByteArray items = itemsJson(0, 250);
    // Two arrays are spliced into one: the closing bracket goes from the first and the opening
    // bracket from the second. Rows 0 to 249 are unread and row 250 is read.
    items.chop(1);
    items += "," + itemsJson(900, 1, true).mid(1);  // one read mail last
    return ScriptedReply::json(200, "{\"items\":" + items + "}");
  });
  server.script("/v1/mail/read", {ScriptedReply::json(200, R"({"updated":1})")});
  auto vm = inbox();
  waitTask(vm->start());
  ASSERT_EQ(vm->itemsModel().rowCount(), 251);

  // A long press on a read mail only switches selection on; a tap opens it.
  vm->longPress(250);
  EXPECT_TRUE(vm->selectionMode());
  EXPECT_EQ(vm->selectedCount(), 0);
  vm->tap(250);
  EXPECT_EQ(fakes->pushed, QStringList{"/settings/mail/m900"});
  // Selection mode is switched off, so the long press below starts it anew with row 0.
  vm->toggleSelection();
  EXPECT_FALSE(vm->selectionMode());

  vm->longPress(0);
  // In selection mode a tap on an unread row adds it, so rows 1 to 249 join row 0.
  for (int i = 1; i < 250; ++i) vm->tap(i);
  // The first tap takes row 3 out and the second puts it back, so the total is still 250.
  vm->tap(3);
  vm->tap(3);
  EXPECT_EQ(vm->selectedCount(), 250);
  // The count is taken beforehand because the start has already fetched the mailbox.
  const int mailboxFetches = server.countTo("/v1/mailbox");
  waitTask(vm->runMarkSelected());
  const auto batches = server.requestsTo("/v1/mail/read");
  ASSERT_EQ(batches.size(), 3);
  std::vector<std::size_t> sizes;
  // The sizes are read from the request bodies, which shows what was really sent: 250 ids as 100,
  // 100 and 50.
  for (const auto& b : batches) sizes.push_back(nlohmann::json::parse(b.body.toStdString())["ids"].size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
  // The number is that of the mails sent, not the sum of the server's "updated" values, which
  // would be 3.
  EXPECT_EQ(fakes->messages, QStringList{"Marked 250 as read"});
  // The counters are refreshed once after the whole run, not after each batch.
  EXPECT_EQ(server.countTo("/v1/mailbox"), mailboxFetches + 1);
  EXPECT_FALSE(vm->selectionMode());
  EXPECT_EQ(vm->selectedCount(), 0);
}

TEST_F(MailPagesTest, InboxMailboxActions) {
  // The first fetch finds no mailbox; the request that applies for one goes to the same path and
  // takes the second reply.
  server.script("/v1/mailbox", {ScriptedReply::json(200, R"({"mailbox":null})"), ScriptedReply::json(200, kMailbox)});
  server.script("/v1/mail", {ScriptedReply::json(200, R"({"items":[]})")});
  // Answers the action paths that have no script. The mailbox in it stays active, so a later
  // toggle asks to disable again and not to enable.
  server.handleOthers([](const RecordedRequest&) { return ScriptedReply::json(200, kMailbox); });
  auto vm = inbox();
  waitTask(vm->start());
  EXPECT_EQ(vm->bodyState(), "noMailbox");
  waitTask(vm->runApplyMailbox());
  EXPECT_EQ(vm->bodyState(), "empty");

  waitTask(vm->runToggleEnabled());
  // The rotation is declined here, so it must leave no request; only the direct run below may post
  // one.
  fakes->answer = false;
  vm->menuAction("rotate");
  fakes->answer = true;
  waitTask(vm->runRotate());
  // A script for this one path takes over from the general handler, so the second toggle fails.
  server.script("/v1/mailbox/disable", {ScriptedReply::json(403, R"({"error":{"code":"x","message":"Denied"}})")});
  waitTask(vm->runToggleEnabled());
  QStringList posts;
  for (const auto& r : server.requests()) {
    if (r.method == "POST") posts << r.path;
  }
  // Four posts in this order: one rotation shows that the declined one sent nothing.
  EXPECT_EQ(posts, (QStringList{"/v1/mailbox", "/v1/mailbox/disable", "/v1/mailbox/rotate", "/v1/mailbox/disable"}));
  // The successful actions stay silent; only the refused toggle speaks.
  EXPECT_EQ(fakes->messages, QStringList{"error: Denied"});

  vm->copyAddress();
  EXPECT_EQ(copied, "x7@in.example");
  EXPECT_EQ(fakes->messages.back(), "Mailbox address copied");
  EXPECT_EQ(vm->limitLines()[2], "Mailbox storage limit 20.0 MB");
  EXPECT_FALSE(vm->canRotate());
}

// ---- review ----

const char* kHsbcMail =
    "From: HSBC <noreply@notifications.hsbc.com.hk>\r\n"
    "Subject: =?UTF-8?B?SFNCQyDljK/osZAg5Z+36KGM5Lqk5piT6YCa55+l?=\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\n"
    "匯豐證券 執行交易通知\n\n客戶編號：123-456789-833\n交易編號：ORD20240315001\n指示類別：賣出\n"
    "股票名稱 / 股票編號：騰訊控股 (00700)\n成交數量：1,000股\n成交價：HK$ 312.40\n"
    "幣種：港幣\n佣金：HK$ 15.00\n成交時間：2024-03-15 10:30:25\n交易狀況：已執行\n";

// Adds the review page on top of the inbox fixture, with the saver writing to the real
// repositories so that tests can inspect the stored rows.
class MailReviewTest : public MailPagesTest {
 protected:
  std::unique_ptr<MailReviewViewModel> review(std::optional<QString> id) {
    MailReviewDeps deps;
    deps.api = api;
    deps.readModels = [this] { return models->readAll(); };
    // Made anew for each review, as for a new visit. Assets still carry over, because they are in
    // the database.
    assetsRepo = std::make_shared<assets::AssetRepository>(db, std::nullopt, outbox);
    deps.saver = std::make_shared<const MailReviewSaver>(activityRepo, assetsRepo, MailReviewSaver::markReadThrough(api));
    // Reads the member at the time of the call, so a test can change the clipboard after the page
    // exists.
    deps.clipboardText = [this] { return clipboard; };
    deps.assetsChanged = [this] { ++assetReloads; };
    deps.notifier = fakes;
    auto vm = std::make_unique<MailReviewViewModel>(std::move(deps), std::move(id));
    // The page only asks to be closed. The flag is recorded on each request, over all view models
    // of the test.
    QObject::connect(vm.get(), &MailReviewViewModel::closeRequested, [this](bool r) { closed.push_back(r); });
    return vm;
  }
  void scriptMail(const QString& id, bool rawStored, const char* rawState = "stored") {
    // An id may hold characters that a path cannot: "m 1" is requested as /v1/mail/m%201.
    const QString enc = QUrl::toPercentEncoding(id);
    server.script("/v1/mail/" + enc,
                  {ScriptedReply::json(200, QString(R"({"id":"%1","from":"noreply@notifications.hsbc.com.hk",)"
                                                    R"("subject":"=?UTF-8?B?SFNCQyDljK/osZAg5Z+36KGM5Lqk5piT6YCa55+l?=","fromName":"HSBC","size":300000,"rawStored":%2,"rawState":"%3",)"
                                                    R"("receivedAt":"2024-03-15T10:31:00Z"})")
                                                .arg(id, rawStored ? "true" : "false", rawState)
                                                .toUtf8())});
    // The raw message is scripted even for a mail marked as not stored, so a test can show by the
    // request count that it is not fetched.
    ScriptedReply raw = ScriptedReply::text(200, QByteArray(kHsbcMail));
    raw.contentType = "message/rfc822";
    server.script("/v1/mail/" + enc + "/raw", {raw});
    server.script("/v1/mail/" + enc + "/read", {ScriptedReply::json(200, R"({"updated":1})")});
  }
  db::AccountRecord hkAccount() {
    accounts::AccountCreateRequest ar;
    ar.name = "HSBC";
    ar.currency = "HKD";
    // These are the digits of 123-456789-833 in the mail with the dashes dropped, so the booking
    // form can find the account by number.
    ar.accountNumber = "123456789833";
    return waitTask(accountRepo->create(std::move(ar)));
  }

  std::shared_ptr<assets::AssetRepository> assetsRepo;
  QString clipboard;
  int assetReloads = 0;
  std::vector<bool> closed;
};

// The same mail is opened and saved twice. Both visits must end as a success for the user, yet
// leave one activity behind.
TEST_F(MailReviewTest, MailDecodedParsedAndBookedOnceOverTwoVisits) {
  const auto account = hkAccount();
  scriptMail("m 1", true);
  for (int visit = 0; visit < 2; ++visit) {
    auto vm = review(QString("m 1"));
    // The view model does not fetch accounts here; without this call the form would have none to
    // match.
    vm->setAccounts({{account.id, account.name, account.accountNumber, account.currency}});
    EXPECT_EQ(vm->bodyState(), "loading");
    waitTask(vm->runLoad());
    ASSERT_EQ(vm->bodyState(), "result");
    EXPECT_TRUE(vm->rawStored());
    EXPECT_EQ(vm->previewSubject(), "HSBC 匯豐 執行交易通知");
    EXPECT_TRUE(vm->previewSender().startsWith("HSBC · 2024-03-15 "));
    EXPECT_TRUE(vm->previewText().startsWith("匯豐證券"));
    // The generic template stands last, behind the more specific ones.
    EXPECT_EQ(vm->models().back().id, "system_generic_en");
    EXPECT_EQ(vm->modelLabels()[vm->modelIndex()], "System · HSBC");
    EXPECT_EQ(vm->tradeCount(), 1);
    EXPECT_TRUE(vm->candidateText().isEmpty());
    ASSERT_TRUE(vm->bookingForm());
    EXPECT_EQ(vm->bookingForm()->accountId(), std::optional<std::string>(account.id));
    // The extra features are off, so only the two basic types are offered.
    EXPECT_EQ(vm->bookingForm()->typeKeys(), (QStringList{"buy", "sell"}));
    // The symbol and currency are not matched to an asset on the page, so the first choice offers
    // to create one on saving.
    EXPECT_EQ(vm->bookingForm()->assetLabels()[0], "Create asset 00700 · HKD automatically");
    EXPECT_EQ(vm->saveLabel(), "Save and mark read");
    waitTask(vm->runSave());
    // The list grows over both visits, so it holds visit + 1 entries, each true.
    EXPECT_EQ(closed, std::vector<bool>(visit + 1, true));
  }
  const auto rows = waitTask(activityRepo->getAll());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, "sell");
  // The key is built from the mail id, so it is the same on both visits and leads the second save
  // to the stored row.
  EXPECT_EQ(rows[0].idempotencyKey, std::optional<std::string>("mail:m 1:0"));
  EXPECT_EQ(rows[0].sourceSystem, std::optional<std::string>("email"));
  EXPECT_EQ(rows[0].sourceRecordId, std::optional<std::string>("m 1"));
  EXPECT_EQ(text("SELECT is_user_modified FROM activity_records"), "1");
  EXPECT_EQ(text("SELECT exchange_mic FROM asset_records"), "XHKG");
  // The hook fires on both visits, even though the second creates no new asset.
  EXPECT_EQ(assetReloads, 2);  // found again on the second visit
  const auto reads = server.requestsTo("/v1/mail/m%201/read");
  ASSERT_EQ(reads.size(), 2);
  for (const auto& r : reads) {
    // Both marks name the same activity, so the second visit reported the row that was already
    // there.
    EXPECT_EQ(nlohmann::json::parse(r.body.toStdString()).value("activityId", ""), rows[0].id);
  }
}

TEST_F(MailReviewTest, NoRawPanelFailuresAndTemplateChoice) {
  scriptMail("big", false, "too_large");
  auto vm = review(QString("big"));
  waitTask(vm->runLoad());
  ASSERT_EQ(vm->bodyState(), "result");
  EXPECT_FALSE(vm->rawStored());
  // 300000 bytes divided by 1024 is 292.97, shown as 293.
  EXPECT_TRUE(vm->noRawMessage().startsWith("This mail is 293 KB, above the 256KB limit."));
  // The stored flag alone must prevent the download, although the server would have answered it.
  EXPECT_EQ(server.countTo("/v1/mail/big/raw"), 0);
  EXPECT_EQ(vm->previewText(), "No body found");
  waitTask(vm->runMarkRead());
  // Marking as read closes the page with true as well, without booking anything.
  EXPECT_EQ(closed, std::vector<bool>{true});

  // A raw message that fails to download still shows a draft trade.
  scriptMail("bad", true);
  // Has to follow scriptMail, which sets up a working raw reply for the same path.
  server.script("/v1/mail/bad/raw", {ScriptedReply::json(500, R"({"error":{"code":"x","message":"gone"}})")});
  auto broken = review(QString("bad"));
  waitTask(broken->runLoad());
  ASSERT_EQ(broken->bodyState(), "result");
  EXPECT_EQ(broken->previewText(), "No body found");
  ASSERT_EQ(broken->tradeCount(), 1);
  // With no text to parse there is still one trade to fill in by hand, its type left unknown.
  EXPECT_EQ(broken->result()->trades[0].type, ActivityType::unknown);

  // Choosing a template, even the same one again, makes a fresh form.
  QPointer<MailBookingFormViewModel> before = broken->bookingForm();
  before->setQuantity("7");
  broken->reparse(broken->modelIndex());
  // Objects given to deleteLater go only when the event loop handles them; sending those events
  // now makes the check below exact.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(before);
  // The typed 7 belonged to the old form and must not show in the new one.
  EXPECT_TRUE(broken->bookingForm()->quantity().isEmpty());

  // A failing detail request shows the server's message.
  server.script("/v1/mail/nope", {ScriptedReply::json(404, R"({"error":{"code":"x","message":"No such mail"}})")});
  auto missing = review(QString("nope"));
  waitTask(missing->runLoad());
  EXPECT_EQ(missing->bodyState(), "error");
  EXPECT_EQ(missing->errorText(), "No such mail");
}

TEST_F(MailReviewTest, ManualPasteParseResetAndBook) {
  const auto account = hkAccount();
  auto vm = review(std::nullopt);
  vm->setAccounts({{account.id, account.name, account.accountNumber, account.currency}});
  EXPECT_EQ(vm->bodyState(), "paste");
  EXPECT_EQ(vm->title(), "Parse mail or text");
  // White space counts as no content, so parsing stops with a message and the page stays at the
  // paste box.
  vm->setManualText("   ");
  waitTask(vm->runParseManual());
  EXPECT_EQ(fakes->messages, QStringList{"error: Paste or recognize mail content first"});
  EXPECT_EQ(vm->bodyState(), "paste");

  vm->pasteManual();  // an empty clipboard keeps the text
  EXPECT_EQ(vm->manualText(), "   ");
  clipboard = "Order: Buy AAPL\nSymbol: AAPL\nQuantity: 10\nPrice: 2.50\nFee: 1\nCurrency: USD\n";
  vm->pasteManual();
  waitTask(vm->runParseManual());
  ASSERT_EQ(vm->bodyState(), "result");
  // A pasted text has no mail on the server to mark as read, so the label promises only the save.
  EXPECT_EQ(vm->saveLabel(), "Save");
  // True means that the page used the step itself, going from the result back to the text. The
  // second call returns false, as nothing is left to undo.
  EXPECT_TRUE(vm->handleBack());
  EXPECT_EQ(vm->bodyState(), "paste");
  // The text survives the way back, so it can be corrected and parsed again.
  EXPECT_EQ(vm->manualText(), clipboard);
  EXPECT_FALSE(vm->handleBack());

  waitTask(vm->runParseManual());
  ASSERT_TRUE(vm->bookingForm());
  // The form belongs to the view model, and a new parse replaces it, so the pointer is taken after
  // the last parse.
  auto* form = vm->bookingForm();
  // The text has no account number, so the account is picked by hand.
  form->setAccountIndex(0);
  form->setTypeIndex(0);
  form->setQuantity("10");
  form->setPrice("2.5");
  form->setFee("1");
  // A buy of 10 at 2.5 is 25, and the fee of 1 is added. The amount follows from the edits and is
  // not typed.
  EXPECT_EQ(form->amount(), "26");
  form->setAssetIndex(0);
  waitTask(vm->runSave());
  ASSERT_EQ(closed, std::vector<bool>{true});
  const auto rows = waitTask(activityRepo->getAll());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].sourceSystem, std::optional<std::string>("email_manual"));
  // Without a mail id there is nothing to build a repeat key from, so the row carries none.
  EXPECT_FALSE(rows[0].idempotencyKey);
  EXPECT_FALSE(rows[0].sourceRecordId);
  // No request may try to mark a mail as read.
  for (const auto& r : server.requests()) EXPECT_FALSE(r.path.endsWith("/read"));

  // Ten CJK characters are thirty UTF-8 bytes.
  EXPECT_EQ(manualMail(QString::fromUtf8("騰訊控股騰訊控股騰訊"), QDateTime::currentDateTime()).size, 30);
}

TEST_F(MailReviewTest, ExtraTradeSidesDecideWhatIsExtracted) {
  MailModel model;
  model.id = "u1";
  model.name = "Mine";
  model.keywords = {"Broker"};
  // The first word leads to a type outside the basic two, so the feature flag alone decides
  // whether it is recognized.
  model.actionMap = {{"Payout", "dividend"}, {"Bought", "buy"}};
  model.fields = {{"action", MailFieldRule{{"Action"}, {}, {}}}, {"symbol", MailFieldRule{{"Symbol"}, {}, {}}},
                  {"amount", MailFieldRule{{"Amount"}, {}, {}}}};
  // Stored before the page is made, because the review reads its templates from the repository.
  waitTask(models->save(model));
  clipboard = "Broker notice\nAction: Payout\nSymbol: AAPL\nAmount: 12\n";
  // The same text and template run twice; only the flag differs.
  for (bool extra : {false, true}) {
    auto vm = review(std::nullopt);
    vm->setFeatures(extra, false);
    vm->pasteManual();
    waitTask(vm->runParseManual());
    ASSERT_EQ(vm->bodyState(), "result");
    // The user's own templates come before the built-in ones.
    EXPECT_EQ(vm->models().front().id, "u1");
    // The comparison has to be true with the flag on and false with it off, so one line covers
    // both rounds.
    EXPECT_EQ(vm->result()->trades[0].type == ActivityType::dividend, extra) << extra;
    EXPECT_EQ(vm->bookingForm()->typeKeys().size(), extra ? 13 : 2);
  }
}

// ---- templates ----

TEST_F(MailPagesTest, TemplateListCopyEditDelete) {
  MailModelListViewModel list(models, services());
  waitTask(list.runLoad());
  EXPECT_FALSE(list.loading());
  EXPECT_TRUE(list.userRows().isEmpty());
  ASSERT_EQ(list.systemRows().size(), 5);
  EXPECT_EQ(list.systemRows()[0].toMap()["name"], "System · HSBC");

  waitTask(list.runCopy(0));
  // Copying the same template again makes a second one: the name repeats, but each copy has its
  // own id.
  waitTask(list.runCopy(0));
  ASSERT_EQ(list.userModels().size(), 2);
  EXPECT_NE(list.userModels()[0].id, list.userModels()[1].id);
  EXPECT_EQ(list.userModels()[0].name, list.userModels()[1].name);

  fakes->answer = false;
  list.remove(0);
  // Loading again checks the store itself, so a deletion made despite the refusal would show.
  waitTask(list.runLoad());
  EXPECT_EQ(list.userModels().size(), 2);
  fakes->answer = true;
  list.remove(0);
  // remove() gives no task to wait for, so the list is polled until the row is gone, for at most
  // 100 rounds.
  for (int i = 0; i < 100 && list.userModels().size() == 2; ++i) cindral::testing::spin(2ms);
  EXPECT_EQ(list.userModels().size(), 1);

  // A new template saved untouched is "My model" with a store id.
  auto* editor = list.openEditor(-1);
  EXPECT_EQ(editor->title(), "New parsing model");
  EXPECT_EQ(editor->name(), "My model");
  waitTask(editor->runSave());
  list.editorClosed();
  // Loads from the store, so the new template is counted only if the save reached it.
  waitTask(list.runLoad());
  ASSERT_EQ(list.userModels().size(), 2);
  // Searched by name, so the check does not depend on where the list puts the new template.
  const auto mine = std::find_if(list.userModels().begin(), list.userModels().end(),
                                 [](const MailModel& m) { return m.name == "My model"; });
  // Checked before the iterator is used, as the end may not be read.
  ASSERT_NE(mine, list.userModels().end());
  EXPECT_TRUE(mine->id.startsWith("mdl_"));
  EXPECT_EQ(list.userRows()[0].toMap()["keywords"].toString().left(10), "Keywords: ");
}

TEST_F(MailPagesTest, TemplateEditorRulesMapsJsonAndValidation) {
  MailModel existing;
  existing.id = "mdl_x";
  existing.name = "Mine";
  existing.actionMap = {{"Payout", "dividend"}, {"Bought", "buy"}};
  // The tax field is outside the basic set and its pattern is broken, which matters for the save
  // further down.
  existing.fields = {{"tax", MailFieldRule{{"Tax"}, {}, {"("}}}};
  MailModelEditorViewModel editor(models, fakes, existing);
  editor.setAccounts({{"acc1", "Main", std::nullopt, "USD"}});
  EXPECT_EQ(editor.title(), "Edit parsing model");
  EXPECT_EQ(editor.fieldRules().size(), 6);  // the basic fields
  // Rows are filtered for display only; the hidden mapping is back once the features are on.
  EXPECT_EQ(editor.actionRows().size(), 1);  // dividend hidden, kept
  editor.setFeatures(true, true);
  EXPECT_EQ(editor.fieldRules().size(), 13);
  EXPECT_EQ(editor.actionRows().size(), 2);

  editor.setKeywords(QString::fromUtf8("HSBC,匯豐 hang seng"));
  EXPECT_EQ(editor.buildModel().keywords, (QStringList{"HSBC", QString::fromUtf8("匯豐"), "hang", "seng"}));
  EXPECT_TRUE(editor.addFieldValue("symbol", "labels", " Code "));
  // The value above was trimmed before it was stored, so this is a duplicate and is refused.
  EXPECT_FALSE(editor.addFieldValue("symbol", "labels", "Code"));
  // The JSON text follows edits made through the rules.
  EXPECT_TRUE(editor.json().contains("Code"));
  EXPECT_TRUE(editor.addAccountMapping("USD", 0));
  EXPECT_TRUE(editor.addAccountMapping("HSBC USD", 0));
  // The longer keyword is listed first although it was added second.
  EXPECT_EQ(editor.accountRows()[0].toMap()["keyword"], "HSBC USD");
  EXPECT_EQ(editor.accountRows()[0].toMap()["account"], "Main");
  editor.addActionMapping("Payout", "interest");
  // A keyword that is already mapped gets the new target in its old place; no second entry is
  // added.
  EXPECT_EQ(editor.buildModel().actionMap[0], (QPair<QString, QString>{"Payout", "interest"}));

  // The hidden tax rule still blocks the save.
  waitTask(editor.runSave());
  EXPECT_EQ(fakes->messages.back(), "error: Invalid regular expression: (");
  // The broken pattern goes first, as it would otherwise stop the save before the name is checked.
  editor.removeFieldValue("tax", "patterns", "(");
  editor.setName("  ");
  waitTask(editor.runSave());
  // The editor refuses a blank name and does not fill in a default.
  EXPECT_EQ(fakes->messages.back(), "error: Enter a model name");

  // Valid JSON, but an array and not an object, so it is refused and the fields stay as they were.
  editor.setJson("[]");
  editor.applyJson();
  EXPECT_EQ(fakes->messages.back(), "error: Invalid model JSON");
  EXPECT_EQ(editor.name(), "  ");
  editor.setJson(R"({"id":"other","name":"Pasted","defaultCurrency":"chf","keywords":["A B"]})");
  editor.applyJson();
  EXPECT_EQ(editor.name(), "Pasted");
  // The pasted currency is put in upper case and added to the choices, so the selector can show
  // it.
  EXPECT_EQ(editor.currencyChoices().back(), "CHF");
  // The editor keeps its own id and drops the pasted one, so saving updates the opened template.
  EXPECT_TRUE(editor.json().contains("\"mdl_x\""));
  EXPECT_FALSE(editor.json().contains("other"));

  bool closedEditor = false;
  QObject::connect(&editor, &MailModelEditorViewModel::closeRequested, [&] { closedEditor = true; });
  waitTask(editor.runSave());
  EXPECT_TRUE(closedEditor);
  const auto stored = waitTask(models->readAll());
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored[0].id, "mdl_x");
  // The pasted keyword "A B" comes out as two, because keywords pass through the text field, where
  // a space separates entries.
  EXPECT_EQ(stored[0].keywords, (QStringList{"A", "B"}));

  MailModelEditorViewModel empty(models, fakes, std::nullopt);
  // The question has a side effect: with no accounts it also shows the message that says why.
  EXPECT_FALSE(empty.canAddAccountMapping());
  EXPECT_EQ(fakes->messages.back(), "error: Add an account first");
}

}  // namespace
}  // namespace cindral::mail
