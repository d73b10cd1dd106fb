// The weight widget, its slice dialog, the target groups page and the
// holdings editors offscreen: each loads without QML warnings, a tap on
// the pie opens the dialog, plain-text names stay plain; screenshots in
// light and dark, English and Chinese when CINDRAL_SCREENSHOT_DIR is set.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/widgets/widgets_qml.h"
#include "core/providers/providers.h"
#include "features/dashboard/presentation/dashboard_qml.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/editor/editor_fixture.h"
#include "features/dashboard/presentation/widgets/holdings/holding_detail_dialog.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_detail_dialog.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_widget_model.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_widget_editors.h"
#include "features/dashboard/presentation/widgets/holdings_weight/widget_target_groups_page.h"
#include "support/offscreen_view.h"

namespace cindral::dashboard {
namespace {

// `body` is the item under test; `subject` its view model.
QByteArray weightFrame(const char* imports, const char* body) {
  // Both strings are read as Latin-1, so QML passed in has to stay ASCII. A Chinese literal would
  // already be garbled before toUtf8 runs.
  return cindral::testing::themedWindowQml(QString::fromLatin1(imports), QString::fromLatin1(body)).toUtf8();
}

// Eight slices: seven assets falling from 7000 to 1600 in steps of 900, then cash at 2500, 32600
// in all. That is enough for the small widget to merge some into "other", which the tap test
// relies on.
HoldingsWeightMetrics viewMetrics() {
  HoldingsWeightMetrics m;
  m.displayCurrency = "USD";
  m.accountCount = 2;
  // The first name carries markup on purpose: the dialog test checks that its title shows the tags
  // as text.
  const char* names[] = {"Apple <b>Inc</b>", "Microsoft", "Tencent", "Gold ETF", "Bonds", "Nvidia", "Meituan"};
  for (int i = 0; i < 7; ++i) {
    HoldingsWeightSlice s;
    s.id = "asset:a" + std::to_string(i);
    s.label = names[i];
    s.amount = Decimal(7000 - 900 * i);
    s.unitPrice = Decimal(100);
    // One member holds the whole slice, so the member amounts add up to the slice amount.
    s.members = {{"Broker", s.amount, false}};
    m.slices.push_back(s);
  }
  // Cash gets no label here; its kind is what tells it apart from the asset slices.
  HoldingsWeightSlice cash;
  cash.id = "cash";
  cash.kind = HoldingsWeightSliceKind::cash;
  cash.amount = Decimal(2500);
  cash.members = {{"Broker", Decimal(2500), true}};
  m.slices.push_back(cash);
  return m;
}

// The keys have to equal the slice ids from viewMetrics. The first asset is above its target (7000
// of 32600 is about 21.5% against 15%), the second below (18.7% against 25%), the third close
// (16.0% against 15.5%); the other assets and cash show slices without a target.
HoldingsWeightTargets viewTargets() {
  return {{"asset:a0", Decimal::parse("0.15")}, {"asset:a1", Decimal::parse("0.25")},
          {"asset:a2", Decimal::parse("0.155")}, {"asset:a5", Decimal::parse("0.1")}};
}

// Stands in for a real target store: both calls finish at once and keep nothing, so a test can
// make the dialog editable without a database.
class NoStore final : public HoldingTargetStore {
 public:
  // co_return is what makes the empty body a coroutine that yields a finished Task; without it the
  // function would end without returning one.
  QCoro::Task<void> save(std::string, std::string, std::string, Decimal, std::string, std::string) override { co_return; }
  QCoro::Task<void> clear(std::string, std::string, std::string) override { co_return; }
};

class HoldingsWeightViewTest : public ::testing::Test, protected cindral::testing::OffscreenViewFixture {
 protected:
  // Registration comes before any call of show, because QML resolves its imports and type names
  // while it loads.
  void SetUp() override {
    // everyLook ends on dark Chinese and does not put the look back, so each test sets the default
    // look first.
    cindral::testing::applyViewLook({});
    registerWidgetQmlTypes();
    registerDashboardQmlTypes();
    registerHoldingsWeightDashboardWidget();
  }
  void show(const QByteArray& qml, QObject* subject, QSize size) {
    // Set before the window loads, so the first evaluation of the bindings already finds
    // `subject`. The context does not own it: the caller's model has to live as long as the window
    // uses it.
    engine.rootContext()->setContextProperty(QStringLiteral("subject"), subject);
    showWindow(qml, size);
    // ASSERT macros need a function returning void, so neither show nor the lambdas that use them
    // can hand back a value.
    ASSERT_TRUE(window);
  }
  // Every language and brightness, each shot named with both.
  template <class F>
  void everyLook(F&& f) {
    for (const char* language : {"en", "zh"}) {
      for (bool dark : {false, true}) {
        const cindral::testing::ViewLook look{QLatin1String(language) == QLatin1String("zh"), dark};
        cindral::testing::applyViewLook(look);
        // The suffix begins with a dash, so callers append it directly to the shot's name.
        f(QStringLiteral("-%1-%2").arg(look.brightness(), look.language()));
      }
    }
  }
};

const char* kWidgetBody = R"(
    HoldingsWeightDashboardWidget {
        x: 8; y: 8
        width: parent.width - 16
        height: parent.height - 16
        viewModel: subject
        widgetContext: ({ editing: false, preview: false })
    })";

TEST_F(HoldingsWeightViewTest, WidgetAtEverySizeAndTheDialog) {
  everyLook([&](const QString& look) {
    for (auto [size, px, name] : {std::tuple{DashboardWidgetSize::small, QSize(200, 200), "small"},
                                  std::tuple{DashboardWidgetSize::medium, QSize(420, 220), "medium"}}) {
      // Without bands the model gets an empty target map, so both drawings of the pie are loaded
      // and shot.
      for (bool bands : {false, true}) {
        DashboardWidgetBuildContext ctx;
        ctx.instance.props = defaultHoldingsWeightProps();
        ctx.size = size;
        HoldingsWeightWidgetModel model(ctx);
        model.setData(viewMetrics(), bands ? viewTargets() : HoldingsWeightTargets{});
        show(weightFrame("import Cindral.Dashboard.HoldingsWeight\nimport \"qrc:/cindral/features/dashboard/presentation/widgets/holdings_weight\"", kWidgetBody),
             &model, px);
        ASSERT_NE(find(QStringLiteral("holdingsWeightPie")), nullptr);
        shoot(QStringLiteral("weight-%1%2%3").arg(QLatin1String(name), bands ? "-bands" : "", look));
        if (size == DashboardWidgetSize::small && bands) {
          // Expand "other" (the fifth slice) with a real tap.
          const HoldingsWeightPie& pie = model.pie();
          double acc = 0;
          for (int k = 0; k < 4; ++k) acc += pie.shares[k];
          // Shares are fractions of a full turn, starting at twelve o'clock (-pi/2) and running
          // clockwise since y grows downwards. With four shares of 0.2 and a fifth of 0.1, the
          // middle of the fifth is at 0.85 of a turn, 306 degrees.
          const double a = -M_PI / 2 + (acc + pie.shares[4] / 2) * 2 * M_PI;
          QQuickItem* chart = find(QStringLiteral("holdingsWeightChart"));
          // The pie's centre and radius are in the chart's own coordinates, while the click needs
          // window ones. Half the radius keeps the point well away from the rim and the centre.
          const QPointF at = chart->mapToScene(pie.center + QPointF(std::cos(a), std::sin(a)) * pie.radius * 0.5);
          QTest::mouseClick(window, Qt::LeftButton, {}, at.toPoint());
          cindral::testing::settleView();
          // Seven assets and cash, each on its own again.
          EXPECT_EQ(model.sliceCount(), 8);
          ASSERT_NE(find(QStringLiteral("holdingsWeightCollapse")), nullptr);
          shoot(QStringLiteral("weight-small-other-expanded%1").arg(look));
        }
      }
    }
  });
  // A tap on a slice opens the dialog over the window (editable: the
  // widget has a target store).
  everyLook([&](const QString& look) {
    DashboardWidgetBuildContext ctx;
    ctx.instance.props = defaultHoldingsWeightProps();
    ctx.size = DashboardWidgetSize::medium;
    HoldingsWeightWidgetModel model(ctx);
    model.setTargetStore(std::make_shared<NoStore>());
    model.setData(viewMetrics(), viewTargets());
    show(weightFrame("import Cindral.Dashboard.HoldingsWeight\nimport \"qrc:/cindral/features/dashboard/presentation/widgets/holdings_weight\"", kWidgetBody),
         &model, {420, 640});
    int opened = 0;
    // Only counts the requests; the dialog itself is looked up in the window below, which shows
    // that the QML side reacted to the signal.
    QObject::connect(&model, &HoldingsWeightWidgetModel::dialogRequested, [&](auto*) { ++opened; });
    QQuickItem* chart = find(QStringLiteral("holdingsWeightChart"));
    // Up and to the right of the centre, about 31 degrees past twelve o'clock or 0.086 of a turn,
    // so inside the first slice with its share of about 0.215.
    const QPointF at = chart->mapToScene(model.pie().center + QPointF(model.pie().radius * 0.3, -model.pie().radius * 0.5));
    QTest::mouseClick(window, Qt::LeftButton, {}, at.toPoint());
    cindral::testing::settleView();
    EXPECT_EQ(opened, 1);
    QQuickItem* title = find(QStringLiteral("weightDialogTitle"));
    ASSERT_NE(title, nullptr);
    // The text property returns the raw string in any format, so only this check proves that the
    // tags are not rendered as bold.
    EXPECT_EQ(title->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Apple <b>Inc</b>"));
    QQuickItem* members = find(QStringLiteral("holdings_weight_detail_members"));
    ASSERT_NE(members, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {}, members->mapToScene(QPointF(20, members->height() / 2)).toPoint());
    cindral::testing::settleView(3);
    shoot(QStringLiteral("weight-dialog%1").arg(look));
    // The window goes first, while the model its bindings read is still alive; the pointer is
    // cleared so that nothing uses the deleted window.
    delete window;
    window = nullptr;
  });
  // Warnings are checked once at the end, so one from any size, look or dialog above fails the
  // test.
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

DashboardTargetGroup viewGroup(std::string id, std::vector<std::pair<std::string, const char*>> targets, int usages) {
  DashboardTargetGroup g;
  g.id = id;
  // The parse result is dereferenced directly, so callers must pass an id that parses.
  g.spec = *parseWidgetTargetGroupId(id);
  for (auto& [subject, value] : targets) {
    db::WidgetTargetRecord r;
    r.logicalId = id;
    r.subjectKey = subject;
    // Weight groups hold fractions such as 0.4 under "weight"; any other kind gets "take_profit",
    // here a value of 220.
    r.targetKey = g.spec.kind == "holdings_weight" ? "weight" : "take_profit";
    r.targetValue = Decimal::parse(value);
    g.targets.push_back(r);
  }
  for (int i = 0; i < usages; ++i) {
    g.usages.push_back({"home", DashboardOrientation::portrait, testing::widget(id + "-w", g.spec.kind, "medium")});
  }
  return g;
}

// Holdings without a price: the line under the pie says the shares are of
// the priced value and names them, on both sizes, without QML warnings.
TEST_F(HoldingsWeightViewTest, UnpricedHoldingsAreNamedUnderThePie) {
  everyLook([&](const QString& look) {
    for (auto [size, px, name] : {std::tuple{DashboardWidgetSize::small, QSize(200, 200), "small"},
                                  std::tuple{DashboardWidgetSize::medium, QSize(420, 220), "medium"}}) {
      DashboardWidgetBuildContext ctx;
      ctx.instance.props = defaultHoldingsWeightProps();
      ctx.size = size;
      HoldingsWeightWidgetModel model(ctx);
      HoldingsWeightMetrics metrics = viewMetrics();
      // Names only, with no slice added, so the pie keeps the same eight slices and the note is
      // the only difference.
      metrics.unpriced = {"Harbour Robotics", "Old fund"};
      model.setData(metrics, {});
      show(weightFrame("import Cindral.Dashboard.HoldingsWeight\nimport \"qrc:/cindral/features/dashboard/presentation/widgets/holdings_weight\"", kWidgetBody),
           &model, px);
      QQuickItem* note = find(QStringLiteral("holdings_surface_footnote"));
      ASSERT_NE(note, nullptr);
      EXPECT_TRUE(note->isVisible());
      // Two empty strings would also be equal, hence the separate check that the footnote has
      // text, and the one that the line takes up height.
      EXPECT_EQ(note->property("text").toString(), model.footnote());
      EXPECT_FALSE(model.footnote().isEmpty());
      EXPECT_GT(note->height(), 0);
      shoot(QStringLiteral("weight-unpriced-%1%2").arg(QLatin1String(name), look));
    }
  });
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(HoldingsWeightViewTest, TargetGroupsPageAndEditors) {
  // Declared before the pages that take its address, so it is destroyed after them.
  ProviderContainer scope;
  // One group used by two widgets and one used by none, so the page shows both cases.
  const std::vector<DashboardTargetGroup> groups{
      viewGroup("holdings_weight|asset|9f1c", {{"asset:AAPL", "0.4"}, {"asset:MSFT", "0.3"}, {"cash", "0.1"}}, 2),
      viewGroup("holdings_detail|b3", {{"AAPL", "220"}}, 0)};
  everyLook([&](const QString& look) {
    for (bool filtered : {false, true}) {
      std::optional<WidgetTargetGroupFilter> f;
      // Kind, grouping and id all match the first group; the second group is of another kind.
      if (filtered) f = WidgetTargetGroupFilter{"holdings_weight", HoldingsWeightGrouping::asset, "holdings_weight|asset|9f1c"};
      WidgetTargetGroupsPageModel page(f, dashboardWidgetRegistry(), &scope);
      page.setGroups(groups);
      show(weightFrame("import \"qrc:/cindral/features/dashboard/presentation/widgets/holdings_weight\"",
                       "WidgetTargetGroupsPage { anchors.fill: parent; viewModel: subject }"),
           &page, {420, 760});
      shoot(QStringLiteral("target-groups%1%2").arg(filtered ? "-chooser" : "", look));
      delete window;
      window = nullptr;
    }
  });
  for (auto [kind, name] : {std::pair{HoldingsEditorKind::detail, "detail"}, std::pair{HoldingsEditorKind::pnl, "pnl"},
                            std::pair{HoldingsEditorKind::weight, "weight"}}) {
    // The lambda captures `kind` and `name`, which are structured bindings; that needs C++20, as
    // the coroutines above do.
    everyLook([&](const QString& look) {
      // Built before the editor that receives its services, and so destroyed after it.
      testing::Recorder rec;
      HoldingsWidgetEditorModel editor(kind, testing::editArgs("new"), dashboardWidgetRegistry(),
                                       testing::workspaceWith({}), rec.services());
      show(weightFrame("import \"qrc:/cindral/features/dashboard/presentation/widgets/holdings_weight\"",
                       "HoldingsWidgetEditorBody { anchors.fill: parent; viewModel: subject }"),
           &editor, {420, 1400});
      shoot(QStringLiteral("editor-%1%2").arg(QLatin1String(name), look));
      delete window;
      window = nullptr;
    });
  }
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace cindral::dashboard
