// The mail pages offscreen over their view models and the loopback mailbox
// server: every page loads and binds in each of its states; screenshots in
// light and dark, English and Chinese when CINDRAL_SCREENSHOT_DIR is set.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/app_theme.h"
#include "core/theme/theme_model.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/network/interceptors/create_http_client.h"
#include "core/network/support/network_test_support.h"
#include "core/widgets/widgets_qml.h"
#include "features/activities/ledger_fixture.h"
#include "features/assets/data/asset_repository.h"
#include "features/mail/data/mail_api.h"
#include "features/mail/data/mail_model_repository.h"
#include "features/mail/presentation/mail_inbox_view_model.h"
#include "features/mail/presentation/mail_model_view_models.h"
#include "features/mail/presentation/mail_review_view_model.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_zh.h"
#include "l10n/generated/l10n_object.h"
#include "support/test_http_server.h"
#include "support/pump_events.h"

namespace cindral::mail {
namespace {

using namespace std::chrono_literals;
using cindral::testing::RecordedRequest;
using cindral::testing::ScriptedReply;
using cindral::testing::TestHttpServer;
using ledger::testing::waitTask;

// One combination of theme and language; the name ends up in the screenshot file names.
struct Look {
  const char* name;
  bool dark;
  bool chinese;
};
// The first entry doubles as the default look that SetUp and TearDown put back.
const Look kLooks[] = {{"light_en", false, false}, {"dark_en", true, false}, {"light_zh", false, true}, {"dark_zh", true, true}};

using cindral::testing::pumpEvents;

const char* kMailbox =
    R"({"mailbox":{"id":"b1","address":"fw-7k2q9x@in.cindral.example","status":"active","unreadCount":3,"readCount":9,)"
    R"("retention":{"readLimit":50,"trimmedReadTotal":0}}})";

// The three rows differ in subject form (encoded, with tags, blank), in raw state and in read
// state. The first must stay unread, because the selection step long-presses row 0 and expects it
// to be selected.
const char* kItems =
    R"({"items":[)"
    R"({"id":"m1","subject":"=?UTF-8?B?SFNCQyDljK/osZAg5Z+36KGM5Lqk5piT6YCa55+l?=","from":"a@b.c","receivedAt":"2024-03-15T10:30:00Z","rawStored":true,"rawState":"stored"},)"
    R"({"id":"m2","subject":"<b>Trade Confirmation</b> AAPL","from":"a@b.c","receivedAt":"2024-03-14T08:05:00Z","rawStored":false,"rawState":"too_large"},)"
    R"({"id":"m3","subject":"  ","from":"a@b.c","receivedAt":"2024-03-13T21:45:00Z","readAt":"2024-03-14T01:00:00Z","rawStored":false,"rawState":"failed"}],)"
    R"("hasMore":false})";

// The dashed line parts two trades that carry the same masked account number. Their quantities, 10
// and 5, let a test tell which one the form shows. The empty line after the headers starts the
// body.
const char* kTwoTrades =
    "From: Broker <confirm@broker.example>\r\nSubject: Trade Confirmation\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\n"
    "Trade Confirmation\nAction: Buy\nSymbol: AAPL\nQuantity: 10\nPrice: 185.50\nFee: 1\nCurrency: USD\n"
    "Account No.: 12**34\n-----\n"
    "Trade Confirmation\nAction: Sell\nSymbol: MSFT\nQuantity: 5\nPrice: 410\nFee: 1\nCurrency: USD\nAccount No.: 12**34\n";

// Each test gets a fresh server, API client and template store on top of the ledger fixture, while
// the engine, window and root item are shared by the whole program. Whatever a test changes on the
// shared objects or on the theme and language singletons has to be put back.
class MailPagesQmlTest : public ledger::testing::LedgerTest {
 protected:
  static void SetUpTestSuite() { cindral::testing::useNoProxy(); }
  void SetUp() override {
    LedgerTest::SetUp();
    registerWidgetQmlTypes();
    // Theme and strings are set before any QML is created, so the first bindings already read the
    // default look.
    use(kLooks[0]);
    HttpClientTimings t;
    // Two seconds is well above the longest scripted delay of 400 ms, so a slow reply in these
    // tests is not taken for a timeout.
    t.receiveTimeout = 2000ms;
    t.retryDelays = {};
    api = std::make_shared<MailApi>(createHttpClient(cindral::testing::testEnv(server.baseUrl()),
                                                     cindral::testing::networkLogger(), network,
                                                     std::make_shared<cindral::testing::FakeSecureStorage>(), t));
    // The templates get an outbox of their own, separate from the fixture's, which the asset
    // repository in review() uses.
    modelOutbox = std::make_shared<sync::SyncOutboxService>(*db);
    waitTask(modelOutbox->state().setIdentity("ws", "dev_a"));
    models = std::make_shared<MailModelRepository>(db, modelOutbox);
    // One window, engine and root for the program: tearing them down
    // between tests races the controls' transitions.
    static QQmlEngine* sharedEngine = new QQmlEngine;
    static QQuickWindow* sharedWindow = new QQuickWindow;
    static QQuickItem* sharedRoot = nullptr;
    engine = sharedEngine;
    window = sharedWindow;
    window->resize(560, 900);
    window->show();
    // Only the first test of the run builds the root; later ones find it through the static
    // pointer.
    if (!sharedRoot) {
      QQmlComponent rootComponent(engine);
      // Material settings pass down to child items, so binding them here to the theme restyles the
      // pages placed under this item when use() switches the look.
      rootComponent.setData(R"(
        import QtQuick
        import QtQuick.Controls.Material
        import Cindral.Theme
        Item {
          Material.theme: Theme.dark ? Material.Dark : Material.Light
          Material.primary: Theme.primary
          Material.accent: Theme.primary
          Material.background: Theme.background
          Material.foreground: Theme.onSurface
          Rectangle { anchors.fill: parent; color: Theme.background }
        })", QUrl());
      sharedRoot = qobject_cast<QQuickItem*>(rootComponent.create());
      // A fatal failure in SetUp keeps the test body from running, so no test goes on with a null
      // root.
      ASSERT_TRUE(sharedRoot) << rootComponent.errorString().toStdString();
      // The visual parent is what gets the item drawn. It does not own the item, which lives on
      // through the static pointer.
      sharedRoot->setParentItem(window->contentItem());
    }
    root = sharedRoot;
    // Nothing in the QML ties the root to the window, so its size is set by hand here and in
    // resize().
    root->setSize(window->size());
  }
  // The look is reset while the fixture is still whole, and the short wait lets pending events run
  // before the base class tears down. The base call therefore comes last.
  void TearDown() override {
    use(kLooks[0]);
    QTest::qWait(30);
    LedgerTest::TearDown();
  }
  // The theme, the locale and the string table are held in separate places. All three are switched
  // together, or a page would mix languages or colours.
  void use(const Look& look) {
    ThemeModel::instance()->setTheme(AppTheme::fallback(look.dark ? Brightness::dark : Brightness::light), false);
    if (look.chinese) {
      L10n::instance()->setLocale(QLocale(QLocale::Chinese, QLocale::China));
      AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
    } else {
      L10n::instance()->setLocale(QLocale(QLocale::English));
      AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    }
  }
  void resize(int width) {
    window->resize(width, 900);
    root->setSize(window->size());
  }
  // The caller owns the returned page, while the view model stays with the test. The page must go
  // first, which the tests get by declaring the view model before it. A load or creation error is
  // recorded as a failure and gives null, so callers can check before use.
  std::unique_ptr<QQuickItem> page(const char* url, QObject* viewModel) {
    QQmlComponent component(engine, QUrl(QString::fromLatin1(url)));
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    // The view model is passed as an initial property so that it is already there when the page's
    // bindings are first evaluated.
    auto* item = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel)}}));
    EXPECT_TRUE(item) << component.errorString().toStdString();
    if (item) {
      item->setParentItem(root);
      // A page takes the root's size once, at creation.
      item->setSize(root->size());
    }
    pumpEvents();
    return std::unique_ptr<QQuickItem>(item);
  }
  // Events are pumped even when no directory is set, so an ordinary run still works through the
  // bindings of each state and only the picture is left out.
  void shot(const QString& name) {
    pumpEvents(20);
    const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    // The longer wait lets transitions settle, so the picture does not catch a control halfway.
    QTest::qWait(300);
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  // The callbacks and page services stay unset, as the tests here do not copy, navigate or
  // confirm.
  std::unique_ptr<MailInboxViewModel> inbox() {
    MailInboxDeps deps;
    deps.api = api;
    deps.database = db;
    return std::make_unique<MailInboxViewModel>(std::move(deps));
  }
  // An id opens that mail; without one the page starts at the paste box.
  std::unique_ptr<MailReviewViewModel> review(std::optional<QString> id) {
    MailReviewDeps deps;
    deps.api = api;
    // The lambda holds a bare pointer to the fixture, so the view model may not outlive the test.
    deps.readModels = [this] { return models->readAll(); };
    deps.saver = std::make_shared<const MailReviewSaver>(
        activityRepo, std::make_shared<assets::AssetRepository>(db, std::nullopt, outbox),
        MailReviewSaver::markReadThrough(api));
    return std::make_unique<MailReviewViewModel>(std::move(deps), std::move(id));
  }
  // Through the visual tree: items of a Loader or a Repeater are not QObject children.
  QQuickItem* find(QQuickItem* item, const char* name) {
    if (item->objectName() == QLatin1String(name)) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = find(child, name)) return found;
    }
    return nullptr;
  }

  // Members are destroyed in reverse order, so the server declared first is still there while the
  // API client goes away.
  TestHttpServer server;
  std::shared_ptr<cindral::testing::FakeNetworkInfo> network = std::make_shared<cindral::testing::FakeNetworkInfo>();
  std::shared_ptr<MailApi> api;
  std::shared_ptr<sync::SyncOutboxService> modelOutbox;
  std::shared_ptr<MailModelRepository> models;
  // These three are borrowed from the statics in SetUp and are not deleted here.
  QQmlEngine* engine = nullptr;
  QQuickWindow* window = nullptr;
  QQuickItem* root = nullptr;
};

TEST_F(MailPagesQmlTest, InboxInEachBodyState) {
  for (const Look& look : kLooks) {
    use(look);
    // Loading, then no mailbox with the server's error.
    waitTask(db::appKvDao(db).deleteByKey(QString::fromLatin1(kCachedMailboxKey)));
    // The delay keeps the reply outstanding while the loading state is checked just after start().
    server.script("/v1/mailbox", {ScriptedReply::json(503, R"({"error":{"code":"x","message":"<i>Server busy</i>"}})", 150)});
    auto vm = inbox();
    auto p = page(kMailInboxPageUrl, vm.get());
    ASSERT_TRUE(p);
    // The task is held and not awaited, because the state while it runs is what the next line
    // checks.
    auto started = vm->start();
    EXPECT_EQ(vm->bodyState(), "loading");
    shot(QStringLiteral("mail_inbox_loading_%1").arg(look.name));
    waitTask(std::move(started));
    EXPECT_EQ(vm->bodyState(), "noMailbox");
    shot(QStringLiteral("mail_inbox_no_mailbox_%1").arg(look.name));

    // A mailbox with no mail.
    server.script("/v1/mailbox", {ScriptedReply::json(200, kMailbox)});
    server.script("/v1/mail", {ScriptedReply::json(200, R"({"items":[]})")});
    // A refresh asks for the mailbox and then for the list, so both replies have to be scripted
    // first.
    waitTask(vm->runRefresh());
    EXPECT_EQ(vm->bodyState(), "empty");
    shot(QStringLiteral("mail_inbox_empty_%1").arg(look.name));

    // Rows, then selection.
    server.script("/v1/mail", {ScriptedReply::json(200, kItems)});
    // Only the list reply was replaced; the mailbox still answers as scripted above.
    waitTask(vm->runRefresh());
    EXPECT_EQ(vm->bodyState(), "items");
    shot(QStringLiteral("mail_inbox_items_%1").arg(look.name));
    vm->longPress(0);
    EXPECT_EQ(vm->selectedCount(), 1);
    shot(QStringLiteral("mail_inbox_selection_%1").arg(look.name));
    // The page is dropped while its view model is still alive, and before the next page is laid
    // over the same root.
    p.reset();

    // The next visit: the cached card at once while the list loads.
    server.script("/v1/mail", {ScriptedReply::json(200, kItems, 400)});
    // A second view model on the same database stands for a new visit; it knows the mailbox only
    // through the cache.
    auto again = inbox();
    auto q = page(kMailInboxPageUrl, again.get());
    auto reopening = again->start();
    // The cache is read asynchronously, so the loop waits for the address to appear. The limit of
    // 100 rounds turns a missing cache into a failed check and not a hang.
    for (int i = 0; i < 100 && again->address().isEmpty(); ++i) pumpEvents(1);
    EXPECT_EQ(again->bodyState(), "mailboxLoading");
    shot(QStringLiteral("mail_inbox_list_loading_%1").arg(look.name));
    waitTask(std::move(reopening));
    if (look.dark && !look.chinese) {
      resize(420);
      shot(QStringLiteral("mail_inbox_items_narrow_%1").arg(look.name));
      // The window is shared, so the width goes back before the next look is drawn.
      resize(560);
    }
  }
}

TEST_F(MailPagesQmlTest, ReviewWithTwoTradesAndTheBookingForm) {
  accounts::AccountCreateRequest ar;
  ar.name = "Broker USD";
  ar.currency = "USD";
  // The full number fits the mask 12**34 in both trades, which is what lets the form preselect
  // this account.
  ar.accountNumber = "120034";
  const auto account = waitTask(accountRepo->create(std::move(ar)));
  server.script("/v1/mail/m1", {ScriptedReply::json(200, R"({"id":"m1","subject":"Trade Confirmation","from":"confirm@broker.example",)"
                                                         R"("fromName":"Broker","rawStored":true,"rawState":"stored",)"
                                                         R"("receivedAt":"2024-03-15T10:31:00Z"})")});
  ScriptedReply raw = ScriptedReply::text(200, QByteArray(kTwoTrades));
  // The raw endpoint serves a mail message, so the plain text type is replaced.
  raw.contentType = "message/rfc822";
  server.script("/v1/mail/m1/raw", {raw});
  for (const Look& look : kLooks) {
    use(look);
    // Both feature flags move together, giving the smallest and the largest form.
    for (bool advanced : {false, true}) {
      auto vm = review(QString("m1"));
      vm->setFeatures(advanced, advanced);
      vm->setAccounts({{account.id, account.name, account.accountNumber, account.currency}});
      auto p = page(kMailReviewPageUrl, vm.get());
      ASSERT_TRUE(p);
      // The page exists before the load, so its bindings go through the change from loading to
      // result.
      waitTask(vm->runLoad());
      ASSERT_EQ(vm->bodyState(), "result");
      EXPECT_EQ(vm->tradeCount(), 2);
      ASSERT_TRUE(vm->bookingForm());
      EXPECT_EQ(vm->bookingForm()->accountIndex(), 0);  // by the masked number
      EXPECT_EQ(vm->candidateLabels().size(), 2);
      // Selecting a trade has to refill the form: the second has quantity 5. Going back to the
      // first keeps the pictures on the same trade.
      vm->selectTrade(1);
      EXPECT_EQ(vm->bookingForm()->quantity(), "5");
      vm->selectTrade(0);
      shot(QStringLiteral("mail_review_two_trades_%1_%2").arg(advanced ? "advanced" : "basic", look.name));
      // The lower part of the form, down to the save button.
      if (QQuickItem* form = find(p.get(), "mailBookingForm")) {
        // This scrolls to the end. Content of 1200 in a view of 700 gives 500; content shorter
        // than the view would give a negative offset, which is held at 0.
        form->setProperty("contentY", std::max(0.0, form->property("contentHeight").toDouble() - form->height()));
        shot(QStringLiteral("mail_booking_form_%1_%2").arg(advanced ? "advanced" : "basic", look.name));
      } else {
        // The failure is not fatal, so the remaining looks are still drawn.
        ADD_FAILURE() << "no booking form";
      }
    }
  }

  // A mail without its raw message, and the paste box.
  server.script("/v1/mail/big", {ScriptedReply::json(200, R"({"id":"big","subject":"Big","from":"a@b.c","size":400000,)"
                                                          R"("rawStored":false,"rawState":"too_large","receivedAt":"2024-03-16T09:00:00Z"})")});
  // The loop ended in the dark Chinese look, while the file names below promise light English.
  use(kLooks[0]);
  auto big = review(QString("big"));
  auto p = page(kMailReviewPageUrl, big.get());
  waitTask(big->runLoad());
  shot(QStringLiteral("mail_review_no_raw_light_en"));
  // The page is removed before the next one is placed on the same root.
  p.reset();
  auto manual = review(std::nullopt);
  auto pasted = page(kMailReviewPageUrl, manual.get());
  // With no mail to fetch, the paste state is there without a load.
  EXPECT_EQ(manual->bodyState(), "paste");
  shot(QStringLiteral("mail_review_paste_light_en"));
}

TEST_F(MailPagesQmlTest, TemplateListAndEditorWithARuleOpen) {
  // One copied template gives the user section a row, and gives openEditor(0) something to open.
  waitTask(models->copySystem(systemMailModels()[0]));
  for (const Look& look : kLooks) {
    use(look);
    // Declared before the page, so it is destroyed after it at the end of each round.
    MailModelListViewModel vm(models, {});
    vm.setAccounts({{"acc1", "HSBC HKD", std::nullopt, "HKD"}});
    auto p = page(kMailModelListPageUrl, &vm);
    ASSERT_TRUE(p);
    waitTask(vm.runLoad());
    EXPECT_EQ(vm.userRows().size(), 1);
    shot(QStringLiteral("mail_models_%1").arg(look.name));

    // openEditor is a function of the QML page, called by name with its argument as a QVariant.
    // The result is not checked here; a call that fails shows up as the missing rule below.
    QMetaObject::invokeMethod(p.get(), "openEditor", Q_ARG(QVariant, 0));
    // The editor's items have to be created before they can be searched for.
    pumpEvents();
    QQuickItem* rule = find(p.get(), "fieldRule_symbol");
    ASSERT_TRUE(rule);
    rule->setProperty("expanded", true);
    shot(QStringLiteral("mail_model_editor_%1").arg(look.name));
    // The editor is closed and events are run before the page and its view model go out of scope.
    QMetaObject::invokeMethod(p.get(), "closeEditor");
    pumpEvents();
  }
}

}  // namespace
}  // namespace cindral::mail
