// The report pages offscreen over their view models on a real database:
// each loads and binds without QML warnings; screenshots in light and dark,
// English and Chinese, narrow and wide when CINDRAL_SCREENSHOT_DIR is set.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "core/theme/theme_model.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/widgets/widgets_qml.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/reports/data/realized_gains_providers.h"
#include "features/reports/presentation/realized_gains_page.h"
#include "features/reports/presentation/report_pages.h"
#include "features/reports/presentation/reports_hub_view_model.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_zh.h"
#include "l10n/generated/l10n_object.h"
#include "portfolio/data/store_fixture.h"
#include "support/pump_events.h"

namespace cindral::reports {
namespace {

using db::testing::pumpUntil;

// A Qt message handler is a plain function without a context argument, so the list it fills has to
// be reachable through a global. It is null outside a running test; SetUp points it at the
// fixture's list and TearDown clears it.
QStringList* reportWarnings = nullptr;

// Keeps warnings and worse whose text names a resource under qrc:/cindral, which leaves out noise
// from Qt and the platform. Nothing is passed on to the previous handler. The null check covers
// the moment in SetUp when the handler is installed but the list is not yet attached.
void collectReportWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && reportWarnings && message.contains(QStringLiteral("qrc:/cindral"))) {
    reportWarnings->append(message);
  }
}

using cindral::testing::pumpEvents;

// The window binds its colours to Theme, so a theme set from C++ reaches the frame and the page
// inside it without the window being made again.
constexpr const char* kReportFrame = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme
ApplicationWindow {
    width: 900
    height: 1400
    visible: true
    color: Theme.background
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
}
)";

// Each test gets a fresh database, container, engine and window. The language, the locale, the
// theme and the message handler are global to the process, so TearDown puts them back to English
// and light for the next test.
class ReportPagesViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    L10n::instance()->setLocale(QLocale(QLocale::English));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The QML types must be registered before the engine loads a document that imports them.
    registerWidgetQmlTypes();
    previous = qInstallMessageHandler(collectReportWarnings);
    reportWarnings = &warnings;
    // Seeding comes before the container, because the override captures the database of `store`
    // when the container is built.
    seed();
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::databaseStateProvider.overrideWith(
            [database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))});
    QQmlComponent frame(&engine);
    frame.setData(kReportFrame, QUrl());
    window = qobject_cast<QQuickWindow*>(frame.create());
    // A failed assertion in SetUp keeps the test body from running. TearDown still runs, and
    // deleting the null window is harmless.
    ASSERT_TRUE(window) << frame.errorString().toStdString();
  }
  void TearDown() override {
    // The handler is restored before the list is detached, and both happen before the window is
    // deleted, so messages from tearing down are not collected.
    qInstallMessageHandler(previous);
    reportWarnings = nullptr;
    delete window;
    // The container goes before the store, since its database state rests on the database that the
    // store holds.
    scope.reset();
    store.reset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    L10n::instance()->setLocale(QLocale(QLocale::English));
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    ThemeModel::instance()->setTheme(AppTheme::fallback(Brightness::light), false);
  }

  // Fills a small ledger with one brokerage account and one card. Dates count back from today, so
  // the activities and quotes stay recent on whatever day the test runs.
  void seed() {
    store = std::make_unique<projection::testing::LedgerDatabase>(dir.path());
    const QDate today = QDate::currentDate();
    const auto ago = [&](int days) {
      const QDate d = today.addDays(-days);
      return projection::testing::at(d.year(), d.month(), d.day());
    };
    store->account("T");
    store->account("C");
    // Account C becomes a credit card, so the fee booked on it later shows up as a liability.
    store->exec("UPDATE account_records SET name = 'Brokerage' WHERE id = 'T';"
                "UPDATE account_records SET name = 'Card', type = 'credit_card' WHERE id = 'C'");
    store->asset("AAPL");
    store->asset("MSFT");
    store->asset("BND", "USD", "bond");
    // The class of AAPL is stored with blanks around it on purpose. The allocation page must still
    // put it in the same slice as MSFT.
    store->exec("UPDATE asset_records SET asset_class = ' Equity ', name = 'Apple' WHERE id = 'AAPL';"
                "UPDATE asset_records SET asset_class = 'Equity', name = 'Microsoft' WHERE id = 'MSFT';"
                "UPDATE asset_records SET asset_class = 'Bonds', name = 'Bond fund' WHERE id = 'BND';"
                "UPDATE asset_records SET quote_mode = 'market'");
    // The amounts on T leave 13,922.50 in cash: 20,000 less 7,500 of buys, plus 1,410 of sales and
    // 12.50 of dividend.
    store->activity("dep", "T", "deposit", ago(60), std::nullopt, {.amount = "20000"});
    store->activity("b1", "T", "buy", ago(50), "AAPL", {.quantity = "20", .price = "150", .amount = "3000"});
    store->activity("b2", "T", "buy", ago(50), "MSFT", {.quantity = "8", .price = "300", .amount = "2400"});
    store->activity("b3", "T", "buy", ago(50), "BND", {.quantity = "30", .price = "70", .amount = "2100"});
    // One gain and one loss, so the realised page shows both: five AAPL that cost 750 bring 850,
    // and two MSFT that cost 600 bring 560. These two sales are the two rows the tests wait for.
    store->activity("s1", "T", "sell", ago(10), "AAPL", {.quantity = "5", .price = "170", .amount = "850"});
    store->activity("s2", "T", "sell", ago(5), "MSFT", {.quantity = "2", .price = "280", .amount = "560"});
    store->activity("dv", "T", "dividend", ago(20), "MSFT", {.amount = "12.5"});
    // The card never receives a deposit, so the fee leaves it 320 in debt.
    store->activity("fee", "C", "fee", ago(15), std::nullopt, {.amount = "320"});
    // One quote for each of 51 days, today included. The remainder terms make the prices rise and
    // fall from day to day; the integer divisions add a slow drift. AAPL goes from 143 fifty days
    // ago to 150 today, MSFT from 312 to 300.
    for (int d = 50; d >= 0; --d) {
      store->quote("AAPL", ago(d), std::to_string(150 + (d % 7) * 3 - d / 5));
      store->quote("MSFT", ago(d), std::to_string(300 - (d % 5) * 4 + d / 4));
      store->quote("BND", ago(d), "71");
    }
  }

  // Creates the page at `url` and puts it in the window at full size. Returns null after recording
  // a failure if the document has errors. The caller owns the page and must delete it before its
  // view model goes away.
  QQuickItem* load(const char* url, QObject* viewModel) {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    if (component.isError()) {
      // ASSERT macros return without a value, so a function that returns a pointer records the
      // failure and returns by hand.
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    // The view model is set as an initial property, so the first evaluation of the page's bindings
    // already sees it. Setting it afterwards would leave a required property unset and let
    // bindings run against null, which the warning checks would catch.
    QObject* object = component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel)}});
    EXPECT_TRUE(object) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item) {
      // The visual parent makes the page appear in the window but does not take ownership of it.
      item->setParentItem(window->contentItem());
      item->setSize(window->contentItem()->size());
    }
    pumpEvents(20);
    return item;
  }
  // Takes the page through two widths, two languages and two themes, eight looks in all. This runs
  // without a screenshot folder too, because rebinding under each look is what brings out QML
  // warnings.
  void everyLook(const QString& name, QQuickItem* page) {
    for (int width : {420, 900}) {
      window->setWidth(width);
      page->setWidth(width);
      for (const char* language : {"en", "zh"}) {
        // Three things have to change together for a language: the default locale, the L10n object
        // and the installed AppLocalizations.
        QLocale::setDefault(QLocale(QString::fromLatin1(language)));
        L10n::instance()->setLocale(QLocale(QString::fromLatin1(language)));
        if (QByteArray(language) == "zh") {
          AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
        } else {
          AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
        }
        for (Brightness b : {Brightness::light, Brightness::dark}) {
          ThemeModel::instance()->setTheme(AppTheme::fallback(b), false);
          // Lets bindings and layout settle before the window is grabbed.
          pumpEvents(20);
          const QString out = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
          if (!out.isEmpty()) {
            // The name carries the whole look, for example "reports-hub-zh-420-dark.png", so no
            // look overwrites another.
            window->grabWindow().save(QStringLiteral("%1/%2-%3-%4-%5.png")
                                          .arg(out, name, QString::fromLatin1(language))
                                          .arg(width)
                                          .arg(b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light")));
          }
        }
      }
    }
    // Back to the state SetUp established, so the next page loads in English and light. The width
    // stays at 900, the last one used.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    L10n::instance()->setLocale(QLocale(QLocale::English));
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    ThemeModel::instance()->setTheme(AppTheme::fallback(Brightness::light), false);
  }
  // Listens to the kernel result so that it is worked out, then polls until a value is there. The
  // subscription ends when the function returns.
  bool kernelReady() {
    auto sub = scope->listen(portfolio::kernelResultProvider, [](const auto&) {});
    return pumpUntil([&] { return scope->read(portfolio::kernelResultProvider).hasValue(); }, 30000);
  }

  QTemporaryDir dir;
  // Held by pointer so that TearDown can release container and store in a chosen order while the
  // directory still exists.
  std::unique_ptr<projection::testing::LedgerDatabase> store;
  std::unique_ptr<ProviderContainer> scope;
  // The window comes from this engine, so TearDown deletes the window while the engine is still
  // alive.
  QQmlEngine engine;
  QQuickWindow* window = nullptr;
  QStringList warnings;
  QtMessageHandler previous = nullptr;
};

TEST_F(ReportPagesViewTest, HubAndRealizedGains) {
  ReportsHubViewModel hub(*scope, {});
  ASSERT_TRUE(pumpUntil([&] { return !hub.loading() && hub.hasKernelResult() && !hub.metricsLoading(); }, 30000));
  EXPECT_FALSE(hub.empty());
  EXPECT_EQ(hub.allocationSections().size(), 4);
  QQuickItem* page = load(kReportsPageUrl, &hub);
  ASSERT_TRUE(page);
  everyLook(QStringLiteral("reports-hub"), page);
  // The whole hub at once, for a look at its lower cards.
  window->setHeight(3200);
  // The page is not anchored to the window, so both heights have to be set.
  page->setHeight(3200);
  everyLook(QStringLiteral("reports-hub-tall"), page);
  window->setHeight(1400);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
  // The page goes before `realized` is loaded and while `hub` still lives; its bindings refer to
  // the view model.
  delete page;

  RealizedGainsViewModel realized(*scope, {});
  ASSERT_TRUE(pumpUntil([&] { return realized.hasReport() && realized.rowsModel().rowCount() == 2; }, 30000));
  page = load(kRealizedGainsPageUrl, &realized);
  ASSERT_TRUE(page);
  everyLook(QStringLiteral("reports-realized"), page);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
  delete page;
}

TEST_F(ReportPagesViewTest, DetailPages) {
  // The wait below does not ask the daily, account and allocation view models whether they are
  // ready, so the kernel result has to be there before they are built.
  ASSERT_TRUE(kernelReady());
  IncomeReportViewModel income(*scope, {});
  NetWorthReportViewModel worth(*scope, {});
  DailyPnlReportViewModel pnl(*scope, {});
  AccountPerformanceViewModel accounts(*scope, {});
  SymbolPerformanceViewModel symbol(*scope, {}, nullptr);
  AllocationDetailViewModel allocation(*scope, {}, QStringLiteral("class"), QStringLiteral("Equity"));
  ASSERT_TRUE(pumpUntil([&] { return !income.loading() && !worth.loading() && symbol.hasAsset(); }, 30000));
  // The outcome is left unchecked on purpose. The wait gives the chart a chance to appear, and the
  // page must load without warnings either way.
  pumpUntil([&] { return worth.hasHistory(); }, 10000);
  // Both equities, one of them stored with blanks around its class.
  EXPECT_EQ(allocation.lines().size(), 2);
  // Only the card owes money.
  EXPECT_EQ(worth.liabilityLines().size(), 1);
  const std::vector<std::pair<const char*, QObject*>> pages{
      {kIncomePageUrl, &income},           {kNetWorthPageUrl, &worth},
      {kDailyPnlPageUrl, &pnl},            {kAccountPerformancePageUrl, &accounts},
      {kSymbolPerformancePageUrl, &symbol}, {kAllocationDetailPageUrl, &allocation}};
  for (const auto& [url, vm] : pages) {
    QQuickItem* page = load(url, vm);
    ASSERT_TRUE(page) << url;
    // The page's own object name becomes the stem of its screenshot names.
    everyLook(page->objectName(), page);
    EXPECT_TRUE(warnings.isEmpty()) << url << warnings.join(QLatin1Char('\n')).toStdString();
    // Cleared so that a warning is reported against the page that caused it and not against the
    // ones after it.
    warnings.clear();
    delete page;
  }
}

// A long note under a line wraps inside its own line in a narrow list: read
// whole, and the next line starts below it.
TEST_F(ReportPagesViewTest, LongSubtitlesWrapWithinTheirLine) {
  QQmlComponent component(&engine);
  // The inline document gets a base address under qrc:/cindral. Its own warnings then carry the
  // prefix the message handler looks for and count in the final check. The width of 388 is narrow
  // enough for the first note to need more than one row, while the second is short and the third
  // empty.
  component.setData(R"(
import QtQuick
import "qrc:/cindral/features/reports/presentation"
ListView {
    width: 388
    height: 800
    model: [
        { title: "AAPL", subtitle: "2024-03-01 · some disposals of this lot have no exchange rate to the base currency on their day, so their gain is left out", value: "+$1,234.56" },
        { title: "MSFT", subtitle: "short", value: "-$7.00" },
        { title: "BND", subtitle: "", value: "$0.00" }
    ]
    delegate: ReportLine {
        required property var modelData
        width: ListView.view.width
        title: modelData.title
        subtitle: modelData.subtitle
        value: modelData.value
    }
}
)", QUrl(QStringLiteral("qrc:/cindral/test/")));
  auto* list = qobject_cast<QQuickItem*>(component.create());
  ASSERT_TRUE(list) << component.errorString().toStdString();
  list->setParentItem(window->contentItem());
  pumpEvents(20);
  // The rows are children of the list's inner content item, which may hold other items too, so
  // they are picked out by type.
  QQuickItem* contentItem = list->property("contentItem").value<QQuickItem*>();
  ASSERT_TRUE(contentItem);
  QList<QQuickItem*> lines;
  for (QQuickItem* child : contentItem->childItems()) {
    if (child->inherits("QQuickItemDelegate")) lines << child;
  }
  ASSERT_EQ(lines.size(), 3);
  // The order of child items need not be the order on screen, so the rows are sorted by position
  // before neighbours are compared.
  std::sort(lines.begin(), lines.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
  for (int i = 0; i < lines.size(); ++i) {
    QQuickItem* subtitle = nullptr;
    for (QQuickItem* item : lines[i]->findChildren<QQuickItem*>()) {
      if (item->objectName() == u"reportLineSubtitle") subtitle = item;
    }
    ASSERT_TRUE(subtitle);
    // The note's box is mapped into its row, because the note may sit inside nested layouts with
    // coordinates of their own.
    const QRectF box = subtitle->mapRectToItem(lines[i], QRectF(0, 0, subtitle->width(), subtitle->height()));
    if (subtitle->isVisible()) {
      // An elided note would fit its row without being readable in full, so fitting alone proves
      // too little.
      EXPECT_FALSE(subtitle->property("truncated").toBool()) << i;
      EXPECT_LE(box.bottom(), lines[i]->height()) << "line " << i << "'s note runs below it";
      // Half a pixel of slack absorbs fractional layout sizes.
      EXPECT_LE(box.right(), lines[i]->width() + 0.5) << i;
    }
    if (i + 1 < lines.size()) EXPECT_LE(lines[i]->y() + lines[i]->height(), lines[i + 1]->y() + 0.5) << i;
  }
  // Guards the test itself: if the long note never wrapped, the checks above could pass without
  // testing wrapping.
  EXPECT_GT(lines[0]->height(), lines[1]->height()) << "the long note did not make its line taller";
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
  delete list;
}

// In a narrow window the summary above the disposals grows as its notes
// wrap: the page still opens at its top (the filters), and the disposal rows
// stand below the details heading and one below the other, also after a
// scroll to the end and back. So they do when the window turns narrow after
// the page opened wide (a user dragging it, the start size giving way to the
// stored one): header and rows rewrap together.
TEST_F(ReportPagesViewTest, RealizedGainsOpensAtItsTopInANarrowWindow) {
  RealizedGainsViewModel realized(*scope, {});
  ASSERT_TRUE(pumpUntil([&] { return realized.hasReport() && realized.rowsModel().rowCount() == 2; }, 30000));
  // Both passes end at 420 by 500. The first page is laid out there from the start, the second is
  // laid out at 1280 by 820 and then shrunk.
  for (const bool openedWide : {false, true}) {
    SCOPED_TRACE(openedWide ? "made narrow after it opened" : "opened narrow");
    window->setWidth(openedWide ? 1280 : 420);
    window->setHeight(openedWide ? 820 : 500);
    QQuickItem* page = load(kRealizedGainsPageUrl, &realized);
    ASSERT_TRUE(page);
    // Sized from the window itself, so the page does not depend on the content item having already
    // followed the new window size.
    page->setSize(window->size());
    pumpEvents(50);
    if (openedWide) {
      window->setWidth(420);
      window->setHeight(500);
      page->setSize(QSizeF(420, 500));
      pumpEvents(50);
    }
    QQuickItem* list = nullptr;
    QQuickItem* heading = nullptr;
    for (QQuickItem* i : page->findChildren<QQuickItem*>()) {
      if (i->objectName() == u"realizedList") list = i;
      if (i->objectName() == u"realizedDetailsHeading") heading = i;
    }
    ASSERT_TRUE(list);
    ASSERT_TRUE(heading);
    // Checks the rows as they stand now, so it can run before and after scrolling. A failed ASSERT
    // inside the lambda leaves only the lambda; the test goes on.
    auto rowsStandApart = [&] {
      QList<QQuickItem*> rows;
      for (QQuickItem* d : list->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (d->inherits("QQuickItemDelegate") && d->isVisible()) rows << d;
      }
      // Heading and rows have different parents, so their positions can only be compared in scene
      // coordinates.
      const auto sceneTop = [](QQuickItem* i) { return i->mapToScene(QPointF()).y(); };
      std::sort(rows.begin(), rows.end(), [&](QQuickItem* a, QQuickItem* b) { return sceneTop(a) < sceneTop(b); });
      ASSERT_EQ(rows.size(), 2);
      // The first row stands below the header's last label, not under it.
      const qreal headingBottom = heading->mapToScene(QPointF(0, heading->height())).y();
      EXPECT_LE(headingBottom, sceneTop(rows.first()) + 0.5) << "the first disposal lies under the details heading";
      for (int i = 0; i + 1 < rows.size(); ++i) {
        EXPECT_LE(sceneTop(rows[i]) + rows[i]->height(), sceneTop(rows[i + 1]) + 0.5) << i;
      }
    };
    // Its top: the summary in the margin above the first row.
    EXPECT_EQ(list->property("contentY").toReal(),
              list->property("originY").toReal() - list->property("topMargin").toReal())
        << "the page opened below its top";
    rowsStandApart();
    // The starting offset is kept rather than assumed to be zero: with a header in the margin the
    // top of the list can lie at a negative value.
    const qreal top = list->property("contentY").toReal();
    // Scrolling to the end and back makes the list place its rows again, and events are pumped
    // after each jump so the new positions are in force before they are measured.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    pumpEvents(10);
    list->setProperty("contentY", top);
    pumpEvents(10);
    rowsStandApart();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    // The second pass needs a page of its own, because a page that was already narrow could not
    // show the change from wide to narrow. The view model is kept for both.
    delete page;
    pumpEvents(10);
  }
}

}  // namespace
}  // namespace cindral::reports
