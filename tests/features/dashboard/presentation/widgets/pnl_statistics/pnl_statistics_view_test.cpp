// The statistics widget, editor page and dialogs offscreen over their view
// models: they load without QML warnings, hovering the chart shows the
// crosshair and one tooltip card, leaving hides both. Screenshots in light
// and dark, English and Chinese, narrow and wide, when
// CINDRAL_SCREENSHOT_DIR is set.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/theme_model.h"
#include "core/widgets/widgets_qml.h"
#include "features/dashboard/presentation/charts/chart_canvas.h"
#include "features/dashboard/presentation/dashboard_qml.h"
#include "features/dashboard/presentation/editor/editor_fixture.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_editor.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_widget.h"
#include "support/offscreen_view.h"

namespace cindral::dashboard {
namespace {

// Passed to the window builder apart from the bodies, because all three bodies below use QML types
// from this one directory.
constexpr const char* kStatsImports = R"(import "qrc:/cindral/features/dashboard/presentation/widgets/pnl_statistics")";

// The binding finds its model through the context property widgetModel, so a test must set that
// property before it calls load.
constexpr const char* kStatsBody = R"(
    PnlStatisticsDashboardWidget {
        objectName: "widgetUnderTest"
        x: 8; y: 8
        width: parent.width - 16
        height: parent.height - 16
        viewModel: widgetModel
    })";

// The body starts inside the window's root object, which is how it can name it win. When the
// window completes it reads dialogKind and dialogModel once, so both must be set before load. Any
// kind other than "benchmark" opens the line dialog.
constexpr const char* kDialogBody = R"(
    id: win
    property var dialog: null
    Component { id: benchmark; PnlBenchmarkDialog {} }
    Component { id: lines; PnlLineSelectionDialog {} }
    Component.onCompleted: {
        dialog = (dialogKind === "benchmark" ? benchmark : lines).createObject(win.contentItem, { model: dialogModel })
        dialog.open()
    })";

constexpr const char* kEditorBody = R"(
    PnlStatisticsWidgetEditorPage { anchors.fill: parent; viewModel: editorModel })";

class PnlStatisticsViewTest : public ::testing::Test, protected cindral::testing::OffscreenViewFixture {
 protected:
  // The QML types must be registered before the first load, or the imports in the bodies cannot
  // resolve. The default look is applied here because eachLook leaves its last one in force.
  void SetUp() override {
    cindral::testing::applyViewLook({});
    registerWidgetQmlTypes();
    registerDashboardQmlTypes();
    registerPnlStatisticsDashboardWidget();
  }
  // The size is that of the window, while frameHeight only goes into the generated QML next to a
  // fixed 420. Tests of tall pages pass the same height for both, such as 900 and 900.
  void load(const char* body, QSize size, int frameHeight = 300) {
    showWindow(cindral::testing::themedWindowQml(QString::fromLatin1(kStatsImports), QString::fromLatin1(body),
                                                 {420, frameHeight})
                   .toUtf8(),
               size);
    ASSERT_TRUE(window);
  }
  // This hides the two-argument base method of the same name, so the call inside has to be
  // qualified.
  void shoot(const QString& name) { OffscreenViewFixture::shoot(name, 3); }
  // Every look: light and dark, English and Chinese.
  template <class F>
  void eachLook(const QString& name, F&& draw) {
    // Four rounds: light English, light Chinese, dark English, dark Chinese. The look is not put
    // back afterwards, so a load that follows starts from dark Chinese.
    for (bool dark : {false, true}) {
      for (bool chinese : {false, true}) {
        const cindral::testing::ViewLook look{chinese, dark};
        // The look goes first so that draw can read the new theme and language, and the shot comes
        // last so that it shows what draw did.
        cindral::testing::applyViewLook(look);
        draw();
        shoot(name + QLatin1Char('-') + look.brightness() + QLatin1Char('-') + look.language());
      }
    }
  }
};

// Only the cumulative and benchmark lines are spelled out; the period line is left to the widget's
// own default.
DashboardWidgetBuildContext viewContext(const char* size, bool preview) {
  DashboardWidgetBuildContext c;
  c.instance = testing::widget("w1", "pnl_statistics", size,
                               {{"benchmarkAssetId", "spy"},
                                {"lines",
                                 {{"cumulative", {{"enabled", true}, {"amount", true}, {"percent", true}}},
                                  {"benchmark", {{"enabled", true}, {"amount", true}}}}}});
  // The size is read back from the instance so that the context and its instance cannot disagree.
  c.size = c.instance.sizeOrMedium();
  c.preview = preview;
  return c;
}

TEST_F(PnlStatisticsViewTest, WidgetLoadsAndTheCrosshairFollowsThePointer) {
  for (const char* size : {"medium", "large"}) {
    PnlStatisticsWidgetModel model(viewContext(size, false));
    // This model is not a preview, so it has nothing to draw until data is handed to it.
    model.setData(previewPnlStatisticsData(model.config(), "USD", PnlStatisticsRange::month1));
    // Set before load so that the binding finds this round's model when the window is built.
    engine.rootContext()->setContextProperty(QStringLiteral("widgetModel"), &model);
    const QSize windowSize = QString::fromLatin1(size) == QLatin1String("large") ? QSize(560, 360) : QSize(420, 220);
    load(kStatsBody, windowSize);
    ASSERT_TRUE(model.chart()->interactive());
    // Two different points make the pointer travel over the chart. For medium, 420 by 220, it goes
    // from (190, 160) to (210, 160); for large, 560 by 360, from (260, 300) to (280, 300).
    QTest::mouseMove(window, QPoint(windowSize.width() / 2 - 20, windowSize.height() - 60));
    QTest::mouseMove(window, QPoint(windowSize.width() / 2, windowSize.height() - 60));
    cindral::testing::settleView(3);
    EXPECT_TRUE(model.chart()->crosshairVisible()) << size;
    EXPECT_TRUE(model.chart()->tooltip()->isShown()) << size;
    eachLook(QStringLiteral("pnl-statistics-") + QString::fromLatin1(size) + QStringLiteral("-crosshair"), [&] {
      // The theme is read inside the callback, after eachLook has applied the look, and the data
      // is set again so that the chart is built anew for it.
      model.setTheme(currentPnlStatisticsTheme(), ThemeModel::instance()->theme().colors.primary);
      model.setData(previewPnlStatisticsData(model.config(), "USD", PnlStatisticsRange::month1));
      // The pointer already rests at the middle, so it steps 10 pixels aside and comes back;
      // moving straight to the same point would be no movement.
      QTest::mouseMove(window, QPoint(windowSize.width() / 2 + 10, windowSize.height() - 60));
      QTest::mouseMove(window, QPoint(windowSize.width() / 2, windowSize.height() - 60));
    });
    QTest::mouseMove(window, QPoint(windowSize.width() - 2, 2));  // over the chips, off the chart
    cindral::testing::settleView(3);
    EXPECT_FALSE(model.chart()->crosshairVisible()) << size;
    EXPECT_FALSE(model.chart()->tooltip()->isShown()) << size;
  }
  // A small preview and the message states.
  PnlStatisticsWidgetModel preview(viewContext("medium", true));
  engine.rootContext()->setContextProperty(QStringLiteral("widgetModel"), &preview);
  load(kStatsBody, {300, 160});
  // Nothing to redraw between looks: a preview has no crosshair to bring back.
  eachLook(QStringLiteral("pnl-statistics-narrow-preview"), [] {});
  PnlStatisticsWidgetModel empty(viewContext("large", false));
  PnlStatisticsData none;
  none.displayCurrency = "USD";
  // One account is in scope, so the missing benchmark is the state on show and not an empty
  // account selection.
  none.accountCount = 1;
  none.benchmarkMissing = true;
  // The tag in the name makes the shot show how the message treats markup in user text.
  none.benchmarkName = "SPY <b>";
  empty.setData(none);
  engine.rootContext()->setContextProperty(QStringLiteral("widgetModel"), &empty);
  load(kStatsBody, {420, 260});
  shoot(QStringLiteral("pnl-statistics-benchmark-missing"));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(PnlStatisticsViewTest, EditorPageAndDialogsLoad) {
  // Declared before the editor, so it is destroyed after it.
  DashboardWorkspace ws = testing::workspaceWith({testing::widget("s1", "pnl_statistics", "medium")});
  testing::Recorder recorder;
  PnlStatisticsEditorModel editor(testing::editArgs("s1"), dashboardWidgetRegistry(), ws, recorder.services());
  engine.rootContext()->setContextProperty(QStringLiteral("editorModel"), &editor);
  load(kEditorBody, {420, 900}, 900);
  eachLook(QStringLiteral("pnl-statistics-editor"), [] {});

  db::AssetRecord spy;
  spy.id = "spy";
  spy.symbol = "SPY";
  spy.name = "SPDR S&P 500 <i>ETF</i>";
  // Three quotes are enough to make the asset a candidate, which takes at least two.
  std::vector<db::QuoteRecord> quotes(3);
  for (std::size_t i = 0; i < quotes.size(); ++i) {
    quotes[i].assetId = "spy";
    // The entries lie 86400 seconds apart: 1767225600, 1767312000 and 1767398400.
    quotes[i].day = db::UnixTime(1767225600 + static_cast<std::int64_t>(i) * 86400);
  }
  // The chosen id "gone" matches no asset in the sources, so the dialog is drawn with a choice it
  // cannot offer.
  PnlBenchmarkDialogModel benchmark(std::string("gone"), "USD", {});
  benchmark.setSources({spy}, quotes);
  engine.rootContext()->setContextProperty(QStringLiteral("dialogKind"), QStringLiteral("benchmark"));
  engine.rootContext()->setContextProperty(QStringLiteral("dialogModel"), &benchmark);
  load(kDialogBody, {420, 720}, 720);
  eachLook(QStringLiteral("pnl-statistics-benchmark-dialog"), [] {});

  // The dialog starts from the editor's current lines, but the period is given separately and
  // decides how the period rows are titled.
  PnlLineSelectionDialogModel lines(editor.lines(), PnlStatisticsPeriod::monthly);
  engine.rootContext()->setContextProperty(QStringLiteral("dialogKind"), QStringLiteral("lines"));
  engine.rootContext()->setContextProperty(QStringLiteral("dialogModel"), &lines);
  load(kDialogBody, {420, 720}, 720);
  eachLook(QStringLiteral("pnl-statistics-line-dialog"), [] {});
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

}  // namespace
}  // namespace cindral::dashboard
