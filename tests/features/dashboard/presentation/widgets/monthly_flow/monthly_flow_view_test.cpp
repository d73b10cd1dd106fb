// The monthly flow widget, editor and dialogs drawn offscreen over their
// view models: every file loads and lays out, the rings sit where the
// geometry says, and CINDRAL_SCREENSHOT_DIR collects screenshots in light
// and dark, English and Chinese.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/widgets/monthly_flow/monthly_flow_pages.h"
#include "features/dashboard/presentation/widgets/monthly_flow/monthly_flow_ui.h"
#include "support/offscreen_view.h"

namespace cindral::dashboard {
namespace {

using json = nlohmann::ordered_json;

using cindral::testing::findNamedItem;
using cindral::testing::settleView;

// One combination of language and theme. stem() puts both into the screenshot's name together with
// the width, for example monthly_flow_two_en_light_200, so the shots of different looks do not
// share a name.
struct FlowLook {
  bool chinese;
  bool dark;
  QString stem(const char* name, int width) const {
    return QStringLiteral("%1_%2_%3_%4").arg(QLatin1String(name), chinese ? "zh" : "en", dark ? "dark" : "light").arg(width);
  }
};

// Sets the look for the whole process, so it has to run before the models and views of that look
// are made. Red stands for up here in every look.
void applyLook(const FlowLook& look) {
  cindral::testing::applyViewLook({look.chinese, look.dark}, MarketColorConvention::redUpGreenDown);
}

// Holds one engine and one window that all views of a test are loaded into. The engine is declared
// before the window, so the window is destroyed first. show() loads, waits and takes a shot;
// dialog() builds on it and then opens what was loaded.
class MonthlyFlowView : public ::testing::Test {
 protected:
  // The QML types must be registered before the first file that imports them is loaded. Setting
  // appRouter to null gives the name a value in QML; without it, any expression using the name
  // would raise a reference error.
  void SetUp() override {
    registerWidgetQmlTypes();
    registerDashboardQmlTypes();
    engine.rootContext()->setContextProperty(QStringLiteral("appRouter"), nullptr);
  }
  // The look outlives the test, so it is put back to English and light for whatever runs next.
  void TearDown() override { applyLook({false, false}); }

  // Returns null when the file does not load, which callers turn into a failed assertion. The
  // caller deletes the returned object, and does so while the view model it is bound to still
  // exists, since the models are locals of the tests.
  QObject* show(const QString& url, const QVariantMap& props, const FlowLook& look, const char* name, int width,
                int height) {
    QObject* object = cindral::testing::loadIntoWindow(engine, window, url, props, QSize(width, height));
    if (!object) return nullptr;
    settleView(60);  // past the 400 ms fill
    grab(look, name, width);
    return object;
  }
  void grab(const FlowLook& look, const char* name, int width) {
    cindral::testing::saveViewShot(&window, look.stem(name, width));
  }
  // Loads a dialog file with its model, then opens it and takes a second shot. Both shots use the
  // same name and width, the later one showing the opened dialog.
  QObject* dialog(const char* file, QObject* model, const FlowLook& look, const char* name) {
    const QString url = QStringLiteral("qrc:/cindral/features/dashboard/presentation/widgets/monthly_flow/") +
                        QLatin1String(file);
    QObject* d = show(url, {{"model", QVariant::fromValue(model)}}, look, name, 420, 640);
    if (!d) return nullptr;
    // A popup opens inside the window of its parent item, so the parent has to be set before
    // open() is invoked.
    d->setProperty("parent", QVariant::fromValue<QObject*>(window.contentItem()));
    QMetaObject::invokeMethod(d, "open");
    settleView(30);
    grab(look, name, 420);
    return d;
  }

  QQmlEngine engine;
  QQuickWindow window;
};

// Every look when screenshots are asked for; two that cover both languages
// and both themes otherwise.
std::vector<FlowLook> flowLooks() {
  // The check is true both for an unset variable and for one set to nothing, so either way the
  // short list is used.
  if (qEnvironmentVariableIsEmpty("CINDRAL_SCREENSHOT_DIR")) return {{false, false}, {true, true}};
  return {{false, false}, {false, true}, {true, false}, {true, true}};
}

// For each look, draws the preview in four shapes and then the error, empty and incomplete states.
// Every view is deleted before the next is shown, because they share the window.
TEST_F(MonthlyFlowView, WidgetWithOneAndTwoRings) {
  for (const FlowLook& look : flowLooks()) {
    applyLook(look);
    // Empty props mean the defaults, which show both charts and the title. The net worth case also
    // turns the title off, and the last case is wide and low, so its height limits the rings.
    struct Case {
      const char* name;
      const char* props;
      int width, height;
    } cases[] = {
        {"monthly_flow_two", "{}", 200, 200},
        {"monthly_flow_limit", R"({"charts": ["limit"]})", 200, 200},
        {"monthly_flow_net_worth", R"({"charts": ["net_worth"], "showTitle": false})", 200, 200},
        {"monthly_flow_flat", "{}", 320, 120},
    };
    for (const Case& c : cases) {
      DashboardWidgetInstance w;
      w.type = "monthly_flow";
      w.props = json::parse(c.props);
      w.accentColor = "#5B8DEF";
      MonthlyFlowWidgetModel model;
      // The last argument makes this a preview, which has sample numbers at once and needs no
      // setMetrics(). The middle one is edit mode.
      model.setInstance(w, false, true);
      QObject* widget = show(QString::fromLatin1(kMonthlyFlowWidgetUrl),
                             {{"viewModel", QVariant::fromValue<QObject*>(&model)}}, look, c.name, c.width, c.height);
      ASSERT_TRUE(widget) << c.name;
      // Both sections are expected exactly when the props are left at their defaults. A section
      // that is not chosen must be absent from the item tree, not merely hidden, so the checks
      // below compare against null.
      const bool both = std::string(c.props) == "{}";
      QQuickItem* worth = findNamedItem(widget, QStringLiteral("monthly_flow_net_worth_section"));
      QQuickItem* limit = findNamedItem(widget, QStringLiteral("monthly_flow_limit_section"));
      EXPECT_EQ(worth != nullptr, both || std::string(c.name) == "monthly_flow_net_worth");
      EXPECT_EQ(limit != nullptr, both || std::string(c.name) == "monthly_flow_limit");
      QQuickItem* title = findNamedItem(widget, QStringLiteral("monthly_flow_title"));
      ASSERT_TRUE(title);
      // Unlike a section, the title item is still there when it is turned off, and only its
      // visibility changes.
      EXPECT_EQ(title->isVisible(), std::string(c.name) != "monthly_flow_net_worth");
      delete widget;
    }
    // The error state with its retry.
    DashboardWidgetInstance live;
    live.type = "monthly_flow";
    MonthlyFlowWidgetModel failed;
    // Neither edit mode nor preview: such a model waits for setMetrics() or setFailed(), which
    // lets the test choose the state.
    failed.setInstance(live, false, false);
    int retried = 0;
    failed.setFailed([&] { ++retried; });
    QObject* errorWidget = show(QString::fromLatin1(kMonthlyFlowWidgetUrl),
                                {{"viewModel", QVariant::fromValue<QObject*>(&failed)}}, look, "monthly_flow_error", 200,
                                200);
    ASSERT_TRUE(errorWidget);
    QQuickItem* retry = findNamedItem(errorWidget, QStringLiteral("monthly_flow_retry"));
    ASSERT_TRUE(retry);
    EXPECT_TRUE(retry->isVisible());
    // Emits the button's signal directly, without a mouse event, so the count proves that the QML
    // handler reaches the callback given to setFailed().
    QMetaObject::invokeMethod(retry, "clicked");
    EXPECT_EQ(retried, 1);
    delete errorWidget;

    // The empty state.
    DashboardWidgetInstance none;
    none.type = "monthly_flow";
    // An account list that is present but empty means that no account was chosen. The instance
    // above, which has no data source, does not end in this state.
    none.dataSource = json::parse(R"({"kind": "accounts", "accountIds": []})");
    MonthlyFlowWidgetModel empty;
    empty.setInstance(none, false, true);
    QObject* widget = show(QString::fromLatin1(kMonthlyFlowWidgetUrl),
                           {{"viewModel", QVariant::fromValue<QObject*>(&empty)}}, look, "monthly_flow_empty", 200, 200);
    ASSERT_TRUE(widget);
    QQuickItem* emptyItem = findNamedItem(widget, QStringLiteral("monthly_flow_empty"));
    ASSERT_TRUE(emptyItem);
    EXPECT_TRUE(emptyItem->isVisible());
    delete widget;

    // A net worth of an incomplete valuation shows the dot by its amount.
    MonthlyFlowWidgetModel incomplete;
    incomplete.setInstance(live, false, false);
    MonthlyFlowMetrics m;
    m.flowAmount = Decimal(3500);
    m.netWorth = Decimal(9000);
    // The valuation is incomplete but still has an amount, so the 9000 is shown with its mark.
    m.netWorthIncomplete = true;
    m.limitAmount = Decimal(250000);
    m.displayCurrency = "USD";
    m.accountCount = 1;
    incomplete.setMetrics(m);
    widget = show(QString::fromLatin1(kMonthlyFlowWidgetUrl), {{"viewModel", QVariant::fromValue<QObject*>(&incomplete)}},
                  look, "monthly_flow_incomplete", 200, 200);
    ASSERT_TRUE(widget);
    QQuickItem* dot = findNamedItem(widget, QStringLiteral("monthly_flow_net_worth_section_incomplete"));
    ASSERT_TRUE(dot);
    EXPECT_TRUE(dot->isVisible());
    QQuickItem* limitDot = findNamedItem(widget, QStringLiteral("monthly_flow_limit_section_incomplete"));
    ASSERT_TRUE(limitDot);
    // The limit's dot item exists as well but stays hidden, since a limit does not depend on
    // prices.
    EXPECT_FALSE(limitDot->isVisible());
    delete widget;
  }
}

TEST_F(MonthlyFlowView, EditorAndDialogs) {
  for (const FlowLook& look : flowLooks()) {
    applyLook(look);
    WidgetEditorArgs args;
    args.instanceId = "new";
    // An empty workspace and default services are enough here: the page is only drawn and nothing
    // is saved. The accounts it lists are handed to the frame directly.
    MonthlyFlowEditorModel editor(args, dashboardWidgetRegistry(), DashboardWorkspace{}, WidgetEditorServices{});
    editor.frame()->setAccounts({{"a1", "Brokerage <b>main</b>", "USD", false}, {"a2", "Old", "HKD", true}});
    QObject* page = show(QString::fromLatin1(kMonthlyFlowEditorPageUrl),
                         {{"viewModel", QVariant::fromValue<QObject*>(&editor)}}, look, "monthly_flow_editor", 420, 1100);
    ASSERT_TRUE(page);
    // EXPECT lets the loop go on after a miss, so one run names every tile that cannot be found.
    for (const char* key : {"monthly_flow_show_title", "monthly_flow_chart_tile", "monthly_flow_accounts_tile",
                            "monthly_flow_currency_tile", "monthly_flow_limit_tile"})
      EXPECT_TRUE(findNamedItem(page, QString::fromLatin1(key))) << key;
    delete page;

    // The dialog starts with the limit as its one chart. Turning it off leaves an empty choice,
    // which is what save() objects to.
    MonthlyFlowChartDialogModel charts({MonthlyFlowChart::limit});
    charts.setLimit(false);
    charts.save();  // shows the error
    delete dialog("MonthlyFlowChartDialog.qml", &charts, look, "monthly_flow_chart_dialog");

    // The text -1 replaces the 250000 the dialog started with. save() runs before the dialog is
    // loaded, so the picture shows the state after an attempt to save a negative limit.
    MonthlyFlowLimitDialogModel limit(Decimal(250000), QStringLiteral("USD"));
    limit.setText(QStringLiteral("-1"));
    limit.save();
    delete dialog("MonthlyFlowLimitDialog.qml", &limit, look, "monthly_flow_limit_dialog");
  }
}

}  // namespace
}  // namespace cindral::dashboard
