// The two holdings charts: slots, axis maximum and labels of the columns;
// value range, labels and bubbles of the profit-and-loss chart; tooltips.
#include <gtest/gtest.h>

#include "features/dashboard/presentation/widgets/holdings/holdings_charts.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::dashboard {
namespace {

using charts::ChartLabel;
using charts::ChartPolyline;
using charts::ChartRoundedRect;

// Checks both holdings charts as data, without drawing them. A test builds entries, asks a layout
// function for slots and the range in view, passes that layout with an input struct to the build
// function, and picks labels, bubbles, columns or lines out of the returned shapes. The layout
// must be computed with the same entry count, size and view mode as the input it is used with.
// Inputs hold a pointer to the entries, so the vector has to outlive the build.
HoldingChartEntry chartEntry(std::string id, std::optional<Decimal> mv, Decimal cost = Decimal(100),
                             std::optional<Decimal> ratio = std::nullopt, std::optional<Decimal> pnl = std::nullopt) {
  HoldingChartEntry e;
  e.item.id = id;
  e.item.symbol = id;
  e.item.name = id + " Inc";
  // Ten units throughout, so a cost of 1000 means 100 per unit, which the price targets are
  // measured against.
  e.item.quantity = Decimal(10);
  e.item.costBasis = cost;
  e.item.marketValue = mv;
  e.item.unrealizedPnlRatio = ratio;
  e.item.unrealizedPnl = pnl;
  e.color = 0xFF007AFF;
  return e;
}

// Picks the shapes of one kind out of the variant list and keeps their order, so with one shape
// per entry the index matches the entry.
template <typename T>
std::vector<T> shapesOf(const charts::ChartRenderModel& m) {
  std::vector<T> out;
  for (const auto& s : m.shapes) {
    if (auto* v = std::get_if<T>(&s)) out.push_back(*v);
  }
  return out;
}

std::vector<QString> labelTexts(const charts::ChartRenderModel& m) {
  std::vector<QString> out;
  for (const auto& l : shapesOf<ChartLabel>(m)) out.push_back(l.text);
  return out;
}

// Compares whole texts: a label "Value 1K" does not count as "1K".
bool hasText(const charts::ChartRenderModel& m, const QString& t) {
  const auto all = labelTexts(m);
  return std::find(all.begin(), all.end(), t) != all.end();
}

TEST(HoldingsDetailChartTest, SlotsColumnsAndAxisMaximum) {
  // Ten entries do not fit, so the slot is sized to leave part of one showing: 300 / 4.65 = 64.5
  // px each, 645.16 px in all to scroll through.
  const auto l10 = layoutHoldingsDetailChart(10, 300, 200, HoldingsViewMode::detail, 0);
  EXPECT_NEAR(l10.geometry.extent, 300 / 4.65, 1e-9);
  EXPECT_NEAR(l10.geometry.content, 645.16, 0.01);
  EXPECT_DOUBLE_EQ(holdingsDetailColumnWidth(HoldingsViewMode::detail, l10.geometry.extent), 32);
  EXPECT_EQ(l10.start, 0);
  EXPECT_EQ(l10.end, 5);  // 4.65 slots in view
  // Three entries fit, so they share the width, 100 px each, and nothing scrolls.
  const auto l3 = layoutHoldingsDetailChart(3, 300, 200, HoldingsViewMode::detail, 0);
  EXPECT_DOUBLE_EQ(l3.geometry.extent, 100);
  EXPECT_DOUBLE_EQ(l3.geometry.content, 300);
  // 60 / 4.65 would give slots of 12.9 px; the slot takes 60 px instead, here the whole width.
  EXPECT_DOUBLE_EQ(layoutHoldingsDetailChart(5, 60, 200, HoldingsViewMode::detail, 0).geometry.extent, 60);
  // A width of zero or infinity yields a layout marked invalid instead of slot sizes that mean
  // nothing.
  EXPECT_FALSE(layoutHoldingsDetailChart(5, 0, 200, HoldingsViewMode::detail, 0).valid);
  EXPECT_FALSE(layoutHoldingsDetailChart(5, std::numeric_limits<double>::infinity(), 200, HoldingsViewMode::detail, 0).valid);

  std::vector<HoldingChartEntry> es = {chartEntry("a", Decimal(100)), chartEntry("b", Decimal(200)),
                                       chartEntry("c", Decimal(50))};
  es[2].targets[HoldingTargetKind::build] = Decimal(260);  // 30 % above the largest value
  // The maximum covers values and entry targets in the range, plus 18 % of headroom: 1.18 * 260 =
  // 306.8.
  EXPECT_NEAR(holdingsDetailAxisMax(es, 0, 3), 1.18 * 260, 1e-9);
  // The range is half open, so 0 to 2 leaves out "c" and its target: 1.18 * 200 = 236.
  EXPECT_NEAR(holdingsDetailAxisMax(es, 0, 2), 1.18 * 200, 1e-9);  // the target is out of view
  const std::vector<HoldingChartEntry> empty = {chartEntry("a", std::nullopt), chartEntry("b", Decimal(0))};
  // With no value above zero the maximum is 1, which keeps it usable as a divisor.
  EXPECT_DOUBLE_EQ(holdingsDetailAxisMax(empty, 0, 2), 1);
}

TEST(HoldingsDetailChartTest, LabelsFollowCostRatioAndHeight) {
  // Each entry lacks something different: "big" has it all, "tiny" has no cost and a very low
  // column, "none" has no market value.
  std::vector<HoldingChartEntry> es = {
      chartEntry("big", Decimal(1000), Decimal(800), Decimal::parse("0.25")),
      chartEntry("tiny", Decimal(10), Decimal(0), Decimal::parse("0.5")),  // too low for a ratio label, no cost
      chartEntry("none", std::nullopt, Decimal(100), std::nullopt),
  };
  // Targets on the first and last entry only, so the target line has to break in the middle.
  es[0].targets[HoldingTargetKind::build] = Decimal(1200);
  es[2].targets[HoldingTargetKind::build] = Decimal(300);
  HoldingsDetailChartInput in;
  in.entries = &es;
  in.viewMode = HoldingsViewMode::detail;
  // Without the title the labels are bare figures, although the captions below are set.
  in.showTitle = false;
  in.width = 300;
  in.height = 200;
  in.locale = QLocale(QLocale::English);
  in.valueCaption = QStringLiteral("Value");
  in.pnlCaption = QStringLiteral("P/L");
  in.costCaption = QStringLiteral("Cost");
  // Depends only on count, size, mode and offset, so the same layout serves the second build with
  // the title shown.
  const auto layout = layoutHoldingsDetailChart(3, 300, 200, in.viewMode, 0);
  const auto m = buildHoldingsDetailChart(in, layout);
  EXPECT_TRUE(hasText(m, QStringLiteral("1K")));
  EXPECT_TRUE(hasText(m, QStringLiteral("+25.0%")));
  // The axis reaches 1.18 * 1200 = 1416, so a value of 10 is under 2 px high in a chart of 200.
  EXPECT_FALSE(hasText(m, QStringLiteral("+50.0%")));
  EXPECT_TRUE(hasText(m, QStringLiteral("800")));
  const auto texts = labelTexts(m);
  // Counted rather than searched for, so a second "100" from another entry would be noticed.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), QStringLiteral("100")), 1);  // cost of "none"
  const auto columns = shapesOf<ChartRoundedRect>(m);
  ASSERT_EQ(columns.size(), 2u);  // "none" has no column
  // The slot is 100 px wide here, yet the column is as wide as in the 64.5 px slot above.
  EXPECT_DOUBLE_EQ(columns[0].rect.width(), 32);
  EXPECT_DOUBLE_EQ(columns[0].corners.topLeft, 3);
  // The dashed target line has a gap at "tiny".
  const auto lines = shapesOf<ChartPolyline>(m);
  // Dashes tell the target line from other lines in the chart.
  const auto target = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return !l.dashes.empty(); });
  ASSERT_NE(target, lines.end());
  // One optional point per entry; an empty one breaks the line without shifting the later indexes.
  ASSERT_EQ(target->points.size(), 3u);
  EXPECT_TRUE(target->points[0]);
  EXPECT_FALSE(target->points[1]);
  EXPECT_TRUE(target->points[2]);
  EXPECT_EQ(target->dashes, (std::vector<double>{4, 3}));
  // Taps anywhere in a slot find its holding.
  EXPECT_EQ(m.hitTest({150, 10})->index, 1);
  // The last slot spans 200 to 300 px; the height of the tap does not matter.
  EXPECT_EQ(m.hitTest({299, 190})->index, 2);

  // With captions (title shown, detail view) the ratio needs 24 px.
  in.showTitle = true;
  const auto captioned = buildHoldingsDetailChart(in, layout);
  EXPECT_TRUE(hasText(captioned, QStringLiteral("Value 1K")));
  // Caption and ratio share one label on two lines, so the line break is part of the expected
  // text.
  EXPECT_TRUE(hasText(captioned, QStringLiteral("P/L\n+25.0%")));
  EXPECT_TRUE(hasText(captioned, QStringLiteral("Cost 800")));
}

TEST(HoldingsPnlChartTest, LayoutRangeAndAxisLabels) {
  // The value axis takes 38 px of the width, which leaves 400 for the plot.
  const auto l10 = layoutHoldingsPnlChart(10, 438, 200, HoldingsViewMode::detail, 0);
  EXPECT_DOUBLE_EQ(l10.geometry.viewport, 400);
  // 400 / 5.65 = 70.8 px per slot, so ten entries need about 708.
  EXPECT_NEAR(l10.geometry.slot, 400 / 5.65, 1e-9);
  EXPECT_NEAR(l10.geometry.content, 708, 0.05);  // about 708
  const auto l4 = layoutHoldingsPnlChart(4, 438, 200, HoldingsViewMode::detail, 0);
  // Four entries share the plot at 100 px each, but the slot inside that share stays at 72.
  EXPECT_DOUBLE_EQ(l4.geometry.slot, 72);
  EXPECT_DOUBLE_EQ(l4.geometry.extent, 100);
  // 90 - 38 = 52: the single slot in view fills the whole plot.
  EXPECT_DOUBLE_EQ(layoutHoldingsPnlChart(3, 90, 200, HoldingsViewMode::detail, 0).geometry.extent, 52);

  const std::vector<HoldingChartEntry> one = {chartEntry("a", Decimal(102), Decimal(100), Decimal::parse("0.02"))};
  // A gain of 2 % alone still gets a range of -10 % to +10 %, so a small gain does not look like a
  // large one.
  const PnlRange r = holdingsPnlRange(one, {}, 0, 1);
  EXPECT_NEAR(r.min, -0.1, 1e-12);
  EXPECT_NEAR(r.max, 0.1, 1e-12);
  HoldingsPnlChartInput in;
  in.entries = &one;
  in.width = 300;
  in.height = 200;
  in.locale = QLocale(QLocale::English);
  const auto models = buildHoldingsPnlChart(in, layoutHoldingsPnlChart(1, 300, 200, HoldingsViewMode::detail, 0));
  const auto axis = shapesOf<ChartLabel>(models.axis);
  // Five labels from bottom to top, a quarter of the range apart: 0.2 / 4 = 5 %. The count is
  // asserted because the loop below indexes up to 4.
  ASSERT_EQ(axis.size(), 5u);
  const std::vector<QString> expected = {QStringLiteral("-10%"), QStringLiteral("-5%"), QStringLiteral("0%"),
                                         QStringLiteral("5%"), QStringLiteral("10%")};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(axis[i].text, expected[i]);
  // The zero line's label is bold, the others are regular.
  EXPECT_EQ(axis[2].weight, 700);
  EXPECT_EQ(axis[1].weight, 400);
  // y grows downwards, so the lower value has the larger y.
  EXPECT_GT(axis[0].box.top(), axis[4].box.top());  // the lowest value at the bottom

  // Multiples of 0.05 stay put: no extra step from 0.15 / 0.05.
  const std::vector<HoldingChartEntry> exact = {chartEntry("a", Decimal(1), Decimal(1), Decimal::parse("0.1")),
                                                chartEntry("b", Decimal(1), Decimal(1), Decimal::parse("-0.2"))};
  // -0.2 - 0.045 = -0.245 goes out to -0.25, and 0.1 + 0.045 = 0.145 to 0.15. Dividing such bounds
  // by 0.05 can land a hair beside a whole number, and rounding outwards must not turn that into a
  // further step.
  const PnlRange e = holdingsPnlRange(exact, {}, 0, 2);  // pad 0.045
  EXPECT_NEAR(e.min, -0.25, 1e-12);
  EXPECT_NEAR(e.max, 0.15, 1e-12);
  // A decimal appears only where it is needed: "12.5%", but "10%" above.
  EXPECT_EQ(holdingsPnlAxisLabel(0.125), QStringLiteral("12.5%"));
}

// The slot cut at the viewport's edge (the scroll hint) keeps its bubble but
// not its amount, whose text the edge would cut in two; a slot scrolled
// wholly into view has its amount again. The global view shows every one.
TEST(HoldingsPnlChartTest, AmountLabelsOnlyOnBubblesWhollyInView) {
  std::vector<HoldingChartEntry> es;
  // The gains run from 1 to 10, so each amount text names exactly one bubble.
  for (int i = 0; i < 10; ++i)
    es.push_back(chartEntry("e" + std::to_string(i), Decimal(1000 + i), Decimal(1000), Decimal::parse("0.01"),
                            Decimal(i + 1)));
  HoldingsPnlChartInput in;
  in.entries = &es;
  in.width = 438;
  in.height = 200;
  in.locale = QLocale(QLocale::English);
  // Lays out and builds at one scroll offset and returns which amounts appear. It reads the input
  // by reference, so the change of view mode further down takes effect without a new lambda.
  auto amounts = [&](double offset) {
    const auto layout = layoutHoldingsPnlChart(10, in.width, in.height, in.viewMode, offset);
    const auto models = buildHoldingsPnlChart(in, layout);
    std::vector<int> shown;
    for (int i = 0; i < 10; ++i)
      if (hasText(models.content, QStringLiteral("+%1").arg(i + 1))) shown.push_back(i);
    return std::pair{layout, shown};
  };
  const auto [atStart, shownAtStart] = amounts(0);
  const double slot = atStart.geometry.extent;  // 400 / 5.65: five slots and 0.65 of the sixth
  // The end of the range counts the cut slot too, since its bubble is still drawn; the amounts
  // stop at index 4.
  EXPECT_EQ(atStart.end, 6);
  EXPECT_EQ(shownAtStart, (std::vector<int>{0, 1, 2, 3, 4}));
  // Cut on both sides: the first and the last slot in view go without.
  const auto [between, shownBetween] = amounts(slot * 1.5);
  // The view spans slots 1.5 to 7.15, so slot 1 is half hidden on the left and slot 7 barely
  // enters on the right.
  EXPECT_EQ(between.start, 1);
  EXPECT_EQ(shownBetween, (std::vector<int>{2, 3, 4, 5, 6}));
  // Scrolled by one slot: slots 1 to 5 whole, the sixth cut.
  const auto [aligned, shownAligned] = amounts(slot);
  // Slot 1 starts exactly at the left edge and must count as whole despite rounding.
  EXPECT_EQ(shownAligned, (std::vector<int>{1, 2, 3, 4, 5}));
  in.viewMode = HoldingsViewMode::global;
  // All ten slots fit the plot in this view, so none is cut.
  EXPECT_EQ(amounts(0).second.size(), 10u);
}

// The column chart's figures ("No price", values, costs) stand only on the
// columns wholly in view: the slot cut at the edge would show "No pric".
TEST(HoldingsDetailChartTest, FiguresOnlyOnColumnsWhollyInView) {
  std::vector<HoldingChartEntry> es;
  // No entry has a market value, so each column that may show figures shows "No price" once, which
  // makes them countable.
  for (int i = 0; i < 10; ++i) es.push_back(chartEntry("e" + std::to_string(i), std::nullopt, Decimal(100 + i)));
  HoldingsDetailChartInput in;
  in.entries = &es;
  in.width = 300;
  in.height = 200;
  in.locale = QLocale(QLocale::English);
  in.noPriceText = QStringLiteral("No price");
  // The start, half a slot, exactly one slot, and 10 - 4.65 = 5.35, the far end of the scroll
  // range.
  for (const double shiftBy : {0.0, 0.5, 1.0, 5.35}) {
    // The slot width does not depend on the offset, so it can be measured at 0 and then used to
    // compute the offset.
    const double extent = layoutHoldingsDetailChart(10, in.width, in.height, in.viewMode, 0).geometry.extent;
    const double offset = shiftBy * extent;
    const auto layout = layoutHoldingsDetailChart(10, in.width, in.height, in.viewMode, offset);
    // Without a cut slot the checks below would hold trivially.
    ASSERT_GT(layout.end - layout.start, layout.wholeEnd - layout.wholeStart) << shiftBy;  // a slot is cut
    int chips = 0;
    for (const auto& l : shapesOf<ChartLabel>(buildHoldingsDetailChart(in, layout))) {
      // Category names follow a rule of their own; a name is recognised by its suffix or by the
      // line break from wrapping.
      if (l.text.contains(QStringLiteral(" Inc")) || l.text.contains(QLatin1Char('\n'))) continue;  // names
      chips += l.text == in.noPriceText;
      // Label boxes are in content coordinates, so the visible part runs from the offset to the
      // offset plus the width.
      EXPECT_GE(l.box.left(), offset - 1e-9) << shiftBy << " " << l.text.toStdString();
      EXPECT_LE(l.box.right(), offset + in.width + 1e-9) << shiftBy << " " << l.text.toStdString();
    }
    // One chip for each whole column: none on the cut ones and none missing on the others.
    EXPECT_EQ(chips, layout.wholeEnd - layout.wholeStart) << shiftBy;
  }
}

// No name is cut by an edge, in both charts: in the global view a long name
// at either end is moved inside the plot; scrolled, the slot cut at the
// viewport's edge goes without its name.
TEST(HoldingsChartsTest, CategoryLabelsStayInsideThePlot) {
  std::vector<HoldingChartEntry> es;
  for (int i = 0; i < 6; ++i) {
    es.push_back(chartEntry("e" + std::to_string(i), Decimal(1000 + 10 * i), Decimal(1000), Decimal::parse("0.01"),
                            Decimal(i + 1)));
    // Far wider than a slot, so a name centred at either end would stick out of the plot.
    es.back().item.name = "Unrealized Holdings Company " + std::to_string(i);
  }
  const auto inside = [](const charts::ChartRenderModel& m, double width, const char* chart) {
    // Counted so that the check fails if no name is found, instead of passing over an empty set.
    int names = 0;
    for (const auto& l : shapesOf<ChartLabel>(m)) {
      // Either word is enough, because a name may be wrapped or shortened.
      if (!l.text.contains(QStringLiteral("Company")) && !l.text.contains(QStringLiteral("Unrealized"))) continue;
      ++names;
      EXPECT_GE(l.box.left(), -1e-9) << chart << ": " << l.text.toStdString();
      EXPECT_LE(l.box.right(), width + 1e-9) << chart << ": " << l.text.toStdString();
      // Slot-wide boxes side by side: a fill would draw a bar across the card.
      EXPECT_EQ(qAlpha(l.background), 0) << chart << ": " << l.text.toStdString();
    }
    EXPECT_GT(names, 0) << chart;
  };
  // Generic because the two input types are unrelated but share these field names.
  const auto globalInput = [&](auto& in) {
    in.entries = &es;
    in.viewMode = HoldingsViewMode::global;
    in.width = 438;
    in.height = 200;
    in.locale = QLocale(QLocale::English);
  };
  HoldingsPnlChartInput pnl;
  globalInput(pnl);
  const auto pnlLayout = layoutHoldingsPnlChart(6, pnl.width, pnl.height, pnl.viewMode, 0);
  // Measured against the plot's own width, since the value axis is a separate model and takes part
  // of the 438 px.
  inside(buildHoldingsPnlChart(pnl, pnlLayout).content, pnlLayout.geometry.content, "P/L");

  HoldingsDetailChartInput detail;
  globalInput(detail);
  const auto detailLayout = layoutHoldingsDetailChart(6, detail.width, detail.height, detail.viewMode, 0);
  inside(buildHoldingsDetailChart(detail, detailLayout), detailLayout.geometry.content, "detail");

  // The same six entries in the other view: 400 / 5.65 leaves 5.65 slots in view.
  pnl.viewMode = HoldingsViewMode::detail;
  const auto scrolled = layoutHoldingsPnlChart(6, pnl.width, pnl.height, pnl.viewMode, 0);
  ASSERT_EQ(scrolled.wholeEnd, 5);  // five slots whole, the sixth cut
  // Returns the entries whose names appear whole. Wrapping is undone first, and the number at the
  // end is what identifies the entry, so a name cut short does not count.
  const auto names = [](const charts::ChartRenderModel& m) {
    std::vector<int> out;
    for (const auto& l : shapesOf<ChartLabel>(m)) {
      const QString flat = QString(l.text).replace(QLatin1Char('\n'), QLatin1Char(' '));
      for (int i = 0; i < 6; ++i)
        if (flat.endsWith(QStringLiteral(" %1").arg(i))) out.push_back(i);
    }
    return out;
  };
  EXPECT_EQ(names(buildHoldingsPnlChart(pnl, scrolled).content), (std::vector<int>{0, 1, 2, 3, 4}));
  detail.viewMode = HoldingsViewMode::detail;
  detail.width = 200;  // too narrow for all six: the chart scrolls
  const auto detailScrolled = layoutHoldingsDetailChart(6, detail.width, detail.height, detail.viewMode, 0);
  // Makes sure a slot is cut at the right edge, so the count below really tests that its name is
  // left out.
  ASSERT_LT(detailScrolled.wholeEnd, detailScrolled.end);
  const auto shown = names(buildHoldingsDetailChart(detail, detailScrolled));
  EXPECT_EQ(static_cast<int>(shown.size()), detailScrolled.wholeEnd - detailScrolled.wholeStart);
}

TEST(HoldingsPnlChartTest, TargetLinesBubblesAndTooltip) {
  // The comma operator sets the locale before the texts are fetched, so they come out in English.
  const auto& texts = (L10n::instance()->setLocale(QLocale(QLocale::English)), AppLocalizations::of());
  // A gain, a loss of half its size and a holding without a price cover the three bubble sizes and
  // both directions.
  std::vector<HoldingChartEntry> es = {
      chartEntry("a", Decimal(1200), Decimal(1000), Decimal::parse("0.2"), Decimal(200)),
      chartEntry("b", Decimal(900), Decimal(1000), Decimal::parse("-0.1"), Decimal(-100)),
      chartEntry("c", std::nullopt, Decimal(1000), std::nullopt, std::nullopt),
  };
  // Cost per unit 100: a take-profit at 150 is +50 %, a stop-loss at 80 is -20 %.
  es[0].targets[HoldingTargetKind::takeProfit] = Decimal(150);
  es[1].targets[HoldingTargetKind::stopLoss] = Decimal(80);
  EXPECT_NEAR(*holdingTargetPercent(es[0], HoldingTargetKind::takeProfit), 0.5, 1e-12);
  EXPECT_NEAR(*holdingTargetPercent(es[1], HoldingTargetKind::stopLoss), -0.2, 1e-12);
  const std::set<HoldingTargetKind> lines{HoldingTargetKind::takeProfit, HoldingTargetKind::stopLoss};
  // The gains alone span -10 % to +20 %; the range has to stretch to the targets at -20 % and +50
  // %, or their lines would leave the chart.
  const PnlRange r = holdingsPnlRange(es, lines, 0, 3);
  EXPECT_GE(r.max, 0.5);
  EXPECT_LE(r.min, -0.2);
  // Taken from absolute amounts, so a loss counts by its size; the unpriced holding adds nothing.
  EXPECT_DOUBLE_EQ(holdingsPnlMaxAbsGain(es), 200);

  HoldingsPnlChartInput in;
  in.entries = &es;
  in.targetLines = lines;
  in.viewMode = HoldingsViewMode::global;
  // 338 - 38 leaves 300 px for the plot, 100 px for each of the three holdings.
  in.width = 338;
  in.height = 200;
  in.locale = QLocale(QLocale::English);
  const auto models = buildHoldingsPnlChart(in, layoutHoldingsPnlChart(3, 338, 200, in.viewMode, 0));
  const auto circles = shapesOf<charts::ChartCircle>(models.content);
  ASSERT_EQ(circles.size(), 3u);
  // The radius grows linearly from 4 to 10 with the amount: 4 + 6 * 200 / 200 = 10, and 4 + 6 *
  // 100 / 200 = 7.
  EXPECT_DOUBLE_EQ(circles[0].radius, 10);  // the largest gain
  EXPECT_DOUBLE_EQ(circles[1].radius, 7);   // half of it
  EXPECT_DOUBLE_EQ(circles[2].radius, 4);   // none
  // The gain sits above the loss, which is the smaller y.
  EXPECT_LT(circles[0].center.y(), circles[1].center.y());
  EXPECT_TRUE(hasText(models.content, QStringLiteral("+200")));
  EXPECT_TRUE(hasText(models.content, QStringLiteral("-100")));
  const auto polylines = shapesOf<ChartPolyline>(models.content);
  // Both target lines are dashed, so the stop-loss is found by its own pattern.
  const auto sl = std::find_if(polylines.begin(), polylines.end(),
                               [](const auto& l) { return l.dashes == std::vector<double>{5, 3}; });
  ASSERT_NE(sl, polylines.end());
  // "a" has no stop-loss, so the line has a gap there and a point only at "b".
  EXPECT_FALSE(sl->points[0]);
  EXPECT_TRUE(sl->points[1]);
  EXPECT_EQ(models.content.hitTest(circles[1].center)->index, 1);

  // The target lines shown in the chart also go to the tooltip: the take-profit adds a third row
  // to amount and percent, while "a" has no stop-loss and gets no row for it.
  const auto card = holdingsPnlTooltipCard(texts, in.locale, in.theme.market, es[0], lines);
  EXPECT_EQ(card.title, QStringLiteral("a Inc · a"));
  ASSERT_EQ(card.rows.size(), 3u);
  EXPECT_EQ(card.rows[0].value, QStringLiteral("+200"));
  EXPECT_EQ(card.rows[2].label, QStringLiteral("Take-profit target"));
  EXPECT_EQ(card.rows[2].value, QStringLiteral("+50.0%"));
  const auto detailCard = holdingsDetailTooltipCard(texts, in.locale, in.theme.market, es[0]);
  EXPECT_EQ(detailCard.rows.size(), 4u);  // no entry target
  // The count of 3 includes "c", and the closing note appears because "c" has no price.
  EXPECT_EQ(holdingsPnlSemanticsLabel(texts, es, QStringLiteral("USD")),
            QStringLiteral("Holdings P/L · USD, 3, Bubble size = P/L amount, Bubble position = P/L %, "
                           "Incomplete: some holdings have no price or rate"));
}

// A holding without a price: "No price" where its value and gain would
// stand, on the charts and in their tooltips, a hollow bubble instead of a
// flat one, and labels that say the figures leave it out.
TEST(HoldingsChartsTest, AHoldingWithoutAPriceSaysSoWhereItsFiguresWouldBe) {
  const auto& texts = (L10n::instance()->setLocale(QLocale(QLocale::English)), AppLocalizations::of());
  const QString noPrice = QStringLiteral("No price");
  // One priced and one unpriced holding, so each check can compare the two. The second leaves
  // ratio and gain unset as well.
  const std::vector<HoldingChartEntry> es = {
      chartEntry("a", Decimal(1200), Decimal(1000), Decimal::parse("0.2"), Decimal(200)),
      chartEntry("n", std::nullopt, Decimal(500)),
  };
  const QLocale en(QLocale::English);
  const MarketColors market = HoldingsChartTheme{}.market;

  HoldingsDetailChartInput detail;
  detail.entries = &es;
  detail.showTitle = false;
  detail.width = 300;
  detail.height = 200;
  detail.locale = en;
  detail.noPriceText = noPrice;
  const auto columns = buildHoldingsDetailChart(detail, layoutHoldingsDetailChart(2, 300, 200, detail.viewMode, 0));
  const auto labels = shapesOf<ChartLabel>(columns);
  const auto noPriceLabel = std::find_if(labels.begin(), labels.end(), [&](const auto& l) { return l.text == noPrice; });
  // Only "n" costs 500, so this label marks its column.
  const auto costLabel = std::find_if(labels.begin(), labels.end(), [](const auto& l) { return l.text == "500"; });
  ASSERT_NE(noPriceLabel, labels.end());
  ASSERT_NE(costLabel, labels.end());
  // The priced holding must not get the text as well.
  EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [&](const auto& l) { return l.text == noPrice; }), 1);
  EXPECT_LE(noPriceLabel->box.bottom(), costLabel->box.top());  // stacked, never over the cost
  // The same centre means both labels belong to the same column.
  EXPECT_NEAR(noPriceLabel->box.center().x(), costLabel->box.center().x(), 1e-9);

  HoldingsPnlChartInput pnl;
  pnl.entries = &es;
  pnl.viewMode = HoldingsViewMode::global;
  pnl.width = 338;
  pnl.height = 200;
  pnl.locale = en;
  pnl.noPriceText = noPrice;
  const auto bubbles = buildHoldingsPnlChart(pnl, layoutHoldingsPnlChart(2, 338, 200, pnl.viewMode, 0));
  const auto circles = shapesOf<charts::ChartCircle>(bubbles.content);
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_NE(qAlpha(circles[0].fill), 0);
  EXPECT_EQ(qAlpha(circles[1].fill), 0);  // hollow
  // With a transparent fill the outline is all that is left to see.
  EXPECT_GT(circles[1].stroke.width, 0);
  EXPECT_TRUE(hasText(bubbles.content, noPrice));
  EXPECT_TRUE(hasText(bubbles.content, QStringLiteral("+200")));

  struct Row {
    QString label, value;
  };
  // One tooltip with the rows it should show; the name appears in failure messages to tell the
  // cases apart.
  struct Case {
    const char* name;
    charts::DashboardChartTooltipCard card;
    std::vector<Row> rows;
  };
  // The priced case fixes the usual format, 200 / 1000 = +20.0%. The unpriced ones show that the
  // cost stays while the figures derived from a price are replaced. With no target lines passed,
  // the last card has just two rows.
  const Case cases[] = {
      {"detail, priced", holdingsDetailTooltipCard(texts, en, market, es[0]),
       {{"Value", "1.2K"}, {"Cost", "1K"}, {"P/L", "+200"}, {"P/L %", "+20.0%"}}},
      {"detail, unpriced", holdingsDetailTooltipCard(texts, en, market, es[1]),
       {{"Value", noPrice}, {"Cost", "500"}, {"P/L", noPrice}, {"P/L %", noPrice}}},
      {"pnl, unpriced", holdingsPnlTooltipCard(texts, en, market, es[1], {}), {{"P/L", noPrice}, {"P/L %", noPrice}}},
  };
  for (const Case& c : cases) {
    // Asserted before the loop, which indexes both row lists by the same counter.
    ASSERT_EQ(c.card.rows.size(), c.rows.size()) << c.name;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(c.card.rows[i].label, c.rows[i].label) << c.name << " row " << i;
      EXPECT_EQ(c.card.rows[i].value, c.rows[i].value) << c.name << " row " << i;
    }
  }

  // Kept apart so the same text can be required for the mixed list and ruled out for the priced
  // one.
  const QString incomplete = QStringLiteral(", Incomplete: some holdings have no price or rate");
  // The count covers both holdings, but the total is only the 1200 of the priced one, which is why
  // the label adds the note.
  EXPECT_EQ(holdingsDetailSemanticsLabel(texts, en, es, QStringLiteral("USD")),
            QStringLiteral("Holdings details · USD, 2, Value $1,200.00") + incomplete);
  // The first holding alone: once nothing lacks a price, the note has to disappear from both
  // labels.
  const std::vector<HoldingChartEntry> priced(es.begin(), es.begin() + 1);
  EXPECT_FALSE(holdingsDetailSemanticsLabel(texts, en, priced, QStringLiteral("USD")).contains(incomplete));
  EXPECT_FALSE(holdingsPnlSemanticsLabel(texts, priced, QStringLiteral("USD")).contains(incomplete));
}

}  // namespace
}  // namespace cindral::dashboard
