// The detail pages offscreen over their view models, opened through the
// route table on a real database file: the account page with 2 then 3 tabs,
// the cash dialog, the asset page in candle and line mode with badges and
// a long press that shows the tooltip. Screenshots in light and dark,
// English and Chinese when CINDRAL_SCREENSHOT_DIR is set.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <span>

#include "core/routing/route_matcher.h"
#include "app/router/route_pages.h"
#include "core/routing/route_table.h"
#include "core/domain/sync_ids.h"
#include "core/theme/app_theme.h"
#include "core/theme/theme_model.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/logging/logging_providers.h"
#include "core/widgets/widgets_qml.h"
#include "features/accounts/presentation/detail/account_detail_view_model.h"
#include "features/accounts/presentation/detail/cash_adjustment.h"
#include "features/assets/presentation/detail/asset_detail_view_model.h"
#include "features/assets/presentation/detail/asset_price_chart_model.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/settings/diagnostics/data/diagnostics_providers.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_zh.h"
#include "l10n/generated/l10n_object.h"
#include "portfolio/data/store_fixture.h"

namespace cindral {
namespace {

using db::testing::pumpUntil;
using projection::testing::at;

// One appearance to render the pages in; the name becomes part of the screenshot file name.
struct PageLook {
  const char* name;
  bool dark;
  bool chinese;
};
const PageLook kPageLooks[] = {
    {"light_en", false, false}, {"dark_en", true, false}, {"light_zh", false, true}, {"dark_zh", true, true}};

// Every look when screenshots are asked for, else the first only.
std::span<const PageLook> looks() {
  // A span of length one views the first entry only, so a plain run opens each page once per case
  // and not four times.
  return qEnvironmentVariableIsEmpty("CINDRAL_SCREENSHOT_DIR") ? std::span<const PageLook>(kPageLooks, 1)
                                                               : std::span<const PageLook>(kPageLooks);
}

// Sets the developer unlock and the experimental override together. The account page shows its
// third tab under this policy and two tabs without it.
AccessPolicy pagesPolicy(bool experimental) {
  FeatureExposureState state;
  state.developerUnlocked = experimental;
  state.categoryOverrides[FeatureCategory::experimental] = experimental;
  return AccessPolicy(state);
}

// The figures agree with each other: 3 units at 120 are worth 360, and less the cost of 300 leave
// a gain of 60. The cash of 1200 matches the account test's deposit of 1500 less its buy of 300.
kernel::PortfolioSummary pageSummary() {
  kernel::PortfolioSummary s;
  s.baseCurrency = "USD";
  kernel::AccountPortfolioResult a;
  a.accountId = "A";
  a.currency = "USD";
  a.cash = Decimal(1200);
  kernel::HoldingResult h;
  h.accountId = "A";
  h.assetId = "X";
  h.symbol = "XAMPLE";
  h.currency = "USD";
  h.quantity = Decimal(3);
  h.costBasis = Decimal(300);
  h.price = Decimal(120);
  h.marketValue = Decimal(360);
  h.unrealizedGain = Decimal(60);
  a.holdings.push_back(h);
  a.marketValue = Decimal(360);
  a.unrealizedGain = Decimal(60);
  s.accounts.push_back(a);
  // The holding is listed under its account and again in the summary's own list, as pages can read
  // either.
  s.holdings.push_back(h);
  return s;
}

// The tests share one engine, one window and one root item, while each has its own database and
// builds its own provider containers.
class DetailPagesOffscreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerWidgetQmlTypes();
    use(kPageLooks[0]);
    store = std::make_unique<projection::testing::LedgerDatabase>(dir.path());
    // Created on first use and never deleted, so they outlive each test; the fixture's pointers
    // only refer to them.
    static QQmlEngine* sharedEngine = new QQmlEngine;
    static QQuickWindow* sharedWindow = new QQuickWindow;
    static QQuickItem* sharedRoot = nullptr;
    engine = sharedEngine;
    window = sharedWindow;
    window->resize(480, 900);
    window->show();
    // The root is built once. A later test finds it in place and only sizes it to the window
    // again.
    if (!sharedRoot) {
      QQmlComponent rootComponent(engine);
      // The Material colours are bound to Theme, so switching the look recolours the pages without
      // building the root anew.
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
      ASSERT_TRUE(sharedRoot) << rootComponent.errorString().toStdString();
      // An item is drawn only when it has a visual parent inside the window.
      sharedRoot->setParentItem(window->contentItem());
    }
    root = sharedRoot;
    root->setSize(window->size());
  }
  void TearDown() override {
    // Theme and language are global, so the first look is put back for whichever test runs next.
    use(kPageLooks[0]);
    // Lets pending events and deferred deletes run while the container is still there.
    QTest::qWait(50);
    scope.reset();
  }
  // Changes the theme and both sources of text together, L10n and AppLocalizations, so that a page
  // does not mix languages.
  void use(const PageLook& look) {
    ThemeModel::instance()->setTheme(AppTheme::fallback(look.dark ? Brightness::dark : Brightness::light), false);
    if (look.chinese) {
      L10n::instance()->setLocale(QLocale(QLocale::Chinese, QLocale::China));
      AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
    } else {
      L10n::instance()->setLocale(QLocale(QLocale::English));
      AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    }
  }
  void makeScope(bool advanced) {
    // The old container goes first, so page models built on it must be gone before this is called.
    scope.reset();
    std::vector<Override> overrides{
        db::appDatabaseProvider.overrideWithValue(store->db),
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral"))),
        accessPolicyProvider.overrideWithValue(pagesPolicy(advanced)),
        portfolio::portfolioSummaryProvider.overrideWithValue(pageSummary()),
        portfolio::kernelResultProvider.overrideWithValue(kernel::SharedKernelResult()),
        diagnostics::cashAuditProvider.overrideWithValue(
            std::vector<kernel::NegativeCashInterval>{[] {
              // One interval of negative cash for account A from 2 March 2024, built in place so
              // the audit does not have to run.
              kernel::NegativeCashInterval i;
              i.accountId = "A";
              i.start = kernel::KernelDate::fromCivil(2024, 3, 2);
              return i;
            }()}),
    };
    scope = std::make_unique<ProviderContainer>(std::move(overrides));
  }
  // The page of a location as the router builds it.
  QQuickItem* openRoute(const QString& location, QObject** viewModel) {
    // Goes from location to route, from route to page name, and from page name to view model and
    // QML component. Each step that fails records a failure and returns null, so callers have to
    // check the result.
    const auto match = router::matchLocation(location);
    if (!match) {
      ADD_FAILURE() << "no route for " << location.toStdString();
      return nullptr;
    }
    const router::RoutePage* routePage =
        router::routePage(QString::fromLatin1(router::routeTable()[static_cast<std::size_t>(match->route)].page));
    if (!routePage || !routePage->viewModel) {
      ADD_FAILURE() << "no page for " << location.toStdString();
      return nullptr;
    }
    *viewModel = routePage->viewModel(*scope, *match);
    QQmlComponent component(engine, QUrl(QString::fromLatin1(routePage->component)));
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    // The view model is passed as an initial property, so it is set before the page's bindings
    // first run.
    auto* item = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"viewModel", QVariant::fromValue(*viewModel)}}));
    EXPECT_TRUE(item) << component.errorString().toStdString();
    if (!item) return nullptr;
    (*viewModel)->setParent(item);
    // The QObject parent set above makes the page own its view model, so deleting the page frees
    // both. The visual parent set here is what gets it drawn.
    item->setParentItem(root);
    item->setSize(window->size());
    return item;
  }
  void shot(const QString& name) {
    // Events are processed even when no screenshot is wanted, so the page is laid out and drawn in
    // plain runs too.
    for (int i = 0; i < 30; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    // Gives transitions time to end before the window is captured.
    QTest::qWait(350);
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  int tabCount(QQuickItem* page) {
    auto* tabs = page->findChild<QQuickItem*>("accountTabs");
    // -1 tells a page without a tab bar apart from a bar with no tabs.
    return tabs ? tabs->property("count").toInt() : -1;
  }

  // Declared before the store, so it is destroyed after it and the database file is closed before
  // its directory goes.
  QTemporaryDir dir;
  std::unique_ptr<projection::testing::LedgerDatabase> store;
  std::unique_ptr<ProviderContainer> scope;
  QQmlEngine* engine = nullptr;
  QQuickWindow* window = nullptr;
  QQuickItem* root = nullptr;
};

TEST_F(DetailPagesOffscreenTest, AccountPageThroughTheRouteWithTwoThenThreeTabsAndTheCashDialog) {
  store->exec("INSERT INTO platform_records (id, name, kind, is_active, created_at, updated_at) "
              "VALUES ('pf', 'Broker One', 'broker', 1, 1, 1)");
  store->account("A");
  store->exec("UPDATE account_records SET name = 'Main brokerage', platform_id = 'pf', account_number = 'U-1234' "
              "WHERE id = 'A'");
  store->asset("X");
  store->activity("d1", "A", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "1500"});
  store->activity("b1", "A", "buy", at(2024, 1, 3), std::string("X"), {.quantity = "3", .price = "100", .amount = "300"});
  store->exec("UPDATE activity_records SET status = 'posted'");
  // The period runs from 1970 to 2100, so the limit is current whenever the test runs.
  store->exec("INSERT INTO contribution_limit_records (id, account_id, name, period_start, period_end, limit_amount, "
              "currency, created_at, updated_at) VALUES ('l1', 'A', 'Annual allowance', 0, 4102444800, '6000', 'USD', 1, 1)");
  // One manual snapshot without entries and a later imported one with a cash balance, so the
  // snapshots tab has two different rows to show.
  store->exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, source, created_at) VALUES "
              "('s1', 'A', " + std::to_string(at(2024, 1, 3).seconds()) + ", 'manual', 1), "
              "('s2', 'A', " + std::to_string(at(2024, 2, 3).seconds()) + ", 'csv', 1);"
              "INSERT INTO snapshot_balance_records (id, snapshot_id, kind, currency, amount) VALUES "
              "('b', 's2', 'cash', 'USD', '1200')");
  for (const bool advanced : {false, true}) {
    for (const PageLook& look : looks()) {
      use(look);
      // A fresh container for each look, built with the policy that decides the number of tabs.
      makeScope(advanced);
      QObject* vmObject = nullptr;
      QQuickItem* page = openRoute(QStringLiteral("/accounts/A"), &vmObject);
      ASSERT_TRUE(page);
      auto* vm = qobject_cast<accounts::AccountDetailViewModel*>(vmObject);
      ASSERT_TRUE(vm);
      // The lists load from the database after the page opens, so the test waits until both
      // activities and the limit are there.
      ASSERT_TRUE(pumpUntil([&] {
        return vm->found() && vm->activityRows().rowCount() == 2 && vm->limits().size() == 1;
      }));
      EXPECT_EQ(tabCount(page), advanced ? 3 : 2);
      shot(QStringLiteral("account_detail_%1_%2").arg(advanced ? "advanced" : "basic", look.name));
      // The snapshots tab is the third one and exists only with the experimental policy.
      if (advanced && !look.chinese) {
        // The snapshots tab.
        auto* tabs = page->findChild<QQuickItem*>("accountTabs");
        tabs->setProperty("currentIndex", 2);
        shot(QStringLiteral("account_detail_snapshots_%1").arg(look.name));
        // Back to the first tab, so the page is not left on the snapshots.
        tabs->setProperty("currentIndex", 0);
      }
      // The view model goes with the page. This has to happen before the next round, when
      // makeScope drops the container it was built on.
      delete page;
    }
  }
}

TEST_F(DetailPagesOffscreenTest, CashDialogAndHoldingsModeAdjustmentTwice) {
  store->account("H");
  store->exec("UPDATE account_records SET name = 'Pension', tracking_mode = 'holdings' WHERE id = 'H'");
  for (const PageLook& look : looks()) {
    use(look);
    makeScope(true);
    // The dialog gets a record made by hand with only the fields it needs; the id matches the
    // account stored above.
    auto dialogModel = std::make_unique<accounts::CashAdjustViewModel>(*scope, [&] {
      db::AccountRecord a;
      a.id = "H";
      a.name = "Pension";
      a.currency = "USD";
      a.trackingMode = "holdings";
      return a;
    }(), Decimal(1200));
    // The dialog needs an item in the window as its parent, and this one can be thrown away after
    // each look.
    auto* holder = new QQuickItem(root);
    holder->setSize(window->size());
    QQmlComponent component(engine, QUrl(QStringLiteral(
                                        "qrc:/cindral/features/accounts/presentation/detail/CashAdjustDialog.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    QObject* d = component.createWithInitialProperties(
        {{"model", QVariant::fromValue<QObject*>(dialogModel.get())}, {"parent", QVariant::fromValue<QObject*>(holder)}});
    ASSERT_TRUE(d);
    // Only a QObject is known here, so the QML methods are called by name.
    QMetaObject::invokeMethod(d, "open");
    shot(QStringLiteral("cash_adjust_dialog_%1").arg(look.name));
    QMetaObject::invokeMethod(d, "close");
    // Lets the closing run to its end before the item that holds the dialog is deleted.
    QTest::qWait(50);
    delete holder;
  }
  // Adjusted to 500 twice through the dialog model.
  for (int i = 0; i < 2; ++i) {
    db::AccountRecord a;
    a.id = "H";
    a.currency = "USD";
    a.trackingMode = "holdings";
    // No clock is passed this time, so the snapshot falls on the real current day, which the id
    // below is built from.
    accounts::CashAdjustViewModel vm(*scope, a, Decimal(0));
    vm.setTargetText(QStringLiteral("500"));
    projection::testing::waitTask(vm.runSave());
  }
  const QString id = SyncIds::holdingsSnapshot(QStringLiteral("H"), QDate::currentDate());
  // Two saves leave one snapshot, since the id depends only on account and day. The store prints
  // text in quotes, so the expected value has them too.
  EXPECT_EQ(store->lines("SELECT id FROM holdings_snapshot_records"),
            std::vector<std::string>{"'" + id.toStdString() + "'"});
  // The balance is the stated 500 and not the sum of both saves.
  EXPECT_EQ(store->lines("SELECT kind || ' ' || amount FROM snapshot_balance_records"),
            std::vector<std::string>{"'cash 500'"});
}

TEST_F(DetailPagesOffscreenTest, AssetPageCandlesLineAndALongPressTooltip) {
  store->account("A");
  store->asset("X");
  store->exec("UPDATE asset_records SET name = 'Example Holdings', exchange_mic = 'XNAS', sector = 'Technology' "
              "WHERE id = 'X'");
  // 400 daily quotes up to today, full OHLC.
  const QDate last = QDate::currentDate();
  store->run([last](db::DatabaseSession& s) {
    for (int i = 0; i < 400; ++i) {
      // i = 399 is today and i = 0 lies 399 days back, one quote a day without gaps.
      const QDate d = last.addDays(i - 399);
      // A slow wave of 10 either side of 100 with a small daily rise, so the chart has clear ups
      // and downs.
      const double wave = 100 + 10 * std::sin(i / 9.0) + i * 0.05;
      auto c = db::QuoteRecordsCompanion::insert("q" + std::to_string(i), "X",
                                                 db::UnixTime(d.startOfDay().toSecsSinceEpoch()),
                                                 Decimal::parse(QString::number(wave, 'f', 2).toStdString()), "USD",
                                                 db::UnixTime(1000));
      // The open differs from the close by at most 0.8 and high and low by 1.5, so each bar
      // encloses both its prices and needs no widening.
      c.open = Decimal::parse(QString::number(wave - 0.8 * std::cos(i / 3.0), 'f', 2).toStdString());
      c.high = Decimal::parse(QString::number(wave + 1.5, 'f', 2).toStdString());
      c.low = Decimal::parse(QString::number(wave - 1.5, 'f', 2).toStdString());
      c.source = std::string("YAHOO");
      s.insert(db::QuoteRecordsTable(), c);
    }
  });
  store->activity("t1", "A", "buy", at(last.addDays(-20).year(), last.addDays(-20).month(), last.addDays(-20).day()),
                  std::string("X"), {.quantity = "2", .price = "100", .amount = "200"});
  // A second buy on the day of the first: the two share one badge, which with the sell below makes
  // two badges for three trades.
  store->activity("t2", "A", "buy", at(last.addDays(-20).year(), last.addDays(-20).month(), last.addDays(-20).day()),
                  std::string("X"), {.quantity = "1", .price = "100", .amount = "100"});
  store->activity("t3", "A", "sell", at(last.addDays(-6).year(), last.addDays(-6).month(), last.addDays(-6).day()),
                  std::string("X"), {.quantity = "1", .price = "110", .amount = "110"});
  store->exec("UPDATE activity_records SET status = 'posted'");
  // The order matters: clearing the prices for line mode cannot be undone, so candle mode has to
  // be tested first.
  for (const bool closeOnly : {false, true}) {
    if (closeOnly) store->exec("UPDATE quote_records SET open = NULL, high = NULL, low = NULL");
    for (const PageLook& look : looks()) {
      use(look);
      // A new container, so the page reads the rows as they are after the update.
      makeScope(true);
      QObject* vmObject = nullptr;
      QQuickItem* page = openRoute(QStringLiteral("/assets/X"), &vmObject);
      ASSERT_TRUE(page);
      auto* vm = qobject_cast<assets::AssetDetailViewModel*>(vmObject);
      ASSERT_TRUE(vm);
      // Besides the prices this waits for both badges, the merged buys and the sell, as trades and
      // quotes may arrive separately.
      ASSERT_TRUE(pumpUntil([&] { return vm->chartStatus() == QLatin1String("data") && vm->chartModel().badges().size() == 2; }));
      auto& chart = vm->chartModel();
      // The chart keeps the last 180 of the 400 quotes.
      EXPECT_EQ(chart.count(), 180);
      EXPECT_EQ(chart.candleMode(), !closeOnly);
      auto* pointer = page->findChild<QQuickItem*>("chartPointer");
      ASSERT_TRUE(pointer);
      // A candle has no x position until the plot area is laid out; until then the result is not a
      // number.
      pumpUntil([&] { return !std::isnan(chart.xOfIndex(0)); }, 1000);
      // Press and hold at the 170th candle.
      const double x = chart.xOfIndex(170);
      const QPointF local(x, pointer->height() / 2);
      // xOfIndex counts from the pointer item's left edge, while mouse events need positions in
      // the window.
      const QPoint scene = pointer->mapToScene(local).toPoint();
      QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, scene);
      // Holds the button without moving, long enough for the long press to fire.
      QTest::qWait(500);
      EXPECT_EQ(chart.selectedIndex(), 170);
      auto* tipDay = page->findChild<QQuickItem*>("tooltipDay");
      ASSERT_TRUE(tipDay);
      // Compares the text on the page with the model, so the check covers the QML binding and not
      // just the model.
      EXPECT_EQ(tipDay->property("text").toString(), chart.tooltipDay());
      // Candle days are UTC days; reading them in local time could give the day before.
      const QDate expected = QDateTime::fromSecsSinceEpoch(chart.candles()[170].day.seconds(), QTimeZone::utc()).date();
      // Only the day number is looked for, because the date's form changes with the language of
      // the look.
      EXPECT_TRUE(chart.tooltipDay().contains(QString::number(expected.day()))) << chart.tooltipDay().toStdString();
      // Taken while the button is still down, as the tooltip goes away on release.
      shot(QStringLiteral("asset_detail_%1_%2").arg(closeOnly ? "line" : "candles", look.name));
      QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, scene);
      EXPECT_EQ(chart.selectedIndex(), -1);
      // Frees the page and its view model before the next round replaces the container.
      delete page;
    }
  }
}

}  // namespace
}  // namespace cindral
