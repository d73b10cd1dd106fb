// The data tools' QML pages offscreen over their view models: they load
// without QML warnings and show their content; screenshots into
// CINDRAL_SCREENSHOT_DIR when it is set (CINDRAL_SCREENSHOT_DARK=1 for the
// dark theme, CINDRAL_SCREENSHOT_LOCALE=zh for Chinese).
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/theme_model.h"
#include "core/widgets/widgets_qml.h"
#include "features/settings/diagnostics/diagnostics_fixture.h"
#include "features/settings/diagnostics/presentation/audit_view_models.h"
#include "features/settings/diagnostics/presentation/cash_audit_view_model.h"
#include "features/settings/diagnostics/presentation/diagnostics_route_pages.h"
#include "features/settings/diagnostics/presentation/diagnostics_section_view_model.h"
#include "features/settings/diagnostics/presentation/health_page_view_model.h"
#include "features/settings/diagnostics/presentation/holdings_snapshots_view_models.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::diagnostics {
namespace {

using testing::DiagnosticsTest;
using testing::pumpUntil;

// Catches QML warnings with a process-wide message handler while pages are shown in a window owned
// by the fixture. A test seeds the database, waits until a view model has its data, creates the
// page with that model already set, and lets the event loop run before a picture is taken. The
// handler is a plain function without state of its own, so it reaches the fixture's list through
// this pointer, which SetUp sets and TearDown clears. Tests finish by expecting that list to be
// empty.
QStringList* qmlWarnings = nullptr;

void collectQmlWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // Only messages that mention a .qml file count, and debug and info output is skipped. Nothing is
  // passed on to the earlier handler, so other messages are not printed while this one is
  // installed.
  if (qmlWarnings && type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String(".qml")))
    qmlWarnings->append(message);
}

class PagesViewTest : public DiagnosticsTest {
 protected:
  void SetUp() override {
    DiagnosticsTest::SetUp();
    // The QML types have to be registered before the first page that uses them is loaded.
    registerWidgetQmlTypes();
    const QString locale = qEnvironmentVariable("CINDRAL_SCREENSHOT_LOCALE");
    const QLocale language(locale == QLatin1String("zh") ? QStringLiteral("zh") : QStringLiteral("en"));
    // Both are needed: the default locale decides how numbers and dates are written, L10n decides
    // the language of the texts.
    QLocale::setDefault(language);
    L10n::instance()->setLocale(language);
    ThemeModel::instance()->setTheme(
        AppTheme::fallback(qEnvironmentVariableIntValue("CINDRAL_SCREENSHOT_DARK") ? Brightness::dark : Brightness::light),
        false);
    // An unset or non-numeric width reads as 0 and falls back to 720. The height is fixed.
    window.resize(qEnvironmentVariableIntValue("CINDRAL_SCREENSHOT_WIDTH") > 0
                      ? qEnvironmentVariableIntValue("CINDRAL_SCREENSHOT_WIDTH")
                      : 720,
                  800);
    window.show();
    // The pointer is set before the handler is installed, so the first message already has a list
    // to go to.
    qmlWarnings = &warnings;
    previous = qInstallMessageHandler(collectQmlWarnings);
  }
  void TearDown() override {
    // Theme, locale and texts belong to the whole process. They go back to light and English so
    // that tests running later do not inherit a screenshot setting.
    ThemeModel::instance()->setTheme(AppTheme::fallback(Brightness::light), false);
    QLocale::setDefault(QLocale(QStringLiteral("en")));
    L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
    // The handler is removed before the pointer is cleared, so it is never left installed without
    // its list.
    qInstallMessageHandler(previous);
    qmlWarnings = nullptr;
    DiagnosticsTest::TearDown();
  }
  // Each round handles events for up to 5 ms and then waits about 5 ms more. The default 20 rounds
  // therefore last at least about 100 ms, and pump(40) about 200, which gives bindings, loaders
  // and animations time to settle.
  void pump(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QTest::qWait(5);
    }
  }
  std::unique_ptr<QQuickItem> load(const char* url, QObject* viewModel) {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    // A page that does not compile is reported with its QML error text. The null result then stops
    // the test at the caller's ASSERT_TRUE.
    if (component.isError()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    // The view model is given as an initial property, so it is in place before the bindings are
    // first evaluated. Setting it afterwards would let them run once against null and log
    // warnings.
    QObject* object = component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel)}});
    EXPECT_TRUE(object) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item) {
      // This only places the item in the window's scene; it does not hand over ownership.
      item->setParentItem(window.contentItem());
      item->setSize(window.size());
    }
    pump();
    // The caller owns the page. Tests declare it after its view model, so it is destroyed first
    // and no binding outlives the model it reads.
    return std::unique_ptr<QQuickItem>(item);
  }
  void shot(const QString& name) {
    const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
    // Without the directory variable this does nothing, so ordinary runs write no pictures.
    if (!dir.isEmpty()) window.grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  // Members are destroyed in reverse order, so the window goes before the engine.
  QQmlEngine engine;
  QQuickWindow window;
  QStringList warnings;
  // The handler found at SetUp, kept so that TearDown can put it back.
  QtMessageHandler previous = nullptr;
};

TEST_F(PagesViewTest, HealthPageWithSummaryAndAFixlessRow) {
  store->account("empty", "EUR");
  store->asset("ORPH", "EUR");
  store->setting("finance.base_currency", "EUR");
  HealthPageViewModel vm(*scope, appHealthFixServices(*scope));
  // Waiting for the data first means the page is drawn in its final state and not while loading.
  ASSERT_TRUE(pumpUntil([&] { return vm.status() == "data"; }, 20000));
  auto page = load(kHealthPageUrl, &vm);
  ASSERT_TRUE(page);
  // The title is compared with the translated text and not with fixed English, so the test also
  // holds when the locale variable selects Chinese.
  EXPECT_EQ(page->property("pageTitle").toString(), L10n::instance()->property("healthCenterTitle").toString());
  pump(40);
  shot(QStringLiteral("health"));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(PagesViewTest, DiagnosticsSectionAndAuditPages) {
  store->account("broker", "EUR");
  // The dates are counted back from today, so the activities are 20 and 19 days old whenever the
  // test runs.
  const QDate d = QDate::currentDate().addDays(-20);
  store->activity("in", "broker", "deposit", testing::at(d.year(), d.month(), d.day()), std::nullopt,
                  {.amount = "79.50", .currency = "EUR"});
  const QDate e = d.addDays(1);
  // On the first day 79.50 comes in and the purchase takes 5 × 10 = 50, which leaves 29.50.
  // Withdrawing 200 a day later brings the cash to -170.50, so the cash audit has an overdrawn
  // account to list.
  store->activity("out", "broker", "withdrawal", testing::at(e.year(), e.month(), e.day()), std::nullopt,
                  {.amount = "200", .currency = "EUR"});
  store->asset("X", "EUR", "equity", "XSYM");
  store->activity("buy", "broker", "buy", testing::at(d.year(), d.month(), d.day()), "X",
                  {.quantity = "5", .price = "10", .currency = "EUR"});

  {
    DiagnosticsSectionViewModel vm(*scope);
    // The section is not a page of its own, so a small host page loads it inside a ScrollView. The
    // Loader creates it without a view model, which onLoaded then hands over.
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nPage { property var viewModel\n"
                      " ScrollView { anchors.fill: parent\n"
                      "  Loader { width: parent.width; source: \"" +
                          QByteArray(kDiagnosticsSectionUrl) +
                          "\"; onLoaded: item.viewModel = viewModel } } }",
                      QUrl());
    auto* host = qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"viewModel", QVariant::fromValue(&vm)}}));
    ASSERT_TRUE(host) << component.errorString().toStdString();
    // Takes ownership once the host is known to exist. Declared after vm, it is destroyed before
    // it.
    std::unique_ptr<QQuickItem> owner(host);
    host->setParentItem(window.contentItem());
    host->setSize(window.size());
    pumpUntil([&] { return vm.freshnessLoaded(); }, 20000);
    pump(40);
    shot(QStringLiteral("diagnostics_section"));
    // The source test's dialog shows the shared source health list.
    emit vm.sourceTestDialogRequested(QStringLiteral("Test data sources"),
                                      {QVariantMap{{"id", "YAHOO"}, {"reachable", true}, {"detail", "Reachable · 42ms"},
                                                   {"error", ""}},
                                       QVariantMap{{"id", "SINA"}, {"reachable", false}, {"detail", "Unreachable · HTTP 503"},
                                                   {"error", "HTTP 503"}}});
    pump(40);
    // Dialogs draw in the window's overlay, outside the section's own items.
    std::function<bool(QQuickItem*)> shows = [&](QQuickItem* item) {
      // An item without a text property gives an empty string here, so it simply does not match.
      // Hidden items do not match either, but their children are still searched.
      if (item->isVisible() && item->property("text").toString() == QStringLiteral("Unreachable · HTTP 503")) return true;
      for (QQuickItem* child : item->childItems())
        if (shows(child)) return true;
      return false;
    };
    EXPECT_TRUE(shows(window.contentItem()));
    shot(QStringLiteral("diagnostics_sources"));
  }
  {
    CashAuditViewModel list(*scope, std::nullopt);
    // Without an account the model lists intervals across accounts; with the account id, as in the
    // next block, it shows that account's ledger.
    ASSERT_TRUE(pumpUntil([&] { return !list.intervals().isEmpty(); }, 20000));
    auto page = load(kCashAuditPageUrl, &list);
    ASSERT_TRUE(page);
    shot(QStringLiteral("cash_audit_list"));
  }
  {
    CashAuditViewModel ledger(*scope, std::string("broker"));
    // The three rows are the deposit, the purchase and the withdrawal.
    ASSERT_TRUE(pumpUntil([&] { return ledger.ledgerRows().count() == 3; }, 20000));
    auto page = load(kCashAuditPageUrl, &ledger);
    ASSERT_TRUE(page);
    pump(20);
    shot(QStringLiteral("cash_audit_ledger"));
  }
  {
    FxConflictsViewModel vm(*scope);
    // No exchange rates are seeded, so this page is pictured in its empty state, which still
    // counts as loaded data.
    ASSERT_TRUE(pumpUntil([&] { return vm.status() == "data"; }, 20000));
    auto page = load(kFxConflictsPageUrl, &vm);
    ASSERT_TRUE(page);
    shot(QStringLiteral("fx_conflicts_empty"));
  }
  {
    LotsViewModel vm(*scope);
    // The single purchase is what provides a lot to show.
    ASSERT_TRUE(pumpUntil([&] { return vm.lotRows().count() >= 1; }, 20000));
    auto page = load(kLotsPageUrl, &vm);
    ASSERT_TRUE(page);
    shot(QStringLiteral("lots"));
  }
  // The list is not cleared between the blocks, so this one check covers all the pages above.
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(PagesViewTest, HoldingsSnapshotsPageAndEntryDialog) {
  store->account("A1", "EUR");
  store->exec("UPDATE account_records SET name = 'Interactive Brokers' WHERE id = 'A1'");
  store->account("A2", "USD");
  store->exec("UPDATE account_records SET is_archived = 1 WHERE id = 'A2'");
  store->asset("AAPL", "USD");
  store->exec("UPDATE asset_records SET name = 'Apple Inc.' WHERE id = 'AAPL'");
  store->exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, source, created_at) VALUES "
              "('s1', 'A1', " + std::to_string(QDateTime(QDate(2024, 3, 31), QTime(0, 0)).toSecsSinceEpoch()) +
              ", 'csv', 1), ('s2', 'A2', " + std::to_string(QDateTime(QDate(2024, 1, 31), QTime(0, 0)).toSecsSinceEpoch()) +
              ", 'manual', 1)");
  store->exec("INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency, cost_basis) "
              "VALUES ('p1', 's1', 'AAPL', '10', 'USD', '1500')");
  store->exec("INSERT INTO snapshot_balance_records (id, snapshot_id, kind, currency, amount, label) VALUES "
              "('b1', 's1', 'cash', 'USD', '1000', 'Broker cash'), ('b2', 's1', 'liability', 'EUR', '250', NULL)");
  HoldingsSnapshotsViewModel vm(*scope);
  // Waits for the account's name as well as the rows, so the picture does not show a bare id. Row
  // 0 is s1, the newer of the two.
  ASSERT_TRUE(pumpUntil([&] { return vm.snapshotRows().count() == 2 && vm.snapshotRows().value(0, "title") ==
                                                                            "Interactive Brokers"; }, 20000));
  auto page = load(kHoldingsSnapshotsPageUrl, &vm);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->property("pageTitle").toString(), L10n::instance()->property("accountsTrackingHoldings").toString());
  pump(20);
  shot(QStringLiteral("holdings_snapshots"));

  // The QML function is looked up by name, and its untyped parameter is a QVariant on the C++
  // side, hence the argument type. Index 0 opens s1, which has one position and two balances.
  QMetaObject::invokeMethod(page.get(), "openSnapshot", Q_ARG(QVariant, 0));
  // Dialogs get a longer pump than pages so that their opening can finish before the picture.
  pump(60);
  shot(QStringLiteral("holdings_snapshot_detail"));
  QObject* detail = nullptr;
  // The search covers QObjects and not just items, because a Qt Quick dialog is a popup and no
  // item itself. If several match, the last one is kept.
  for (QObject* o : page->findChildren<QObject*>())
    if (o->objectName() == QLatin1String("SnapshotDetailDialog")) detail = o;
  ASSERT_TRUE(detail);
  // Closed and pumped first, so that it does not cover the entry form in the next picture.
  QMetaObject::invokeMethod(detail, "close");
  pump(40);

  // A1 is still active, so addEntry returns a form. It is passed as a plain QObject pointer, which
  // QML can hold in its parameter.
  QMetaObject::invokeMethod(page.get(), "openEntry", Q_ARG(QVariant, QVariant::fromValue<QObject*>(vm.addEntry())));
  pump(60);
  shot(QStringLiteral("holdings_entry"));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace cindral::diagnostics
