#pragma once
// The activity ring of the sync screens and the data-sync widget, as values:
// which slices to draw, how big the parts are, what the badge reads, and the
// rotation of the running arc. The QML ring only draws what these give.

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace cindral::data_sync {

struct SyncRingSegment {
  double value = 0;
  QColor color;
  friend bool operator==(const SyncRingSegment&, const SyncRingSegment&) = default;
};

struct SyncRingSlice {
  int index = 0;
  double value = 0;  // percent of the full circle
  QColor color;
  friend bool operator==(const SyncRingSlice&, const SyncRingSlice&) = default;
};

// Positive segments in order, as percentages; nothing drawable gives one
// full slice in the track colour.
std::vector<SyncRingSlice> syncRingSlices(const std::vector<SyncRingSegment>& segments, const QColor& track);

// The track: highest surface-container colour at 70 % opacity.
QColor syncRingTrackColor(const QColor& surfaceContainerHighest);

struct SyncRingGeometry {
  double side = 0;
  double iconSize = 0;
  double fontSize = 0;
  double inset = 0;
  double labelGap = 0;
  // Badge offsets from the icon's top-right corner.
  double badgeRaise = 0;
  double badgeOverhang = 0;
  // The status text's width under the icon: the hole's chord at the text's
  // lower edge, so that its ends stay off the ring.
  double labelWidth = 0;
};

// The doughnut's hole and the status text's line, as the ring draws them.
inline constexpr double kSyncRingHoleRatio = 0.4;  // of the side
inline constexpr double kSyncRingLabelLineHeight = 1.52;  // of the font size (CJK faces, line height 1.05)

// `size` when given, else the shortest side offered (72 when that is
// unbounded or not a number).
SyncRingGeometry syncRingGeometry(std::optional<double> size, double offeredShortestSide, double iconScale);

// The geometry as QML reads it: side, iconSize, fontSize, inset, labelGap,
// badgeRaise, badgeOverhang, labelWidth. A size of 0 or less counts as absent.
QVariantMap syncRingGeometryMap(double size, double offeredShortestSide, double iconScale);

QString syncRingBadgeText(int count);

QColor syncRingSuccessColor(bool dark);
QColor syncRingSkippedColor(bool dark);

// The running arc: 0..1 turns per cycle; stopping resets to twelve o'clock
// and an unchanged `running` leaves the turn alone.
class SyncRingRotation {
 public:
  static constexpr int kCycleMs = 1100;
  explicit SyncRingRotation(bool running = false, qint64 nowMs = 0);
  void setRunning(bool running, qint64 nowMs);
  bool running() const { return running_; }
  // Turns in [0, 1); 0 while stopped.
  double turn(qint64 nowMs) const;

 private:
  bool running_ = false;
  qint64 startedMs_ = 0;
};

}  // namespace cindral::data_sync
