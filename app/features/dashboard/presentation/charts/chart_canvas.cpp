/*
 * Puts render models on screen as Qt Quick items and registers the chart types with QML. A canvas
 * holds a shared, read-only model and a scroll offset; changing either signals and schedules a
 * repaint, and painting and hit testing both apply that same offset, so they stay aligned. The
 * line sample works alike, drawing its stroke from its colour, its dash flag and the item's size.
 */
#include "features/dashboard/presentation/charts/chart_canvas.h"

#include <QPainter>
#include <QtQml>

#include "features/dashboard/presentation/charts/dashboard_chart_tooltip.h"

namespace cindral::charts {

ChartCanvas::ChartCanvas(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setOpaquePainting(false);
}

// A variant that holds no such model converts to a null pointer, which clears the chart.
void ChartCanvas::setModelVariant(const QVariant& value) { setModel(value.value<SharedChartRenderModel>()); }

void ChartCanvas::setModel(SharedChartRenderModel model) {
  // This compares pointers, not contents: a new model object repaints even if its shapes are
  // equal.
  if (model == model_) return;
  model_ = std::move(model);
  emit modelChanged();
  update();
}

void ChartCanvas::setViewLeft(double left) {
  if (left == viewLeft_) return;
  viewLeft_ = left;
  emit viewLeftChanged();
  update();
}

QVariantMap ChartCanvas::hitAt(double x, double y) const {
  if (!model_) return {};
  // The offset is added going in and taken off coming out. With viewLeft 200, a tap at x 30 tests
  // content x 230, and an anchor at 240 is returned as 40.
  const auto hit = model_->hitTest(QPointF(x + viewLeft_, y));
  if (!hit) return {};
  return {{QStringLiteral("index"), hit->index},
          {QStringLiteral("x"), hit->anchor.x() - viewLeft_},
          {QStringLiteral("y"), hit->anchor.y()}};
}

void ChartCanvas::paint(QPainter* painter) {
  if (!model_) return;
  paintChartModel(*painter, *model_, viewLeft_, width());
}

ChartLineSample::ChartLineSample(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setImplicitSize(14, 2);
}

void ChartLineSample::setColor(const QColor& c) {
  if (c == color_) return;
  color_ = c;
  emit changed();
  update();
}

void ChartLineSample::setDashed(bool d) {
  if (d == dashed_) return;
  dashed_ = d;
  emit changed();
  update();
}

std::vector<std::pair<double, double>> lineSampleSegments(double width, bool dashed) {
  if (width <= 0) return {};
  if (!dashed) return {{0.0, width}};
  // A dashed width of 14 gives 0-3, 5-8 and 10-13; the next start, 15, is past the end.
  return dashSpans(width, 3, 2);
}

void ChartLineSample::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing, true);
  QPen pen(color_);
  const double h = height();
  pen.setWidthF(h);
  // Round ends would reach past the box by half the height on each side.
  pen.setCapStyle(Qt::RoundCap);
  painter->setPen(pen);
  const double y = h / 2;
  const double inset = h / 2;
  for (const auto& [a, b] : lineSampleSegments(width(), dashed_)) {
    // At height 2 the inset is 1, so a dash 0-3 is drawn from 1 to 2 and its caps fill the rest.
    // The min and max keep the ends in order when a segment is shorter than two insets; it then
    // shrinks to a dot.
    const double x0 = std::min(a + inset, b);
    const double x1 = std::max(x0, b - inset);
    painter->drawLine(QPointF(x0, y), QPointF(x1, y));
  }
}

void registerChartKitQmlTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  qRegisterMetaType<SharedChartRenderModel>();
  qmlRegisterType<ChartCanvas>("Cindral.Charts", 1, 0, "ChartCanvas");
  qmlRegisterType<ChartLineSample>("Cindral.Charts", 1, 0, "DashboardChartLineSample");
  qmlRegisterUncreatableType<DashboardChartTooltipOverlay>("Cindral.Charts", 1, 0, "DashboardChartTooltipOverlay",
                                                           QStringLiteral("Owned by a chart's view model"));
  const QString base = QStringLiteral("qrc:/cindral/features/dashboard/presentation/charts/");
  qmlRegisterType(QUrl(base + QStringLiteral("DashboardChartTooltipLayer.qml")), "Cindral.Charts", 1, 0,
                  "DashboardChartTooltipLayer");
  qmlRegisterType(QUrl(base + QStringLiteral("DashboardChartTooltipCard.qml")), "Cindral.Charts", 1, 0,
                  "DashboardChartTooltipCard");
}

}  // namespace cindral::charts
