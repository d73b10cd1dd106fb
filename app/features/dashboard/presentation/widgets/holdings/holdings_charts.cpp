/*
 * Turns a list of holdings into drawable models for two charts, columns of market value and
 * bubbles of gain percent, together with their tooltip cards and screen-reader texts. For either
 * chart the layout function runs first and fixes the slots and the ranges of entries in view and
 * wholly in view; the build function must then get that layout together with the same entries. The
 * vertical scale comes from the entries in view alone, while columns, bubbles, lines and hit
 * regions are made for the whole list and text only near the view, so a change of the visible
 * range calls for a rebuild. An invalid layout yields an empty model. Nothing is kept between
 * calls.
 */
#include "features/dashboard/presentation/widgets/holdings/holdings_charts.h"

#include <algorithm>
#include <cmath>

#include "core/formatting/number_format.h"
#include "features/portfolio/presentation/widgets/portfolio_colors.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {
namespace {

using namespace cindral::charts;

// Scales the alpha the colour already has instead of replacing it: alpha 255 at 0.6 gives 153,
// alpha 128 at 0.5 gives 64. Opacity outside 0 to 1 is clamped, so the result stays a valid
// channel.
QRgb withOpacity(QRgb c, double opacity) {
  return qRgba(qRed(c), qGreen(c), qBlue(c), static_cast<int>(std::lround(qAlpha(c) * std::clamp(opacity, 0.0, 1.0))));
}

// A missing number reads as 0 here, so a caller that must tell missing from zero has to test the
// optional itself, as heightOf does.
double toDouble(const std::optional<Decimal>& d) { return d ? d->toDouble() : 0.0; }

// Without font metrics: a safe estimate of a text's advance (labels shrink
// to their box when the estimate is short).
double estimatedWidth(const QString& text, double fontSize) {
  // The text is as wide as its widest line, since labels may hold line breaks.
  double widest = 0;
  for (const auto& line : text.split(QLatin1Char('\n'))) {
    double w = 0;
    // Code units from U+2E80 up, where the East Asian scripts begin, count as a full em and the
    // others as 0.58 em: four Latin letters at size 8 give 18.56. A character stored as a
    // surrogate pair counts as two ems.
    for (QChar c : line) w += c.unicode() >= 0x2E80 ? fontSize : fontSize * 0.58;
    widest = std::max(widest, w);
  }
  return widest;
}

// The gain and its ratio of a tooltip; "No price" for both when the
// holding has no market value, so a missing gain never reads as a dash.
void appendGainRows(DashboardChartTooltipCard& card, const AppLocalizations& texts, const QLocale& locale,
                    const MarketColors& market, const HoldingChartEntry& entry) {
  const auto& item = entry.item;
  // Both branches add exactly two rows, so the card keeps its shape with or without a price.
  if (!item.marketValue) {
    card.rows.push_back({texts.dashboardHoldingsGroupPnlShort(), texts.portfolioNoPrice()});
    card.rows.push_back({texts.dashboardHoldingsTargetGainPercent(), texts.portfolioNoPrice()});
    return;
  }
  card.rows.push_back({texts.dashboardHoldingsGroupPnlShort(), formatCompactSignedAmount(locale, item.unrealizedPnl),
                       QColor::fromRgba(portfolio::gainColor(market, item.unrealizedPnl))});
  card.rows.push_back({texts.dashboardHoldingsTargetGainPercent(), formatCompactPercent(locale, item.unrealizedPnlRatio)});
}

// An empty text counts as one line, so heights derived from this never collapse to zero lines.
int lineCount(const QString& text) { return static_cast<int>(text.count(QLatin1Char('\n'))) + 1; }

// Category labels under the slots, never cut by an edge: in the global
// view a label wider than its slot is shifted inside the plot's width at
// either end, and one that would run into the one before it is left out;
// in the scrolled view the slot cut at the viewport's edge (the hint that
// the chart scrolls) goes without its name.
void addCategoryLabels(ChartRenderModel& m, const std::vector<HoldingChartEntry>& entries,
                       const HoldingsChartLayout& layout, std::size_t from, std::size_t to, double top,
                       double areaHeight, double fontSize, bool hideColliding, QRgb color, QRgb background) {
  const double extent = layout.geometry.extent;
  const double plotWidth = static_cast<double>(entries.size()) * extent;
  // Far left of any label, so the first one passes the collision test.
  double lastRight = -1e9;
  for (std::size_t i = from; i < to; ++i) {
    // The range passed in reaches one slot beyond the view on each side; this drops the slots that
    // are not wholly visible.
    if (!hideColliding && (static_cast<int>(i) < layout.wholeStart || static_cast<int>(i) >= layout.wholeEnd)) continue;
    const QString text = wrapAxisLabel(QString::fromStdString(entries[i].item.displayName()));
    const double cx = (i + 0.5) * extent;
    // In the global view a label may span up to ten slots but not more than the plot, so names
    // stay readable over narrow slots. In the scrolled view one slot is the limit and 1e9 switches
    // the plot limit off.
    const double w = std::min({estimatedWidth(text, fontSize) + 4, std::max(extent, 1.0) * (hideColliding ? 10 : 1),
                               hideColliding ? std::max(plotWidth, 1.0) : 1e9});
    // With slots of 20, a plot of 400 and w = 64, the first label would start at 10 - 32 = -22 and
    // is moved to 0; the last would start at 358 and is moved to 336. The inner max keeps the
    // clamp's upper bound from falling below its lower one.
    const double left = hideColliding ? std::clamp(cx - w / 2, 0.0, std::max(0.0, plotWidth - w)) : cx - w / 2;
    // Labels keep a gap of 2. A label left out does not move lastRight, so the next is measured
    // against the last one drawn: after a label from 0 to 64, with w = 64 and slots of 20, the
    // next to fit is the sixth, starting at 78.
    if (hideColliding && left < lastRight + 2) continue;
    lastRight = left + w;
    ChartLabel l;
    l.text = text;
    l.fontSize = fontSize;
    l.color = color;
    l.background = background;
    l.lineHeight = 1.1;
    l.maxLines = 2;
    // Two lines at size 7.5 need 2 * 7.5 * 1.1 * 1.2 + 2 = 21.8, cut to what the label area leaves
    // below the 2 px gap. In a very low area this goes negative, which the box below turns into 0.
    const double h = std::min(areaHeight - 2, lineCount(text) * fontSize * 1.1 * 1.2 + 2);
    // In the scrolled view the box is the whole slot, so neighbouring boxes touch but cannot
    // overlap and no collision test is needed.
    l.box = QRectF(hideColliding ? left : cx - extent / 2, top + 2, hideColliding ? w : extent, std::max(h, 0.0));
    m.shapes.push_back(std::move(l));
  }
}

// Common look of the value labels on both charts. A background of 0 is fully transparent, which
// the percent text inside a column uses.
ChartLabel chartLabel(QRectF box, QString text, double fontSize, QRgb color, QRgb background, int maxLines = 1,
                      int weight = 600) {
  ChartLabel l;
  l.box = box;
  l.text = std::move(text);
  l.fontSize = fontSize;
  l.color = color;
  l.background = background;
  l.radius = 3;
  l.paddingX = 2;
  l.paddingY = 1;
  l.maxLines = maxLines;
  l.weight = weight;
  return l;
}

// The entries wholly in view. Changes only where [start, end) does, so the
// rebuilds on a range change keep it current.
void setWholeRange(HoldingsChartLayout& l, int count, double scrollOffset) {
  // Needs the geometry to be filled in already. With slots of 40, a viewport of 200 and an offset
  // of 50, the start is ceil(1.25) = 2 and the end floor(6.25) = 6, so entries 2 to 5 are whole.
  const double e = l.geometry.extent;
  // Written as a negation so that NaN leaves here too, before the divisions below.
  if (!(e > 0)) return;
  // The 1e-9 here and below absorbs division error: without it a slot lying exactly on the
  // viewport's edge could be taken for a cut one and lose its labels.
  l.wholeStart = std::clamp(static_cast<int>(std::ceil(scrollOffset / e - 1e-9)), 0, count);
  l.wholeEnd = std::clamp(static_cast<int>(std::floor((scrollOffset + l.geometry.viewport) / e + 1e-9)),
                          l.wholeStart, count);
}

// Texts are laid out only for the entries in view (and one on each side,
// for the cut slot): the model is rebuilt whenever that range changes, so
// the painted window never reaches past them.
std::pair<std::size_t, std::size_t> labelRange(const HoldingsChartLayout& layout, std::size_t n) {
  // A visible range of [2, 7) among 10 entries becomes [1, 8). The start is tested before
  // subtracting because a negative number would wrap when cast to an unsigned size.
  const std::size_t from = layout.start > 0 ? static_cast<std::size_t>(layout.start - 1) : 0;
  const std::size_t to = std::min(n, static_cast<std::size_t>(std::max(layout.end, 0)) + 1);
  // Keeps the pair ordered even if the layout was made for more entries than n, so the loops over
  // it simply do nothing.
  return {from, std::max(from, to)};
}

}  // namespace

// A market value of zero is still a price; only a missing one counts as unpriced.
bool holdingIsUnpriced(const HoldingChartEntry& entry) { return !entry.item.marketValue.has_value(); }

// An empty list gives false, so an empty chart is not announced as incomplete.
bool anyHoldingUnpriced(const std::vector<HoldingChartEntry>& entries) {
  return std::any_of(entries.begin(), entries.end(), holdingIsUnpriced);
}

// ---- detail ----

HoldingsChartLayout layoutHoldingsDetailChart(int count, double width, double height, HoldingsViewMode mode,
                                              double scrollOffset) {
  // Empty lists and sizes that are zero, negative or not finite return before valid is set, and
  // the build function answers such a layout with an empty model. The scroll offset matters only
  // outside the global view.
  HoldingsChartLayout l;
  if (count <= 0 || !std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return l;
  l.valid = true;
  l.geometry = holdingsChartSlots(count, width, mode);
  if (mode == HoldingsViewMode::global) {
    l.start = 0;
    l.end = count;
    l.wholeEnd = count;
  } else {
    // The geometry has to be set before these two lines, since both ranges are derived from its
    // slot width and viewport.
    std::tie(l.start, l.end) = visibleEntryRange(count, scrollOffset, l.geometry.extent, l.geometry.viewport);
    setWholeRange(l, count, scrollOffset);
  }
  return l;
}

// The column takes a share of its slot up to a cap: a slot of 40 gives 20 in the global view and
// 22 in the scrolled one, and a slot of 100 gives 24 and 32.
double holdingsDetailColumnWidth(HoldingsViewMode mode, double extent) {
  return mode == HoldingsViewMode::global ? std::min(0.5 * extent, 24.0) : std::min(0.55 * extent, 32.0);
}

// Looks only at entries in [start, end), so the scale follows the scrolling. Entry targets count
// whether or not their line is drawn, so switching the line on does not rescale the columns.
double holdingsDetailAxisMax(const std::vector<HoldingChartEntry>& entries, int start, int end) {
  const int n = static_cast<int>(entries.size());
  // An end below the start, or either beyond the list, becomes an empty or shortened range instead
  // of a bad index.
  const int s = std::clamp(start, 0, n), e = std::clamp(end, s, n);
  double top = 0;
  for (int i = s; i < e; ++i) {
    top = std::max(top, toDouble(entries[i].item.marketValue));
    top = std::max(top, toDouble(entries[i].target(HoldingTargetKind::build)));
  }
  // The 18 percent on top leaves room for the label above the tallest column: a top of 1000 gives
  // an axis of 1180. With nothing positive the axis is 1, which keeps the divisions by it valid.
  return top > 0 ? top * 1.18 : 1;
}

// Coordinates are those of the whole scrollable content, so the scroll offset is never subtracted
// here. Its slot width must come from the same layout that chose the visible range.
ChartRenderModel buildHoldingsDetailChart(const HoldingsDetailChartInput& in, const HoldingsChartLayout& layout) {
  ChartRenderModel m;
  if (!in.entries || !layout.valid) return m;
  const auto& entries = *in.entries;
  const HoldingsChartTheme& t = in.theme;
  const double H = in.height;
  const double extent = layout.geometry.extent;
  m.width = layout.geometry.content;
  m.height = H;
  const double base = H - kDetailAxisLabelArea;
  // A chart lower than its margins gets a plot height of 0, so columns vanish instead of turning
  // upside down.
  const double P = std::max(base - kDetailTopMargin, 0.0);
  const double axisMax = holdingsDetailAxisMax(entries, layout.start, layout.end);
  const double colW = holdingsDetailColumnWidth(in.viewMode, extent);
  const double f = H >= 90 ? 8 : 6;
  const double axisFont = H >= 90 ? 7.5 : 6;
  const bool captions = in.showTitle && in.viewMode == HoldingsViewMode::detail;
  const std::size_t n = entries.size();
  // Name, column, value, percent and cost make at most five shapes per entry; the axis and the
  // target line fit in the extra four.
  m.shapes.reserve(n * 5 + 4);
  m.hits.reserve(n);

  // With P = 100 and an axis of 1180, a value of 590 becomes 50. Missing, negative and non-finite
  // values give 0. The clamp matters for entries out of view, whose values did not shape the axis
  // and may exceed it.
  auto heightOf = [&](const std::optional<Decimal>& v) {
    const double d = toDouble(v);
    if (!v || !(d > 0) || !std::isfinite(d)) return 0.0;
    return std::clamp(P * d / axisMax, 0.0, P);
  };

  // Axis line and category labels.
  ChartPolyline axis;
  axis.points = {QPointF(0, base), QPointF(m.width, base)};
  axis.color = withOpacity(t.outline, 0.6);
  axis.width = 0.5;
  m.shapes.push_back(std::move(axis));
  const auto [from, to] = labelRange(layout, n);
  addCategoryLabels(m, entries, layout, from, to, base, kDetailAxisLabelArea, axisFont,
                    in.viewMode == HoldingsViewMode::global, t.onSurfaceVariant, 0);

  // Columns.
  for (std::size_t i = 0; i < n; ++i) {
    const double x = (i + 0.5) * extent;
    const double h = heightOf(entries[i].item.marketValue);
    if (h > 0) {
      m.shapes.push_back(ChartRoundedRect{QRectF(x - colW / 2, base - h, colW, h), ChartCorners::top(3),
                                          entries[i].color, {}});
    }
    // Every entry gets a region, also one without a column, so regions stay in step with entries.
    // Its point is the column's top, or the base line when there is no column.
    m.hits.push_back({ChartHitRegion::Kind::column, QRectF(i * extent, 0, extent, 0), {}, 0, static_cast<int>(i),
                      QPointF(x, base - h)});
  }

  // The entry-target line, with gaps where a holding has none.
  if (in.showBuildTargetLine) {
    ChartPolyline line;
    line.points.reserve(n);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
      const auto target = entries[i].target(HoldingTargetKind::build);
      if (!target) {
        // The empty point keeps one point per entry and breaks the line here instead of joining
        // the neighbours across the gap.
        line.points.push_back(std::nullopt);
        continue;
      }
      any = true;
      // Clamped like the columns, because the target of an entry out of view may lie above the
      // axis.
      const double y = base - std::clamp(P * target->toDouble() / axisMax, 0.0, P);
      line.points.push_back(QPointF((i + 0.5) * extent, y));
    }
    // Without a single target no line is added at all, rather than one made only of gaps.
    if (any) {
      line.color = t.accent;
      line.width = 1.6;
      line.dashes = {4, 3};
      line.markerRadius = 1.75;
      line.markerFill = t.accent;
      line.markerStroke = {t.accent, 2};
      m.shapes.push_back(std::move(line));
    }
  }

  // Labels over and inside the columns wholly in view: the slot cut at the
  // edge (the hint that the chart scrolls) would cut their text in two.
  for (std::size_t i = from; i < to; ++i) {
    if (static_cast<int>(i) < layout.wholeStart || static_cast<int>(i) >= layout.wholeEnd) continue;
    const auto& item = entries[i].item;
    const double x = (i + 0.5) * extent;
    const double h = heightOf(item.marketValue);
    const double oneLine = f + 2;
    if (item.marketValue) {
      QString text = formatCompactAmount(in.locale, item.marketValue);
      if (captions) text = in.valueCaption + QLatin1Char(' ') + text;
      // Follows the slot but stays between 24 and 66: a slot of 40 gives 36. In slots narrower
      // than 24 the label is wider than its slot.
      const double w = std::clamp(extent - 4, 24.0, 66.0);
      m.shapes.push_back(chartLabel(QRectF(x - w / 2, base - h - oneLine, w, oneLine), text, f, t.onSurface,
                                    withOpacity(t.surface, 0.86)));
    }
    // The percent is drawn only in a column tall enough for it: at size 8 the text needs 10, or 18
    // with its caption line, against limits of 14 and 24. An unpriced holding has height 0 and
    // never gets here.
    if (item.unrealizedPnlRatio && h >= (captions ? 24 : 14)) {
      QString text = formatCompactPercent(in.locale, item.unrealizedPnlRatio);
      if (captions) text = in.pnlCaption + QLatin1Char('\n') + text;
      const double w = std::max(colW - 2, 20.0);
      const double lh = lineCount(text) * f + 2;
      // Centred on the column's middle, with the text colour chosen against the column's own
      // colour since there is no background.
      m.shapes.push_back(
          chartLabel(QRectF(x - w / 2, base - h / 2 - lh / 2, w, lh), text, f, contrastColor(entries[i].color), 0, 2));
    }
    const bool cost = item.costBasis.isPositive();
    if (cost) {
      QString text = formatCompactAmount(in.locale, item.costBasis);
      if (captions) text = in.costCaption + QLatin1Char(' ') + text;
      const double w = std::max(extent - 4, 24.0);
      m.shapes.push_back(chartLabel(QRectF(x - w / 2, base - 2 - oneLine, w, oneLine), text, f, t.onSurfaceVariant,
                                    withOpacity(t.surface, 0.8)));
    }
    // No column to stand on: the text sits above the cost label.
    if (holdingIsUnpriced(entries[i]) && !in.noPriceText.isEmpty()) {
      const double w = std::clamp(extent - 4, 24.0, 66.0);
      // At size 8 a cost label fills 12 to 2 above the base, so this text ends 14 above it,
      // leaving a gap of 2. Without a cost it takes the cost label's place.
      const double bottom = base - 2 - (cost ? oneLine + 2 : 0);
      m.shapes.push_back(chartLabel(QRectF(x - w / 2, bottom - oneLine, w, oneLine), in.noPriceText, f,
                                    t.onSurfaceVariant, withOpacity(t.surface, 0.86)));
    }
  }
  return m;
}

// The gain rows come from the helper shared with the bubble chart, so both cards treat an unpriced
// holding alike. The target row appears only when a target is set.
DashboardChartTooltipCard holdingsDetailTooltipCard(const AppLocalizations& texts, const QLocale& locale,
                                                    const MarketColors& market, const HoldingChartEntry& entry) {
  const auto& item = entry.item;
  DashboardChartTooltipCard card;
  card.title = QString::fromStdString(item.displayName()) + QStringLiteral(" · ") + QString::fromStdString(item.symbol);
  const bool unpriced = holdingIsUnpriced(entry);
  const QString noPrice = texts.portfolioNoPrice();
  card.rows.push_back({texts.dashboardHoldingsMarketValueLabel(),
                       unpriced ? noPrice : formatCompactAmount(locale, item.marketValue)});
  card.rows.push_back({texts.portfolioCost(), formatCompactAmount(locale, item.costBasis)});
  appendGainRows(card, texts, locale, market, entry);
  if (auto target = entry.target(HoldingTargetKind::build)) {
    card.rows.push_back({texts.dashboardHoldingsTargetBuild(), formatCompactAmount(locale, target)});
  }
  return card;
}

QString holdingsDetailSemanticsLabel(const AppLocalizations& texts, const QLocale& locale,
                                     const std::vector<HoldingChartEntry>& entries, const QString& currency) {
  // Unpriced holdings add nothing to the sum, which is why the label ends with a note that the
  // figures are incomplete when there are any.
  Decimal total;
  for (const auto& e : entries) total += e.item.marketValue.value_or(Decimal());
  QString label = texts.dashboardHoldingsDetailWidgetTitle() + QStringLiteral(" · ") + currency + QStringLiteral(", ") +
                  QString::number(entries.size()) + QStringLiteral(", ") + texts.dashboardHoldingsMarketValueLabel() +
                  QLatin1Char(' ') + formatMoney(locale, total, currency);
  if (anyHoldingUnpriced(entries)) label += QStringLiteral(", ") + texts.dashboardDailyPnlIncompleteDay();
  return label;
}

// ---- profit and loss ----

HoldingsChartLayout layoutHoldingsPnlChart(int count, double width, double height, HoldingsViewMode mode,
                                           double scrollOffset) {
  HoldingsChartLayout l;
  if (count <= 0 || !std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return l;
  l.valid = true;
  // The slots share what the fixed value column leaves; a card narrower than that column gives
  // them a width of 0, not a negative one.
  l.geometry = holdingsChartSlots(count, std::max(width - kPnlValueColumn, 0.0), mode);
  if (mode == HoldingsViewMode::global) {
    l.end = count;
    l.wholeEnd = count;
  } else {
    std::tie(l.start, l.end) = visibleEntryRange(count, scrollOffset, l.geometry.extent, l.geometry.viewport);
    setWholeRange(l, count, scrollOffset);
  }
  return l;
}

namespace {
// floor and ceil to multiples of 0.05, forgiving the error of the floating
// point division (0.15 / 0.05 is 2.9999999999999996).
double floorStep(double v) {
  const double q = v / 0.05;
  const double r = std::round(q);
  // Floors toward the lower step also below zero: -0.07 is -1.4 steps, becomes -2 and gives -0.10.
  return (std::fabs(q - r) < 1e-9 ? r : std::floor(q)) * 0.05;
}
double ceilStep(double v) {
  const double q = v / 0.05;
  const double r = std::round(q);
  // 0.123 is 2.46 steps, becomes 3 and gives 0.15.
  return (std::fabs(q - r) < 1e-9 ? r : std::ceil(q)) * 0.05;
}
}  // namespace

// Gains of 12% and -5% span 0.17, so the pad is 0.0255; -0.0755 goes down to -0.10 and 0.1455 up
// to 0.15. Only targets whose lines are shown count, so switching a line can change the scale.
PnlRange holdingsPnlRange(const std::vector<HoldingChartEntry>& entries, const std::set<HoldingTargetKind>& lines,
                          int start, int end) {
  const int n = static_cast<int>(entries.size());
  const int s = std::clamp(start, 0, n), e = std::clamp(end, s, n);
  // Starting both at 0 keeps zero inside the range, which the zero line and the unpriced rings
  // rely on.
  double lo = 0, hi = 0;
  auto add = [&](double v) {
    // A single infinite value would otherwise stretch the range without limit.
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  for (int i = s; i < e; ++i) {
    if (entries[i].item.unrealizedPnlRatio) add(entries[i].item.unrealizedPnlRatio->toDouble());
    for (HoldingTargetKind kind : lines) {
      if (auto pct = holdingTargetPercent(entries[i], kind)) add(*pct);
    }
  }
  // A nearly flat set gets a minimum spread: with all gains at zero this makes -0.05 to 0.05, and
  // padding and rounding then give -0.10 to 0.10.
  if (hi - lo < 0.05) {
    hi += 0.05;
    lo -= 0.05;
  }
  const double pad = (hi - lo) * 0.15;
  double rlo = floorStep(lo - pad), rhi = ceilStep(hi + pad);
  if (rhi - rlo < 0.1 - 1e-9) {
    rhi += 0.05;
    rlo -= 0.05;
  }
  return {rlo, rhi};
}

// Taken over all entries, not just those in view, so bubbles keep their size while scrolling.
// Missing gains count as 0.
double holdingsPnlMaxAbsGain(const std::vector<HoldingChartEntry>& entries) {
  double m = 0;
  for (const auto& e : entries) m = std::max(m, std::fabs(toDouble(e.item.unrealizedPnl)));
  return m;
}

// Rounds to a tenth of a percent and shows the decimal only when there is one: 0.1 gives "10%" and
// 0.125 gives "12.5%". The decimal sign is a point in every language, as QString::number ignores
// the locale.
QString holdingsPnlAxisLabel(double value) {
  const double tenths = std::round(value * 1000);
  const double pct = tenths / 10;
  // A tiny negative value rounds to minus zero, which compares equal to 0 and is replaced so the
  // label never reads "-0%".
  if (std::fmod(tenths, 10) == 0) return QString::number(pct == 0 ? 0.0 : pct, 'f', 0) + QLatin1Char('%');
  return QString::number(pct, 'f', 1) + QLatin1Char('%');
}

// Builds the fixed value column and the scrolling content together, because both place their marks
// with the same range and must agree.
HoldingsPnlChartModels buildHoldingsPnlChart(const HoldingsPnlChartInput& in, const HoldingsChartLayout& layout) {
  HoldingsPnlChartModels out;
  if (!in.entries || !layout.valid) return out;
  const auto& entries = *in.entries;
  const HoldingsChartTheme& t = in.theme;
  const double H = in.height;
  const double extent = layout.geometry.extent;
  const std::size_t n = entries.size();
  const PnlRange range = holdingsPnlRange(entries, in.targetLines, layout.start, layout.end);
  out.range = range;
  const double axisFont = H >= 90 ? 7.5 : 6;
  const double labelFont = H >= 90 ? 8 : 6;
  // The category labels take the bottom; the plot the rest below 8.
  const double labelArea = std::min(2 * axisFont * 1.1 + 6, H / 3);
  const double plotTop = kPnlTopMargin;
  const double plotH = std::max(H - plotTop - labelArea, 0.0);
  const double span = range.max - range.min;
  // Higher values lie higher up: in a range of -0.10 to 0.15 with a plot 100 high, zero is at 0.4
  // of the span, 60 below the plot's top. Values beyond the range, possible for entries out of
  // view, stop at the plot's edge.
  auto yOf = [&](double v) {
    const double m = span > 0 ? std::clamp((v - range.min) / span, 0.0, 1.0) : 0.5;
    return plotTop + plotH * (1 - m);
  };

  // The fixed value column.
  ChartRenderModel& axis = out.axis;
  axis.width = kPnlValueColumn;
  axis.height = H;
  for (int i = 0; i <= 4; ++i) {
    const double v = range.min + span * i / 4;
    // A tolerance instead of an exact test, since stepping through the span may miss zero by
    // rounding error.
    const bool zero = std::fabs(v) < 0.0001;
    // The box of 10 is centred on its value but kept inside the chart, so the top and bottom
    // labels are not cut.
    const double top = std::clamp(yOf(v) - 5, 0.0, std::max(H - 10, 0.0));
    ChartLabel l;
    l.box = QRectF(0, top, kPnlValueColumn - 4, 10);
    l.text = holdingsPnlAxisLabel(v);
    l.fontSize = 7.5;
    l.weight = zero ? 700 : 400;
    l.color = zero ? t.onSurface : t.onSurfaceVariant;
    l.align = ChartTextAlign::right;
    axis.shapes.push_back(std::move(l));
  }

  ChartRenderModel& m = out.content;
  m.width = layout.geometry.content;
  m.height = H;
  // Name, bubble and amount make three shapes per entry; five grid lines, the zero and axis lines
  // and up to three target lines fit in the 12.
  m.shapes.reserve(n * 3 + 12);
  m.hits.reserve(n);
  // Grid lines at the label values, the zero line, the axis line.
  for (int i = 0; i <= 4; ++i) {
    const double y = yOf(range.min + span * i / 4);
    ChartPolyline g;
    g.points = {QPointF(0, y), QPointF(m.width, y)};
    g.color = withOpacity(t.outlineVariant, 0.45);
    g.width = 0.7;
    m.shapes.push_back(std::move(g));
  }
  // Drawn separately because zero need not be one of the five label values: a range of -0.10 to
  // 0.15 has none there.
  ChartPolyline zero;
  zero.points = {QPointF(0, yOf(0)), QPointF(m.width, yOf(0))};
  zero.color = withOpacity(t.outlineVariant, 0.75);
  zero.width = 0.8;
  m.shapes.push_back(std::move(zero));
  const double base = plotTop + plotH;
  ChartPolyline axisLine;
  axisLine.points = {QPointF(0, base), QPointF(m.width, base)};
  axisLine.color = withOpacity(t.outlineVariant, 0.75);
  axisLine.width = 0.5;
  m.shapes.push_back(std::move(axisLine));
  const auto [from, to] = labelRange(layout, n);
  // On the card's own wash, as the column chart's: a surface behind each
  // slot-wide name drew a pale bar under the row of names.
  addCategoryLabels(m, entries, layout, from, to, base, labelArea, axisFont, in.viewMode == HoldingsViewMode::global,
                    t.onSurfaceVariant, 0);

  // Bubbles.
  const double scale = holdingsPnlMaxAbsGain(entries);
  const bool detail = in.viewMode == HoldingsViewMode::detail;
  const double rMin = detail ? 5 : 4, rMax = detail ? 14 : 10;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& item = entries[i].item;
    const double x = (i + 0.5) * extent;
    const double v = item.unrealizedPnlRatio ? item.unrealizedPnlRatio->toDouble() : 0;
    // If no holding has a gain or loss the scale is 0, and each bubble gets the smallest radius
    // instead of a division by zero.
    const double size = scale > 0 ? std::clamp(std::fabs(toDouble(item.unrealizedPnl)) / scale, 0.0, 1.0) : 0;
    // The radius, not the area, grows with the amount: in the scrolled view a quarter of the
    // largest gain gives 5 + 9 * 0.25 = 7.25.
    const double r = rMin + (rMax - rMin) * size;
    // A missing or non-finite ratio puts the bubble on the zero line.
    const QPointF c(x, yOf(std::isfinite(v) ? v : 0));
    // An unpriced holding has no gain to place: a hollow ring on the zero
    // line, named by its label, never a flat result.
    if (holdingIsUnpriced(entries[i])) {
      m.shapes.push_back(ChartCircle{c, r, 0, {t.onSurfaceVariant, 1.2}});
    } else {
      m.shapes.push_back(ChartCircle{c, r, withOpacity(entries[i].color, 0.85), {t.surface, 1}});
    }
    // The region exceeds the bubble by 4 and is at least 12 in radius, so small bubbles stay easy
    // to hit: a radius of 5 gives 12, one of 14 gives 18.
    m.hits.push_back({ChartHitRegion::Kind::circle, {}, c, std::max(r + 4, 12.0), static_cast<int>(i), c});
  }

  // Target lines through each holding's target percent.
  for (HoldingTargetKind kind : {HoldingTargetKind::build, HoldingTargetKind::takeProfit, HoldingTargetKind::stopLoss}) {
    if (!in.targetLines.contains(kind)) continue;
    ChartPolyline line;
    line.points.reserve(n);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
      const auto pct = holdingTargetPercent(entries[i], kind);
      if (!pct || !std::isfinite(*pct)) {
        // Keeps the points in step with the entries and leaves a gap where there is no usable
        // target.
        line.points.push_back(std::nullopt);
        continue;
      }
      any = true;
      line.points.push_back(QPointF((i + 0.5) * extent, yOf(*pct)));
    }
    if (!any) continue;
    line.color = kind == HoldingTargetKind::build ? t.accent
                 : kind == HoldingTargetKind::takeProfit ? t.market.up
                                                          : t.market.down;
    line.width = 1.6;
    // Entry and stop-loss targets are dashed differently and take-profit stays solid, so the lines
    // differ by more than colour.
    if (kind == HoldingTargetKind::build) line.dashes = {4, 3};
    if (kind == HoldingTargetKind::stopLoss) line.dashes = {5, 3};
    line.markerRadius = 1.75;
    line.markerFill = line.color;
    line.markerStroke = {line.color, 2};
    m.shapes.push_back(std::move(line));
  }

  // Amount labels on the bubbles wholly in view: the slot cut at the edge
  // (the hint that the chart scrolls) would cut its text in two.
  for (std::size_t i = from; i < to; ++i) {
    const auto& item = entries[i].item;
    const bool unpriced = holdingIsUnpriced(entries[i]) && !in.noPriceText.isEmpty();
    // Nothing to write: neither an amount nor a text for a missing price.
    if (!item.unrealizedPnl && !unpriced) continue;
    if (static_cast<int>(i) < layout.wholeStart || static_cast<int>(i) >= layout.wholeEnd) continue;
    const double v = item.unrealizedPnlRatio ? item.unrealizedPnlRatio->toDouble() : 0;
    const QString text = unpriced ? in.noPriceText : formatCompactSignedAmount(in.locale, item.unrealizedPnl);
    // The estimate gets some slack, then is held to the slot less 2, but not below 16: five Latin
    // letters at size 8 ask for 28.36 and get 18 in a slot of 20.
    const double w = std::min(estimatedWidth(text, labelFont) * 1.05 + 4, std::max(extent - 2, 16.0));
    const double h = labelFont + 2;
    // Must stay the same formula as the bubble's centre above, or the label drifts off its bubble.
    const QPointF c((i + 0.5) * extent, yOf(std::isfinite(v) ? v : 0));
    m.shapes.push_back(
        chartLabel(QRectF(c.x() - w / 2, c.y() - h / 2, w, h), text, labelFont, t.onSurface, withOpacity(t.surface, 0.8),
                   1, 700));
  }
  return out;
}

// A take-profit or stop-loss row needs both its line switched on and a target on this holding. An
// entry target gets no row here, even when its line is among those passed.
DashboardChartTooltipCard holdingsPnlTooltipCard(const AppLocalizations& texts, const QLocale& locale,
                                                 const MarketColors& market, const HoldingChartEntry& entry,
                                                 const std::set<HoldingTargetKind>& lines) {
  const auto& item = entry.item;
  DashboardChartTooltipCard card;
  card.title = QString::fromStdString(item.displayName()) + QStringLiteral(" · ") + QString::fromStdString(item.symbol);
  appendGainRows(card, texts, locale, market, entry);
  if (lines.contains(HoldingTargetKind::takeProfit)) {
    if (auto pct = holdingTargetPercent(entry, HoldingTargetKind::takeProfit)) {
      card.rows.push_back({texts.dashboardHoldingsTargetTakeProfit(), formatCompactPercent(locale, pct),
                           QColor::fromRgba(market.up)});
    }
  }
  if (lines.contains(HoldingTargetKind::stopLoss)) {
    if (auto pct = holdingTargetPercent(entry, HoldingTargetKind::stopLoss)) {
      card.rows.push_back({texts.dashboardHoldingsTargetStopLoss(), formatCompactPercent(locale, pct),
                           QColor::fromRgba(market.down)});
    }
  }
  return card;
}

// Gives the number of holdings and explains what size and position of a bubble mean, instead of a
// total as the column chart's label does.
QString holdingsPnlSemanticsLabel(const AppLocalizations& texts, const std::vector<HoldingChartEntry>& entries,
                                  const QString& currency) {
  QString label = texts.dashboardHoldingsPnlWidgetTitle() + QStringLiteral(" · ") + currency + QStringLiteral(", ") +
                  QString::number(entries.size()) + QStringLiteral(", ") + texts.dashboardHoldingsBubbleSizeLegend() +
                  QStringLiteral(", ") + texts.dashboardHoldingsBubblePositionLegend();
  if (anyHoldingUnpriced(entries)) label += QStringLiteral(", ") + texts.dashboardDailyPnlIncompleteDay();
  return label;
}

}  // namespace cindral::dashboard
