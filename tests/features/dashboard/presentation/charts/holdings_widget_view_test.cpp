// The holdings widgets offscreen over their view models: they load without
// QML warnings, hover shows one tooltip card that leaving hides, a tap
// right after a scroll opens nothing, a tap opens the dialog; screenshots
// of both widgets, a tooltip and the dialog in light and dark, English and
// Chinese when CINDRAL_SCREENSHOT_DIR is set.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <nlohmann/json.hpp>

#include "app/theme/theme_model.h"
#include "core/widgets/widgets_qml.h"
#include "features/dashboard/presentation/charts/chart_canvas.h"
#include "features/dashboard/presentation/widgets/holdings/holding_detail_dialog.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_qml.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_widget_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::dashboard {
namespace {

QStringList* viewWarnings = nullptr;
void collectViewWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && viewWarnings && message.contains(QStringLiteral("qrc:/cindral"))) {
    viewWarnings->append(message);
  }
}

QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* hit = findItem(child, name)) return hit;
  }
  return nullptr;
}

void settle(int rounds = 10) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(5);
  }
}

constexpr const char* kWidgetFrame = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.Theme
import Cindral.Dashboard.Holdings
ApplicationWindow {
    property alias widget: widget
    width: 420
    height: 300
    visible: true
    color: Theme.background
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    HoldingsWidgetView {
        id: widget
        objectName: "widgetUnderTest"
        x: 8; y: 8
        width: parent.width - 16
        height: parent.height - 16
        viewModel: widgetModel
    }
}
)";

HoldingsWidgetData viewHoldings(int n) {
  HoldingsWidgetData d;
  d.metrics.displayCurrency = "USD";
  d.metrics.baseCurrency = "USD";
  d.metrics.accountCount = 1;
  for (int i = 0; i < n; ++i) {
    HoldingDetailItem item;
    item.id = "a" + std::to_string(i);
    item.symbol = "S" + std::to_string(i);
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

class HoldingsWidgetViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L10n::instance()->setLocale(QLocale(QLocale::English));
    ThemeModel::instance()->setTheme(AppTheme::fallback(Brightness::light), false);
    registerWidgetQmlTypes();
    registerHoldingsWidgetQmlTypes();
    previous_ = qInstallMessageHandler(collectViewWarnings);
    viewWarnings = &warnings;
  }
  void TearDown() override {
    delete window;
    qInstallMessageHandler(previous_);
    viewWarnings = nullptr;
    L10n::instance()->setLocale(QLocale(QLocale::English));
    ThemeModel::instance()->setTheme(AppTheme::fallback(Brightness::light), false);
  }
  void show(HoldingsWidgetModel* model, QSize size = {420, 300}) {
    delete window;
    engine.rootContext()->setContextProperty(QStringLiteral("widgetModel"), model);
    QQmlComponent c(&engine);
    c.setData(kWidgetFrame, QUrl());
    window = qobject_cast<QQuickWindow*>(c.create());
    ASSERT_TRUE(window) << c.errorString().toStdString();
    window->resize(size);
    settle();
  }
  void shoot(const QString& name) {
    const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
    if (dir.isEmpty() || !window) return;
    QDir().mkpath(dir);
    window->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
  }
  QPoint chartPoint(double contentX, double y) {
    QQuickItem* scroll = findItem(window->contentItem(), QStringLiteral("holdingsChartScroll"));
    return scroll->mapToScene(QPointF(contentX, y)).toPoint();
  }

  QQmlEngine engine;
  QQuickWindow* window = nullptr;
  QStringList warnings;
  QtMessageHandler previous_ = nullptr;
};

TEST_F(HoldingsWidgetViewTest, HoverShowsOneCardAndLeavingHidesIt) {
  HoldingsWidgetModel model(HoldingsWidgetKind::detail, DashboardWidgetBuildContext{});
  model.setHoverPlatform(true);
  model.setData(viewHoldings(8));
  show(&model);
  ASSERT_NE(findItem(window->contentItem(), QStringLiteral("holdingsChart")), nullptr);
  EXPECT_GT(model.layout().geometry.content, 0);
  EXPECT_TRUE(model.tooltip()->attached());
  QQuickItem* pointer = findItem(window->contentItem(), QStringLiteral("holdingsChartPointer"));
  ASSERT_NE(pointer, nullptr);
  EXPECT_TRUE(pointer->property("hoverEnabled").toBool());
  QTest::mouseMove(window, chartPoint(model.layout().geometry.extent * 1.5 - 5, 110));
  QTest::mouseMove(window, chartPoint(model.layout().geometry.extent * 1.5, 120));
  settle(3);
  EXPECT_TRUE(pointer->property("containsMouse").toBool());
  ASSERT_TRUE(model.tooltip()->isShown());
  EXPECT_EQ(model.tooltip()->card()->title, QStringLiteral("Asset <b>1</b> · S1"));
  QTest::mouseMove(window, chartPoint(model.layout().geometry.extent * 2.5, 120));
  settle(3);
  EXPECT_EQ(model.tooltip()->card()->title, QStringLiteral("Asset <b>2</b> · S2"));
  shoot(QStringLiteral("holdings-detail-tooltip-light-en"));
  QTest::mouseMove(window, QPoint(200, 4));  // above the chart
  settle(3);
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
  for (int i = 1; i <= 10; ++i) {
    QTest::mouseMove(window, start - QPoint(i * 12, 0));
    QTest::qWait(16);
  }
  QTest::mouseRelease(window, Qt::LeftButton, {}, start - QPoint(120, 0));
  settle(2);
  QQuickItem* scroll = findItem(window->contentItem(), QStringLiteral("holdingsChartScroll"));
  EXPECT_GT(scroll->property("contentX").toDouble(), 0);
  QTest::mouseClick(window, Qt::LeftButton, {}, chartPoint(scroll->property("contentX").toDouble() + 40, 120));
  settle(2);
  EXPECT_EQ(dialogs, 0);
  QTest::qWait(350);
  QTest::mouseClick(window, Qt::LeftButton, {}, chartPoint(scroll->property("contentX").toDouble() + 40, 120));
  settle(5);
  EXPECT_EQ(dialogs, 1);
  QQuickItem* dialogTitle = findItem(window->contentItem(), QStringLiteral("holdingDialogTitle"));
  (void)dialogTitle;  // the dialog lives in the overlay
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(HoldingsWidgetViewTest, ScreenshotsOfBothWidgetsAndTheDialog) {
  for (const char* language : {"en", "zh"}) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
      L10n::instance()->setLocale(QLocale(QString::fromLatin1(language)));
      ThemeModel::instance()->setTheme(AppTheme::fallback(b), false);
      const QString suffix = QStringLiteral("-%1-%2").arg(b == Brightness::dark ? "dark" : "light", language);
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
      pnl.tap(pnl.layout().geometry.extent * 3.5, pnl.contentModel().value<charts::SharedChartRenderModel>()->hits[3].center.y());
      settle(10);
      shoot(QStringLiteral("holding-dialog") + suffix);
      delete window;
      window = nullptr;
    }
  }
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace cindral::dashboard
