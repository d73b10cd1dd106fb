// The statistics widget, editor page and dialogs offscreen over their view
// models: they load without QML warnings, hovering the chart shows the
// crosshair and one tooltip card, leaving hides both. Screenshots in light
// and dark, English and Chinese, narrow and wide, when
// CINDRAL_SCREENSHOT_DIR is set.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/theme/theme_model.h"
#include "core/widgets/widgets_qml.h"
#include "features/dashboard/presentation/charts/chart_canvas.h"
#include "features/dashboard/presentation/dashboard_qml.h"
#include "features/dashboard/presentation/editor/editor_fixture.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_editor.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_widget.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::dashboard {
namespace {

QStringList* statsWarnings = nullptr;
void collectStatsWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && statsWarnings && message.contains(QStringLiteral("qrc:/cindral")))
    statsWarnings->append(message);
}

void statsSettle(int rounds = 10) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(5);
  }
}

constexpr const char* kStatsFrame = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme
import "qrc:/cindral/features/dashboard/presentation/widgets/pnl_statistics"
ApplicationWindow {
    width: 420
    height: 300
    visible: true
    color: Theme.background
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    PnlStatisticsDashboardWidget {
        objectName: "widgetUnderTest"
        x: 8; y: 8
        width: parent.width - 16
        height: parent.height - 16
        viewModel: widgetModel
    }
}
)";

constexpr const char* kDialogFrame = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme
import "qrc:/cindral/features/dashboard/presentation/widgets/pnl_statistics"
ApplicationWindow {
    id: win
    width: 420
    height: 720
    visible: true
    color: Theme.background
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    property var dialog: null
    Component { id: benchmark; PnlBenchmarkDialog {} }
    Component { id: lines; PnlLineSelectionDialog {} }
    Component.onCompleted: {
        dialog = (dialogKind === "benchmark" ? benchmark : lines).createObject(win.contentItem, { model: dialogModel })
        dialog.open()
    }
}
)";

constexpr const char* kEditorFrame = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme
import "qrc:/cindral/features/dashboard/presentation/widgets/pnl_statistics"
ApplicationWindow {
    width: 420
    height: 900
    visible: true
    color: Theme.background
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    PnlStatisticsWidgetEditorPage { anchors.fill: parent; viewModel: editorModel }
}
)";

class PnlStatisticsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L10n::instance()->setLocale(QLocale(QLocale::English));
    ThemeModel::instance()->setTheme(AppTheme::fallback(Brightness::light), false);
    registerWidgetQmlTypes();
    registerDashboardQmlTypes();
    registerPnlStatisticsDashboardWidget();
    previous_ = qInstallMessageHandler(collectStatsWarnings);
    statsWarnings = &warnings;
  }
  void TearDown() override {
    delete window;
    qInstallMessageHandler(previous_);
    statsWarnings = nullptr;
    L10n::instance()->setLocale(QLocale(QLocale::English));
    ThemeModel::instance()->setTheme(AppTheme::fallback(Brightness::light), false);
  }
  void load(const char* frame, QSize size) {
    delete window;
    window = nullptr;
    QQmlComponent c(&engine);
    c.setData(frame, QUrl());
    window = qobject_cast<QQuickWindow*>(c.create());
    ASSERT_TRUE(window) << c.errorString().toStdString();
    window->resize(size);
    statsSettle();
  }
  void shoot(const QString& name) {
    const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
    if (dir.isEmpty() || !window) return;
    QDir().mkpath(dir);
    statsSettle(3);
    window->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
  }
  // Every look: light and dark, English and Chinese.
  template <class F>
  void eachLook(const QString& name, F&& draw) {
    for (bool dark : {false, true}) {
      for (const char* lang : {"en", "zh"}) {
        L10n::instance()->setLocale(QLocale(QString::fromLatin1(lang)));
        ThemeModel::instance()->setTheme(AppTheme::fallback(dark ? Brightness::dark : Brightness::light), false);
        draw();
        shoot(name + (dark ? QStringLiteral("-dark-") : QStringLiteral("-light-")) + QString::fromLatin1(lang));
      }
    }
  }

  QQmlEngine engine;
  QQuickWindow* window = nullptr;
  QStringList warnings;
  QtMessageHandler previous_ = nullptr;
};

DashboardWidgetBuildContext viewContext(const char* size, bool preview) {
  DashboardWidgetBuildContext c;
  c.instance = testing::widget("w1", "pnl_statistics", size,
                               {{"benchmarkAssetId", "spy"},
                                {"lines",
                                 {{"cumulative", {{"enabled", true}, {"amount", true}, {"percent", true}}},
                                  {"benchmark", {{"enabled", true}, {"amount", true}}}}}});
  c.size = c.instance.sizeOrMedium();
  c.preview = preview;
  return c;
}

TEST_F(PnlStatisticsViewTest, WidgetLoadsAndTheCrosshairFollowsThePointer) {
  for (const char* size : {"medium", "large"}) {
    PnlStatisticsWidgetModel model(viewContext(size, false));
    model.setData(previewPnlStatisticsData(model.config(), "USD", PnlStatisticsRange::month1));
    engine.rootContext()->setContextProperty(QStringLiteral("widgetModel"), &model);
    const QSize windowSize = QString::fromLatin1(size) == QLatin1String("large") ? QSize(560, 360) : QSize(420, 220);
    load(kStatsFrame, windowSize);
    ASSERT_TRUE(model.chart()->interactive());
    QTest::mouseMove(window, QPoint(windowSize.width() / 2 - 20, windowSize.height() - 60));
    QTest::mouseMove(window, QPoint(windowSize.width() / 2, windowSize.height() - 60));
    statsSettle(3);
    EXPECT_TRUE(model.chart()->crosshairVisible()) << size;
    EXPECT_TRUE(model.chart()->tooltip()->isShown()) << size;
    eachLook(QStringLiteral("pnl-statistics-") + QString::fromLatin1(size) + QStringLiteral("-crosshair"), [&] {
      model.setTheme(currentPnlStatisticsTheme(), ThemeModel::instance()->theme().colors.primary);
      model.setData(previewPnlStatisticsData(model.config(), "USD", PnlStatisticsRange::month1));
      QTest::mouseMove(window, QPoint(windowSize.width() / 2 + 10, windowSize.height() - 60));
      QTest::mouseMove(window, QPoint(windowSize.width() / 2, windowSize.height() - 60));
    });
    QTest::mouseMove(window, QPoint(windowSize.width() - 2, 2));  // over the chips, off the chart
    statsSettle(3);
    EXPECT_FALSE(model.chart()->crosshairVisible()) << size;
    EXPECT_FALSE(model.chart()->tooltip()->isShown()) << size;
  }
  // A small preview and the message states.
  PnlStatisticsWidgetModel preview(viewContext("medium", true));
  engine.rootContext()->setContextProperty(QStringLiteral("widgetModel"), &preview);
  load(kStatsFrame, {300, 160});
  eachLook(QStringLiteral("pnl-statistics-narrow-preview"), [] {});
  PnlStatisticsWidgetModel empty(viewContext("large", false));
  PnlStatisticsData none;
  none.displayCurrency = "USD";
  none.accountCount = 1;
  none.benchmarkMissing = true;
  none.benchmarkName = "SPY <b>";
  empty.setData(none);
  engine.rootContext()->setContextProperty(QStringLiteral("widgetModel"), &empty);
  load(kStatsFrame, {420, 260});
  shoot(QStringLiteral("pnl-statistics-benchmark-missing"));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(PnlStatisticsViewTest, EditorPageAndDialogsLoad) {
  DashboardWorkspace ws = testing::workspaceWith({testing::widget("s1", "pnl_statistics", "medium")});
  testing::Recorder recorder;
  PnlStatisticsEditorModel editor(testing::editArgs("s1"), dashboardWidgetRegistry(), ws, recorder.services());
  engine.rootContext()->setContextProperty(QStringLiteral("editorModel"), &editor);
  load(kEditorFrame, {420, 900});
  eachLook(QStringLiteral("pnl-statistics-editor"), [] {});

  db::AssetRecord spy;
  spy.id = "spy";
  spy.symbol = "SPY";
  spy.name = "SPDR S&P 500 <i>ETF</i>";
  std::vector<db::QuoteRecord> quotes(3);
  for (std::size_t i = 0; i < quotes.size(); ++i) {
    quotes[i].assetId = "spy";
    quotes[i].day = db::UnixTime(1767225600 + static_cast<std::int64_t>(i) * 86400);
  }
  PnlBenchmarkDialogModel benchmark(std::string("gone"), "USD", {});
  benchmark.setSources({spy}, quotes);
  engine.rootContext()->setContextProperty(QStringLiteral("dialogKind"), QStringLiteral("benchmark"));
  engine.rootContext()->setContextProperty(QStringLiteral("dialogModel"), &benchmark);
  load(kDialogFrame, {420, 720});
  eachLook(QStringLiteral("pnl-statistics-benchmark-dialog"), [] {});

  PnlLineSelectionDialogModel lines(editor.lines(), PnlStatisticsPeriod::monthly);
  engine.rootContext()->setContextProperty(QStringLiteral("dialogKind"), QStringLiteral("lines"));
  engine.rootContext()->setContextProperty(QStringLiteral("dialogModel"), &lines);
  load(kDialogFrame, {420, 720});
  eachLook(QStringLiteral("pnl-statistics-line-dialog"), [] {});
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

}  // namespace
}  // namespace cindral::dashboard
