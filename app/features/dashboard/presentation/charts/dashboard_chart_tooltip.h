#pragma once
// The point-details card of every dashboard chart, the overlay object that
// floats it above the window next to the pointer, and whether a chart
// offers hover tooltips at all.
//
// The overlay object is owned by a chart's view model; the chart's QML puts
// one DashboardChartTooltipLayer into the window's overlay layer, which
// shows the overlay's card (one card, reused by every show) and takes no
// input.

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace cindral::charts {

struct DashboardChartTooltipRow {
  QString label;
  QString value;
  std::optional<QColor> color;
  bool dashed = false;
  bool showLineSample = false;
  friend bool operator==(const DashboardChartTooltipRow&, const DashboardChartTooltipRow&) = default;
};

struct DashboardChartTooltipCard {
  QString title;
  std::vector<DashboardChartTooltipRow> rows;
  friend bool operator==(const DashboardChartTooltipCard&, const DashboardChartTooltipCard&) = default;
  QVariantMap toVariant() const;
};

inline constexpr double kTooltipMargin = 8;
inline constexpr double kTooltipGap = 12;
inline constexpr double kTooltipMaxWidth = 220;

// Top-left of a card of `card` size in an overlay of `overlay` size for an
// anchor in overlay coordinates: below right of the pointer, flipped left
// or above where it would leave the overlay; centred above the point with
// `anchorAbove`; then kept 8 from the edges (a card too large for the
// overlay sits at 8 and overflows right or down).
QPointF tooltipCardPosition(QPointF anchor, bool anchorAbove, QSizeF overlay, QSizeF card);

// Pointer platforms (macOS, Windows, Linux) offer hover tooltips.
bool dashboardChartHoverEnabled();

struct DashboardChartTooltipBehavior {
  int appearMs = 150;
  int displayMs = 2200;
  bool activateOnTap = true;
};
// None unless enabled and the platform offers hover.
std::optional<DashboardChartTooltipBehavior> dashboardChartTooltipBehavior(bool enabled, bool hoverPlatform);

class DashboardChartTooltipOverlay : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ isShown NOTIFY changed)
  Q_PROPERTY(QVariantMap card READ cardVariant NOTIFY changed)
  Q_PROPERTY(QPointF position READ position NOTIFY changed)
  Q_PROPERTY(bool anchorAbove READ anchorAbove NOTIFY changed)
  Q_PROPERTY(bool attached READ attached WRITE setAttached NOTIFY attachedChanged)

 public:
  explicit DashboardChartTooltipOverlay(QObject* parent = nullptr);
  ~DashboardChartTooltipOverlay() override;

  // Shows or replaces the card at an anchor in overlay (window)
  // coordinates; nothing without an attached layer.
  void show(const DashboardChartTooltipCard& card, QPointF anchor, bool anchorAbove = false);
  // Safe at any time, also repeatedly and before any show.
  Q_INVOKABLE void hide();
  bool isShown() const { return shown_; }

  const std::optional<DashboardChartTooltipCard>& card() const { return card_; }
  QVariantMap cardVariant() const { return card_ ? card_->toVariant() : QVariantMap{}; }
  QPointF position() const { return position_; }
  bool anchorAbove() const { return anchorAbove_; }
  // The layer in the window's overlay sets this while it exists.
  bool attached() const { return attached_; }
  void setAttached(bool attached);
  // How many times the card content changed (tests: a moving pointer with
  // one card rebuilds, never adds).
  int showCount() const { return showCount_; }

  Q_INVOKABLE QPointF placeCard(double overlayWidth, double overlayHeight, double cardWidth, double cardHeight) const;

 signals:
  void changed();
  void attachedChanged();

 private:
  std::optional<DashboardChartTooltipCard> card_;
  QPointF position_;
  bool anchorAbove_ = false;
  bool shown_ = false;
  bool attached_ = false;
  int showCount_ = 0;
};

}  // namespace cindral::charts
