// The holdings widgets offscreen over their view models: they load without
// QML warnings, hover shows one tooltip card that leaving hides, a tap
// right after a scroll opens nothing, a tap opens the dialog; screenshots
// of both widgets, a tooltip and the dialog in light and dark, English and
// Chinese when CINDRAL_SCREENSHOT_DIR is set.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <nlohmann/json.hpp>

#include "core/widgets/widgets_qml.h"
#include "features/dashboard/presentation/charts/chart_canvas.h"
#include "features/dashboard/presentation/widgets/holdings/holding_detail_dialog.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_qml.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_widget_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "support/offscreen_view.h"

namespace cindral::dashboard {
namespace {

// Puts the widgets' QML view into a themed window and sends it mouse events, comparing what it
// shows with the model behind it. The body names widgetModel, a context property that show() sets
// before the window is loaded, and leaves a margin of 8 px on each side. Tests fill the model or
// use a preview, call show(), and take click points from the model's layout, which depends on the
// size the view gives it. Each test ends by requiring that no QML warning was collected.
constexpr const char* kWidgetBody = R"(
    property alias widget: widget
    HoldingsWidgetView {
        id: widget
        objectName: "widgetUnderTest"
        x: 8; y: 8
        width: parent.width - 16
        height: parent.height - 16
        viewModel: widgetModel
    })";

// Market value is 800 + 150i on a cost of 1000: the first two items lose 200 and 50, the third
// gains 100. Values rise with the index, so column i shows asset i. Just a1 has a target.
HoldingsWidgetData viewHoldings(int n) {
  HoldingsWidgetData d;
  d.metrics.displayCurrency = "USD";
  d.metrics.baseCurrency = "USD";
  d.metrics.accountCount = 1;
  for (int i = 0; i < n; ++i) {
    HoldingDetailItem item;
    item.id = "a" + std::to_string(i);
    item.symbol = "S" + std::to_string(i);
    // Markup in a name checks that it is shown as typed: the tooltip test expects the tags in the
    // card's title.
    item.name = "Asset <b>" + std::to_string(i) + "</b>";
    item.quantity = Decimal(10);
    item.costBasis = Decimal(1000);
    item.marketValue = Decimal(800 + i * 150);
    item.unrealizedPnl = *item.marketValue - item.costBasis;
    item.unrealizedPnlRatio = Decimal::divide(item.unrealizedPnl.value(), item.costBasis, 8);
    item.price = Decimal::divide(*item.marketValue, item.quantity, 8);
    d.metrics.items.push_back(item);
  }
  d.targets["a1"][HoldingTargetKind::build] = Decimal(1500);
  return d;
}

class HoldingsWidgetViewTest : public ::testing::Test, protected cindral::testing::OffscreenViewFixture {
 protected:
  // Types are registered before a window is loaded, since the QML import would fail without them.
  // The default look replaces one left behind by an earlier test.
  void SetUp() override {
    cindral::testing::applyViewLook({});
    registerWidgetQmlTypes();
    registerHoldingsWidgetQmlTypes();
  }
  void show(HoldingsWidgetModel* model, QSize size = {420, 300}) {
    // Set before loading: the view's binding reads widgetModel while it is created, and an unknown
    // name would give a QML warning.
    engine.rootContext()->setContextProperty(QStringLiteral("widgetModel"), model);
    showWindow(cindral::testing::themedWindowQml(QStringLiteral("import Cindral.Dashboard.Holdings"),
                                                 QString::fromLatin1(kWidgetBody)).toUtf8(), size);
    ASSERT_TRUE(window);
  }
  // Gives the window position of a point in the scroll item's coordinates. With the chart
  // unscrolled, extent * (i + 0.5) is the middle of column i.
  QPoint chartPoint(double contentX, double y) {
    QQuickItem* scroll = find(QStringLiteral("holdingsChartScroll"));
    return scroll->mapToScene(QPointF(contentX, y)).toPoint();
  }
};

TEST_F(HoldingsWidgetViewTest, HoverShowsOneCardAndLeavingHidesIt) {
  HoldingsWidgetModel model(HoldingsWidgetKind::detail, DashboardWidgetBuildContext{});
  model.setHoverPlatform(true);
  model.setData(viewHoldings(8));
  show(&model);
  ASSERT_NE(find(QStringLiteral("holdingsChart")), nullptr);
  EXPECT_GT(model.layout().geometry.content, 0);
  EXPECT_TRUE(model.tooltip()->attached());
  QQuickItem* pointer = find(QStringLiteral("holdingsChartPointer"));
  ASSERT_NE(pointer, nullptr);
  EXPECT_TRUE(pointer->property("hoverEnabled").toBool());
  // The first move brings the pointer into the second column and the next one moves it on by 5 px
  // within it, to the middle, so the card must be that of index 1.
  QTest::mouseMove(window, chartPoint(model.layout().geometry.extent * 1.5 - 5, 110));
  QTest::mouseMove(window, chartPoint(model.layout().geometry.extent * 1.5, 120));
  cindral::testing::settleView(3);
  EXPECT_TRUE(pointer->property("containsMouse").toBool());
  ASSERT_TRUE(model.tooltip()->isShown());
  EXPECT_EQ(model.tooltip()->card()->title, QStringLiteral("Asset <b>1</b> · S1"));
  QTest::mouseMove(window, chartPoint(model.layout().geometry.extent * 2.5, 120));
  cindral::testing::settleView(3);
  EXPECT_EQ(model.tooltip()->card()->title, QStringLiteral("Asset <b>2</b> · S2"));
  shoot(QStringLiteral("holdings-detail-tooltip-light-en"));
  // y = 4 lies in the margin above the widget, which starts at y = 8.
  QTest::mouseMove(window, QPoint(200, 4));  // above the chart
  cindral::testing::settleView(3);
  EXPECT_FALSE(model.tooltip()->isShown());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(HoldingsWidgetViewTest, ATapRightAfterAScrollOpensNothing) {
  HoldingsWidgetModel model(HoldingsWidgetKind::detail, DashboardWidgetBuildContext{});
  model.setData(viewHoldings(12));
  int dialogs = 0;
  QObject::connect(&model, &HoldingsWidgetModel::dialogRequested, [&](auto*) { ++dialogs; });
  show(&model);
  const QPoint start = chartPoint(model.layout().geometry.extent * 3.5, 120);
  QTest::mousePress(window, Qt::LeftButton, {}, start);
  // A drag of 120 px to the left in ten steps, with time passing between them so that the scroll
  // area can follow it as a movement.
  for (int i = 1; i <= 10; ++i) {
    QTest::mouseMove(window, start - QPoint(i * 12, 0));
    QTest::qWait(16);
  }
  QTest::mouseRelease(window, Qt::LeftButton, {}, start - QPoint(120, 0));
  cindral::testing::settleView(2);
  QQuickItem* scroll = find(QStringLiteral("holdingsChartScroll"));
  // Without real scrolling, the zero dialogs expected below would prove nothing.
  EXPECT_GT(scroll->property("contentX").toDouble(), 0);
  QTest::mouseClick(window, Qt::LeftButton, {}, chartPoint(scroll->property("contentX").toDouble() + 40, 120));
  cindral::testing::settleView(2);
  EXPECT_EQ(dialogs, 0);
  // Longer than the 300 ms for which the gesture guard blocks taps. The same click then opens one
  // dialog, which shows that the earlier one was ignored for its timing.
  QTest::qWait(350);
  QTest::mouseClick(window, Qt::LeftButton, {}, chartPoint(scroll->property("contentX").toDouble() + 40, 120));
  cindral::testing::settleView(5);
  EXPECT_EQ(dialogs, 1);
  QQuickItem* dialogTitle = find(QStringLiteral("holdingDialogTitle"));
  (void)dialogTitle;  // the dialog lives in the overlay
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(HoldingsWidgetViewTest, ScreenshotsOfBothWidgetsAndTheDialog) {
  for (const cindral::testing::ViewLook& look : cindral::testing::allViewLooks()) {
    cindral::testing::applyViewLook(look);
    const QString suffix = QLatin1Char('-') + look.brightness() + QLatin1Char('-') + look.language();
    DashboardWidgetBuildContext preview;
    preview.preview = true;
    HoldingsWidgetModel detail(HoldingsWidgetKind::detail, preview);
    show(&detail);
    EXPECT_EQ(detail.state(), QStringLiteral("data"));
    shoot(QStringLiteral("holdings-detail") + suffix);
    HoldingsWidgetModel pnl(HoldingsWidgetKind::pnl, preview);
    show(&pnl);
    shoot(QStringLiteral("holdings-pnl") + suffix);
    show(&pnl, {420, 760});
    // The tap point is read after the second show(), because the taller window changes the layout.
    // x is the middle of the fourth column, and y comes from that entry's hit area, since its
    // bubble sits at a height of its own.
    pnl.tap(pnl.layout().geometry.extent * 3.5, pnl.contentModel().value<charts::SharedChartRenderModel>()->hits[3].center.y());
    cindral::testing::settleView(10);
    shoot(QStringLiteral("holding-dialog") + suffix);
    // The window goes while both models are alive, so the view is not left bound to destroyed
    // ones; clearing the pointer keeps the fixture from using a deleted window.
    delete window;
    window = nullptr;
  }
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// The one shown of the items of that name (the mark sits by the title, or
// alone when the title is hidden).
QQuickItem* visibleNamed(QQuickItem* root, const QString& name) {
  // isVisible() is also false under a hidden parent, so a hidden branch can be skipped whole. A
  // null root is accepted and yields null.
  if (!root || !root->isVisible()) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* hit = visibleNamed(child, name)) return hit;
  return nullptr;
}

// A holding without a price among the rows: both widgets show the mark by
// the title with the incomplete text, in a wide and a narrow card, with and
// without the title, and load without QML warnings.
TEST_F(HoldingsWidgetViewTest, AnUnpricedHoldingMarksBothWidgets) {
  HoldingsWidgetData data = viewHoldings(4);
  HoldingDetailItem unpriced;
  unpriced.id = "n";
  unpriced.symbol = "HBRX";
  unpriced.name = "Harbour Robotics";
  unpriced.quantity = Decimal(10);
  unpriced.costBasis = Decimal(251);
  data.metrics.items.insert(data.metrics.items.begin(), unpriced);
  const bool shots = cindral::testing::screenshotsWanted();
  // All looks are run just when screenshots are wanted. Otherwise the inner braces make one
  // default look, so the loop still runs once and the checks are not skipped.
  const std::vector<cindral::testing::ViewLook> looks =
      shots ? cindral::testing::allViewLooks() : std::vector<cindral::testing::ViewLook>{{}};
  for (const cindral::testing::ViewLook& look : looks) {
    cindral::testing::applyViewLook(look);
    for (HoldingsWidgetKind kind : {HoldingsWidgetKind::detail, HoldingsWidgetKind::pnl}) {
      const QString name = kind == HoldingsWidgetKind::detail ? QStringLiteral("detail") : QStringLiteral("pnl");
      for (bool showTitle : {true, false}) {
        DashboardWidgetBuildContext context;
        context.instance.type = kind == HoldingsWidgetKind::detail ? "holdings_detail" : "holdings_pnl";
        context.instance.props = nlohmann::ordered_json{{"showTitle", showTitle}};
        // Each title setting gets a fresh model, which both window sizes then share.
        HoldingsWidgetModel model(kind, context);
        model.setData(data);
        for (QSize size : {QSize(420, 300), QSize(200, 200)}) {
          show(&model, size);
          QQuickItem* mark = visibleNamed(window->contentItem(), QStringLiteral("holdings_surface_incomplete"));
          ASSERT_TRUE(mark) << name.toStdString();
          // The expected text is read after applyViewLook, so it is in the language of the current
          // look.
          EXPECT_EQ(mark->property("note").toString(), AppLocalizations::of().dashboardDailyPnlIncompleteDay());
          // A visible item can still have no width, for instance when a narrow row squeezes it
          // out.
          EXPECT_GT(mark->width(), 0);
          if (showTitle) {
            shoot(QStringLiteral("holdings-unpriced-") + name + QLatin1Char('-') + QString::number(size.width()) +
                  QLatin1Char('-') + look.suffix());
          }
          delete window;
          window = nullptr;
        }
      }
    }
  }
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace cindral::dashboard
