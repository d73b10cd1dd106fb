// Texts, colours, formats, legend, messages and preview data of the
// statistics widget.
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_ui.h"

#include <gtest/gtest.h>

#include "core/formatting/dashboard_formatter.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::dashboard {
namespace {

using L = PnlStatisticsLine;

// Parses the decimal text directly, so expected values such as 0.010476 are compared exactly,
// without a detour through double.
Decimal uiDec(const char* t) { return Decimal::parse(t); }

// The locale lives in the shared L10n instance and one test here leaves it on German, so SetUp
// puts English back before each test. t() asks for the localizations at every call and holds no
// reference across a locale switch.
class PnlStatisticsUiTest : public ::testing::Test {
 protected:
  void SetUp() override { L10n::instance()->setLocale(QLocale(QLocale::English)); }
  const AppLocalizations& t() const { return AppLocalizations::of(); }
  PnlStatisticsTheme theme;
};

// The three options go into the config by position: cumulative, period, benchmark. Swapping two
// arguments still compiles and silently tests the wrong line.
PnlStatisticsConfig uiConfig(PnlLineOptions cumulative, PnlLineOptions period, PnlLineOptions benchmark,
                             PnlStatisticsPeriod p = PnlStatisticsPeriod::daily) {
  PnlStatisticsConfig c;
  c.period = p;
  c.lines = {cumulative, period, benchmark};
  return c;
}

// The flags are enabled, amount, percent, in that order. A line needs the first and at least one
// of the others to count as selected.
constexpr PnlLineOptions kOff{false, false, false};
constexpr PnlLineOptions kAmount{true, true, false};
constexpr PnlLineOptions kPercent{true, false, true};
constexpr PnlLineOptions kBoth{true, true, true};

TEST_F(PnlStatisticsUiTest, AxisPercentAndCompactAmount) {
  const DashboardFormatter f("en");
  struct Case {
    double value;
    const char* text;
  };
  // The number of decimals depends on the unrounded magnitude: 9.96 is below 10, keeps one decimal
  // and rounds to +10.0%, while 10 itself gives +10%. Zero carries no sign.
  for (const Case& c : {Case{9.96, "+10.0%"}, Case{10, "+10%"}, Case{3.456, "+3.5%"}, Case{-12.3, "-12%"},
                        Case{0, "0.0%"}, Case{-9.94, "-9.9%"}, Case{123.4, "+123%"}}) {
    EXPECT_EQ(pnlAxisPercent(f, c.value), QString::fromUtf8(c.text)) << c.value;
  }
  // Compact amounts drop an empty decimal: 1234 becomes +1.2K, but -56000 becomes -56K, not
  // -56.0K. Zero again has no sign.
  EXPECT_EQ(pnlCompactAmount(f, uiDec("1234")), "+1.2K");
  EXPECT_EQ(pnlCompactAmount(f, uiDec("-56000")), "-56K");
  EXPECT_EQ(pnlCompactAmount(f, uiDec("0")), "0");
  // Privacy masks percentages too, unlike the holdings widgets.
  const DashboardFormatter hidden("en", true);
  EXPECT_EQ(pnlAxisPercent(hidden, 9.96), "••••");
  // Zero is masked like every other value here, so the mask does not give away that nothing was
  // earned.
  EXPECT_EQ(pnlAxisPercent(hidden, 0), "••••");
  EXPECT_EQ(pnlCompactAmount(hidden, uiDec("1234")), "••••");
  // The locale's own decimal pattern.
  EXPECT_EQ(pnlAxisPercent(DashboardFormatter("de"), 3.456), "+3,5%");
}

TEST_F(PnlStatisticsUiTest, LabelsByLineAndPeriod) {
  const auto daily = PnlStatisticsPeriod::daily;
  const auto monthly = PnlStatisticsPeriod::monthly;
  EXPECT_EQ(pnlLineLabel(t(), L::cumulative, daily), "Cumulative P&L");
  EXPECT_EQ(pnlLineLabel(t(), L::period, daily), "Daily P&L");
  EXPECT_EQ(pnlLineLabel(t(), L::period, monthly), "Monthly P&L");
  EXPECT_EQ(pnlLineLabel(t(), L::benchmark, daily), "Benchmark");
  EXPECT_EQ(pnlPercentLineLabel(t(), L::cumulative, daily), "TWR");
  EXPECT_EQ(pnlPercentLineLabel(t(), L::period, monthly), "Monthly TWR");
  EXPECT_EQ(pnlPercentLineLabel(t(), L::benchmark, daily), "Benchmark");
  // The name is trimmed before it is joined to the line label. A name of blanks counts as no name
  // and leaves the bare label.
  EXPECT_EQ(pnlSeriesLabel(t(), std::string("  S&P 500 "), L::benchmark, false, daily), "Benchmark S&P 500");
  EXPECT_EQ(pnlSeriesLabel(t(), std::string("  "), L::benchmark, false, daily), "Benchmark");
  // The benchmark name is passed in but must not appear: it belongs to the benchmark line only.
  // The bool asks for the percent series, hence TWR instead of P&L.
  EXPECT_EQ(pnlSeriesLabel(t(), std::string("X"), L::period, true, daily), "Daily TWR");
  EXPECT_EQ(pnlRangeLabel(t(), PnlStatisticsRange::month12), "12M");
  EXPECT_EQ(pnlRangeLabel(t(), PnlStatisticsRange::year5), "5Y");
  EXPECT_EQ(pnlPeriodLabel(t(), monthly), "Monthly");
  // The Chinese variants name the cumulative return.
  L10n::instance()->setLocale(QLocale(QLocale::Chinese, QLocale::China));
  EXPECT_EQ(pnlPercentLineLabel(AppLocalizations::of(), L::cumulative, daily), "累计收益率");
  // German stands for a locale that keeps the abbreviation TWR for the cumulative return, in
  // contrast to the Chinese one above.
  L10n::instance()->setLocale(QLocale(QLocale::German));
  EXPECT_EQ(pnlPercentLineLabel(AppLocalizations::of(), L::cumulative, daily), "TWR");
}

TEST_F(PnlStatisticsUiTest, ColoursFollowTheTheme) {
  const QRgb accent = 0xff112233;
  EXPECT_EQ(pnlLineColor(theme, L::benchmark, accent), accent);
  EXPECT_EQ(pnlLineColor(theme, L::cumulative, accent), theme.secondary);
  EXPECT_EQ(pnlLineColor(theme, L::period, accent), theme.tertiary);
  PnlStatisticsTheme noTertiary = theme;
  // A tertiary colour of 0 means the theme has none, and the period line then shares the secondary
  // colour with the cumulative line.
  noTertiary.tertiary = 0;
  EXPECT_EQ(pnlLineColor(noTertiary, L::period, accent), theme.secondary);
  // Softening changes the opacity, and the flag picks how much: 255 · 0.72 = 183.6 gives alpha
  // 184, 255 · 0.5 = 127.5 gives 128.
  EXPECT_EQ(qAlpha(pnlSoftLineColor(0xff000000, true)), qRound(255 * 0.72));
  EXPECT_EQ(qAlpha(pnlSoftLineColor(0xff000000, false)), qRound(255 * 0.5));
}

TEST_F(PnlStatisticsUiTest, LineSummaryAndInlineFit) {
  EXPECT_EQ(pnlLineSummary(t(), uiConfig(kBoth, kOff, kOff)), "Cumulative P&L（Amount·TWR）");
  // The period line's name follows the config's period, and two spaces separate the lines. The
  // benchmark is fully enabled here and still left out.
  EXPECT_EQ(pnlLineSummary(t(), uiConfig(kAmount, kPercent, kBoth, PnlStatisticsPeriod::monthly)),
            "Cumulative P&L（Amount）  Monthly P&L（TWR）");
  // An enabled line without modes and the benchmark never count.
  EXPECT_EQ(pnlLineSummary(t(), uiConfig({true, false, false}, kOff, kBoth)), "Not selected");

  // A name fits when, once trimmed, it has no more characters than the label. "Cumulative P&L" has
  // 14, so an equal name fits and one more character does not.
  EXPECT_TRUE(pnlBenchmarkNameFitsInline("S&P 500", "Cumulative P&L"));
  EXPECT_TRUE(pnlBenchmarkNameFitsInline("  Cumulative P&L ", "Cumulative P&L"));
  EXPECT_FALSE(pnlBenchmarkNameFitsInline("Cumulative P&L!", "Cumulative P&L"));
  // Code points, not UTF-16 units: four emoji are four characters.
  EXPECT_TRUE(pnlBenchmarkNameFitsInline(QString::fromUtf8("😀😀😀😀"), "abcd"));
}

TEST_F(PnlStatisticsUiTest, PreviewDataByPeriodAndRange) {
  PnlStatisticsConfig c;
  const PnlStatisticsData daily = previewPnlStatisticsData(c, "EUR", PnlStatisticsRange::month6);
  EXPECT_EQ(daily.displayCurrency, "EUR");
  // The preview starts on a fixed date, not today, which is what makes exact dates testable. Index
  // 182 is 182 days after 1 January, so 2 July.
  ASSERT_EQ(daily.cumulative.size(), 183u);
  EXPECT_EQ(daily.cumulative.front().date, QDate(2026, 1, 1));
  EXPECT_EQ(daily.cumulative[182].date, QDate(2026, 7, 2));
  // i = 3: a = 1200 + 165 + 90, b = 2·130 + 90, c = 0.72·a + 0.
  EXPECT_EQ(daily.cumulative[3].amount, uiDec("1455"));
  // Percents are fractions derived from the amount by dividing by 100000: 1455 gives 0.01455, and
  // the benchmark's 1047.6 gives 0.010476.
  EXPECT_EQ(daily.cumulative[3].percent, uiDec("0.01455"));
  EXPECT_EQ(daily.period[3].amount, uiDec("350"));
  EXPECT_EQ(daily.benchmark[3].amount, uiDec("1047.6"));
  EXPECT_EQ(daily.benchmark[3].percent, uiDec("0.010476"));
  EXPECT_EQ(daily.benchmarkName, std::optional<std::string>("S&P 500"));
  EXPECT_EQ(daily.accountCount, 2u);
  EXPECT_FALSE(daily.benchmarkMissing || daily.missingFxRate);
  // A three-year range with daily points does not grow the preview: it gets 30 points.
  EXPECT_EQ(previewPnlStatisticsData(c, "USD", PnlStatisticsRange::year3).cumulative.size(), 30u);

  c.period = PnlStatisticsPeriod::monthly;
  // A currency set in the config wins over the argument. The daily case above left it unset and so
  // showed the EUR passed in.
  c.displayCurrency = "JPY";
  const PnlStatisticsData monthly = previewPnlStatisticsData(c, "EUR", PnlStatisticsRange::year3);
  EXPECT_EQ(monthly.displayCurrency, "JPY");
  // Monthly points sit on month ends, so the day varies with the month: 31 January is followed by
  // 28 February. Index 35 is the last month of the third year.
  ASSERT_EQ(monthly.cumulative.size(), 36u);
  EXPECT_EQ(monthly.cumulative[0].date, QDate(2026, 1, 31));
  EXPECT_EQ(monthly.cumulative[1].date, QDate(2026, 2, 28));
  EXPECT_EQ(monthly.cumulative[35].date, QDate(2028, 12, 31));
  // i = 1: a = 4200 + 680 − 260, b = 0·420 + 520, c = 0.72·a + 140.
  EXPECT_EQ(monthly.cumulative[1].amount, uiDec("4620"));
  EXPECT_EQ(monthly.period[1].amount, uiDec("520"));
  EXPECT_EQ(monthly.benchmark[1].amount, uiDec("3466.4"));
  // A one-month range does not shrink a monthly preview to a single point: it gets 12.
  EXPECT_EQ(previewPnlStatisticsData(c, "EUR", PnlStatisticsRange::month1).cumulative.size(), 12u);
}

PnlStatisticsData uiData(bool withPoints) {
  PnlStatisticsData d;
  d.displayCurrency = "EUR";
  d.accountCount = 1;
  d.availableAccountCount = 1;
  if (withPoints) {
    d.cumulative = {{QDate(2026, 1, 1), uiDec("10"), uiDec("0.01")}};
    // The period point has an amount but deliberately no percent. Tests that configure only
    // percents for this line rely on that gap.
    d.period = {{QDate(2026, 1, 1), uiDec("3"), std::nullopt}};
  }
  return d;
}

TEST_F(PnlStatisticsUiTest, BodyMessageAndNoteRules) {
  const auto amounts = uiConfig(kAmount, kAmount, kOff);
  PnlStatisticsData d = uiData(false);
  d.accountCount = 0;
  // With accounts available but none chosen the text asks about the selection; once none are
  // available either, it changes to "No accounts".
  EXPECT_EQ(pnlStatisticsMessages(t(), amounts, d).body, "No accounts selected");
  d.availableAccountCount = 0;
  EXPECT_EQ(pnlStatisticsMessages(t(), amounts, d).body, "No accounts");

  // Only amount lines, no data, FX missing: body and note both say so.
  d = uiData(false);
  d.missingFxRate = true;
  auto m = pnlStatisticsMessages(t(), amounts, d);
  EXPECT_EQ(m.body, "No FX rate for EUR; amount lines may be incomplete.");
  EXPECT_EQ(m.note, m.body);
  EXPECT_EQ(m.bodyIcon, "show_chart");
  // A percent line among them: the FX text leaves the body, stays in the note.
  m = pnlStatisticsMessages(t(), uiConfig(kAmount, kPercent, kOff), d);
  EXPECT_EQ(m.body, "No P&L data");
  EXPECT_EQ(m.note, "No FX rate for EUR; amount lines may be incomplete.");

  // Benchmark without quotes: body with the query-stats icon while no line
  // has data; with data only the note carries it.
  d = uiData(false);
  d.benchmarkMissing = true;
  const auto withBenchmark = uiConfig(kAmount, kOff, kAmount);
  m = pnlStatisticsMessages(t(), withBenchmark, d);
  EXPECT_EQ(m.body, "Benchmark quotes are insufficient.");
  EXPECT_EQ(m.bodyIcon, "query_stats");
  EXPECT_EQ(m.note, "Benchmark quotes are insufficient.");
  d = uiData(true);
  d.benchmarkMissing = true;
  d.missingFxRate = true;
  m = pnlStatisticsMessages(t(), withBenchmark, d);
  EXPECT_TRUE(m.body.isEmpty());
  // Both warnings share the note, FX first, joined by a middle dot. The body stays empty because
  // the cumulative line has something to draw.
  EXPECT_EQ(m.note, "No FX rate for EUR; amount lines may be incomplete. · Benchmark quotes are insufficient.");
  // A disabled benchmark line ignores the flag.
  EXPECT_TRUE(pnlStatisticsMessages(t(), amounts, uiData(true)).note.isEmpty());
  // Percents configured but only amounts present: no data for that line.
  EXPECT_EQ(pnlStatisticsMessages(t(), uiConfig(kOff, kPercent, kOff), uiData(true)).body, "No P&L data");
}

TEST_F(PnlStatisticsUiTest, LegendItemsAndAccessibilityLabel) {
  PnlStatisticsData d = previewPnlStatisticsData({}, "USD", PnlStatisticsRange::month1);
  const QRgb accent = 0xff0000ff;
  const auto config = uiConfig(kBoth, kOff, kAmount);
  const auto large = buildPnlLegendItems(t(), theme, accent, config, d, DashboardWidgetSize::large);
  // Cumulative gives two entries, amount and TWR, the disabled period line none, and the benchmark
  // one.
  ASSERT_EQ(large.size(), 3u);
  EXPECT_EQ(large[0], (PnlLegendItem{L::cumulative, theme.secondary, "Cumulative P&L", false, false}));
  // The last flag marks the soft variant, which TWR takes only beside its own amount line; the
  // flag before it stays true for TWR either way.
  EXPECT_EQ(large[1], (PnlLegendItem{L::cumulative, pnlSoftLineColor(theme.secondary, false), "TWR", true, true}));
  EXPECT_EQ(large[2], (PnlLegendItem{L::benchmark, accent, "S&P 500", false, false}));
  const auto medium = buildPnlLegendItems(t(), theme, accent, config, d, DashboardWidgetSize::medium);
  // The large legend shows the bare name, the medium one puts the line label in front.
  EXPECT_EQ(medium[2].label, "Benchmark S&P 500");
  // TWR alone is neither soft nor pale.
  const auto twrOnly = buildPnlLegendItems(t(), theme, accent, uiConfig(kPercent, kOff, kOff), d, DashboardWidgetSize::large);
  ASSERT_EQ(twrOnly.size(), 1u);
  EXPECT_EQ(twrOnly[0], (PnlLegendItem{L::cumulative, theme.secondary, "TWR", true, false}));

  const DashboardFormatter f("en");
  // Last point i = 29: a = 1200 + 1595 + 180 = 2975, percent 2.975 %.
  EXPECT_EQ(pnlSemanticsLabel(f, t(), config, d, PnlStatisticsRange::month1),
            "P&L trend · USD, Daily, 1M, Cumulative P&L +3K, +3.0%, Benchmark S&P 500");
  EXPECT_EQ(pnlSemanticsLabel(DashboardFormatter("en", true), t(), config, d, PnlStatisticsRange::month1),
            "P&L trend · USD, Daily, 1M, Cumulative P&L ••••, ••••, Benchmark S&P 500");
}

TEST_F(PnlStatisticsUiTest, AccessibilityLabelNamesIncompletePointsOnlyWhenDrawn) {
  const DashboardFormatter f("en");
  // Only the cumulative values are read out, even in the cases that draw the period line too. An
  // incomplete period amount must still add the marker.
  const QString base = "P&L trend · EUR, Daily, 1M, Cumulative P&L +10, +1.0%";
  const QString marked = base + ", Incomplete: some holdings have no price or rate";
  struct Case {
    const char* name;
    PnlLineOptions cumulative;
    PnlLineOptions period;
    bool cumulativeIncomplete;
    bool periodIncomplete;
    QString expected;
  };
  const Case cases[] = {
      {"complete days", kBoth, kAmount, false, false, base},
      {"incomplete cumulative point", kBoth, kOff, true, false, marked},
      {"incomplete period amount", kBoth, kAmount, false, true, marked},
      // The period line is off, or draws only a percent this point lacks.
      {"line not shown", kBoth, kOff, false, true, base},
      {"value not drawn", kBoth, kPercent, false, true, base},
  };
  // Each case gets fresh data, so a flag set for one cannot leak into the next. The trace names
  // the failing row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PnlStatisticsData d = uiData(true);
    d.cumulative[0].incomplete = c.cumulativeIncomplete;
    d.period[0].incomplete = c.periodIncomplete;
    EXPECT_EQ(pnlSemanticsLabel(f, t(), uiConfig(c.cumulative, c.period, kOff), d, PnlStatisticsRange::month1),
              c.expected);
  }
}

}  // namespace
}  // namespace cindral::dashboard
