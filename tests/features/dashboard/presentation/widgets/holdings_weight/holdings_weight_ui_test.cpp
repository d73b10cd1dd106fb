// The weight widget's pure parts: the merge into "other", the targets of
// the slices on screen, the target bands and the pie's cut, the palette and
// the pie's render model.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_ui.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::dashboard {
namespace {

constexpr double kPi = std::numbers::pi;

// Switches the shared locale to English before it fetches the texts, since the tests compare
// against English literals.
const AppLocalizations& weightTexts() {
  L10n::instance()->setLocale(QLocale(QLocale::English));
  return AppLocalizations::of();
}

// Gives each slice a single member that holds the full amount and is named after the id, for
// example "asset:a4-member". After a merge the member labels therefore tell which slices went into
// "other".
HoldingsWeightSlice weightSlice(std::string id, const char* amount,
                                HoldingsWeightSliceKind kind = HoldingsWeightSliceKind::asset) {
  HoldingsWeightSlice s;
  s.id = std::move(id);
  s.kind = kind;
  s.label = s.id;
  s.amount = Decimal::parse(amount);
  s.members.push_back({s.id + "-member", s.amount, kind == HoldingsWeightSliceKind::cash});
  return s;
}

// The order is a0, a1, cash, a2 to a6, with cash in the middle so that the merge has to move it.
// The amounts add up to 75.
std::vector<HoldingsWeightSlice> eightWithCash() {
  std::vector<HoldingsWeightSlice> v;
  for (int i = 0; i < 7; ++i) v.push_back(weightSlice("asset:a" + std::to_string(i), "10"));
  v.insert(v.begin() + 2, weightSlice("cash", "5", HoldingsWeightSliceKind::cash));
  return v;
}

// Eight slices become six: the first four that are not cash, then "other", then cash. The three
// folded ones give 3 * 10 = 30 and keep their members in the original order.
TEST(HoldingsWeightMerge, SmallSlicesFoldIntoOtherBeforeCash) {
  const auto all = eightWithCash();
  ASSERT_TRUE(shouldCollapseHoldingsWeightSlices(all));
  const auto merged = collapseHoldingsWeightSlices(all);
  ASSERT_EQ(merged.size(), 6u);
  EXPECT_EQ(merged[0].id, "asset:a0");
  EXPECT_EQ(merged[3].id, "asset:a3");
  EXPECT_EQ(merged[4].id, "other");
  EXPECT_EQ(merged[4].kind, HoldingsWeightSliceKind::other);
  EXPECT_EQ(merged[4].amount, Decimal(30));
  ASSERT_EQ(merged[4].members.size(), 3u);
  EXPECT_EQ(merged[4].members[0].label, "asset:a4-member");
  EXPECT_EQ(merged[4].members[2].label, "asset:a6-member");
  // A mix of assets has no common price, so no share count can be derived for it.
  EXPECT_FALSE(merged[4].unitPrice);
  EXPECT_EQ(merged[5].id, "cash");
}

// Merging needs more than six slices and more than four that are not cash. 4 + 3 is seven but
// would fold nothing, while 5 + 2 is the smallest mix here that merges.
TEST(HoldingsWeightMerge, WhenNothingIsMerged) {
  struct Case {
    int assets;
    int cash;
    bool collapse;
  };
  // Six are never merged; seven with only four non-cash neither.
  for (const Case c : {Case{6, 0, false}, Case{3, 3, false}, Case{4, 3, false}, Case{5, 2, true}, Case{7, 0, true}}) {
    std::vector<HoldingsWeightSlice> v;
    for (int i = 0; i < c.assets; ++i) v.push_back(weightSlice("asset:" + std::to_string(i), "1"));
    for (int i = 0; i < c.cash; ++i) v.push_back(weightSlice("cash", "1", HoldingsWeightSliceKind::cash));
    EXPECT_EQ(shouldCollapseHoldingsWeightSlices(v), c.collapse) << c.assets << "+" << c.cash;
    if (!c.collapse) {
      // Calling the merge anyway must be harmless: every slice comes through.
      EXPECT_EQ(collapseHoldingsWeightSlices(v).size(), v.size());
    }
  }
}

// Targets are keyed by the full list while the pie shows the merged one. "other" collects 0.1 from
// a4 and 0.05 from a6; a5 has no target and adds nothing.
TEST(HoldingsWeightMerge, OtherSumsTheTargetsItHides) {
  const auto all = eightWithCash();
  const auto shown = collapseHoldingsWeightSlices(all);
  HoldingsWeightTargets targets{{"asset:a0", Decimal::parse("0.2")},
                                {"asset:a4", Decimal::parse("0.1")},
                                {"asset:a6", Decimal::parse("0.05")},
                                {"cash", Decimal::parse("0.3")}};
  const auto visible = holdingsWeightVisibleTargets(all, targets, shown);
  EXPECT_EQ(visible.at("other"), Decimal::parse("0.15"));
  EXPECT_EQ(visible.at("asset:a0"), Decimal::parse("0.2"));
  EXPECT_EQ(visible.at("cash"), Decimal::parse("0.3"));
  // The hidden ids must not appear beside "other", or their targets would count twice.
  EXPECT_EQ(visible.size(), 3u);
  // Hidden slices without targets give "other" none.
  targets.erase("asset:a4");
  targets.erase("asset:a6");
  EXPECT_FALSE(holdingsWeightVisibleTargets(all, targets, shown).count("other"));
  EXPECT_TRUE(holdingsWeightVisibleTargets(all, {}, shown).empty());
  // The band of "other" uses that sum.
  targets = {{"asset:a4", Decimal::parse("0.1")}, {"asset:a6", Decimal::parse("0.05")}};
  // "other" is the sole slice on screen with a target here, so a single band is expected. It
  // compares a share of 30 / 75 = 0.4 with the summed target of 0.15.
  const auto arcs = buildHoldingsWeightTargetArcs(shown, holdingsWeightVisibleTargets(all, targets, shown), 100);
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_EQ(arcs[0].sliceId, "other");
}

TEST(HoldingsWeightLabels, SubjectIdsAndMembers) {
  const auto& t = weightTexts();
  // The id is what follows the prefix, trimmed of spaces; one that is blank after trimming yields
  // no subject.
  EXPECT_EQ(holdingsWeightSliceSubjectId(weightSlice("asset: x1 ", "1")), "x1");
  EXPECT_EQ(holdingsWeightSliceSubjectId(weightSlice("account:b", "1", HoldingsWeightSliceKind::account)), "b");
  EXPECT_FALSE(holdingsWeightSliceSubjectId(weightSlice("asset:  ", "1")));
  EXPECT_FALSE(holdingsWeightSliceSubjectId(weightSlice("account:b", "1")));  // kind and prefix disagree
  EXPECT_FALSE(holdingsWeightSliceSubjectId(weightSlice("cash", "1", HoldingsWeightSliceKind::cash)));
  EXPECT_EQ(holdingsWeightMemberLabel(t, {"Broker", Decimal(1), true}), "Cash · Broker");
  // A blank account name leaves the word alone, without a dangling separator.
  EXPECT_EQ(holdingsWeightMemberLabel(t, {" ", Decimal(1), true}), "Cash");
  EXPECT_EQ(holdingsWeightSliceLabel(t, weightSlice("other", "1", HoldingsWeightSliceKind::other)), "Other");
  EXPECT_EQ(formatHoldingsWeightPercent(QLocale(QLocale::English), 0.25), "25.0%");
  using G = HoldingsWeightGrouping;
  using M = HoldingsWeightCashMode;
  // The wording depends on the grouping as well as the mode: "separate" reads as a slice of its
  // own for assets, but as a low-risk asset under risk.
  EXPECT_EQ(holdingsWeightCashModeLabel(t, G::asset, M::separate), "Cash as a separate slice");
  EXPECT_EQ(holdingsWeightCashModeLabel(t, G::account, M::include), "Include cash in account totals");
  EXPECT_EQ(holdingsWeightCashModeLabel(t, G::risk, M::separate), "Treat cash as a low-risk asset");
  EXPECT_EQ(holdingsWeightCashModeLabel(t, G::risk, M::exclude), "Exclude cash");
}

// Shares 0.20, 0.25 and 0.55 of 100.
std::vector<HoldingsWeightSlice> threeSlices() {
  return {weightSlice("asset:a", "20"), weightSlice("asset:b", "25"), weightSlice("asset:c", "55")};
}

// Band thickness is 4 + 8k, where k is the slice's gap divided by the largest gap. Here a grows by
// 0.10 and b shrinks by 0.15, so k is 2/3 for a and 1 for b. c has no target and gets no arc.
TEST(HoldingsWeightBands, GrowAndShrinkScaleByTheLargestGap) {
  const double R = 100;
  const auto arcs = buildHoldingsWeightTargetArcs(
      threeSlices(), {{"asset:a", Decimal::parse("0.30")}, {"asset:b", Decimal::parse("0.10")}}, R);
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_EQ(arcs[0].kind, HoldingsWeightTargetArcKind::increase);
  EXPECT_DOUBLE_EQ(arcs[0].innerRadius, R + 3);
  // Growing bands lie outside the pie: they start 3 beyond the rim and end at 107 + 5.33 = 112.33.
  EXPECT_NEAR(arcs[0].outerRadius, R + 7 + 8 * (0.10 / 0.15), 1e-9);
  EXPECT_EQ(arcs[1].kind, HoldingsWeightTargetArcKind::reduce);
  // Shrinking bands are cut inward from the rim: b has the largest gap, so the full 12, from 88 to
  // 100.
  EXPECT_NEAR(arcs[1].innerRadius, R - 12, 1e-9);
  EXPECT_DOUBLE_EQ(arcs[1].outerRadius, R);
  // Both sit over their own slice: inset of one degree at these sweeps.
  const double inset = kPi / 180;
  // Angles start at twelve o'clock, -pi / 2, and grow clockwise.
  EXPECT_NEAR(arcs[0].startAngle, -kPi / 2 + inset, 1e-12);
  EXPECT_NEAR(arcs[1].startAngle, -kPi / 2 + 0.2 * 2 * kPi + inset, 1e-12);
  // The inset is taken off at both ends, so neighbouring bands do not touch.
  EXPECT_NEAR(arcs[1].sweepAngle, 0.25 * 2 * kPi - 2 * inset, 1e-12);
}

TEST(HoldingsWeightBands, ThicknessRingsInsetsAndEmptyInputs) {
  const double R = 50;
  // One gap of 0.02: D = 0.05, k = 0.4, 4 + 8k = 7.2 thick.
  auto one = buildHoldingsWeightTargetArcs(threeSlices(), {{"asset:c", Decimal::parse("0.57")}}, R);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(one[0].outerRadius - one[0].innerRadius, 7.2, 1e-9);
  // On target within 1e-6: a 2 px ring centred at R + 1.5.
  auto eq = buildHoldingsWeightTargetArcs(threeSlices(), {{"asset:b", Decimal::parse("0.2500000005")}}, R);
  ASSERT_EQ(eq.size(), 1u);
  EXPECT_EQ(eq[0].kind, HoldingsWeightTargetArcKind::equal);
  EXPECT_DOUBLE_EQ((eq[0].innerRadius + eq[0].outerRadius) / 2, R + 1.5);
  EXPECT_DOUBLE_EQ(eq[0].outerRadius - eq[0].innerRadius, 2);
  // A sweep of 0.1 rad: inset 0.008, band 0.084.
  const double share = 0.1 / (2 * kPi);
  std::vector<HoldingsWeightSlice> thin{weightSlice("asset:t", QString::number(share * 1e6, 'f', 6).toUtf8().constData()),
                                        weightSlice("asset:rest",
                                                    QString::number((1 - share) * 1e6, 'f', 6).toUtf8().constData())};
  auto t = buildHoldingsWeightTargetArcs(thin, {{"asset:t", Decimal::parse("0.5")}}, R);
  ASSERT_EQ(t.size(), 1u);
  // On a thin slice the inset shrinks to 8 % of the sweep instead of a full degree, which leaves
  // 0.1 - 2 * 0.008 = 0.084 for the band.
  EXPECT_NEAR(t[0].startAngle, -kPi / 2 + 0.008, 1e-9);
  EXPECT_NEAR(t[0].sweepAngle, 0.084, 1e-9);
  // No arcs at all.
  const HoldingsWeightTargets any{{"asset:a", Decimal::parse("0.5")}};
  // In turn: no slices, no targets, no radius, and a total of zero, where a share cannot be
  // computed.
  EXPECT_TRUE(buildHoldingsWeightTargetArcs({}, any, R).empty());
  EXPECT_TRUE(buildHoldingsWeightTargetArcs(threeSlices(), {}, R).empty());
  EXPECT_TRUE(buildHoldingsWeightTargetArcs(threeSlices(), any, 0).empty());
  EXPECT_TRUE(buildHoldingsWeightTargetArcs({weightSlice("asset:a", "0")}, any, R).empty());
}

// A slice without an amount has no sweep to draw a band over, yet its gap still takes part in the
// scale that sizes the other bands.
TEST(HoldingsWeightBands, ZeroAmountCountsForScaleAndTargetsAreClamped) {
  std::vector<HoldingsWeightSlice> v = threeSlices();
  v.insert(v.begin(), weightSlice("asset:z", "0"));
  // z: d = 0.4 sets D; a: d = 0.1 -> k = 0.25; no arc for z.
  auto arcs = buildHoldingsWeightTargetArcs(v, {{"asset:z", Decimal::parse("0.4")}, {"asset:a", Decimal::parse("0.3")}}, 100);
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_EQ(arcs[0].sliceId, "asset:a");
  // The gap of 0.1 against the largest, 0.4, gives 107 + 2 = 109.
  EXPECT_NEAR(arcs[0].outerRadius, 107 + 8 * 0.25, 1e-9);
  // 1.5 counts as 1: d = 0.8 for c, the largest, so the full 12.
  arcs = buildHoldingsWeightTargetArcs(threeSlices(), {{"asset:a", Decimal::parse("1.5")}}, 100);
  ASSERT_EQ(arcs.size(), 1u);
  // asset:a holds 0.2, so a target held to 1 leaves a gap of 0.8. As the largest gap it gets k =
  // 1: 107 + 8 = 115.
  EXPECT_NEAR(arcs[0].outerRadius, 115, 1e-9);
}

// The clip is the area in which the pie may be painted. Points are probed just inside the rim and
// further in, for a slice that shrinks, one that grows and one without a target.
TEST(HoldingsWeightBands, ClipCutsOnlyTheRimOfShrinkingSlices) {
  const QSizeF size(300, 300);
  const double R = 100;
  const auto arcs = buildHoldingsWeightTargetArcs(
      threeSlices(), {{"asset:a", Decimal::parse("0.30")}, {"asset:b", Decimal::parse("0.10")}}, R);
  const QPainterPath clip = holdingsWeightPieClip(arcs, R, size);
  const QPointF c(150, 150);
  // Turns a position on the circle, given as a share from twelve o'clock, and a radius into a
  // point. With y pointing down, a growing angle runs clockwise, the same way the slices do.
  auto at = [&](double share, double radius) {
    const double a = -kPi / 2 + share * 2 * kPi;
    return c + QPointF(std::cos(a), std::sin(a)) * radius;
  };
  // Middle of b (share 0.2..0.45): its rim is cut 12 deep, the inside stays.
  EXPECT_FALSE(clip.contains(at(0.325, R - 5)));
  EXPECT_TRUE(clip.contains(at(0.325, R - 20)));
  // a grows, c has no target: their rims stay.
  EXPECT_TRUE(clip.contains(at(0.1, R - 5)));
  EXPECT_TRUE(clip.contains(at(0.7, R - 5)));
  // Without reduce arcs the clip is the whole area.
  EXPECT_TRUE(holdingsWeightPieClip({}, R, size).contains(at(0.325, R - 5)));
}

// The bands are painted in two layers. The outside layer holds growing and equal bands; the inside
// layer holds a line along the cut of shrinking ones. Order matters, since the checks read the
// shapes by index.
TEST(HoldingsWeightBands, PaintedLayersAndContrast) {
  const auto arcs = buildHoldingsWeightTargetArcs(
      threeSlices(),
      {{"asset:a", Decimal::parse("0.30")}, {"asset:b", Decimal::parse("0.10")}, {"asset:c", Decimal::parse("0.55")}},
      100);
  ASSERT_EQ(arcs.size(), 3u);
  // Colours are alpha, red, green, blue, so a is blue and b is red. c is left out to test the
  // fallback to the contrast colour.
  const std::map<std::string, QRgb> colors{{"asset:a", 0xFF0000FF}, {"asset:b", 0xFFFF0000}};
  std::vector<charts::ChartShape> outside;
  appendHoldingsWeightTargetShapes(outside, arcs, colors, 0xFFFFFFFF, HoldingsWeightTargetLayer::outside, {});
  // Increase: halo and band; equal: one ring blended toward the contrast
  // colour (c has no colour of its own, so the contrast itself).
  ASSERT_EQ(outside.size(), 3u);
  const auto& halo = std::get<charts::ChartArc>(outside[0]);
  const auto& band = std::get<charts::ChartArc>(outside[1]);
  // The halo is the contrast colour at a fifth of full opacity: 51 of 255.
  EXPECT_EQ(halo.color, qRgba(255, 255, 255, 51));
  // 0.8 sticks out on each side of the band. The halo comes first in the list, so the band is
  // painted over it.
  EXPECT_NEAR(halo.width, band.width + 1.6, 1e-9);
  EXPECT_EQ(band.color, 0xFF0000FFu);
  EXPECT_EQ(std::get<charts::ChartArc>(outside[2]).width, 2);
  std::vector<charts::ChartShape> inside;
  appendHoldingsWeightTargetShapes(inside, arcs, colors, 0xFF000000, HoldingsWeightTargetLayer::inside, {});
  // b alone shrinks, and a and c add nothing to this layer.
  ASSERT_EQ(inside.size(), 1u);
  const auto& line = std::get<charts::ChartArc>(inside[0]);
  EXPECT_EQ(line.width, 1.5);
  EXPECT_EQ(line.color, lerpColor(0xFFFF0000, 0xFF000000, 0.3));
  // The line follows the inner edge of the cut, 100 - 12 = 88.
  EXPECT_NEAR(line.radius, 88, 1e-9);
}

// Eight colours that differ in red, 0 to 70, so a colour found on a slice identifies its palette
// index. The white surface gives the blending a known end point.
HoldingsWeightChartTheme paletteTheme() {
  HoldingsWeightChartTheme t;
  for (int i = 0; i < 8; ++i) t.palette.push_back(qRgb(10 * i, 0, 0));
  t.base.surface = 0xFFFFFFFF;
  return t;
}

// Twelve assets run past the eight palette colours. From the ninth on the palette starts over,
// blended 18 % toward the surface so that a repeat can be told from the first use.
TEST(HoldingsWeightColors, PaletteCyclesBlendTowardSurface) {
  const auto theme = paletteTheme();
  std::vector<HoldingsWeightSlice> v;
  for (int i = 0; i < 12; ++i) v.push_back(weightSlice("asset:" + std::to_string(i), "1"));
  v.insert(v.begin() + 3, weightSlice("cash", "1", HoldingsWeightSliceKind::cash));
  const auto colors = holdingsWeightSliceColors(v, theme);
  EXPECT_EQ(colors[3], theme.base.outline);  // cash does not advance the palette
  EXPECT_EQ(colors[4], theme.palette[3]);
  // Cash at index 3 shifts later assets by one, so the ninth asset sits at index 9 and starts
  // again with palette[0].
  for (int k = 0; k < 4; ++k) EXPECT_EQ(colors[9 + k], lerpColor(theme.palette[k], 0xFFFFFFFF, 0.18)) << k;
  HoldingsWeightSlice risk = weightSlice("risk:high", "1", HoldingsWeightSliceKind::risk);
  risk.riskTier = HoldingRiskTier::high;
  // Risk slices take their colour from the tier and not from the palette.
  EXPECT_EQ(holdingsWeightSliceColors({risk}, theme)[0], holdingRiskColor(Brightness::light, HoldingRiskTier::high));
}

// Counts the label shapes in the model and, when asked, appends each text followed by a bar, so
// that a test can search all of them at once. The string is not cleared first.
int labelCount(const charts::ChartRenderModel& m, QString* texts = nullptr) {
  int n = 0;
  for (const auto& s : m.shapes) {
    if (const auto* l = std::get_if<charts::ChartLabel>(&s)) {
      ++n;
      if (texts) *texts += l->text + u'|';
    }
  }
  return n;
}

// Amounts add up to 100, so they read as percent. The same input goes through the small size, then
// medium, then medium with a target, then inputs that draw nothing; in is changed in place between
// the steps.
TEST(HoldingsWeightPie, RadiusLabelsAndHits) {
  const auto& texts = weightTexts();
  HoldingsWeightPieInput in;
  in.theme = paletteTheme();
  in.locale = QLocale(QLocale::English);
  // The small cash slice between the two large ones: room for its label.
  in.slices = {weightSlice("asset:a", "60"), weightSlice("cash", "3", HoldingsWeightSliceKind::cash),
               weightSlice("asset:b", "34"), weightSlice("asset:tiny", "3")};
  in.size = DashboardWidgetSize::small;
  auto pie = buildHoldingsWeightPie(texts, in, 200, 100);
  // At 200 by 100 the small size gets a radius of 38 and the medium size 33, as medium needs room
  // outside the pie for its labels.
  EXPECT_DOUBLE_EQ(pie.radius, 38);
  EXPECT_TRUE(pie.animates());
  QString shown;
  EXPECT_EQ(labelCount(pie.model, &shown), 3);  // the 3 % asset has none, the 3 % cash has one
  EXPECT_TRUE(shown.contains(QStringLiteral("Cash\n3.0%")));
  EXPECT_FALSE(shown.contains(QStringLiteral("asset:tiny")));
  // Clockwise from twelve o'clock: right of centre is slice a, left is b.
  EXPECT_EQ(holdingsWeightSliceAt(pie, {130, 50}), 0);
  EXPECT_EQ(holdingsWeightSliceAt(pie, {70, 50}), 2);
  // The centre is at y = 50, so this point is 45 away, beyond the radius of 38.
  EXPECT_EQ(holdingsWeightSliceAt(pie, {100, 5}), -1);  // outside the radius
  in.size = DashboardWidgetSize::medium;
  pie = buildHoldingsWeightPie(texts, in, 200, 100);
  EXPECT_DOUBLE_EQ(pie.radius, 33);
  // Outside the pie even the 3 % asset has room for a label, and each of the four is tied to its
  // slice by one connector line.
  EXPECT_EQ(labelCount(pie.model), 4);
  int connectors = 0;
  for (const auto& s : pie.model.shapes) {
    if (const auto* l = std::get_if<charts::ChartPolyline>(&s)) {
      ++connectors;
      EXPECT_DOUBLE_EQ(l->width, 0.8);
    }
  }
  EXPECT_EQ(connectors, 4);
  // Bands stop the entry animation; a cut slice is not hit on its cut rim.
  in.visibleTargets = {{"asset:a", Decimal::parse("0.3")}};
  pie = buildHoldingsWeightPie(texts, in, 200, 100);
  EXPECT_FALSE(pie.animates());
  EXPECT_EQ(holdingsWeightSliceAt(pie, {100 + 32, 50}), -1);
  EXPECT_EQ(holdingsWeightSliceAt(pie, {100 + 15, 50}), 0);
  // Nothing drawn without a size or a total.
  EXPECT_FALSE(buildHoldingsWeightPie(texts, in, 0, 100).valid());
  in.slices = {weightSlice("asset:a", "0")};
  EXPECT_FALSE(buildHoldingsWeightPie(texts, in, 200, 100).valid());
}

// Outside labels on the medium and large sizes: none overlaps another, none
// stands over the pie or a target band, all stay inside the chart's height.
TEST(HoldingsWeightPie, OutsideLabelsKeepClearOfEachOtherAndThePie) {
  const auto& texts = weightTexts();
  struct Case {
    const char* name;
    std::vector<const char*> amounts;
    HoldingsWeightTargets targets;
    double width, height;
  };
  // Each case crowds the labels in another way. The index of an amount becomes the slice id, so
  // asset:6 in the third case is the last slice, 5 of 100. Its target of 0.2 puts a growing band
  // right beside twelve o'clock.
  const std::vector<Case> cases = {
      {"two small neighbours at twelve", {"2", "2", "60", "36"}, {}, 390, 150},
      {"small slices closing the circle", {"60", "20", "10", "4", "3", "2", "1"}, {}, 390, 150},
      {"a band around a top slice", {"34", "19", "15", "12", "9", "6", "5"}, {{"asset:6", Decimal::parse("0.2")}}, 390, 150},
      {"more labels than the height holds", std::vector<const char*>(24, "1"), {}, 390, 150},
      {"large", {"40", "3", "3", "3", "30", "3", "3", "15"}, {}, 390, 340},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    HoldingsWeightPieInput in;
    in.theme = paletteTheme();
    in.locale = QLocale(QLocale::English);
    in.size = DashboardWidgetSize::medium;
    in.visibleTargets = tc.targets;
    for (std::size_t i = 0; i < tc.amounts.size(); ++i)
      in.slices.push_back(weightSlice("asset:" + std::to_string(i), tc.amounts[i]));
    const auto pie = buildHoldingsWeightPie(texts, in, tc.width, tc.height);
    ASSERT_TRUE(pie.valid());
    // The limit for labels is the outermost painted radius. Growing bands push it out: a lone gap
    // of 0.15 gives the full thickness, 15 beyond the pie.
    double rim = pie.radius;
    for (const auto& a : pie.arcs) rim = std::max(rim, a.outerRadius);
    std::vector<QRectF> boxes;
    for (const auto& s : pie.model.shapes) {
      if (const auto* l = std::get_if<charts::ChartLabel>(&s)) boxes.push_back(l->box);
    }
    // Without a label the loops below would pass without checking anything. How many labels
    // survive is left open, since crowded ones may be dropped.
    ASSERT_FALSE(boxes.empty());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_GE(boxes[i].top(), 0);
      EXPECT_LE(boxes[i].bottom(), tc.height + 1e-9);
      // The nearest point of the box to the centre lies outside the rim.
      const double nx = std::clamp(pie.center.x(), boxes[i].left(), boxes[i].right());
      const double ny = std::clamp(pie.center.y(), boxes[i].top(), boxes[i].bottom());
      EXPECT_GT(std::hypot(nx - pie.center.x(), ny - pie.center.y()), rim) << i;
      for (std::size_t j = i + 1; j < boxes.size(); ++j) EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " " << j;
    }
  }
}

// At every size of the widget the labels stand inside the chart and clear of
// each other (the text shrinks to its box, so a box is what it covers);
// outside labels keep clear of the pie. Crowded labels give way, the
// smallest slices' first, and a chart with room labels its large slices.
TEST(HoldingsWeightPie, LabelsNeverOverlapAtAnySize) {
  const auto& texts = weightTexts();
  struct Slices {
    const char* name;
    // Amounts stay as text because weightSlice parses them into a Decimal.
    std::vector<std::pair<const char*, const char*>> slices;  // label, amount
  };
  const std::vector<Slices> sets = {
      {"sample holdings",
       {{"Apple Inc.", "2300"}, {"Tencent Holdings", "7600"}, {"Vanguard Total World Stock ETF", "5100"},
        {"Kweichow Moutai", "1700"}, {"Cash", "900"}, {"US Treasury 2034", "400"}}},
      {"Chinese names", {{"腾讯控股", "40"}, {"贵州茅台", "25"}, {"招商银行", "20"}, {"中国平安保险集团", "10"}, {"现金", "5"}}},
      {"many small neighbours", {{"Alpha Holdings", "30"}, {"Beta Industries", "6"}, {"Gamma Partners", "6"},
                                 {"Delta Group", "6"}, {"Epsilon Tech", "6"}, {"Zeta Foods", "6"}, {"Eta Energy", "40"}}},
  };
  const std::vector<QSizeF> sizes = {{110, 90}, {160, 120}, {200, 100}, {240, 150}, {300, 160},
                                     {390, 150}, {420, 220}, {520, 340}, {800, 400}};
  for (const auto size : {DashboardWidgetSize::small, DashboardWidgetSize::medium, DashboardWidgetSize::large}) {
    for (const Slices& set : sets) {
      for (const QSizeF& at : sizes) {
        // Names the combination in a failure message; without it a failing box could not be traced
        // to its pie.
        SCOPED_TRACE(std::string(set.name) + " size " + std::to_string(static_cast<int>(size)) + " at " +
                     std::to_string(at.width()) + "x" + std::to_string(at.height()));
        HoldingsWeightPieInput in;
        in.theme = paletteTheme();
        in.locale = QLocale(QLocale::English);
        in.size = size;
        for (std::size_t i = 0; i < set.slices.size(); ++i) {
          // Each slice is built as an asset, even the one labelled "Cash", so the rules for cash
          // slices play no part here. The label is replaced because the width of real names is
          // what is tested.
          auto s = weightSlice("asset:" + std::to_string(i), set.slices[i].second);
          s.label = set.slices[i].first;
          in.slices.push_back(s);
        }
        const auto pie = buildHoldingsWeightPie(texts, in, at.width(), at.height());
        ASSERT_TRUE(pie.valid());
        std::vector<QRectF> boxes;
        for (const auto& shape : pie.model.shapes) {
          if (const auto* l = std::get_if<charts::ChartLabel>(&shape)) boxes.push_back(l->box);
        }
        // Widened by a millionth on each side, so that a label flush with the edge does not fail
        // on rounding.
        const QRectF chart = QRectF(QPointF(), at).adjusted(-1e-6, -1e-6, 1e-6, 1e-6);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
          EXPECT_TRUE(chart.contains(boxes[i])) << "label " << i << " leaves the chart";
          for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            EXPECT_FALSE(boxes[i].intersects(boxes[j])) << "labels " << i << " and " << j << " overlap";
          }
          // On the small size labels may stand on the slices themselves, so the distance to the
          // pie is checked for the other two sizes.
          if (size != DashboardWidgetSize::small) {
            const double nx = std::clamp(pie.center.x(), boxes[i].left(), boxes[i].right());
            const double ny = std::clamp(pie.center.y(), boxes[i].top(), boxes[i].bottom());
            EXPECT_GT(std::hypot(nx - pie.center.x(), ny - pie.center.y()), pie.radius) << "label " << i;
          }
        }
        // Dropping every label would satisfy all the checks above, so charts of at least 300 by
        // 150 must keep two. Smaller ones may end up with none.
        if (at.width() >= 300 && at.height() >= 150) EXPECT_GE(boxes.size(), 2u) << "a roomy chart labels its large slices";
      }
    }
  }
}

}  // namespace
}  // namespace cindral::dashboard
