/*
 * Computes the numbers behind a doughnut ring: slice percentages, part sizes, badge text, colours
 * and the turn of a running arc. The free functions hold no state and follow from their arguments
 * alone. The rotation stores a start time and takes the clock from its caller, so the same instant
 * gives the same turn.
 */
#include "features/data_sync/presentation/sync_ring.h"

#include <algorithm>
#include <cmath>

namespace cindral::data_sync {

// Slice indexes count the kept segments, not the input positions: values 1, 0 and 3 give index 0
// at 25 and index 1 at 75.
std::vector<SyncRingSlice> syncRingSlices(const std::vector<SyncRingSegment>& segments, const QColor& track) {
  std::vector<const SyncRingSegment*> kept;
  double sum = 0;
  for (const auto& segment : segments) {
    // NaN fails the comparison and is dropped with the rest.
    if (segment.value > 0 && std::isfinite(segment.value)) {
      kept.push_back(&segment);
      sum += segment.value;
    }
  }
  if (kept.empty() || !(sum > 0)) return {SyncRingSlice{0, 1, track}};
  std::vector<SyncRingSlice> slices;
  slices.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i)
    slices.push_back({static_cast<int>(i), kept[i]->value / sum * 100.0, kept[i]->color});
  return slices;
}

QColor syncRingTrackColor(const QColor& surfaceContainerHighest) {
  QColor c = surfaceContainerHighest;
  c.setAlphaF(0.7f);
  return c;
}

SyncRingGeometry syncRingGeometry(std::optional<double> size, double offeredShortestSide, double iconScale) {
  double side = size ? *size : offeredShortestSide;
  // An explicit size that is not finite falls back too.
  if (!std::isfinite(side)) side = 72;
  SyncRingGeometry g;
  g.side = side;
  g.iconSize = std::clamp(iconScale * side, 16.0, 38.0);
  g.fontSize = std::clamp(0.14 * side, 8.0, 13.0);
  g.inset = 0.13 * side;
  g.labelGap = 0.03 * side;
  g.badgeRaise = 0.4 * g.iconSize;
  g.badgeOverhang = 0.45 * g.iconSize;
  // The icon, the gap and one line of text stand centred in the hole; the
  // text's corners are the points nearest the ring.
  const double hole = kSyncRingHoleRatio * side;
  // Half the height of the centred stack. Side 72 at icon scale 0.3: (21.6 + 2.16 + 15.32) / 2 is
  // about 19.5, the hole's radius is 28.8, the chord about 42.3 and the label width about 39.4.
  const double lowerEdge = (g.iconSize + g.labelGap + kSyncRingLabelLineHeight * g.fontSize) / 2;
  // On a small side the clamped minimum sizes can outgrow the hole; the test keeps the root's
  // argument positive.
  const double chord = lowerEdge < hole ? 2 * std::sqrt(hole * hole - lowerEdge * lowerEdge) : 0;
  g.labelWidth = std::max(0.0, std::min(side - 2 * g.inset, chord - 0.04 * side));
  return g;
}

QVariantMap syncRingGeometryMap(double size, double offeredShortestSide, double iconScale) {
  const SyncRingGeometry g =
      syncRingGeometry(size > 0 ? std::optional<double>(size) : std::nullopt, offeredShortestSide, iconScale);
  return {{QStringLiteral("side"), g.side},           {QStringLiteral("iconSize"), g.iconSize},
          {QStringLiteral("fontSize"), g.fontSize},   {QStringLiteral("inset"), g.inset},
          {QStringLiteral("labelGap"), g.labelGap},   {QStringLiteral("badgeRaise"), g.badgeRaise},
          {QStringLiteral("badgeOverhang"), g.badgeOverhang}, {QStringLiteral("labelWidth"), g.labelWidth}};
}

QString syncRingBadgeText(int count) {
  if (count <= 0) return {};
  return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

QColor syncRingSuccessColor(bool dark) { return dark ? QColor(0x2E, 0x9E, 0x5B) : QColor(0x1E, 0x84, 0x49); }
QColor syncRingSkippedColor(bool dark) { return dark ? QColor(0xA5, 0xD6, 0xA7) : QColor(0x81, 0xC7, 0x84); }

SyncRingRotation::SyncRingRotation(bool running, qint64 nowMs) : running_(running), startedMs_(nowMs) {}

void SyncRingRotation::setRunning(bool running, qint64 nowMs) {
  // Keeping the old start time stops a repeated call from making the arc jump.
  if (running == running_) return;
  running_ = running;
  startedMs_ = nowMs;
}

double SyncRingRotation::turn(qint64 nowMs) const {
  if (!running_) return 0;
  // A clock behind the start counts as no time passed, so the turn is not negative. 2750 ms after
  // the start gives 550 / 1100 = 0.5.
  const qint64 elapsed = std::max<qint64>(0, nowMs - startedMs_);
  return static_cast<double>(elapsed % kCycleMs) / kCycleMs;
}

}  // namespace cindral::data_sync
