// The editors, their dialogs, the two widgets and the overview page drawn
// offscreen over their view models: every file loads and lays out, and
// CINDRAL_SCREENSHOT_DIR collects screenshots in light and dark, English
// and Chinese, narrow and wide.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/app_theme.h"
#include "core/widgets/widgets_qml.h"
#include "features/dashboard/presentation/dashboard_qml.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/editor/editor_dialogs.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/overview/dashboard_overview_page.h"
#include "features/dashboard/presentation/widgets/data_overview/data_overview_ui.h"
#include "features/dashboard/presentation/widgets/quick_functions/quick_functions.h"
#include "features/portfolio/domain/net_worth.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "l10n/generated/app_localizations.h"
#include "portfolio/presentation/widgets/projection_status_views.h"
#include "support/offscreen_view.h"

namespace cindral::dashboard {
namespace {

// Repeaters parent their items visually only: this walks the item tree.
using cindral::testing::findNamedItem;
using cindral::testing::settleView;

// One combination of language, brightness and window width; the tests draw their pages once for
// each combination that looks() returns.
struct Look {
  bool chinese;
  bool dark;
  int width;
  // Puts the whole look into the screenshot name, so two looks never share a stem: "overview" in
  // Chinese, dark, at 420 gives overview_zh_dark_420.
  QString stem(const char* name) const {
    return QStringLiteral("%1_%2_%3_%4").arg(QLatin1String(name), chinese ? "zh" : "en", dark ? "dark" : "light").arg(width);
  }
};

// Two languages by two brightnesses by two widths give 8 looks. The width changes fastest, so the
// list starts with English light at 420, then English light at 1000.
std::vector<Look> looks() {
  std::vector<Look> out;
  for (bool chinese : {false, true})
    for (bool dark : {false, true})
      for (int width : {420, 1000}) out.push_back({chinese, dark, width});
  return out;
}

// Runs first in each pass, before any model or page is built, so that both are created under the
// look's language and theme. The width is not applied here; show() uses it for the window size.
void apply(const Look& look) {
  cindral::testing::applyViewLook({look.chinese, look.dark}, MarketColorConvention::greenUpRedDown);
}

class EditorPagesView : public ::testing::Test {
 protected:
  void SetUp() override {
    registerWidgetQmlTypes();
    registerDashboardQmlTypes();
    // A null context property keeps the name appRouter defined. QML that reads it gets null, where
    // an undeclared name would raise a ReferenceError.
    engine.rootContext()->setContextProperty(QStringLiteral("appRouter"), nullptr);
  }

  // Loads `url` with the initial properties into a window of the look's
  // width and grabs it when screenshots are asked for.
  QObject* show(const QString& url, const QVariantMap& props, const Look& look, const char* name, int height = 900) {
    QObject* object = cindral::testing::loadIntoWindow(engine, window, url, props, QSize(look.width, height));
    // Null means the load failed, so callers assert on the result before using it. A loaded object
    // belongs to the caller, which deletes it before the next page goes into the shared window.
    if (!object) return nullptr;
    // The view has to settle before the grab, or the shot could catch a layout still in progress.
    settleView(20);
    grab(look, name);
    return object;
  }
  void grab(const Look& look, const char* name) { cindral::testing::saveViewShot(&window, look.stem(name)); }

  // Declared before the window, so it is destroyed after it: members go in reverse order.
  QQmlEngine engine;
  QQuickWindow window;
};

// Builds a workspace with a single tab and puts the widgets in its portrait layout only. With an
// empty list the tab still exists, which is what the new-widget editors start from.
DashboardWorkspace workspaceWith(std::vector<DashboardWidgetInstance> widgets) {
  DashboardWorkspace ws;
  DashboardTab t;
  t.id = "home";
  t.portrait.widgets = std::move(widgets);
  ws.tabs.push_back(std::move(t));
  return ws;
}

WidgetEditorServices noServices() { return {}; }

// Three accounts in three currencies, with the last flag set on just the third. The first name
// contains markup, so the pages are laid out with text that a rich text label would interpret.
std::vector<EditorAccount> accounts() {
  return {{"a1", "Brokerage <b>main</b>", "USD", false}, {"a2", "Savings", "CNY", false}, {"a3", "Old", "HKD", true}};
}

// The dialogs have no URL constant in use here, so their file names are appended to this folder.
const char* kEditorDir = "qrc:/cindral/features/dashboard/presentation/editor/";

TEST_F(EditorPagesView, QuickFunctionsWidgetAndEditor) {
  for (const Look& look : looks()) {
    apply(look);
    WidgetEditorArgs args;
    args.instanceId = "new";
    QuickFunctionsEditorModel editor(args, dashboardWidgetRegistry(), workspaceWith({}), noServices());
    // With the lock off, lockNow is still switched on below, so the page is drawn with a chosen
    // function that cannot currently run.
    editor.setLockEnabled(false);
    editor.toggle(DashboardQuickFunction::accounts, false);
    editor.toggle(DashboardQuickFunction::lockNow, true);
    QObject* page = show(QString::fromLatin1(kQuickFunctionsEditorPageUrl),
                         {{"viewModel", QVariant::fromValue<QObject*>(&editor)}}, look, "quick_functions_editor", 1400);
    ASSERT_TRUE(page);
    EXPECT_TRUE(findNamedItem(page, QStringLiteral("quick_function_available_lock_now")));
    // The page holds a pointer to the editor on the stack, so it must go before the editor leaves
    // scope.
    delete page;

    // The widget at its grid size, live with the lock off.
    QuickFunctionsWidgetModel live{QuickFunctionActions{}};
    DashboardWidgetInstance w;
    w.props = Json::parse(R"({"functions": ["lock_now", "add_transaction", "data_sync"]})");
    w.accentColor = "#F2994A";
    live.setInstance(w);
    live.setLockEnabled(false);
    // The widget has a fixed size, so 168 replaces the look's width here. The 420 and 1000 passes
    // therefore draw the same widget and use the same stem, such as
    // quick_functions_widget_en_light_168.
    QObject* widget = show(QString::fromLatin1(kQuickFunctionsWidgetUrl),
                           {{"viewModel", QVariant::fromValue<QObject*>(&live)}}, Look{look.chinese, look.dark, 168},
                           "quick_functions_widget", 168);
    ASSERT_TRUE(widget);
    auto* lock = findNamedItem(widget, QStringLiteral("quick_functions_lock_now"));
    ASSERT_TRUE(lock);
    // The lock button stays in the widget while the lock is off, but is dimmed to 0.45.
    EXPECT_DOUBLE_EQ(lock->opacity(), 0.45);
    delete widget;
  }
}

TEST_F(EditorPagesView, DataOverviewWidgetAndEditor) {
  for (const Look& look : looks()) {
    apply(look);
    WidgetEditorArgs args;
    args.instanceId = "new";
    DataOverviewEditorModel editor(args, dashboardWidgetRegistry(), workspaceWith({}), noServices());
    editor.frame()->setAccounts(accounts());
    // One metric is toggled as an amount and one as a percentage, so the page is drawn after a
    // change to both display kinds.
    editor.toggleMetric("cash", "amount");
    editor.toggleMetric("month_twr", "percent");
    QObject* page = show(QString::fromLatin1(kDataOverviewEditorPageUrl),
                         {{"viewModel", QVariant::fromValue<QObject*>(&editor)}}, look, "data_overview_editor", 1500);
    ASSERT_TRUE(page);
    delete page;

    // One selection and two selections are drawn under separate names. Tile index 0 must exist in
    // both cases.
    for (int tiles : {1, 2}) {
      DataOverviewWidgetModel model;
      DashboardWidgetInstance w;
      w.props = tiles == 1 ? Json::parse(R"({"selections": [{"id": "total_gain", "display": "amount"}]})")
                           : Json::parse(R"({"selections": [{"id": "net_worth", "display": "amount"},
                                                            {"id": "month_twr", "display": "percent"}]})");
      model.setInstance(w, false);
      // No portfolio data is supplied in this test; the preview call comes after setInstance, once
      // the selections are known.
      model.showPreview();
      QObject* widget = show(QString::fromLatin1(kDataOverviewWidgetUrl), {{"viewModel", QVariant::fromValue<QObject*>(&model)}},
                             Look{look.chinese, look.dark, 200}, tiles == 1 ? "data_overview_one" : "data_overview_two", 200);
      ASSERT_TRUE(widget);
      EXPECT_TRUE(findNamedItem(widget, QStringLiteral("data_overview_metric_0")));
      delete widget;
    }
  }
}

TEST_F(EditorPagesView, AccountAndRiskDialogs) {
  for (const Look& look : looks()) {
    apply(look);
    QQuickItem host;
    AccountSelectionDialogModel accountModel(true, {});
    accountModel.setAccounts(accounts());
    accountModel.toggleAccount("a2", false);
    QObject* page = show(QString::fromLatin1(kEditorDir) + QStringLiteral("AccountSelectionDialog.qml"),
                         {{"model", QVariant::fromValue<QObject*>(&accountModel)}}, look, "account_dialog", 700);
    ASSERT_TRUE(page);
    // A popup needs a parent item inside a window before it can open, so the window's content item
    // is set first.
    page->setProperty("parent", QVariant::fromValue<QObject*>(window.contentItem()));
    QMetaObject::invokeMethod(page, "open");
    settleView(20);
    // show() already grabbed once, before the dialog was opened. This second grab uses the same
    // stem and has the open dialog in view.
    grab(look, "account_dialog");
    delete page;

    RiskThresholdDialogModel riskModel(HoldingRiskThresholds{0.15, 0.25, 0.4});
    // The field takes a percentage as text. A low limit of 30% lies above the medium limit of 25%,
    // so the bands are out of order and the save is refused.
    riskModel.setLow("30");
    riskModel.save();  // shows the error
    QObject* risk = show(QString::fromLatin1(kEditorDir) + QStringLiteral("RiskThresholdDialog.qml"),
                         {{"model", QVariant::fromValue<QObject*>(&riskModel)}}, look, "risk_dialog", 700);
    ASSERT_TRUE(risk);
    risk->setProperty("parent", QVariant::fromValue<QObject*>(window.contentItem()));
    QMetaObject::invokeMethod(risk, "open");
    settleView(20);
    grab(look, "risk_dialog");
    delete risk;
  }
}

TEST_F(EditorPagesView, OverviewPage) {
  for (const Look& look : looks()) {
    apply(look);
    DashboardOverviewViewModel vm({});
    // The figures agree with each other: 10 shares at 120 make the market value of 1200, and a
    // cost of 1000 plus a gain of 200 gives the same. Keep them in step when changing one.
    auto summary = std::make_shared<kernel::PortfolioSummary>();
    summary->baseCurrency = "USD";
    kernel::AccountPortfolioResult a;
    a.accountId = "a1";
    a.name = "Brokerage <i>x</i>";
    a.currency = "USD";
    a.cash = Decimal(900);
    a.marketValue = Decimal(1200);
    a.unrealizedGain = Decimal(200);
    summary->accounts.push_back(a);
    summary->cash = Decimal(900);
    summary->marketValue = Decimal(1200);
    summary->costBasis = Decimal(1000);
    summary->unrealizedGain = Decimal(200);
    kernel::HoldingResult h;
    h.assetId = "x";
    h.symbol = "AAPL";
    h.quantity = Decimal(10);
    h.price = Decimal(120);
    h.marketValue = Decimal(1200);
    h.unrealizedGain = Decimal(200);
    summary->holdings.push_back(h);
    vm.setSummary(summary, false);
    kernel::NetWorthHistory history;
    // Thirty consecutive days rising by 10 a day, from 1800 to 2090, give the chart a plain upward
    // line.
    for (int i = 0; i < 30; ++i) {
      kernel::NetWorthHistoryPoint p;
      p.date = kernel::KernelDate::fromEpochDay(19723 + i);
      p.portfolioValue = Decimal(1800 + i * 10);
      history.points.push_back(p);
    }
    vm.setHistory(&history, false);
    // The second account is active but has no result in the summary, so the page must also load
    // with an account that lacks figures.
    vm.setActiveAccounts({{"a1", "Brokerage"}, {"a2", "Savings"}}, std::nullopt);
    // No calculation running: the progress banner takes no room at the top.
    vm.setParts(nullptr, new projection::ProjectionStatusModel(AppLocalizations::of()));
    QObject* page = show(QString::fromLatin1(kDashboardOverviewPageUrl),
                         {{"viewModel", QVariant::fromValue<QObject*>(&vm)}}, look, "overview", 1400);
    ASSERT_TRUE(page);
    QQuickItem* banner = findNamedItem(page, QStringLiteral("overviewProjectionBanner"));
    ASSERT_TRUE(banner);
    // An invisible item can still keep its height, so both the visibility and the zero height are
    // checked.
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(banner->height(), 0);
    delete page;
  }
}

}  // namespace
}  // namespace cindral::dashboard
