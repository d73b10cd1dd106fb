/*
 * Holds the one tooltip card a chart shows and works out where it goes. A chart calls show with a
 * card and an anchor, listeners hear `changed`, read the properties and ask placeCard for the
 * corner, which tooltipCardPosition computes. The overlay must be attached before show has any
 * effect, and detaching it hides the card.
 */
#include "features/dashboard/presentation/charts/dashboard_chart_tooltip.h"

#include <algorithm>

namespace cindral::charts {

QVariantMap DashboardChartTooltipCard::toVariant() const {
  QVariantList list;
  for (const auto& r : rows) {
    // A missing colour is sent as an invalid QColor, so QML has to test hasColor before it uses
    // color.
    list.push_back(QVariantMap{{QStringLiteral("label"), r.label},
                               {QStringLiteral("value"), r.value},
                               {QStringLiteral("hasColor"), r.color.has_value()},
                               {QStringLiteral("color"), r.color.value_or(QColor())},
                               {QStringLiteral("dashed"), r.dashed},
                               {QStringLiteral("showLineSample"), r.showLineSample}});
  }
  return {{QStringLiteral("title"), title}, {QStringLiteral("rows"), list}};
}

QPointF tooltipCardPosition(QPointF anchor, bool anchorAbove, QSizeF overlay, QSizeF card) {
  const double W = overlay.width(), H = overlay.height(), w = card.width(), h = card.height();
  double x = 0, y = 0;
  if (anchorAbove) {
    x = anchor.x() - w / 2;
    y = anchor.y() - kTooltipGap - h;
  } else {
    x = anchor.x() + kTooltipGap;
    // With an overlay 400 wide, a card 100 wide and the anchor at x 350, the card would end at
    // 462, past 392, so it flips to x 238.
    if (x + w > W - kTooltipMargin) x = anchor.x() - kTooltipGap - w;
    y = anchor.y() + kTooltipGap;
    if (y + h > H - kTooltipMargin) y = anchor.y() - kTooltipGap - h;
  }
  // The upper bound is raised to the margin because std::clamp needs low <= high, which a card
  // larger than the overlay would break.
  x = std::clamp(x, kTooltipMargin, std::max(kTooltipMargin, W - w - kTooltipMargin));
  y = std::clamp(y, kTooltipMargin, std::max(kTooltipMargin, H - h - kTooltipMargin));
  return {x, y};
}

bool dashboardChartHoverEnabled() {
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN) || defined(Q_OS_LINUX)
  return true;
#else
  return false;
#endif
}

std::optional<DashboardChartTooltipBehavior> dashboardChartTooltipBehavior(bool enabled, bool hoverPlatform) {
  if (!enabled || !hoverPlatform) return std::nullopt;
  return DashboardChartTooltipBehavior{};
}

DashboardChartTooltipOverlay::DashboardChartTooltipOverlay(QObject* parent) : QObject(parent) {}

// A shown card never outlives its chart.
DashboardChartTooltipOverlay::~DashboardChartTooltipOverlay() { hide(); }

void DashboardChartTooltipOverlay::show(const DashboardChartTooltipCard& card, QPointF anchor, bool anchorAbove) {
  if (!attached_) return;
  // An identical repeat ends without a signal; after hide the same card counts as new, because
  // shown_ is false.
  const bool same = shown_ && card_ == card && position_ == anchor && anchorAbove_ == anchorAbove;
  if (same) return;
  card_ = card;
  position_ = anchor;
  anchorAbove_ = anchorAbove;
  shown_ = true;
  ++showCount_;
  emit changed();
}

void DashboardChartTooltipOverlay::hide() {
  if (!shown_) return;
  shown_ = false;
  card_.reset();
  emit changed();
}

void DashboardChartTooltipOverlay::setAttached(bool attached) {
  if (attached == attached_) return;
  attached_ = attached;
  // Hiding comes first, so whoever hears attachedChanged already finds no card; attaching again
  // does not bring it back.
  if (!attached_) hide();
  emit attachedChanged();
}

QPointF DashboardChartTooltipOverlay::placeCard(double overlayWidth, double overlayHeight, double cardWidth,
                                                double cardHeight) const {
  return tooltipCardPosition(position_, anchorAbove_, QSizeF(overlayWidth, overlayHeight), QSizeF(cardWidth, cardHeight));
}

}  // namespace cindral::charts
