/*
 * Checks the monthly flow widget's logic without drawing anything: tier colours, section and ring
 * geometry, the texts of the view data and the states of the widget model. The small builders at
 * the top make a theme, metrics and a config, and viewOf() passes them through monthlyFlowView()
 * with an English formatter and locale, so most tests only name what differs from the defaults.
 * The model tests go one step further: an instance gives a request, metrics or a failure come
 * back, and the rows meant for QML are read. Ratios stay unclamped in the view data and are
 * clamped only in those rows.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QLocale>

#include "core/formatting/dashboard_formatter.h"
#include "features/dashboard/presentation/widgets/monthly_flow/monthly_flow_ui.h"

namespace cindral::dashboard {
namespace {

using json = nlohmann::ordered_json;

AppThemeData lightTheme(MarketColorConvention convention = MarketColorConvention::greenUpRedDown) {
  return AppTheme::light(convention, AppPaletteRegistry::byId(AppPaletteId::iosSystem));
}

// Amounts are parsed from text into Decimal. The account count is 2 because a count of 0 would
// replace the sections with the empty state. The flags for an unavailable or incomplete net worth
// keep their defaults, and tests set them afterwards.
MonthlyFlowMetrics metricsOf(const char* flow, const char* worth, const char* limit = "250000") {
  MonthlyFlowMetrics m;
  m.flowAmount = Decimal::parse(flow);
  m.netWorth = Decimal::parse(worth);
  m.limitAmount = Decimal::parse(limit);
  m.displayCurrency = "USD";
  m.accountCount = 2;
  return m;
}

// An empty list is not the same as the default config, which has both charts, so tests that want
// both use MonthlyFlowConfig() instead.
MonthlyFlowConfig configOf(std::vector<MonthlyFlowChart> charts, bool showTitle = true) {
  MonthlyFlowConfig c;
  c.charts = std::move(charts);
  c.showTitle = showTitle;
  return c;
}

// Privacy goes in through the formatter, not through the config or the metrics. The allAccounts
// flag matters for the wording of the empty state: "No accounts" when it is set, "No accounts
// selected" when it is not.
MonthlyFlowViewData viewOf(const MonthlyFlowConfig& c, const MonthlyFlowMetrics& m, bool preview = false,
                           bool privacy = false, const AppThemeData& theme = lightTheme(), bool allAccounts = false) {
  return monthlyFlowView(c, m, preview, DashboardFormatter("en", privacy), QLocale(QStringLiteral("en")), theme,
                         allAccounts);
}

// The tiers include their lower bound: below 0.5 is green, 0.5 up to but not including 0.8 is the
// tertiary colour, and from 0.8 on it is the error colour, also above 1. This runs over both
// conventions and both brightnesses.
TEST(MonthlyFlowColorsTest, TierColorsAndSafeStaysGreenUnderRedUp) {
  for (const auto convention : {MarketColorConvention::greenUpRedDown, MarketColorConvention::redUpGreenDown}) {
    for (const auto brightness : {Brightness::light, Brightness::dark}) {
      const AppThemeData theme = brightness == Brightness::light
                                     ? AppTheme::light(convention, AppPaletteRegistry::byId(AppPaletteId::iosSystem))
                                     : AppTheme::dark(convention, AppPaletteRegistry::byId(AppPaletteId::iosSystem));
      // The expected green is taken from the green-up convention whatever convention the theme
      // itself uses. Reading theme.market.up instead would give red for users who chose red for
      // up.
      const QRgb green = MarketColors::forConvention(MarketColorConvention::greenUpRedDown, brightness).up;
      EXPECT_EQ(monthlyFlowTierColor(theme, 0.49), green);
      EXPECT_EQ(monthlyFlowTierColor(theme, 0.5), theme.colors.tertiary);
      EXPECT_EQ(monthlyFlowTierColor(theme, 0.79), theme.colors.tertiary);
      EXPECT_EQ(monthlyFlowTierColor(theme, 0.8), theme.colors.error);
      EXPECT_EQ(monthlyFlowTierColor(theme, 1.5), theme.colors.error);
    }
  }
  const AppThemeData red = lightTheme(MarketColorConvention::redUpGreenDown);
  EXPECT_NE(monthlyFlowTierColor(red, 0.1), red.market.up);  // the user's up colour is red here
  // The alpha is the share of 255, rounded: 0.62 × 255 = 158.1 gives 158, and 0.85 × 255 = 216.75
  // gives 217.
  EXPECT_EQ(qAlpha(monthlyFlowMutedColor(red)), 158);         // 62 %
  EXPECT_EQ(qAlpha(monthlyFlowTrackColor(red)), 217);         // 85 %
}

// The diameter is the smaller of the height and a share of the width, 0.66 for a single chart and
// 0.52 when there are two. At 200 × 60 the width would allow 104, so the height of 60 decides.
TEST(MonthlyFlowGeometryTest, SectionDiameterFollowsTheNarrowerBound) {
  const struct {
    double w, h;
    bool single;
    double d;
  } cases[] = {
      {200, 200, true, 132},   // 0.66 × W
      {200, 200, false, 104},  // 0.52 × W
      {200, 60, false, 60},    // a flat widget: the height wins
      {100, 500, true, 66},
  };
  for (const auto& c : cases) {
    const MonthlyFlowSectionGeometry g = monthlyFlowSectionGeometry(c.w, c.h, c.single);
    ASSERT_TRUE(g.visible);
    EXPECT_DOUBLE_EQ(g.diameter, c.d);
    // The ring's block is centred vertically: a diameter of 132 in a height of 200 starts at 34.
    EXPECT_DOUBLE_EQ(g.blockY, (c.h - c.d) / 2);
  }
  // Sizes that are zero, negative or not a number give no section. NaN needs its own case because
  // every ordered comparison with it is false, so a check for w <= 0 alone would let it through.
  for (const auto& [w, h] : {std::pair{0.0, 100.0}, {100.0, -1.0}, {std::nan(""), 100.0}}) {
    EXPECT_FALSE(monthlyFlowSectionGeometry(w, h, true).visible);
  }
  // Text sizes: 0.14 d clamped to 9..16, labels 0.72 of it clamped to 7..11.
  EXPECT_DOUBLE_EQ(monthlyFlowSectionGeometry(200, 200, true).mainTextSize, 16);
  // The diameter of 132 would give 18.48, which is cut to 16, and 0.72 × 16 = 11.52 is cut to 11.
  EXPECT_DOUBLE_EQ(monthlyFlowSectionGeometry(200, 200, true).labelTextSize, 11);
  // At a height of 40, 0.14 × 40 = 5.6 is raised to 9, and the label's 0.72 × 9 = 6.48 is raised
  // to 7.
  EXPECT_DOUBLE_EQ(monthlyFlowSectionGeometry(200, 40, true).mainTextSize, 9);
  EXPECT_DOUBLE_EQ(monthlyFlowSectionGeometry(200, 40, true).labelTextSize, 7);
  // A diameter of 100 lies between the bounds, so neither size is clamped.
  EXPECT_DOUBLE_EQ(monthlyFlowSectionGeometry(200, 100, true).mainTextSize, 14);
  EXPECT_DOUBLE_EQ(monthlyFlowSectionGeometry(200, 100, true).labelTextSize, 0.72 * 14);
}

// The ring is centred and the columns take what is left on either side. With two charts a width of
// 10 gives a ring of 5.2 with 2.4 on each side. Less the gap of 4 that is −1.6, so the column
// width is held at 0.
TEST(MonthlyFlowGeometryTest, ColumnsReachIntoTheRingOrSitBesideIt) {
  // One chart: each column reaches 12 % of the diameter into the ring's square.
  const MonthlyFlowSectionGeometry one = monthlyFlowSectionGeometry(200, 100, true);
  EXPECT_DOUBLE_EQ(one.diameter, 100);
  // The ring leaves (200 − 100) / 2 = 50 on each side. The reach of 12 makes the columns 62 wide,
  // and the right one starts at 200 − 62 = 138.
  EXPECT_DOUBLE_EQ(one.ringX, 50);
  EXPECT_DOUBLE_EQ(one.columnWidth, 62);
  EXPECT_DOUBLE_EQ(one.flowColumnX, 0);
  EXPECT_DOUBLE_EQ(one.targetColumnX, 138);
  // Both: column, 4, ring, 4, column.
  const MonthlyFlowSectionGeometry both = monthlyFlowSectionGeometry(200, 100, false);
  EXPECT_DOUBLE_EQ(both.diameter, 100);
  // The 50 beside the ring less the gap of 4 leaves 46, and the right column starts at 50 + 100 +
  // 4 = 154.
  EXPECT_DOUBLE_EQ(both.columnWidth, 46);
  EXPECT_DOUBLE_EQ(both.ringX, 50);
  EXPECT_DOUBLE_EQ(both.targetColumnX, 154);
  // No room beside a wide ring: the columns shrink to nothing, never below.
  EXPECT_DOUBLE_EQ(monthlyFlowSectionGeometry(10, 100, false).columnWidth, 0);
}

// Input angles count from twelve o'clock, while painting counts clockwise from three o'clock, so
// 90 is taken off the start. The ring uses the shorter side of its area, here 100 of 120 × 100.
TEST(MonthlyFlowGeometryTest, RingArcsStrokeAndRoundEnds) {
  const MonthlyFlowRingGeometry full = monthlyFlowRingGeometry(120, 100, 0, 360);
  ASSERT_TRUE(full.visible);
  EXPECT_DOUBLE_EQ(full.side, 100);
  EXPECT_DOUBLE_EQ(full.thickness, 11);  // 22 % of the radius 50
  EXPECT_DOUBLE_EQ(full.radius, 44.5);   // the middle of 50 and 39
  EXPECT_DOUBLE_EQ(full.paintStartAngle, -90);  // twelve o'clock
  EXPECT_DOUBLE_EQ(full.sweep, 360);
  EXPECT_DOUBLE_EQ(full.centreTextSize, 20);

  // The gauge: 234° to 486° leaves a 108° gap centred on six o'clock.
  const MonthlyFlowRingGeometry gauge = monthlyFlowRingGeometry(100, 100, 234, 486);
  // The sweep is 486 − 234 = 252 and the painted start 234 − 90 = 144. The end angle may exceed
  // 360, which keeps the sweep a plain difference.
  EXPECT_DOUBLE_EQ(gauge.sweep, 252);
  EXPECT_DOUBLE_EQ(gauge.paintStartAngle, 144);
  EXPECT_DOUBLE_EQ(360 - gauge.sweep, 108);
  // The arc ends at 144 + 252 − 360 = 36. Half of the 108° gap further is 90, which is straight
  // down when angles run clockwise from three o'clock.
  EXPECT_DOUBLE_EQ(gauge.paintStartAngle + gauge.sweep - 360 + (360 - gauge.sweep) / 2, 90);  // the gap's middle
  // The centre text is held between 12 and 28. A fifth of the side, which gives 20 at 100, would
  // be 8 here and 80 in the next line.
  EXPECT_DOUBLE_EQ(monthlyFlowRingGeometry(40, 40, 0, 360).centreTextSize, 12);
  EXPECT_DOUBLE_EQ(monthlyFlowRingGeometry(400, 400, 0, 360).centreTextSize, 28);
  EXPECT_FALSE(monthlyFlowRingGeometry(0, 40, 0, 360).visible);

  // A value arc keeps its round ends inside its own angle.
  const MonthlyFlowArc half = monthlyFlowValueArc(gauge, 0.5);
  // Half of 252 is 126. A round end sticks out by half the thickness, so the arc is shortened by
  // the inset at both ends and starts one inset later. The painted value then covers 126° and no
  // more.
  EXPECT_NEAR(half.sweep, 126 - 2 * gauge.roundInset, 1e-9);
  EXPECT_NEAR(half.start, 144 + gauge.roundInset, 1e-9);
  // Half the thickness, 5.5, along a circle of radius 44.5 is an angle in radians, turned into
  // degrees here: about 7.08.
  EXPECT_NEAR(gauge.roundInset, 5.5 / 44.5 * 180 / 3.141592653589793, 1e-9);
  const MonthlyFlowArc tiny = monthlyFlowValueArc(gauge, 0.01);
  // One per cent is 2.52°, less than the two insets of about 14.16° together. The sweep stops at 0
  // instead of turning negative, and the start moves to half the value, 1.26°.
  EXPECT_DOUBLE_EQ(tiny.sweep, 0);
  EXPECT_NEAR(tiny.start, 144 + 1.26, 1e-9);  // a dot in the middle of the value
}

TEST(MonthlyFlowViewTest, DefaultPreviewShowsThirtyNineAndSixtyPercent) {
  const MonthlyFlowConfig config;
  // The preview takes its sample numbers from the config and the account choice and needs no
  // ledger. The currency passed in ends up in the title.
  const MonthlyFlowMetrics m = previewMonthlyFlowMetrics(config, MonthlyFlowDataSource::allAccounts(), "EUR");
  const AppThemeData theme = lightTheme();
  const MonthlyFlowViewData v = viewOf(config, m, true);
  EXPECT_EQ(v.titleLine, "Monthly flow · EUR");
  EXPECT_FALSE(v.singleChart);
  ASSERT_EQ(v.sections.size(), 2u);
  EXPECT_EQ(v.sections[0].key, "monthly_flow_net_worth_section");
  // 3500 / 9000 is 0.389, shown as 39%. That lies below 0.5, so the colour is the one of any low
  // ratio, here asked for with 0.1.
  EXPECT_EQ(v.sections[0].percentLabel, "39%");
  EXPECT_EQ(v.sections[0].ringColor, monthlyFlowTierColor(theme, 0.1));
  EXPECT_EQ(v.sections[0].flowAmount, "3,500");
  EXPECT_EQ(v.sections[0].targetAmount, "9,000");
  EXPECT_EQ(v.sections[0].endAngle, 360);
  EXPECT_FALSE(v.sections[0].roundEnds);
  EXPECT_EQ(v.sections[1].key, "monthly_flow_limit_section");
  // In a preview the limit section has its own flow: 150,000 of 250,000 is 60%, in the middle
  // tier. With real metrics both sections show the same flow.
  EXPECT_EQ(v.sections[1].percentLabel, "60%");
  EXPECT_EQ(v.sections[1].ringColor, theme.colors.tertiary);
  EXPECT_EQ(v.sections[1].flowAmount, "150,000");
  EXPECT_EQ(v.sections[1].targetAmount, "250,000");
  EXPECT_EQ(v.sections[1].targetLabel, "Limit");
  // The limit is drawn as an open gauge with round ends, the net worth as a closed circle with
  // flat ones.
  EXPECT_EQ(v.sections[1].startAngle, 234);
  EXPECT_EQ(v.sections[1].endAngle, 486);
  EXPECT_TRUE(v.sections[1].roundEnds);
  // An empty account choice previews the empty state.
  const MonthlyFlowMetrics none = previewMonthlyFlowMetrics(config, MonthlyFlowDataSource::of({}), "USD");
  EXPECT_EQ(none.accountCount, 0u);
  EXPECT_EQ(viewOf(config, none, true).emptyText, "No accounts selected");
  // Following every account of a ledger that has none is no empty choice.
  EXPECT_EQ(viewOf(config, none, false, false, lightTheme(), true).emptyText, "No accounts");
  // For a chosen list, the preview's account count is the length of that list.
  EXPECT_EQ(previewMonthlyFlowMetrics(config, MonthlyFlowDataSource::of({"a"}), "USD").accountCount, 1u);
}

TEST(MonthlyFlowViewTest, RatiosColoursAndMissingTargets) {
  const AppThemeData theme = lightTheme();
  // Flow 0: the label 0% (track only: the clamped value is 0).
  const MonthlyFlowViewData zero = viewOf(MonthlyFlowConfig(), metricsOf("0", "1000"));
  // A flow of zero against a known target is a real ratio, so it reads 0% and not the "--" of a
  // missing target.
  EXPECT_EQ(zero.sections[0].percentLabel, "0%");
  EXPECT_EQ(zero.sections[1].percentLabel, "0%");
  // Above the target: the danger colour and the unclamped label.
  const MonthlyFlowViewData over = viewOf(configOf({MonthlyFlowChart::netWorth}), metricsOf("1500", "1000"));
  ASSERT_EQ(over.sections.size(), 1u);
  EXPECT_TRUE(over.singleChart);
  EXPECT_EQ(over.sections[0].percentLabel, "150%");
  // The view data keeps the ratio above 1. The clamping for the ring happens later, in the widget
  // model's rows.
  EXPECT_DOUBLE_EQ(*over.sections[0].ratio, 1.5);
  EXPECT_EQ(over.sections[0].ringColor, theme.colors.error);
  // Net worth not converted or not above 0: no ratio, muted, "--".
  MonthlyFlowMetrics noFx = metricsOf("100", "0");
  // The flag tells a net worth that could not be converted from one that really is zero.
  noFx.netWorthUnavailable = true;
  const MonthlyFlowViewData nv = viewOf(MonthlyFlowConfig(), noFx);
  EXPECT_FALSE(nv.sections[0].ratio);
  EXPECT_EQ(nv.sections[0].percentLabel, "--");
  EXPECT_EQ(nv.sections[0].targetAmount, "--");
  EXPECT_EQ(nv.sections[0].ringColor, monthlyFlowMutedColor(theme));
  // A negative net worth cannot serve as a target: 100 / −50 would read −200%, so the label is
  // "--" here too.
  EXPECT_EQ(viewOf(MonthlyFlowConfig(), metricsOf("100", "-50")).sections[0].percentLabel, "--");
  // Only the limit chart: one gauge section.
  const MonthlyFlowViewData lim = viewOf(configOf({MonthlyFlowChart::limit}), metricsOf("125000", "1"));
  ASSERT_EQ(lim.sections.size(), 1u);
  EXPECT_EQ(lim.sections[0].chart, MonthlyFlowChart::limit);
  // 125000 of 250000 is exactly 0.5 and already belongs to the middle tier. The net worth of 1
  // plays no part, since its chart is not chosen.
  EXPECT_EQ(lim.sections[0].percentLabel, "50%");
  EXPECT_EQ(lim.sections[0].ringColor, theme.colors.tertiary);
  // Left-out trades give the note.
  MonthlyFlowMetrics left = metricsOf("1", "2");
  EXPECT_TRUE(viewOf(MonthlyFlowConfig(), left).note.isEmpty());
  // One currency without a rate is enough for the note, which does not name it.
  left.unconvertedCurrencies = {"JPY"};
  EXPECT_EQ(viewOf(MonthlyFlowConfig(), left).note, "Some flow is excluded because FX rates are missing");
}

TEST(MonthlyFlowViewTest, AccessibilityLabelAndPrivacy) {
  const MonthlyFlowViewData v = viewOf(MonthlyFlowConfig(), metricsOf("3500", "9000"));
  // The label says the flow once and then, for each chart, its percentage and its target. Amounts
  // carry the currency sign and decimals here, unlike the short ones in the sections. 3500 of
  // 250000 is 1.4%, read as 1%.
  EXPECT_EQ(v.accessibleLabel,
            "Monthly flow · USD, Current $3,500.00, Flow vs net worth 39%, Net worth $9,000.00, "
            "Flow vs limit 1%, Limit $250,000.00");
  MonthlyFlowMetrics noFx = metricsOf("3500", "0");
  noFx.netWorthUnavailable = true;
  // Without a net worth the label ends at "--": the target's name and amount are left out.
  EXPECT_EQ(viewOf(configOf({MonthlyFlowChart::netWorth}), noFx).accessibleLabel,
            "Monthly flow · USD, Current $3,500.00, Flow vs net worth --");
  MonthlyFlowMetrics none = metricsOf("1", "1");
  // With no accounts the amounts no longer matter: there are no sections, and the label is the
  // title without a currency followed by the empty text.
  none.accountCount = 0;
  const MonthlyFlowViewData empty = viewOf(MonthlyFlowConfig(), none);
  EXPECT_TRUE(empty.sections.empty());
  EXPECT_EQ(empty.accessibleLabel, "Monthly flow, No accounts selected");
  // Privacy masks the amounts, never the percentages.
  const MonthlyFlowViewData hidden = viewOf(MonthlyFlowConfig(), metricsOf("3500", "9000"), false, true);
  // The mask has the same length whatever the amount, so it does not give away the number of
  // digits.
  EXPECT_EQ(hidden.sections[0].flowAmount, "••••");
  EXPECT_EQ(hidden.sections[0].targetAmount, "••••");
  EXPECT_EQ(hidden.sections[0].percentLabel, "39%");
  EXPECT_EQ(hidden.accessibleLabel,
            "Monthly flow · USD, Current ••••, Flow vs net worth 39%, Net worth ••••, Flow vs limit 1%, Limit ••••");
}

// The net worth of an incomplete valuation carries the mark on its section,
// in its row for the dot and in the screen reader's label; "--" carries none.
TEST(MonthlyFlowViewTest, IncompleteNetWorthIsMarked) {
  const QString note = "Incomplete: some holdings have no price or rate";
  MonthlyFlowMetrics m = metricsOf("3500", "9000");
  m.netWorthIncomplete = true;
  const MonthlyFlowViewData v = viewOf(MonthlyFlowConfig(), m);
  ASSERT_EQ(v.sections.size(), 2u);
  EXPECT_EQ(v.sections[0].targetNote, note);
  EXPECT_TRUE(v.sections[1].targetNote.isEmpty());  // the limit needs no price
  EXPECT_EQ(v.accessibleLabel,
            "Monthly flow · USD, Current $3,500.00, Flow vs net worth 39%, Net worth $9,000.00, " + note +
                ", Flow vs limit 1%, Limit $250,000.00");
  EXPECT_TRUE(viewOf(MonthlyFlowConfig(), metricsOf("3500", "9000")).sections[0].targetNote.isEmpty());
  // Both flags are set now, and the unavailable one wins: with no amount on show there is nothing
  // to mark.
  m.netWorthUnavailable = true;
  EXPECT_TRUE(viewOf(MonthlyFlowConfig(), m).sections[0].targetNote.isEmpty());

  DashboardWidgetInstance w;
  w.id = "w1";
  w.type = "monthly_flow";
  MonthlyFlowWidgetModel model;
  model.setInstance(w, false, false);
  // The same metrics go on to the model, so the flag set above must be cleared first or the mark
  // would be missing.
  m.netWorthUnavailable = false;
  model.setMetrics(m);
  ASSERT_EQ(model.sectionRows().size(), 2);
  // The note has to survive the step from view data to the row map, as QML reads the row.
  EXPECT_EQ(model.sectionRows()[0].toMap().value("targetNote").toString(), note);
  EXPECT_TRUE(model.sectionRows()[1].toMap().value("targetNote").toString().isEmpty());
}

// Takes one model through loading, error, data, a recompute, privacy and edit mode in that order.
// Each step relies on what the model kept from the one before, so the order of the calls matters.
TEST(MonthlyFlowWidgetModelTest, StatesRequestAndTapping) {
  DashboardWidgetInstance w;
  w.id = "w1";
  w.type = "monthly_flow";
  // The stored values are deliberately untidy: the limit is text with a grouping comma, the
  // currency is in lower case and the account ids are out of order.
  w.props = json::parse(R"({"charts": ["limit"], "limitAmount": "12,500", "displayCurrency": "hkd"})");
  w.dataSource = json::parse(R"({"kind": "accounts", "accountIds": ["b", "a"]})");
  w.accentColor = "#FF8800";
  MonthlyFlowWidgetModel model;
  model.setInstance(w, false, false);
  // The request is normalised: ids sorted, the limit parsed to 12500, the currency in upper case.
  // Two instances that differ only in such details therefore ask for the same thing.
  EXPECT_EQ(model.request(), (MonthlyFlowRequest{std::vector<std::string>{"a", "b"}, Decimal(12500), "HKD"}));
  EXPECT_EQ(model.state(), "loading");
  // Until metrics arrive the title has no currency, although the config already names one.
  EXPECT_EQ(model.title(), "Monthly flow");
  EXPECT_TRUE(model.tappable());
  EXPECT_EQ(model.tapRoute(), "/transactions");
  EXPECT_EQ(model.accent(), "#FF8800");

  int retried = 0;
  model.setFailed([&] { ++retried; });
  EXPECT_EQ(model.state(), "error");
  EXPECT_TRUE(model.canRetry());
  model.retry();
  EXPECT_EQ(retried, 1);

  MonthlyFlowMetrics m = metricsOf("2500", "10000", "12500");
  m.displayCurrency = "HKD";
  // Metrics that arrive after a failure replace the error state. 2500 of the limit of 12500 is
  // 20%.
  model.setMetrics(m);
  EXPECT_EQ(model.state(), "data");
  EXPECT_EQ(model.title(), "Monthly flow · HKD");
  ASSERT_EQ(model.sectionRows().size(), 1);
  const QVariantMap row = model.sectionRows()[0].toMap();
  EXPECT_EQ(row.value("percentLabel").toString(), "20%");
  EXPECT_EQ(row.value("key").toString(), "monthly_flow_limit_section");
  // A recompute keeps the numbers on screen.
  model.setLoading();
  EXPECT_EQ(model.state(), "data");
  // Full ring for a ratio above 1; the label stays unclamped.
  model.setMetrics(metricsOf("25000", "1", "12500"));
  // 25000 / 12500 is 2. The row's ratio is cut to 1 because a ring cannot be more than full, while
  // the label still says 200%.
  EXPECT_DOUBLE_EQ(model.sectionRows()[0].toMap().value("ratio").toDouble(), 1.0);
  EXPECT_EQ(model.sectionRows()[0].toMap().value("percentLabel").toString(), "200%");

  // The privacy flag masks the amounts at once, the percentages stay.
  model.setPrivacy(true);
  EXPECT_EQ(model.sectionRows()[0].toMap().value("flowAmount").toString(), "••••");
  EXPECT_EQ(model.sectionRows()[0].toMap().value("percentLabel").toString(), "200%");
  model.setPrivacy(false);
  EXPECT_EQ(model.sectionRows()[0].toMap().value("flowAmount").toString(), "25,000");

  // Edit mode and previews are not tappable; a preview is no button.
  model.setInstance(w, true, false);
  EXPECT_FALSE(model.tappable());
  EXPECT_FALSE(model.canRetry());
  // A preview is in the data state straight after setInstance(), and its title takes HKD from the
  // instance's props.
  MonthlyFlowWidgetModel preview;
  preview.setInstance(w, false, true);
  EXPECT_FALSE(preview.tappable());
  EXPECT_EQ(preview.state(), "data");
  EXPECT_EQ(preview.title(), "Monthly flow · HKD");
  // The preview limit ring uses 150000 against the configured 12500.
  EXPECT_EQ(preview.sectionRows()[0].toMap().value("percentLabel").toString(), "1200%");
}

}  // namespace
}  // namespace cindral::dashboard
