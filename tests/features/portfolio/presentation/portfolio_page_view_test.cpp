// The portfolio page offscreen over its view model on a real database: it
// loads without QML warnings, switches to the table at exactly 900 pixels
// and opens the quick edit dialog; screenshots in light and dark, English
// and Chinese when CINDRAL_SCREENSHOT_DIR is set.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "core/theme/theme_model.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/widgets/widgets_qml.h"
#include "features/portfolio/presentation/holding_quick_edit_dialog.h"
#include "features/portfolio/domain/net_worth.h"
#include "features/portfolio/presentation/portfolio_home_page.h"
#include "features/portfolio/presentation/widgets/net_worth_chart.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_zh.h"
#include "l10n/generated/l10n_object.h"
#include "portfolio/data/store_fixture.h"
#include "support/pump_events.h"

namespace cindral::portfolio {
namespace {

using db::testing::pumpUntil;

// Qt's message handler is a plain function without captures, so it reaches the running test's list
// through this pointer. While it is null nothing is collected.
QStringList* pageWarnings = nullptr;

// Keeps messages above debug and info level that mention a qrc:/cindral source, so unrelated noise
// from Qt or the platform does not fail a test. Kept or not, a message is not handed on to the
// previous handler.
void collectPageWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && pageWarnings && message.contains(QStringLiteral("qrc:/cindral"))) {
    pageWarnings->append(message);
  }
}

// Depth-first search in which the first match in child order wins. It walks the visual children,
// because items placed with setParentItem need not have a matching QObject parent. A null root
// gives null, so callers can assert on the result.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* hit = findItem(child, name)) return hit;
  }
  return nullptr;
}

using cindral::testing::pumpEvents;

constexpr const char* kPortfolioFrame = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme
ApplicationWindow {
    width: 900
    height: 1500
    visible: true
    color: Theme.background
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
}
)";

// Each test gets a fresh database, provider scope, engine and window. The tests delete the items
// they load themselves; TearDown then drops the window, the scope and the store in that order, so
// users go before what they use.
class PortfolioPageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    L10n::instance()->setLocale(QLocale(QLocale::English));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    registerWidgetQmlTypes();
    // Installed before the frame and the page load, so warnings raised while loading count too.
    previous = qInstallMessageHandler(collectPageWarnings);
    pageWarnings = &warnings;
    // The override below copies store->db, so the store has to exist by then.
    seed();
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::databaseStateProvider.overrideWith(
            [database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))});
    QQmlComponent frame(&engine);
    frame.setData(kPortfolioFrame, QUrl());
    window = qobject_cast<QQuickWindow*>(frame.create());
    // If this fails, GoogleTest skips the test body but still runs TearDown, where deleting the
    // null window does nothing.
    ASSERT_TRUE(window) << frame.errorString().toStdString();
  }
  void TearDown() override {
    // The handler goes back first, so messages raised while the objects are destroyed are not
    // collected.
    qInstallMessageHandler(previous);
    pageWarnings = nullptr;
    delete window;
    scope.reset();
    store.reset();
    // everyLook ends in Chinese and dark. These settings belong to the process and would otherwise
    // carry over into later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    L10n::instance()->setLocale(QLocale(QLocale::English));
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    ThemeModel::instance()->setTheme(AppTheme::fallback(Brightness::light), false);
  }

  void seed() {
    store = std::make_unique<projection::testing::LedgerDatabase>(dir.path());
    // Dates count back from today, so the last two quotes stay yesterday's and today's whenever
    // the test runs.
    const QDate today = QDate::currentDate();
    const auto ago = [&](int days) {
      const QDate d = today.addDays(-days);
      return projection::testing::at(d.year(), d.month(), d.day());
    };
    store->account("T");
    store->account("H");
    // H is switched to holdings mode. It gets no activities here; its position and cash come from
    // the snapshot at the end.
    store->exec("UPDATE account_records SET name = 'Brokerage' WHERE id = 'T';"
                "UPDATE account_records SET name = 'Pension', tracking_mode = 'holdings' WHERE id = 'H'");
    store->asset("AAPL");
    store->asset("MSFT");
    store->asset("BND", "USD", "bond");
    store->asset("VT", "USD", "etf");
    store->activity("dep", "T", "deposit", ago(30), std::nullopt, {.amount = "20000"});
    store->activity("b1", "T", "buy", ago(20), "AAPL", {.quantity = "20", .price = "150", .amount = "3000"});
    store->activity("b2", "T", "buy", ago(20), "MSFT", {.quantity = "8", .price = "300", .amount = "2400"});
    store->activity("b3", "T", "buy", ago(20), "BND", {.quantity = "30", .price = "70", .amount = "2100"});
    for (int d : {20, 1, 0}) {
      // AAPL goes 150, 170, 172.5 and MSFT 300, 300, 288, so today has one riser and one faller,
      // while BND stays at 71.
      store->quote("AAPL", ago(d), d == 0 ? "172.5" : d == 1 ? "170" : "150");
      store->quote("MSFT", ago(d), d == 0 ? "288" : "300");
      store->quote("BND", ago(d), "71");
      store->quote("VT", ago(d), d == 0 ? "101" : "100");
    }
    // Alternative assets: one valued from its quote, one quoted in a
    // currency without a rate to the position's.
    store->asset("HOUSE", "USD", "property", "HOUSE");
    store->asset("CAR", "EUR", "vehicle", "CAR");
    store->exec("UPDATE asset_records SET is_alternative = 1, name = 'Flat in town', purchase_price = '200000', "
                "sub_type = 'Apartment' WHERE id = 'HOUSE';"
                "UPDATE asset_records SET is_alternative = 1, name = 'Old car' WHERE id = 'CAR'");
    // Bought for 200000 and quoted at 250000 below, which gives the +$50,000.00 in the expected
    // subtitle.
    store->activity("b4", "T", "buy", ago(20), "HOUSE", {.quantity = "1", .price = "200000", .amount = "200000"});
    store->activity("b5", "T", "buy", ago(20), "CAR", {.quantity = "1", .price = "9000", .amount = "9000"});
    store->quote("HOUSE", ago(1), "250000");
    store->quote("CAR", ago(1), "8000", "GBP");  // no GBP rate to the position's EUR
    const QDate snap = today.addDays(-5);
    // One snapshot, dated at the local start of the day in epoch seconds, with the position and
    // the cash balance tied to it through 's1'. It gives H the holding whose row the quick edit
    // needs.
    store->exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, source, created_at) VALUES "
                "('s1', 'H', " + std::to_string(snap.startOfDay().toSecsSinceEpoch()) + ", 'manual', 1);"
                "INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency, cost_basis) "
                "VALUES ('p1', 's1', 'VT', '40', 'USD', '3600');"
                "INSERT INTO snapshot_balance_records (id, snapshot_id, kind, currency, amount) VALUES "
                "('c1', 's1', 'cash', 'USD', '500');");
  }

  // Returns the page, which the caller must delete, or null after recording a failure. The view
  // model goes in as an initial property, so bindings see it from their first evaluation instead
  // of reading an unset one.
  QQuickItem* load(QObject* viewModel) {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(kPortfolioHomePageUrl)));
    if (component.isError()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    QObject* object = component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel)}});
    EXPECT_TRUE(object) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item) {
      // This sets the visual parent, not ownership. The size is copied once and does not follow
      // the window, so a test that resizes has to set both.
      item->setParentItem(window->contentItem());
      item->setSize(window->contentItem()->size());
    }
    pumpEvents(20);
    return item;
  }
  // Climbs to the topmost item before searching, so that items shown outside the page, such as a
  // dialog, can be found too.
  QQuickItem* find(const QString& name) {
    QQuickItem* root = window->contentItem();
    while (root->parentItem()) root = root->parentItem();
    return findItem(root, name);
  }
  // Runs show under English light, English dark, Chinese light and Chinese dark, in that order.
  // The last look stays in place afterwards, so checks on English text belong before the first
  // call.
  void everyLook(const QString& name, const std::function<void()>& show) {
    for (const char* language : {"en", "zh"}) {
      // The language is held in three places: the default QLocale, L10n and AppLocalizations. They
      // are switched together, since changing one leaves the others in the old language.
      QLocale::setDefault(QLocale(QString::fromLatin1(language)));
      L10n::instance()->setLocale(QLocale(QString::fromLatin1(language)));
      if (QByteArray(language) == "zh") {
        AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
      } else {
        AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
      }
      for (Brightness b : {Brightness::light, Brightness::dark}) {
        ThemeModel::instance()->setTheme(AppTheme::fallback(b), false);
        show();
        pumpEvents(20);
        // Without the variable no image is written, but the looks still run and their warnings are
        // still collected.
        const QString out = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
        if (!out.isEmpty()) {
          // Gives names such as portfolio-900-zh-dark.png.
          window->grabWindow().save(QStringLiteral("%1/%2-%3-%4.png")
                                        .arg(out, name, QString::fromLatin1(language),
                                             b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
      }
    }
  }

  // Declared before store and so destroyed after it: the folder outlives the database inside it.
  QTemporaryDir dir;
  std::unique_ptr<projection::testing::LedgerDatabase> store;
  std::unique_ptr<ProviderContainer> scope;
  QQmlEngine engine;
  // Created from the QML frame without a parent, so TearDown deletes it by hand.
  QQuickWindow* window = nullptr;
  QStringList warnings;
  QtMessageHandler previous = nullptr;
};

TEST_F(PortfolioPageViewTest, TilesBelowNinehundredTableFromItAndTheQuickEdit) {
  PortfolioHomeViewModel vm(*scope, {}, nullptr);
  // The rows arrive after the view model is built, so the test pumps events until they are there.
  // The count includes group headers as well as holdings.
  ASSERT_TRUE(pumpUntil([&] { return vm.rowsModel().rowCount() >= 6; }, 30000));
  ASSERT_TRUE(pumpUntil([&] { return !vm.alternativeRows().isEmpty(); }, 30000));
  // Listed from the kernel result whatever the filters; the car has no rate.
  ASSERT_EQ(vm.alternativeRows().size(), 1) << QJsonDocument::fromVariant(vm.alternativeRows()).toJson().toStdString();
  const QVariantMap house = vm.alternativeRows().front().toMap();
  EXPECT_EQ(house.value("title").toString(), QStringLiteral("Flat in town"));
  EXPECT_EQ(house.value("subtitle").toString(), QStringLiteral("HOUSE · Apartment · +$50,000.00"));
  EXPECT_EQ(house.value("value").toString(), QStringLiteral("$250,000.00"));
  QQuickItem* page = load(&vm);
  ASSERT_TRUE(page);
  ASSERT_TRUE(find(QStringLiteral("holdingsList")));
  // The two widths on either side of the switch: 899 must still give tiles and 900 the table.
  for (int width : {899, 900}) {
    window->setWidth(width);
    page->setWidth(width);
    pumpEvents(20);
    EXPECT_EQ(vm.wide(), width >= 900) << width;
    everyLook(QStringLiteral("portfolio-%1").arg(width), [] {});
  }
  window->setWidth(420);
  page->setWidth(420);
  everyLook(QStringLiteral("portfolio-420"), [] {});
  // Covers loading and three widths in four looks each. The list is not cleared, so a message
  // found here shows again in the check after the quick edit.
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();

  // The edit of the holdings-mode position, through the page's own function.
  int row = -1;
  for (int r = 0; r < vm.rowsModel().rowCount(); ++r) {
    // The last editable row wins, and row stays -1 if there is none, which the assertion below
    // catches.
    if (vm.rowsModel().data(vm.rowsModel().index(r), HoldingsRowsModel::EditableRole).toBool()) row = r;
  }
  ASSERT_GE(row, 0);
  // A QML function takes its untyped arguments as QVariant, so the row is passed as one. The
  // result of the call is not checked; if it fails, the quantity field is not found below.
  QMetaObject::invokeMethod(page, "openEdit", Q_ARG(QVariant, row));
  pumpEvents(20);
  ASSERT_TRUE(find(QStringLiteral("quickEditQuantity")));
  everyLook(QStringLiteral("portfolio-quick-edit"), [] {});
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
  // The page has to go before vm, a local that its bindings read.
  delete page;
}

}  // namespace
}  // namespace cindral::portfolio

namespace cindral::portfolio {
namespace {

// The shared chart loads on its own, as the reports and dashboards place it.
TEST_F(PortfolioPageViewTest, NetWorthChartDrawsTheModel) {
  kernel::NetWorthHistory history;
  history.baseCurrency = "USD";
  for (int i = 0; i < 40; ++i) {
    kernel::NetWorthHistoryPoint p;
    p.date = kernel::KernelDate::fromCivil(2024, 3, 1 + i);
    // A rising line with sharp drops where the remainder wraps: point 24 is 10000 + 888 + 480 =
    // 11368, and point 25 is 10000 + 25 + 500 = 10525.
    p.portfolioValue = Decimal(10000 + (i * 37) % 900 + i * 20);
    p.liabilities = Decimal(500);
    // Marks points 4, 13, 22 and 31.
    if (i % 9 == 4) p.valueStatus = kernel::ValueStatus::partialUnpriced;  // drawn hollow
    history.points.push_back(p);
  }
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/cindral/features/portfolio/presentation/widgets/NetWorthChart.qml")));
  ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
  // The chart is a plain map built once, before the looks, so any text in it stays in the language
  // set at this point.
  const QVariantMap chart = toVariant(buildNetWorthChart(AppLocalizations::of(), QLocale(), history));
  auto* item = qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"chart", chart}}));
  ASSERT_TRUE(item);
  item->setParentItem(window->contentItem());
  // Nothing lays the item out here, so it needs an explicit size to have an area to draw in.
  item->setWidth(600);
  item->setHeight(220);
  everyLook(QStringLiteral("net-worth-chart"), [] {});
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
  delete item;
}

}  // namespace
}  // namespace cindral::portfolio
