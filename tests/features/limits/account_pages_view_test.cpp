// The account settings pages offscreen over their view models: each loads
// without QML warnings, shows its rows and opens its dialog; screenshots in
// light and dark, English and Chinese when CINDRAL_SCREENSHOT_DIR is set.

#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/theme_model.h"
#include "core/database/daos/dao_fixture.h"
#include "core/widgets/widgets_qml.h"
#include "features/accounts/presentation/account_form_view_model.h"
#include "features/accounts/presentation/account_list.h"
#include "features/accounts/presentation/account_pages.h"
#include "features/accounts/presentation/accounts_page_view_model.h"
#include "features/accounts/presentation/platforms_page_view_model.h"
#include "features/accounts/presentation/portfolios_page_view_model.h"
#include "features/accounts/presentation/row_list_model.h"
#include "features/limits/data/contribution_limit_repository.h"
#include "features/limits/page_fakes.h"
#include "features/limits/presentation/limit_pages.h"
#include "features/limits/presentation/limits_page_view_model.h"
#include "l10n/generated/app_localizations_zh.h"
#include "support/pump_events.h"

namespace cindral::accounts {
namespace {

using db::testing::pumpUntil;
using ledger::testing::waitTask;
using testing::PageTest;

// Loads the pages and dialogs into a real QML window over view models and a seeded database. Each
// test waits for the view model's rows, loads the page into the window, looks for items by object
// name, then repeats the display in each language and brightness. Messages caught on the way are
// gathered in the fixture's list and must number none once the page is deleted. Qt's message
// handler is a plain function without a context argument, so it reaches that list through this
// pointer, which is null while no fixture is set up.
QStringList* qmlWarnings = nullptr;

// Keeps warnings and worse that mention the program's own QML, so noise from Qt or the platform
// does not fail a test. Nothing is passed on to the previous handler, so other messages go unseen
// while this one is installed.
void collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && qmlWarnings && message.contains(QStringLiteral("qrc:/cindral"))) {
    qmlWarnings->append(message);
  }
}

// Searches depth first through visual children, starting with the root itself, and returns the
// first match or null. Visual children are what counts here, because a dialog's content hangs in
// the overlay's item tree and not below the page.
QQuickItem* findByName(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* hit = findByName(child, name)) return hit;
  }
  return nullptr;
}

using cindral::testing::pumpEvents;

// The window's Material theme follows Theme.dark, as the application's does,
// so that dialogs in its overlay take it too.
constexpr const char* kFrame = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme
ApplicationWindow {
    width: 720
    height: 760
    visible: true
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
}
)";

class AccountPagesViewTest : public PageTest {
 protected:
  // The order matters: the base creates the repositories that seeding needs, the types have to be
  // registered before any QML is compiled, and the handler goes in before the frame is created so
  // that its warnings are caught too.
  void SetUp() override {
    PageTest::SetUp();
    registerWidgetQmlTypes();
    previous_ = qInstallMessageHandler(collect);
    qmlWarnings = &warnings;
    QQmlComponent frameComponent(&engine);
    frameComponent.setData(kFrame, QUrl());
    // The frame's root is an ApplicationWindow, which is a QQuickWindow. If the source does not
    // compile, create() returns null and the assertion prints the component's error.
    window = qobject_cast<QQuickWindow*>(frameComponent.create());
    ASSERT_TRUE(window) << frameComponent.errorString().toStdString();
    seed();
  }
  void TearDown() override {
    // Unhooked before the window is destroyed, so a late message cannot reach the list after the
    // test has judged it.
    qInstallMessageHandler(previous_);
    qmlWarnings = nullptr;
    // The window came from the engine, which is a member and so outlives this call; it has to be
    // deleted while the engine still exists.
    delete window;
    // Locale, texts and theme are shared by the whole process, and everyLook leaves them Chinese
    // and dark. They are put back here so that the next test starts in English and light.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    L10n::instance()->setLocale(QLocale(QLocale::English));
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    ThemeModel::instance()->setTheme(AppTheme::fallback(Brightness::light), false);
    PageTest::TearDown();
  }

  // The tests rely on these counts: four accounts under two platforms, one of them unassigned, and
  // two portfolios, the default and Growth. The limit gives one account something to show as
  // usage.
  void seed() {
    PlatformSaveRequest ib;
    ib.name = "Interactive Brokers";
    ib.website = "ibkr.example";
    const auto p1 = waitTask(platformRepo->save(ib));
    PlatformSaveRequest bank;
    bank.name = "Big Bank";
    bank.kind = "bank";
    const auto p2 = waitTask(platformRepo->save(bank));
    auto make = [&](const char* name, const char* currency, std::optional<std::string> platform, AccountType type) {
      AccountCreateRequest r;
      r.name = name;
      r.currency = currency;
      r.platformId = std::move(platform);
      r.type = type;
      r.costBasisMethod = CostBasisMethod::wac;
      return waitTask(accountRepo->create(r));
    };
    const auto brokerage = make("Brokerage", "USD", p1.id, AccountType::securities);
    make("Margin", "HKD", p1.id, AccountType::securities);
    make("Checking", "USD", p2.id, AccountType::cash);
    make("Wallet", "CNY", std::nullopt, AccountType::crypto);
    waitTask(portfolioRepo->ensureDefault());
    waitTask(portfolioRepo->create("Growth", std::string("Long term"), std::string("#2E7D32")));
    limits::ContributionLimitRepository limits(db, outbox);
    limits::ContributionLimitSaveRequest l;
    l.accountId = brokerage.id;
    l.currency = "USD";
    l.limitAmount = Decimal(7000);
    l.name = "Annual";
    // The bounds are local midnights, and the deposit of 1 February lies well inside the year they
    // span.
    l.periodStart = db::UnixTime(QDate(2024, 1, 1).startOfDay().toSecsSinceEpoch());
    l.periodEnd = db::UnixTime(QDate(2024, 12, 31).startOfDay().toSecsSinceEpoch());
    waitTask(limits.save(l));
    auto dep = deposit(brokerage.id, "2500", QDateTime(QDate(2024, 2, 1), QTime(9, 0)).toSecsSinceEpoch());
    waitTask(activityRepo->save(dep));
    // The limit is in USD and no exchange rate is seeded here, so this deposit cannot be counted
    // towards it and should turn up as an unconverted currency instead.
    dep.currency = "CHF";
    dep.amount = Decimal(100);
    waitTask(activityRepo->save(dep));
  }

  // Creates the page and returns it, or null after recording a failure. The caller deletes it, and
  // has to do so before the view model it shows goes out of scope.
  QQuickItem* load(const char* url, QObject* viewModel) {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    if (component.isError()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    // The view model is passed as an initial property so that it is set before the bindings first
    // run; set afterwards, they would start on a null and could log warnings.
    QObject* object = component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel)}});
    EXPECT_TRUE(object) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item) {
      // Without a visual parent the page would neither be drawn nor be found by find(). Its size
      // is set once here, since nothing else lays it out.
      item->setParentItem(window->contentItem());
      item->setSize(window->contentItem()->size());
    }
    pumpEvents(15);
    return item;
  }
  // Pages and the dialogs in the window's overlay.
  QQuickItem* find(const QString& name) {
    // Climbs to the topmost item first, so the search is not limited to what lies below the
    // content item.
    QQuickItem* root = window->contentItem();
    while (root->parentItem()) root = root->parentItem();
    return findByName(root, name);
  }

  // Every combination of language and brightness, with `show` run in each.
  void everyLook(const QString& name, const std::function<void()>& show) {
    for (const char* language : {"en", "zh"}) {
      // Two settings have to change together: the default locale, which Qt uses for formatting,
      // and the program's own texts.
      QLocale::setDefault(QLocale(QString::fromLatin1(language)));
      L10n::instance()->setLocale(QLocale(QString::fromLatin1(language)));
      for (Brightness b : {Brightness::light, Brightness::dark}) {
        ThemeModel::instance()->setTheme(AppTheme::fallback(b), false);
        // Runs after the language and theme are set, so whatever it opens or reloads is built in
        // the new look.
        show();
        pumpEvents(15);
        const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
        // Without the directory the looks are still shown and their warnings collected; only the
        // picture is skipped. A file is named like accounts-en-light.png.
        if (!dir.isEmpty()) {
          window->grabWindow().save(QStringLiteral("%1/%2-%3-%4.png")
                                       .arg(dir, name, QString::fromLatin1(language),
                                            b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
      }
    }
  }

  QQmlEngine engine;
  QQuickWindow* window = nullptr;
  QStringList warnings;
  QtMessageHandler previous_ = nullptr;
};

TEST_F(AccountPagesViewTest, AccountsPageShowsPlatformHeadersAndTheFormItsKeyedFields) {
  AccountsPageViewModel vm(makeScope(true), services, [](const QString& id) { return "/accounts/" + id; });
  // Seven rows: four accounts and three headers, for the two platforms and for the account without
  // one.
  ASSERT_TRUE(pumpUntil([&] { return vm.rowsModel().rowCount() == 7; }));
  QQuickItem* page = load(kAccountsPageUrl, &vm);
  ASSERT_TRUE(page);
  EXPECT_TRUE(find("accountsList"));
  everyLook("accounts", [] {});

  // Dialogs are opened afresh in each look: their texts are those of the language they opened in.
  QPointer<AccountFormViewModel> form;
  // The guarded pointer turns null if the old form is destroyed, so cancelling twice is avoided.
  // Pumping between the steps lets the old dialog close before the new one opens; otherwise a
  // search by name could find the old one. Row 0 is the Big Bank header, so row 1 is its account,
  // Checking.
  auto reopen = [&] {
    if (form) form->cancel();
    pumpEvents(15);
    form = vm.editAccount(1);
    // The function is defined in QML and so has to be called by name, with its argument wrapped in
    // a QVariant.
    QMetaObject::invokeMethod(page, "openForm", Q_ARG(QVariant, QVariant::fromValue(form.data())));
    pumpEvents(30);
  };
  reopen();
  for (const char* name : {"accounts_historical_profit", "accounts_historical_loss", "accountsFormSave"}) {
    EXPECT_TRUE(find(name)) << name;
  }
  everyLook("account-form", reopen);
  // Deleted while the view model is still alive, and before the check, so warnings raised as the
  // page goes away count too.
  delete page;
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(AccountPagesViewTest, PlatformsAndPortfoliosPagesShowTheirRows) {
  PlatformsPageViewModel platforms(makeScope(), services);
  ASSERT_TRUE(pumpUntil([&] { return platforms.rowsModel().rowCount() == 2; }));
  QQuickItem* page = load(kPlatformsPageUrl, &platforms);
  ASSERT_TRUE(page);
  EXPECT_TRUE(find("platformsList"));
  everyLook("platforms", [] {});
  QPointer<PlatformFormViewModel> form;
  // The same cancel, pump and open sequence as for the account form. This list has no headers, so
  // row 0 is already a platform.
  auto reopen = [&] {
    if (form) form->cancel();
    pumpEvents(15);
    form = platforms.editPlatform(0);
    QMetaObject::invokeMethod(page, "openForm", Q_ARG(QVariant, QVariant::fromValue(form.data())));
    pumpEvents(30);
  };
  reopen();
  EXPECT_TRUE(find("platformsFormSave"));
  everyLook("platform-form", reopen);
  delete page;

  // Uses the scope already made for the platforms page rather than making a second one over the
  // same data.
  PortfoliosPageViewModel portfolios(*scope, services);
  ASSERT_TRUE(pumpUntil([&] { return portfolios.rowsModel().rowCount() == 2; }));
  page = load(kPortfoliosPageUrl, &portfolios);
  ASSERT_TRUE(page);
  EXPECT_TRUE(find("portfoliosList"));
  everyLook("portfolios", [] {});
  delete page;
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(AccountPagesViewTest, LimitsPageShowsUsageAndTheUnconvertedLine) {
  limits::LimitsPageViewModel vm(makeScope(), services);
  // Usage is worked out from the deposits, so the wait is for that value and not merely for the
  // row.
  ASSERT_TRUE(pumpUntil([&] { return vm.rowsModel().value(0, "hasUsage").toBool(); }));
  EXPECT_EQ(vm.rowsModel().value(0, "unconvertedLine").toString(), "Unconverted currencies: CHF");
  QQuickItem* page = load(limits::kLimitsPageUrl, &vm);
  ASSERT_TRUE(page);
  EXPECT_TRUE(find("limitsList"));
  // The rows carry finished texts such as the unconverted line, so they are loaded again once the
  // language has changed.
  everyLook("limits", [&] { vm.retry(); });
  QPointer<limits::LimitDialogViewModel> dialog;
  auto reopen = [&] {
    if (dialog) dialog->cancel();
    pumpEvents(15);
    dialog = vm.editLimit(0);
    QMetaObject::invokeMethod(page, "openDialog", Q_ARG(QVariant, QVariant::fromValue(dialog.data())));
    pumpEvents(30);
  };
  reopen();
  EXPECT_TRUE(find("limitsSave"));
  EXPECT_TRUE(find("limitsAmount"));
  everyLook("limit-dialog", reopen);
  // The page goes before the view model, and its last warnings are included in the check below.
  delete page;
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace cindral::accounts
