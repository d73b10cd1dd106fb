#pragma once
// The painted chart kit: a chart is a render model (a flat list of shapes in
// content pixels, drawn in order) that a pure function builds from its
// inputs and pixel size, one painted item that draws it (ChartCanvas), and
// hit testing from the same model. Angles are degrees clockwise from twelve
// o'clock everywhere in the kit; callers convert their own convention at
// the edge.

#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QPainter;

namespace cindral::charts {

struct ChartCorners {
  double topLeft = 0;
  double topRight = 0;
  double bottomRight = 0;
  double bottomLeft = 0;
  static ChartCorners all(double r) { return {r, r, r, r}; }
  static ChartCorners top(double r) { return {r, r, 0, 0}; }
  friend bool operator==(const ChartCorners&, const ChartCorners&) = default;
};

struct ChartStroke {
  QRgb color = 0;
  double width = 0;  // 0: no stroke
  friend bool operator==(const ChartStroke&, const ChartStroke&) = default;
};

struct ChartRoundedRect {
  QRectF rect;
  ChartCorners corners;
  QRgb fill = 0;  // alpha in the colour
  ChartStroke stroke;
};

struct ChartCircle {
  QPointF center;
  double radius = 0;
  QRgb fill = 0;
  ChartStroke stroke;
};

enum class ChartCap { flat, round };

// A stroked arc, or a filled ring sector when `innerRadius` is set.
struct ChartArc {
  QPointF center;
  double radius = 0;
  double startDegrees = 0;  // clockwise from twelve o'clock
  double sweepDegrees = 0;  // positive is clockwise
  double width = 1;
  QRgb color = 0;
  ChartCap cap = ChartCap::flat;
  std::optional<double> innerRadius;
};

// A line through points; a missing point leaves a gap. `dashes` alternates
// on and off lengths (empty: solid). Markers are circles at every point.
struct ChartPolyline {
  std::vector<std::optional<QPointF>> points;
  QRgb color = 0;
  double width = 1;
  std::vector<double> dashes;
  ChartCap cap = ChartCap::flat;
  double markerRadius = 0;  // 0: no markers
  QRgb markerFill = 0;
  ChartStroke markerStroke;
};

enum class ChartTextAlign { left, center, right };

// Text in a box: the box is drawn with `background` (transparent: none),
// the text is laid out inside `padding`, wrapped at line breaks and cut to
// `maxLines`, and scaled down to fit the box when `shrinkToFit`.
struct ChartLabel {
  QRectF box;
  QString text;
  double fontSize = 8;
  int weight = 400;  // CSS weights: 400 normal, 600 semi-bold, 700 bold
  QRgb color = 0;
  QRgb background = 0;
  double radius = 0;
  double paddingX = 0;
  double paddingY = 0;
  ChartTextAlign align = ChartTextAlign::center;
  double lineHeight = 1;
  int maxLines = 1;
  bool shrinkToFit = true;
};

// Everything until the matching ChartClipEnd is drawn inside the rounded
// rectangle (a circle is a rect with radius half its side) or, when
// `ringInner` is set, inside the ring between it and the rectangle's circle.
struct ChartClipBegin {
  QRectF rect;
  double radius = 0;
  std::optional<double> ringInner;
};
struct ChartClipEnd {};

using ChartShape = std::variant<ChartRoundedRect, ChartCircle, ChartArc, ChartPolyline, ChartLabel, ChartClipBegin,
                                ChartClipEnd>;

// Where a tap or hover finds the point of an index; the last region added
// wins where regions overlap.
struct ChartHitRegion {
  enum class Kind { rect, circle, column } kind = Kind::rect;
  QRectF rect;  // rect, or the column's horizontal span (its full height counts)
  QPointF center;
  double radius = 0;
  int index = -1;
  QPointF anchor;  // where the tooltip points
};

struct ChartHit {
  int index = -1;
  QPointF anchor;
};

struct ChartRenderModel {
  double width = 0;   // content size
  double height = 0;
  std::vector<ChartShape> shapes;
  std::vector<ChartHitRegion> hits;

  std::optional<ChartHit> hitTest(QPointF p) const;
  // Lower and upper x of each shape, for culling while painting a window.
  bool empty() const { return shapes.empty(); }
};

using SharedChartRenderModel = std::shared_ptr<const ChartRenderModel>;

// Draws the shapes whose horizontal extent meets [viewLeft, viewLeft +
// viewWidth) translated by -viewLeft; a negative view width draws all.
void paintChartModel(QPainter& painter, const ChartRenderModel& model, double viewLeft = 0, double viewWidth = -1);

// The dashes along a stroke of `length`: [start, end) spans, `on` long
// every `on + off`, the first at 0, the last cut at the end. Spans start
// only below `length`.
std::vector<std::pair<double, double>> dashSpans(double length, double on, double off);

// The kit's angle from other conventions.
// Screen angles run clockwise from the x axis (three o'clock), so -90 is
// twelve o'clock.
double kitDegreesFromScreenRadians(double radians);
double kitDegreesFromScreenDegrees(double degrees);
// The point on a circle at a kit angle.
QPointF pointAtKitAngle(QPointF center, double radius, double degrees);

}  // namespace cindral::charts

Q_DECLARE_METATYPE(cindral::charts::SharedChartRenderModel)
