// The shared portfolio views: gain colour, summary card, holding tile,
// net-worth chart model and treemap layout.
#include <gtest/gtest.h>

#include <QLocale>

#include "core/theme/app_theme.h"
#include "core/formatting/number_format.h"
#include "features/portfolio/domain/net_worth.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/portfolio/presentation/widgets/holding_tile.h"
#include "features/portfolio/presentation/widgets/holdings_treemap.h"
#include "features/portfolio/presentation/widgets/net_worth_chart.h"
#include "features/portfolio/presentation/widgets/portfolio_colors.h"
#include "features/portfolio/presentation/widgets/portfolio_summary_card.h"
#include "l10n/generated/app_localizations_en.h"

namespace cindral::portfolio {
namespace {

// Feeds hand-built portfolio results to the builders behind the shared widgets and checks the
// text, tones and geometry they return, without drawing anything. The helpers turn decimal strings
// into summaries, holdings and net-worth histories, and each test passes these on with the English
// texts or the fixed US locale. Expected money strings mostly come from the same formatters the
// views use, so the tests pin which amount is shown rather than its punctuation. Tests build their
// own data; the one shared state is the privacy mask switch, which has to be off again when a test
// ends.
Decimal dec(const char* s) { return Decimal::parse(s); }
const QLocale kEn(QLocale::English, QLocale::UnitedStates);

// Neutral is decided by numeric value, not by text or sign: "-0.000" carries a minus and three
// decimals and still counts as zero, while one cent either way already takes a colour. The three
// colours differ, so a mix-up can't pass unnoticed.
TEST(GainColorTest, ZeroAtAnyScaleAndNoneAreNeutral) {
  const MarketColors colors{0xff00ff00, 0xffff0000, 0xff888888};
  EXPECT_EQ(gainColor(colors, std::nullopt), colors.neutral);
  EXPECT_EQ(gainColor(colors, dec("0")), colors.neutral);
  EXPECT_EQ(gainColor(colors, dec("0.00")), colors.neutral);
  EXPECT_EQ(gainColor(colors, dec("-0.000")), colors.neutral);
  EXPECT_EQ(gainColor(colors, dec("0.01")), colors.up);
  EXPECT_EQ(gainColor(colors, dec("-0.01")), colors.down);
}

// Only the cost varies between tests. The other amounts fix the totals: 1200 market value + 300
// cash = 1500, and 200 unrealized + 50 realized - 10 income = 240 total gain.
kernel::PortfolioSummary summaryOf(const char* cost) {
  kernel::PortfolioSummary s;
  s.baseCurrency = "USD";
  s.marketValue = dec("1200");
  s.cash = dec("300");
  s.costBasis = dec(cost);
  s.unrealizedGain = dec("200");
  s.realizedGain = dec("50");
  s.income = dec("-10");
  return s;
}

TEST(PortfolioSummaryCardTest, TotalsGainAndMetrics) {
  const AppLocalizationsEn en;
  const auto v = buildPortfolioSummaryCard(en, kEn, summaryOf("1000"));
  EXPECT_EQ(v.totalValue, formatMoney(kEn, dec("1500"), u"USD"));
  EXPECT_EQ(v.gain, formatMoney(kEn, dec("240"), u"USD", {.isSigned = true}));
  EXPECT_TRUE(v.gain.startsWith(u'+'));
  EXPECT_EQ(v.gainLabel, "Total gain");  // not to be read as the time-weighted return
  // The base is the cost, not the total value: 240 / 1000 = 0.24, where 240 / 1500 would give
  // 0.16.
  EXPECT_EQ(v.gainPct, formatPercent(kEn, dec("0.24"), {.decimalDigits = 2, .isSigned = true}));
  EXPECT_EQ(v.gainTone, GainTone::up);
  EXPECT_EQ(v.metrics[0].value, formatMoney(kEn, dec("1000"), u"USD"));
  EXPECT_EQ(v.metrics[1].value, formatMoney(kEn, dec("300"), u"USD"));
  EXPECT_TRUE(v.metrics[2].coloured);
  EXPECT_EQ(v.notice, PortfolioSummaryCardView::Notice::none);
}

// A percentage needs a positive base. Zero can't divide the gain of 240, and -5 would turn it into
// -48, a loss of 4800 % shown beside a positive amount, so both give the dash.
TEST(PortfolioSummaryCardTest, NoPositiveCostShowsDashForThePercentage) {
  const AppLocalizationsEn en;
  EXPECT_EQ(buildPortfolioSummaryCard(en, kEn, summaryOf("0")).gainPct, kMissingValue.toString());
  EXPECT_EQ(buildPortfolioSummaryCard(en, kEn, summaryOf("-5")).gainPct, kMissingValue.toString());
}

// The card has room for one notice, and a missing rate outranks a mere conversion. Clearing the
// first flag and building again shows that the second was only held back.
TEST(PortfolioSummaryCardTest, OnlyTheMissingRateNoticeWhenBothApply) {
  const AppLocalizationsEn en;
  auto s = summaryOf("1000");
  s.fxMissing = true;
  s.fxConverted = true;
  auto v = buildPortfolioSummaryCard(en, kEn, s);
  EXPECT_EQ(v.notice, PortfolioSummaryCardView::Notice::fxMissing);
  EXPECT_EQ(v.noticeText, en.dashboardFxMissing());
  s.fxMissing = false;
  v = buildPortfolioSummaryCard(en, kEn, s);
  EXPECT_EQ(v.notice, PortfolioSummaryCardView::Notice::fxConverted);
  EXPECT_EQ(v.noticeText, en.dashboardFxConverted(QStringLiteral("USD")));
}

// Without a value both the market value and the unrealized gain stay unset, which is how a holding
// without a price looks to the views; a value of "0" is a price and sets both. The gain is value
// minus cost, so 1500 against 1000 gives 500.
kernel::HoldingResult holding(const char* symbol, const char* qty, const char* cost,
                              std::optional<const char*> value) {
  kernel::HoldingResult h;
  h.assetId = std::string("asset-") + symbol;
  h.symbol = symbol;
  h.name = symbol;
  h.currency = "USD";
  h.quantity = dec(qty);
  h.costBasis = dec(cost);
  if (value) {
    h.marketValue = dec(*value);
    h.unrealizedGain = dec(*value) - dec(cost);
  }
  return h;
}

TEST(HoldingTileTest, BadgeLetters) {
  EXPECT_EQ(holdingBadge(QStringLiteral("a")), QStringLiteral("A"));
  EXPECT_EQ(holdingBadge(QStringLiteral("ab")), QStringLiteral("AB"));
  EXPECT_EQ(holdingBadge(QStringLiteral("msft")), QStringLiteral("MS"));
}

TEST(HoldingTileTest, PricedHoldingSubtitleParts) {
  const AppLocalizationsEn en;
  auto h = holding("AAPL", "10", "1000", "1500");
  h.weight = dec("0.25");
  h.dayChange = dec("-12");
  h.dayChangePct = dec("-0.008");
  const auto v = buildHoldingTile(en, kEn, h, true);
  // The price after the @ is the average cost, 1000 / 10 = 100, not the current price of 150.
  // Weight and day change are fractions: 0.25 reads 25% and -0.008 reads -0.80%.
  EXPECT_EQ(v.subtitle, QStringLiteral("10 @ ") + formatMoney(kEn, dec("100"), u"USD") + QStringLiteral(" · ") +
                            en.portfolioWeight() + QStringLiteral(" 25%") + QStringLiteral(" · ") +
                            en.portfolioDayChange() + QLatin1Char(' ') +
                            formatMoney(kEn, dec("-12"), u"USD", {.isSigned = true}) + QStringLiteral(" (-0.80%)"));
  EXPECT_EQ(v.value, formatMoney(kEn, dec("1500"), u"USD"));
  // The tone follows the unrealized gain of 500, not the day change, which is negative here.
  EXPECT_EQ(v.detailTone, GainTone::up);
  EXPECT_TRUE(v.editable);
}

// The helper leaves weight, value and gain unset, so the subtitle has no weight part, the dash
// stands in for the value, and the tone has no gain to follow.
TEST(HoldingTileTest, UnpricedHoldingShowsDashAndNoPrice) {
  const AppLocalizationsEn en;
  const auto v = buildHoldingTile(en, kEn, holding("XYZ", "3", "30", std::nullopt), false);
  EXPECT_EQ(v.value, kMissingValue.toString());
  EXPECT_EQ(v.detail, en.portfolioNoPrice());
  EXPECT_TRUE(v.unpriced);
  EXPECT_FALSE(v.subtitle.contains(en.portfolioWeight()));
  EXPECT_EQ(v.detailTone, GainTone::neutral);
}

// Assets of 10 and liabilities of 10 cancel out, so the net worth of a point equals its portfolio
// value. By default that is 1000 plus the day's index, which lets a test read from a point's y
// which day it came from.
kernel::NetWorthHistory history(int days, const char* value = nullptr) {
  kernel::NetWorthHistory h;
  h.baseCurrency = "EUR";
  for (int i = 0; i < days; ++i) {
    kernel::NetWorthHistoryPoint p;
    p.date = kernel::KernelDate::fromCivil(2024, 1, 1 + i);
    p.portfolioValue = value ? dec(value) : Decimal(1000 + i);
    p.alternativeValue = dec("10");
    p.liabilities = dec("10");
    h.points.push_back(p);
  }
  return h;
}

// A step of 2 would leave 181 of the 361 points, one more than the 180 that pass whole, hence step
// 3: days 0, 3, … 360 make 121 points. The x axis counts kept points, not days, so it ends at 120
// while the last y is that of day 360.
TEST(NetWorthChartTest, LongSeriesKeepsEveryThirdAndTheLast) {
  const auto v = buildNetWorthChart(AppLocalizationsEn(), kEn, history(361));
  ASSERT_EQ(v.points.size(), 121u);
  EXPECT_DOUBLE_EQ(v.points.front().y, 1000);
  EXPECT_DOUBLE_EQ(v.points[1].y, 1003);
  EXPECT_DOUBLE_EQ(v.points.back().y, 1360);
  EXPECT_DOUBLE_EQ(v.maxX, 120);
  EXPECT_EQ(thinnedIndices(180).size(), 180u);
  const auto odd = thinnedIndices(362);  // step 3: 0..360, then 361 added
  EXPECT_EQ(odd.size(), 122u);
  EXPECT_EQ(odd.back(), 361u);
}

// Equal values span no height, so the axis can't be scaled to them directly. The limits end up at
// 498.84 and 501.16, symmetric around 500, which puts the value on the middle one of the five grid
// lines.
TEST(NetWorthChartTest, FlatSeriesIsWidenedThenPadded) {
  const auto v = buildNetWorthChart(AppLocalizationsEn(), kEn, history(5, "500"));
  EXPECT_NEAR(v.minY, 500 - 1.16, 1e-9);
  EXPECT_NEAR(v.maxY, 500 + 1.16, 1e-9);
  ASSERT_EQ(v.gridY.size(), 5u);
  EXPECT_NEAR(v.gridY[2], 500, 1e-9);
  EXPECT_TRUE(v.points.front().tooltip.startsWith(QStringLiteral("2024-01-01\n")));
  // (5 - 1) / 3 apart: positions 0, 1.33, 2.67, 4.
  ASSERT_EQ(v.labels.size(), 4u);
  // Position 1.33 shows the day at index 1, 2 January, and position 4 is the last of the five
  // days.
  EXPECT_EQ(v.labels[1].text, QStringLiteral("01/02"));
  EXPECT_EQ(v.labels[3].text, QStringLiteral("01/05"));
}

TEST(NetWorthChartTest, IncompleteDaysMarkTheirPointsAndSayWhy) {
  const AppLocalizationsEn en;
  auto h = history(5);
  h.points[1].valueStatus = kernel::ValueStatus::partialUnpriced;
  h.points[3].valueStatus = kernel::ValueStatus::unavailable;
  const auto v = buildNetWorthChart(en, kEn, h);
  ASSERT_EQ(v.points.size(), 5u);
  for (std::size_t i = 0; i < v.points.size(); ++i) {
    const bool incomplete = i == 1 || i == 3;
    EXPECT_EQ(v.points[i].incomplete, incomplete) << i;
    // Compared as a flag for each point, so the complete days must also lack the explanation.
    EXPECT_EQ(v.points[i].tooltip.endsWith(u'\n' + en.dashboardDailyPnlIncompleteDay()), incomplete) << i;
  }
  // The mark has to survive the conversion to a variant map as well, under these exact key names.
  EXPECT_EQ(toVariant(v).value("points").toList()[1].toMap().value("incomplete"), true);

  // A thinned point stands for the days it hides: one incomplete day among
  // them marks it, the days around stay plain.
  auto long_ = history(361);  // step 3: kept 0, 3, 6, …
  long_.points[4].valueStatus = kernel::ValueStatus::partialUnpriced;
  const auto thinned = buildNetWorthChart(en, kEn, long_);
  EXPECT_FALSE(thinned.points[1].incomplete);  // day 3
  EXPECT_TRUE(thinned.points[2].incomplete);   // day 6 stands for 4 to 6
  EXPECT_FALSE(thinned.points[3].incomplete);
}

TEST(NetWorthChartTest, FewerThanTwoPointsIsThePlaceholder) {
  EXPECT_TRUE(buildNetWorthChart(AppLocalizationsEn(), kEn, history(0)).placeholder);
  EXPECT_TRUE(buildNetWorthChart(AppLocalizationsEn(), kEn, history(1)).placeholder);
  EXPECT_FALSE(buildNetWorthChart(AppLocalizationsEn(), kEn, history(2)).placeholder);
}

std::vector<Decimal> decs(std::initializer_list<const char*> values) {
  std::vector<Decimal> out;
  for (const char* v : values) out.push_back(dec(v));
  return out;
}

// Rectangles are given as left, top, right, bottom, and each cut crosses the longer side. In the
// second case 50 of 100 takes the left 200 × 200; the rest is a square, and a tie is cut across
// the height, so 30 of the remaining 50 gets 200 × 30 / 50 = 120.
TEST(TreemapLayoutTest, SliceAndDice) {
  struct Case {
    std::vector<Decimal> values;
    double width, height;
    std::vector<TreemapRect> expected;
  };
  const std::vector<Case> cases = {
      {decs({"75", "25"}), 400, 200, {{0, 0, 300, 200}, {300, 0, 400, 200}}},
      {decs({"50", "30", "20"}), 400, 200, {{0, 0, 200, 200}, {200, 0, 400, 120}, {200, 120, 400, 200}}},
      {decs({"10"}), 400, 200, {{0, 0, 400, 200}}},
      // Taller than wide: the first cut is across the height.
      {decs({"75", "25"}), 100, 200, {{0, 0, 100, 150}, {0, 150, 100, 200}}},
  };
  for (const auto& c : cases) {
    Decimal total;
    for (const auto& v : c.values) total += v;
    const auto rects = treemapLayout(c.values, total, c.width, c.height);
    ASSERT_EQ(rects.size(), c.expected.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
      EXPECT_NEAR(rects[i].left, c.expected[i].left, 1e-9) << i;
      EXPECT_NEAR(rects[i].top, c.expected[i].top, 1e-9) << i;
      EXPECT_NEAR(rects[i].right, c.expected[i].right, 1e-9) << i;
      EXPECT_NEAR(rects[i].bottom, c.expected[i].bottom, 1e-9) << i;
    }
  }
}

// The priced values run from 100 to 124, with the one at index 3 raised to 100000, so the tiles
// are BIG and the 19 values from 106 to 124. Shares must be taken from the kept values alone, or
// the tiles would not add up to the full 400 × 200.
TEST(TreemapTest, OnlyTheTwentyLargestPricedHoldingsFillTheArea) {
  std::vector<kernel::HoldingResult> hs;
  // The temporary string lives until the end of this statement, and holding() has parsed the text
  // by then.
  for (int i = 0; i < 25; ++i) hs.push_back(holding("S", "1", "1", std::to_string(100 + i).c_str()));
  hs[3].symbol = "BIG";
  hs[3].marketValue = dec("100000");
  hs.push_back(holding("NOPRICE", "1", "1", std::nullopt));
  hs.push_back(holding("ZERO", "1", "1", "0"));
  hs.push_back(holding("NEG", "1", "1", "-5"));
  // Pointers are taken only after the last push_back, because a growing vector moves its elements
  // and would leave earlier pointers dangling.
  std::vector<const kernel::HoldingResult*> ptrs;
  for (const auto& h : hs) ptrs.push_back(&h);
  const auto tiles = buildTreemap(kEn, ptrs, QStringLiteral("USD"), 400);
  ASSERT_EQ(tiles.size(), 20u);
  EXPECT_EQ(tiles.front().symbol, QStringLiteral("BIG"));
  double area = 0;
  for (const auto& t : tiles) {
    area += t.rect.width() * t.rect.height();
    EXPECT_NE(t.symbol, QStringLiteral("NOPRICE"));
  }
  EXPECT_NEAR(area, 400 * 200, 1e-6);
  EXPECT_TRUE(buildTreemap(kEn, {}, QStringLiteral("USD"), 400).empty());
}

TEST(TreemapTest, TextNeedsMoreThanFiftyFourPixels) {
  // 54 of 400 is 13.5 %: the first tile is exactly 54 wide.
  auto a = holding("A", "1", "1", "13.5");
  auto b = holding("B", "1", "1", "86.5");
  // A is passed first but comes out second, since tiles are ordered by falling value.
  const auto tiles = buildTreemap(kEn, {&a, &b}, QStringLiteral("USD"), 400);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[1].symbol, QStringLiteral("A"));
  EXPECT_NEAR(tiles[1].rect.width(), 54, 1e-9);
  EXPECT_FALSE(tiles[1].showSymbol);
  EXPECT_FALSE(tiles[1].showValue);
  EXPECT_TRUE(tiles[0].showSymbol);
  EXPECT_TRUE(tiles[0].showValue);
}

TEST(TreemapTest, PrivacyMasksTheValues) {
  auto a = holding("A", "1", "1", "10");
  setPrivacyMaskEnabled(true);
  const auto tiles = buildTreemap(kEn, {&a}, QStringLiteral("USD"), 400);
  // Switched off before the first ASSERT: a failing ASSERT leaves the test at once and would keep
  // the mask on for the tests after it.
  setPrivacyMaskEnabled(false);
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0].value, kPrivacyMask.toString());
}

}  // namespace
}  // namespace cindral::portfolio
