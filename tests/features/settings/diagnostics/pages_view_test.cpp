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

#include "app/theme/theme_model.h"
#include "core/widgets/widgets_qml.h"
#include "features/settings/diagnostics/diagnostics_fixture.h"
#include "features/settings/diagnostics/presentation/audit_view_models.h"
#include "features/settings/diagnostics/presentation/cash_audit_view_model.h"
#include "features/settings/diagnostics/presentation/diagnostics_route_pages.h"
#include "features/settings/diagnostics/presentation/diagnostics_section_view_model.h"
#include "features/settings/diagnostics/presentation/health_page_view_model.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::diagnostics {
namespace {

using testing::DiagnosticsTest;
using testing::pumpUntil;

QStringList* qmlWarnings = nullptr;

void collectQmlWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (qmlWarnings && type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String(".qml")))
    qmlWarnings->append(message);
}

class PagesViewTest : public DiagnosticsTest {
 protected:
  void SetUp() override {
    DiagnosticsTest::SetUp();
    registerWidgetQmlTypes();
    const QString locale = qEnvironmentVariable("CINDRAL_SCREENSHOT_LOCALE");
    const QLocale language(locale == QLatin1String("zh") ? QStringLiteral("zh") : QStringLiteral("en"));
    QLocale::setDefault(language);
    L10n::instance()->setLocale(language);
    ThemeModel::instance()->setTheme(
        AppTheme::fallback(qEnvironmentVariableIntValue("CINDRAL_SCREENSHOT_DARK") ? Brightness::dark : Brightness::light),
        false);
    window.resize(qEnvironmentVariableIntValue("CINDRAL_SCREENSHOT_WIDTH") > 0
                      ? qEnvironmentVariableIntValue("CINDRAL_SCREENSHOT_WIDTH")
                      : 720,
                  800);
    window.show();
    qmlWarnings = &warnings;
    previous = qInstallMessageHandler(collectQmlWarnings);
  }
  void TearDown() override {
    ThemeModel::instance()->setTheme(AppTheme::fallback(Brightness::light), false);
    QLocale::setDefault(QLocale(QStringLiteral("en")));
    L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
    qInstallMessageHandler(previous);
    qmlWarnings = nullptr;
    DiagnosticsTest::TearDown();
  }
  void pump(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QTest::qWait(5);
    }
  }
  std::unique_ptr<QQuickItem> load(const char* url, QObject* viewModel) {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    QObject* object = component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel)}});
    EXPECT_TRUE(object) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item) {
      item->setParentItem(window.contentItem());
      item->setSize(window.size());
    }
    pump();
    return std::unique_ptr<QQuickItem>(item);
  }
  void shot(const QString& name) {
    const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) window.grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  QQmlEngine engine;
  QQuickWindow window;
  QStringList warnings;
  QtMessageHandler previous = nullptr;
};

TEST_F(PagesViewTest, HealthPageWithSummaryAndAFixlessRow) {
  store->account("empty", "EUR");
  store->asset("ORPH", "EUR");
  store->setting("finance.base_currency", "EUR");
  HealthPageViewModel vm(*scope, appHealthFixServices(*scope));
  ASSERT_TRUE(pumpUntil([&] { return vm.status() == "data"; }, 20000));
  auto page = load(kHealthPageUrl, &vm);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->property("pageTitle").toString(), L10n::instance()->property("healthCenterTitle").toString());
  pump(40);
  shot(QStringLiteral("health"));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(PagesViewTest, DiagnosticsSectionAndAuditPages) {
  store->account("broker", "EUR");
  const QDate d = QDate::currentDate().addDays(-20);
  store->activity("in", "broker", "deposit", testing::at(d.year(), d.month(), d.day()), std::nullopt,
                  {.amount = "79.50", .currency = "EUR"});
  const QDate e = d.addDays(1);
  store->activity("out", "broker", "withdrawal", testing::at(e.year(), e.month(), e.day()), std::nullopt,
                  {.amount = "200", .currency = "EUR"});
  store->asset("X", "EUR", "equity", "XSYM");
  store->activity("buy", "broker", "buy", testing::at(d.year(), d.month(), d.day()), "X",
                  {.quantity = "5", .price = "10", .currency = "EUR"});

  {
    DiagnosticsSectionViewModel vm(*scope);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nPage { property var viewModel\n"
                      " ScrollView { anchors.fill: parent\n"
                      "  Loader { width: parent.width; source: \"" +
                          QByteArray(kDiagnosticsSectionUrl) +
                          "\"; onLoaded: item.viewModel = viewModel } } }",
                      QUrl());
    auto* host = qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"viewModel", QVariant::fromValue(&vm)}}));
    ASSERT_TRUE(host) << component.errorString().toStdString();
    std::unique_ptr<QQuickItem> owner(host);
    host->setParentItem(window.contentItem());
    host->setSize(window.size());
    pumpUntil([&] { return vm.freshnessLoaded(); }, 20000);
    pump(40);
    shot(QStringLiteral("diagnostics_section"));
  }
  {
    CashAuditViewModel list(*scope, std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return !list.intervals().isEmpty(); }, 20000));
    auto page = load(kCashAuditPageUrl, &list);
    ASSERT_TRUE(page);
    shot(QStringLiteral("cash_audit_list"));
  }
  {
    CashAuditViewModel ledger(*scope, std::string("broker"));
    ASSERT_TRUE(pumpUntil([&] { return ledger.ledgerRows().count() == 3; }, 20000));
    auto page = load(kCashAuditPageUrl, &ledger);
    ASSERT_TRUE(page);
    pump(20);
    shot(QStringLiteral("cash_audit_ledger"));
  }
  {
    FxConflictsViewModel vm(*scope);
    ASSERT_TRUE(pumpUntil([&] { return vm.status() == "data"; }, 20000));
    auto page = load(kFxConflictsPageUrl, &vm);
    ASSERT_TRUE(page);
    shot(QStringLiteral("fx_conflicts_empty"));
  }
  {
    LotsViewModel vm(*scope);
    ASSERT_TRUE(pumpUntil([&] { return vm.lotRows().count() >= 1; }, 20000));
    auto page = load(kLotsPageUrl, &vm);
    ASSERT_TRUE(page);
    shot(QStringLiteral("lots"));
  }
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace cindral::diagnostics
