// The holdings toolkit: tiers and colours of entries, compact texts under
// privacy mode, axis-label wrapping, the visible range, slots and the
// gesture guard.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/formatting/number_format.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_toolkit.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::dashboard {
namespace {

// Checks the toolkit's free functions and its gesture guard by value, without a window. Entry
// tests build bare items, pass them in with targets and volatilities keyed by item id, and read
// tier and colour back by index. Two pieces of state outlive a single test: the locale, which this
// helper switches to English before it hands out the texts, and the privacy mask, which its test
// turns off again. The guard test runs on a clock it moves by hand.
const AppLocalizations& englishTexts() {
  L10n::instance()->setLocale(QLocale(QLocale::English));
  return AppLocalizations::of();
}

// Market value, price and ratio stay unset, so profit and loss is the one figure that varies;
// nullopt stands for an item whose profit is not known.
HoldingDetailItem toolkitItem(std::string id, std::optional<Decimal> pnl) {
  HoldingDetailItem i;
  i.id = id;
  i.symbol = id;
  i.quantity = Decimal(1);
  i.costBasis = Decimal(10);
  i.unrealizedPnl = pnl;
  return i;
}

TEST(HoldingsToolkitTest, TiersAndColoursOfEntries) {
  const HoldingRiskThresholds th;  // 0.15, 0.25, 0.4
  HoldingsChartTheme theme;
  std::vector<HoldingDetailItem> items;
  HoldingVolatilities vols;
  // A tier's lower bound belongs to it: 0.15 is already medium and 0.4 already extreme, while 0.3
  // falls between 0.25 and 0.4 and is high. Negative, infinite, NaN and empty volatilities end in
  // unknown, so infinity does not count as extreme.
  const std::vector<std::pair<std::optional<double>, HoldingRiskTier>> cases = {
      {-0.01, HoldingRiskTier::unknown},
      {std::numeric_limits<double>::infinity(), HoldingRiskTier::unknown},
      {std::nan(""), HoldingRiskTier::unknown},
      {std::nullopt, HoldingRiskTier::unknown},
      {0.1, HoldingRiskTier::low},
      {0.15, HoldingRiskTier::medium},  // equal to lowMax
      {0.3, HoldingRiskTier::high},
      {0.4, HoldingRiskTier::extreme},  // equal to highMax
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    items.push_back(toolkitItem("h" + std::to_string(i), Decimal(1)));
    // The generated id ties an item to its volatility. For the nullopt case the key exists with an
    // empty value, whereas the item added after the loop has no key; both must give unknown.
    vols["h" + std::to_string(i)] = cases[i].first;
  }
  items.push_back(toolkitItem("none", std::nullopt));  // no volatility entry at all
  ResolvedHoldingTargets targets;
  targets["h0"][HoldingTargetKind::build] = Decimal(5);
  const auto risk = buildHoldingEntries(theme, HoldingsWidgetGrouping::risk, items, targets, th, vols);
  ASSERT_EQ(risk.size(), items.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(risk[i].tier, cases[i].second) << i;
    EXPECT_EQ(risk[i].color, holdingRiskColor(Brightness::light, cases[i].second)) << i;
  }
  // A literal value, since the loop compares with holdingRiskColor itself and would not notice
  // that function returning another colour.
  EXPECT_EQ(risk[0].color, 0xFF8E8E93u);
  EXPECT_EQ(risk.back().tier, HoldingRiskTier::unknown);
  EXPECT_EQ(risk[0].target(HoldingTargetKind::build), Decimal(5));
  EXPECT_FALSE(risk[1].target(HoldingTargetKind::build));

  // The zero is parsed from 0.00, so a zero with decimals must also count as flat. A missing
  // profit shares its neutral colour.
  const std::vector<HoldingDetailItem> pnl = {toolkitItem("up", Decimal(3)), toolkitItem("down", Decimal(-1)),
                                              toolkitItem("zero", Decimal::parse("0.00")),
                                              toolkitItem("missing", std::nullopt)};
  const auto byPnl = buildHoldingEntries(theme, HoldingsWidgetGrouping::pnl, pnl, {}, th, {});
  EXPECT_EQ(byPnl[0].color, theme.market.up);
  EXPECT_EQ(byPnl[1].color, theme.market.down);
  EXPECT_EQ(byPnl[2].color, theme.market.neutral);
  EXPECT_EQ(byPnl[3].color, theme.market.neutral);
  EXPECT_EQ(holdingRiskColor(Brightness::dark, HoldingRiskTier::extreme), 0xFFFF453Au);
}

TEST(HoldingsToolkitTest, LegendsListTiersMostVolatileFirst) {
  const auto& texts = englishTexts();
  HoldingsChartTheme theme;
  const auto risk = holdingsGroupingLegend(texts, theme, HoldingsWidgetGrouping::risk);
  ASSERT_EQ(risk.size(), 5u);
  EXPECT_EQ(risk[0].label, QStringLiteral("Extreme"));
  EXPECT_EQ(risk[3].label, QStringLiteral("Low"));
  EXPECT_EQ(risk[4].label, QStringLiteral("Unknown"));
  const auto pnl = holdingsGroupingLegend(texts, theme, HoldingsWidgetGrouping::pnl);
  ASSERT_EQ(pnl.size(), 3u);
  EXPECT_EQ(pnl[0], (HoldingsLegendItem{theme.market.up, QStringLiteral("Profit")}));
  EXPECT_EQ(pnl[2].label, QStringLiteral("Flat"));
  EXPECT_EQ(holdingGroupingLabel(texts, HoldingsWidgetGrouping::risk, true), QStringLiteral("Risk"));
  EXPECT_EQ(holdingViewModeLabel(texts, HoldingsViewMode::global, true), QStringLiteral("All"));
  EXPECT_EQ(holdingViewModeLabel(texts, HoldingsViewMode::global), QStringLiteral("Global"));
}

TEST(HoldingsToolkitTest, CompactTextsAndPrivacy) {
  const QLocale en(QLocale::English);
  // Ratios are scaled by 100 and shown with one decimal, so -0.10909091 becomes -10.9%. Gains get
  // a plus sign, zero gets no sign.
  EXPECT_EQ(formatCompactPercent(en, Decimal::parse("-0.10909091")), QStringLiteral("-10.9%"));
  EXPECT_EQ(formatCompactPercent(en, Decimal::parse("0.2")), QStringLiteral("+20.0%"));
  EXPECT_EQ(formatCompactPercent(en, Decimal(0)), QStringLiteral("0.0%"));
  EXPECT_EQ(formatCompactPercent(en, Decimal::parse("-0.05")), QStringLiteral("-5.0%"));
  EXPECT_EQ(formatCompactPercent(en, std::optional<Decimal>()), QStringLiteral("—"));
  EXPECT_EQ(formatCompactPercent(en, std::optional<double>(0.123)), QStringLiteral("+12.3%"));
  EXPECT_EQ(formatCompactSignedAmount(en, Decimal(1500)), QStringLiteral("+1.5K"));
  EXPECT_EQ(formatCompactSignedAmount(en, Decimal(0)), QStringLiteral("0"));
  EXPECT_EQ(formatCompactSignedAmount(en, Decimal(-1200)), QStringLiteral("-1.2K"));
  EXPECT_EQ(formatCompactAmount(en, Decimal(22000)), QStringLiteral("22K"));
  // Chinese compacts by ten thousands where English uses thousands: 22000 / 10000 = 2.2.
  EXPECT_EQ(formatCompactAmount(QLocale(QLocale::Chinese, QLocale::China), Decimal(22000)), QStringLiteral("2.2万"));

  // The mask hides an amount together with its sign, so a gain cannot be told from a loss. A
  // missing amount still shows the dash, and percentages stay readable.
  setPrivacyMaskEnabled(true);
  EXPECT_EQ(formatCompactSignedAmount(en, Decimal(1500)), QStringLiteral("••••"));
  EXPECT_EQ(formatCompactAmount(en, std::nullopt), QStringLiteral("—"));
  EXPECT_EQ(formatCompactPercent(en, Decimal::parse("0.2")), QStringLiteral("+20.0%"));
  // The mask is global state; left on, it would turn amounts formatted by later tests in this
  // process into dots.
  setPrivacyMaskEnabled(false);


  EXPECT_EQ(formatThresholdPercent(0.15), QStringLiteral("15%"));
  EXPECT_EQ(formatThresholdPercent(0.125), QStringLiteral("12.5%"));
  EXPECT_EQ(contrastColor(0xFF000000), 0xFFFFFFFFu);
  EXPECT_EQ(contrastColor(0xFFFFFFFF), 0xFF000000u);
  EXPECT_EQ(contrastColor(0xFF007AFF), 0xFFFFFFFFu);
}

TEST(HoldingsToolkitTest, WrapAxisLabel) {
  // A space is preferred as the break: the 20-letter word stays whole because its label has one,
  // while Microsoftware, with none, is cut after 8 letters into 8 and 5. With two spaces, abc def
  // gh breaks at the second, giving 7 and 2 characters.
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("  Apple  "), QStringLiteral("Apple")},
      {QStringLiteral("Computer Hardware"), QStringLiteral("Computer\nHardware")},  // 8 and 8
      {QStringLiteral("Tencent Holding"), QStringLiteral("Tencent\nHolding")},      // 7 and 7
      {QStringLiteral("Abcdefg Abcdefgh"), QStringLiteral("Abcdefg\nAbcdefgh")},    // 7 and 8 letters
      {QStringLiteral("abc def gh"), QStringLiteral("abc def\ngh")},
      {QStringLiteral("Microsoftware"), QStringLiteral("Microsof\ntware")},
      {QStringLiteral("Supercalifragilistic x"), QStringLiteral("Supercalifragilistic\nx")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(wrapAxisLabel(in), out) << in.toStdString();
}

TEST(HoldingsToolkitTest, VisibleRangeAndSlots) {
  EXPECT_EQ(visibleEntryRange(5, 0, 0, 200), std::make_pair(0, 5));
  // The range is half open: 130 / 50 = 2.6 rounds down to 2, and (130 + 200) / 50 = 6.6 rounds up
  // to 7.
  EXPECT_EQ(visibleEntryRange(10, 130, 50, 200), std::make_pair(2, 7));
  EXPECT_EQ(visibleEntryRange(10, 5000, 50, 200), std::make_pair(9, 10));
  EXPECT_EQ(visibleEntryRange(0, 0, 50, 200), std::make_pair(0, 0));

  const auto ten = holdingsChartSlots(10, 300, HoldingsViewMode::detail);
  // With many entries, detail mode fits 4.65 columns into the width: 300 / 4.65 = 64.52 each, so
  // ten of them need 645.16 and have to scroll.
  EXPECT_NEAR(ten.slot, 300 / 4.65, 1e-9);
  EXPECT_NEAR(ten.content, 645.16, 0.01);
  const auto three = holdingsChartSlots(3, 300, HoldingsViewMode::detail);
  // Three columns of 64.52 would fill just 193.5 of the 300, so each gets an extent of 300 / 3 =
  // 100 while its slot stays at 72.
  EXPECT_DOUBLE_EQ(three.slot, 72);
  EXPECT_DOUBLE_EQ(three.extent, 100);
  const auto narrow = holdingsChartSlots(4, 60, HoldingsViewMode::detail);
  // 60 / 4.65 would be about 12.9; the extent stays at 60 instead of shrinking with the width.
  EXPECT_DOUBLE_EQ(narrow.extent, 60);
  const auto global = holdingsChartSlots(4, 300, HoldingsViewMode::global);
  EXPECT_DOUBLE_EQ(global.content, 300);
  EXPECT_DOUBLE_EQ(global.extent, 75);
}

TEST(HoldingsToolkitTest, GestureGuardSuppressesAfterADragFor300Ms) {
  auto now = std::chrono::steady_clock::time_point{};
  HoldingsChartGestureGuard guard([&] { return now; });
  EXPECT_FALSE(guard.shouldSuppress());
  guard.onPointerDown({0, 0});
  guard.onPointerMove({18, 0});
  guard.onPointerUp();
  EXPECT_FALSE(guard.shouldSuppress());  // 18 is not more than 18
  guard.onPointerDown({0, 0});
  guard.onPointerMove({19, 0});
  // These 100 ms between move and release show where the window starts: suppression still holds
  // 299 ms after the release, which is 399 ms after the move.
  now += std::chrono::milliseconds(100);
  guard.onPointerUp();
  EXPECT_TRUE(guard.shouldSuppress());
  now += std::chrono::milliseconds(299);
  EXPECT_TRUE(guard.shouldSuppress());
  now += std::chrono::milliseconds(1);
  EXPECT_FALSE(guard.shouldSuppress());
  guard.suppress();  // a scroll
  EXPECT_TRUE(guard.shouldSuppress());
  guard.onPointerDown({5, 5});  // a new press clears it
  EXPECT_FALSE(guard.shouldSuppress());
}

}  // namespace
}  // namespace cindral::dashboard
