// The holdings widgets' view model without a window: states and titles,
// previews, taps after drags and in edit mode, hover tooltips, and
// rebuilding the chart only when the entries in view change.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/dashboard/presentation/widgets/holdings/holding_detail_dialog.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_widget_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::dashboard {
namespace {

// Feeds the model data, a chart size and pointer coordinates as a view would, then reads its
// state, texts, signals and rebuild count. Outside a preview, data and size must come before a tap
// or hover, because a point is resolved against the laid-out columns. The signals run the tests'
// lambdas inside the emitting call, so results can be checked right after it. The context made
// here has an empty props object, so defaults apply, and making it sets the process-wide locale to
// English for the texts compared.
DashboardWidgetBuildContext widgetContext(bool preview, const char* type = "holdings_detail") {
  L10n::instance()->setLocale(QLocale(QLocale::English));
  DashboardWidgetBuildContext c;
  c.instance.id = "w1";
  c.instance.type = type;
  c.instance.props = nlohmann::ordered_json::object();
  c.preview = preview;
  return c;
}

// Item i is worth 100 + 10i against a cost of 100, so its profit is 10i and its ratio i / 10: item
// 3 has 130, 30 and 0.3. Values rise with the index, so columns ordered by value keep the order of
// creation, and item 0 is exactly flat.
HoldingsWidgetData manyHoldings(int n) {
  HoldingsWidgetData d;
  d.metrics.displayCurrency = "USD";
  d.metrics.baseCurrency = "USD";
  d.metrics.accountCount = 1;
  for (int i = 0; i < n; ++i) {
    HoldingDetailItem item;
    item.id = "a" + std::to_string(i);
    item.symbol = "S" + std::to_string(i);
    item.name = "Asset " + std::to_string(i);
    item.quantity = Decimal(1);
    item.costBasis = Decimal(100);
    item.marketValue = Decimal(100 + i * 10);
    item.unrealizedPnl = Decimal(i * 10);
    item.unrealizedPnlRatio = Decimal::divide(Decimal(i), Decimal(10), 8);
    item.price = Decimal(100 + i * 10);
    d.metrics.items.push_back(item);
  }
  return d;
}

TEST(HoldingsWidgetModelTest, StatesAndTitles) {
  HoldingsWidgetModel m(HoldingsWidgetKind::pnl, widgetContext(false, "holdings_pnl"));
  EXPECT_EQ(m.state(), QStringLiteral("loading"));
  EXPECT_EQ(m.title(), QStringLiteral("Holdings P/L · USD"));  // before the base currency is known
  m.setError({});
  EXPECT_EQ(m.state(), QStringLiteral("error"));
  EXPECT_EQ(m.message(), QStringLiteral("Failed to load holdings"));
  int retries = 0;
  m.setRetry([&] { ++retries; });
  m.retry();
  EXPECT_EQ(retries, 1);

  HoldingsWidgetData fx;
  fx.metrics.displayCurrency = "EUR";
  // The account count is left at its default, as in the next case, so fxMissing has to win over
  // the message about missing accounts.
  fx.metrics.fxMissing = true;
  m.setData(fx);
  EXPECT_EQ(m.state(), QStringLiteral("fxMissing"));
  EXPECT_EQ(m.title(), QStringLiteral("Holdings P/L · EUR"));
  EXPECT_EQ(m.message(), QStringLiteral("No FX rate for EUR; cannot convert."));

  HoldingsWidgetData none;
  none.metrics.displayCurrency = "USD";
  m.setData(none);
  EXPECT_EQ(m.message(), QStringLiteral("No accounts selected"));
  none.metrics.accountCount = 2;
  m.setData(none);
  EXPECT_EQ(m.state(), QStringLiteral("empty"));
  EXPECT_EQ(m.message(), QStringLiteral("No holdings in the selected accounts"));
  EXPECT_TRUE(m.legend().isEmpty());

  m.setData(manyHoldings(3));
  EXPECT_EQ(m.state(), QStringLiteral("data"));
  // Five rows are the risk tiers of the default grouping; the legend lists them all though no
  // volatility was set.
  EXPECT_EQ(m.legend().size(), 5);
  m.setLoading();  // a reload keeps the data on screen
  EXPECT_EQ(m.state(), QStringLiteral("data"));
}

TEST(HoldingsWidgetModelTest, PreviewOpensTheDialogReadOnlyWithoutTooltips) {
  // There is no setData call: the preview flag alone fills the model with five sample entries.
  HoldingsWidgetModel m(HoldingsWidgetKind::detail, widgetContext(true));
  EXPECT_EQ(m.state(), QStringLiteral("data"));
  ASSERT_EQ(m.entryCount(), 5);
  EXPECT_FALSE(m.tooltipsEnabled());
  m.setChartSize(300, 200);
  HoldingDetailDialogModel* dialog = nullptr;
  QObject::connect(&m, &HoldingsWidgetModel::dialogRequested, [&](HoldingDetailDialogModel* d) { dialog = d; });
  EXPECT_EQ(m.tap(10, 100), 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->readOnly());
  EXPECT_EQ(dialog->editors().size(), 3);  // every kind the sample holds
  EXPECT_EQ(dialog->entry().item.id, "preview_btc");
}

TEST(HoldingsWidgetModelTest, OpenAssetAsksForTheAssetPageAndEditingAsksTheHostFirst) {
  auto ctx = widgetContext(false);
  // No onExitEditing callback is set, so leaving edit mode is seen through the
  // exitEditingRequested signal; the drag test below covers the callback.
  ctx.editing = true;
  HoldingsWidgetModel m(HoldingsWidgetKind::detail, ctx);
  m.setData(manyHoldings(3));
  m.setChartSize(300, 200);
  m.setAssetRoute([](const QString& id) { return QStringLiteral("/assets/") + id; });
  int exitRequests = 0;
  QStringList routes;
  HoldingDetailDialogModel* dialog = nullptr;
  QObject::connect(&m, &HoldingsWidgetModel::exitEditingRequested, [&] { ++exitRequests; });
  QObject::connect(&m, &HoldingsWidgetModel::routeRequested, [&](const QString& r) { routes << r; });
  QObject::connect(&m, &HoldingsWidgetModel::dialogRequested, [&](HoldingDetailDialogModel* d) { dialog = d; });
  EXPECT_GE(m.tap(10, 100), 0);  // leaves edit mode through the host, then opens
  EXPECT_EQ(exitRequests, 1);
  ASSERT_NE(dialog, nullptr);
  dialog->openAsset();
  EXPECT_EQ(routes, QStringList{QStringLiteral("/assets/") + QString::fromStdString(dialog->entry().item.id)});
  m.tap(10, 100);
  EXPECT_EQ(exitRequests, 1);  // no longer editing
}

TEST(HoldingsWidgetModelTest, TapsAfterDragsAndInEditMode) {
  auto now = std::chrono::steady_clock::time_point{};
  auto ctx = widgetContext(false);
  int exits = 0;
  ctx.onExitEditing = [&] { ++exits; };
  ctx.editing = true;
  HoldingsWidgetModel m(HoldingsWidgetKind::detail, ctx);
  // Taps after a drag are blocked by time, so the test drives the clock; otherwise the result
  // would depend on how fast the test runs.
  m.setClock([&] { return now; });
  m.setHoverPlatform(true);
  m.setData(manyHoldings(10));
  m.setChartSize(300, 200);
  EXPECT_FALSE(m.tooltipsEnabled());  // editing
  m.tooltip()->setAttached(true);
  // Platform, attachment, data and size are all in place, so editing is what keeps this card
  // hidden.
  m.hover(10, 100, 110, 300);
  EXPECT_FALSE(m.tooltip()->isShown());

  std::vector<HoldingDetailDialogModel*> dialogs;
  QObject::connect(&m, &HoldingsWidgetModel::dialogRequested, [&](HoldingDetailDialogModel* d) { dialogs.push_back(d); });
  // A drag of 19 px ends in a tap that opens nothing.
  m.pointerDown(100, 100);
  // 19 px is one more than the 18 px the gesture guard tolerates, so the release starts the 300 ms
  // in which a tap returns -1.
  m.pointerMove(119, 100);
  m.pointerUp();
  EXPECT_EQ(m.tap(119, 100), -1);
  EXPECT_TRUE(dialogs.empty());
  now += std::chrono::milliseconds(301);
  // In edit mode a tap first leaves edit mode, then opens the dialog.
  EXPECT_EQ(m.tap(100, 100), 1);
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(m.editing());
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_FALSE(dialogs[0]->readOnly());
  EXPECT_EQ(dialogs[0]->editors().size(), 1);  // the entry target only

  // Hover now shows one card at the column's top, in window coordinates.
  EXPECT_TRUE(m.tooltipsEnabled());
  // The arguments are the pointer in chart and then in window coordinates. Columns are 300 / 4.65
  // = 64.52 wide, so x = 100 gives 1.55, hence index 1 and Asset 1.
  m.hover(100, 150, 200, 450);
  ASSERT_TRUE(m.tooltip()->isShown());
  EXPECT_EQ(m.tooltip()->card()->title, QStringLiteral("Asset 1 · S1"));
  // The chart's left edge in the window is 200 - 100 = 100 and the middle of column 1 is 1.5 *
  // 64.52 = 96.77, so the card sits at 196.77. It is tied to the column, not to the pointer at
  // 200.
  EXPECT_DOUBLE_EQ(m.tooltip()->position().x(), 200 - 100 + 1.5 * 300 / 4.65);
  // Scrolling moves the columns under a resting pointer, so a card left open would belong to the
  // wrong one.
  m.scrollStarted();
  EXPECT_FALSE(m.tooltip()->isShown());
  m.hover(100, 150, 200, 450);
  // Entering edit mode has to close a card that is already open, not just prevent new ones.
  m.setEditing(true);
  EXPECT_FALSE(m.tooltip()->isShown());
  m.setEditing(false);
  m.hover(100, 150, 200, 450);
  m.hoverExit();
  EXPECT_FALSE(m.tooltip()->isShown());
}

TEST(HoldingsWidgetModelTest, ScrollingRebuildsOnlyWhenTheRangeChanges) {
  HoldingsWidgetModel m(HoldingsWidgetKind::detail, widgetContext(false));
  m.setData(manyHoldings(10));
  m.setChartSize(300, 200);
  const int built = m.rebuildCount();
  EXPECT_EQ(m.layout().end, 5);
  // (5 + 300) / 64.52 = 4.73 still rounds up to an end of 5, so the built shapes can be kept.
  m.setScrollOffset(5);  // still 0..5
  EXPECT_EQ(m.rebuildCount(), built);
  // (40 + 300) / 64.52 = 5.27 rounds up to 6, while the start stays at 0, since 40 / 64.52 = 0.62
  // rounds down.
  m.setScrollOffset(40);  // the sixth column comes into view
  EXPECT_EQ(m.rebuildCount(), built + 1);
  EXPECT_EQ(m.layout().end, 6);
  EXPECT_DOUBLE_EQ(m.contentWidth(), 10 * 300 / 4.65);
}

TEST(HoldingsWidgetModelTest, DefaultsFollowTheEditorButChoicesStay) {
  HoldingsWidgetModel m(HoldingsWidgetKind::pnl, widgetContext(false, "holdings_pnl"));
  m.setData(manyHoldings(2));
  EXPECT_TRUE(m.groupingRisk());
  EXPECT_TRUE(m.viewDetail());
  m.toggleGrouping();
  EXPECT_FALSE(m.groupingRisk());
  // New props replace a user's choice just where the default itself changed. The grouping default
  // is the same as before, so the toggle survives.
  m.setProps(nlohmann::ordered_json{{"showTitle", false}});  // the defaults did not change
  EXPECT_FALSE(m.groupingRisk());
  EXPECT_FALSE(m.showTitle());
  m.setProps(nlohmann::ordered_json{{"defaultViewMode", "global"}});
  EXPECT_FALSE(m.viewDetail());
  EXPECT_EQ(m.viewModeLabel(true), QStringLiteral("All"));
  // The toggled grouping also outlives the change of the view default: the two choices are
  // followed separately.
  EXPECT_EQ(m.groupingLabel(false), QStringLiteral("P/L groups"));
}

// Both widgets mark themselves while a holding shown has no price, and the
// chart's accessible label says so; a fully priced list, or a preview of
// the sample, carries no mark.
TEST(HoldingsWidgetModelTest, AnUnpricedHoldingMarksTheWidgetIncomplete) {
  const QString note = QStringLiteral("Incomplete: some holdings have no price or rate");
  for (HoldingsWidgetKind kind : {HoldingsWidgetKind::detail, HoldingsWidgetKind::pnl}) {
    const char* type = kind == HoldingsWidgetKind::detail ? "holdings_detail" : "holdings_pnl";
    HoldingsWidgetModel m(kind, widgetContext(false, type));
    m.setData(manyHoldings(3));
    EXPECT_TRUE(m.incompleteNote().isEmpty()) << type;
    EXPECT_FALSE(m.semanticsLabel().contains(note)) << type;

    HoldingsWidgetData data = manyHoldings(3);
    // Market value, profit and price stay unset, which is what makes the list incomplete; quantity
    // and cost alone do not price a holding.
    HoldingDetailItem unpriced;
    unpriced.id = "n";
    unpriced.symbol = "N";
    unpriced.quantity = Decimal(2);
    unpriced.costBasis = Decimal(50);
    data.metrics.items.insert(data.metrics.items.begin(), unpriced);
    m.setData(data);
    EXPECT_EQ(m.incompleteNote(), note) << type;
    EXPECT_TRUE(m.semanticsLabel().endsWith(QStringLiteral(", ") + note)) << m.semanticsLabel().toStdString();
    EXPECT_EQ(m.entryCount(), 4) << type;  // still drawn, never dropped

    HoldingsWidgetModel preview(kind, widgetContext(true, type));
    EXPECT_TRUE(preview.incompleteNote().isEmpty()) << type;
  }
}

}  // namespace
}  // namespace cindral::dashboard
