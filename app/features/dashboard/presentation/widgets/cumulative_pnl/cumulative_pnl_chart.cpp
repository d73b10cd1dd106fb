/*
 * Turns groups of profit and loss into painted bar rows and keeps the state of the scrolling list
 * that shows them. New input, a measured viewport or a scroll offset leads to a range of rows, the
 * range gives one shared scale, and a raised revision lets the view fetch its bars again through
 * barModel. Each bar is then laid out by cumulativePnlBarGeometry and turned into shapes by
 * buildCumulativePnlBar. Hover and tap find a row from the same offset and row height, and the key
 * of the row under the tooltip is kept so that the card opens once per row.
 */
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_chart.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/formatting/number_format.h"
#include "features/portfolio/presentation/widgets/portfolio_colors.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

// The values are positional, so they must follow the field order of CumulativePnlScale: here rows
// of 52 with a name column of 96 and a bar of 16.
constexpr CumulativePnlScale kLarge{52, 96, 16, 14, 11, 10, 10.5, 82, 8, 9, 3.5};
constexpr CumulativePnlScale kOther{38, 68, 12, 10, 9, 8, 8.5, 62, 6, 7, 2.5};

// Scales the alpha the colour already has instead of replacing it: an alpha of 200 at 0.7 becomes
// 140.
QRgb withAlpha(QRgb c, double alpha) { return qRgba(qRed(c), qGreen(c), qBlue(c), static_cast<int>(std::lround(qAlpha(c) * alpha))); }

// The inner max keeps the upper bound from dropping below 0, which std::clamp does not allow. With
// a width of 60 and a label of 82 the label starts at 0 and runs past the right edge.
double clampX(double x, double width, double labelWidth) { return std::clamp(x, 0.0, std::max(width - labelWidth, 0.0)); }

}  // namespace

const CumulativePnlScale& CumulativePnlScale::forSize(DashboardWidgetSize size) {
  return size == DashboardWidgetSize::large ? kLarge : kOther;
}

std::pair<int, int> cumulativePnlVisibleRange(int count, double offset, double rowExtent, double viewport) {
  // The negated comparisons also catch NaN, and a negative count gives the empty range {0, 0}.
  if (count <= 0 || !(viewport > 0) || !(rowExtent > 0)) return {0, std::max(count, 0)};
  auto [first, end] = visibleEntryRange(count, offset, rowExtent, viewport);
  // Entries [3, 8) of 20 become [2, 9); at either end of the list the clamps drop the extra row.
  return {std::max(first - 1, 0), std::min(end + 1, count)};
}

std::optional<int> cumulativePnlIndexAt(int count, double offset, double y, double rowExtent) {
  if (!(rowExtent > 0)) return std::nullopt;
  // With rows of 52, an offset of 60 and a y of 50 give 110 / 52, so row 2.
  const double index = std::floor((offset + y) / rowExtent);
  // Checked while still a double, so a NaN, negative or huge value never reaches the cast to int.
  if (!(index >= 0) || index >= count) return std::nullopt;
  return static_cast<int>(index);
}

// Falls back to all groups when the rows in view hold only zeros, so the scale stays usable while
// any group has a value. A largest component of 100 gives a scale of 118, which leaves free space
// beyond the longest bar.
double cumulativePnlBarScale(const std::vector<CumulativePnlGroup>& groups, int first, int end) {
  Decimal max = cumulativePnlVisibleMaxComponent(groups, first, end);
  if (!max.isPositive()) max = cumulativePnlMaxComponent(groups);
  if (!max.isPositive()) return 0;
  return max.toDouble() * kCumulativePnlScaleHeadroom;
}

// Worked case with the large sizes, a width of 240, a scale of 118, profit 100, loss -40 and net
// 60: the centre is 120 and half is 118, so one unit is one pixel. The gain reaches from 120 to
// 220, the loss from 80 to 120, and the net bar, inset by 3.5, from 123.5 to 176.5.
CumulativePnlBarGeometry cumulativePnlBarGeometry(const CumulativePnlGroup& group, double scale, double width,
                                                  const CumulativePnlScale& s) {
  CumulativePnlBarGeometry g;
  g.centre = width / 2;
  g.half = std::max(g.centre - 2, 0.0);
  const double k = scale > 0 ? g.half / scale : 0;
  const double profit = group.profit.toDouble();
  const double loss = group.loss.toDouble();
  const double net = group.net.toDouble();
  // The cap at half keeps the bar inside its area when a group exceeds the scale, as a row outside
  // the measured range can.
  g.gain = std::min(std::max(profit, 0.0) * k, g.half);
  g.loss = std::min(std::fabs(loss) * k, g.half);
  g.netPositive = group.net.isPositive();
  // The net length is capped by the bar on its own side, so the accent bar cannot stick out of it.
  // A net of zero keeps the default length 0.
  if (group.net.isPositive())
    g.net = std::min(net * k, g.gain);
  else if (group.net.isNegative())
    g.net = std::min(std::fabs(net) * k, g.loss);
  g.barTop = (s.rowExtent - s.barThickness) / 2;
  // The inset is taken off both ends, so a quarter of the length leaves at least half of the bar:
  // a net length of 4 gets an inset of 1 and stays 2 wide.
  g.netInset = std::min(s.netInsetCap, g.net / 4);
  // The net label is centred on the outer end of the inset bar, or on the axis when the net is
  // zero.
  const double anchorOffset = group.net.isZero() ? 0 : (g.netPositive ? 1 : -1) * (g.net - g.netInset);
  const double V = s.valueLabelWidth;
  // Everything has to fit the row height. In the large set the bar spans 18 to 34, the net label
  // above it 1 to 15, and the value labels below it 35 to 48 of 52.
  const double labelTop = g.barTop + s.barThickness + 1;
  const double labelHeight = std::ceil(s.valueFontSize * 1.3);
  // The box starts at the outer end of the bar and is pushed back inside the area if needed: in
  // the case above 220 becomes 158, as 240 - 82 is the furthest start.
  if (group.profit.isPositive()) g.gainLabel = QRectF(clampX(g.centre + g.gain, width, V), labelTop, V, labelHeight);
  if (group.loss.isNegative())
    g.lossLabel = QRectF(clampX(g.centre - g.loss - V, width, V), labelTop, V, labelHeight);
  g.netLabel = QRectF(clampX(g.centre + anchorOffset - V / 2, width, V), g.barTop - s.netLabelHeight - 3, V,
                      s.netLabelHeight);
  // netBar stays empty without an extent, and the painter then leaves the shape out.
  if (g.net > 0 && s.netThickness > 0) {
    const double left = g.netPositive ? g.centre + g.netInset : g.centre - g.net + g.netInset;
    const double right = g.netPositive ? g.centre + g.net - g.netInset : g.centre - g.netInset;
    if (right > left)
      g.netBar = QRectF(left, g.barTop + (s.barThickness - s.netThickness) / 2, right - left, s.netThickness);
  }
  return g;
}

CumulativePnlColors CumulativePnlColors::of(const HoldingsChartTheme& theme) {
  return {theme.market.up, theme.market.down, theme.accent, withAlpha(theme.outlineVariant, 0.7)};
}

charts::ChartRenderModel buildCumulativePnlBar(const CumulativePnlGroup& group, double scale, double width,
                                               const CumulativePnlScale& s, const CumulativePnlColors& colors,
                                               const QLocale& locale) {
  using namespace charts;
  ChartRenderModel m;
  m.width = std::max(width, 0.0);
  m.height = s.rowExtent;
  // The model keeps its row height even when nothing is painted, so an all-zero list still has
  // rows of the normal size.
  if (!(scale > 0) || !(width > 0)) return m;
  const CumulativePnlBarGeometry g = cumulativePnlBarGeometry(group, scale, width, s);
  const double T = s.barThickness;
  if (g.loss > 0) {
    // The radius is at most half the bar's length, so a loss of 4 gets a radius of 2 and not the
    // full cap.
    const double r = std::min({s.radiusCap, T / 2, g.loss / 2});
    m.shapes.push_back(ChartRoundedRect{QRectF(g.centre - g.loss, g.barTop, g.loss, T), {r, 0, 0, r}, colors.loss, {}});
  }
  if (g.gain > 0) {
    const double r = std::min({s.radiusCap, T / 2, g.gain / 2});
    m.shapes.push_back(ChartRoundedRect{QRectF(g.centre, g.barTop, g.gain, T), {0, r, r, 0}, colors.gain, {}});
  }
  // Shapes are painted in the order they are added, so the net bar must come after the gain and
  // loss bars it lies on.
  if (g.netBar) {
    const double r = std::min(s.netThickness / 2, g.netBar->width() / 2);
    m.shapes.push_back(ChartRoundedRect{*g.netBar, ChartCorners::all(r), colors.accent, {}});
  }
  ChartPolyline axis;
  axis.points = {QPointF(g.centre, g.barTop - 3), QPointF(g.centre, g.barTop + T + 3)};
  axis.color = colors.axis;
  axis.width = 0.8;
  m.shapes.push_back(std::move(axis));

  // One line each, cut at the label's box (not scaled down).
  auto label = [&m](const QRectF& box, QString text, double size, int weight, QRgb color, ChartTextAlign align) {
    // Each clip begin needs the matching end below, or the labels that follow would be cut to this
    // box too.
    m.shapes.push_back(ChartClipBegin{box, 0, std::nullopt});
    ChartLabel l;
    l.box = box;
    l.text = std::move(text);
    l.fontSize = size;
    l.weight = weight;
    l.color = color;
    l.align = align;
    l.lineHeight = 1.0;
    l.maxLines = 1;
    l.shrinkToFit = false;
    m.shapes.push_back(std::move(l));
    m.shapes.push_back(ChartClipEnd{});
  };
  if (g.gainLabel)
    label(*g.gainLabel, formatCompactSignedAmount(locale, group.profit), s.valueFontSize, 600, colors.gain,
          ChartTextAlign::left);
  if (g.lossLabel)
    label(*g.lossLabel, formatCompactSignedAmount(locale, group.loss), s.valueFontSize, 600, colors.loss,
          ChartTextAlign::right);
  label(g.netLabel, formatCompactSignedAmount(locale, group.net), s.netFontSize, 700, colors.accent,
        ChartTextAlign::center);
  return m;
}

QString cumulativePnlGroupLabel(const AppLocalizations& texts, const CumulativePnlGroup& group) {
  if (group.kind == CumulativePnlGroupKind::risk)
    return holdingRiskTierLabel(texts, group.riskTier.value_or(HoldingRiskTier::unknown));
  return QString::fromStdString(group.label);
}

QString cumulativePnlRowSemantics(const AppLocalizations& texts, const QLocale& locale,
                                  const CumulativePnlGroup& group) {
  return texts.dashboardCumulativePnlChartSemantics(cumulativePnlGroupLabel(texts, group),
                                                    formatCompactSignedAmount(locale, group.profit),
                                                    formatCompactSignedAmount(locale, group.loss),
                                                    formatCompactSignedAmount(locale, group.net));
}

QString cumulativePnlWeightText(const QLocale& locale, const std::optional<Decimal>& weight) {
  if (!weight) return kMissingValue.toString();
  return formatPercent(locale, weight, PercentFormatOptions{1, false});
}

// The whole group list is needed besides the group itself, because the contribution weight is a
// share of the total. Unrealized takes its colour from its own value, while the weight row passes
// no colour.
charts::DashboardChartTooltipCard cumulativePnlTooltipCard(const AppLocalizations& texts, const QLocale& locale,
                                                           const CumulativePnlColors& colors,
                                                           const MarketColors& market, const CumulativePnlGroup& group,
                                                           const std::vector<CumulativePnlGroup>& groups,
                                                           const QString& currency) {
  charts::DashboardChartTooltipCard card;
  card.title = cumulativePnlGroupLabel(texts, group) + QStringLiteral(" · ") + currency;
  auto row = [&card](QString label, QString value, std::optional<QColor> color) {
    card.rows.push_back({std::move(label), std::move(value), std::move(color), false, false});
  };
  row(texts.dashboardCumulativePnlRealizedProfit(), formatCompactSignedAmount(locale, group.realizedProfit),
      QColor::fromRgba(colors.gain));
  row(texts.dashboardCumulativePnlRealizedLoss(), formatCompactSignedAmount(locale, group.realizedLoss),
      QColor::fromRgba(colors.loss));
  row(texts.dashboardCumulativePnlUnrealized(), formatCompactSignedAmount(locale, group.unrealized),
      QColor::fromRgba(portfolio::gainColor(market, group.unrealized)));
  row(texts.dashboardCumulativePnlNet(), formatCompactSignedAmount(locale, group.net), QColor::fromRgba(colors.accent));
  row(texts.dashboardDailyPnlDetailContributionWeight(),
      cumulativePnlWeightText(locale, cumulativePnlContributionWeight(group, groups)), std::nullopt);
  return card;
}

// ------------------------------------------------------------ chart model

CumulativePnlChartModel::CumulativePnlChartModel(QObject* parent)
    : QObject(parent), tooltip_(new charts::DashboardChartTooltipOverlay(this)) {}

// The tooltip is a child object, deleted only later by the QObject destructor, so it is still
// valid here.
CumulativePnlChartModel::~CumulativePnlChartModel() { tooltip_->hide(); }

// Both comparisons must run before the move replaces input_. The scroll position survives new
// values as long as the group count and the widget size stay the same.
void CumulativePnlChartModel::setInput(Input input) {
  const bool reset = input.groups.size() != input_.groups.size() || input.size != input_.size;
  const bool sameList = input.groups == input_.groups;
  input_ = std::move(input);
  if (!input_.interactive || input_.groups.empty()) tooltip_->hide();
  if (tooltip_->isShown() && !sameList) {
    // The card may stay open only if its group is still in the list; the match is by key, as the
    // order can change.
    const bool stillThere = std::any_of(input_.groups.begin(), input_.groups.end(),
                                        [this](const CumulativePnlGroup& g) { return QString::fromStdString(g.key) == shownKey_; });
    if (!stillThere || reset) tooltip_->hide();
  }
  if (!tooltip_->isShown()) shownKey_.clear();
  if (reset) {
    tooltip_->hide();
    shownKey_.clear();
    // An end of -1 marks the range as unmeasured, so the rescale below works it out from the new
    // list and not from old indices.
    first_ = 0;
    end_ = -1;
    offset_ = 0;
    emit resetScroll();
  }
  emit groupsChanged();
  // Needed even when the range stays the same, as the amounts or colours may differ. The stored
  // range still fits here, because any change of count or row height has reset it. If
  // updateVisibleRange then finds a new range, it rescales once more.
  rescale();
  updateVisibleRange();
}

void CumulativePnlChartModel::setHoverPlatform(bool hover) {
  if (hover == hoverPlatform_) return;
  hoverPlatform_ = hover;
  if (!hoverEnabled()) tooltip_->hide();
  // groupsChanged is the notify signal of hoverEnabled, so the view reads that property again.
  emit groupsChanged();
}

void CumulativePnlChartModel::rescale() {
  // Before the first measure the range covers every row.
  const auto [first, end] = end_ < 0 ? cumulativePnlVisibleRange(count(), offset_, rowExtent(), viewport_)
                                     : std::pair<int, int>{first_, end_};
  scale_ = cumulativePnlBarScale(input_.groups, first, end);
  ++revision_;
  emit scaleChanged();
}

// Without a measured viewport the range stays unset. An unchanged range returns early, so
// scrolling within the same rows neither raises the revision nor rebuilds a bar.
void CumulativePnlChartModel::updateVisibleRange() {
  if (!(viewport_ > 0) || !(rowExtent() > 0)) return;
  const auto [first, end] = cumulativePnlVisibleRange(count(), offset_, rowExtent(), viewport_);
  if (first == first_ && end == end_) return;
  first_ = first;
  end_ = end;
  rescale();
}

void CumulativePnlChartModel::setViewport(double height) {
  if (height == viewport_) return;
  viewport_ = height;
  updateVisibleRange();
}

// Rows move under a resting pointer, so the card is dropped and the next hover starts afresh. A
// negative offset, as when the list is pulled past its top, counts as 0.
void CumulativePnlChartModel::setScrollOffset(double offset) {
  tooltip_->hide();
  shownKey_.clear();
  offset_ = std::max(offset, 0.0);
  updateVisibleRange();
}

// The unnamed argument is not used in the result. dotColor is filled for every group, so the view
// must check hasDot first.
QVariantMap CumulativePnlChartModel::row(int index, int) const {
  if (index < 0 || index >= count()) return {};
  const AppLocalizations& texts = AppLocalizations::of();
  const CumulativePnlGroup& g = input_.groups[static_cast<std::size_t>(index)];
  const bool risk = g.kind == CumulativePnlGroupKind::risk;
  return QVariantMap{
      {QStringLiteral("key"), QString::fromStdString(g.key)},
      {QStringLiteral("name"), cumulativePnlGroupLabel(texts, g)},
      {QStringLiteral("semantics"), cumulativePnlRowSemantics(texts, input_.locale, g)},
      {QStringLiteral("hasDot"), risk},
      {QStringLiteral("dotColor"),
       QColor::fromRgba(holdingRiskColor(input_.theme.brightness, g.riskTier.value_or(HoldingRiskTier::unknown)))},
  };
}

charts::ChartRenderModel CumulativePnlChartModel::bar(int index, double width) const {
  if (index < 0 || index >= count()) return {};
  return buildCumulativePnlBar(input_.groups[static_cast<std::size_t>(index)], scale_, width, sizes(),
                               CumulativePnlColors::of(input_.theme), input_.locale);
}

QVariant CumulativePnlChartModel::barModel(int index, double width, int) const {
  // The model is shared as const, so copies of the variant point to one set of shapes.
  return QVariant::fromValue(charts::SharedChartRenderModel(std::make_shared<const charts::ChartRenderModel>(bar(index, width))));
}

// The tooltip is closed before the signal goes out, so a receiver that opens something else finds
// no card on screen.
int CumulativePnlChartModel::tap(double y) {
  if (!input_.interactive) return -1;
  const auto index = cumulativePnlIndexAt(count(), offset_, y, rowExtent());
  if (!index) return -1;
  tooltip_->hide();
  shownKey_.clear();
  emit groupTapped(*index);
  return *index;
}

void CumulativePnlChartModel::hover(double y, double windowX, double windowY) {
  if (!hoverEnabled()) return;
  const auto index = cumulativePnlIndexAt(count(), offset_, y, rowExtent());
  if (!index) {
    hoverExit();
    return;
  }
  const CumulativePnlGroup& g = input_.groups[static_cast<std::size_t>(*index)];
  const QString key = QString::fromStdString(g.key);
  // Moves within one row stop here, so the card is not built again and keeps the position where it
  // opened.
  if (tooltip_->isShown() && key == shownKey_) return;
  shownKey_ = key;
  tooltip_->show(cumulativePnlTooltipCard(AppLocalizations::of(), input_.locale, CumulativePnlColors::of(input_.theme),
                                          input_.theme.market, g, input_.groups, input_.currency),
                 QPointF(windowX, windowY));
}

void CumulativePnlChartModel::hoverExit() {
  tooltip_->hide();
  // Clearing the key together with hiding lets the same row open its card again.
  shownKey_.clear();
}

}  // namespace cindral::dashboard
