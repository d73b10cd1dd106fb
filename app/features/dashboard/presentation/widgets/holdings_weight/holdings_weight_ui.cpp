/*
 * Turns weight slices and their targets into texts, colours and a pie made of chart shapes, and
 * maps a point on that pie back to a slice. The pie builder derives the shares from the amounts,
 * then colours and target arcs, and appends shapes in drawing order; the hit test reads the
 * centre, radius, shares and clip it leaves in the result. Arcs, sectors, labels and hit test all
 * walk the slices in list order, clockwise from twelve o'clock, so one order must serve them all.
 * Collapsing slices and filtering targets meet in the id "other", under which the merged slice
 * finds its summed target.
 */
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_ui.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/formatting/number_format.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {
namespace {

constexpr double kPi = std::numbers::pi;

// Strips only spaces, tabs and line breaks at both ends; a blank input gives an empty string,
// which the subject id lookup treats as no id.
std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

double toDegrees(double radians) { return radians * 180.0 / kPi; }

// Scales the colour's own alpha instead of replacing it, so a half transparent colour stays
// fainter: alpha 128 at opacity 0.6 becomes 77.
QRgb withAlpha(QRgb c, double opacity) {
  return qRgba(qRed(c), qGreen(c), qBlue(c), static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * qAlpha(c))));
}

// A closed annular sector in screen radians around `c`.
QPainterPath annularSectorPath(QPointF c, double inner, double outer, double start, double sweep) {
  const QRectF o(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer);
  const QRectF i(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner);
  // Qt's angles run counter-clockwise in degrees.
  const double qStart = -toDegrees(start);
  const double qSweep = -toDegrees(sweep);
  QPainterPath p;
  // Without this move the first arc would be joined by a line to the path's origin. The inner arc
  // then starts at the end angle and sweeps back, so the joining line and the closing line form
  // the two straight sides.
  p.arcMoveTo(o, qStart);
  p.arcTo(o, qStart, qSweep);
  p.arcTo(i, qStart + qSweep, -qSweep);
  p.closeSubpath();
  return p;
}

}  // namespace

QString holdingsWeightGroupingLabel(const AppLocalizations& texts, HoldingsWeightGrouping grouping) {
  switch (grouping) {
    case HoldingsWeightGrouping::account: return texts.dashboardHoldingsWeightGroupAccount();
    case HoldingsWeightGrouping::risk: return texts.dashboardHoldingsWeightGroupRisk();
    case HoldingsWeightGrouping::asset: break;
  }
  return texts.dashboardHoldingsWeightGroupAsset();
}

// A share that is not finite is shown as zero. The fixed notation with ten decimals keeps
// exponents out of the text handed to the decimal parser, so a tiny share such as 0.0000001 still
// arrives as plain digits.
QString formatHoldingsWeightPercent(const QLocale& locale, double fraction) {
  if (!std::isfinite(fraction)) fraction = 0;
  const auto value = Decimal::tryParse(QString::number(fraction, 'f', 10).toStdString());
  return formatPercent(locale, value.value_or(Decimal()), {.decimalDigits = 1});
}

QString holdingsWeightSliceLabel(const AppLocalizations& texts, const HoldingsWeightSlice& slice) {
  switch (slice.kind) {
    case HoldingsWeightSliceKind::asset:
    case HoldingsWeightSliceKind::account: return QString::fromStdString(slice.label);
    case HoldingsWeightSliceKind::risk: return holdingRiskTierLabel(texts, slice.riskTier.value_or(HoldingRiskTier::unknown));
    case HoldingsWeightSliceKind::cash: return texts.dashboardDataOverviewMetricCash();
    case HoldingsWeightSliceKind::other: break;
  }
  return texts.dashboardHoldingsWeightOther();
}

// Gives the bare asset or account id behind a slice, or nothing for the other kinds. The prefix
// has to match the kind: "asset:42" on an asset slice gives "42", while the same id on an account
// slice, or "asset:" with only blanks after it, gives nothing.
std::optional<std::string> holdingsWeightSliceSubjectId(const HoldingsWeightSlice& slice) {
  std::string_view prefix;
  if (slice.kind == HoldingsWeightSliceKind::asset) prefix = "asset:";
  else if (slice.kind == HoldingsWeightSliceKind::account) prefix = "account:";
  else return std::nullopt;
  if (!slice.id.starts_with(prefix)) return std::nullopt;
  std::string rest = trimmed(std::string_view(slice.id).substr(prefix.size()));
  if (rest.empty()) return std::nullopt;
  return rest;
}

// Only cash members get the cash word in front; a blank label leaves that word alone, so no
// dangling separator appears.
QString holdingsWeightMemberLabel(const AppLocalizations& texts, const HoldingsWeightSliceMember& member) {
  if (!member.isCash) return QString::fromStdString(member.label);
  const QString label = QString::fromStdString(member.label).trimmed();
  const QString cash = texts.dashboardDataOverviewMetricCash();
  return label.isEmpty() ? cash : cash + QStringLiteral(" · ") + label;
}

// Exclusion reads the same in each grouping. Only the account grouping tells the remaining modes
// apart; for asset and risk, whatever is not exclude gets one text.
QString holdingsWeightCashModeLabel(const AppLocalizations& texts, HoldingsWeightGrouping grouping,
                                    HoldingsWeightCashMode mode) {
  if (mode == HoldingsWeightCashMode::exclude) return texts.dashboardHoldingsWeightCashExcludeFromRatio();
  switch (grouping) {
    case HoldingsWeightGrouping::asset: return texts.dashboardHoldingsWeightCashIncludeAsset();
    case HoldingsWeightGrouping::account:
      return mode == HoldingsWeightCashMode::include ? texts.dashboardHoldingsWeightCashInAccount()
                                                     : texts.dashboardHoldingsWeightCashIncludeAsset();
    case HoldingsWeightGrouping::risk: break;
  }
  return texts.dashboardHoldingsWeightCashIncludeLowRisk();
}

QString holdingsWeightCashHint(const AppLocalizations& texts, HoldingsWeightGrouping grouping) {
  switch (grouping) {
    case HoldingsWeightGrouping::account: return texts.dashboardHoldingsWeightCashHintAccount();
    case HoldingsWeightGrouping::risk: return texts.dashboardHoldingsWeightCashHintRisk();
    case HoldingsWeightGrouping::asset: break;
  }
  return texts.dashboardHoldingsWeightCashHintAsset();
}

// Both limits must be passed: more than six slices in all and more than four that are not cash.
// Five assets with two cash slices collapse, four assets with three cash slices do not, and six
// assets stay as they are.
bool shouldCollapseHoldingsWeightSlices(const std::vector<HoldingsWeightSlice>& slices) {
  if (slices.size() <= 6) return false;
  const auto nonCash = std::count_if(slices.begin(), slices.end(),
                                     [](const auto& s) { return s.kind != HoldingsWeightSliceKind::cash; });
  return nonCash > 4;
}

// Keeps the first four slices that are not cash in the order given, so the caller's order decides
// which survive; nothing is sorted here. The rest merge into one slice and cash moves to the end:
// seven assets and one cash slice become four assets, "other" and cash.
std::vector<HoldingsWeightSlice> collapseHoldingsWeightSlices(const std::vector<HoldingsWeightSlice>& slices) {
  if (!shouldCollapseHoldingsWeightSlices(slices)) return slices;
  std::vector<HoldingsWeightSlice> cash;
  std::vector<HoldingsWeightSlice> others;
  for (const auto& s : slices) (s.kind == HoldingsWeightSliceKind::cash ? cash : others).push_back(s);
  if (others.size() <= 4) return slices;
  HoldingsWeightSlice merged;
  merged.id = "other";
  merged.kind = HoldingsWeightSliceKind::other;
  // Summing the amounts keeps the pie's total, and with it the shares of the slices that stay,
  // unchanged. The members are carried over so that the merged slice still knows what it holds.
  for (std::size_t i = 4; i < others.size(); ++i) {
    merged.amount += others[i].amount;
    merged.members.insert(merged.members.end(), others[i].members.begin(), others[i].members.end());
  }
  std::vector<HoldingsWeightSlice> out(others.begin(), others.begin() + 4);
  out.push_back(std::move(merged));
  out.insert(out.end(), cash.begin(), cash.end());
  return out;
}

HoldingsWeightTargets holdingsWeightVisibleTargets(const std::vector<HoldingsWeightSlice>& all,
                                                   const HoldingsWeightTargets& targets,
                                                   const std::vector<HoldingsWeightSlice>& onScreen) {
  HoldingsWeightTargets out;
  if (targets.empty()) return out;
  bool otherShown = false;
  std::map<std::string, bool> shown;
  for (const auto& s : onScreen) {
    shown[s.id] = true;
    if (s.kind == HoldingsWeightSliceKind::other) {
      otherShown = true;
      continue;
    }
    if (auto it = targets.find(s.id); it != targets.end()) out.emplace(s.id, it->second);
  }
  if (otherShown) {
    Decimal sum;
    bool any = false;
    for (const auto& s : all) {
      if (s.kind == HoldingsWeightSliceKind::cash || s.kind == HoldingsWeightSliceKind::other || shown.count(s.id)) continue;
      if (auto it = targets.find(s.id); it != targets.end()) {
        sum += it->second;
        any = true;
      }
    }
    // With no hidden target there must be no entry at all: a sum of zero would read as a target of
    // 0% and draw a reduce band on the merged slice.
    if (any) out["other"] = sum;
  }
  return out;
}

// Builds one band for each slice that has a target and a positive sweep. The gap is target minus
// share: positive gives a band outside the rim, negative a cut into the pie, and less than 1e-6
// either way a thin line of equal weight. The slices must be those the pie draws, since shares and
// angles come from their sum.
std::vector<HoldingsWeightTargetArc> buildHoldingsWeightTargetArcs(const std::vector<HoldingsWeightSlice>& slices,
                                                                   const HoldingsWeightTargets& targets,
                                                                   double outerRadius) {
  std::vector<HoldingsWeightTargetArc> arcs;
  // The negated comparison also rejects a radius that is not a number, which a plain "less or
  // equal" test would let through.
  if (slices.empty() || !(outerRadius > 0) || targets.empty()) return arcs;
  double total = 0;
  for (const auto& s : slices) total += s.amount.toDouble();
  if (!(total > 0)) return arcs;
  auto deviation = [&](const HoldingsWeightSlice& s) -> std::optional<double> {
    const auto it = targets.find(s.id);
    if (it == targets.end()) return std::nullopt;
    const double t = std::clamp(it->second.toDouble(), 0.0, 1.0);
    return t - s.amount.toDouble() / total;
  };
  // Band depth is relative to the largest gap on the pie. The floor of five percentage points
  // keeps small gaps small: a lone gap of 0.01 gives a factor of 0.2 and not the full depth.
  double scale = 0.05;
  for (const auto& s : slices) {
    if (const auto d = deviation(s)) scale = std::max(scale, std::abs(*d));
  }
  const double R = outerRadius;
  double theta = -kPi / 2;
  for (const auto& s : slices) {
    const double sweep = s.amount.toDouble() / total * 2 * kPi;
    const auto d = deviation(s);
    if (d && sweep > 0) {
      // Leaves a gap at both ends so neighbouring bands don't touch: 8% of the sweep, at most one
      // degree. A slice of 5 degrees loses 0.4 on each side, one of 90 degrees loses 1.
      const double inset = std::min(0.08 * sweep, kPi / 180);
      const double band = sweep - 2 * inset;
      if (band > 0) {
        HoldingsWeightTargetArc arc{s.id, HoldingsWeightTargetArcKind::equal, theta + inset, band, R + 0.5, R + 2.5};
        if (std::abs(*d) >= 1e-6) {
          // With a largest gap of 0.2, a slice 0.1 under its target gets a factor of 0.5, so its
          // band reaches from R + 3 to R + 11; one 0.1 over its target is cut to R - 8.
          const double k = std::min(std::abs(*d) / scale, 1.0);
          if (*d > 0) {
            arc.kind = HoldingsWeightTargetArcKind::increase;
            arc.innerRadius = R + 3;
            arc.outerRadius = R + 7 + 8 * k;
          } else {
            arc.kind = HoldingsWeightTargetArcKind::reduce;
            arc.innerRadius = R - (4 + 8 * k);
            arc.outerRadius = R;
          }
        }
        arcs.push_back(std::move(arc));
      }
    }
    // Advances for slices without a target too, or the bands after them would sit over the wrong
    // slice.
    theta += sweep;
  }
  return arcs;
}

// Starts from the whole chart area and takes out each reduce band, so a point in a cut is outside
// the result. The centre is taken as the middle of the size, which has to be the centre the pie is
// drawn around.
QPainterPath holdingsWeightPieClip(const std::vector<HoldingsWeightTargetArc>& arcs, double outerRadius, QSizeF size) {
  QPainterPath clip;
  clip.addRect(QRectF(QPointF(0, 0), size));
  if (arcs.empty() || !(outerRadius > 0)) return clip;
  const QPointF c(size.width() / 2, size.height() / 2);
  for (const auto& a : arcs) {
    if (a.kind != HoldingsWeightTargetArcKind::reduce) continue;
    // A hair beyond the rim so the cut leaves no antialiased sliver.
    clip = clip.subtracted(annularSectorPath(c, a.innerRadius, outerRadius + 0.5, a.startAngle, a.sweepAngle));
  }
  return clip;
}

// Appends the shapes of one layer only and skips arcs that belong to the other. The pie builder
// calls it before the sectors for the outside layer and after them for the inside layer, so that
// the lines of the cuts end up on top of the pie.
void appendHoldingsWeightTargetShapes(std::vector<charts::ChartShape>& out,
                                      const std::vector<HoldingsWeightTargetArc>& arcs,
                                      const std::map<std::string, QRgb>& sliceColors, QRgb contrast,
                                      HoldingsWeightTargetLayer layer, QPointF center) {
  for (const auto& a : arcs) {
    const auto it = sliceColors.find(a.sliceId);
    const QRgb color = it != sliceColors.end() ? it->second : contrast;
    charts::ChartArc arc;
    arc.center = center;
    arc.startDegrees = charts::kitDegreesFromScreenRadians(a.startAngle);
    arc.sweepDegrees = toDegrees(a.sweepAngle);
    arc.cap = charts::ChartCap::flat;
    const double mid = (a.innerRadius + a.outerRadius) / 2;
    const double thick = a.outerRadius - a.innerRadius;
    switch (a.kind) {
      case HoldingsWeightTargetArcKind::equal:
        // Leaves only the switch; the loop goes on with the next arc.
        if (layer != HoldingsWeightTargetLayer::outside) break;
        arc.radius = mid;
        arc.width = 2;
        arc.color = lerpColor(color, contrast, 0.35);
        out.emplace_back(arc);
        break;
      case HoldingsWeightTargetArcKind::increase:
        if (layer != HoldingsWeightTargetLayer::outside) break;
        arc.radius = mid;
        // A faint, wider stroke goes first and shows 0.8 beyond each edge of the coloured one as
        // an outline, so the band stands out from the background.
        arc.width = thick + 1.6;
        arc.color = withAlpha(contrast, 0.2);
        out.emplace_back(arc);
        arc.width = thick;
        arc.color = color;
        out.emplace_back(arc);
        break;
      case HoldingsWeightTargetArcKind::reduce:
        if (layer != HoldingsWeightTargetLayer::inside) break;
        // Only the cut's inner edge is drawn here; the missing band itself comes from the
        // shortened sectors in the pie builder.
        arc.radius = a.innerRadius;
        arc.width = 1.5;
        arc.color = lerpColor(color, contrast, 0.3);
        out.emplace_back(arc);
        break;
    }
  }
}

HoldingsWeightChartTheme HoldingsWeightChartTheme::of(const AppThemeData& theme, QRgb accent) {
  return {HoldingsChartTheme::of(theme, accent), theme.chart.palette};
}

// Returns one colour per slice at the same index, which the pie builder relies on when it looks up
// colours by slice index.
std::vector<QRgb> holdingsWeightSliceColors(const std::vector<HoldingsWeightSlice>& slices,
                                            const HoldingsWeightChartTheme& theme) {
  std::vector<QRgb> out;
  out.reserve(slices.size());
  int n = 0;
  const int p = static_cast<int>(theme.palette.size());
  for (const auto& s : slices) {
    switch (s.kind) {
      case HoldingsWeightSliceKind::risk:
        out.push_back(holdingRiskColor(theme.base.brightness, s.riskTier.value_or(HoldingRiskTier::unknown)));
        break;
      case HoldingsWeightSliceKind::cash: out.push_back(theme.base.outline); break;
      case HoldingsWeightSliceKind::other: out.push_back(theme.base.outlineVariant); break;
      case HoldingsWeightSliceKind::asset:
      case HoldingsWeightSliceKind::account: {
        // Guards the modulo below against an empty palette; these slices then share the accent.
        if (p == 0) {
          out.push_back(theme.base.accent);
        } else {
          // The counter moves only for asset and account slices, so cash or "other" uses up no
          // palette colour. Past the palette's end the colours repeat, blended with the surface:
          // with five colours the seventh asset takes the second colour at a blend of 0.18, and
          // later rounds stop at 0.6.
          const QRgb base = theme.palette[n % p];
          const int cycle = n / p;
          out.push_back(cycle > 0 ? lerpColor(base, theme.base.surface, std::min(0.18 * cycle, 0.6)) : base);
        }
        ++n;
        break;
      }
    }
  }
  return out;
}

namespace {

// A label's place while the layout runs. The slice index points into the input slices and shares,
// and -1 marks a label to be removed. Side, anchor and elbow are set only when labels stand
// outside the pie.
struct LabelBox {
  QRectF box;
  bool right = true;
  QPointF anchor;  // on the rim
  QPointF elbow;   // the connector's outer end
  int slice = 0;
};

// Width of a label of two lines without a font at hand: a little wide, so
// neighbours rather overlap the pass than each other. Han, kana and hangul
// take about a full em, Latin letters and digits a little over half of one.
double estimatedWidth(const QString& text, double fontSize, double maxWidth) {
  // The longer of the lines decides. At font size 9 a line of five Latin characters gives 5 x 0.62
  // x 9 + 6 = 33.9, and the result never falls below 12 unless the maximum is smaller.
  double longest = 0;
  for (const auto& line : text.split(QLatin1Char('\n'))) {
    double ems = 0;
    for (const QChar ch : line) ems += ch.unicode() >= 0x1100 ? 1.0 : 0.62;
    longest = std::max(longest, ems);
  }
  return std::min(maxWidth, std::max(12.0, longest * fontSize + 6));
}

// The narrowest a label may be squeezed to (its text shrinks to fit) before
// it is left out: below that it no longer reads.
constexpr double kLeastLabelFraction = 0.7;

// Keeps the labels that stand inside the chart and clear of each other, the
// larger slices first; the rest are left out (a tap still opens their slice).
void dropCrowdedLabels(std::vector<LabelBox>& boxes, const std::vector<double>& shares, double width, double height) {
  // Collects pointers into the boxes, so nothing may be added or erased until the final erase.
  // Sorting pointers leaves the boxes in slice order.
  std::vector<LabelBox*> order;
  for (auto& b : boxes) {
    if (b.slice >= 0) order.push_back(&b);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](const LabelBox* a, const LabelBox* b) { return shares[a->slice] > shares[b->slice]; });
  const QRectF chart(0, 0, width, height);
  std::vector<QRectF> kept;
  for (LabelBox* b : order) {
    // The tiny margin keeps a box that was moved exactly to the chart's edge from failing on
    // rounding.
    const bool inside = chart.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(b->box);
    const bool clear = std::none_of(kept.begin(), kept.end(), [&](const QRectF& k) { return k.intersects(b->box); });
    if (inside && clear) {
      kept.push_back(b->box);
    } else {
      b->slice = -1;
    }
  }
  std::erase_if(boxes, [](const LabelBox& b) { return b.slice < 0; });
}

}  // namespace

// Lays out the whole pie for one size. Empty slices, a size that is not positive and finite, or a
// total of zero return early, with only the model's size set. The order of appending is the order
// of drawing: outer bands, sectors, cut lines, connectors, then labels.
HoldingsWeightPie buildHoldingsWeightPie(const AppLocalizations& texts, const HoldingsWeightPieInput& input,
                                         double width, double height) {
  HoldingsWeightPie pie;
  pie.model.width = std::isfinite(width) ? std::max(0.0, width) : 0;
  pie.model.height = std::isfinite(height) ? std::max(0.0, height) : 0;
  if (input.slices.empty() || !(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
    return pie;
  double total = 0;
  for (const auto& s : input.slices) total += s.amount.toDouble();
  if (!(total > 0)) return pie;
  const bool small = input.size == DashboardWidgetSize::small;
  // The small size carries its labels inside and can fill more of the area; the others leave room
  // around the rim. On 200 by 200 the radius is 76 or 66.
  const double f = small ? 0.76 : 0.66;
  const double R = f * std::min(width, height) / 2;
  const QPointF c(width / 2, height / 2);
  pie.radius = R;
  pie.center = c;
  pie.colors = holdingsWeightSliceColors(input.slices, input.theme);
  std::map<std::string, QRgb> colorById;
  for (std::size_t i = 0; i < input.slices.size(); ++i) {
    pie.shares.push_back(input.slices[i].amount.toDouble() / total);
    colorById.emplace(input.slices[i].id, pie.colors[i]);
  }
  pie.arcs = buildHoldingsWeightTargetArcs(input.slices, input.visibleTargets, R);
  const bool dark = input.theme.base.brightness == Brightness::dark;
  const QRgb contrast = dark ? 0xFFFFFFFF : 0xFF000000;
  std::vector<HoldingsWeightTargetArc> reduce;
  for (const auto& a : pie.arcs) {
    if (a.kind == HoldingsWeightTargetArcKind::reduce) reduce.push_back(a);
  }
  // The clip stays empty when nothing is cut, and the hit test takes an empty clip as no
  // restriction.
  if (!reduce.empty()) pie.clip = holdingsWeightPieClip(reduce, R, QSizeF(width, height));

  auto& shapes = pie.model.shapes;
  appendHoldingsWeightTargetShapes(shapes, pie.arcs, colorById, contrast, HoldingsWeightTargetLayer::outside, c);
  // The pie, with the clip applied by drawing a cut slice's band span at
  // the cut's inner radius: the same pixels as the path clip, in kit shapes.
  double theta = -kPi / 2;
  for (std::size_t i = 0; i < input.slices.size(); ++i) {
    const double sweep = pie.shares[i] * 2 * kPi;
    auto sector = [&](double from, double span, double radius) {
      if (!(span > 0)) return;
      charts::ChartArc a;
      a.center = c;
      a.radius = radius;
      // A ring sector whose inner circle is a point: a path arc on an empty
      // rectangle is dropped, so the inner radius is a hair above zero.
      a.innerRadius = 0.01;
      a.startDegrees = charts::kitDegreesFromScreenRadians(from);
      a.sweepDegrees = toDegrees(span);
      a.color = pie.colors[i];
      shapes.emplace_back(a);
    };
    const auto cut = std::find_if(reduce.begin(), reduce.end(),
                                  [&](const auto& a) { return a.sliceId == input.slices[i].id; });
    if (cut == reduce.end()) {
      sector(theta, sweep, R);
    } else {
      // A cut slice is drawn in three pieces: the inset at full radius, the band at the reduced
      // radius, the second inset at full radius. For a 90 degree slice these span 1, 88 and 1
      // degrees.
      sector(theta, cut->startAngle - theta, R);
      sector(cut->startAngle, cut->sweepAngle, cut->innerRadius);
      const double end = cut->startAngle + cut->sweepAngle;
      sector(end, theta + sweep - end, R);
    }
    theta += sweep;
  }
  appendHoldingsWeightTargetShapes(shapes, pie.arcs, colorById, contrast, HoldingsWeightTargetLayer::inside, c);

  // Labels: inside on the small size, else outside with connectors.
  const double fontSize = small ? 7.5 : 9;
  const double maxWidth = small ? 64 : 110;
  const double lineHeight = 1.05;
  // Room for two lines with a fifth to spare, plus the vertical padding of outside labels: 18.9 on
  // the small size, 24.68 otherwise.
  const double boxHeight = 2 * fontSize * lineHeight * 1.2 + (small ? 0 : 2);
  std::vector<LabelBox> boxes;
  theta = -kPi / 2;
  for (std::size_t i = 0; i < input.slices.size(); ++i) {
    const auto& s = input.slices[i];
    const double share = pie.shares[i];
    const double mid = theta + share * kPi;
    // Has to advance before the skip below, or each later label would be placed at the wrong
    // angle.
    theta += share * 2 * kPi;
    if (small && share < 0.04 && s.kind != HoldingsWeightSliceKind::cash && s.kind != HoldingsWeightSliceKind::other)
      continue;
    const QString text =
        holdingsWeightSliceLabel(texts, s) + QLatin1Char('\n') + formatHoldingsWeightPercent(input.locale, share);
    const double w = estimatedWidth(text, fontSize, maxWidth) + (small ? 0 : 4);
    LabelBox b;
    b.slice = static_cast<int>(i);
    const QPointF dir(std::cos(mid), std::sin(mid));
    if (small) {
      // A single slice has its label in the middle of the pie, where there is no neighbour to
      // avoid.
      const double r = input.slices.size() == 1 ? 0 : R * 0.62;
      const QPointF at = c + dir * r;
      b.box = QRectF(at.x() - w / 2, at.y() - boxHeight / 2, w, boxHeight);
      // Inside labels sit in their slice; a crowded one tries further out
      // and further in before it gives way.
      auto collides = [&](const QRectF& box) {
        return std::any_of(boxes.begin(), boxes.end(), [&](const LabelBox& o) { return o.box.intersects(box); });
      };
      if (input.slices.size() > 1 && collides(b.box)) {
        // The first free place that also lies inside the chart wins. If neither fits, the label
        // keeps its crowded place and the later pass decides by share which one stays.
        for (const double f2 : {0.82, 0.4}) {
          const QPointF other = c + dir * (R * f2);
          const QRectF box(other.x() - w / 2, other.y() - boxHeight / 2, w, boxHeight);
          if (!collides(box) && QRectF(0, 0, width, height).contains(box)) {
            b.box = box;
            break;
          }
        }
      }
    } else {
      b.right = dir.x() >= 0;
      b.anchor = c + dir * R;
      b.elbow = c + dir * (R * 1.3);
      const double x = b.right ? b.elbow.x() + 2 : b.elbow.x() - 2 - w;
      b.box = QRectF(x, b.elbow.y() - boxHeight / 2, w, boxHeight);
    }
    boxes.push_back(b);
  }
  if (!small) {
    // Whatever stands outside the pie: the bands of increase targets.
    double rim = R;
    for (const auto& a : pie.arcs) rim = std::max(rim, a.outerRadius);
    for (bool right : {true, false}) {
      // These pointers reach into the boxes, so labels given up are only marked here and erased
      // after both sides are done.
      std::vector<LabelBox*> side;
      for (auto& b : boxes) {
        if (b.right == right) side.push_back(&b);
      }
      // A side holds as many labels as its height does; the smallest
      // slices give theirs up (a tap still opens them).
      const auto fits = static_cast<std::size_t>(std::max(0.0, std::floor((height + 1) / (boxHeight + 1))));
      if (side.size() > fits) {
        std::stable_sort(side.begin(), side.end(),
                         [&](auto* a, auto* b) { return pie.shares[a->slice] > pie.shares[b->slice]; });
        for (std::size_t k = fits; k < side.size(); ++k) side[k]->slice = -1;
        side.resize(fits);
      }
      // Shift colliding labels down, then back up from the bottom edge, then
      // down from the top edge again: none overlaps, all stay inside.
      std::sort(side.begin(), side.end(), [](auto* a, auto* b) { return a->box.top() < b->box.top(); });
      for (std::size_t k = 1; k < side.size(); ++k) {
        const double minTop = side[k - 1]->box.bottom() + 1;
        if (side[k]->box.top() < minTop) side[k]->box.moveTop(minTop);
      }
      double limit = height;
      for (auto it = side.rbegin(); it != side.rend(); ++it) {
        if ((*it)->box.bottom() > limit) (*it)->box.moveBottom(limit);
        limit = (*it)->box.top() - 1;
      }
      double minTop = 0;
      for (auto* b : side) {
        if (b->box.top() < minTop) b->box.moveTop(minTop);
        minTop = b->box.bottom() + 1;
      }
      // A label moved up or down may now stand over the pie or its bands:
      // move it out sideways, clear of the rim at its nearest height.
      for (auto* b : side) {
        // Vertical distance from the pie's centre to the nearest edge of the label, or zero when
        // the label spans the centre's height.
        const double dy = b->box.top() > c.y()      ? b->box.top() - c.y()
                          : b->box.bottom() < c.y() ? c.y() - b->box.bottom()
                                                    : 0.0;
        const double clear = rim + 3;
        if (dy >= clear) continue;
        // Half the width of the widened rim circle at that height. With a rim of 66 the clearance
        // is 69, and a label 30 away from the centre has to start about 62 to the side.
        const double half = std::sqrt(clear * clear - dy * dy);
        if (right && b->box.left() < c.x() + half) b->box.moveLeft(c.x() + half);
        if (!right && b->box.right() > c.x() - half) b->box.moveRight(c.x() - half);
      }
      // A label reaching past the chart's side narrows to the room there
      // (its text shrinks), or gives way when too little is left.
      for (auto* b : side) {
        const double room = right ? width - b->box.left() : b->box.right();
        if (room >= b->box.width()) continue;
        // A label 80 wide needs at least 56 of room. A place wholly past the chart's edge leaves
        // negative room and is dropped here as well.
        if (room < b->box.width() * kLeastLabelFraction) {
          b->slice = -1;
        } else if (right) {
          b->box.setRight(width);
        } else {
          b->box.setLeft(0);
        }
      }
    }
    std::erase_if(boxes, [](const LabelBox& b) { return b.slice < 0; });
    // Each side was laid out by itself, so this last pass checks labels of both sides against each
    // other and against the chart's edges.
    dropCrowdedLabels(boxes, pie.shares, width, height);
    const QRgb connector = withAlpha(input.theme.base.outline, 0.6);
    for (const auto& b : boxes) {
      charts::ChartPolyline line;
      // Taken from the box after all moves, so the connector still meets its label; anchor and
      // elbow keep the slice's own angle.
      const QPointF end(b.right ? b.box.left() : b.box.right(), b.box.center().y());
      line.points = {b.anchor, b.elbow, end};
      line.color = connector;
      line.width = 0.8;
      shapes.emplace_back(std::move(line));
    }
  }
  if (small) dropCrowdedLabels(boxes, pie.shares, width, height);
  for (const auto& b : boxes) {
    const auto& s = input.slices[b.slice];
    charts::ChartLabel label;
    label.box = b.box;
    // Has to be the same text that was measured for the box, or the estimated width no longer fits
    // it.
    label.text = holdingsWeightSliceLabel(texts, s) + QLatin1Char('\n') +
                 formatHoldingsWeightPercent(input.locale, pie.shares[b.slice]);
    label.fontSize = fontSize;
    label.weight = 600;
    label.lineHeight = lineHeight;
    label.maxLines = 2;
    label.align = charts::ChartTextAlign::center;
    if (small) {
      // A colour value of zero is fully transparent black and says nothing about the background,
      // so the accent stands in for choosing the text colour.
      label.color = contrastColor(pie.colors[b.slice] ? pie.colors[b.slice] : input.theme.base.accent);
    } else {
      label.color = input.theme.base.onSurface;
      label.background = withAlpha(input.theme.base.surface, 0.78);
      label.radius = 3;
      label.paddingX = 2;
      label.paddingY = 1;
    }
    shapes.emplace_back(std::move(label));
  }
  return pie;
}

// Returns the index of the slice under the point, or -1 outside the radius or inside a cut. Bands
// beyond the rim don't count as part of a slice.
int holdingsWeightSliceAt(const HoldingsWeightPie& pie, QPointF point) {
  if (!pie.valid()) return -1;
  const QPointF d = point - pie.center;
  if (std::hypot(d.x(), d.y()) > pie.radius) return -1;
  if (!pie.clip.isEmpty() && !pie.clip.contains(point)) return -1;
  // Screen angle from twelve o'clock, clockwise, in [0, 2pi).
  double a = std::atan2(d.y(), d.x()) + kPi / 2;
  // Points in the upper left quarter come out negative: straight up and left gives -135 + 90 = -45
  // degrees, which becomes 315.
  if (a < 0) a += 2 * kPi;
  double acc = 0;
  for (std::size_t i = 0; i < pie.shares.size(); ++i) {
    acc += pie.shares[i] * 2 * kPi;
    if (a < acc) return static_cast<int>(i);
  }
  // Rounding can leave the summed shares a hair below a full turn; a point in that gap belongs to
  // the last slice.
  return pie.shares.empty() ? -1 : static_cast<int>(pie.shares.size()) - 1;
}

// Reads the pie out as one line: the grouping, then each slice with its share of the slices passed
// in. A total of zero gives every slice a share of zero instead of dividing by it.
QString holdingsWeightSemanticsLabel(const AppLocalizations& texts, const QLocale& locale,
                                     HoldingsWeightGrouping grouping, const std::vector<HoldingsWeightSlice>& slices) {
  double total = 0;
  for (const auto& s : slices) total += s.amount.toDouble();
  QStringList parts{holdingsWeightGroupingLabel(texts, grouping)};
  for (const auto& s : slices) {
    const double share = total > 0 ? s.amount.toDouble() / total : 0;
    parts << holdingsWeightSliceLabel(texts, s) + QLatin1Char(' ') + formatHoldingsWeightPercent(locale, share);
  }
  return parts.join(QStringLiteral(", "));
}

}  // namespace cindral::dashboard
