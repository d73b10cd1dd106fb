/*
 * Draws a chart's list of shapes with QPainter and finds which data point lies under a position.
 * Painting shifts the painter by the scroll offset, skips shapes known to lie outside the window,
 * and hands each remaining one to the code for its type, which sets the pen and brush it needs.
 * Shape order matters, because later shapes cover earlier ones and clip shapes save and restore
 * painter state around those between them. Hit testing uses separate regions in the same content
 * coordinates, so it needs no painter.
 */
#include "features/dashboard/presentation/charts/chart_render_model.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cindral::charts {
namespace {

QColor colorOf(QRgb c) { return QColor::fromRgba(c); }

// Traces the outline clockwise from the top left. Each radius is limited to half the shorter side
// so that neighbouring corners can't overlap: 30 in a 100 by 40 rectangle becomes 20. A corner of
// radius 0 skips its arc and stays square.
QPainterPath roundedRectPath(const QRectF& r, const ChartCorners& c) {
  QPainterPath path;
  const double maxR = std::min(r.width(), r.height()) / 2;
  auto clampR = [&](double v) { return std::clamp(v, 0.0, std::max(0.0, maxR)); };
  const double tl = clampR(c.topLeft), tr = clampR(c.topRight), br = clampR(c.bottomRight), bl = clampR(c.bottomLeft);
  path.moveTo(r.left() + tl, r.top());
  path.lineTo(r.right() - tr, r.top());
  if (tr > 0) path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
  path.lineTo(r.right(), r.bottom() - br);
  if (br > 0) path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  path.lineTo(r.left() + bl, r.bottom());
  if (bl > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  path.lineTo(r.left(), r.top() + tl);
  if (tl > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
  path.closeSubpath();
  return path;
}

QPen penOf(QRgb color, double width, ChartCap cap) {
  QPen pen(colorOf(color));
  pen.setWidthF(width);
  pen.setCapStyle(cap == ChartCap::round ? Qt::RoundCap : Qt::FlatCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// A pen is set in both branches, so a shape without a stroke doesn't inherit the pen of the one
// before it.
void strokeOrNone(QPainter& p, const ChartStroke& s) {
  if (s.width > 0 && qAlpha(s.color) > 0) {
    QPen pen(colorOf(s.color));
    pen.setWidthF(s.width);
    p.setPen(pen);
  } else {
    p.setPen(Qt::NoPen);
  }
}

// Qt's arcs run counter-clockwise from three o'clock.
double qtDegrees(double kitDegrees) { return 90 - kitDegrees; }

void paintArc(QPainter& p, const ChartArc& a) {
  const QRectF outer(a.center.x() - a.radius, a.center.y() - a.radius, 2 * a.radius, 2 * a.radius);
  // A ring sector is filled, not stroked, so its width and cap have no effect on the drawing.
  if (a.innerRadius) {
    const double in = *a.innerRadius;
    const QRectF inner(a.center.x() - in, a.center.y() - in, 2 * in, 2 * in);
    QPainterPath path;
    path.arcMoveTo(outer, qtDegrees(a.startDegrees));
    // The sweep changes sign because a positive kit sweep is clockwise and a positive Qt sweep is
    // not.
    path.arcTo(outer, qtDegrees(a.startDegrees), -a.sweepDegrees);
    // The inner arc runs backwards from the end angle, and arcTo joins it to the outer arc with a
    // straight edge. For start 0 and sweep 90, the outer arc goes from Qt angle 90 to 0 and the
    // inner one from 0 back to 90.
    path.arcTo(inner, qtDegrees(a.startDegrees + a.sweepDegrees), a.sweepDegrees);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colorOf(a.color));
    p.drawPath(path);
    return;
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(penOf(a.color, a.width, a.cap));
  QPainterPath path;
  path.arcMoveTo(outer, qtDegrees(a.startDegrees));
  path.arcTo(outer, qtDegrees(a.startDegrees), -a.sweepDegrees);
  p.drawPath(path);
}

// Dashes continue across the segments of one run of points, as a pen's
// dash pattern would, but with exact lengths in pixels.
void strokeRun(QPainter& p, const std::vector<QPointF>& run, const std::vector<double>& dashes) {
  if (run.size() < 2) return;
  if (dashes.empty()) {
    p.drawPolyline(run.data(), static_cast<int>(run.size()));
    return;
  }
  // This state lives outside the segment loop so that it carries over corners. With dashes {3, 2}
  // and two segments of length 4, the first draws 0-3 and uses 1 of the gap; the second skips the
  // remaining 1 and draws 1-4.
  std::size_t dash = 0;
  double left = dashes[0];
  bool on = true;
  QPainterPath path;
  for (std::size_t i = 1; i < run.size(); ++i) {
    QPointF a = run[i - 1];
    const QPointF b = run[i];
    double seg = std::hypot(b.x() - a.x(), b.y() - a.y());
    // Repeated points have length 0; they get no direction, which avoids dividing by zero, and the
    // loop below skips them.
    const QPointF dir = seg > 0 ? (b - a) / seg : QPointF();
    while (seg > 0) {
      const double step = std::min(seg, left);
      const QPointF next = a + dir * step;
      if (on) {
        path.moveTo(a);
        path.lineTo(next);
      }
      a = next;
      seg -= step;
      left -= step;
      // The tolerance absorbs rounding, which could otherwise leave a sliver of a dash to be
      // walked as its own step.
      if (left <= 1e-9) {
        dash = (dash + 1) % dashes.size();
        left = dashes[dash];
        // On and off flip separately from the index, so a list of odd length swaps roles on each
        // pass: {3} means 3 on, 3 off.
        on = !on;
        // A zero entry gets a tiny length; if all entries were zero, the loop would otherwise
        // never advance.
        if (left <= 0) left = 1e-6;
      }
    }
  }
  p.drawPath(path);
}

void paintPolyline(QPainter& p, const ChartPolyline& l) {
  p.setBrush(Qt::NoBrush);
  p.setPen(penOf(l.color, l.width, l.cap));
  std::vector<QPointF> run;
  run.reserve(l.points.size());
  for (const auto& pt : l.points) {
    if (pt) {
      run.push_back(*pt);
    } else {
      // A gap ends the run, and the dash pattern starts afresh after it. A lone point between gaps
      // draws no line, but it still gets its marker below.
      strokeRun(p, run, l.dashes);
      run.clear();
    }
  }
  // The last run has no gap after it to trigger its drawing.
  strokeRun(p, run, l.dashes);
  if (l.markerRadius > 0) {
    strokeOrNone(p, l.markerStroke);
    p.setBrush(colorOf(l.markerFill));
    for (const auto& pt : l.points) {
      if (pt) p.drawEllipse(*pt, l.markerRadius, l.markerRadius);
    }
  }
}

void paintLabel(QPainter& p, const ChartLabel& l) {
  if (l.box.width() <= 0 || l.box.height() <= 0) return;
  if (qAlpha(l.background) > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(colorOf(l.background));
    p.drawRoundedRect(l.box, l.radius, l.radius);
  }
  if (l.text.isEmpty()) return;
  QStringList lines = l.text.split(QLatin1Char('\n'));
  // A maxLines of 0 or less leaves all lines in place.
  if (l.maxLines > 0 && lines.size() > l.maxLines) lines = lines.mid(0, l.maxLines);
  QFont font = p.font();
  font.setWeight(static_cast<QFont::Weight>(l.weight));
  double size = l.fontSize;
  const QRectF inner = l.box.adjusted(l.paddingX, l.paddingY, -l.paddingX, -l.paddingY);
  // Pixel sizes are whole numbers in QFont; scale the painter for the rest.
  QFont base = font;
  // Text is measured and drawn at 100 pixels and then scaled, so a font size of 8.5 becomes a
  // scale of 0.085.
  base.setPixelSize(100);
  const QFontMetricsF fm(base);
  double widest = 0;
  for (const auto& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
  const double lineH = fm.height() * l.lineHeight;
  double scale = size / 100.0;
  if (l.shrinkToFit && widest > 0) {
    const double fitW = inner.width() / widest;
    const double fitH = inner.height() / (lineH * lines.size());
    // Fitting only ever shrinks. At font size 8 the scale starts at 0.08; if the widest line
    // measures 800 and the inner box is 40 wide, it drops to 0.05. Padding that uses up the box
    // gives 0, and then no text is drawn.
    scale = std::min(scale, std::max(0.0, std::min(fitW, fitH)));
  }
  if (scale <= 0) return;
  p.save();
  p.setFont(base);
  p.setPen(colorOf(l.color));
  const double totalH = lineH * lines.size() * scale;
  // The block of lines is centred vertically, so without shrinking any excess spills equally above
  // and below.
  double y = inner.center().y() - totalH / 2;
  p.translate(0, 0);
  for (const auto& line : lines) {
    const double w = fm.horizontalAdvance(line) * scale;
    double x = inner.left();
    if (l.align == ChartTextAlign::center) x = inner.center().x() - w / 2;
    if (l.align == ChartTextAlign::right) x = inner.right() - w;
    p.save();
    p.translate(x, y);
    p.scale(scale, scale);
    // These coordinates are in the unscaled 100 pixel space. Half of the extra line height goes
    // above the text, and a lineHeight below 1 moves the baseline up instead.
    p.drawText(QPointF(0, fm.ascent() + (lineH - fm.height()) / 2), line);
    p.restore();
    y += lineH * scale;
  }
  p.restore();
}

// Horizontal extent of a shape; none for clips (always applied).
std::optional<std::pair<double, double>> spanOf(const ChartShape& s) {
  return std::visit(
      [](const auto& v) -> std::optional<std::pair<double, double>> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ChartRoundedRect>) {
          // The full stroke width is added although only half of it lies outside the edge, so the
          // span errs towards drawing.
          return std::pair{v.rect.left() - v.stroke.width, v.rect.right() + v.stroke.width};
        } else if constexpr (std::is_same_v<T, ChartCircle>) {
          return std::pair{v.center.x() - v.radius - v.stroke.width, v.center.x() + v.radius + v.stroke.width};
        } else if constexpr (std::is_same_v<T, ChartArc>) {
          return std::pair{v.center.x() - v.radius - v.width, v.center.x() + v.radius + v.width};
        } else if constexpr (std::is_same_v<T, ChartLabel>) {
          return std::pair{v.box.left(), v.box.right()};
        } else {
          // Polylines end up here as well and are drawn at any scroll position. Skipping a clip
          // shape would break the pairing of begin and end.
          return std::nullopt;
        }
      },
      s);
}

}  // namespace

std::optional<ChartHit> ChartRenderModel::hitTest(QPointF p) const {
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    const ChartHitRegion& r = *it;
    bool inside = false;
    switch (r.kind) {
      case ChartHitRegion::Kind::rect:
        inside = r.rect.contains(p);
        break;
      case ChartHitRegion::Kind::circle:
        inside = std::hypot(p.x() - r.center.x(), p.y() - r.center.y()) <= r.radius;
        break;
      case ChartHitRegion::Kind::column:
        // The right edge is excluded so that adjoining columns don't share a point: with columns
        // 0-20 and 20-40, x 20 belongs to the second.
        inside = p.x() >= r.rect.left() && p.x() < r.rect.right() && p.y() >= 0 && p.y() <= height;
        break;
    }
    if (inside) return ChartHit{r.index, r.anchor};
  }
  return std::nullopt;
}

void paintChartModel(QPainter& p, const ChartRenderModel& model, double viewLeft, double viewWidth) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.translate(-viewLeft, 0);
  const bool cull = viewWidth >= 0;
  const double viewRight = viewLeft + viewWidth;
  int clipDepth = 0;
  for (const ChartShape& shape : model.shapes) {
    if (cull) {
      // Both comparisons are strict, so a shape that just touches the window is still drawn. For a
      // window of 100 to 300, one spanning 20 to 90 is skipped.
      if (auto span = spanOf(shape); span && (span->second < viewLeft || span->first > viewRight)) continue;
    }
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, ChartRoundedRect>) {
            strokeOrNone(p, v.stroke);
            p.setBrush(qAlpha(v.fill) > 0 ? QBrush(colorOf(v.fill)) : QBrush(Qt::NoBrush));
            p.drawPath(roundedRectPath(v.rect, v.corners));
          } else if constexpr (std::is_same_v<T, ChartCircle>) {
            strokeOrNone(p, v.stroke);
            p.setBrush(qAlpha(v.fill) > 0 ? QBrush(colorOf(v.fill)) : QBrush(Qt::NoBrush));
            p.drawEllipse(v.center, v.radius, v.radius);
          } else if constexpr (std::is_same_v<T, ChartArc>) {
            paintArc(p, v);
          } else if constexpr (std::is_same_v<T, ChartPolyline>) {
            paintPolyline(p, v);
          } else if constexpr (std::is_same_v<T, ChartLabel>) {
            paintLabel(p, v);
          } else if constexpr (std::is_same_v<T, ChartClipBegin>) {
            // The matching end restores this state, which removes the clip.
            p.save();
            ++clipDepth;
            QPainterPath path;
            path.addRoundedRect(v.rect, v.radius, v.radius);
            if (v.ringInner) {
              QPainterPath hole;
              const QPointF c = v.rect.center();
              hole.addEllipse(c, *v.ringInner, *v.ringInner);
              path = path.subtracted(hole);
            }
            // Intersecting lets clips nest: an inner clip can only narrow the area left by the
            // outer one.
            p.setClipPath(path, Qt::IntersectClip);
          } else if constexpr (std::is_same_v<T, ChartClipEnd>) {
            // An end without a begin is ignored; restoring here would undo the scroll shift for
            // the shapes that follow.
            if (clipDepth > 0) {
              --clipDepth;
              p.restore();
            }
          }
        },
        shape);
  }
  while (clipDepth-- > 0) p.restore();
  // Clips left open are unwound first, so this restore pairs with the save at the top and the
  // caller gets its painter state back.
  p.restore();
}

std::vector<std::pair<double, double>> dashSpans(double length, double on, double off) {
  std::vector<std::pair<double, double>> out;
  const double period = on + off;
  // A period of zero or less would keep the loop below from ever reaching the end.
  if (length <= 0 || on <= 0 || period <= 0) return out;
  // For length 12, 3 on and 2 off, the spans are 0-3, 5-8 and 10-12.
  for (double x = 0; x < length; x += period) out.emplace_back(x, std::min(x + on, length));
  return out;
}

// A screen angle of 0 becomes 90, and minus half pi becomes 0.
double kitDegreesFromScreenRadians(double radians) { return radians * 180 / std::numbers::pi + 90; }

double kitDegreesFromScreenDegrees(double degrees) { return degrees + 90; }

QPointF pointAtKitAngle(QPointF center, double radius, double degrees) {
  const double r = degrees * std::numbers::pi / 180;
  // Sine drives x and cosine is subtracted from y because the angle starts at the top and y grows
  // downwards. Around (50, 50) with radius 10, 0 degrees gives (50, 40) and 90 gives (60, 50).
  return {center.x() + radius * std::sin(r), center.y() - radius * std::cos(r)};
}

}  // namespace cindral::charts
