/*
 * Checks the helpers behind the dashboard's accent colours, preview sizes, sample holdings and
 * widget source by calling them directly, without opening a window. Results are compared mostly
 * with literal values, so a change to a sample amount or to the preview arithmetic shows up here.
 * The labels come from the shared L10n object, so an environment registered with googletest sets
 * the locale before the first test runs. The last test goes through the source as a whole: it
 * builds a view map from an instance, then feeds the resulting context back in and expects the
 * same props.
 */
#include <gtest/gtest.h>

#include "features/dashboard/domain/holding_risk.h"
#include "features/dashboard/presentation/dashboard_accent.h"
#include "features/dashboard/presentation/dashboard_widget_preview.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_source.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/holdings_preview_data.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::dashboard {
namespace {

// Every test of this program reads the English texts unless it sets another locale.
class EnglishTexts : public ::testing::Environment {
 public:
  void SetUp() override { L10n::instance()->setLocale(QLocale(QStringLiteral("en_US"))); }
};
// Googletest takes ownership of the environment, so the plain new needs no delete. The initialiser
// runs with the other statics, ahead of RUN_ALL_TESTS; the pointer exists only to make that call
// happen.
[[maybe_unused]] const auto* const kEnglishTexts = ::testing::AddGlobalTestEnvironment(new EnglishTexts);

TEST(DashboardAccentTest, ReadsHexTextOrFallsBackToPrimary) {
  const QColor primary(10, 20, 30);
  // Spelled out by channel so that the expected colour does not pass through the text parser under
  // test.
  const QColor blue = QColor::fromRgb(0x2F, 0x80, 0xED, 255);
  struct Case {
    std::optional<QString> text;
    QColor expected;
  };
  // Surrounding blanks and a missing # are accepted, and eight digits put alpha first. Three
  // digits are not widened as in CSS: "#abc" is read as the number 0x00000ABC, which gives alpha
  // 0, red 0, green 0x0A and blue 0xBC.
  const std::vector<Case> cases = {
      {QStringLiteral("#2f80ed"), blue},
      {QStringLiteral("  2F80ED "), blue},
      {QStringLiteral("#802F80ED"), QColor::fromRgb(0x2F, 0x80, 0xED, 0x80)},
      {QStringLiteral("#abc"), QColor::fromRgb(0x00, 0x0A, 0xBC, 0)},
      {QStringLiteral(""), primary},
      {QStringLiteral("   "), primary},
      {QStringLiteral("#zzzzzz"), primary},
      {std::nullopt, primary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or(QStringLiteral("<none>")).toStdString());
    // The packed 8-bit values are compared because QColor's own equality also looks at the colour
    // spec and the wider internal channels.
    EXPECT_EQ(dashboardAccentColor(c.text, primary).rgba(), c.expected.rgba());
  }
}

TEST(DashboardAccentTest, LabelsNeedTheExactValueButSelectionIgnoresCase) {
  const AppLocalizations& t = AppLocalizations::of();
  EXPECT_EQ(dashboardAccentLabel(t, QStringLiteral("#2F80ED")), t.dashboardAccentBlue());
  EXPECT_EQ(dashboardAccentLabel(t, QStringLiteral("#EB5757")), t.dashboardAccentRed());
  // A value without a name comes back as its own text, and lower case is enough to miss the
  // palette entry.
  EXPECT_EQ(dashboardAccentLabel(t, QStringLiteral("#2f80ed")), QStringLiteral("#2f80ed"));
  EXPECT_TRUE(dashboardAccentSelected(QStringLiteral("#2f80ed"), QStringLiteral("#2F80ED")));
  EXPECT_FALSE(dashboardAccentSelected(std::nullopt, QStringLiteral("#2F80ED")));
  EXPECT_EQ(kDashboardAccentPalette.size(), 7u);
}

TEST(DashboardWidgetPreviewTest, ScalesTheNaturalSizeDownToTheLimit) {
  using O = DashboardOrientation;
  using S = DashboardWidgetSize;
  // Four cells of 72 and three gaps of 12 give 4 * 72 + 3 * 12 = 324, just over the limit of 320.
  // The card is square, so the height shrinks to 320 with the width.
  auto g = dashboardPreviewGeometry("large", S::medium, O::portrait, 320, 72);
  EXPECT_DOUBLE_EQ(g.naturalWidth, 324);
  EXPECT_DOUBLE_EQ(g.width, 320);
  EXPECT_DOUBLE_EQ(g.height, 320);
  // The parent's width limits too; an unbounded parent does not.
  g = dashboardPreviewGeometry("large", S::medium, O::portrait, 320, 72, 162);
  EXPECT_DOUBLE_EQ(g.width, 162);
  EXPECT_DOUBLE_EQ(g.height, 162);
  g = dashboardPreviewGeometry("large", S::medium, O::portrait, 320, 72, std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(g.width, 320);
  // Unreadable size: the kind's default; small enough: the natural size.
  g = dashboardPreviewGeometry("huge", S::small, O::landscape, 320, 34);
  EXPECT_EQ(g.size, S::small);
  EXPECT_DOUBLE_EQ(g.width, 3 * 34 + 2 * 12);
  EXPECT_DOUBLE_EQ(g.scale, 1);
  // The picker's small card: 178 natural, cut to 176.
  g = dashboardPreviewGeometry("small", S::small, O::portrait, 176, 83);
  EXPECT_DOUBLE_EQ(g.naturalWidth, 178);
  EXPECT_DOUBLE_EQ(g.scale, 176.0 / 178.0);
}

TEST(HoldingsPreviewDataTest, SampleHoldingsTargetsAndTiers) {
  const HoldingsPreviewData data = holdingsPreviewData();
  ASSERT_EQ(data.items.size(), 5u);
  EXPECT_EQ(data.items[0].id, "preview_btc");
  EXPECT_EQ(data.items[2].price, Decimal::parse("816.67"));
  EXPECT_EQ(data.items[2].unrealizedPnlRatio, Decimal::parse("-0.10909091"));
  // The outer at() throws for a missing id, so a holding without this target still needs its own
  // entry in the map.
  EXPECT_EQ(data.targets.at("preview_0700").count(HoldingTargetKind::takeProfit), 0u);
  EXPECT_EQ(data.targets.at("preview_nvda").count(HoldingTargetKind::stopLoss), 0u);
  EXPECT_EQ(data.targets.at("preview_msft").at(HoldingTargetKind::takeProfit), Decimal::parse("1083.33"));
  const auto& th = HoldingRiskThresholds::defaults();
  const std::map<std::string, HoldingRiskTier> tiers = {
      {"preview_aapl", HoldingRiskTier::low},     {"preview_msft", HoldingRiskTier::medium},
      {"preview_0700", HoldingRiskTier::high},    {"preview_nvda", HoldingRiskTier::extreme},
      {"preview_btc", HoldingRiskTier::unknown}};
  // preview_btc also needs an entry in volatilities, since at() throws otherwise; its unknown tier
  // comes from the stored value and not from a missing key.
  for (const auto& [id, tier] : tiers) {
    EXPECT_EQ(th.tierFor(data.volatilities.at(id)), tier) << id;
  }
}

TEST(HoldingsPreviewDataTest, WeightPortfolioAndTargetsAddUp) {
  const auto snapshot = holdingsWeightPreviewSnapshot();
  EXPECT_EQ(snapshot.currency, "USD");
  // Both sums rely on a default-constructed Decimal being zero.
  Decimal holdings, cash;
  for (const auto& a : snapshot.accounts) {
    holdings += a.investmentValue;
    cash += a.cash;
  }
  EXPECT_EQ(holdings, Decimal::parse("64900"));
  EXPECT_EQ(cash, Decimal::parse("9500"));
  EXPECT_EQ(snapshot.accounts[1].investmentValue, Decimal::parse("32000"));
  for (auto g : {HoldingsWeightGrouping::asset, HoldingsWeightGrouping::account, HoldingsWeightGrouping::risk}) {
    Decimal total;
    // Weights are fractions of one. Decimal adds them exactly, so the check needs no tolerance,
    // and editing one sample weight means adjusting another in the same grouping.
    for (const auto& [id, w] : holdingsWeightPreviewTargets(g)) total += w;
    EXPECT_EQ(total, Decimal::parse("1")) << storageKey(g);
  }
  // The total is 64900 + 9500 = 74400, the same figure as in the USD snapshot: asking for JPY
  // changes the reported currency but does not convert the sample amounts. Separate cash still
  // counts towards the total.
  const auto m = holdingsWeightPreviewMetrics("EUR", HoldingsWeightCashMode::separate, "JPY",
                                              HoldingsWeightGrouping::account, HoldingRiskThresholds::defaults());
  EXPECT_EQ(m.displayCurrency, "JPY");
  EXPECT_EQ(m.accountCount, 3u);
  EXPECT_FALSE(m.fxMissing);
  EXPECT_EQ(m.total(), Decimal::parse("74400"));
}

TEST(DashboardWidgetSourceTest, ReasonsAndViewTable) {
  const auto& registry = dashboardWidgetRegistry();
  DashboardWidgetInstance i;
  i.type = "holdings_detail";
  // The faults below pile up on one instance and are not undone, so each step also proves
  // precedence: unknown type wins over newer schema, which wins over unknown size.
  EXPECT_FALSE(dashboardUnsupportedReason(registry, i));
  i.size = "huge";
  EXPECT_EQ(dashboardUnsupportedReason(registry, i), DashboardUnsupportedReason::unknownSize);
  i.schemaVersion = 2;
  EXPECT_EQ(dashboardUnsupportedReason(registry, i), DashboardUnsupportedReason::newerSchema);
  i.type = "from_the_future";
  EXPECT_EQ(dashboardUnsupportedReason(registry, i), DashboardUnsupportedReason::unknownType);
  // Every registered kind has its line in the view table.
  for (const auto& d : registry.definitions()) EXPECT_NE(dashboardWidgetView(d.id), nullptr) << d.id;

  DashboardWidgetSource source(nullptr, registry);
  DashboardWidgetInstance ok;
  ok.id = "w1";
  ok.type = "data_sync";
  ok.size = "small";
  // The nested list holds text that looks like markup, to show that props reach the view's context
  // unescaped and with their structure kept.
  ok.props = Json::parse(R"({"k": [1, "<b>x</b>"]})");
  const QVariantMap built = source.build(ok, true, false, nullptr);
  EXPECT_TRUE(built.value("unsupported").toString().isEmpty());
  EXPECT_FALSE(built.value("component").toString().isEmpty());
  const QVariantMap ctx = built.value("context").toMap();
  EXPECT_EQ(ctx.value("props").toMap().value("k").toList().at(1).toString(), QStringLiteral("<b>x</b>"));
  EXPECT_TRUE(ctx.value("accentColor").isNull());
  // The context must carry enough of the instance to build from again; here it takes the place of
  // the DashboardWidgetInstance.
  const QVariantMap again = source.buildMap(ctx, true, false, nullptr);
  EXPECT_EQ(again.value("context").toMap().value("props"), ctx.value("props"));
}

}  // namespace
}  // namespace cindral::dashboard
