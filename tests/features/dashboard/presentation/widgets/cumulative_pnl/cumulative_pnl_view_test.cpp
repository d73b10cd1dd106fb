// The widget, its dialog and the editor page offscreen over their view
// models: they load without QML warnings, one row is laid out per group at
// the row extent, hovering a row shows its card, a tap opens the dialog,
// and the editor's tiles follow the grouping. With CINDRAL_SCREENSHOT_DIR
// set, screenshots of each size, a tooltip, the dialog and the editor in
// light and dark, English and Chinese.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <nlohmann/json.hpp>

#include "core/widgets/widgets_qml.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_chart.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_editor.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_pages.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_preview_data.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_ui.h"
#include "support/offscreen_view.h"

namespace cindral::dashboard {
namespace {

using cindral::testing::applyViewLook;
using cindral::testing::findNamedItem;
using cindral::testing::settleView;

// Loads the widget and the editor page into an offscreen window, drives them with mouse events or
// model changes, and reads the resulting items by object name. The tests share the fixture's
// engine, window and list of QML warnings; a model is put in the engine's context before the
// window that binds to it is created. Views change over some frames, so each action is followed by
// a settle before items are read. Rows are gathered by walking the visual tree and keeping the
// visible ones, since their number depends on the viewport.
void collectRows(QQuickItem* root, std::vector<QQuickItem*>& out) {
  if (!root) return;
  if (root->objectName().startsWith(QStringLiteral("cumulative_pnl_row_")) && root->isVisible()) out.push_back(root);
  for (QQuickItem* child : root->childItems()) collectRows(child, out);
}

// The body of the themed window that show() builds. The name widgetModel is resolved through the
// engine's context, and the margin is 8 on each side, so the widget starts at (8, 8).
const char* kCumulativeBody = R"(
    CumulativePnlDashboardWidget {
        objectName: "widgetUnderTest"
        x: 8; y: 8
        width: parent.width - 16
        height: parent.height - 16
        viewModel: widgetModel
    })";

using CumulativeLook = cindral::testing::ViewLook;

// The size decides the row extent the tests expect: 38 for medium and 52 for large.
DashboardWidgetBuildContext viewContext(const char* grouping, DashboardWidgetSize size) {
  DashboardWidgetBuildContext c;
  c.instance.id = "w1";
  c.instance.type = "cumulative_pnl";
  c.instance.props = defaultCumulativePnlProps();
  c.instance.props["grouping"] = grouping;
  c.size = size;
  return c;
}

class CumulativePnlViewTest : public ::testing::Test, protected cindral::testing::OffscreenViewFixture {
 protected:
  void SetUp() override {
    // Set again for each test, because the tests that take screenshots end on the look {true,
    // true}.
    applyViewLook({false, false});
    registerWidgetQmlTypes();
    registerCumulativePnlDashboardWidget();
    // Defined as null so that QML naming the router finds a value. An undefined name would raise a
    // reference error and end up among the warnings the tests require to be empty.
    engine.rootContext()->setContextProperty(QStringLiteral("appRouter"), nullptr);
  }
  // The context property comes first, as the body reads it while the window is being created. The
  // context does not own the model, which stays a local of the test. The assertion leaves only
  // this helper, not the calling test.
  void show(CumulativePnlWidgetModel* model, QSize size = {420, 300}) {
    engine.rootContext()->setContextProperty(QStringLiteral("widgetModel"), model);
    showWindow(cindral::testing::themedWindowQml(QStringLiteral("import Cindral.Dashboard.CumulativePnl"),
                                                 QString::fromLatin1(kCumulativeBody)).toUtf8(), size);
    ASSERT_TRUE(window);
  }
  // The base class must be named in the call; without it this method would call itself for ever.
  void shoot(const QString& name) { OffscreenViewFixture::shoot(QStringLiteral("cumulative-pnl-") + name); }
  // Turns a point in the list's own coordinates into one in the window, where mouse events are
  // sent. With the list unscrolled, y divided by the row extent is the row's index. The list must
  // already exist, since the pointer is used unchecked.
  QPoint rowPoint(double x, double y) {
    QQuickItem* list = find(QStringLiteral("cumulative_pnl_list"));
    return list->mapToScene(QPointF(x, y)).toPoint();
  }
};

TEST_F(CumulativePnlViewTest, RowsHoverAndTap) {
  CumulativePnlWidgetModel model(viewContext("asset", DashboardWidgetSize::medium));
  // Hover is switched on by the test itself, so the tooltip checks do not depend on how the model
  // would otherwise set it.
  model.chart()->setHoverPlatform(true);
  model.setMetrics(cumulativePnlPreviewMetrics("USD", "USD", CumulativePnlGrouping::asset, {}));
  show(&model);
  QQuickItem* list = find(QStringLiteral("cumulative_pnl_list"));
  ASSERT_NE(list, nullptr);
  // Rows at the fixed extent, only as many as the viewport needs.
  std::vector<QQuickItem*> rows;
  collectRows(list, rows);
  // Rounded up because a row cut off by the lower edge also needs an item: a height of 200 gives
  // 200 / 38 = 5.3, so 6 rows. The upper limit of 8 is the number of assets in the sample.
  const int inView = static_cast<int>(std::ceil(list->height() / 38));
  EXPECT_GE(static_cast<int>(rows.size()), inView);
  EXPECT_LE(static_cast<int>(rows.size()), 8);
  for (QQuickItem* row : rows) EXPECT_EQ(row->height(), 38);
  EXPECT_NE(findNamedItem(list, QStringLiteral("cumulative_pnl_bar_asset:preview_nvda")), nullptr);
  EXPECT_EQ(find(QStringLiteral("cumulative_pnl_total"))->property("text").toString(),
            "Total +8.9K");
  EXPECT_GT(model.chart()->visibleRange().second, 0);  // measured after the first frame

  EXPECT_TRUE(model.chart()->tooltip()->attached());
  // At y 48 and then 50 both moves lie in the second row, which spans 38 to 76, so the card must
  // carry the label of group 1.
  QTest::mouseMove(window, rowPoint(150, 38 + 10));
  QTest::mouseMove(window, rowPoint(160, 38 + 12));
  settleView(3);
  ASSERT_TRUE(model.chart()->tooltip()->isShown());
  EXPECT_EQ(model.chart()->tooltip()->card()->title,
            QString::fromStdString(model.chart()->groups()[1].label) + QStringLiteral(" · USD"));
  shoot(QStringLiteral("tooltip-light-en"));
  QTest::mouseMove(window, QPoint(200, 2));  // above the chart
  settleView(3);
  EXPECT_FALSE(model.chart()->tooltip()->isShown());

  int dialogs = 0;
  // Requests are counted as well as the dialog being looked up, since finding it by name would not
  // show that it was asked for twice.
  QObject::connect(&model, &CumulativePnlWidgetModel::dialogRequested, [&dialogs](auto*) { ++dialogs; });
  QTest::mouseClick(window, Qt::LeftButton, {}, rowPoint(150, 5));
  settleView(10);
  EXPECT_EQ(dialogs, 1);
  // findChild follows QObject parents rather than the visual tree, so the dialog is found even if
  // it is not itself an item.
  EXPECT_NE(window->contentItem()->findChild<QObject*>(QStringLiteral("cumulative_pnl_detail_dialog")), nullptr);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CumulativePnlViewTest, MessagesAndHeaderWithoutTitle) {
  auto ctx = viewContext("asset", DashboardWidgetSize::large);
  // Changed before the model is built, because the model takes its settings from this context.
  ctx.instance.props["showTitle"] = false;
  CumulativePnlWidgetModel model(ctx);
  model.setMetrics(cumulativePnlPreviewMetrics("USD", "USD", CumulativePnlGrouping::asset, {}));
  show(&model, {560, 420});
  QQuickItem* title = find(QStringLiteral("cumulative_pnl_title"));
  QQuickItem* total = find(QStringLiteral("cumulative_pnl_total"));
  ASSERT_TRUE(title && total);
  EXPECT_FALSE(title->isVisible());
  EXPECT_TRUE(total->isVisible());
  // The widget begins at x 8, so a total left of 40 has moved into the title's place.
  EXPECT_LT(total->mapToScene({0, 0}).x(), 40);  // alone on the left
  std::vector<QQuickItem*> rows;
  collectRows(window->contentItem(), rows);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0]->height(), 52);

  // Names are shown as typed, never as markup.
  auto marked = cumulativePnlPreviewMetrics("USD", "USD", CumulativePnlGrouping::asset, {});
  marked.groups[0].label = "<b>Bold</b> & co";
  model.setMetrics(marked);
  settleView(3);
  // The row is found by the group's key, which the new label leaves untouched.
  QQuickItem* name = find(QStringLiteral("cumulative_pnl_name_") + QString::fromStdString(marked.groups[0].key));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->property("text").toString(), "<b>Bold</b> & co");
  // The text property returns the typed string even when it is drawn as rich text, so only the
  // format shows that the tags are not interpreted.
  EXPECT_EQ(name->property("textFormat").toInt(), Qt::PlainText);

  // A holding without a price leaves the total short: the mark beside it.
  QQuickItem* mark = find(QStringLiteral("cumulative_pnl_incomplete"));
  // The item exists whether or not there is something to mark; only its visibility changes, so the
  // same pointer serves the checks after each new set of metrics.
  ASSERT_NE(mark, nullptr);
  EXPECT_FALSE(mark->isVisible());
  auto unpriced = cumulativePnlPreviewMetrics("USD", "USD", CumulativePnlGrouping::asset, {});
  unpriced.unpricedHoldings = true;
  model.setMetrics(unpriced);
  settleView(3);
  EXPECT_TRUE(mark->isVisible());
  EXPECT_EQ(mark->property("note").toString(), model.incompleteNote());
  // The left edge of the mark is at or beyond the right edge of the total, so the two do not
  // overlap.
  EXPECT_GE(mark->mapToScene({0, 0}).x(), total->mapToScene({total->width(), 0}).x());

  // A missing rate wins over unpriced holdings: although both flags are set, only the message is
  // shown, and with no total there is nothing for the mark to stand beside.
  CumulativePnlMetrics fx;
  fx.displayCurrency = "EUR";
  fx.accountCount = 2;
  fx.missingFxRate = true;
  fx.unpricedHoldings = true;
  model.setMetrics(fx);
  settleView(3);
  EXPECT_FALSE(mark->isVisible());
  EXPECT_FALSE(total->isVisible());
  EXPECT_TRUE(find(QStringLiteral("cumulative_pnl_empty"))->isVisible());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CumulativePnlViewTest, EditorPageTilesFollowTheGrouping) {
  const bool screenshots = !qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR").isEmpty();
  // One look is enough for the checks. The other three are added only when there is a folder to
  // put their pictures in.
  std::vector<CumulativeLook> looks{{false, false}};
  if (screenshots) looks = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const CumulativeLook& look : looks) {
    applyViewLook(look);
    WidgetEditorArgs args;
    args.instanceId = "new";
    CumulativePnlEditorModel editor(args, dashboardWidgetRegistry(), DashboardWorkspace{}, WidgetEditorServices{});
    // The window of the previous look goes before a new one takes its place in the fixture, so
    // lookups and screenshots refer to the current page.
    delete window;
    window = new QQuickWindow;
    window->resize(420, 1100);
    window->show();
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(kCumulativePnlEditorPageUrl)));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // Passed as an initial property, the model is there before the page's bindings are first
    // evaluated. Set after creation, it would leave them running on an empty viewModel for a
    // moment.
    QObject* page = component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&editor)}});
    ASSERT_NE(page, nullptr) << component.errorString().toStdString();
    page->setParent(window);
    auto* item = qobject_cast<QQuickItem*>(page);
    // Qt Quick keeps two trees: setParent above settles ownership, while this makes the page part
    // of the scene. Without it the page would not be drawn.
    item->setParentItem(window->contentItem());
    item->setSize(QSizeF(420, 1100));
    settleView(20);
    // A tile that was not created and one that is merely hidden both count as absent, so the
    // checks do not depend on how the page leaves a tile out.
    auto tile = [this](const char* name) {
      QQuickItem* t = find(QString::fromLatin1(name));
      return t && t->isVisible();
    };
    EXPECT_TRUE(tile("cumulative_pnl_show_title"));
    EXPECT_FALSE(tile("cumulative_pnl_risk_thresholds"));
    EXPECT_FALSE(tile("cumulative_pnl_include_historical_pnl"));
    shoot(QStringLiteral("editor-asset-") + look.suffix());
    // Changed on the live editor, so the page must follow through its bindings without being
    // loaded again.
    editor.setGrouping(CumulativePnlGrouping::risk);
    settleView(5);
    EXPECT_TRUE(tile("cumulative_pnl_risk_thresholds"));
    // Between the currency and the account tiles.
    const double currencyY = find("cumulative_pnl_display_currency")->mapToScene({0, 0}).y();
    const double riskY = find("cumulative_pnl_risk_thresholds")->mapToScene({0, 0}).y();
    const double accountsY = find("cumulative_pnl_accounts")->mapToScene({0, 0}).y();
    EXPECT_LT(currencyY, riskY);
    EXPECT_LT(riskY, accountsY);
    shoot(QStringLiteral("editor-risk-") + look.suffix());
    editor.setGrouping(CumulativePnlGrouping::account);
    settleView(5);
    // Going from risk to account swaps the two optional tiles: the thresholds leave as the
    // historical setting appears.
    EXPECT_FALSE(tile("cumulative_pnl_risk_thresholds"));
    EXPECT_TRUE(tile("cumulative_pnl_include_historical_pnl"));
    EXPECT_GT(find("cumulative_pnl_include_historical_pnl")->mapToScene({0, 0}).y(),
              find("cumulative_pnl_accounts")->mapToScene({0, 0}).y());
    // The page is bound to the editor, a local that ends with this pass of the loop, so the page
    // has to go first.
    delete page;
  }
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CumulativePnlViewTest, Screenshots) {
  if (qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR").isEmpty()) GTEST_SKIP() << "no screenshot folder";
  for (const CumulativeLook& look : {CumulativeLook{false, false}, CumulativeLook{false, true}, CumulativeLook{true, false},
                                     CumulativeLook{true, true}}) {
    applyViewLook(look);
    for (const char* grouping : {"asset", "account", "risk"}) {
      for (DashboardWidgetSize size : {DashboardWidgetSize::medium, DashboardWidgetSize::large}) {
        auto ctx = viewContext(grouping, size);
        // A preview model brings its own sample numbers, which is why setMetrics is not called
        // here.
        ctx.preview = true;
        CumulativePnlWidgetModel model(ctx);
        const bool large = size == DashboardWidgetSize::large;
        show(&model, large ? QSize(420, 420) : QSize(420, 210));
        // Gives names such as "asset-medium-" followed by the look's suffix, so no picture of this
        // loop overwrites another.
        shoot(QStringLiteral("%1-%2-").arg(QLatin1String(grouping), large ? "large" : "medium") + look.suffix());
      }
    }
    // Not a preview, since a preview is not interactive and a tap would open no dialog.
    CumulativePnlWidgetModel live(viewContext("asset", DashboardWidgetSize::medium));
    live.chart()->setHoverPlatform(true);
    live.setMetrics(cumulativePnlPreviewMetrics("USD", "USD", CumulativePnlGrouping::asset, {}));
    show(&live, {420, 420});
    QTest::mouseMove(window, rowPoint(150, 10));
    QTest::mouseMove(window, rowPoint(160, 12));
    settleView(3);
    shoot(QStringLiteral("tooltip-") + look.suffix());
    // y 81 falls in the third row, which spans 76 to 114.
    QTest::mouseClick(window, Qt::LeftButton, {}, rowPoint(150, 38 * 2 + 5));
    settleView(20);
    shoot(QStringLiteral("dialog-") + look.suffix());
  }
}

}  // namespace
}  // namespace cindral::dashboard
