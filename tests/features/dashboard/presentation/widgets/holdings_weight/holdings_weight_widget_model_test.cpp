// The weight widget's view model: states, the merged "other" slice that a
// tap expands and the button merges again, resets on a new grouping or
// size, the tooltip card, and the dialog a tap opens.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_detail_dialog.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_widget_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::dashboard {
namespace {

HoldingsWeightMetrics eightSliceMetrics() {
  HoldingsWeightMetrics m;
  m.displayCurrency = "USD";
  m.accountCount = 2;
  for (int i = 0; i < 7; ++i) {
    HoldingsWeightSlice s;
    s.id = "asset:a" + std::to_string(i);
    s.label = "A" + std::to_string(i);
    s.amount = Decimal(70 - 8 * i);
    m.slices.push_back(s);
  }
  HoldingsWeightSlice cash;
  cash.id = "cash";
  cash.kind = HoldingsWeightSliceKind::cash;
  cash.amount = Decimal(20);
  m.slices.push_back(cash);
  return m;
}

DashboardWidgetBuildContext weightContext(DashboardWidgetSize size) {
  L10n::instance()->setLocale(QLocale(QLocale::English));
  DashboardWidgetBuildContext c;
  c.instance.id = "w1";
  c.instance.type = "holdings_weight";
  c.instance.props = defaultHoldingsWeightProps();
  c.size = size;
  return c;
}

// The middle of slice i, half way out.
QPointF sliceCentre(const HoldingsWeightPie& pie, int i) {
  double acc = 0;
  for (int k = 0; k < i; ++k) acc += pie.shares[k];
  const double a = -std::numbers::pi / 2 + (acc + pie.shares[i] / 2) * 2 * std::numbers::pi;
  return pie.center + QPointF(std::cos(a), std::sin(a)) * (pie.radius / 2);
}

TEST(HoldingsWeightWidgetModel, OtherExpandsCollapsesAndResets) {
  HoldingsWeightWidgetModel m(weightContext(DashboardWidgetSize::small));
  m.setChartSize(200, 200);
  m.setData(eightSliceMetrics(), {{"asset:a5", Decimal::parse("0.1")}, {"asset:a6", Decimal::parse("0.05")}});
  ASSERT_EQ(m.state(), "data");
  ASSERT_EQ(m.sliceCount(), 6);
  EXPECT_FALSE(m.showCollapse());
  EXPECT_EQ(m.visibleTargets().at("other"), Decimal::parse("0.15"));
  const auto card = m.tooltipCard(4);
  ASSERT_EQ(card.rows.size(), 3u);
  EXPECT_EQ(card.rows[2].value, "15.0%");
  int dialogs = 0;
  QObject::connect(&m, &HoldingsWeightWidgetModel::dialogRequested, [&](auto* d) {
    ++dialogs;
    d->deleteLater();
  });
  EXPECT_EQ(m.tap(sliceCentre(m.pie(), 4).x(), sliceCentre(m.pie(), 4).y()), 4);
  EXPECT_EQ(dialogs, 0);  // "other" expands, it opens nothing
  EXPECT_EQ(m.sliceCount(), 8);
  EXPECT_TRUE(m.showCollapse());
  m.collapse();
  EXPECT_EQ(m.sliceCount(), 6);
  // A new size or grouping merges again.
  m.tap(sliceCentre(m.pie(), 4).x(), sliceCentre(m.pie(), 4).y());
  ASSERT_TRUE(m.allSlicesShown());
  auto props = defaultHoldingsWeightProps();
  props["grouping"] = "account";
  m.setConfiguration(props, DashboardWidgetSize::small);
  EXPECT_FALSE(m.allSlicesShown());
  // On the medium size all eight show, no button.
  m.setConfiguration(props, DashboardWidgetSize::medium);
  EXPECT_EQ(m.sliceCount(), 8);
  EXPECT_FALSE(m.showCollapse());
}

TEST(HoldingsWeightWidgetModel, TapOpensTheDialogAndStates) {
  auto ctx = weightContext(DashboardWidgetSize::medium);
  ctx.preview = true;
  HoldingsWeightWidgetModel m(ctx);  // the sample data
  m.setChartSize(300, 200);
  ASSERT_EQ(m.state(), "data");
  HoldingsWeightSliceDialogModel* dialog = nullptr;
  QObject::connect(&m, &HoldingsWeightWidgetModel::dialogRequested, [&](auto* d) { dialog = d; });
  const QPointF p = sliceCentre(m.pie(), 0);
  EXPECT_EQ(m.tap(p.x(), p.y()), 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->readOnly());  // previews open read-only
  EXPECT_EQ(dialog->slice().id, m.slicesOnScreen()[0].id);
  delete dialog;
  EXPECT_FALSE(m.tooltipsEnabled());

  HoldingsWeightWidgetModel live(weightContext(DashboardWidgetSize::small));
  EXPECT_EQ(live.state(), "loading");
  EXPECT_TRUE(live.title().startsWith("Holdings weight · "));
  auto metrics = eightSliceMetrics();
  metrics.fxMissing = true;
  live.setData(metrics, {});
  EXPECT_EQ(live.state(), "empty");
  EXPECT_TRUE(live.message().contains("USD"));
  metrics.fxMissing = false;
  metrics.accountCount = 0;
  live.setData(metrics, {});
  EXPECT_EQ(live.message(), "No accounts selected");
  metrics.accountCount = 1;
  metrics.slices.clear();
  live.setData(metrics, {});
  EXPECT_EQ(live.message(), "No weight data in the selected accounts");
  live.setError();
  EXPECT_EQ(live.state(), "error");
}

// Holdings without a price have no slice: the widget says on screen and to
// a screen reader that the shares are of the priced value and names them;
// an FX or account message, or a fully priced scope, says nothing of it.
TEST(HoldingsWeightWidgetModel, UnpricedHoldingsAreNamedBesideTheShares) {
  const QString note = QStringLiteral("Shares of the priced value; no price: Gold bar and Old fund");
  struct Case {
    const char* name;
    std::vector<std::string> unpriced;
    bool fxMissing;
    std::size_t accounts;
    bool slices;
    const char* state;
    QString footnote;
  };
  const Case cases[] = {
      {"priced", {}, false, 2, true, "data", {}},
      {"unpriced", {"Gold bar", "Old fund"}, false, 2, true, "data", note},
      {"only unpriced", {"Gold bar", "Old fund"}, false, 2, false, "empty", note},
      {"no rate", {"Gold bar", "Old fund"}, true, 2, false, "empty", {}},
      {"no account", {"Gold bar", "Old fund"}, false, 0, false, "empty", {}},
  };
  for (const Case& c : cases) {
    HoldingsWeightWidgetModel m(weightContext(DashboardWidgetSize::medium));
    m.setLocale(QLocale(QLocale::English));
    HoldingsWeightMetrics metrics = c.slices ? eightSliceMetrics() : HoldingsWeightMetrics{};
    metrics.displayCurrency = "USD";
    metrics.unpriced = c.unpriced;
    metrics.fxMissing = c.fxMissing;
    metrics.accountCount = c.accounts;
    m.setData(metrics, {});
    EXPECT_EQ(m.state(), QString::fromLatin1(c.state)) << c.name;
    EXPECT_EQ(m.footnote(), c.footnote) << c.name;
    if (c.slices) EXPECT_EQ(m.semanticsLabel().endsWith(QStringLiteral("%, ") + note), !c.footnote.isEmpty()) << c.name;
  }
}

}  // namespace
}  // namespace cindral::dashboard
